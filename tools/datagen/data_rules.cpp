/*
 * Checks one ship design and answers with the first fault as text, or with empty text when none is
 * found. The order of the steps matters: the hull kind is bounded before it indexes the kinds, and
 * the hull record is found before its bays are read.
 */
#include "tools/datagen/data_rules.h"

#include <cstring>

namespace datagen {

namespace {

bool Ended(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// Copies the type out, since the raw table need not be aligned for a GadgetType.
GadgetType ReadType(const uint8_t* data, size_t i) {
    GadgetType t;
    std::memcpy(&t, data + i * sizeof(GadgetType), sizeof t);
    return t;
}

}  // namespace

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
        // Each gadget is rounded down by itself: 50 units of volume 3 in packs of 20 take 150 / 20
        // = 7. The 64-bit product cannot overflow.
        room[e.bay] -= int32_t(int64_t(e.amount) * t.volume / t.packSize);
        if (room[e.bay] < 0) return at + "bay " + std::to_string(e.bay) + " over capacity";
    }
    return {};
}

}  // namespace datagen
