#pragma once
// What replication reads of every object, gathered once per server frame into one compact
// table, so that each client's picture walks the table instead of the objects themselves. The
// table is valid only while nothing but replication ran since it was made: the frame drops it
// before any handler, hook or leave (which may make or free objects) and at each frame's start.
#include <cstdint>
#include <vector>

#include "netgame/records/records.h"
#include "universe/services.h"

struct GalObj;

// One object's entry, in two cache lines: what the view walk reads besides the record, then the
// record.
struct alignas(64) SnapshotObject {
    GalObj* object;
    // The generation since which the object's position and record have been the same in every
    // snapshot (the object's current generation when it changed or is new).
    uint32_t unchangedSince;
    // The entry's place in its table and the table's generation.
    int32_t index;
    uint32_t generation;
    uint8_t kind;
    uint8_t kindClass;
    uint8_t docked;           // docking state 6: never sent
    uint8_t resendFlag;       // as the frame found it (sending clears the object's own)
    uint8_t modelData;        // the kind's replication class carries model data
    uint8_t sendsAbsolute;    // the kind's positions always travel whole
    uint8_t auxWord;          // the kind's messages end with an extra word
    // Worked out by the first client that needs them and reused by the others this frame.
    uint8_t seenMarked;     // a client sees the object: its seen bit is set when the table is
                            // dropped (nothing reads the bit before that)
    uint8_t memoPercent;    // the sensor percent for memoSensor at memoDistance
    // The object's replication countdown, counted here while the table holds and written back
    // to the object when the table is dropped (countdownChanged), so that sending to many
    // clients does not write every object once per client; and whether the object's resend flag
    // was cleared since the table was made.
    uint8_t countdownChanged;
    uint8_t resendCleared;
    int16_t countdown;
    int32_t memoSensor;
    int32_t memoDistance;   // -1: nothing kept
    // The object's state record without position, sensor percent and visibility (its
    // concealment is the object's).
    alignas(64) ObjectStateRecord record;
};
static_assert(sizeof(SnapshotObject) == 128, "a snapshot entry fills two cache lines");

// A snapshot object near a view centre: its relative position and approximate distance.
struct NearObject {
    int32_t index;
    int32_t v[3];
    int32_t distance;
    uint16_t id;
    bool drawn;  // visible at that distance by size or kind alone
    bool plain;  // drawn and not a kind that only its own player sees: fully visible to every
                 // client (its seen bit is set when the list is made)
};

// The table of one frame. Replication writes into it while it holds (the notes below and the
// entries' countdowns, memos and seen marks), so it is handed out as a plain reference.
struct ObjectSnapshot {
    std::vector<SnapshotObject> objects;
    std::vector<UniversePosition> positions;  // by entry: the object's position
    std::vector<int32_t> byId;  // object id -> index, -1 none
    uint32_t generation = 0;    // changes each time the table is made again
    bool notesPending = false;  // countdowns or seen marks wait to be written back
};

// The generation of the valid snapshot (0 when none is valid, or when an object was made or
// removed since it was made: its pointers are then not trusted).
uint32_t ValidSnapshotGeneration();
// The valid snapshot, or null (it is not made here; dropped when an object was made or removed
// since it was made).
ObjectSnapshot* ValidObjectSnapshot();
// The snapshot of the current universe, made now when it is not valid.
ObjectSnapshot& CurrentObjectSnapshot();
// The snapshot entry of an object, or null (no valid snapshot, or the object is not in it).
SnapshotObject* FindSnapshotObject(const GalObj* object);
// Marks an entry's object as seen by a client this frame (its seen bit is set when the snapshot
// is dropped).
inline void NoteSnapshotSeen(ObjectSnapshot& snapshot, SnapshotObject& entry) {
    entry.seenMarked = 1;
    snapshot.notesPending = true;
}
// Marks an entry's countdown as changed, to be written back to its object when the snapshot is
// dropped.
inline void NoteSnapshotCountdown(ObjectSnapshot& snapshot, SnapshotObject& entry) {
    entry.countdownChanged = 1;
    snapshot.notesPending = true;
}
// Drops the snapshot, writing changed countdowns and seen marks back to the objects still in the
// universe; the next use makes it again.
void InvalidateObjectSnapshot();
