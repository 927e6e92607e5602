#pragma once
// The checks the game applies to its equipment records, in one place for the generators (which
// refuse to write bad data) and the data check test (which reads the built archives).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "universe/data_records.h"
#include "universe/flight/gadget_table.h"

namespace datagen {

// The gadget table rules are the game's own loader rules.
using ::CheckGadgetTable;
using ::kTemplateAmmunition;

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
