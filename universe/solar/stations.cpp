// Station and gate behaviours on the server: turning stations, docking hatches that slide open
// while a ship asks for them and shut when nobody does, stations that never drift, gate
// countdowns, the base's docking slot and the clean-up when a base goes.
#include "universe/solar/stations.h"

#include <algorithm>
#include <cstring>

#include "foundation/drexl.h"
#include "universe/flight/docking_autopilot.h"
#include "universe/galobj.h"
#include "universe/gates/gate_record.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"
#include "universe/system_points.h"
#include "universe/tick_services.h"

namespace {

constexpr int kModelStateHeaderBytes = 76;
constexpr int kNodeBytes = 24;
constexpr float kTurnPerTick = 0.0070947694015605f;

// The animated nodes of a model state block, locked for the holder's life. Node reads and writes
// outside the block's nodes do nothing, so a short block never overflows.
class NodeBlock {
public:
    explicit NodeBlock(uint16_t handle) {
        if (handle == 0) return;
        const int32_t size = DREXL_HandleSize(handle);
        if (size < kModelStateHeaderBytes) return;
        data_ = static_cast<uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
        if (!data_) return;
        int32_t declared;
        std::memcpy(&declared, data_ + 72, 4);
        const int32_t room = (size - kModelStateHeaderBytes) / kNodeBytes;
        nodes_ = std::clamp(declared, 0, room);
    }
    // A block the caller holds (a client's mirror copy): read only, never given back here.
    NodeBlock(const uint8_t* block, int32_t size) {
        if (!block || size < kModelStateHeaderBytes) return;
        data_ = const_cast<uint8_t*>(block);
        borrowed_ = true;
        int32_t declared;
        std::memcpy(&declared, data_ + 72, 4);
        nodes_ = std::clamp(declared, 0, (size - kModelStateHeaderBytes) / kNodeBytes);
    }
    ~NodeBlock() {
        if (data_ && !borrowed_) DREXL_UnRequest(data_);
    }
    NodeBlock(const NodeBlock&) = delete;
    NodeBlock& operator=(const NodeBlock&) = delete;

    bool Has(int node) const { return data_ && node >= 0 && node < nodes_; }
    // Value v (0..2 offsets x, y, z; 3..5 angles) of a node; 0 outside the block.
    float Get(int node, int v) const {
        if (!Has(node)) return 0.0f;
        float f;
        std::memcpy(&f, data_ + kModelStateHeaderBytes + node * kNodeBytes + v * 4, 4);
        return f;
    }
    void Set(int node, int v, float f) {
        if (Has(node)) std::memcpy(data_ + kModelStateHeaderBytes + node * kNodeBytes + v * 4, &f, 4);
    }

private:
    uint8_t* data_ = nullptr;
    int32_t nodes_ = 0;
    bool borrowed_ = false;
};

template <class T> class HeldRecord {
public:
    explicit HeldRecord(uint16_t handle) {
        if (handle == 0 || DREXL_HandleSize(handle) < static_cast<int32_t>(sizeof(T))) return;
        data_ = static_cast<T*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    }
    ~HeldRecord() {
        if (data_) DREXL_UnRequest(data_);
    }
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;
    T* get() const { return data_; }
    T* operator->() const { return data_; }

private:
    T* data_ = nullptr;
};

// One node's motion of a hatch: per axis the open limit (0: the node does not move on it) and
// the step toward it.
struct NodeMove {
    int node;
    float limit[3];
    float step[3];
};
// A hatch: the two nodes a request moves.
struct Hatch {
    NodeMove a, b;
};

constexpr float X = 20.0f, Z7 = 7.0f;
// Kind 2: request 0 only.
constexpr Hatch kHatch2[] = {{{3, {0, 0, 700}, {0, 0, X}}, {2, {0, 0, -700}, {0, 0, X}}}};
constexpr Hatch kHatch61[] = {{{2, {0, 0, -700}, {0, 0, X}}, {1, {0, 0, 700}, {0, 0, X}}}};
constexpr Hatch kHatch3[] = {
    {{2, {0, -500, -180}, {0, X, Z7}}, {3, {0, 500, 0}, {0, X, 0}}},
    {{4, {500, 0, -180}, {X, 0, Z7}}, {5, {-500, 0, 0}, {X, 0, 0}}},
    {{6, {0, 500, -180}, {0, X, Z7}}, {7, {0, -500, 0}, {0, X, 0}}},
    {{8, {-500, 0, -180}, {X, 0, Z7}}, {9, {500, 0, 0}, {X, 0, 0}}},
};
constexpr Hatch kHatch18[] = {
    {{2, {1200, -432, 0}, {X, Z7, 0}}, {3, {-1200, 0, 0}, {X, 0, 0}}},
    {{4, {1200, 0, 0}, {X, 0, 0}}, {5, {-1200, -432, 0}, {X, Z7, 0}}},
    {{6, {0, 0, 1200}, {0, 0, X}}, {7, {0, -432, -1200}, {0, Z7, X}}},
    {{8, {0, -432, 1200}, {0, Z7, X}}, {9, {0, 0, -1200}, {0, 0, X}}},
};

struct KindHatches {
    const Hatch* hatches;
    int count;
    int turningAngle;  // 3 + angle index of node 1 that turns, -1 none
};

KindHatches HatchesOf(uint8_t kind) {
    switch (kind) {
    case 2: return {kHatch2, 1, 3};
    case 61: return {kHatch61, 1, -1};
    case 3: return {kHatch3, 4, 5};
    case 18: return {kHatch18, 4, 3};
    default: return {nullptr, 0, -1};
    }
}

// Each axis moves by its step toward the open limit while requested, back toward 0 otherwise,
// never past either.
void MoveNode(NodeBlock& nodes, const NodeMove& m, bool open) {
    for (int axis = 0; axis < 3; ++axis) {
        if (m.step[axis] == 0) continue;
        const float upper = std::max(m.limit[axis], 0.0f), lower = std::min(m.limit[axis], 0.0f);
        const float toward = m.limit[axis] > 0 ? m.step[axis] : -m.step[axis];
        const float v = nodes.Get(m.node, axis) + (open ? toward : -toward);
        nodes.Set(m.node, axis, std::clamp(v, lower, upper));
    }
}

// The request (hatch) of a docking point index, -1 none.
int RequestOfPoint(uint8_t kind, int point) {
    if (point < 0) return -1;
    switch (kind) {
    case 2:
    case 61:
    case 47: return 0;
    case 3: {
        if (point > 8) return -1;
        static constexpr int map[5] = {0, 2, 1, 3, -1};
        return map[point % 5];
    }
    case 18:
        switch (point) {
        case 0: case 13: return 0;
        case 1: case 15: return 3;
        case 2: case 14: return 2;
        case 3: case 16: return 1;
        default: return -1;
        }
    default: return -1;
    }
}

// The two values whose open limits make a hatch fully open: node, axis, limit each.
struct OpenTest {
    int node[2];
    int axis;
    float limit[2];
};

bool OpenTestOf(uint8_t kind, int request, OpenTest& t) {
    switch (kind) {
    case 2: t = {{2, 3}, 2, {-700, 700}}; return request == 0;
    case 61: t = {{1, 2}, 2, {700, -700}}; return request == 0;
    case 3: {
        static constexpr OpenTest k3[4] = {
            {{2, 3}, 1, {-500, 500}}, {{5, 4}, 0, {-500, 500}}, {{7, 6}, 1, {-500, 500}}, {{8, 9}, 0, {-500, 500}}};
        if (request < 0 || request > 3) return false;
        t = k3[request];
        return true;
    }
    case 18: {
        static constexpr OpenTest k18[4] = {{{3, 2}, 0, {-1200, 1200}},
                                            {{5, 4}, 0, {-1200, 1200}},
                                            {{7, 6}, 2, {-1200, 1200}},
                                            {{9, 8}, 2, {-1200, 1200}}};
        if (request < 0 || request > 3) return false;
        t = k18[request];
        return true;
    }
    default: return false;
    }
}

constexpr uint8_t kCapitalShipKind = 47;

bool IsStationKind(uint8_t kind) { return kind == 2 || kind == 3 || kind == 18 || kind == 61; }

// Bases and capital ships hold a docking slot (in their base block, when they have one).
bool HoldsDockingSlot(const GalObj& o) { return KindClassOf(o.kind) == kClassBase || o.kind == kCapitalShipKind; }

bool StationKindHandler(GalObj* station, void*) {
    if (!station) return false;
    StationTick(*station);
    return false;
}

bool GateKindHandler(GalObj* gate, void*) {
    if (gate) GateTick(*gate);
    return false;
}

}  // namespace

int DockingPointIndex(const GalObj& station, int key) {
    SystemPoint point{};
    if (key < 0 || !FindSystemPoint(station.modelId, key, &point)) return -1;
    return point.value;
}

int HatchOfDockingPoint(uint8_t kind, int pointIndex) { return RequestOfPoint(kind, pointIndex); }

bool HatchNodes(uint8_t kind, int hatch, int nodes[2]) {
    const KindHatches k = HatchesOf(kind);
    if (hatch < 0 || hatch >= k.count) return false;
    nodes[0] = k.hatches[hatch].a.node;
    nodes[1] = k.hatches[hatch].b.node;
    return true;
}

void StationTick(GalObj& station) {
    const KindHatches k = HatchesOf(station.kind);
    {
        NodeBlock nodes(station.modelStateHandle);
        if (k.turningAngle >= 0) nodes.Set(1, k.turningAngle, nodes.Get(1, k.turningAngle) + kTurnPerTick);
        HeldRecord<BaseBlock> block(station.baseBlockHandle);
        for (int r = 0; r < k.count; ++r) {
            const bool open = block.get() && block->hatchRequests[r] != 0;
            MoveNode(nodes, k.hatches[r].a, open);
            MoveNode(nodes, k.hatches[r].b, open);
            if (block.get()) block->hatchRequests[r] = 0;
        }
    }
    station.velocity[0] = station.velocity[1] = station.velocity[2] = 0;
    station.yawRate = station.pitchRate = station.rollRate = 0;
    if (const auto react = GetTickServices().stationWitnessedAttack) react(station);
}

void GateTick(GalObj& gate) {
    {
        LockedGateRecord record(&gate);
        if (record.get()) record->countdown = std::max<int32_t>(record->countdown - Sim().step, 0);
    }
    gate.velocity[0] = gate.velocity[1] = gate.velocity[2] = 0;
    gate.yawRate = gate.pitchRate = gate.rollRate = 0;
}

void InstallStationHandlers() {
    SetServerKindHandler(kShStation, StationKindHandler);
    SetServerKindHandler(kShGateTimer, GateKindHandler);
    InstallDockingCameraHandler();
}

void OpenDockingHatch(GalObj& object, int pointIndex) {
    const int request = RequestOfPoint(object.kind, pointIndex);
    if (request < 0 || request > 3) return;
    // A capital ship that serves as a base keeps its door request in its own base block; its
    // pilot tick moves the doors.
    if (!IsStationKind(object.kind) && object.kind != kCapitalShipKind) return;
    HeldRecord<BaseBlock> block(object.baseBlockHandle);
    if (block.get()) block->hatchRequests[request] = 1;
}

namespace {

int HatchState(const NodeBlock& nodes, uint8_t kind, int16_t modelId, int hatch) {
    if (!IsStationKind(kind)) {
        if (modelId != 592) return 1;
        const float v = nodes.Get(8, 0);
        if (v == -605.0f) return 2;
        return v != 0.0f ? 1 : 0;
    }
    OpenTest t;
    if (!OpenTestOf(kind, hatch, t)) return 1;
    const float a = nodes.Get(t.node[0], t.axis), b = nodes.Get(t.node[1], t.axis);
    if (a == t.limit[0] && b == t.limit[1]) return 2;
    return (a != 0.0f || b != 0.0f) ? 1 : 0;
}

}  // namespace

int GetDockingHatchState(const GalObj& object, int pointIndex) {
    if (!IsStationKind(object.kind) && object.modelId != 592) return 1;
    NodeBlock nodes(object.modelStateHandle);
    const int hatch = IsStationKind(object.kind) ? RequestOfPoint(object.kind, pointIndex) : 0;
    return HatchState(nodes, object.kind, object.modelId, hatch);
}

int HatchStateOfModelState(uint8_t kind, const uint8_t* block, int32_t size, int hatch) {
    NodeBlock nodes(block, size);
    return HatchState(nodes, kind, -1, hatch);
}

int HatchCountOfKind(uint8_t kind) { return HatchesOf(kind).count; }

bool HasDockingHatches(const GalObj& object) { return IsStationKind(object.kind) || object.modelId == 592; }

void ClaimDockingSlot(GalObj& base, uint32_t shipId) {
    if (!HoldsDockingSlot(base)) return;
    HeldRecord<BaseBlock> block(base.baseBlockHandle);
    if (block.get() && block->dockingSlot == -1) block->dockingSlot = static_cast<int16_t>(shipId);
}

void ReleaseDockingSlot(uint32_t shipId, GalObj& base) {
    if (!HoldsDockingSlot(base)) return;
    HeldRecord<BaseBlock> block(base.baseBlockHandle);
    if (block.get() && block->dockingSlot == static_cast<int16_t>(shipId)) block->dockingSlot = -1;
}

void StationRemoved(GalObj& object) {
    if (KindClassOf(object.kind) != kClassBase) return;
    HeldRecord<BaseBlock> block(object.baseBlockHandle);
    if (!block.get()) return;
    const int slots = std::min<int>(block->shuttleSlots, 6);
    for (int i = 0; i < slots; ++i)
        if (GalObj* shuttle = GetObjectByUniqueId(block->shuttles[i])) SetTailU32(*shuttle, kTailTarget, 0);
}
