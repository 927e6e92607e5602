// The first movement stages of ships in view: dodging munitions and keeping clear of gates.
#include <cmath>
#include <cstring>

#include "ai/execute.h"
#include "ai/steering.h"
#include "ai/travel.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "universe/flight/flight.h"
#include "universe/services.h"

namespace {

// These two values go together into each gadget query for the deflector, where the amount tells
// whether the ship has one and the rating whether it is switched on.
constexpr int32_t kDeflectorKind = 11;
constexpr int kDeflectorSubIndex = 4;
constexpr uint8_t kInterceptorTemplate = 30;
// Negative, so that scaling an offset to this length turns it around: (0, 0, 500) becomes (0, 0,
// -100000).
constexpr int32_t kDodgeLength = -100000;
// Serves both ends of an avoidance: a gate farther off than this starts none by the path test, and
// one in progress is dropped beyond it.
constexpr int32_t kGateAvoidReach = 150000;
constexpr int32_t kGateTransitReach = 200000;
constexpr int32_t kGateMarchStep = 15000;

// May stay null, in which case EvadeMunitions reports no threat to it.
WeaponDamageTally g_tally = nullptr;
void (*g_obstacleStage)(AICommand&) = nullptr;

// The obstacle stages that follow the gate avoidance (or what a test put in their place).
void ObstacleStages(AICommand& c) {
    if (g_obstacleStage) g_obstacleStage(c);
    else AvoidFieldObjects(c);
}

// A guided munition is looked for at its own range, counts as a threat even when its straight path
// would miss, and is the sort an interceptor is fired at.
bool IsGuided(uint8_t kind) { return kind == 4 || kind == 12 || kind == 13; }
bool IsMunitionKind(uint8_t kind) { return KindClassOf(kind) == kClassMunition; }

int32_t Approx(const int32_t v[3]) { return ApproxLength3D(v[0], v[1], v[2]); }
int32_t FloatLen(const int32_t v[3]) { return FloatLength3D(v[0], v[1], v[2]); }

// Integer division makes coarse steps: a valueD of 100 with a difficulty of 60 gives 160 / 50 = 3.
// A ship without a pilot record is rated on difficulty alone.
int32_t SkillLevel(const AICommand& c, const GalObj& ship) {
    int32_t skill = 0;
    if (PilotRecord* p = LockShipPilotRecord(&ship)) {
        skill = p->valueD;
        ReleaseShipPilotRecord(p);
    }
    (void)c;
    return (skill + LiveSettings().game_difficulty) / 50;
}

// ToggleGadget flips the state, so the rating is asked first; without that test a deflector
// already off would be switched on.
void DeflectorOff(GalObj& ship) {
    if (GetGadgetKindRating(kDeflectorKind, &ship, -1, kDeflectorSubIndex) != 0)
        ToggleGadget(&ship, FindGadgetOfKind(kDeflectorKind, &ship, -1, kDeflectorSubIndex));
}

// Sums and differences of 32-bit coordinates are formed in 64 bits and saturated here, so an
// extreme offset keeps its sign instead of wrapping round.
int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }

}  // namespace

void SetWeaponDamageTally(WeaponDamageTally tally) { g_tally = tally; }

// Lower levels miss more frames: level 3 skips one in sixteen, level 2 one in eight, level 1 and
// below one in four, and level 4 upwards none. On frame 20 a level 1 pilot skips (20 % 4 is 0),
// while a level 2 pilot scans (20 % 8 is 4).
bool MunitionScanSkipped(int32_t level, uint32_t frame) {
    return (level < 4 && frame % 16 == 0) || (level < 3 && frame % 8 == 0) || (level < 2 && frame % 4 == 0);
}

// Two independent answers to one threat: the deflector is switched on if the ship has one that is
// off, then an interceptor may be fired. The caller must hold the lock on the record, since its
// target and timer are written here.
void CounterIncomingMissile(GalObj& munition, GalObj& ship, AIRecord& record) {
    if (munition.collisionBehaviour == 255 && GetGadgetKindAmount(kDeflectorKind, &ship, -1, kDeflectorSubIndex) != 0 &&
        GetGadgetKindRating(kDeflectorKind, &ship, -1, kDeflectorSubIndex) == 0)
        ToggleGadget(&ship, FindGadgetOfKind(kDeflectorKind, &ship, -1, kDeflectorSubIndex));
    // A running interceptTimer blocks a second interceptor, so a threat seen on successive frames
    // does not empty the launcher.
    if (!IsGuided(munition.kind) || record.interceptTimer != 0) return;
    PilotCommon& pilot = PilotBlockOf(record);
    const int count = pilot.weaponCount > 16 ? 16 : pilot.weaponCount;
    for (int i = 0; i < count; ++i) {
        if (pilot.weapons[i].munitionKind != kInterceptorTemplate || pilot.weapons[i].ammunition == 0) continue;
        // FireWeaponEntry is passed no target, so the munition stands in as the record's target
        // for this one call. The saved id must go back afterwards, or the ship would give up the
        // target it was fighting.
        const uint32_t savedTarget = record.target;
        record.target = munition.uniqueId;
        uint32_t made = 0;
        bool tooLittle = false;
        FireWeaponEntry(&ship, pilot, i, false, made, tooLittle);
        record.target = savedTarget;
        // The timer starts whether or not a shot was made, and the first matching weapon with
        // ammunition ends the search.
        record.interceptTimer = kInterceptRefire;
        return;
    }
}

// The result is an offset from the ship in world axes. D runs from the obstacle's centre to the
// nearest point of the ship's relative path, so the chosen point lies on the side the ship already
// passes. With r = (1000, 0, 20000), w = (0, 0, -5000) and radii of 200 and 800, p is about
// -20000, D about (-1000, 0, 0), k is 1500 and the point about (-500, 0, 20000).
void GetAvoidancePoint(const GalObj& ship, const GalObj& obstacle, int32_t out[3]) {
    int32_t r[3], w[3];
    RelativeVector(r, obstacle.position, ship.position);
    for (int i = 0; i < 3; ++i) w[i] = Clamp32(int64_t{obstacle.velocity[i]} - ship.velocity[i]);
    const int32_t F = FloatLen(r);
    int32_t lw = FloatLen(w);
    const int32_t c = NormalizedDotProduct(Vector32{r[0], r[1], r[2]}, F, Vector32{w[0], w[1], w[2]}, lw);
    const int32_t p = MulDiv(c, F, 0x4000);
    // Without relative motion this keeps the division below defined; D is then -r, and the point
    // lies on the ship's side of the obstacle.
    if (lw == 0) lw = 1;
    int32_t D[3];
    for (int i = 0; i < 3; ++i) D[i] = Clamp32(int64_t{MulDiv(w[i], p, lw)} - r[i]);
    const int32_t k = Clamp32(int64_t{ship.radius} + obstacle.radius + 500);
    int32_t ld = FloatLen(D);
    if (ld == 0) {
        // Straight at the centre no side is passed already: one across the line is taken.
        const int32_t across[3] = {Clamp32(-int64_t{r[1]}), r[0], 0};
        // This vector is at right angles to r, but vanishes when r runs along z; the other branch
        // then takes one across the y and z components.
        if (FloatLen(across) != 0) std::memcpy(D, across, sizeof D);
        else {
            D[0] = 0;
            D[1] = Clamp32(-int64_t{r[2]});
            D[2] = r[1];
        }
        ld = FloatLen(D);
        // Reached when r itself is zero, where D is zero too and the result is the zero offset.
        if (ld == 0) ld = 1;
    }
    for (int i = 0; i < 3; ++i) out[i] = Clamp32(int64_t{r[i]} + MulDiv(D[i], k, ld));
}

// Every path ends in AvoidGates, with the command as it came or with a dodge in its place, so the
// later movement stages still run when there is no threat.
void EvadeMunitions(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship || ship->kind == 47) {
        AvoidGates(c);
        return;
    }
    // A skipped frame leaves the deflector as it is, since the switch-off below is not reached
    // either.
    if (MunitionScanSkipped(SkillLevel(c, *ship), Sim().frame)) {
        AvoidGates(c);
        return;
    }
    // Held to the end of the function, so AvoidGates takes its own lock on the same record while
    // this one is in force.
    AIRecordLock lock(ship);
    AIRecord* record = lock.record();
    ObjectRegistry* neighbours = NeighbourRegistryOf(ship);
    if (!record || !neighbours) {
        AvoidGates(c);
        return;
    }
    GalObj* threat = nullptr;
    int32_t P[3] = {0, 0, 0};
    int32_t threatDistance = 0;
    // Most ships have no munition near them: the walk is skipped when none can be there.
    if (neighbours->MayHoldKindWhere(IsMunitionKind)) {
        ObjectIterator it(neighbours, kGroupO);
        while (GalObj* m = it.Next()) {
            if (m == ship || KindClassOf(m->kind) != kClassMunition) continue;
            int32_t r[3];
            if (RelativeVector(r, m->position, ship->position) != 1) continue;
            const int32_t I = Approx(r);
            const bool guided = IsGuided(m->kind);
            if (!((guided && I < kGuidedScanRange) || I < kMunitionScanRange)) continue;
            const int32_t J = GetClosingSpeed(r, ship->velocity, m->velocity);
            // Speeds count 1/256 position units, so passing this test also keeps J / 256 at 1 or
            // more for the division below.
            if (J <= 256) continue;
            int32_t rv[3];
            for (int i = 0; i < 3; ++i) rv[i] = Clamp32(int64_t{m->velocity[i]} - ship->velocity[i]);
            const uint32_t O = uint32_t(Approx(rv));
            // The closing speed must exceed three quarters of the relative speed, which rules out
            // munitions crossing at a wide angle: at a relative speed of 4000 it has to be above
            // 3000.
            if (!(uint32_t(J) > (3u * O) / 4u)) continue;
            // Time to arrival: a distance of 6000 closing at 51200 gives 6000 / 200 = 30. At 12 or
            // less the munition is passed over.
            const int32_t t = I / (J / 256);
            if (t <= 12) continue;
            int32_t p[3];
            for (int i = 0; i < 3; ++i) p[i] = Clamp32(int64_t{r[i]} + MulDiv(rv[i], t, 256));
            // p is where the munition will be relative to the ship at time t. An unguided one must
            // come within the two radii.
            if (!guided && int64_t{Approx(p)} >= int64_t{m->radius} + ship->radius) continue;
            threat = m;
            std::memcpy(P, p, sizeof P);
            threatDistance = I;
            // The first munition to pass the tests is taken, not the nearest.
            break;
        }
    }
    if (!threat) {
        DeflectorOff(*ship);
        AvoidGates(c);
        return;
    }
    CounterIncomingMissile(*threat, *ship, *record);
    // A guided threat still 4000 or more beyond the ship's radius is dodged but not yet tallied.
    const bool farMissile = IsGuided(threat->kind) && int64_t{threatDistance} >= int64_t{ship->radius} + 4000;
    if (!farMissile && g_tally && ship->characterIndex != kNoCharacter) {
        const UniverseCharacter* ch = CharacterAt(ship->characterIndex);
        if (ch && ch->state == 3 && int16_t(threat->ownerCharacter) != -1) g_tally(*threat, *ship);
    }
    // A munition predicted to strike the ship's centre gives no offset to dodge from: its
    // present offset does.
    if (Approx(P) == 0) RelativeVector(P, threat->position, ship->position);
    int32_t length = Approx(P);
    if (length == 0) length = 1;
    Vector32 d{MulDiv(P[0], kDodgeLength, length), MulDiv(P[1], kDodgeLength, length), MulDiv(P[2], kDodgeLength, length)};
    RotateVectorByAngles(d, Orientation{0x4000, 0, 0});
    int32_t v[3] = {d.x, d.y, d.z};
    // Movement commands carry their goal vector in ship axes, whereas P was worked out in world
    // axes.
    ToShipAxes(*ship, v);
    AICommand dodge = c;
    dodge.type = kCmdGoTo;
    // The new issuer also takes away the exemption AvoidGates grants to ships in transit, so a
    // dodge is checked against gates like any other move.
    dodge.issuer = kIssuerAvoidGates;
    dodge.flag = 0;
    dodge.dataKind2 = kDataNone;
    std::memset(dodge.data2, 0, sizeof dodge.data2);
    SetCommandVector(dodge, 1, v);
    AvoidGates(dodge);
}

// The avoidance outlives the frame in the record: state 0 is none, 1 heads for a point beside the
// gate, 2 flies on out of its zone. While a state is set the scan is skipped and the stored vector
// replaces the command's goal.
void AvoidGates(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship) {
        ObstacleStages(c);
        return;
    }
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    if (!r) {
        ObstacleStages(c);
        return;
    }
    const bool scan = r->gateAvoidState == 0 &&
                      (ship->countdown != 0 || (Sim().frame % 16 != 0 && r->leaderId == -1));
    ObjectRegistry* neighbours = NeighbourRegistryOf(ship);
    if (scan && neighbours) {
        GalObj* target = c.dataKind1 == kDataObject ? GetObjectByUniqueId(GetCommandWord(c, 1, 0)) : nullptr;
        ObjectIterator it(neighbours, kGroupS);
        while (GalObj* gate = it.Next()) {
            if (gate->kind != 40 && gate->kind != 19) continue;
            int32_t q[3];
            if (RelativeVector(q, gate->position, ship->position) != 1) continue;
            const int32_t g = Approx(q);
            // A ship using a gate has to come close to it, so the whole scan ends here. The next
            // test does the same for a target lying inside the gate's zone.
            if (g < kGateTransitReach && (c.issuer == kIssuerTransitGate || c.issuer == kIssuerUseGate)) break;
            if (target) {
                int32_t tg[3];
                if (RelativeVector(tg, target->position, gate->position) == 1 && Approx(tg) < kGateZone) break;
            }
            if (g < kGateZone) {
                // Already inside the zone, the ship flies on along its nose. The vector is kept in
                // world axes so that later turns do not swing it.
                int32_t ahead[3] = {0, 0, 25000};
                ToWorldAxes(*ship, ahead);
                std::memcpy(r->gateAvoidVector, ahead, sizeof ahead);
                r->gateAvoidObject = gate->uniqueId;
                r->gateAvoidState = 2;
                break;
            }
            const int64_t B = int64_t{GetBrakingDistanceCached(*ship, *gate)} + Sim().stepBefore;
            if (g > kGateAvoidReach || int64_t{g} > B * (int64_t{ship->radius} + 2000)) continue;
            if (GetClosingSpeed(q, ship->velocity, gate->velocity) < 0) continue;
            // B / m is the time needed to cover B at the present speed: at 51200, m is 200, a B of
            // 30000 gives n = 150, and P is again 30000 long. The floor of 1 prevents a division
            // by zero.
            int32_t m = int32_t(uint32_t(Approx(ship->velocity)) >> 8);
            if (m < 1) m = 1;
            const int32_t n = Clamp32(B / m);
            int32_t P[3], S[3];
            for (int i = 0; i < 3; ++i) P[i] = MulDiv(ship->velocity[i], n, 256);
            int32_t lp = Approx(P);
            if (lp == 0) continue;
            for (int i = 0; i < 3; ++i) S[i] = MulDiv(P[i], kGateMarchStep, lp);
            // The path is walked in pieces because a fast ship could enter and leave the zone
            // between its two ends. The final piece takes all that remains of P.
            for (int guard = 0; guard < 100000; ++guard) {
                const bool last = Approx(P) <= kGateZone;
                for (int i = 0; i < 3; ++i) {
                    if (last) q[i] = Clamp32(int64_t{q[i]} - P[i]);
                    else {
                        q[i] = Clamp32(int64_t{q[i]} - S[i]);
                        P[i] = Clamp32(int64_t{P[i]} - S[i]);
                    }
                }
                if (Approx(q) < kGateZone) {
                    int32_t point[3];
                    GetAvoidancePoint(*ship, *gate, point);
                    std::memcpy(r->gateAvoidVector, point, sizeof point);
                    r->gateAvoidObject = gate->uniqueId;
                    r->gateAvoidState = 1;
                    // This leaves the march but not the walk over gates, so a later gate can still
                    // replace the stored one.
                    break;
                }
                if (last) break;
            }
        }
    }
    if (r->gateAvoidState == 0) {
        ObstacleStages(c);
        return;
    }
    int32_t v[3];
    std::memcpy(v, r->gateAvoidVector, sizeof v);
    ToShipAxes(*ship, v);
    AICommand avoid = c;
    avoid.type = kCmdGoTo;
    avoid.issuer = kIssuerAvoidObstacles;
    avoid.flag = 0;
    avoid.dataKind2 = kDataNone;
    std::memset(avoid.data2, 0, sizeof avoid.data2);
    SetCommandVector(avoid, 1, v);
    // The stages run before the state is checked, so the frame that ends an avoidance still flies
    // it.
    ObstacleStages(avoid);
    // Has the danger passed?
    GalObj* gate = GetObjectByUniqueId(r->gateAvoidObject);
    int32_t q[3];
    const bool near = gate && RelativeVector(q, gate->position, ship->position) == 1 && Approx(q) <= kGateAvoidReach;
    if (!near) r->gateAvoidState = 0;
    else if (r->gateAvoidState == 1 && GetClosingSpeedOfObjects(*ship, *gate) < 1) r->gateAvoidState = 0;
    else if (r->gateAvoidState == 2 && int64_t{Approx(q)} > int64_t{ship->radius} + 23000) r->gateAvoidState = 0;
}

// Passing null brings back AvoidFieldObjects.
void SetObstacleStage(void (*stage)(AICommand& command)) { g_obstacleStage = stage; }
