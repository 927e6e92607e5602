// Navigation: go-to commands, approaches that stop short of an object, gate routes, the stages
// of a gate transit and the opening of the jump.
#include <cstring>

#include "ai/dispatch.h"
#include "ai/execute.h"
#include "ai/services.h"
#include "ai/steering.h"
#include "ai/travel.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/flight/flight.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

int32_t Speed(const GalObj& s) { return FloatLength3D(s.velocity[0], s.velocity[1], s.velocity[2]); }

// The offset from a ship to a position: the relative vector within one sector, else the coarse
// direction (enough to head for a far target).
void OffsetTo(const GalObj& ship, const UniversePosition& to, int32_t out[3]) {
    // The result is in world axes; callers turn it with ToShipAxes before they put it into a
    // movement command.
    PositionDiffToVector(out, true, PositionDifference(to, ship.position));
}

// Makes the object the new target and drops all progress towards the old one, so Navigate decides
// afresh between a direct flight and a gate route. The kept route itself stays in the record; with
// headingGate at 0 it is no longer followed.
void ResetNavigation(GalObj& ship, AIRecord& r, uint32_t object) {
    r.navState = 0;
    r.navObject = object;
    r.navStage = 0;
    ship.headingGate = 0;
    ship.gatePointIndex = -1;
}

void QueueStop(const GalObj& ship, int32_t issuer) {
    AICommand stop = MakeAICommand(ship, kCmdStop, issuer);
    stop.flag = 1;
    AI_EXECUTE::GoQueue(stop);
}

bool GateClosed(const GalObj& gate) {
    // A gate without a full-size record counts as open.
    if (gate.auxHandle == 0 || DREXL_HandleSize(gate.auxHandle) < kGateRecordSize) return false;
    LockedGateRecord record(&gate);
    return record.get() && record->closed != 0;
}

// A transit tunnel (kind 15 or 62) standing within 1000 of G that leads to N.
bool TunnelLeadsTo(const GalObj& g, const GalObj& n) {
    const GalObj* field = FindJumpFieldNear(g);
    return field && GetTailU32(*field, 704) == n.uniqueId;
}

// Whether a jump from G to N may start now: both open, or both closed with a tunnel to N.
bool GatesAllowJump(const GalObj& g, const GalObj& n) {
    // One open and one closed gate refuse the jump even when a tunnel stands at G.
    const bool gClosed = GateClosed(g), nClosed = GateClosed(n);
    if (!gClosed && !nClosed) return true;
    return gClosed && nClosed && TunnelLeadsTo(g, n);
}

// The world position of the ship's gate point P on G.
UniversePosition GatePointPosition(const GalObj& g, int32_t key) {
    // The point's offset is turned by the gate's orientation, so the result follows a gate that
    // moves or rotates. The key must be a real point: TransitGateStep handles -1 before it calls
    // this.
    int32_t offset[3];
    GetSystemPointWorldOffset(g.modelId, key, g.orientation, offset);
    UniversePosition p = g.position;
    AddUnitsToPosition(p, offset);
    return p;
}

// The ship came out of a gate jump moments ago (its gate-jump timer still near its start).
bool JustThroughAGate(const GalObj& ship) { return ship.countdown > kResetJumpTimer; }

// Unlike ResetNavigation this keeps navObject, so the next Navigate call for the same target goes
// on from state 0 at the ship's new place.
void EndTransit(GalObj& ship, AIRecord& r) {
    r.navStage = 0;
    r.navState = 0;
    ship.headingGate = 0;
    ship.gatePointIndex = -1;
}

void PlaceAt(GalObj& ship, const int32_t offset[3]) {
    AddUnitsToPosition(ship.position, offset);
    // The ship was moved directly, so its neighbours have to be worked out again for the new
    // place.
    UpdateNeighbours(&ship);
}

// A transit step of the ship (its record locked) at gate G towards N (none when unknown).
void TransitGateStep(GalObj* ship, AIRecord* r, GalObj* g, GalObj* n);
// The use of gate G towards N by the ship (its record locked) for the command.
void UseGateStep(GalObj* ship, AIRecord* r, AICommand& c, GalObj* g, GalObj* n);

}  // namespace

void ResetGateTravelAfterTransfer(GalObj& ship) {
    AIRecord* r = LockAIRecord(&ship);
    if (!r) return;
    // A timer of 0 makes the next transit step choose a new gate point. Stage 2 is kept because
    // UseGateStep recognises a finished jump by it; any other stage belongs to the place the ship
    // has left and is dropped.
    r->gateTimer = 0;
    if (r->navStage != 2) {
        r->navStage = 0;
        ship.gatePointIndex = -1;
        ship.headingGate = 0;
        r->navObject = 0;
    }
    ReleaseAIRecord(r);
}

namespace {

// PlanGateRoute, handing back the two gates of the first hop as well.
int PlanRoute(GalObj& ship, AIRecord& record, const GalObj& destination, AICommand& out, GalObj*& gOut,
              GalObj*& nOut) {
    if ((destination.kind == 22 || destination.kind == 26) && IsNeighbourObject(&ship, &destination)) return 0;
    GalObj* current = GetObjectByUniqueId(ship.headingGate);
    // Just through the gate (flying in, its jump timer running) the gate is left behind but the
    // route is still the one it was flying: the transit step moves it on by the hop just made.
    const bool jumped = record.navStage == 2 && JustThroughAGate(ship);
    // A gate the ship has drifted away from no longer anchors the route, and a new one is looked
    // up below.
    if (current && !jumped && !IsNeighbourObject(&ship, current)) current = nullptr;
    if (!current) {
        ship.headingGate = 0;
        GalObj* from = FindNearestGate(ship);
        GalObj* to = FindNearestGate(const_cast<GalObj&>(destination));
        // The same nearest gate at both ends means that no gate has to be used. Returning 0 leaves
        // the choice to the caller: Navigate flies directly from state 0, or resets and stops from
        // state 1.
        if (!from || !to || from == to) return 0;
        GatePathRecord route{};
        if (!CopyGatePathRecord(route, *from, static_cast<int16_t>(to->id))) return 0;
        std::memcpy(record.gateRoute, &route, sizeof route);
    }
    GatePathRecord route;
    std::memcpy(&route, record.gateRoute, sizeof route);
    // A kept route comes from saved games too: its count is held to the hops it can hold.
    if (route.hopCount <= 1 || route.hopCount > kMaxGatePathHops) return 0;
    ObjectRegistry* universe = UniverseRegistry();
    // Hop 0 is the gate to enter and hop 1 the gate it leads to. A route A, B, C gives G = A and N
    // = B; after the jump UseGateStep shifts it to B, C. After the second jump only C is left, and
    // a count of 1 means no further hop.
    GalObj* g = universe ? universe->Find(static_cast<uint16_t>(route.hops[0].gate)) : nullptr;
    GalObj* n = universe ? universe->Find(static_cast<uint16_t>(route.hops[1].gate)) : nullptr;
    if (!g || !n) return 0;
    out = MakeAICommand(ship, kCmdUseGate, kIssuerNavigate);
    SetCommandObject(out, 1, g->uniqueId);
    // The first data item carries both gates, G in word 0 and N in word 1, which is where UseGate,
    // TransitGate and GateActivate read them.
    std::memcpy(out.data1 + 4, &n->uniqueId, 4);
    gOut = g;
    nOut = n;
    return 1;
}

}  // namespace

int PlanGateRoute(GalObj& ship, AIRecord& record, const GalObj& destination, AICommand& out) {
    GalObj* g = nullptr;
    GalObj* n = nullptr;
    // The command already names both gates, so the two pointers are dropped here.
    return PlanRoute(ship, record, destination, out, g, n);
}

namespace AI_PROC {

// Queues a direct flight to the object and sets navState to 2, which keeps Navigate on this path
// until it resets. Only kCmdGoTo stops short of the object; the other types aim at its position.
void Approach(AICommand& c, int32_t standOff) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    GalObj* object = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
    if (!ship || !object) return;
    int32_t rel[3];
    OffsetTo(*ship, object->position, rel);
    if (c.type == kCmdGoTo) {
        const int32_t length = FloatLength3D(rel[0], rel[1], rel[2]);
        // Summed in 64 bits and clamped, because standOff may be any 32-bit value taken from the
        // command.
        const int64_t margin64 = int64_t{ship->radius} + object->radius + standOff;
        const int32_t margin = margin64 > INT32_MAX ? INT32_MAX : (margin64 < INT32_MIN ? INT32_MIN : int32_t(margin64));
        // Shortens the offset by the margin along its own direction. With 1000 to go and a margin
        // of 400, 600 remain; at 300 the result is -100, so the ship backs off. A length of 0 has
        // no direction and would divide by zero.
        if (length != 0)
            for (int32_t& v : rel) v -= MulDiv(v, margin, length);
    }
    ToShipAxes(*ship, rel);
    AICommand go = MakeAICommand(*ship, c.type, kIssuerNavigate);
    go.flag = 1;
    SetCommandVector(go, 1, rel);
    // The object's velocity goes in as it stands, not turned into ship axes like the offset.
    SetCommandVector(go, 2, object->velocity);
    AI_EXECUTE::GoQueue(go);
    // Navigate already holds this record when it calls, so this lock is nested inside its lock.
    AIRecordLock lock(ship);
    if (lock.record()) lock.record()->navState = 2;
}

// Runs once per tick with the same command and keeps its progress in the record. navState 0
// chooses between a direct flight and a route, 1 follows the gate route and 2 approaches directly.
// Stops and plain vectors are passed on without these states.
void Navigate(AICommand& c) {
    if (c.type != kCmdGoTo && c.type != kCmdStop && c.type != kCmdGoToExact) AIProcedureFatal(352);
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship) return;
    if (c.type == kCmdStop) {
        // From docking state 5 on, a stop command is ignored.
        if (ship->dockingState < 5) QueueStop(*ship, kIssuerNavigate);
        return;
    }
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    // A vector needs no record, route or stand-off and is passed on unchanged. Clearing navObject
    // makes a later command for an object start from the beginning.
    if (c.dataKind1 == kDataVector) {
        int32_t v[3];
        GetCommandVector(c, 1, v);
        AICommand go = MakeAICommand(*ship, c.type, kIssuerNavigate);
        go.flag = 1;
        SetCommandVector(go, 1, v);
        AI_EXECUTE::GoQueue(go);
        if (r) {
            r->navState = 0;
            r->navObject = 0;
        }
        return;
    }
    if (c.dataKind1 != kDataObject || !r) {
        DebugTrace("navigate: nothing to fly to (data kind %d)\n", int(c.dataKind1));
        return;
    }
    GalObj* object = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
    if (!object) return;

    // Progress is dropped for a new target, for a direct approach whose target is no longer a
    // neighbour, and when the target has just jumped. A jump of the ship itself counts only before
    // stage 2, since from there on it is part of the route being flown.
    if (object->uniqueId != r->navObject || (r->navState == 2 && !IsNeighbourObject(ship, object)) ||
        object->countdown > kResetJumpTimer || (ship->countdown > kResetJumpTimer && r->navStage < 2))
        ResetNavigation(*ship, *r, object->uniqueId);

    int32_t radii = ship->radius + object->radius;
    int32_t standOff = radii;
    if (c.dataKind2 == kDataDistance) std::memcpy(&standOff, c.data2, 4);

    AICommand route;
    GalObj* g = nullptr;
    GalObj* n = nullptr;
    switch (r->navState) {
    case 0: {
        int32_t rel[3];
        const bool sameSector = RelativeVector(rel, object->position, ship->position) == 1;
        // Compared unsigned, so a negative length would count as far away, not as near.
        if (sameSector && uint32_t(FloatLength3D(rel[0], rel[1], rel[2])) <= uint32_t(kDirectRange)) {
            Approach(c, standOff);
            return;
        }
        ship->headingGate = 0;
        if (PlanRoute(*ship, *r, *object, route, g, n)) {
            r->navState = 1;
            UseGateStep(ship, r, route, g, n);
        } else {
            // Without a route the ship heads straight for the target and keeps off by the radii,
            // whatever distance was commanded. While the target is no neighbour, the next call
            // resets to state 0 and looks for a route again.
            Approach(c, radii);
        }
        return;
    }
    case 1:
        if (PlanRoute(*ship, *r, *object, route, g, n)) {
            UseGateStep(ship, r, route, g, n);
        } else {
            // The route is used up or lost: stop now and let the next call decide from state 0.
            ResetNavigation(*ship, *r, object->uniqueId);
            QueueStop(*ship, kIssuerNavigate);
        }
        return;
    default:
        Approach(c, standOff);
        return;
    }
}

// Entry for a command that names its gates itself. G is required; N may be missing, and then no
// jump is started.
void UseGate(AICommand& c) {
    if (c.type != kCmdUseGate) AIProcedureFatal(350);
    if (c.dataKind1 != kDataObject) AIProcedureFatal(351);
    GalObj* ship = AITickLoan::Resolve(c.ship);
    GalObj* g = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
    GalObj* n = GetObjectByUniqueId(GetCommandWord(c, 1, 1));
    if (!ship || !g) return;
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    if (!r) return;
    UseGateStep(ship, r, c, g, n);
}

}  // namespace AI_PROC

namespace {

void UseGateStep(GalObj* ship, AIRecord* r, AICommand& c, GalObj* g, GalObj* n) {
    // Knocked off the gate's axis while flying in: line up again.
    if (r->lastCollisionFrame == int32_t(Sim().frame) && r->navStage == 2) {
        int32_t v[3];
        OffsetTo(*ship, g->position, v);
        Vector32 w{v[0], v[1], v[2]};
        RotateVectorByAngles(w, g->orientation);
        // In the gate's axes x and y are the distance off its axis, and z is left out. An offset
        // of (1500, 2000, 9000) gives 2500 and is still accepted; (2000, 2000, 9000) gives 2828
        // and sends the ship back to stage 0.
        if (FloatLength3D(w.x, w.y, 0) > 2500) {
            r->navStage = 0;
            r->gateTimer = 0;
        }
    }
    // Through the gate: the gate it came out of is the next one to use. The timer is the fresh
    // one of this jump: one still running from the jump before (a route that leaves by the gate
    // it came in at) is no new jump.
    if (r->navStage == 2 && JustThroughAGate(*ship)) {
        r->navStage = 3;
        r->gateTimer = 0;
        GalObj* exit = FindNearestGate(*ship);
        if (exit) g = exit;
        // The old point belonged to the gate left behind. The timer was set to 0 above, so
        // TransitGateStep chooses a new point in this same call, before -1 could stop the ship.
        ship->gatePointIndex = -1;
        GatePathRecord route;
        std::memcpy(&route, r->gateRoute, sizeof route);
        if (route.hopCount > 0 && route.hopCount <= kMaxGatePathHops) {
            // Drops the hop just made and clears the freed last slot, so the list always starts
            // with the gate the ship is at.
            std::memmove(&route.hops[0], &route.hops[1], sizeof(GatePathHop) * (kMaxGatePathHops - 1));
            std::memset(&route.hops[kMaxGatePathHops - 1], 0, sizeof(GatePathHop));
            --route.hopCount;
        }
        std::memcpy(r->gateRoute, &route, sizeof route);
    }
    ship->headingGate = g->uniqueId;
    AICommand transit = c;
    transit.issuer = kIssuerUseGate;
    // G may have been replaced by the exit gate above, so the copied command is given the gate
    // really in use.
    std::memcpy(transit.data1, &g->uniqueId, 4);
    // Has to come before the test below, because this step may enter or leave stage 2.
    TransitGateStep(ship, r, g, n);

    if (r->navStage != 2 || !n) return;
    const int32_t speed = Speed(*ship);
    // Speeds up to 255 would make speed / 256 zero and the division below fail. A speed of 2560
    // counts as 10: at a distance of 4980 the quotient is 498 and the jump goes ahead, at 4990 it
    // is 499 and the ship waits.
    if (speed <= 255) return;
    int32_t v[3];
    OffsetTo(*ship, g->position, v);
    const int32_t distance = FloatLength3D(v[0], v[1], v[2]);
    if (distance / (speed / 256) >= 499) return;
    if (GateClosed(*g) || GateClosed(*n)) {
        // With a closed gate no jump is activated. A tunnel to N lets the ship fly on; without one
        // it stops and has to line up again.
        if (!TunnelLeadsTo(*g, *n)) {
            r->navStage = 0;
            QueueStop(*ship, kIssuerUseGate);
        }
        return;
    }
    AI_PROC::GateActivate(transit);
}

}  // namespace

namespace AI_PROC {

void GateActivate(AICommand& c) {
    if (c.type != kCmdUseGate) AIProcedureFatal(339);
    if (c.dataKind1 != kDataObject) AIProcedureFatal(340);
    GalObj* ship = AITickLoan::Resolve(c.ship);
    GalObj* g = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
    GalObj* n = GetObjectByUniqueId(GetCommandWord(c, 1, 1));
    if (!ship || !g || !n) return;
    if (KindClassOf(g->kind) != kClassGate || KindClassOf(n->kind) != kClassGate) AIProcedureFatal(341);
    // A jump is made in the name of the ship's character, so a ship without one does nothing here.
    UniverseCharacter* character = ship->characterIndex == kNoCharacter ? nullptr : CharacterAt(ship->characterIndex);
    if (!character) return;
    // The jump is looked up by the destination gate's frequency.
    ActivateGateJumpTo(*character, *g, GateFrequency(*n));
}

// Only moves the ship through the stages. Unlike UseGate it neither activates the jump nor
// advances the kept route.
void TransitGate(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    GalObj* g = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
    GalObj* n = GetObjectByUniqueId(GetCommandWord(c, 1, 1));
    if (!ship || !g) return;
    AIRecordLock lock(ship);
    AIRecord* r = lock.record();
    if (!r) return;
    TransitGateStep(ship, r, g, n);
}

}  // namespace AI_PROC

namespace {

// Stage 0 flies to a point before the gate, 1 lines up with it, 2 flies in and 3 leaves on the far
// side. A ship in view flies and turns through these stages; an unseen one is set down on the
// points and skips stage 1.
void TransitGateStep(GalObj* ship, AIRecord* r, GalObj* g, GalObj* n) {
    r->gateTimer = static_cast<int16_t>(r->gateTimer - Sim().step);
    if (r->gateTimer < 1) {
        // The chosen point is kept until the timer runs out again, while its position is worked
        // out anew on each call.
        r->gateTimer = kGatePointRechoose;
        switch (r->navStage) {
        case 0: ship->gatePointIndex = static_cast<int16_t>(FindGatePoint(*ship, *g, 5, false, false)); break;
        case 1:
        case 2: ship->gatePointIndex = static_cast<int16_t>(FindGatePoint(*ship, *g, 3, false, false)); break;
        case 3: ship->gatePointIndex = static_cast<int16_t>(FindGatePoint(*ship, *g, 5, true, true)); break;
        default: break;
        }
    }
    // No usable point: the ship stops on each call until the timer allows another choice.
    if (ship->gatePointIndex == -1) {
        r->navStage = 0;
        QueueStop(*ship, kIssuerTransitGate);
        return;
    }
    const UniversePosition point = GatePointPosition(*g, ship->gatePointIndex);
    int32_t offset[3];
    OffsetTo(*ship, point, offset);
    const int32_t distance = FloatLength3D(offset[0], offset[1], offset[2]);
    const bool allowed = n && GatesAllowJump(*g, *n);

    auto goTowards = [&] {
        // Works on a copy, because the code below still needs the offset in world axes.
        int32_t v[3] = {offset[0], offset[1], offset[2]};
        ToShipAxes(*ship, v);
        AICommand go = MakeAICommand(*ship, kCmdGoTo, kIssuerTransitGate);
        SetCommandVector(go, 1, v);
        AI_EXECUTE::GoQueue(go);
    };

    if (ship->seen != 0) {
        switch (r->navStage) {
        case 0:
            goTowards();
            // The ship must be both near and slow, and is then brought to a full stop so that it
            // turns on the spot. The next point is chosen at once, without waiting for the timer.
            if (distance < kGatePointReach && Speed(*ship) < 500) {
                r->navStage = 1;
                r->gateHold = 0;
                ship->gatePointIndex = static_cast<int16_t>(FindGatePoint(*ship, *g, 3, false, false));
                std::memset(ship->velocity, 0, sizeof ship->velocity);
            }
            return;
        case 1: {
            Orientation angles{};
            if (!AlignShipWithGatePoint(*ship, *g, angles)) {
                AICommand point = MakeAICommand(*ship, kCmdPoint, kIssuerTransitGate);
                SetCommandHeading(point, 1, angles);
                AI_EXECUTE::PointQueue(point);
                // While still turning, a ship that drifts against the gate goes back to stage 0.
                // Only whole units count: 100 and 200 are both 0 after the division and pass as
                // equal.
                for (int i = 0; i < 3; ++i)
                    if (ship->velocity[i] / 256 != g->velocity[i] / 256) r->navStage = 0;
            } else if (allowed) {
                // A ship that is lined up but may not jump yet stays in stage 1 and asks again on
                // the next call.
                r->navStage = 2;
            }
            return;
        }
        case 2:
        case 3: {
            const int32_t ahead[3] = {0, 0, 1000000};
            AICommand thrust = MakeAICommand(*ship, kCmdThrust, kIssuerTransitGate);
            SetCommandVector(thrust, 1, ahead);
            SetCommandObject(thrust, 2, g->uniqueId);
            AI_EXECUTE::GoQueue(thrust);
            // The heading is set straight at the point, without a turning command; the roll is
            // kept.
            VectorToAngles(Vector32{offset[0], offset[1], offset[2]}, ship->orientation, ship->orientation.roll);
            // Leaving ends beyond one and a half gate radii from the point: for a radius of 2000,
            // from 3001 on. The products are 64-bit so that large distances cannot overflow.
            if (r->navStage == 3 && int64_t{distance} * 2 > int64_t{g->radius} * 3) EndTransit(*ship, *r);
            return;
        }
        default: return;
        }
    }

    switch (r->navStage) {
    case 0:
        goTowards();
        if (distance < kGatePointReach && allowed) {
            std::memset(ship->velocity, 0, sizeof ship->velocity);
            ship->yawRate = ship->pitchRate = ship->rollRate = 0;
            PlaceAt(*ship, offset);
            // There is nothing to turn for out of view, so stage 1 is skipped.
            r->navStage = 2;
            r->gateTimer = 32;
            ship->gatePointIndex = static_cast<int16_t>(FindGatePoint(*ship, *g, 3, false, false));
            r->navState = 0;
        }
        return;
    case 2: {
        PlaceAt(*ship, offset);
        // A ship already on the point has offset 0; the length of 1 avoids a division by zero and
        // its velocity becomes 0. An offset of (0, 300, 400) gives 0, 3/5 and 4/5 of
        // kUnseenGateSpeed.
        const int32_t length = distance == 0 ? 1 : distance;
        for (int i = 0; i < 3; ++i) ship->velocity[i] = MulDiv(offset[i], kUnseenGateSpeed, length);
        r->gateTimer = 0;
        return;
    }
    case 3:
        // Out of view, one placement on the exit point completes the departure.
        PlaceAt(*ship, offset);
        EndTransit(*ship, *r);
        return;
    default: return;
    }
}

}  // namespace

// Three command types share Navigate, which tells them apart by the command's type. The last line
// puts EvadeMunitions in place of CalcGo as the first movement stage of ships in view.
void InstallTravelProcedures() {
    RegisterAIProcedure(kCmdGoTo, AI_PROC::Navigate);
    RegisterAIProcedure(kCmdStop, AI_PROC::Navigate);
    RegisterAIProcedure(kCmdGoToExact, AI_PROC::Navigate);
    RegisterAIProcedure(kCmdJump, AI_PROC::Jump);
    RegisterAIProcedure(kCmdDock, AI_PROC::Dock);
    AI_EXECUTE::SetSeenMovementStage(EvadeMunitions);
}
