/*
 * Reads the hull and armour tables out of the game archive with bounds checks. Small fixed-size
 * records go through ReadTableRecord, which copies one out and releases the table, so those
 * callers hold no lock. Hull records are handed out in place instead and stay locked until
 * UnlockHullRecord.
 */
#include "universe/ship/hull_tables.h"

#include <cstring>

#include "foundation/drexl.h"

namespace {

// Reads record `index` of `size` bytes out of a table resource; false when the resource is
// missing or the record lies past its end.
bool ReadTableRecord(uint32_t entry, int index, int32_t size, void* out) {
    if (index < 0) return false;
    const uint32_t id = ResourceId(kArchiveGame, entry, true);
    const auto* table = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (!table) return false;
    // The record's end is what must fit, so a table cut off inside a record refuses it: with
    // 16-byte records in a 40-byte block, index 2 ends at 48 and fails.
    const int64_t end = static_cast<int64_t>(index + 1) * size;
    const bool ok = end <= DREXL_BlockSize(table);
    if (ok) std::memcpy(out, table + static_cast<int64_t>(index) * size, static_cast<size_t>(size));
    DREXL_UnRequest(table);
    return ok;
}

}  // namespace

int32_t GetHullModelId(int hullKind) {
    if (hullKind < 0 || hullKind >= kHullKindCount) return -1;
    HullKindRecord record;
    if (!ReadTableRecord(kHullKindTableResource, hullKind, sizeof record, &record)) return -1;
    return record.modelId;
}

int GetHullKindIndex(int32_t modelId) {
    for (int kind = 0; kind < kHullKindCount; ++kind) {
        HullKindRecord record;
        // An unreadable record ends the search, and the caller gets the same kHullKindCount as for
        // an unknown model.
        if (!ReadTableRecord(kHullKindTableResource, kind, sizeof record, &record)) break;
        if (record.modelId == modelId) return kind;
    }
    return kHullKindCount;
}

const char* GetHullKindName(int32_t modelId) {
    // The cases are ship model ids, not hull kinds.
    switch (modelId) {
    case 144: return "Ridid";
    case 146: return "Zodezovo";
    case 592: return "Cruiser";
    case 686: return "Talon";
    case 688: return "Jackal";
    case 690: return "Bee";
    case 692: return "Hyperion";
    case 694: return "Eclipse";
    case 696: return "Transport";
    case 5702: return "Commercial Station";
    default: return nullptr;
    }
}

const HullRecord* LockHullRecord(int32_t hullModelId) {
    if (hullModelId < 0 || hullModelId > 0xFFFF) return nullptr;
    const uint32_t id = ResourceId(kArchiveGame, static_cast<uint32_t>(hullModelId), true);
    const auto* record = static_cast<const HullRecord*>(DREXL_RequestResource(id));
    if (!record) return nullptr;
    // The size test must come first, since the other two read fields of the record. hullByte is
    // limited because ship creation indexes kHullModelTable with it.
    if (DREXL_BlockSize(record) < static_cast<int32_t>(sizeof(HullRecord)) || record->bayCount > 32 ||
        record->hullByte >= 10) {
        // The caller gets null and has nothing to unlock, so the lock is given back here.
        DREXL_UnRequest(record);
        return nullptr;
    }
    return record;
}

void UnlockHullRecord(const HullRecord* record) {
    if (record) DREXL_UnRequest(record);
}

bool GetArmourCapacity(int armourKind, int32_t* kinetic, int32_t* energy) {
    *kinetic = 0;
    *energy = 0;
    if (armourKind < 0 || armourKind >= kArmourKindCount) return false;
    ArmourRecord record;
    if (!ReadTableRecord(kArmourTableResource, armourKind, sizeof record, &record)) return false;
    *kinetic = record.mechanical;
    *energy = record.energy;
    return true;
}

bool GetArmourRecord(int armourKind, ArmourRecord* out) {
    if (armourKind < 0 || armourKind >= kArmourKindCount) return false;
    return ReadTableRecord(kArmourTableResource, armourKind, sizeof *out, out);
}
