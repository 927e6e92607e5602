#include "tools/datagen/data_rules.h"

#include <cstring>

namespace datagen {

const uint8_t kTemplateAmmunition[kWeaponTemplateCount] = {
    0, 0, 0, 0, 4, 5, 255, 7, 7, 0, 10, 1, 12, 13, 14, 255, 15, 16, 16, 255, 17, 18, 22};

namespace {

bool Ended(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

GadgetType ReadType(const uint8_t* data, size_t i) {
    GadgetType t;
    std::memcpy(&t, data + i * sizeof(GadgetType), sizeof t);
    return t;
}

}  // namespace

std::string CheckGadgetTable(const uint8_t* data, size_t size) {
    if (size == 0 || size % sizeof(GadgetType) != 0) return "size is not a multiple of 753";
    const size_t count = size / sizeof(GadgetType);
    if (count > size_t(kMaxGadgetTypes)) return "more than 256 types";
    bool engine = false;
    bool fed[256] = {};
    for (size_t i = 0; i < count; ++i) {
        const GadgetType t = ReadType(data, i);
        const std::string at = "type " + std::to_string(i) + ": ";
        if (t.id != int16_t(i)) return at + "id differs from its index";
        if (!Ended(t.name, sizeof t.name) || t.name[0] == 0) return at + "name missing or not ended";
        if (!Ended(t.description, sizeof t.description)) return at + "description not ended";
        if (t.kind < kGkAvionics || t.kind > kGkAmmunition) return at + "unknown kind";
        if (t.packSize <= 0) return at + "pack size must be positive";
        if (t.volume < 0) return at + "negative volume";
        if (t.kind == kGkEngine && t.name[0] != '*' && t.listPrice > 0) engine = true;
        if (t.kind == kGkWeapon && t.subIndex >= kWeaponTemplateCount) return at + "weapon template out of range";
        if (t.kind == kGkSpecial && t.subIndex > 6) return at + "special function out of range";
        if (t.kind == kGkAmmunition) fed[t.subIndex] = true;
    }
    if (!engine) return "Error 194: No engines in gadget file";
    for (int w = 0; w < kWeaponTemplateCount; ++w)
        if (kTemplateAmmunition[w] != 255 && !fed[kTemplateAmmunition[w]])
            return "no ammunition of subtype " + std::to_string(kTemplateAmmunition[w]) + " for template " +
                   std::to_string(w);
    return {};
}

std::string CheckShipDesign(const ShipDescription& d, const uint8_t* gadgets, size_t gadgetBytes,
                            const HullKindRecord* kinds, int kindCount, const HullRecordLookup& hulls) {
    if (d.gadgetCount < 1 || d.gadgetCount > 128) return "gadget count outside 1..128";
    if (d.hullKind >= kindCount) return "hull kind " + std::to_string(d.hullKind) + " names no hull";
    if (!Ended(d.name, sizeof d.name)) return "name not ended within 30 bytes";
    for (uint8_t a : d.armour)
        if (a > 8 || a >= kArmourKindCount) return "armour kind out of range";
    const HullRecord* hull = hulls(ShipModelToHullModel(kinds[d.hullKind].modelId));
    if (!hull) return "no hull record for model " + std::to_string(kinds[d.hullKind].modelId);
    int32_t room[32];
    for (int b = 0; b < 32; ++b) room[b] = b < hull->bayCount ? hull->bays[b].capacity : 0;
    const size_t typeCount = gadgetBytes / sizeof(GadgetType);
    for (int g = 0; g < d.gadgetCount; ++g) {
        const CompactGadgetEntry e = d.gadgets[g];
        const std::string at = "gadget " + std::to_string(g) + ": ";
        if (e.type < 0 || size_t(e.type) >= typeCount) return at + "unknown gadget type";
        if (e.bay >= hull->bayCount) return at + "bay beyond the hull's bays";
        if (e.amount == 0) return at + "amount 0";
        const GadgetType t = ReadType(gadgets, size_t(e.type));
        if (t.packSize == 0) return at + "type without units";
        room[e.bay] -= int32_t(int64_t(e.amount) * t.volume / t.packSize);
        if (room[e.bay] < 0) return at + "bay " + std::to_string(e.bay) + " over capacity";
    }
    return {};
}

}  // namespace datagen
