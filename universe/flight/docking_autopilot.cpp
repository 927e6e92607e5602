/*
 * Flies a ship to a docking point of a base and out again, and places the camera that watches it.
 * AutopilotDock checks the base, its range and its permission afresh on each call, then hands over
 * by ship.dockingState: Approach closes in, Align turns the ship, FlyInOrOut takes it through.
 * What must last between calls lives in the ship's dockedAt, dockingPointKey and dockingState and
 * in the pilot's autopilot fields. DockingCameraTick reads the same ship fields to choose its
 * viewpoint, and is registered by InstallDockingCameraHandler.
 */
#include "universe/flight/docking_autopilot.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "universe/flight/collision_lookahead.h"
#include "universe/flight/flight.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_client.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"
#include "universe/solar/stations.h"
#include "universe/system_points.h"
#include "universe/tick.h"

namespace {

// Approach steers only beyond this distance; nearer than that it leaves the turn rates as they
// are.
constexpr double kTurnDistance = 15000.0;
// Velocities count as matched when they fall in the same grain of this size on each axis.
constexpr int32_t kVelocityGrain = 2048;
constexpr int32_t kAutopilotThrust = 75;
constexpr int32_t kAutopilotTurning = 128;
constexpr int32_t kNearestBaseFarthest = INT32_MAX;

// Sums and products here are formed in 64 bits and held to the 32-bit range at the end, so a huge
// distance stays at the limit instead of wrapping to the opposite sign.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int16_t Sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Integer square root of a 64-bit value (floor).
int64_t RootOf(int64_t v) {
    if (v <= 0) return 0;
    // A double cannot hold every 64-bit value exactly, so the first root may be slightly off; the
    // two loops move it to the true floor.
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// Local forms of the pilots' shared helpers (same arithmetic), until the AI's contract offers
// them: the braking speed over a distance, the reachable acceleration along a direction, the
// turn-rate steering and the oscillation test.
int32_t LocalClampedSqrtStep(int32_t e, int32_t g) {
    // The result is about sqrt(|e| x g) with the sign of e, built from two separate roots. For e =
    // 10000 and g = 100 the roots are 100 and 10, giving 100 x 100 / 10 = 1000.
    if (e == 0 || g <= 0) return 0;
    const int64_t root = RootOf(g);
    if (root == 0) return 0;
    // The operand is widened before it is negated because the magnitude of INT32_MIN does not fit
    // 32 bits.
    const int32_t s = MulDiv(g, static_cast<int32_t>(RootOf(e < 0 ? -int64_t{e} : int64_t{e})), static_cast<int32_t>(root));
    return e < 0 ? -s : s;
}

// Takes d in ship axes, where z uses the forward thrust and x and y the lateral one, each weighted
// by its share of the length. With both thrusts at 75 and d = (3, 0, 4) that is 75 x 7 / 5 = 105,
// which is then scaled by 16384 / mass.
int32_t LocalAccelerationAlong(const GalObj& ship, const int32_t d[3]) {
    const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    const int32_t mass = ship.current.v[kSvMass];
    if (length <= 0 || mass <= 0) return 0;
    const double thrust = (std::fabs(double(d[2])) * ship.current.v[kSvForwardThrust] +
                           (std::fabs(double(d[0])) + std::fabs(double(d[1]))) * ship.current.v[kSvLateralThrust]) /
                          length;
    return Sat(static_cast<int64_t>(thrust * 16384.0 / mass));
}

// Per axis: sign x sqrt(|delta| x turning force x 50/256) (roll 80/256), at most the maximum turn
// rate x 680/256 (roll 1360/256) and at most |delta|.
void LocalSteerTurnRates(GalObj& ship, const Orientation& wanted) {
    const int64_t force = ship.current.v[kSvTurningForce];
    // Without turning force the rates are left as they were, not cleared.
    if (force == 0) return;
    const int64_t maxTurn = ship.current.v[kSvMaxTurnRate];
    auto rate = [&](uint16_t angle, int64_t factor, int64_t limitFactor) {
        // Read as signed, an angle above 32767 is a turn the other way, so 65535 means -1 and the
        // ship takes the short way round.
        const int64_t delta = static_cast<int16_t>(angle);
        const int64_t magnitude = delta < 0 ? -delta : delta;
        const int64_t f = force < 0 ? -force : force;
        const int64_t limit = maxTurn * limitFactor / 256;
        int64_t r = RootOf(magnitude * f * factor / 256);
        // The smallest of three values wins. With force 128, factor 50 and maximum turn rate 100,
        // an angle of 4096 gives a root of 320, which the limit 100 x 680 / 256 cuts to 265; an
        // angle of 16 gives a root of 20, cut to 16 so that the rate does not exceed the angle
        // left.
        r = std::min<int64_t>(std::min<int64_t>(r, limit < 0 ? -limit : limit), magnitude);
        return Sat16(delta < 0 ? -r : r);
    };
    ship.yawRate = rate(wanted.yaw, 50, 680);
    ship.pitchRate = rate(wanted.pitch, 50, 680);
    ship.rollRate = rate(wanted.roll, 80, 1360);
}

// Scales both vectors to length 16384 and adds them: opposite ones nearly cancel. A sum below 1250
// means they lie within about 4.4 degrees of exactly opposite. Vectors of length 9 or less are too
// short to give a direction and count as not opposite.
bool LocalDirectionsOpposite(const int16_t a[3], const int16_t b[3]) {
    const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
    if (la <= 9 || lb <= 9) return false;
    double sum[3];
    for (int i = 0; i < 3; ++i) sum[i] = a[i] * 16384.0 / la + b[i] * 16384.0 / lb;
    return std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) < 1250.0;
}

// A block behind a handle, requested for the holder's life; null when too small.
template <class T> class Held {
public:
    explicit Held(uint16_t handle) {
        // On a zero handle or a short block data_ stays null, so users must test get() before they
        // use the arrow.
        if (handle == 0 || DREXL_HandleSize(handle) < static_cast<int32_t>(sizeof(T))) return;
        data_ = static_cast<T*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    }
    ~Held() {
        if (data_) DREXL_UnRequest(data_);
    }
    // A copy would release the same request twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return data_; }
    T* operator->() const { return data_; }

private:
    T* data_ = nullptr;
};

bool Quarantined(const GalObj& base) {
    // Kinds below the capital ship class are never quarantined, and their block handle is not
    // looked at.
    if (KindClassOf(base.kind) < kClassCapitalShip) return false;
    Held<BaseBlock> block(base.baseBlockHandle);
    return block.get() && block->quarantine != 0;
}

void FreeSlotIfHeld(GalObj& ship, GalObj* base) {
    if (base) ReleaseDockingSlot(ship.id, *base);
}

// Puts the ship back into free flight and drops its partner. A negative hud number ends the
// autopilot without a message. The docking point key is not touched here.
void EndAutopilot(GalObj& ship, PlayerPilotState& pilot, int hud) {
    pilot.autopilotOn = 0;
    ship.dockingState = kDockFree;
    ship.dockedAt = 0;
    if (hud >= 0) Outputs().HudMessage(ship, hud, nullptr);
}

void SetView21(GalObj& ship, const PlayerPilotState& pilot) {
    const PilotClientLink& link = GetPilotClientLink();
    if (!link.sendShipDeath) return;
    // AutopilotDock asks for this view on each call that gets as far as flying, so the message is
    // skipped when the client already shows it.
    if (link.viewNumber && link.viewNumber(pilot.clientSlot) == kDockingCameraViewNumber) return;
    link.sendShipDeath(ship, kDockingCameraViewNumber);
}

// The world vector from the ship to its docking point on the base; false when not representable.
bool WorldToPoint(const GalObj& ship, const GalObj& base, int32_t out[3]) {
    // Base minus ship, to which the point's offset from the base's centre, turned by the base's
    // orientation, is added. The ship's dockingPointKey must already be chosen.
    int32_t rel[3];
    if (!RelativeVector(rel, base.position, ship.position)) return false;
    int32_t offset[3];
    GetSystemPointWorldOffset(base.modelId, ship.dockingPointKey, base.orientation, offset);
    for (int a = 0; a < 3; ++a) out[a] = Sat(int64_t{rel[a]} + offset[a]);
    return true;
}

Vector32 IntoShipAxes(const GalObj& ship, const int32_t v[3]) {
    Vector32 r{v[0], v[1], v[2]};
    RotateVectorByAngles(r, ship.orientation);
    return r;
}

// Applies a wanted velocity change (ship axes) with the ship as the current object.
void Thrust(GalObj& ship, const Vector32& change) {
    GalObj* previous = CurrentObject();
    // The previous current object is put back at the end, so callers see no change of it.
    SetCurrentObject(&ship);
    Vector32 velocity{ship.velocity[0], ship.velocity[1], ship.velocity[2]};
    ApplyShipThrust(velocity, ship.orientation, change.x, change.y, change.z, 256, 1);
    ship.velocity[0] = velocity.x;
    ship.velocity[1] = velocity.y;
    ship.velocity[2] = velocity.z;
    SetCurrentObject(previous);
}

// The straight path to the docking point, swept with the ship's velocity set to 256 times the
// vector (held to 32 bits) over the vector's length; true when something is in the way.
bool PathBlocked(GalObj& ship, const int32_t toPoint[3]) {
    int32_t saved[3];
    // The sweep takes its direction from the ship's velocity, so the real one is saved here and
    // must be restored before returning.
    std::memcpy(saved, ship.velocity, sizeof saved);
    for (int a = 0; a < 3; ++a) ship.velocity[a] = Sat(int64_t{toPoint[a]} * 256);
    const int64_t len = ApproxLength3D(toPoint[0], toPoint[1], toPoint[2]);
    GalObj* previous = CurrentObject();
    // Has to come before the test: the filter calls IsNotDockingPartner, which compares against
    // the current object's dockedAt.
    SetCurrentObject(&ship);
    // The collision walk's filter names what to ignore: everything but the docking partner counts.
    const int hit = TestObjectCollision(&ship, Sat(len), 0, [](const GalObj& o) { return !IsNotDockingPartner(o); });
    SetCurrentObject(previous);
    std::memcpy(ship.velocity, saved, sizeof saved);
    return hit != 0;
}

// Sets a velocity relative to the base that shrinks as the point nears. Once close and moving with
// the base, the ship is put exactly on the point and handed to Align.
void Approach(GalObj& ship, PlayerPilotState& pilot, GalObj& base) {
    const int32_t step = Sim().step;
    int32_t world[3];
    if (!WorldToPoint(ship, base, world)) return;
    // Until it docks the ship still strikes its base: one within the base's reach and deeper in
    // than its docking point first backs off outwards from the centre, or it would rub along the
    // hull for ever on its way round.
    bool detour = false;
    int32_t away[3];
    if (RelativeVector(away, ship.position, base.position)) {
        auto length = [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); };
        const double l = length(away[0], away[1], away[2]);
        // Away plus the vector to the point is the point's own place relative to the base's
        // centre, so this is how far out the point lies.
        const double point = length(double(away[0]) + world[0], double(away[1]) + world[1], double(away[2]) + world[2]);
        const double clear = 1.5 * base.radius + ship.radius;
        if (l > 0 && l < double(base.radius) + ship.radius && l < point - ship.radius) {
            detour = true;
            // Replaces the target by one straight outwards, 1.5 base radii plus the ship's radius
            // from the centre. With radii 1000 and 100 and the ship 800 from the centre, clear is
            // 1600 and the ship is sent 800 further out.
            for (int a = 0; a < 3; ++a) world[a] = Sat(static_cast<int64_t>(away[a] * (clear - l) / l));
        }
    }
    Vector32 v = IntoShipAxes(ship, world);
    double d = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (d > kTurnDistance) {
        Orientation wanted{};
        VectorToAngles(v, wanted, 0);
        LocalSteerTurnRates(ship, wanted);
        const int16_t now[3] = {ship.yawRate, ship.pitchRate, ship.rollRate};
        const int16_t before[3] = {pilot.autopilotRates[0], pilot.autopilotRates[1], pilot.autopilotRates[2]};
        // Rates that point the opposite way to those of the previous steering step show that the
        // ship swings to and fro around its heading.
        if (LocalDirectionsOpposite(now, before)) {
            // The steering oscillates: face the point at once.
            const Vector32 w{world[0], world[1], world[2]};
            VectorToAngles(w, ship.orientation, ship.orientation.roll);
            ship.yawRate = ship.pitchRate = ship.rollRate = 0;
            // The vector is in ship axes, so it has to be worked out again after the orientation
            // changed.
            v = IntoShipAxes(ship, world);
            d = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        }
        // Kept for the next comparison. After a direct turn these are zeros, which
        // LocalDirectionsOpposite treats as no direction, so the next step cannot count as a
        // swing.
        pilot.autopilotRates[0] = ship.yawRate;
        pilot.autopilotRates[1] = ship.pitchRate;
        pilot.autopilotRates[2] = ship.rollRate;
    }
    bool matched = true;
    // Division truncates towards zero: 2047 and -2047 both give 0 and match, while 2047 and 2048
    // do not.
    for (int a = 0; a < 3; ++a) matched = matched && ship.velocity[a] / kVelocityGrain == base.velocity[a] / kVelocityGrain;
    // The capture distance grows with the step, 200 units for a step of 4. A detour never
    // captures, since its target is not the docking point.
    if (!detour && d < 50.0 * step && matched) {
        // The move uses the world vector, not v, which is in ship axes.
        AddUnitsToPosition(ship.position, world);
        UpdateNeighbours(&ship);
        Outputs().FlushClientModels(ship);
        std::memcpy(ship.velocity, base.velocity, sizeof ship.velocity);
        ship.dockingState = kDockAligning;
        // Align carries its stage from call to call, so each new alignment has to start from 0.
        pilot.dockingStage = 0;
        return;
    }
    const int32_t dir[3] = {v.x, v.y, v.z};
    const int32_t a = LocalAccelerationAlong(ship, dir);
    // The closing speed is about sqrt(d x 256 x acceleration), so it falls as the ship gets near:
    // d = 10000 and an acceleration of 100 give 16000. Below 3 units no closing speed is asked
    // for.
    const int32_t s = d < 3 ? 0 : LocalClampedSqrtStep(Sat(static_cast<int64_t>(d * 256.0)), a);
    const int32_t di = Sat(static_cast<int64_t>(d));
    const Vector32 baseLocal = IntoShipAxes(ship, base.velocity);
    const Vector32 own = IntoShipAxes(ship, ship.velocity);
    // Stretches the vector to length s, one component at a time; a distance that truncates to 0
    // gives 0 instead of a division by zero.
    auto part = [&](int32_t c) { return di > 0 ? int64_t{MulDiv(c, s, di)} : 0; };
    // Wanted speed plus the base's velocity less the ship's own. With the point straight ahead, s
    // = 16000, the base at 2000 and the ship at 5000 along z, the change is 13000.
    const Vector32 change{Sat(part(v.x) + baseLocal.x - own.x), Sat(part(v.y) + baseLocal.y - own.y),
                          Sat(part(v.z) + baseLocal.z - own.z)};
    Thrust(ship, change);
}

// Works on local copies of the stage and the remembered values and writes them back after the
// call, so the alignment goes on where it stopped.
void Align(GalObj& ship, PlayerPilotState& pilot, GalObj& base) {
    uint8_t stage = pilot.dockingStage;
    int32_t remembered[3];
    std::memcpy(remembered, pilot.autopilotState, sizeof remembered);
    Orientation angles = DockedOrientation(ship, base);
    if (AlignShipForDocking(ship, stage, remembered, base, true, angles) == 1) ship.dockingState = kDockFlyingIn;
    pilot.dockingStage = stage;
    std::memcpy(pilot.autopilotState, remembered, sizeof remembered);
    LocalSteerTurnRates(ship, angles);
    // The ship takes over the base's velocity so that it keeps its place beside a moving base
    // while it turns.
    std::memcpy(ship.velocity, base.velocity, sizeof ship.velocity);
}

void FlyInOrOut(GalObj& ship, PlayerPilotState& pilot, GalObj& base) {
    int32_t change[3];
    const bool reached = SteerToDockingPoint(ship, base, false, change) == 1;
    if (reached && ship.dockingState == kDockFlyingIn) {
        // Unlike the way out, dockedAt and the point key are kept, as AutopilotDock needs them to
        // find the base when the ship leaves.
        ship.dockingState = kDockDocked;
        pilot.autopilotOn = 0;
        if (const auto dock = GetPilotClientLink().dockAtBase) dock(ship, base);
    } else if (reached) {
        ship.dockedAt = 0;
        ship.dockingState = kDockFree;
        ship.dockingPointKey = -1;
        pilot.autopilotOn = 0;
        pilot.inertiaOn = 1;
        // The set speed builds on the base's own speed, so a ship leaving a moving base still
        // draws away from it.
        pilot.setSpeed = Sat(int64_t{ApproxLength3D(base.velocity[0], base.velocity[1], base.velocity[2])} +
                             kLaunchCruiseSpeed);
    }
    Thrust(ship, Vector32{change[0], change[1], change[2]});
}

int32_t PointTypeOfLaunchKind(uint8_t kind) {
    switch (kind) {
    case 1: return kPointApproach1;
    case 2: return kPointApproach2;
    case 3: return 18;
    // Any other kind, 0 included, uses the own port.
    default: return kPointOwnPort;
    }
}

}  // namespace

// Searches the objects of the ship's registry and returns null when it has none or no base or
// capital ship is found. Objects whose vector from the ship cannot be represented are passed over,
// and of two equally near the first found is kept.
GalObj* FindNearestBase(const GalObj& ship) {
    ObjectRegistry* reg = NeighbourRegistryOf(&ship);
    if (!reg) return nullptr;
    std::vector<GalObj*> around;
    CollectObjects(reg, kGroupS | kGroupO, around);
    GalObj* best = nullptr;
    int32_t bestDistance = kNearestBaseFarthest;
    for (GalObj* o : around) {
        if (o == &ship) continue;
        const uint8_t c = KindClassOf(o->kind);
        if (c != kClassCapitalShip && c != kClassBase) continue;
        int32_t v[3];
        if (!RelativeVector(v, o->position, ship.position)) continue;
        const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
        if (!best || d < bestDistance) {
            best = o;
            bestDistance = d;
        }
    }
    return best;
}

bool IsNotDockingPartner(const GalObj& object) {
    const GalObj* current = CurrentObject();
    // With no current object each object counts as a non-partner.
    return !current || current->dockedAt != object.uniqueId;
}

// INT32_MAX stands for no distance: no ship, no partner, no matching point, or a vector that
// cannot be represented.
int32_t GetDockingPointDistance(const GalObj* ship, const PlayerPilotState& pilot) {
    const GalObj* partner = ship ? GetObjectByUniqueId(ship->dockedAt) : nullptr;
    if (!partner) return INT32_MAX;
    const int32_t key = FindDockingPoint(*ship, *partner, PointTypeOfLaunchKind(pilot.launchPointKind), 1, false);
    if (key == -1) return INT32_MAX;
    int32_t rel[3];
    if (!RelativeVector(rel, partner->position, ship->position)) return INT32_MAX;
    int32_t offset[3];
    GetSystemPointWorldOffset(partner->modelId, key, partner->orientation, offset);
    const int32_t world[3] = {Sat(int64_t{rel[0]} + offset[0]), Sat(int64_t{rel[1]} + offset[1]),
                              Sat(int64_t{rel[2]} + offset[2])};
    return ApproxLength3D(IntoShipAxes(*ship, world));
}

// One step of the autopilot. The order matters: the checks come first, then the docking point is
// chosen, and the flight functions at the end rely on both dockedAt and dockingPointKey being set.
void AutopilotDock(GalObj* shipPtr, PlayerPilotState& pilot) {
    if (!shipPtr) return;
    GalObj& ship = *shipPtr;

    // 1: the base.
    GalObj* base = nullptr;
    // The remembered partner counts only while a docking point is held. Without one, or when that
    // partner no longer exists, the nearest base is taken.
    if (ship.dockingPointKey != -1) base = GetObjectByUniqueId(ship.dockedAt);
    if (!base) base = FindNearestBase(ship);
    if (!base) return EndAutopilot(ship, pilot, kHudNoShipDock);

    // 2: range (64 bits: a large base's radius times 20 does not fit 32).
    int32_t rel[3];
    const bool sameSector = RelativeVector(rel, base->position, ship.position) != 0;
    // With a base radius of 1000 and a ship radius of 50 the reach is 3050, or 20050 for kind 61.
    const int64_t reach = int64_t{base->kind == 61 ? 20 : 3} * base->radius + ship.radius;
    if (!sameSector || ApproxLength3D(rel[0], rel[1], rel[2]) > reach) {
        FreeSlotIfHeld(ship, base);
        return EndAutopilot(ship, pilot, kHudNoShipDock);
    }
    // 3, 4: permission and quarantine.
    if (BaseRefusesShip(ship, *base, true)) {
        FreeSlotIfHeld(ship, base);
        return EndAutopilot(ship, pilot, kHudBaseNotAllowed);
    }
    // Depends on the numeric order of the docking states: those after kDockFlyingIn skip the
    // quarantine test.
    if (ship.dockingState <= kDockFlyingIn && Quarantined(*base)) {
        FreeSlotIfHeld(ship, base);
        return EndAutopilot(ship, pilot, kHudBaseQuarantine);
    }
    // 5: a docked or leaving ship starts to fly out.
    if (ship.dockingState == kDockDocked || ship.dockingState == kDockLeaving) {
        if (GetObjectByUniqueId(ship.dockedAt)) {
            ship.dockingState = kDockFlyingOut;
            SetView21(ship, pilot);
        } else {
            ship.dockingState = kDockFree;
        }
    }
    // 6: flying out through a hatch waits until it is fully open.
    if (ship.dockingState == kDockFlyingOut && (pilot.launchPointKind == 1 || pilot.launchPointKind == 3) &&
        HasDockingHatches(*base)) {
        // Uses the key from the earlier call, so this must stay ahead of the reset below. While
        // the hatch is not fully open the return keeps slot and key as they are.
        const int hatch = DockingPointIndex(*base, ship.dockingPointKey);
        OpenDockingHatch(*base, hatch);
        if (GetDockingHatchState(*base, hatch) != 2) return;
    }
    // 7: the docking point of this stage.
    FreeSlotIfHeld(ship, base);
    // The old slot is given back and the key cleared before the choice, so the point is picked
    // afresh for the current state; a key still at -1 afterwards means there was none to be had.
    ship.dockingPointKey = -1;
    uint8_t family = pilot.launchPointKind;
    SelectDockingStagePoint(ship, *base, family);
    pilot.launchPointKind = family;
    if (ship.dockingPointKey == -1) return EndAutopilot(ship, pilot, kHudNoFreeDock);

    // 8: the partner; in free flight the straight path must be clear.
    ship.dockedAt = base->uniqueId;
    // The partner is set just before this because PathBlocked ignores the object named by
    // dockedAt; otherwise the base itself could stand in the way.
    if (ship.dockingState == kDockFree) {
        int32_t world[3];
        if (WorldToPoint(ship, *base, world) && PathBlocked(ship, world))
            return EndAutopilot(ship, pilot, kHudDockCollide);
    }
    // 9: fuel.
    if (pilot.autopilotFuel != 0 && pilot.autopilotFuel != -1 && ship.current.v[kSvFuel] <= 0)
        return EndAutopilot(ship, pilot, -1);
    // The value is compared on the next call. A ship that had 5 left and now has 0 ran dry on the
    // way and stops without a message, while one already remembered at 0 may go on.
    pilot.autopilotFuel = ship.current.v[kSvFuel];

    // 10: the autopilot flies with at least these forces; the client watches from outside.
    ship.current.v[kSvLateralThrust] = std::max<int32_t>(+ship.current.v[kSvLateralThrust], kAutopilotThrust);
    // Only raises: 40 becomes 75, 200 stays. This must precede the flight functions, which read
    // these values; with a turning force of 0 LocalSteerTurnRates would do nothing.
    ship.current.v[kSvForwardThrust] = std::max<int32_t>(+ship.current.v[kSvForwardThrust], kAutopilotThrust);
    ship.current.v[kSvTurningForce] = std::max<int32_t>(+ship.current.v[kSvTurningForce], kAutopilotTurning);
    SetView21(ship, pilot);

    // 11: by state. A base with hatches opens the one in use while the ship goes through it.
    if (ship.dockingState >= kDockAligning && ship.dockingState <= kDockFlyingOut && HasDockingHatches(*base))
        OpenDockingHatch(*base, DockingPointIndex(*base, ship.dockingPointKey));
    // Docked and leaving ships were turned into flying out or free ones above, so those two states
    // do not reach this switch.
    switch (ship.dockingState) {
    case kDockFree: Approach(ship, pilot, *base); break;
    case kDockAligning: Align(ship, pilot, *base); break;
    case kDockFlyingIn:
    case kDockFlyingOut: FlyInOrOut(ship, pilot, *base); break;
    default: break;
    }
}

namespace {

void RemoveCamera(GalObj* camera) { RemoveObject(camera); }

// Leaves the camera's orientation alone and returns false when the vector cannot be represented;
// otherwise the roll is set to 0.
bool TurnToward(GalObj& camera, const UniversePosition& at) {
    int32_t v[3];
    if (!RelativeVector(v, at, camera.position)) return false;
    VectorToAngles(Vector32{v[0], v[1], v[2]}, camera.orientation, 0);
    return true;
}

bool IsOuterType(int32_t t) { return t == kPointOwnPort || t == kPointApproach2 || t == kPointApproach1; }
bool IsInnerType(int32_t t) { return t == kPointDockFamily2 || t == kPointOwnPortPartner || t == kPointDockFamily1; }

}  // namespace

// Returns true only when the camera has been removed because it has no viewer. In the other cases
// where no view can be worked out, the camera stays where it was.
bool DockingCameraTick(GalObj* camera) {
    if (!camera) return false;
    const PilotClientLink& link = GetPilotClientLink();
    GalObj* s = link.cameraViewer ? link.cameraViewer(*camera) : nullptr;
    if (!s) {
        RemoveCamera(camera);
        return true;
    }
    const GalObj* b = GetObjectByUniqueId(s->dockedAt);
    if (!b) return false;
    if (s->dockingState <= kDockAligning || s->dockingPointKey == -1) {
        int32_t d[3];
        if (!RelativeVector(d, s->position, b->position)) return false;
        const int32_t len = std::max(ApproxLength3D(d[0], d[1], d[2]), 1);
        const int32_t r3 = Sat(int64_t{s->radius} * 3);
        int32_t off[3];
        // Moves three ship radii from the ship, directly away from the base. With the ship 4000
        // from the base along x and a radius of 100, the camera sits 300 further out and looks
        // back at the ship.
        for (int a = 0; a < 3; ++a) off[a] = MulDiv(d[a], r3, len);
        camera->position = s->position;
        AddUnitsToPosition(camera->position, off);
        TurnToward(*camera, s->position);
        return false;
    }
    SystemPoint hard{};
    if (!FindSystemPoint(b->modelId, s->dockingPointKey, &hard)) return false;
    int32_t outerKey, innerKey;
    // The ship's key may name either end of the docking path; the other end is looked up, and the
    // view needs both.
    if (IsOuterType(hard.type)) {
        outerKey = s->dockingPointKey;
        innerKey = FindPartnerSystemPoint(outerKey, b, hard.type);
    } else if (IsInnerType(hard.type)) {
        innerKey = s->dockingPointKey;
        outerKey = FindPartnerSystemPoint(innerKey, b, hard.type);
    } else {
        return false;
    }
    if (outerKey == -1 || innerKey == -1) return false;
    int32_t o[3], i[3];
    GetSystemPointWorldOffset(b->modelId, outerKey, b->orientation, o);
    GetSystemPointWorldOffset(b->modelId, innerKey, b->orientation, i);
    // The length of the path between the two points, at least 1 because it is a divisor below.
    const int64_t h = std::max(ApproxLength3D(Sat(int64_t{i[0]} - o[0]), Sat(int64_t{i[1]} - o[1]),
                                              Sat(int64_t{i[2]} - o[2])),
                               1);
    int32_t d[3];
    if (!RelativeVector(d, b->position, s->position)) return false;
    const int64_t f = ApproxLength3D(Sat(int64_t{d[0]} + o[0]), Sat(int64_t{d[1]} + o[1]), Sat(int64_t{d[2]} + o[2]));
    // Never less than h, so g x r / h is at least the ship's radius and the camera keeps off the
    // ship.
    const int64_t g = std::max(f, h);
    const int64_t r = s->radius;
    // Sideways and backwards in a frame whose z axis runs from the ship to the base. With f = 500,
    // h = 1000 and r = 100, g is 1000 and the offset is 600 aside and 2000 behind; at f = 2000 it
    // grows to 2200 and 4000.
    Vector32 offset{Sat(f + g * r / h), 0, Sat(-20 * g * r / h)};
    Orientation frame{};
    VectorToAngles(Vector32{d[0], d[1], d[2]}, frame, 0);
    // Takes the offset out of that frame into world axes, as positions need.
    UnrotateVectorByAngles(offset, frame);
    camera->position = s->position;
    const int32_t add[3] = {offset.x, offset.y, offset.z};
    AddUnitsToPosition(camera->position, add);
    UniversePosition outer = b->position;
    AddUnitsToPosition(outer, o);
    // Aims at the outer point, not at the ship, so the view stays on the entrance while the ship
    // passes through.
    TurnToward(*camera, outer);
    return false;
}

void InstallDockingCameraHandler() {
    SetServerKindHandler(kShCamera, [](GalObj* camera, void*) { return DockingCameraTick(camera); });
}
