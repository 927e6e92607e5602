/*
 * Links gates and finds the shortest route from one gate to each other gate it can reach, storing
 * links and routes in the gates' own records. GetGateDist measures a pair, appends a link to both
 * records and enters both gates in the builder's template table. CalculateGatePath copies the
 * template into the working table, runs Dijkstra's search there and appends one route per reached
 * gate. The links have to be entered before CalculateAllGatePaths runs, because a search reads the
 * records as they stand then.
 */
#include "universe/gates/gate_paths.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

namespace {

constexpr const char* kTableCaption = "PATH_TABLE::operator []";
constexpr const char* kPathCaption = "GATE_PATH_BUILDER::CalculateGatePath()";

// The universe object of a gate id that the path code was given; the builders only link gates
// that exist, so a missing one is a broken invariant.
GalObj* GateObject(int16_t id, const char* function) {
    // Ids are signed in links and tables but unsigned in the registry; the cast turns a stored -1
    // back into 65535.
    ObjectRegistry* universe = UniverseRegistry();
    GalObj* gate = universe ? universe->Find(static_cast<uint16_t>(id)) : nullptr;
    if (!gate || !gate->auxHandle) FatalError("Gate object has no gate record", function);
    return gate;
}

}  // namespace

// ---- LockedGateRecord ----

LockedGateRecord::LockedGateRecord(const GalObj* gate) {
    if (gate && gate->auxHandle)
        record_ = static_cast<GateRecord*>(DREXL_RequestHandle(gate->auxHandle, kDrexlMustExist));
}

LockedGateRecord::~LockedGateRecord() {
    if (record_) DREXL_UnRequest(record_);
}

// ---- PATH_TABLE ----

PATH_TABLE::PATH_TABLE() {
    entries = static_cast<PathTableEntry*>(DREXL_Alloc(kPathTableSlots * sizeof(PathTableEntry)));
    std::memset(entries, 0, kPathTableSlots * sizeof(PathTableEntry));
}

PATH_TABLE::~PATH_TABLE() {
    if (entries) DREXL_Free(entries);
    entries = nullptr;
}

PathTableEntry* PATH_TABLE::Find(int16_t gate) {
    for (int i = 0; i < count; ++i)
        if (entries[i].gate == gate) return &entries[i];
    return nullptr;
}

PathTableEntry& PATH_TABLE::At(int16_t gate) {
    PathTableEntry* e = Find(gate);
    if (!e) FatalError("Error 275: Path for specified ID not found", kTableCaption);
    return *e;
}

PathTableEntry& PATH_TABLE::operator[](int16_t gate) {
    if (PathTableEntry* e = Find(gate)) return *e;
    // With 34 gates held the test is 35 >= 36 and a 35th goes in; with 35 held it is 36 >= 36 and
    // fatal, so the last slot is never filled.
    if (count + 1 >= kPathTableSlots) FatalError("Error 276: Too many gate paths", kTableCaption);
    PathTableEntry& e = entries[count++];
    e.gate = gate;
    e.done = 0;
    e.previous = source;
    e.distance = kUnreached;
    e.linkKind = 0;
    return e;
}

void PATH_TABLE::CopyFrom(const PATH_TABLE& other) {
    count = other.count;
    // The source is not copied, so CalculateGatePath sets it after this call.
    std::memcpy(entries, other.entries, kPathTableSlots * sizeof(PathTableEntry));
}

// ---- Links ----

void AddGateLink(GalObj* gate, int16_t other, uint8_t linkKind, int32_t distance) {
    LockedGateRecord record(gate);
    if (!record.get()) FatalError("Gate object has no gate record", "AddGateLink()");
    // Tested before a slot is taken. A repeated pair is not detected: it uses up a second slot.
    if (record->linkCount >= kMaxGateLinks) FatalError("Error 281: Too many gate links", "AddGateLink()");
    GateLink& link = record->links[record->linkCount++];
    link.other = other;
    link.kind = linkKind;
    link.distance = distance;
}

void GetGateDist(GATE_PATH_BUILDER& builder, int16_t a, int16_t b, uint8_t linkKind) {
    GalObj* gateA = GateObject(a, "GetGateDist()");
    GalObj* gateB = GateObject(b, "GetGateDist()");
    UniversePosition diff = PositionDifference(gateA->position, gateB->position);
    // Scaled down before narrowing to 32 bits: a difference of 2,500,000 becomes 25.
    for (int i = 0; i < 3; ++i) diff.Axis(i) = DivideWide96(diff.Axis(i), kGateDistanceUnit);
    int32_t v[3];
    if (!PositionDiffToVector(v, false, diff)) FatalError("Error 279: Gates too far apart", "GetGateDist()");
    const int32_t distance = ApproxLength3D(v[0], v[1], v[2]);
    if (distance == 0) FatalError("Error 280: Gates too close together", "GetGateDist()");
    AddGateLink(gateA, b, linkKind, distance);
    AddGateLink(gateB, a, linkKind, distance);
    // Indexing is done for its side effect: operator[] enters a gate the template lacks. Without
    // it, At() in the search would be fatal for a linked gate.
    builder.templateTable[a];
    builder.templateTable[b];
}

// ---- Routes ----

void GATE_PATH_BUILDER::CalculateGatePath(int16_t source) {
    working.CopyFrom(templateTable);
    working.source = source;
    // A gate without links is not in the template; entering it here gives it no routes.
    working[source].distance = 0;

    LockedGateRecord sourceRecord(GateObject(source, kPathCaption));
    for (;;) {
        PathTableEntry* chosen = nullptr;
        for (int i = 0; i < working.count; ++i) {
            PathTableEntry& e = working.entries[i];
            if (!e.done && (!chosen || e.distance < chosen->distance)) chosen = &e;
        }
        // Either every gate is final or the rest cannot be reached from the source; those get no
        // route.
        if (!chosen || chosen->distance == kUnreached) break;
        chosen->done = 1;
        const int16_t g = chosen->gate;
        const uint32_t gDistance = chosen->distance;
        LockedGateRecord gRecord(GateObject(g, kPathCaption));

        if (g != source) {
            int steps = 0;
            // Counts the links back to the source. A 15th is fatal, so steps is at most 14 and the
            // source plus the gates after it fit the 15 hops.
            for (int16_t x = g; x != source; x = working.At(x).previous)
                if (++steps >= kMaxGatePathHops) FatalError("Error 277: Shortest gate path is too long", kPathCaption);
            GatePathHop hops[kMaxGatePathHops] = {};
            hops[steps] = {g, working.At(g).linkKind};
            for (int k = steps; k > 0; --k) {
                const int16_t prev = working.At(hops[k].gate).previous;
                hops[k - 1] = {prev, working.At(prev).linkKind};
            }
            GatePathRecord route{};
            route.destination = g;
            int hopCount;
            if (hops[1].kind != kLinkFlight) {
                // The route starts with a jump from the source: the source stays as hop 0.
                std::memcpy(route.hops, hops, sizeof(GatePathHop) * static_cast<size_t>(steps + 1));
                hopCount = steps + 1;
            } else {
                // The route starts with a flight, so the source is dropped and the first hop is
                // the gate flown to.
                std::memcpy(route.hops, hops + 1, sizeof(GatePathHop) * static_cast<size_t>(steps));
                hopCount = steps;
            }
            // A final flight is not counted, but the destination still names its gate. From A, a
            // jump to B and a flight to C gives hops A and B, count 2; a direct flight from A to B
            // gives count 0.
            if (hopCount > 0 && route.hops[hopCount - 1].kind == kLinkFlight) --hopCount;
            route.hopCount = static_cast<uint8_t>(hopCount);
            if (sourceRecord->pathCount + 1 > kMaxGatePaths) FatalError("Error 278: Too many paths for gate", kPathCaption);
            // Routes are appended and pathCount is not reset here, so a second search from the
            // same gate would store them again.
            sourceRecord->paths[sourceRecord->pathCount++] = route;
        }

        for (int i = 0; i < gRecord->linkCount; ++i) {
            const GateLink& link = gRecord->links[i];
            PathTableEntry& other = working.At(link.other);
            // 64-bit sum: a wrapped distance must never look shorter.
            const uint64_t through = uint64_t(gDistance) + uint32_t(link.distance);
            if (!other.done && through < other.distance) {
                other.distance = static_cast<uint32_t>(through);
                other.previous = g;
                other.linkKind = link.kind;
            }
        }
    }
}

void CalculateAllGatePaths(GATE_PATH_BUILDER& builder) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    ObjectIterator it(universe, kGroupS);
    while (GalObj* o = it.Next())
        if (o->kind == 19 || o->kind == 40) builder.CalculateGatePath(static_cast<int16_t>(o->id));
}

// ---- 96-bit division ----

PositionAxis DivideWide96(const PositionAxis& value, int32_t divisor) {
    if (divisor == 0) FatalError("Division by zero", "DivideWide96()");
    uint32_t w[3] = {static_cast<uint32_t>(value.high), value.unit, value.fraction};
    auto negate = [&w] {
        // Two's complement over all 96 bits, lowest word first.
        uint64_t carry = 1;
        for (int i = 2; i >= 0; --i) {
            uint64_t s = uint64_t(~w[i]) + carry;
            w[i] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
    };
    const bool negative = value.high < 0;
    if (negative) negate();
    // Negated in 64 bits so that the lowest divisor, -2147483648, has a magnitude.
    const uint64_t d = divisor < 0 ? uint64_t(-int64_t(divisor)) : uint64_t(divisor);
    uint64_t remainder = 0;
    for (int i = 0; i < 3; ++i) {
        // Long division in base 2^32. The remainder stays below d, so each quotient fits one word.
        // For 5 / 2 the unit word gives 2 with remainder 1, and the fraction word then gives
        // 0x80000000, a half.
        const uint64_t part = (remainder << 32) | w[i];
        w[i] = static_cast<uint32_t>(part / d);
        remainder = part % d;
    }
    // The division ran on magnitudes, hence the truncation towards zero; the sign returns when
    // exactly one operand was negative.
    if (negative != (divisor < 0)) negate();
    return PositionAxis{static_cast<int32_t>(w[0]), w[1], w[2]};
}
