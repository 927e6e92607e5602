// The last movement stages of ships in view: a route round the field object in the way, and the
// sidestep, detour, stop or back-off from the nearest object that matters. The detours are
// planned by sweeping the ship along the legs of a route with the collision test; every sweep
// moves the ship for a moment, and one guard puts it back on every path.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "ai/execute.h"
#include "ai/steering.h"
#include "ai/travel.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "universe/services.h"

namespace {

constexpr int32_t kWaypointReach = 250;
constexpr int kRecheckSteps = 24;
constexpr int32_t kBackOffClearance = 25000;
constexpr int32_t kTargetAtObstacle = 15000;
constexpr int32_t kDetourMargin = 500;
constexpr int kBisectionUnit = 1024;
constexpr int kBisectionStop = 100;
constexpr int kBackOffTries = 5;

void (*g_finalStage)(AICommand&) = nullptr;

void Final(AICommand& c) {
    if (g_finalStage) g_finalStage(c);
    else AI_EXECUTE::CalcGo(c);
}

// The reach of the ticked ship's contact tests: a neighbour farther than the longest motion a
// test can sweep (the extra distance, or the braking distance of the pair, or a step of their
// relative motion) beyond the two radii can never be a contact, so it is skipped before the
// pair test. Field objects (copies outside the registry) are always tested.
bool g_reachFilter = true;
struct Reach {
    const GalObj* ship;
    uint64_t whole[3];  // the ship's position in whole units
    double near;       // 1 + the ship's radius: a gap is the largest axis less this and the other radius
    double speed;     // the ship's speed (as swept)
    double extra;     // a fixed extra distance, or
    bool braking;     // the extra is the braking distance: relative speed² / (acceleration × 256)
    double inverseDivisor;  // 1 / (acceleration × 256)
    double stepScale;       // the step of motion / 256
    bool fieldCopies;  // inside the field band field objects (copies) reach the filter too
    int32_t velocity[3];  // the ship's velocity (as swept)
    uint32_t units[3];  // the ship's unit words, for the gathering's coarse test
    double coarseFixed;  // 64 + near with a margin, for the gathering's coarse test
};
const Reach* g_reach = nullptr;

double Length3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// A position's whole units on an axis as one 64-bit word (high word and unit word).
uint64_t WholeUnits(const PositionAxis& a) { return (uint64_t(uint32_t(a.high)) << 32) | a.unit; }

// The sum of the axes of the pair's relative velocity (exact): at least its length.
uint64_t RelativeSpeedSum(const Reach& reach, const GalObj& n) {
    uint64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t d = int64_t{reach.velocity[i]} - n.velocity[i];
        sum += uint64_t(d < 0 ? -d : d);
    }
    return sum;
}

bool OutOfReach(const Reach& reach, const GalObj& n) {
    if (&n == reach.ship) return false;
    // Bounds without square roots: the largest axis (whole units, the fractions left out) is at
    // most the distance plus one, the sum of the axes at least the speed; one axis beyond the
    // reach is enough. The differences are exact (they wrap only beyond 2^63); an object beyond
    // a sector on some axis is refused by the pair test anyway.
    uint64_t farthest = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t d = int64_t(WholeUnits(n.position.Axis(i)) - reach.whole[i]);
        const uint64_t m = d < 0 ? 0 - uint64_t(d) : uint64_t(d);
        if (m > farthest) farthest = m;
    }
    // The relative speed is at most the ship's speed plus the sum of the other's axes, and at
    // most the sum of the axes of the difference. Under a braking reach, where the speed
    // counts squared, the smaller bound is taken; a sweep's fixed extra distance mostly
    // outweighs the speed, and the first bound does.
    const auto magnitude = [](int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; };
    double relative = reach.speed + double(magnitude(n.velocity[0]) + magnitude(n.velocity[1]) + magnitude(n.velocity[2]));
    if (reach.braking) {
        const double apart = double(RelativeSpeedSum(reach, n));
        if (apart < relative) relative = apart;
    }
    relative += 2.0;
    double sweep = relative * reach.stepScale;
    const double extra = reach.braking ? relative * relative * reach.inverseDivisor + 2.0 : reach.extra;
    if (extra > sweep) sweep = extra;
    const double limit = sweep * 1.01 + 64.0 + reach.near + double(n.radius);
    if (double(farthest) <= limit) return false;
    // A field object's copy (outside the registry) is always tested.
    return !reach.fieldCopies || GetObjectByUniqueId(n.uniqueId) == &n;
}

bool ReachFilter(const GalObj& object) {
    // Most neighbours are out of reach: that test comes first.
    return (g_reach && OutOfReach(*g_reach, object)) || IsIgnoredByAvoidance(object);
}

// A coarse form of OutOfReach's limit for gathering candidates, less the neighbour's radius:
// OutOfReach's with a margin (1.0102 in place of 1.01, 16 more units) for a neighbour whose
// relative velocity's axes add up to at most the given sum (the limit grows with it).
double CoarseLimit(const Reach& reach, uint64_t speedSum) {
    const double relative = double(speedSum) + 2.0;
    double sweep = relative * reach.stepScale;
    const double extra = reach.braking ? relative * relative * reach.inverseDivisor + 2.0 : reach.extra;
    if (extra > sweep) sweep = extra;
    return sweep * 1.0102 + reach.coarseFixed;
}

// True when some axis of the neighbour lies beyond the bound (below 2^31). Only unit words are
// compared, as 32-bit differences: an axis within the bound differs by the same amount in its
// unit word, so a larger unit-word difference means an axis beyond it.
inline bool AxisBeyond(const Reach& reach, const GalObj& n, int64_t bound) {
    for (int i = 0; i < 3; ++i) {
        const int64_t d = int32_t(n.position.Axis(i).unit - reach.units[i]);
        if ((d < 0 ? -d : d) > bound) return true;
    }
    return false;
}

// The objects a contact search walks in a neighbour registry (groups S and O, in walk order),
// kept while the registry stays at one revision: only entries and removals change a walk, and
// no two registries ever share a revision. Positions are read afresh by every search. The
// largest relative speed sum met in the last search sets the next one's common limit.
struct WalkList {
    uint32_t revision = 0;
    uint64_t speedSum = 0;
    std::vector<GalObj*> objects;
};
std::unordered_map<const ObjectRegistry*, WalkList> g_walks;
constexpr size_t kMaxWalkLists = 4096;
std::vector<GalObj*> g_gathered;
bool g_gathering = false;

WalkList& WalkOf(ObjectRegistry& neighbours) {
    const uint32_t revision = neighbours.Revision();
    auto found = g_walks.find(&neighbours);
    if (found != g_walks.end() && found->second.revision == revision) return found->second;
    if (found == g_walks.end() && g_walks.size() >= kMaxWalkLists) g_walks.clear();  // lists of gone registries
    WalkList& list = g_walks[&neighbours];
    list.revision = revision;
    CollectObjects(&neighbours, kGroupS | kGroupO, list.objects);
    return list;
}

// The contact search of the obstacle stages (mode 1) with the reach filter. Under a reach the
// neighbours within it are gathered first, in the registry's walk order, and only they are
// searched: the others are the ones the filter would refuse, so the answer is the full walk's.
int CollectInReach(GalObj& ship, int32_t extra, GalObj** out, int maxOut, ContactExtraFn extraFn,
                   int32_t pushBack[3]) {
    // The gathered neighbours go to one list kept for the purpose; a search made while it is in
    // use (none is today) walks the registry itself.
    // Gathering pays where the reach is short, as the braking distance of a scan is; a sweep
    // along a planned leg reaches most neighbours, and walks them at once.
    ObjectRegistry* neighbours = g_reach && g_reach->ship == &ship && g_reach->braking && !g_gathering
                                     ? NeighbourRegistryOf(&ship)
                                     : nullptr;
    if (!neighbours || maxOut <= 0)
        return CollectCollisionContacts(&ship, extra, out, maxOut, 1, extraFn, ReachFilter, pushBack);
    struct InUse {
        InUse() { g_gathering = true; }
        ~InUse() { g_gathering = false; }
    } inUse;
    const Reach& reach = *g_reach;
    WalkList& walk = WalkOf(*neighbours);
    // One limit for every neighbour no faster than the last search's fastest (+1: the floor).
    const uint64_t commonSpeed = walk.speedSum;
    const double common = CoarseLimit(reach, commonSpeed);
    const int64_t commonBound = common < 2147483647.0 ? int64_t(common) + 1 : -1;
    uint64_t fastest = 0;
    std::vector<GalObj*>& near = g_gathered;
    if (near.size() < walk.objects.size()) near.resize(walk.objects.size());
    size_t count = 0;
    for (GalObj* n : walk.objects) {
        if (n == &ship) continue;
        const uint64_t speed = RelativeSpeedSum(reach, *n);
        if (speed > fastest) fastest = speed;
        int64_t bound = commonBound;
        if (speed > commonSpeed || bound < 0) {
            const double own = CoarseLimit(reach, speed);
            bound = own < 2147483647.0 ? int64_t(own) + 1 : -1;
        }
        if (bound >= 0) {
            bound += n->radius;
            if (bound < 2147483647 && AxisBeyond(reach, *n, bound) &&
                (!reach.fieldCopies || GetObjectByUniqueId(n->uniqueId) == n))
                continue;
        }
        near[count++] = n;
    }
    walk.speedSum = fastest;
    return CollectCollisionContactsAmong(&ship, near.data(), int(count), extra, out, maxOut, 1, extraFn, ReachFilter,
                                         pushBack);
}

// TestObjectCollision (mode 1, the reach filter, no pair sweep) through the gathered search.
bool HitsInReach(GalObj& ship, int32_t extra) {
    GalObj* hit = nullptr;
    if (ship.seen != 0 && CollectInReach(ship, extra, &hit, 1, nullptr, nullptr) > 0) return true;
    int index = -1;
    return TestFieldObjectCollision(&ship, extra, &index, 1, nullptr, ReachFilter, nullptr) != 0;
}

// The reach for the tests made while it lives: a fixed extra distance, or (braking) the braking
// distance of each pair as the cached braking distance gives it.
class ReachScope {
public:
    ReachScope(GalObj& ship, int32_t extra, bool braking) {
        if (!g_reachFilter) return;
        saved_ = g_reach;
        reach_.ship = &ship;
        for (int i = 0; i < 3; ++i) reach_.whole[i] = WholeUnits(ship.position.Axis(i));
        reach_.near = 1.0 + double(ship.radius);
        reach_.speed = Length3(ship.velocity[0], ship.velocity[1], ship.velocity[2]);
        reach_.extra = extra;
        reach_.braking = false;
        reach_.inverseDivisor = 0.0;
        reach_.stepScale = std::max(std::abs(double(Sim().stepBefore)), 1.0) / 256.0;
        reach_.fieldCopies = IsInFieldZone(&ship) != 0;
        if (braking) {
            if (CurrentObject() != &ship || ship.current.v[kSvMass] == 0) return;  // no bound known
            GetBrakingDistanceCached(ship, ship);  // computes the ship's braking thrust once
            const int64_t accel = MulDiv(CachedBrakingThrust(), kFixedOne, ship.current.v[kSvMass]);
            if (accel <= 0) {
                reach_.extra = 0.0;  // no braking: the pairs sweep no extra distance
            } else {
                // A reciprocal's rounding is far inside the margin of the bound.
                reach_.braking = true;
                reach_.inverseDivisor = 1.0 / (double(accel) * 256.0);
            }
        }
        for (int i = 0; i < 3; ++i) {
            reach_.velocity[i] = ship.velocity[i];
            reach_.units[i] = ship.position.Axis(i).unit;
        }
        reach_.coarseFixed = 64.0 + reach_.near + 16.0;
        g_reach = &reach_;
        active_ = true;
    }
    ~ReachScope() {
        if (active_) g_reach = saved_;
    }
    ReachScope(const ReachScope&) = delete;
    ReachScope& operator=(const ReachScope&) = delete;

private:
    Reach reach_{};
    const Reach* saved_ = nullptr;
    bool active_ = false;
};

int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }
int32_t Approx(const int32_t v[3]) { return ApproxLength3D(v[0], v[1], v[2]); }
int32_t FloatLen(const int32_t v[3]) { return FloatLength3D(v[0], v[1], v[2]); }

// Holds a ship's position, velocity and radius and puts them back when it goes out of scope,
// so that a search may move, speed up and grow the ship as it likes.
class ShipProbe {
public:
    explicit ShipProbe(GalObj& ship) : ship_(ship), position_(ship.position), radius_(ship.radius) {
        std::memcpy(velocity_, ship.velocity, sizeof velocity_);
    }
    ~ShipProbe() { Restore(); }
    ShipProbe(const ShipProbe&) = delete;
    ShipProbe& operator=(const ShipProbe&) = delete;
    void Restore() {
        ship_.position = position_;
        std::memcpy(ship_.velocity, velocity_, sizeof velocity_);
        ship_.radius = radius_;
    }
    const UniversePosition& position() const { return position_; }
    // The ship made to cover the vector in one step (velocity = v × 256); returns the sweep's
    // look-ahead, the vector's length in units.
    int32_t MoveAlong(const int32_t v[3]) {
        for (int i = 0; i < 3; ++i) ship_.velocity[i] = Clamp32(int64_t{v[i]} * 256);
        return Approx(v);
    }
    // The look-ahead of the ship's own velocity: one step of it, in units.
    int32_t OwnSweep() {
        std::memcpy(ship_.velocity, velocity_, sizeof velocity_);
        return Approx(velocity_) >> 8;
    }

private:
    GalObj& ship_;
    UniversePosition position_;
    int32_t velocity_[3];
    int32_t radius_;
};

// The command's target in world axes: its vector turned out of the ship's axes, or its object's
// offset (zero in another sector). Nothing for a stop or no command.
void TargetVector(const AICommand& c, const GalObj& ship, int32_t T[3]) {
    T[0] = T[1] = T[2] = 0;
    if (c.type == kCmdStop || c.type == kCmdNone) return;
    if (c.dataKind1 == kDataVector) {
        GetCommandVector(c, 1, T);
        ToWorldAxes(ship, T);
    } else if (c.dataKind1 == kDataObject) {
        const GalObj* o = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
        if (!o || RelativeVector(T, o->position, ship.position) != 1) T[0] = T[1] = T[2] = 0;
    }
}

UniversePosition Offset(const UniversePosition& p, const int32_t d[3]) {
    UniversePosition out = p;
    AddUnitsToPosition(out, d);
    return out;
}

// v scaled so that its approximate length becomes length (a zero vector stays zero).
void ScaleApprox(int32_t v[3], int32_t length) {
    const int32_t l = Approx(v);
    if (l == 0) return;
    for (int i = 0; i < 3; ++i) v[i] = MulDiv(v[i], length, l);
}

// The first point's length for the planner's choice; a failed candidate counts as longest.
uint32_t FirstPointLength(const int32_t out[6]) {
    return out[0] == kNoDetour ? UINT32_MAX : uint32_t(Approx(out));
}

bool Among(GalObj* const* list, int n, const GalObj* object) {
    for (int i = 0; i < n; ++i)
        if (list[i] == object) return true;
    return false;
}

// The contact scan of the obstacle stages, its finds kept in the execution block.
int ScanContacts(GalObj& ship, int32_t extra, GalObj* found[8], ContactExtraFn extraFn) {
    ReachScope reach(ship, extra, extraFn != nullptr);
    const int n = CollectInReach(ship, extra, found, 8, extraFn, nullptr);
    if (AIExecuteState* s = AI_EXECUTE::State())
        for (int i = 0; i < 8; ++i) s->contacts[i] = i < n ? found[i]->uniqueId : 0;
    return n;
}

AICommand StageCommand(const AICommand& c, uint32_t type, int32_t issuer) {
    AICommand out = c;
    out.type = type;
    out.issuer = issuer;
    out.flag = 0;
    out.dataKind1 = kDataNone;
    std::memset(out.data1, 0, sizeof out.data1);
    out.dataKind2 = kDataNone;
    std::memset(out.data2, 0, sizeof out.data2);
    return out;
}

void EndManoeuvre(AIRecord& r) {
    r.avoidWaypointIndex = 0;
    r.avoidState = 0;
}

// The start of any avoidance: the navigation and the held point are dropped.
void BeginAvoidance(GalObj& ship, AIRecord& r) {
    r.navStage = 0;
    ship.gatePointIndex = -1;
    r.avoidWaypointIndex = 0;
    r.avoidRecheckTimer = 0;
}

// A copy of a field object laid out round the ship as the field test places it.
bool PlacedFieldObject(int index, const GalObj& ship, GalObj& out) {
    const uint16_t handle = FieldObjectsHandle();
    if (handle == 0 || index < 0) return false;
    const int count = DREXL_HandleSize(handle) / static_cast<int>(sizeof(GalObj));
    if (index >= count) return false;
    const auto* block = static_cast<const GalObj*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (!block) return false;
    std::memcpy(&out, &block[index], sizeof out);
    DREXL_UnRequest(block);
    PlaceFieldObject(out, ship);
    return true;
}

// The braking distance of the ship against an object at the braking share 8.
int32_t StraightBrakingDistance(const GalObj& ship, const GalObj& other) {
    const int32_t r = FloatLength3D(ship.velocity[0] - other.velocity[0], ship.velocity[1] - other.velocity[1],
                                    ship.velocity[2] - other.velocity[2]);
    if (r == 0 || ship.current.v[kSvMass] == 0) return 0;
    const int64_t accel = int64_t{MulDiv(GetBrakingThrust(ship, 8), 0x4000, ship.current.v[kSvMass])} * 256;
    if (accel <= 0) return 0;
    const int64_t d = (int64_t{r} * r) / accel;
    return d > INT32_MAX ? INT32_MAX : int32_t(d);
}

// The point beside the obstacle, reached along the obstacle's own distance.
void SidestepPoint(const GalObj& ship, const GalObj& obstacle, int32_t out[3]) {
    int32_t r[3];
    RelativeVector(r, obstacle.position, ship.position);
    GetAvoidancePoint(ship, obstacle, out);
    ScaleApprox(out, Approx(r));
}

}  // namespace

void SetObstacleFinalStage(void (*stage)(AICommand& command)) { g_finalStage = stage; }

void SetAvoidanceReachFilter(bool on) { g_reachFilter = on; }

bool TestDetourPath(GalObj& ship, const int32_t path[6], const int32_t t[3], bool allLegs) {
    ShipProbe probe(ship);
    const auto leg = [&](const int32_t from[3], const int32_t along[3]) {
        ship.position = Offset(probe.position(), from);
        const int32_t sweep = probe.MoveAlong(along);
        ReachScope reach(ship, sweep, false);
        return HitsInReach(ship, sweep);
    };
    const int32_t* s = path;
    const int32_t* e = path + 3;
    const int32_t middle[3] = {Clamp32(int64_t{e[0]} - s[0]), Clamp32(int64_t{e[1]} - s[1]), Clamp32(int64_t{e[2]} - s[2])};
    if (leg(s, middle)) return true;
    if (!allLegs) return false;
    const int32_t zero[3] = {0, 0, 0};
    if (leg(zero, s)) return true;
    const int32_t last[3] = {Clamp32(int64_t{t[0]} - e[0]), Clamp32(int64_t{t[1]} - e[1]), Clamp32(int64_t{t[2]} - e[2])};
    return leg(e, last);
}

void FindDetourOffset(GalObj& ship, const int32_t o[3], const int32_t path[6], int32_t out[6]) {
    ShipProbe probe(ship);
    ship.radius = Clamp32(int64_t{ship.radius} + kDetourMargin);
    int32_t shifted[6];
    const auto shift = [&](int f) {
        for (int i = 0; i < 3; ++i) {
            const int64_t d = int64_t{o[i]} * f / kBisectionUnit;
            shifted[i] = Clamp32(path[i] + d);
            shifted[3 + i] = Clamp32(path[3 + i] + d);
        }
    };
    int clear = kBisectionUnit, blocked = 0, f = kBisectionUnit;
    for (;;) {
        shift(f);
        if (TestDetourPath(ship, shifted, path + 3, false)) blocked = f;
        else clear = f;
        if (clear - blocked < kBisectionStop) break;
        f = (clear + blocked) / 2;
    }
    shift(clear);
    if (TestDetourPath(ship, shifted, path + 3, true)) {
        out[0] = out[1] = out[2] = kNoDetour;
        out[3] = out[4] = out[5] = 0;
        return;
    }
    std::memcpy(out, shifted, sizeof shifted);
}

void PlanDetourAroundObject(GalObj& ship, const GalObj& obstacle, const int32_t target[3], int32_t out[6]) {
    ShipProbe probe(ship);
    out[0] = out[1] = out[2] = kNoDetour;
    out[3] = out[4] = out[5] = 0;
    int32_t T[3] = {target[0], target[1], target[2]};
    const int32_t straight[6] = {0, 0, 0, T[0], T[1], T[2]};
    if (!TestDetourPath(ship, straight, T, false)) {
        out[0] = out[1] = out[2] = kStraightPathClear;
        return;
    }
    int32_t r[3];
    RelativeVector(r, obstacle.position, ship.position);
    const int32_t tr[3] = {Clamp32(int64_t{T[0]} - r[0]), Clamp32(int64_t{T[1]} - r[1]), Clamp32(int64_t{T[2]} - r[2])};
    if (int64_t{Approx(tr)} < int64_t{obstacle.radius} + kTargetAtObstacle)
        for (int32_t& x : T) x = Clamp32(int64_t{x} * 4 / 3);

    GalObj* first[1];
    int32_t b[3];
    {
        ReachScope reach(ship, 0, true);
        CollectInReach(ship, 0, first, 1, GetBrakingDistanceCached, b);
    }
    const int32_t lb = FloatLen(b);
    const int64_t m = int64_t{obstacle.radius} + kDetourMargin;
    int32_t path[6] = {0, 0, 0, T[0], T[1], T[2]};
    if (m < lb)
        for (int i = 0; i < 3; ++i) path[i] = MulDiv(b[i], Clamp32(lb - m), lb);

    static constexpr int32_t kDirections[6][3] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    const int32_t k = Clamp32(int64_t{ship.radius} + obstacle.radius + kDetourMargin);
    uint32_t best = UINT32_MAX;
    for (const auto& u : kDirections) {
        const int32_t o[3] = {u[0] * k, u[1] * k, u[2] * k};
        int32_t candidate[6];
        FindDetourOffset(ship, o, path, candidate);
        const uint32_t length = FirstPointLength(candidate);
        if (length < best) {
            best = length;
            std::memcpy(out, candidate, sizeof candidate);
        }
    }
}

void AvoidFieldObjects(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship) return;
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    if (!r) {
        Final(c);
        return;
    }
    int32_t T[3];
    TargetVector(c, *ship, T);

    int index = -1;
    if ((Sim().frame & 1) != 0 &&
        TestFieldObjectCollision(ship, 0, &index, 1, GetBrakingDistanceCached, IsIgnoredByAvoidance, nullptr) != 0 &&
        index != -1) {
        BeginAvoidance(*ship, *r);
        GalObj field;
        if (PlacedFieldObject(index, *ship, field)) {
            int32_t out[6];
            PlanDetourAroundObject(*ship, field, T, out);
            if (out[0] == kNoDetour) {
                r->fieldObjectIndex = -1;
            } else {
                int32_t p1[3] = {out[0], out[1], out[2]};
                int32_t p2[3] = {out[3], out[4], out[5]};
                if (out[0] == kStraightPathClear) {
                    p1[0] = p1[1] = p1[2] = 0;
                    SidestepPoint(*ship, field, p2);
                } else {
                    int32_t rf[3];
                    RelativeVector(rf, field.position, ship->position);
                    const int32_t L = Approx(rf);
                    const int64_t sum = int64_t{Approx(p1)} + field.radius + ship->radius;
                    if (sum < L)
                        for (int i = 0; i < 3; ++i) p1[i] = Clamp32(int64_t{p1[i]} + MulDiv(rf[i], Clamp32(L - sum), L));
                }
                r->avoidWaypoint1 = Offset(ship->position, p1);
                r->avoidWaypoint2 = Offset(ship->position, p2);
                r->fieldObjectIndex = index;
                r->avoidState = kAvoidFieldRoute;
            }
        }
    }
    if (r->avoidState != kAvoidFieldRoute) {
        AvoidNearbyObjects(c);
        return;
    }

    const UniversePosition waypoint = r->avoidWaypointIndex == 0 ? r->avoidWaypoint1 : r->avoidWaypoint2;
    int32_t D[3];
    RelativeVector(D, waypoint, ship->position);
    ToShipAxes(*ship, D);
    AICommand route = StageCommand(c, kCmdGoTo, kIssuerFieldRoute);
    SetCommandVector(route, 1, D);
    Final(route);
    if (Approx(D) < kWaypointReach && ++r->avoidWaypointIndex >= 2) EndManoeuvre(*r);

    r->avoidRecheckTimer = uint8_t(r->avoidRecheckTimer + Sim().step);
    if (r->avoidRecheckTimer < kRecheckSteps) return;
    r->avoidRecheckTimer = 0;
    ShipProbe probe(*ship);
    int found = -1;
    if (TestFieldObjectCollision(ship, probe.MoveAlong(T), &found, 1, nullptr, IsIgnoredByAvoidance, nullptr) != 0) return;
    if (TestFieldObjectCollision(ship, probe.OwnSweep(), &found, 1, nullptr, IsIgnoredByAvoidance, nullptr) != 0) return;
    EndManoeuvre(*r);
}

void AvoidNearbyObjects(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship) return;
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    if (!r) {
        Final(c);
        return;
    }
    int32_t T[3];
    TargetVector(c, *ship, T);

    if (r->departedBase != 0 && r->departedBaseDelay > 0) --r->departedBaseDelay;
    if (r->departedBaseDelay < 0) r->departedBaseDelay = 0;
    const bool departedDue = r->departedBase != 0 && r->departedBaseDelay == 0;

    if ((Sim().frame & 1) != 0 || departedDue) {
        GalObj* contacts[8];
        const int n = ScanContacts(*ship, 0, contacts, GetBrakingDistanceCached);
        if (n == 0 && r->avoidState == kAvoidStop) r->avoidState = kAvoidNone;

        GalObj* nearest = nullptr;
        int32_t gap = 0;
        if (departedDue) {
            GalObj* base = GetObjectByUniqueId(r->departedBase);
            r->departedBase = 0;
            int32_t d[3];
            if (base && RelativeVector(d, base->position, ship->position) == 1) {
                nearest = base;
                gap = Clamp32(int64_t{Approx(d)} - base->radius);
                if (gap < 0) gap = 0;
            }
        }
        const uint32_t commandObject = c.dataKind1 == kDataObject ? GetCommandWord(c, 1, 0) : 0;
        const uint32_t secondObject =
            c.dataKind1 == kDataVector && c.dataKind2 == kDataObject ? GetCommandWord(c, 2, 0) : 0;
        for (int i = 0; i < n; ++i) {
            GalObj* p = contacts[i];
            if (p->graceCountdown != 0 && p->graceObject == ship->uniqueId) continue;
            if (c.issuer == kIssuerSalvage && p->kind == 31) continue;
            if (p->radius <= ship->radius / 12) continue;
            if (ship->kind == 47 && !(p->kind == 27 || p->kind == 44 || p->kind == 55 ||
                                      KindClassOf(p->kind) >= kClassCapitalShip))
                continue;
            if ((secondObject != 0 && p->uniqueId == secondObject) || (commandObject != 0 && p->uniqueId == commandObject))
                continue;
            int32_t d[3];
            if (RelativeVector(d, p->position, ship->position) != 1) continue;
            int32_t g = Clamp32(int64_t{Approx(d)} - p->radius);
            if (g < 0) g = 0;
            if (!nearest || g < gap) {
                nearest = p;
                gap = g;
            }
        }

        if (nearest) {
            GalObj& N = *nearest;
            BeginAvoidance(*ship, *r);
            uint8_t state = AvoidanceStateFor(*ship, N, gap);
            if (state == kAvoidDetour) {
                int32_t out[6];
                PlanDetourAroundObject(*ship, N, T, out);
                if (out[0] == kNoDetour) {
                    state = kAvoidBackOff;
                } else if (out[0] == kStraightPathClear) {
                    const int32_t braking = StraightBrakingDistance(*ship, N);
                    ReachScope reach(*ship, braking, false);
                    state = HitsInReach(*ship, braking)
                                ? kAvoidSidestep
                                : kAvoidStop;
                } else {
                    r->avoidWaypoint1 = Offset(ship->position, out);
                    r->avoidWaypoint2 = Offset(ship->position, out + 3);
                }
            }
            if (state == kAvoidBackOff && r->avoidState != kAvoidBackOff) {
                int32_t d[3];
                RelativeVector(d, ship->position, N.position);
                const int64_t want = int64_t{Approx(d)} + ship->radius + N.radius;
                ScaleApprox(d, Clamp32(want));
                const int32_t reach = Clamp32(int64_t{ship->radius} + N.radius + kBackOffClearance);
                int32_t G[3] = {d[0], d[1], d[2]};
                ShipProbe probe(*ship);
                for (int attempt = 0; attempt < kBackOffTries; ++attempt) {
                    for (int i = 0; i < 3; ++i) G[i] = Clamp32(int64_t{d[i]} + (16384 - SimRandom().Next()));
                    ScaleApprox(G, reach);
                    GalObj* found[8];
                    const int m = ScanContacts(*ship, probe.MoveAlong(G), found, nullptr);
                    if (!Among(found, m, &N)) break;
                }
                probe.Restore();
                r->avoidWaypoint1 = Offset(N.position, G);
            }
            if (state == kAvoidSidestep) {
                int32_t p[3];
                SidestepPoint(*ship, N, p);
                r->avoidWaypoint1 = Offset(ship->position, p);
            }
            r->avoidObject = N.uniqueId;
            r->avoidState = state;
        }
    }

    switch (r->avoidState) {
    case kAvoidNone: Final(c); return;
    case kAvoidStop: {
        AICommand stop = StageCommand(c, kCmdStop, kIssuerNearbyObject);
        Final(stop);
        return;
    }
    case kAvoidSidestep:
    case kAvoidDetour:
    case kAvoidBackOff: break;
    default: return;
    }

    GalObj* obstacle = GetObjectByUniqueId(r->avoidObject);
    if (!obstacle) {
        // The obstacle is gone: nothing is left to steer round.
        EndManoeuvre(*r);
        Final(c);
        return;
    }
    AddVelocityStep(r->avoidWaypoint1, obstacle->velocity, Sim().stepBefore);
    AddVelocityStep(r->avoidWaypoint2, obstacle->velocity, Sim().stepBefore);
    const UniversePosition waypoint = r->avoidWaypointIndex == 0 ? r->avoidWaypoint1 : r->avoidWaypoint2;
    int32_t D[3];
    RelativeVector(D, waypoint, ship->position);
    bool across = false;
    if (Approx(ship->velocity) > 1280) {
        int32_t lv = FloatLen(ship->velocity), ld = FloatLen(D);
        if (lv == 0) lv = 1;
        if (ld == 0) ld = 1;
        int32_t a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = MulDiv(ship->velocity[i], 1024, lv);
            b[i] = MulDiv(D[i], 1024, ld);
        }
        const int32_t dot = IntDotProduct3D(a[0], a[1], a[2], b[0], b[1], b[2]) / 1024;
        across = (dot < 0 ? -dot : dot) < 275;
    }
    if (across) {
        AICommand stop = StageCommand(c, kCmdStop, kIssuerNearbyObject);
        Final(stop);
    } else {
        ToShipAxes(*ship, D);
        AICommand go = StageCommand(c, kCmdGoTo, kIssuerNearbyObject);
        SetCommandVector(go, 1, D);
        SetCommandVector(go, 2, obstacle->velocity);
        Final(go);
    }
    if (Approx(D) < kWaypointReach) {
        ++r->avoidWaypointIndex;
        const uint8_t last = r->avoidState == kAvoidDetour ? 2 : 1;
        if (r->avoidWaypointIndex >= last) {
            EndManoeuvre(*r);
            return;
        }
    }

    r->avoidRecheckTimer = uint8_t(r->avoidRecheckTimer + Sim().step);
    if (r->avoidRecheckTimer < kRecheckSteps) return;
    r->avoidRecheckTimer = 0;
    ShipProbe probe(*ship);
    GalObj* found[8];
    int m = ScanContacts(*ship, probe.MoveAlong(T), found, nullptr);
    if (Among(found, m, obstacle)) return;
    m = ScanContacts(*ship, probe.OwnSweep(), found, nullptr);
    if (Among(found, m, obstacle)) return;
    EndManoeuvre(*r);
}

uint8_t AvoidanceStateFor(const GalObj& ship, const GalObj& obstacle, int32_t gap) {
    if (ship.dockingState == 2 || ship.dockingState == 3) return kAvoidStop;
    const int64_t twoShip = 2 * int64_t{ship.radius};
    const uint32_t reach = uint32_t(int64_t{gap} + obstacle.radius);
    const uint32_t limit = uint32_t(2 * (int64_t{obstacle.radius} + ship.radius));
    return twoShip > obstacle.radius && reach > limit ? kAvoidSidestep : kAvoidDetour;
}
