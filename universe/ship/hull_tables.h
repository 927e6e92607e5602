#pragma once
// The hull tables a ship design is read through: the hull-kind block 10147 (hull kind -> ship
// model), the hull records named by ShipModelToHullModel, and the armour-kind table 10145.
// Every index that comes from a design is checked against its table here.
#include <cstdint>

#include "universe/data_records.h"

// The ship model of a hull kind 0..7 (record @1 of block 10147), or -1 for a kind outside the
// table or a missing or short block.
int32_t GetHullModelId(int hullKind);
// The hull kind 0..7 whose record holds this ship model, 8 when none does.
int GetHullKindIndex(int32_t modelId);
// The display name of a ship model id, or null for an id without one.
const char* GetHullKindName(int32_t modelId);

// The hull record of a hull model id, locked; null when the resource is missing, shorter than
// a hull record, or names more bays than a record holds. Give it back with UnlockHullRecord.
const HullRecord* LockHullRecord(int32_t hullModelId);
void UnlockHullRecord(const HullRecord* record);

// The kinetic and energy capacity of an armour kind 0..7 from its record (zeros, and false,
// for a kind outside the table or a missing table).
bool GetArmourCapacity(int armourKind, int32_t* kinetic, int32_t* energy);
// The whole record of an armour kind 0..7; false (out untouched) outside the table.
bool GetArmourRecord(int armourKind, ArmourRecord* out);
