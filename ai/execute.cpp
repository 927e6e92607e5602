/*
 * Turns the AI's movement, pointing and firing commands into changes of a ship's velocity, turn
 * rates and weapons. Movement and turning offers compete in one shared block, where the highest
 * priority wins, and Execute then runs the winning move followed by the winning turn. For each
 * ship the block must be reset and both sets of priorities given before an offer is made. A move
 * ends in CalcGo, which works out the velocity error, hands it to Thrust and offers a matching
 * turn; Fire likewise offers a turn towards its aim. Ships out of view take a cheaper path, moved
 * in one of sixteen frames with thrust scaled to suit.
 */
#include "ai/execute.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/dispatch.h"
#include "ai/reference_index.h"
#include "ai/steering.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "netgame/server/replication.h"
#include "universe/flight/flight.h"
#include "universe/flight/gadget_table.h"
#include "universe/system_points.h"

namespace {

// The shared block lives in static storage: the block cache is started afresh for each game of
// a run, and a block taken from it would not outlive that.
AIExecuteState g_block;
// Null until Init or the first use, and again after Shutdown; otherwise it points at g_block.
AIExecuteState* g_state = nullptr;
// ResetForShip puts the value back to 0x7FFFFFFF, so a thrust cached for one ship is not carried
// over to the next.
int32_t g_cachedBrakingThrust = 0x7FFFFFFF;
void (*g_seenStage)(AICommand&) = nullptr;

// Any item number other than 1 selects the second data block.
uint8_t* Item(AICommand& c, int item) { return item == 1 ? c.data1 : c.data2; }
const uint8_t* Item(const AICommand& c, int item) { return item == 1 ? c.data1 : c.data2; }

// The two records behind a command, locked through its handles for one call.
class CommandRecords {
public:
    explicit CommandRecords(const AICommand& c)
        : ship_(c.ship), record_(LockCommandRecord(c.recordHandle)), pilot_(LockCommandPilotRecord(c.pilotHandle)) {}
    // Released in the reverse order of locking.
    ~CommandRecords() {
        ReleaseShipPilotRecord(pilot_);
        ReleaseCommandRecord(ship_, record_);
    }
    // A copy would release the same two locks a second time.
    CommandRecords(const CommandRecords&) = delete;
    CommandRecords& operator=(const CommandRecords&) = delete;
    AIRecord* record() const { return record_; }
    PilotRecord* pilot() const { return pilot_; }

private:
    // Kept because releasing the AI record needs the ship's id as well as the pointer.
    uint32_t ship_;
    AIRecord* record_;
    PilotRecord* pilot_;
};

// One of the two records behind a command, locked for a while: only what a step reads is taken.
template <class Record, bool kPilot>
class OneRecord {
public:
    // The choice is made at compile time, so each lock type touches one handle and its destructor
    // calls the matching release.
    explicit OneRecord(const AICommand& c) : ship_(c.ship) {
        if constexpr (kPilot) record_ = LockCommandPilotRecord(c.pilotHandle);
        else record_ = LockCommandRecord(c.recordHandle);
    }
    ~OneRecord() {
        if constexpr (kPilot) ReleaseShipPilotRecord(record_);
        else ReleaseCommandRecord(ship_, record_);
    }
    OneRecord(const OneRecord&) = delete;
    OneRecord& operator=(const OneRecord&) = delete;
    Record* get() const { return record_; }

private:
    uint32_t ship_;
    Record* record_ = nullptr;
};
using RecordLock = OneRecord<AIRecord, false>;
using PilotLock = OneRecord<PilotRecord, true>;

// Starts the block on first use, so the queues can rely on a reference where AI_EXECUTE::State may
// return null.
AIExecuteState& State() {
    if (!g_state) AI_EXECUTE::Init();
    return *g_state;
}

int32_t Approx(const int32_t v[3]) { return ApproxLength3D(v[0], v[1], v[2]); }
int32_t FloatLen(const int32_t v[3]) { return FloatLength3D(v[0], v[1], v[2]); }

// The offset from a to b when both lie in one sector.
bool SectorOffset(const GalObj& from, const GalObj& to, int32_t out[3]) {
    return RelativeVector(out, to.position, from.position) == 1;
}

Vector32 V(const int32_t v[3]) { return Vector32{v[0], v[1], v[2]}; }

void RunSeenStage(AICommand& c) {
    if (g_seenStage) g_seenStage(c);
    else AI_EXECUTE::CalcGo(c);
}

// The group priority of a movement issuer, or -1 for an issuer in no group.
int MovementPriority(const AIExecuteState& s, int32_t issuer) {
    // The numbers come from the last kCmdSetPriorities, so the groups are fixed here while their
    // ranking is up to the caller.
    switch (issuer) {
    case kIssuerDock: case kIssuerUseGate: case kIssuerTransitGate: case kIssuerBoard: case kIssuerJump:
    case kIssuerFormation: return s.movePriorityA;
    case kIssuerNavigate: case kIssuerSalvage: case kIssuerPatrol: return s.movePriorityB;
    case kIssuerAttack: return s.movePriorityC;
    default: return -1;
    }
}

// Navigating and attacking issuers are absent: their turns reach the queue through CalcGo and
// Fire, which offer them as kIssuerExecuteMove and kIssuerExecuteFire.
int TurningPriority(const AIExecuteState& s, int32_t issuer) {
    switch (issuer) {
    case kIssuerExecuteMove: case kIssuerDock: case kIssuerTransitGate: case kIssuerBoard: case kIssuerJump:
        return s.turnPriorityA;
    case kIssuerExecuteFire: return s.turnPriorityB;
    default: return -1;
    }
}

// The stall cycle of an offer; false when the offer is dropped.
bool StallCycle(AICommand& c, const GalObj& ship, AIRecord& r) {
    // The room left below the heat limit sets the pace of the cycle. The timer moves on with every
    // offer rather than every frame, so two offers in one frame advance it twice.
    const int32_t load = ship.current.v[kSvHeat];
    const int32_t limit = ship.current.v[kSvHeatLimit];
    const int64_t margin = int64_t{limit} - load;
    if (r.stallState == 0) {
        r.stallTimer += Sim().step;
        const int32_t m = margin > INT32_MAX ? INT32_MAX : (margin < INT32_MIN ? INT32_MIN : int32_t(margin));
        // The less room, the sooner the stall: with a limit of 10000 and a heat of 4000 the margin
        // is 6000 and the threshold 6000 × 7200 / 10000 = 4320. Over the limit the threshold is
        // negative and the state changes at once.
        if (r.stallTimer > MulDiv(m, 7200, limit)) {
            r.stallTimer = 0;
            r.stallState = 1;
        }
        return true;
    }
    if (r.stallState == 1) {
        r.stallTimer += Sim().step;
        // The stall lasts longer the hotter the ship is: a margin of 6000 gives 24000 / 3000 × 24
        // = 192, while 30000 or more gives 0. The division comes first, so the length grows in
        // whole steps of 24.
        const int64_t held = std::min<int64_t>(margin, 30000);
        const int64_t stateLimit = (30000 - held) / 3000 * 24;
        if (r.stallTimer > stateLimit) {
            r.stallTimer = 0;
            r.stallState = 2;
        }
        // The offer is swallowed, but the movement stage still receives an empty command. CalcGo
        // ignores that type, while a stage before it may put a move of its own in its place.
        AICommand none = c;
        none.type = kCmdNone;
        none.issuer = kIssuerExecuteNone;
        none.flag = 0;
        none.dataKind1 = 0;
        none.dataKind2 = 0;
        std::memset(none.data1, 0, sizeof none.data1);
        std::memset(none.data2, 0, sizeof none.data2);
        RunSeenStage(none);
        return false;
    }
    // In state 2 offers pass again; the cycle starts over when Thrust finds power to spare and
    // sets the state to 0.
    return true;
}

}  // namespace

int32_t& CachedBrakingThrust() { return g_cachedBrakingThrust; }

// For a distance of 1000 and a step of 10 the result is 1000 × 256 / 160 = 1600, which covers 1600
// × 160 / 256 = 1000 units, exactly the distance. Negative distances count as 0 and the step as at
// least 1.
int32_t UnseenSpeedForOffset(int32_t distance, int32_t step) {
    // An unseen ship keeps its velocity for sixteen frames of `step` each, moving
    // speed × 16 × step / 256 position units: no faster than covers the distance.
    const int64_t most = int64_t{std::max(distance, 0)} * 256 / (int64_t{kUnseenThrustFrames} * std::max(step, 1));
    return static_cast<int32_t>(std::min<int64_t>(most, INT32_MAX));
}

// The speed to aim for at this distance, given the acceleration a along the offset. Very long
// offsets are handled in floating point, nearer ones in 1/256 units through ClampedSqrtStep.
int32_t CalcGoWantedSpeed(const int32_t offset[3], int32_t a) {
    const int32_t d = FloatLen(offset);
    if (d >= 10000000) {
        const double a2 = a / 256.0;
        // The cap comes before the multiplication to stay within 32 bits: 7,000,000 × 256 is
        // 1,792,000,000.
        if (d != 0 && a2 > 0) return static_cast<int32_t>(std::min(d * std::sqrt(a2), 7000000.0)) * 256;
        return 0;
    }
    // The offset in 1/256 units; a length past 32 bits counts as 0x7FFFFFFF.
    const double dx = double(offset[0]) * 256, dy = double(offset[1]) * 256, dz = double(offset[2]) * 256;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const int32_t D = len >= 2147483647.0 ? 0x7FFFFFFF : static_cast<int32_t>(len);
    // An offset of length 2 or less counts as arrived and asks for no speed, as does a ship that
    // cannot accelerate that way.
    if (d > 2 && D != 0 && a != 0) return ClampedSqrtStep(D, a, -1);
    return 0;
}

// The command carries handles and an id instead of pointers, so its records are locked and the
// ship is looked up when a step needs them. Zeroing everything first leaves both data items empty.
AICommand MakeAICommand(const GalObj& ship, uint32_t type, int32_t issuer) {
    AICommand c;
    std::memset(&c, 0, sizeof c);
    c.type = type;
    c.issuer = issuer;
    c.ship = ship.uniqueId;
    c.recordHandle = AIRecordHandleOf(ship);
    c.pilotHandle = PilotRecordHandleOf(&ship);
    return c;
}

void SetCommandVector(AICommand& c, int item, const int32_t v[3]) {
    (item == 1 ? c.dataKind1 : c.dataKind2) = kDataVector;
    std::memcpy(Item(c, item), v, 12);
}

// The data kind is not checked here; the caller must know that the item holds a vector.
void GetCommandVector(const AICommand& c, int item, int32_t out[3]) { std::memcpy(out, Item(c, item), 12); }

void SetCommandHeading(AICommand& c, int item, const Orientation& o) {
    (item == 1 ? c.dataKind1 : c.dataKind2) = kDataHeading;
    // The whole item is cleared first, so no bytes of an earlier, longer value stay behind the
    // heading.
    std::memset(Item(c, item), 0, 12);
    std::memcpy(Item(c, item), &o, sizeof o);
}

Orientation GetCommandHeading(const AICommand& c, int item) {
    Orientation o;
    std::memcpy(&o, Item(c, item), sizeof o);
    return o;
}

void SetCommandObject(AICommand& c, int item, uint32_t uniqueId) {
    (item == 1 ? c.dataKind1 : c.dataKind2) = kDataObject;
    std::memset(Item(c, item), 0, 12);
    std::memcpy(Item(c, item), &uniqueId, 4);
}

// A word index outside 0 to 2 reads as 0 instead of running past the item.
uint32_t GetCommandWord(const AICommand& c, int item, int word) {
    uint32_t v = 0;
    if (word >= 0 && word < 3) std::memcpy(&v, Item(c, item) + 4 * word, 4);
    return v;
}

// Leaves the data kind alone, so the caller sets that separately; an index outside the twelve
// bytes is ignored.
void SetCommandByte(AICommand& c, int item, int index, uint8_t value) {
    if (index >= 0 && index < 12) Item(c, item)[index] = value;
}

namespace AI_EXECUTE {

void Init() {
    g_state = &g_block;
    std::memset(g_state, 0, sizeof *g_state);
    ResetForShip();
}

// The movement stage set from outside is kept; the block is wiped and detached.
void Shutdown() {
    if (g_state) std::memset(g_state, 0, sizeof *g_state);
    g_state = nullptr;
}

AIExecuteState* State() { return g_state; }

// Passing null sends moves of ships in view straight to CalcGo again.
void SetSeenMovementStage(void (*stage)(AICommand&)) { g_seenStage = stage; }

// Begins a fresh contest. A winner of 0 means no offer yet, and clearing the flags forces both
// priority sets to be given again, because an offer without them is fatal.
void ResetForShip() {
    if (!g_state) {
        g_state = &g_block;
        std::memset(g_state, 0, sizeof *g_state);
    }
    g_state->turnWinner = 0;
    g_state->moveWinner = 0;
    g_state->flags = 0;
    g_state->turnPriorityA = 255;
    g_state->movePriorityA = 255;
    g_cachedBrakingThrust = 0x7FFFFFFF;
}

// The move has to run first: CalcGo offers its turn to PointQueue, and that offer must be in
// before the turning winner is carried out.
void Execute(GalObj& ship) {
    AICommand c = MakeAICommand(ship, kCmdExecute, 0);
    GoQueue(c);
    // The command went to GoQueue by reference, so its type is set again before the second queue
    // reads it.
    c.type = kCmdExecute;
    PointQueue(c);
}

// One entry point for three jobs: storing the priorities, taking offers, and running the winner on
// kCmdExecute.
void GoQueue(AICommand& c) {
    // The leading colons pick the function that returns a reference; a plain State here would find
    // the namespace's own, which returns a pointer.
    AIExecuteState& s = ::State();
    if ((Sim().frame & 1) != 0) {
        const PilotLock pilot(c);
        // On odd frames a pilot with a careerCounter of 800000 or more does nothing here, whatever
        // the command: 800000 / 400000 is 2, while 799999 still gives 1.
        if (pilot.get() && pilot.get()->careerCounter / 400000 > 1) return;
    }
    GalObj* ship = AITickLoan::Resolve(c.ship);
    // Setting priorities and executing do not count as offers and must not move the stall cycle
    // on.
    if (c.type != kCmdSetPriorities && c.type != kCmdExecute && ship) {
        const RecordLock record(c);
        if (record.get() && !StallCycle(c, *ship, *record.get())) return;
    }
    switch (c.type) {
    case kCmdSetPriorities:
        if (c.dataKind1 != kDataPriorities) AIProcedureFatal(357);
        s.flags |= kMovePrioritiesSet;
        s.movePriorityA = c.data1[0];
        s.movePriorityB = c.data1[1];
        s.movePriorityC = c.data1[2];
        return;
    case kCmdExecute: {
        if (s.moveWinner == 0) return;
        // Run from a copy, because the stages take the command by reference and the stored winner
        // should not change under them.
        AICommand queued = s.moveCommand;
        // An exact move skips the movement stage, and with it any dodging or avoidance done there.
        if (queued.type == kCmdGoToExact) CalcGo(queued);
        else if (ship && ship->seen != 0) RunSeenStage(queued);
        else ExecuteMoveUnseen(queued);
        return;
    }
    default: {
        if (!(s.flags & kMovePrioritiesSet)) AIProcedureFatal(358);
        const int p = MovementPriority(s, c.issuer);
        if (p < 0) AIProcedureFatal(359);
        // The comparison is strict, so the first of two equal offers stays and a priority of 0
        // cannot win. With priorities of 3 for docking and 2 for navigation, a later docking offer
        // replaces navigation but not the reverse.
        if (p > s.moveWinner) {
            s.moveCommand = c;
            s.moveWinner = static_cast<uint8_t>(p);
        }
        return;
    }
    }
}

// The turning counterpart of GoQueue, with no stall cycle. Stop and point share one contest, and
// other command types are ignored instead of being fatal.
void PointQueue(AICommand& c) {
    AIExecuteState& s = ::State();
    switch (c.type) {
    case kCmdStop:
    case kCmdPoint: {
        if (!(s.flags & kTurnPrioritiesSet)) AIProcedureFatal(368);
        const int p = TurningPriority(s, c.issuer);
        if (p < 0) AIProcedureFatal(369);
        if (p > s.turnWinner) {
            s.turnCommand = c;
            s.turnWinner = static_cast<uint8_t>(p);
        }
        return;
    }
    case kCmdSetPriorities:
        if (c.dataKind1 != kDataPriorities) AIProcedureFatal(367);
        s.flags |= kTurnPrioritiesSet;
        s.turnPriorityA = c.data1[0];
        s.turnPriorityB = c.data1[1];
        return;
    case kCmdExecute:
        if (s.turnWinner != 0) {
            // Copied for the same reason as the queued move.
            AICommand queued = s.turnCommand;
            Point(queued);
        }
        return;
    default: return;
    }
}

// Goals are reduced step by step: a stop becomes a move to offset zero, an object becomes a vector
// with a velocity to match, and the vector form does the work. The offset is in ship axes, the
// velocity to match in world axes.
void CalcGo(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship) return;
    // Ships out of view are spread over the frames by the low four bits of their id: id 37 gives
    // 5, so it moves on frames 5, 21, 37 and so on.
    if (ship->seen == 0 && (ship->id & 15) != (Sim().frame & 15)) return;
    switch (c.type) {
    case kCmdNone: return;
    case kCmdThrust: Thrust(c); return;
    case kCmdGoTo:
    case kCmdGoToExact: break;
    case kCmdStop: {
        // While the ship still moves, a goal at offset zero makes the wanted velocity zero and the
        // error the full reverse of its motion. Once it is at rest, all that remains is to offer a
        // stop for the turning.
        if (FloatLength3D(ship->velocity[0], ship->velocity[1], ship->velocity[2]) != 0) {
            AICommand brake = c;
            brake.type = kCmdGoTo;
            brake.flag = 1;
            const int32_t zero[3] = {0, 0, 0};
            SetCommandVector(brake, 1, zero);
            brake.dataKind2 = 0;
            std::memset(brake.data2, 0, sizeof brake.data2);
            CalcGo(brake);
        } else {
            AICommand stop = MakeAICommand(*ship, kCmdStop, kIssuerExecuteMove);
            stop.recordHandle = c.recordHandle;
            stop.pilotHandle = c.pilotHandle;
            stop.flag = 1;
            PointQueue(stop);
        }
        return;
    }
    default: AIProcedureFatal(364);
    }

    if (c.dataKind1 == kDataObject) {
        GalObj* target = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
        if (!target) return;  // a dead object reads as none
        int32_t offset[3];
        const bool sameSector = SectorOffset(*ship, *target, offset);
        // Without a sensor value the ship can follow a target only if it is in the same sector and
        // visible at that distance.
        if (ship->current.v[kSvSensor] == 0 && (!sameSector || !IsVisibleAtDistance(target, Approx(offset)))) return;
        if (!sameSector) return;
        ToShipAxes(*ship, offset);
        // The goal stops short of the target's centre: radii of 100 and 400 give 100 + 400 + 200 =
        // 700, so an offset of 7000 straight ahead becomes 6300. Closer than that the offset
        // changes sign and the ship backs off.
        const int32_t standOff = ship->radius + target->radius + target->radius / 2;
        int32_t length = FloatLen(offset);
        if (length == 0) length = 1;
        for (int32_t& o : offset) o -= MulDiv(o, standOff, length);
        AICommand copy = c;
        SetCommandVector(copy, 1, offset);
        // Matching the target's velocity lets the ship close on a moving object instead of
        // trailing it.
        SetCommandVector(copy, 2, target->velocity);
        CalcGo(copy);
        return;
    }
    if (c.dataKind1 != kDataVector) AIProcedureFatal(363);

    const RecordLock records(c);
    AIRecord* r = records.get();
    int32_t offset[3];
    GetCommandVector(c, 1, offset);
    const bool matchVelocity = c.dataKind2 == kDataVector;
    int32_t match[3] = {0, 0, 0};
    if (matchVelocity) GetCommandVector(c, 2, match);

    if (ship->seen == 0) {
        const int32_t rel[3] = {match[0] - ship->velocity[0], match[1] - ship->velocity[1], match[2] - ship->velocity[2]};
        // Close enough in both place and speed, a ship out of view is put on its goal outright: it
        // takes the velocity, stops turning and covers the remaining offset.
        if (Approx(offset) < 5000 && Approx(rel) < 10666) {
            for (int i = 0; i < 3; ++i) ship->velocity[i] = match[i];
            ship->yawRate = ship->pitchRate = ship->rollRate = 0;
            if (FloatLen(offset) != 0) {
                ToWorldAxes(*ship, offset);
                AddUnitsToPosition(ship->position, offset);
                // The position was changed directly, so the neighbour registry has to be told.
                UpdateNeighbours(ship);
            }
            return;
        }
    }

    const int32_t d = FloatLen(offset);
    int32_t speed = CalcGoWantedSpeed(offset, AccelerationAlong(*ship, offset));
    if (ship->seen == 0) {
        speed = std::min(speed, UnseenSpeedForOffset(d, Sim().step));
        // An unseen ship does not turn, so its thrust, held per axis to its thrusters, points
        // off its motion and the speed-limit hold in Thrust never takes: it asks for no more
        // than its speed limit instead, or it runs up to the braking curve's speed.
        if (const int32_t limit = ship->current.v[kSvMaxSafeSpeed]; limit > 0) speed = std::min(speed, limit);
    }
    int32_t wanted[3] = {0, 0, 0};
    if (d != 0)
        for (int i = 0; i < 3; ++i) wanted[i] = MulDiv(offset[i], speed, d);
    if (matchVelocity) {
        int32_t m[3] = {match[0], match[1], match[2]};
        // The offset and the wanted speed are in ship axes, so the velocity to match is turned
        // into them before being added.
        ToShipAxes(*ship, m);
        for (int i = 0; i < 3; ++i) wanted[i] += m[i];
    }
    int32_t own[3] = {ship->velocity[0], ship->velocity[1], ship->velocity[2]};
    ToShipAxes(*ship, own);
    int32_t e[3];
    for (int i = 0; i < 3; ++i) e[i] = wanted[i] - own[i];
    // An error of 2 or less on every axis is left alone, which spares the thrusters endless tiny
    // corrections; no turn is offered either.
    if (std::abs(e[0]) <= 2 && std::abs(e[1]) <= 2 && std::abs(e[2]) <= 2) return;

    AICommand thrust = c;
    thrust.type = kCmdThrust;
    thrust.issuer = kIssuerExecuteMove;
    thrust.dataKind2 = 0;
    std::memset(thrust.data2, 0, sizeof thrust.data2);
    if (ship->seen == 0) {
        // The unseen thrust is applied sixteen-fold: ask for a sixteenth of the error, or the
        // velocity swings past the wanted one by up to sixteen times the error.
        int32_t part[3];
        for (int i = 0; i < 3; ++i) part[i] = e[i] / kUnseenThrustFrames;
        SetCommandVector(thrust, 1, part);
    } else {
        SetCommandVector(thrust, 1, e);
    }
    // Changes the ship's velocity at once; the turn below still works from the error measured
    // before it.
    Thrust(thrust);

    AICommand turn = c;
    turn.type = kCmdPoint;
    turn.issuer = kIssuerExecuteMove;
    turn.flag = 0;
    turn.dataKind2 = 0;
    std::memset(turn.data2, 0, sizeof turn.data2);
    // A turn is worth making only for a real distance and a large error; otherwise the zero
    // heading offered below holds the nose where it is.
    if (d > 20 && Approx(e) > 25000 && r) {
        int32_t p[3] = {e[0], e[1], e[2]};
        // With the flag set the nose goes to the destination rather than along the needed thrust,
        // and the turn is eased in Point.
        if (c.flag) {
            std::memcpy(p, offset, sizeof p);
            turn.flag = 1;
        } else if (d < 12000) {
            // Near the goal, an error lying behind the nose is reversed, so the ship thrusts
            // backwards instead of swinging right round.
            const Vector32 nose{0, 0, 512};
            if (NormalizedDotProduct(nose, 512, V(e), FloatLen(e)) < 0)
                for (int32_t& x : p) x = -x;
        }
        r->headingCounter = static_cast<int16_t>(r->headingCounter + 1);
        // A stored heading of zero is no heading: it is refreshed whatever the counter says.
        int32_t h[3];
        std::memcpy(h, r->headingVector, sizeof h);  // packed record: copied out, never referenced
        const bool stored = h[0] != 0 || h[1] != 0 || h[2] != 0;
        // While matching a moving target the stored heading is kept for up to 24 calls, so the
        // nose does not chase each small change in the error; the 25th works it out anew.
        const bool keep = stored && matchVelocity && Approx(match) != 0 && r->headingCounter <= 24;
        if (!keep) {
            r->headingCounter = 0;
            SuppressMinorAxes(p);
            // Stored in world axes, so it still points the same way after the ship has turned; it
            // is converted back just before use.
            ToWorldAxes(*ship, p);
            std::memcpy(r->headingVector, p, sizeof p);
            std::memcpy(h, p, sizeof h);
        }
        ToShipAxes(*ship, h);
        SetCommandVector(turn, 1, h);
    } else {
        SetCommandHeading(turn, 1, Orientation{0, 0, 0});
    }
    PointQueue(turn);
}

void Thrust(AICommand& c) {
    if (c.type != kCmdThrust) AIProcedureFatal(365);
    if (c.dataKind1 == kDataHeading) {
        const Orientation heading = GetCommandHeading(c, 1);
        // A heading stands for thrust along the nose, turned by the given angles, and is then
        // handled as a vector.
        Vector32 v{0, 0, 2048};
        RotateVectorByAngles(v, heading);
        AICommand copy = c;
        const int32_t w[3] = {v.x, v.y, v.z};
        SetCommandVector(copy, 1, w);
        Thrust(copy);
        return;
    }
    if (c.dataKind1 != kDataVector) AIProcedureFatal(366);
    GalObj* ship = AITickLoan::Resolve(c.ship);
    const RecordLock records(c);
    AIRecord* r = records.get();
    if (!ship || !r) return;

    const int32_t demand = GetPropulsionPowerDemand(*ship);
    // The amount the previous call stored in thrustPower is added back, so the ship's earlier
    // thrust does not count against the new one.
    const int64_t available = int64_t{ship->current.v[21]} - ship->current.v[20] + r->thrustPower;
    if (available <= 0) {
        r->thrustPower = 0;
        return;
    }
    // Full strength is 256. When power is short the share is cut by a further tenth: a demand of
    // 1000 with 500 available gives 500 × 2304 / 1000 / 10 = 115, and thrustPower becomes 449. A
    // demand of zero takes the first branch, since something is available here, so the division is
    // not reached.
    const int32_t t = demand <= available ? 256 : static_cast<int32_t>(available * 2304 / demand / 10);
    r->thrustPower = MulDiv(demand, t, 256);
    // Having power again is what ends the last state of the stall cycle.
    if (r->stallState == 2) r->stallState = 0;

    int32_t change[3];
    GetCommandVector(c, 1, change);
    const int32_t speed = FloatLength3D(ship->velocity[0], ship->velocity[1], ship->velocity[2]);
    const int32_t limit = ship->current.v[kSvMaxSafeSpeed];
    // At the speed limit, thrust that points nearly along the motion is replaced by holding the
    // speed; braking and sideways thrust still go through.
    if (speed > 0 && speed >= limit) {
        int32_t w[3] = {change[0], change[1], change[2]};
        ToWorldAxes(*ship, w);
        const int32_t lw = Approx(w), lv = Approx(ship->velocity);
        int32_t diff[3];
        for (int i = 0; i < 3; ++i)
            diff[i] = (lw ? MulDiv(w[i], 512, lw) : 0) - (lv ? MulDiv(ship->velocity[i], 512, lv) : 0);
        // Both directions are scaled to 512, so a difference under 256 means roughly within 29
        // degrees of each other.
        if (Approx(diff) < 256) {
            // Scaling to slightly over the limit keeps the ship in this branch on the next call:
            // with a limit of 5000, a speed of 5200 becomes about 5010.
            for (int i = 0; i < 3; ++i) ship->velocity[i] = MulDiv(limit + 10, ship->velocity[i], speed);
            return;
        }
    }
    Vector32 velocity{ship->velocity[0], ship->velocity[1], ship->velocity[2]};
    // ApplyShipThrust gets the velocity and orientation but not the ship, so the ship is made the
    // current object around the call and the earlier one restored.
    GalObj* previous = CurrentObject();
    SetCurrentObject(ship);
    // An unseen ship thrusts in one frame of sixteen, so its thrust is applied for sixteen at
    // once.
    ApplyShipThrust(velocity, ship->orientation, change[0], change[1], change[2], t, ship->seen != 0 ? 1 : kUnseenThrustFrames);
    SetCurrentObject(previous);
    ship->velocity[0] = velocity.x;
    ship->velocity[1] = velocity.y;
    ship->velocity[2] = velocity.z;
}

// Keeps a ship out of view away from gates by a direct push, in place of the steering used for
// ships in view, and then goes on to CalcGo. The gate test is not held to one frame in sixteen as
// CalcGo is.
void ExecuteMoveUnseen(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!ship) return;
    bool scan = ship->countdown != 0;
    // A ship with a leader and no countdown skips the walk over gates; so does any ship without a
    // countdown on frames divisible by 16.
    if ((Sim().frame & 15) != 0) {
        const RecordLock records(c);
        if (!records.get() || records.get()->leaderId == -1) scan = true;
    }
    if (scan) {
        if (ObjectRegistry* neighbours = NeighbourRegistryOf(ship)) {
            GalObj* target = c.dataKind1 == kDataObject ? GetObjectByUniqueId(GetCommandWord(c, 1, 0)) : nullptr;
            ObjectIterator it(neighbours, kGroupS);
            while (GalObj* g = it.Next()) {
                if (g->kind != 40 && g->kind != 19) continue;
                int32_t toGate[3];
                if (!SectorOffset(*ship, *g, toGate)) continue;
                // A ship on its way through this gate is not pushed off it: the transit's
                // approach names the gate point by a vector, so the target check below misses
                // it, and the push outruns a ship at its safe speed.
                if ((c.issuer == kIssuerTransitGate || c.issuer == kIssuerUseGate) && ship->headingGate == g->uniqueId)
                    break;
                if (target) {
                    if (target == g && (c.issuer == kIssuerTransitGate || c.issuer == kIssuerUseGate)) break;
                    int32_t t[3];
                    // The target lies in the gate's zone, so the ship has to be let in; this ends
                    // the walk for the other gates too.
                    if (SectorOffset(*g, *target, t) && Approx(t) < 20000) break;
                }
                if (Approx(toGate) < 20000) {
                    // One step at speed 20,000 along world z: 20,000 × 2^24 in the unit and
                    // fraction words, with carry.
                    AddSubunitsToAxis(ship->position.z, 20000);
                    UpdateNeighbours(ship);
                    break;
                }
            }
        }
    }
    CalcGo(c);
}

// Stops, vectors and objects are all reduced to a heading relative to the ship, and the heading
// case sets the turn rates. Vectors are taken in ship axes.
void Point(AICommand& c) {
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (c.type == kCmdStop) {
        AICommand copy = c;
        copy.type = kCmdPoint;
        SetCommandHeading(copy, 1, Orientation{0, 0, 0});
        Point(copy);
        return;
    }
    if (c.type != kCmdPoint) AIProcedureFatal(371);
    if (!ship) return;
    switch (c.dataKind1) {
    case kDataVector: {
        int32_t v[3];
        GetCommandVector(c, 1, v);
        if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
            // No direction: hold the present heading rather than turn to an arbitrary one.
            AICommand hold = c;
            SetCommandHeading(hold, 1, Orientation{0, 0, 0});
            Point(hold);
            return;
        }
        // The recursive call has already changed the turn rates when the lines below compare them
        // with those of the previous call.
        Orientation heading;
        VectorToAngles(V(v), heading, 0);
        AICommand copy = c;
        SetCommandHeading(copy, 1, heading);
        Point(copy);
        const RecordLock records(c);
        AIRecord* r = records.get();
        if (!r) return;
        int32_t w[3] = {v[0], v[1], v[2]};
        ToWorldAxes(*ship, w);
        const int16_t now[3] = {ship->yawRate, ship->pitchRate, ship->rollRate};
        // Yaw sits in the low half of the word and pitch in the high half, matching how they are
        // packed at the end of this case.
        const int16_t before[3] = {static_cast<int16_t>(r->turnRatesBeforeYawPitch & 0xFFFF),
                                   static_cast<int16_t>(uint32_t(r->turnRatesBeforeYawPitch) >> 16),
                                   r->turnRatesBeforeRoll};
        if (DirectionsOpposite(now, before)) {
            int32_t a[3], b[3], before[3];
            std::memcpy(before, r->turnTargetBefore, sizeof before);
            const int32_t la = std::max(FloatLen(before), 1), lb = std::max(FloatLen(w), 1);
            for (int i = 0; i < 3; ++i) {
                a[i] = MulDiv(before[i], 1024, la);
                b[i] = MulDiv(w[i], 1024, lb);
            }
            const int64_t p = int64_t{a[0]} * b[0] + int64_t{a[1]} * b[1] + int64_t{a[2]} * b[2];
            if (p >= 0 && p < 100) {
                // The ship is set straight onto the target and its rates cleared, and these zero
                // rates are what gets stored for the next comparison.
                VectorToAngles(V(w), ship->orientation, 0);
                ship->yawRate = ship->pitchRate = ship->rollRate = 0;
            }
        }
        // Passing through uint16_t stops a negative yaw from spreading into the pitch half: yaw -1
        // with pitch 2 packs as 0x0002FFFF.
        r->turnRatesBeforeYawPitch = static_cast<int32_t>(uint32_t(uint16_t(ship->yawRate)) |
                                                          uint32_t(uint16_t(ship->pitchRate)) << 16);
        r->turnRatesBeforeRoll = ship->rollRate;
        // Kept in world axes, so that the next call compares directions free of the ship's own
        // turning.
        std::memcpy(r->turnTargetBefore, w, sizeof w);
        return;
    }
    case kDataHeading: {
        // Ships out of view are not turned, docking excepted.
        if (ship->seen == 0 && c.issuer != kIssuerDock) return;
        const int16_t old[3] = {ship->yawRate, ship->pitchRate, ship->rollRate};
        SteerTurnRates(*ship, GetCommandHeading(c, 1));
        if (c.flag) {
            // A flagged turn takes a quarter of the change per call: from a rate of 100 towards
            // 200 it gives 200 - 75 = 125.
            auto ease = [](int16_t now, int16_t before) { return static_cast<int16_t>(now + (before - now) * 3 / 4); };
            ship->yawRate = ease(ship->yawRate, old[0]);
            ship->pitchRate = ease(ship->pitchRate, old[1]);
            ship->rollRate = ease(ship->rollRate, old[2]);
        }
        return;
    }
    case kDataObject: {
        GalObj* target = GetObjectByUniqueId(GetCommandWord(c, 1, 0));
        int32_t offset[3];
        // A target that is gone or in another sector leaves the turn rates as they were.
        if (!target || !SectorOffset(*ship, *target, offset)) return;
        ToShipAxes(*ship, offset);
        Orientation heading;
        VectorToAngles(V(offset), heading, 0);
        AICommand copy = c;
        SetCommandHeading(copy, 1, heading);
        Point(copy);
        return;
    }
    default: AIProcedureFatal(370);
    }
}

// Works out the aim from the weapon's bay to the target, fires if every condition holds, and in
// any case offers a turn towards the aim, so that a later call may find the ship lined up.
void Fire(AICommand& c) {
    if (c.type != kCmdFire) AIProcedureFatal(360);
    if (c.dataKind1 != kDataWeapon) AIProcedureFatal(361);
    CommandRecords records(c);
    AIRecord* r = records.record();
    GalObj* ship = AITickLoan::Resolve(c.ship);
    if (!r || !ship) return;
    // Having no target at all is a caller's error and fatal, unlike a target that has vanished
    // since.
    if (r->target == 0) AIProcedureFatal(362);
    GalObj* target = GetObjectByUniqueId(r->target);
    if (!target) return;  // the target died since it was chosen
    const int index = c.data1[0];
    // The stored count is capped at 16, and an index past the end fires nothing.
    if (index >= std::min<int>(r->weaponCount, 16)) return;
    WeaponEntry& weapon = r->weapons[index];
    const int32_t skill = (records.pilot() ? records.pilot()->valueD : 0) + LiveSettings().game_difficulty;

    int32_t aim[3];
    if (!SectorOffset(*ship, *target, aim)) return;  // no aim across sectors
    // A targetPoint of -1 aims at the target's centre; otherwise the point's offset, turned with
    // the target, is added.
    if (r->targetPoint != -1) {
        int32_t p[3];
        GetSystemPointWorldOffset(target->modelId, r->targetPoint, target->orientation, p);
        for (int i = 0; i < 3; ++i) aim[i] += p[i];
    }
    const int slot = weapon.bayCursor < 16 ? weapon.bayCursor : 0;
    {
        int32_t m[3];
        GetSystemPointWorldOffset(ship->modelId, static_cast<int8_t>(weapon.bays[slot]), ship->orientation, m);
        // Taking away the bay's offset makes the aim start at the bay and not at the ship's
        // centre.
        for (int i = 0; i < 3; ++i) aim[i] -= m[i];
    }
    if (weapon.guided == 0) {
        // Leads the target by the flight time, with skill deciding how far. At skill 200 and speed
        // 400 the divisor is 400, so a distance of 8000 gives f = 20 and a target velocity of 2560
        // adds 200 units. At skill 0 the divisor doubles and the lead halves; from 400 upwards the
        // divisor is not positive and no lead is added.
        const int64_t divisor = (int64_t{400} - skill) * weapon.speed / 200;
        if (divisor > 0 && divisor <= INT32_MAX) {
            const int32_t f = static_cast<int32_t>(FloatLen(aim) / divisor);
            for (int i = 0; i < 3; ++i)
                aim[i] += MulDiv(target->velocity[i], f, 256) - MulDiv(ship->velocity[i], f, 256);
        }
    }
    ToShipAxes(*ship, aim);

    const int32_t length = Approx(aim);
    int32_t error = 0;
    if (length != 0) {
        // Compares the aim direction with the nose, which is (0, 0, 512) in ship axes. A limit of
        // 45 on this difference is roughly five degrees.
        const int32_t d[3] = {MulDiv(aim[0], 512, length), MulDiv(aim[1], 512, length), MulDiv(aim[2], 512, length) - 512};
        error = Approx(d);
    }
    GalObj* blocker = nullptr;
    // The line of fire comes last because it walks the neighbours; the cheaper tests before it cut
    // it short.
    const bool trigger = uint32_t(length) < uint32_t(weapon.range) && r->globalRefire == 0 && r->slotRefire[slot] == 0 &&
                         (weapon.guided == 0 || r->missileLock == -48) && error < 45 &&
                         CheckLineOfFire(*ship, *target, aim, &blocker) == 1;
    if (trigger) {
        uint32_t munition = 0;
        bool tooLittle = false;
        int shots = 0;
        GalObj* previous = CurrentObject();
        SetCurrentObject(ship);
        FireWeaponEntry(ship, PilotBlockOf(*r), index, false, munition, tooLittle, &shots);
        SetCurrentObject(previous);
        // The timers and stage change only if something really left the weapon, so a failed
        // attempt costs no waiting time.
        if (shots > 0 || munition != 0) {
            // Skilled pilots wait less: skill 200 gives (320 - 200) × 2 = 240.
            if (weapon.fireType == 2) r->fireTimer = static_cast<int16_t>((320 - skill) * 2);
            r->fireStage = 2;
            if (weapon.fireType == 3) r->energyDrawThisTick += 6500;
        }
    }
    AICommand turn = c;
    turn.type = kCmdPoint;
    turn.issuer = kIssuerExecuteFire;
    turn.flag = 0;
    turn.dataKind2 = 0;
    std::memset(turn.data2, 0, sizeof turn.data2);
    SetCommandVector(turn, 1, aim);
    // The offer is made under kIssuerExecuteFire and has to beat the movement's own turn in
    // priority.
    PointQueue(turn);
}

}  // namespace AI_EXECUTE

// Adds up value 21 of each engine and thruster, increased by wear. A part with power 1000, damage
// 200 and a condition of 75 counts 1000 + 200 × 25 / 100 = 1050, plus its powered damage at the
// same rate. An entry whose flag is set is left out.
int32_t GetPropulsionPowerDemand(const GalObj& ship) {
    if (ship.gadgetCount == 0 || ship.gadgetsHandle == 0) return 0;
    GadgetEntry entries[256];
    const int n = CopyGadgetEntries(&ship, entries, 256);
    GadgetTable table;
    int64_t sum = 0;
    constexpr int kStat = 21;
    for (int i = 0; i < n; ++i) {
        const GadgetEntry& g = entries[i];
        if (g.kind != kGkEngine && g.kind != kGkThruster) continue;
        const GadgetType* t = table.Type(g.type);
        // A gadget whose type is not in the table adds nothing.
        if (!t) continue;
        const int32_t wear = 100 - g.condition;
        if (t->powerFlags[kStat][0] == 0) sum += t->power[kStat];
        if (t->damageFlags[kStat][0] == 0) sum += int64_t{t->damage[kStat]} * wear / 100;
        if (t->poweredDamageFlags[kStat][0] == 0) sum += int64_t{t->poweredDamage[kStat]} * wear / 100;
    }
    // The sum is kept in 64 bits and saturated at the end, so many parts cannot wrap it round.
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Drops components below a hundredth of the largest, so a long turn target is not disturbed by
// tiny sideways parts. In (100000, 900, 2000) the bound is 1000, so 900 becomes 0 and 2000 stays.
// Vectors shorter than 50000 are left as they are.
void SuppressMinorAxes(int32_t v[3]) {
    if (Approx(v) < 50000) return;
    int32_t largest = 0;
    // INT32_MIN has no positive counterpart in 32 bits, so it is handled apart from std::abs.
    for (int i = 0; i < 3; ++i) largest = std::max(largest, v[i] == INT32_MIN ? INT32_MAX : std::abs(v[i]));
    const int32_t m = largest / 100;
    for (int i = 0; i < 3; ++i)
        if (v[i] != INT32_MIN && std::abs(v[i]) < m) v[i] = 0;
}

// Returns 1 for a free line and 0 for a blocked one, with the object in the way put in blocker if
// the caller passed one. The aim arrives in ship axes and is compared in world axes.
int CheckLineOfFire(GalObj& shooter, const GalObj& target, const int32_t aimShip[3], GalObj** blocker) {
    if (blocker) *blocker = nullptr;
    int32_t aim[3] = {aimShip[0], aimShip[1], aimShip[2]};
    ToWorldAxes(shooter, aim);
    ObjectRegistry* neighbours = NeighbourRegistryOf(&shooter);
    if (!neighbours) return 1;
    int32_t toTarget[3];
    const bool targetNear = SectorOffset(shooter, target, toTarget);
    // Bodies farther off than the target cannot block the shot, apart from one whose radius
    // encloses the shooter.
    const int32_t targetDistance = targetNear ? Approx(toTarget) : INT32_MAX;
    ObjectIterator it(neighbours, kGroupS | kGroupO);  // stations and gates, then the rest
    while (GalObj* o = it.Next()) {
        // The target, the shooter, munitions and objects with docking state 6 do not count as
        // obstacles.
        if (o == &target || o == &shooter || KindClassOf(o->kind) == kClassMunition || o->dockingState == 6) continue;
        int32_t fromTarget[3];
        if (!SectorOffset(target, *o, fromTarget)) continue;
        int32_t offset[3];
        if (!SectorOffset(shooter, *o, offset)) continue;
        const int32_t approx = Approx(offset);
        if (approx < o->radius) {
            // The shooter lies inside the object: sweep a probe copy towards its centre.
            GalObj probe = shooter;
            // The velocity is the whole offset in 1/256 units, saturated to 32 bits, and the sweep
            // is as long as the offset, so the probe reaches for the object's centre.
            for (int i = 0; i < 3; ++i) probe.velocity[i] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{offset[i]} * 256, INT32_MIN, INT32_MAX));
            GalObj* hit = nullptr;
            GalObj* previous = CurrentObject();
            // The probe, not the shooter, has to be the current object during the sweep; the
            // earlier one is put back straight after.
            SetCurrentObject(&probe);
            const int n = CollectCollisionContacts(&probe, FloatLen(offset), &hit, 1, 1, nullptr,
                                                   [](const GalObj& x) { return IsIgnoredByAvoidance(x); }, nullptr);
            SetCurrentObject(previous);
            // No contact means the shooter is inside the radius but clear of the body itself, and
            // the walk goes on to the next object.
            if (n > 0) {
                if (blocker) *blocker = hit;
                return 0;
            }
        } else if (approx < targetDistance) {
            const int32_t la = FloatLen(aim), lo = FloatLen(offset);
            const int32_t cosine = NormalizedDotProduct(V(aim), la, V(offset), lo);
            // Cosines are scaled by 0x4000, whose square is 0x10000000, so the root of the rest is
            // the sine on the same scale. A cosine of 13107 (0.8) gives about 9830, and an object
            // 10000 away then lies about 6000 from the line of fire.
            const int64_t rest = 0x10000000LL - int64_t{cosine} * cosine;
            // Rounding can push the cosine slightly past 1; the clamp keeps the root from being
            // taken of a negative number.
            const int32_t root = IntSqrt(static_cast<int32_t>(std::clamp<int64_t>(rest, 0, INT32_MAX)));
            const int32_t distance = MulDiv(root, lo, 0x4000);
            if (distance < o->radius) {
                if (blocker) *blocker = o;
                return 0;
            }
        }
    }
    return 1;
}
