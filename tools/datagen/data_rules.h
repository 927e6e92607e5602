#pragma once
// The checks the game applies to its equipment records, in one place for the generators (which
// refuse to write bad data) and the data check test (which reads the built archives).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "universe/data_records.h"

namespace datagen {

// The gadget table: size a multiple of 753, 1..256 types, ids equal to their index, at least
// one engine (kind 5, name not starting with "*", list price above 0), weapon sub-indices
// within the 23 templates, special-function indices 0..6, every ammunition subtype that a
// template uses fed by some ammunition type, and names and descriptions ended within their
// fields. Returns what is wrong, or an empty text.
std::string CheckGadgetTable(const uint8_t* data, size_t size);

// The ammunition subtype of each weapon template (255 = the template needs none).
extern const uint8_t kTemplateAmmunition[kWeaponTemplateCount];

// Finds the hull record for a model id (ShipModelToHullModel applied by the caller); null
// when there is none.
using HullRecordLookup = std::function<const HullRecord*(int32_t hullRecordId)>;

// The design check of the ship manager and the server: gadget count 1..128, hull kind below
// the kinds of the table (the game accepts 8, which names no record), name ended within 30
// bytes, armour kinds at most 7, known gadget types, bay numbers below the hull's bay count,
// non-zero amounts, bay capacities not exceeded (amount x volume / units per bay). Returns what
// is wrong, or an empty text.
std::string CheckShipDesign(const ShipDescription& design, const uint8_t* gadgets, size_t gadgetBytes,
                            const HullKindRecord* kinds, int kindCount, const HullRecordLookup& hulls);

}  // namespace datagen
