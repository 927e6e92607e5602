/*
 * Validates the gadget table and gives read access to its records. CheckGadgetTable walks raw
 * bytes and stops at the first broken rule, LoadGadgetTable runs it over the archive resource, and
 * a GadgetTable keeps that resource requested from construction to destruction.
 */
#include "universe/flight/gadget_table.h"

#include <cstring>

#include "foundation/drexl.h"

namespace {

// A zero byte must lie inside the fixed field, so that string reads later stop within the record.
bool Ended(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

bool BothFlags(const uint8_t flags[kShipValueCount][2]) {
    for (int i = 0; i < kShipValueCount; ++i)
        if (flags[i][0] != 0 && flags[i][1] != 0) return true;
    return false;
}

}  // namespace

std::string CheckGadgetTable(const uint8_t* data, size_t size) {
    if (!data || size == 0 || size % sizeof(GadgetType) != 0) return "size is not a multiple of 753";
    const size_t count = size / sizeof(GadgetType);
    if (count > size_t(kMaxGadgetTypes)) return "more than 256 types";
    bool engine = false;
    // Filled during the walk and read only after it, since an ammunition record may stand anywhere
    // in the table.
    bool fed[256] = {};
    for (size_t i = 0; i < count; ++i) {
        GadgetType t;
        // Copied out because a byte pointer promises no alignment for the record.
        std::memcpy(&t, data + i * sizeof(GadgetType), sizeof t);
        const std::string at = "type " + std::to_string(i) + ": ";
        if (t.id != int16_t(i)) return at + "id differs from its index";
        if (!Ended(t.name, sizeof t.name) || t.name[0] == 0) return at + "name missing or not ended";
        if (!Ended(t.description, sizeof t.description)) return at + "description not ended";
        if (t.kind < kGkAvionics || t.kind > kGkAmmunition) return at + "unknown kind";
        if (t.packSize <= 0) return at + "pack size must be positive";
        if (t.volume <= 0) return at + "pack volume must be positive";
        // A name starting with '*' or a price of 0 keeps an engine from counting.
        if (t.kind == kGkEngine && t.name[0] != '*' && t.listPrice > 0) engine = true;
        if (t.kind == kGkWeapon && t.subIndex >= kWeaponTemplateCount) return at + "weapon template out of range";
        if (t.kind == kGkSpecial && t.subIndex > 6) return at + "special function out of range";
        if (t.kind == kGkAmmunition) fed[t.subIndex] = true;
        if (BothFlags(t.powerFlags) || BothFlags(t.damageFlags) || BothFlags(t.poweredDamageFlags))
            return at + "a value is both a percentage and per step";
    }
    if (!engine) return "Error 194: No engines in gadget file";
    for (int w = 0; w < kWeaponTemplateCount; ++w)
        if (kTemplateAmmunition[w] != 255 && !fed[kTemplateAmmunition[w]])
            return "no ammunition of subtype " + std::to_string(kTemplateAmmunition[w]) + " for template " +
                   std::to_string(w);
    return {};
}

std::string LoadGadgetTable() {
    const void* block = DREXL_RequestResource(ResourceId(kArchiveGame, kGadgetTableResource, true));
    if (!block) return "no gadget table";
    const std::string problem =
        CheckGadgetTable(static_cast<const uint8_t*>(block), static_cast<size_t>(DREXL_BlockSize(block)));
    // The result is a string of its own, so the block can go before it is returned.
    DREXL_UnRequest(block);
    return problem;
}

GadgetTable::GadgetTable() {
    types_ = static_cast<const GadgetType*>(DREXL_RequestResource(ResourceId(kArchiveGame, kGadgetTableResource, true)));
    // If the request fails the count stays 0, and Type then returns null for every id.
    if (types_) count_ = DREXL_BlockSize(types_) / static_cast<int32_t>(sizeof(GadgetType));
}

GadgetTable::~GadgetTable() {
    if (types_) DREXL_UnRequest(types_);
}
