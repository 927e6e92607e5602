#pragma once
// The gate record: the auxiliary block of the node and system gates (kinds 19 and 40), 1,951
// bytes, stored whole in saved games. It holds the gate's mine and pod attachments, its closed
// flag and activation countdown, its links to other gates, the shortest routes from it to every
// reachable gate, and the text identifier of the node it belongs to.
#include <cstddef>
#include <cstdint>

#include "universe/galobj.h"

// Most links a gate holds, routes a gate holds, and hops a route holds.
constexpr int kMaxGateLinks = 7;
constexpr int kMaxGatePaths = 35;
constexpr int kMaxGatePathHops = 15;
// Link kinds: a jump between two nodes, or ordinary flight within one node.
constexpr uint8_t kLinkFlight = 0;
constexpr uint8_t kLinkJump = 1;

#pragma pack(push, 1)
// One link of a gate to another gate (7 bytes).
struct GateLink {
    int16_t other;      // object id of the other gate
    uint8_t kind;       // kLinkJump or kLinkFlight
    int32_t distance;   // in units of 100,000
};

// One hop of a route: the gate passed and the kind of link by which it is reached (3 bytes).
struct GatePathHop {
    int16_t gate;
    uint8_t kind;
};

// A stored route from a gate to one destination (48 bytes).
struct GatePathRecord {
    int16_t destination;                     // 0
    uint8_t hopCount;                        // 2: at most 15
    GatePathHop hops[kMaxGatePathHops];      // 3
};

// The gate record (1,951 bytes). Attachment slots hold unique ids of the attached objects.
struct GateRecord {
    uint32_t mines[16];                      // 0: attached mines (slots 0..mineSlots-1)
    uint32_t pods[16];                       // 64: attached defence pods
    uint8_t mineSlots;                       // 128
    uint8_t podSlots;                        // 129
    uint8_t closed;                          // 130: non-zero while a jump field holds the gate
    int32_t countdown;                       // 131: activation countdown
    uint8_t linkCount;                       // 135
    GateLink links[kMaxGateLinks + 1];       // 136: the last slot stays unused
    uint8_t pathCount;                       // 192
    GatePathRecord paths[kMaxGatePaths + 1]; // 193: the last slot stays unused
    char nodeName[30];                       // 1921: node text identifier (group 676)
};
#pragma pack(pop)

static_assert(sizeof(GateLink) == 7);
static_assert(sizeof(GatePathHop) == 3);
static_assert(sizeof(GatePathRecord) == 48);
static_assert(offsetof(GateRecord, mineSlots) == 128);
static_assert(offsetof(GateRecord, closed) == 130);
static_assert(offsetof(GateRecord, countdown) == 131);
static_assert(offsetof(GateRecord, linkCount) == 135);
static_assert(offsetof(GateRecord, pathCount) == 192);
static_assert(offsetof(GateRecord, paths) == 193);
static_assert(offsetof(GateRecord, nodeName) == 1921);
static_assert(sizeof(GateRecord) == kGateRecordSize);

// The gate record of a gate, locked for the lifetime of this holder; null when the object has
// no auxiliary block.
class LockedGateRecord {
public:
    explicit LockedGateRecord(const GalObj* gate);
    ~LockedGateRecord();
    LockedGateRecord(const LockedGateRecord&) = delete;
    LockedGateRecord& operator=(const LockedGateRecord&) = delete;
    GateRecord* get() const { return record_; }
    GateRecord* operator->() const { return record_; }

private:
    GateRecord* record_ = nullptr;
};
