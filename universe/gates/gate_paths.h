#pragma once
// Gate path tables: the links between gates, entered once when a universe is built, and the
// shortest routes from every gate to every other (Dijkstra over the links), stored in each
// gate's own record so that later route planning is a lookup.
#include <cstdint>

#include "universe/gates/gate_record.h"
#include "universe/position.h"

// Most gates a search table holds; its entry block has one slot more.
constexpr int kMaxPathTableGates = 35;
constexpr int kPathTableSlots = 36;
// Distance of a gate the search has not reached.
constexpr uint32_t kUnreached = 0xFFFFFFFFu;
// Gate positions are compared in units of this many metres.
constexpr int32_t kGateDistanceUnit = 100000;

#pragma pack(push, 1)
// One gate of a search table (10 bytes).
struct PathTableEntry {
    int16_t gate;       // 0: gate object id
    uint8_t done;       // 2: the shortest distance is final
    int16_t previous;   // 3: previous gate on the shortest route
    uint32_t distance;  // 5: from the source; kUnreached when unreached
    uint8_t linkKind;   // 9: kind of the link that reached this gate; 0 while unreached
};
#pragma pack(pop)
static_assert(sizeof(PathTableEntry) == 10);

// The search table: up to 35 gates with their search state, in a 360-byte cache block.
class PATH_TABLE {
public:
    // Source 0, count 0, a zeroed entry block.
    PATH_TABLE();
    // Frees the entry block.
    ~PATH_TABLE();
    PATH_TABLE(const PATH_TABLE&) = delete;
    PATH_TABLE& operator=(const PATH_TABLE&) = delete;

    // The gate's entry; a gate not yet in the table is added (not done, previous = the source,
    // unreached, link kind 0). A 36th gate: fatal "Error 276: Too many gate paths".
    PathTableEntry& operator[](int16_t gate);
    // The gate's entry, which must be there: fatal "Error 275: Path for specified ID not found".
    PathTableEntry& At(int16_t gate);
    // The gate's entry, or null when the gate is not in the table.
    PathTableEntry* Find(int16_t gate);
    // Takes over another table's count and all its entry slots (the source stays).
    void CopyFrom(const PATH_TABLE& other);

    int16_t source = 0;
    int16_t count = 0;
    PathTableEntry* entries = nullptr;
};

// The template table (every linked gate, unreached) and the working table of one search.
struct GATE_PATH_BUILDER {
    PATH_TABLE templateTable;
    PATH_TABLE working;

    // Computes the shortest routes from the source gate and appends them to its gate record.
    void CalculateGatePath(int16_t source);
};

// Links two gates both ways with their distance and adds both to the builder's template.
// Fatal: "Error 279: Gates too far apart", "Error 280: Gates too close together", and the
// link limit of AddGateLink.
void GetGateDist(GATE_PATH_BUILDER& builder, int16_t a, int16_t b, uint8_t linkKind);
// Appends a link to a gate's record; an eighth link: fatal "Error 281: Too many gate links".
void AddGateLink(GalObj* gate, int16_t other, uint8_t linkKind, int32_t distance);
// Runs CalculateGatePath for every gate of kind 19 or 40 among the universe's stations and
// gates, in registry order.
void CalculateAllGatePaths(GATE_PATH_BUILDER& builder);

// Signed division of a 96-bit value (high word signed, unit and fraction words unsigned) by a
// 32-bit number, truncating towards zero. A divisor of 0 is fatal.
PositionAxis DivideWide96(const PositionAxis& value, int32_t divisor);
