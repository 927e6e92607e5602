// The universe tick's steps on minimal scenes: motion and the step pairing, rotation, docking,
// deaths in the right tick, kind handlers, separation and the arena box.
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "universe/tests/test_tick_fixture.h"

namespace {

// Unique ids in the order the handlers ran. Ids stay comparable after an object has been removed,
// which a pointer would not.
std::vector<uint32_t> g_handled;
GalObj* g_seenCurrent = nullptr;
void* g_seenAux = nullptr;

// Notes what the tick offers while it runs a handler. CurrentObject() has to be read in here,
// because it is null again once Tick() returns. Unary plus passes a copy of the id, so no
// reference binds to the field itself.
bool RecordingHandler(GalObj* o, void* aux) {
    g_handled.push_back(+o->uniqueId);
    g_seenCurrent = CurrentObject();
    g_seenAux = aux;
    return false;
}

// Takes the hull to zero but leaves the object in the universe, so its end is left to a later
// death pass.
bool KillSelfHandler(GalObj* o, void*) {
    g_handled.push_back(+o->uniqueId);
    o->base.v[kSvHull] = 0;
    return false;
}

// Reads the id before RemoveObject, since the object must not be touched afterwards. Returns true,
// where the two handlers that leave their object in place return false.
bool RemoveSelfHandler(GalObj* o, void*) {
    g_handled.push_back(+o->uniqueId);
    RemoveObject(o);
    return true;
}

}  // namespace

class TickTest : public TickHarness {
protected:
    // The recording globals outlive a single test, so they are emptied here; otherwise the size
    // checks on g_handled would count calls from earlier tests.
    void SetUp() override {
        TickHarness::SetUp();
        g_handled.clear();
        g_seenCurrent = nullptr;
        g_seenAux = nullptr;
    }
};

// ---- motion and the step pairing ----

struct MotionCase {
    // step belongs to the tick being run and stepBefore to the one before it. Motion uses
    // stepBefore, countdowns use step.
    int32_t step, stepBefore;
    int32_t velocity;          // 1/256 units per step unit
    int64_t expectUnits;       // whole units moved on x
    // The fraction counts in 1/2^32 of a unit, so 0x80000000 is one half.
    uint32_t expectFraction;   // fraction word of x
    int32_t countdown, expectCountdown;
};

class TickMotion : public TickTest, public ::testing::WithParamInterface<MotionCase> {};

// Giving the two steps different values shows which one each calculation takes. With steps 4 and
// 2, velocity 2560 moves 2560 * 2 / 256 = 20 units, while the countdown goes from 10 to 10 - 4 =
// 6.
TEST_P(TickMotion, PositionUsesThePreviousStepAndCountdownsThisStep) {
    const MotionCase& c = GetParam();
    SetSteps(c.step, c.stepBefore);
    GalObj* ship = MakeShip(1);
    ship->velocity[0] = c.velocity;
    ship->countdown = c.countdown;
    const UniversePosition start = ship->position;
    Tick();
    int32_t moved[3];
    // A result of 1 is required before moved is read; ASSERT leaves the test otherwise, so unset
    // numbers are never compared.
    ASSERT_EQ(RelativeVector(moved, ship->position, start), 1);
    EXPECT_EQ(moved[0], +c.expectUnits);
    EXPECT_EQ(+ship->position.x.fraction, +c.expectFraction);
    EXPECT_EQ(moved[1], 0);
    EXPECT_EQ(+ship->countdown, +c.expectCountdown);
}

// Velocity 384 over one step is 1.5 units, hence one whole unit plus a fraction of one half. The
// negative row moves -256 * 3 / 256 = -3. In the last row a step of 6 exceeds the countdown of 5,
// and the result stops at 0.
INSTANTIATE_TEST_SUITE_P(Steps, TickMotion,
                         ::testing::Values(MotionCase{1, 1, 2560, 10, 0, 10, 9},
                                           MotionCase{4, 2, 2560, 20, 0, 10, 6},   // frame step 2 -> 4
                                           MotionCase{2, 4, 2560, 40, 0, 10, 8},
                                           MotionCase{1, 1, 384, 1, 0x80000000u, 0, 0},
                                           MotionCase{1, 3, -256, -3, 0, 2, 1},
                                           MotionCase{6, 6, 0, 0, 0, 5, 0}));  // not below 0

// Velocity and yaw rate are both set, so staying put comes from the kind and not from a lack of
// motion. The comparison covers the raw bytes, so even a change in the fraction would show.
TEST_F(TickTest, BasesGatesAndBodiesNeverMove) {
    for (int kind : {2, 19, 22}) {
        GalObj* o = Make(kind, 1000 * kind);
        // An object with no hull would be ended by the death pass before its position could be
        // compared.
        o->base.v[kSvHull] = 1000;
        o->velocity[0] = 25600;
        o->yawRate = 100;
        const UniversePosition start = o->position;
        const Orientation turn = o->orientation;
        Tick(3);
        EXPECT_EQ(std::memcmp(&start, &o->position, sizeof start), 0) << "kind " << kind;
        EXPECT_EQ(std::memcmp(&turn, &o->orientation, sizeof turn), 0) << "kind " << kind;
    }
}

// ---- rotation ----

struct TurnCase {
    int kind;
    uint8_t dockingState;
    uint8_t immobilised;
    bool turns;
};

class TickRotation : public TickTest, public ::testing::WithParamInterface<TurnCase> {};

// With steps 1 and 2, a yaw rate of 300 gives 300 * 2 = 600; using the current step would give
// 300. The tolerance of 2 leaves room for rounding in the orientation.
TEST_P(TickRotation, OnlyFreeMobileObjectsTurnByTheirRates) {
    const TurnCase& c = GetParam();
    SetSteps(1, 2);
    GalObj* o = MakeShip(c.kind);
    o->dockingState = c.dockingState;
    o->immobilised = c.immobilised;
    o->yawRate = 300;
    const Orientation start = o->orientation;
    Tick();
    // The orientation before the tick is kept in prevOrientation for the objects that do not turn
    // as well.
    EXPECT_EQ(std::memcmp(&o->prevOrientation, &start, sizeof start), 0);
    EXPECT_EQ(o->orientation.yaw != start.yaw, +c.turns);
    if (c.turns) {
        EXPECT_NEAR(int(o->orientation.yaw), 600, 2);  // rate x previous step
    }
}

// Docking state 4 still lets the ship turn, while 5 and 6 stop it. The other rows change only the
// immobilised flag or the kind.
INSTANTIATE_TEST_SUITE_P(Cases, TickRotation,
                         ::testing::Values(TurnCase{1, 0, 0, true}, TurnCase{1, 4, 0, true}, TurnCase{1, 5, 0, false},
                                           TurnCase{1, 6, 0, false}, TurnCase{1, 0, 1, false}, TurnCase{41, 0, 0, false},
                                           TurnCase{55, 0, 0, true}));

// ---- docking attachment ----

TEST_F(TickTest, DockedShipFollowsItsHostAndTakesItsVelocity) {
    // The host moves during the tick, and the ship must end exactly where the host ends, not where
    // it began. No docking point is set up here, so the two positions are identical.
    GalObj* host = MakeShip(47, 0);
    host->velocity[0] = 2560;
    GalObj* ship = MakeShip(1, 5000);
    ship->dockedAt = host->uniqueId;
    ship->dockingState = 5;
    // A sideways velocity the host lacks: the ship's own velocity has to be replaced by the
    // host's, not added to it.
    ship->velocity[1] = 99999;
    Tick();
    EXPECT_EQ(std::memcmp(&ship->position, &host->position, sizeof ship->position), 0);
    EXPECT_EQ(+ship->velocity[0], 2560);
    EXPECT_EQ(+ship->velocity[1], 0);
}

TEST_F(TickTest, DockedShipIsPlacedAtTheHostsDockingPointAndItsOwnPort) {
    // The offset depends on the key, so key 3 gives 300 on x and a wrong key would show in the
    // result.
    GetTickServices().pointOffset = [](const GalObj&, int key, const Orientation&, int32_t out[3]) {
        out[0] = 100 * key;
        out[1] = 0;
        out[2] = 0;
        return true;
    };
    // The port lies on y and the docking point on x, so each contribution can be read from its own
    // axis.
    GetTickServices().dockingPortOffset = [](const GalObj&, int32_t out[3]) {
        out[0] = 0;
        out[1] = 7;
        out[2] = 0;
        return true;
    };
    GalObj* host = Make(2, 0);
    host->base.v[kSvHull] = 1;
    // State 5 subtracts the ship's port offset, giving (300, -7). State 6 uses the docking point
    // alone, giving (300, 0).
    for (uint8_t state : {5, 6}) {
        GalObj* ship = MakeShip(0, 3000);
        ship->dockedAt = host->uniqueId;
        ship->dockingState = state;
        ship->dockingPointKey = 3;
        Tick();
        int32_t v[3];
        ASSERT_EQ(RelativeVector(v, ship->position, host->position), 1);
        EXPECT_EQ(v[0], 300) << int(state);
        EXPECT_EQ(v[1], state == 5 ? -7 : 0) << int(state);  // the port's offset taken back
        // Removed so that the next state is tried with a single ship at the host.
        RemoveObject(ship);
    }
}

TEST_F(TickTest, ShipApproachingAnNpcHostIsRecordedInItsAIRecord) {
    static uint32_t recorded = 0;
    GetTickServices().recordDockingShip = [](GalObj&, GalObj& ship) { recorded = ship.uniqueId; };
    GalObj* host = MakeShip(47);
    GalObj* ship = MakeShip(1, 4000);
    ship->dockedAt = host->uniqueId;
    // In state 2 the ship already names its host but is not attached: the host is told about it,
    // while its position stays its own.
    ship->dockingState = 2;
    const UniversePosition start = ship->position;
    Tick();
    EXPECT_EQ(recorded, +ship->uniqueId);
    EXPECT_EQ(std::memcmp(&start, &ship->position, sizeof start), 0);  // not yet attached
}

// ---- deaths ----

TEST_F(TickTest, HullLostBeforeTheDeathPassEndsTheShipInThatTickBeforeItsHandler) {
    SetServerKindHandler(kShNpcShip, RecordingHandler);
    static GalObj* victim = nullptr;
    victim = MakeShip(1, 0);
    GalObj* other = MakeShip(1, 10000);
    // Copied before the tick, because the object behind the pointer is gone when the checks run.
    const uint32_t victimId = victim->uniqueId;
    // The collision pass (step 2) kills it.
    GetTickServices().collisionPass = [] { victim->base.v[kSvHull] = 0; };
    Tick();
    EXPECT_EQ(GetObjectByUniqueId(victimId), nullptr);
    // Both ships are of the handled kind, so a single call shows that the victim was removed
    // before handlers ran.
    ASSERT_EQ(g_handled.size(), 1u);
    EXPECT_EQ(g_handled[0], +other->uniqueId);
    ASSERT_EQ(outputs.Of("death").size(), 1u);
    EXPECT_EQ(outputs.Of("death")[0].object, victimId);
}

// Handlers run after the death pass. The first tick therefore ends with the ship present and its
// hull at 0, and the second tick's death pass removes it and reports one death.
TEST_F(TickTest, HullLostInTheHandlerEndsTheShipInTheNextTick) {
    SetServerKindHandler(kShNpcShip, KillSelfHandler);
    GalObj* ship = MakeShip(1);
    const uint32_t id = ship->uniqueId;
    Tick();
    EXPECT_EQ(GetObjectByUniqueId(id), ship);
    EXPECT_TRUE(outputs.Of("death").empty());
    Tick();
    EXPECT_EQ(GetObjectByUniqueId(id), nullptr);
    EXPECT_EQ(outputs.Of("death").size(), 1u);
}

// The third MakeShip argument is the hull: two ships start at 0 and one at 5. The kind 0 ship goes
// through player storage first and is then destroyed; the kind 1 ship is only destroyed.
TEST_F(TickTest, DeathPassGoesThroughPlayerStorageAndTheDestroyService) {
    static std::vector<std::pair<char, uint32_t>> calls;
    calls.clear();
    GetTickServices().removeFromPlayerStorage = [](GalObj& o) { calls.push_back({'s', +o.uniqueId}); };
    // This replacement service has to remove the object itself, as the count of 1 at the end
    // depends on it.
    GetTickServices().destroyObject = [](GalObj& o) {
        calls.push_back({'d', +o.uniqueId});
        RemoveObject(&o);
    };
    GalObj* player = MakeShip(0, 0, 0);
    GalObj* npc = MakeShip(1, 9000, 0);
    GalObj* alive = MakeShip(1, 18000, 5);
    const uint32_t p = player->uniqueId, n = npc->uniqueId;
    Tick();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::make_pair('s', p));
    EXPECT_EQ(calls[1], std::make_pair('d', p));
    EXPECT_EQ(calls[2], std::make_pair('d', n));
    EXPECT_EQ(universe->Count(), 1);
    EXPECT_EQ(universe->Find(alive->id), alive);
}

// The service leaves both objects in place with no hull. The pass must still move on, calling it
// once for each ship, instead of finding the same dead ship again and again.
TEST_F(TickTest, DestructionThatLeavesTheObjectDoesNotHangTheDeathPass) {
    static int destroyed = 0;
    destroyed = 0;
    GetTickServices().destroyObject = [](GalObj&) { ++destroyed; };
    MakeShip(1, 0, 0);
    MakeShip(1, 9000, 0);
    Tick();
    EXPECT_EQ(destroyed, 2);
}

// ---- kind handlers ----

TEST_F(TickTest, HandlerGetsItsObjectAsCurrentAndItsLockedAuxiliaryBlock) {
    SetServerKindHandler(kShNpcShip, RecordingHandler);
    GalObj* ship = MakeShip(1);
    // NewHandle stores the handle in the ship and returns the block's address. The request is
    // released before the tick, so the tick has to request the block for the handler itself.
    void* block = DREXL_NewHandle(&ship->auxHandle, kAIRecordSize);
    DREXL_UnRequest(block);
    Tick();
    ASSERT_EQ(g_handled.size(), 1u);
    EXPECT_EQ(g_seenCurrent, ship);
    EXPECT_EQ(g_seenAux, block);
    EXPECT_EQ(CurrentObject(), nullptr);
}

TEST_F(TickTest, HandlerThatRemovesItsObjectEndsItsTickThere) {
    SetServerKindHandler(kShMissile, RemoveSelfHandler);
    // Counts a step that follows the handler. Missile and ship share one character, so a missile
    // that carried on after its removal would make the count 2.
    static int dynamicCalls = 0;
    dynamicCalls = 0;
    GetTickServices().updateDynamicCharacter = [](GalObj&, UniverseCharacter&) { ++dynamicCalls; };
    const uint16_t c = NewCharacter(-1);
    CharacterAt(c)->state = 3;
    GalObj* missile = MakeShip(4);
    missile->characterIndex = c;
    void* block = DREXL_NewHandle(&missile->auxHandle, 64);
    DREXL_UnRequest(block);
    GalObj* ship = MakeShip(1, 20000);
    ship->characterIndex = c;
    Tick();
    EXPECT_EQ(g_handled.size(), 1u);
    EXPECT_EQ(universe->Count(), 1);
    EXPECT_EQ(dynamicCalls, 1);  // the ship's character only
    EXPECT_EQ(universe->Find(ship->id), ship);
}

// The steps differ, so 5 - 3 = 2 shows that the current step is used. The next tick would reach
// -1, but the count stops at 0, and only then is graceObject cleared.
TEST_F(TickTest, GraceCountdownFallsByTheStepAndClearsItsObject) {
    SetSteps(3, 1);
    GalObj* ship = MakeShip(1);
    ship->graceCountdown = 5;
    ship->graceObject = 1234;
    Tick();
    EXPECT_EQ(+ship->graceCountdown, 2);
    EXPECT_EQ(+ship->graceObject, 1234u);
    Tick();
    EXPECT_EQ(+ship->graceCountdown, 0);
    EXPECT_EQ(+ship->graceObject, 0u);
}

TEST_F(TickTest, MomentaryGadgetsLosePowerAndAdditionsAreClearedEveryTick) {
    GalObj* ship = MakeShip(1);
    ship->gadgetCount = 2;
    // Two entries of 30 bytes. Both hold 80 at byte 12, but only the first has byte 7 set, and
    // that one alone loses its value in the tick.
    auto* entries = static_cast<uint8_t*>(DREXL_NewHandle(&ship->gadgetsHandle, 2 * 30));
    std::memset(entries, 0, 60);
    entries[7] = 1;
    entries[12] = 80;
    entries[30 + 12] = 80;
    DREXL_UnRequest(entries);
    ship->additions.v[kSvMass] = 77;
    ship->thrustIndicator = 1;
    Tick();
    // The block was released before the tick, so its address is requested afresh instead of
    // reusing the old pointer.
    entries = static_cast<uint8_t*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    EXPECT_EQ(entries[12], 0);
    EXPECT_EQ(entries[30 + 12], 80);
    DREXL_UnRequest(entries);
    EXPECT_EQ(+ship->additions.v[kSvMass], 0);
    EXPECT_EQ(+ship->thrustIndicator, 0);
}

TEST_F(TickTest, DamagedSystemsOfASeenObjectSpark) {
    GalObj* ship = MakeShip(1);
    ship->seen = 3;
    // Byte 260 holds the number of systems, and 4-byte records start at 261 with the condition in
    // their second byte. Three systems need 261 + 12 = 273 bytes.
    auto* systems = static_cast<uint8_t*>(DREXL_NewHandle(&ship->systemsHandle, 261 + 4 * 3));
    std::memset(systems, 0, 261 + 12);
    systems[260] = 3;
    systems[261 + 1] = 100;  // whole
    systems[265 + 1] = 0;    // destroyed: sparks when the draw / step is below 30
    systems[269 + 1] = 29;   // sparks rarely
    DREXL_UnRequest(systems);
    // Sparks depend on a random draw, so many ticks are run and the counts are compared with each
    // other, not with exact numbers.
    Tick(400);
    int sparks[3] = {0, 0, 0};
    for (const auto& e : outputs.Of("sound"))
        if (e.value >= 0 && e.value < 3) ++sparks[e.value];
    EXPECT_EQ(sparks[0], 0);
    EXPECT_GT(sparks[1], sparks[2]);
    EXPECT_GT(sparks[1], 0);
    // The systems are still damaged, so silence from here on comes from seen being 0.
    ship->seen = 0;
    outputs.events.clear();
    Tick(50);
    EXPECT_TRUE(outputs.Of("sound").empty());
}

// ---- separation ----

TEST_F(TickTest, ShipJustComingIntoViewIsPushedAlongXUntilNoContact) {
    static int contacts = 0;
    contacts = 3;
    // Reports three contacts and then none, which ends the pushing. Later calls take the counter
    // below zero and still report no contact.
    GetTickServices().testContact = [](GalObj&) { return contacts-- > 0 ? 1 : 0; };
    GalObj* ship = MakeShip(1, 0);
    ship->radius = 500;
    ship->seen = 1;
    Tick();
    int32_t v[3];
    ASSERT_EQ(RelativeVector(v, ship->position, MakePosition(0, 0, 0)), 1);
    // One push is at least 8000 plus the radius of 500, with up to 32767 more. Three pushes
    // therefore total between 25500 and 123801.
    EXPECT_GE(v[0], 3 * (8000 + 500));
    EXPECT_LE(v[0], 3 * (8000 + 500 + 32767));
    EXPECT_EQ(v[1], 0);
}

struct SeparationCase {
    int kind;
    uint8_t seen;
    uint8_t grace;
    uint8_t dockingState;
    bool pushed;
};

class TickSeparation : public TickTest, public ::testing::WithParamInterface<SeparationCase> {};

// One contact is on offer in every row, and no velocity is set here, so a changed position means
// the object was pushed.
TEST_P(TickSeparation, OnlySolidMobileObjectsJustComingIntoViewAreSeparated) {
    const SeparationCase& c = GetParam();
    static int contacts = 0;
    contacts = 1;
    GetTickServices().testContact = [](GalObj&) { return contacts-- > 0 ? 1 : 0; };
    GalObj* o = MakeShip(c.kind, 0);
    o->seen = c.seen;
    o->graceCountdown = c.grace;
    o->dockingState = c.dockingState;
    const UniversePosition start = o->position;
    Tick();
    EXPECT_EQ(std::memcmp(&start, &o->position, sizeof start) != 0, +c.pushed);
}

// The first row is the reference. The seen rows show that 1 alone leads to a push, neither 0 nor
// 3; the others block it by grace, docking state or kind.
INSTANTIATE_TEST_SUITE_P(Cases, TickSeparation,
                         ::testing::Values(SeparationCase{1, 1, 0, 0, true}, SeparationCase{0, 1, 0, 0, true},
                                           SeparationCase{1, 3, 0, 0, false}, SeparationCase{1, 0, 0, 0, false},
                                           SeparationCase{1, 1, 4, 0, false}, SeparationCase{1, 1, 0, 6, false},
                                           SeparationCase{2, 1, 0, 0, false},    // base
                                           SeparationCase{16, 1, 0, 0, false})); // intangible flash

TEST_F(TickTest, NpcShipWithALookAheadContactStops) {
    static GalObj* current = nullptr;
    // Reports a contact for whichever object is tested, so the different outcome for the two ships
    // comes from their kinds. It also notes that the tested object is the current one during the
    // call.
    GetTickServices().testLookAhead = [](GalObj&) {
        current = CurrentObject();
        return 1;
    };
    GalObj* ship = MakeShip(47);
    ship->seen = 1;
    ship->velocity[0] = 5000;
    GalObj* player = MakeShip(0, 20000);
    player->seen = 1;
    player->velocity[0] = 5000;
    Tick();
    EXPECT_EQ(current, ship);
    EXPECT_EQ(+ship->velocity[0], 0);
    EXPECT_EQ(+player->velocity[0], 5000);
    EXPECT_EQ(CurrentObject(), nullptr);
}

TEST_F(TickTest, OverlappingAGateIsPushedOut) {
    GalObj* gate = Make(19, 0);
    gate->radius = 2000;
    gate->base.v[kSvHull] = 1;
    GalObj* ship = MakeShip(1, 100);
    // Called directly, without a tick, so no other step can move the ship.
    PushAwayFromGates(ship);
    int32_t v[3];
    ASSERT_EQ(RelativeVector(v, ship->position, gate->position), 1);
    // The lower bound is 10150, well beyond the gate's radius of 2000, which is why the second
    // call finds no overlap and changes nothing.
    EXPECT_GE(v[0], 100 + 8000 + 2050);
    // The previous position is moved along with the current one, so a comparison of the two does
    // not show the push as travel.
    EXPECT_EQ(std::memcmp(&ship->prevPosition, &ship->position, sizeof ship->position), 0);
    const UniversePosition after = ship->position;
    PushAwayFromGates(ship);  // clear of it now
    EXPECT_EQ(std::memcmp(&after, &ship->position, sizeof after), 0);
}

// ---- arena bounds ----

struct ArenaCase {
    int type, melee, arena;
    bool bounded;
};

class TickArena : public TickTest, public ::testing::WithParamInterface<ArenaCase> {};

TEST_P(TickArena, ShipCrossingTheArenaBoxIsPutBackAndBounced) {
    const ArenaCase& c = GetParam();
    SetGame(c.type, c.melee, c.arena);
    // The box is placed around the object with this id; without it the bounds have no effect, even
    // in a bounded game.
    Make(59, 0, 0, 0, kArenaCentreId);
    GalObj* ship = MakeShip(1, 60000);  // beyond the half size 50,500
    ship->velocity[0] = 2560;
    Tick();
    int32_t v[3];
    ASSERT_EQ(RelativeVector(v, ship->position, MakePosition(0, 0, 0)), 1);
    if (c.bounded) {
        EXPECT_LT(+ship->velocity[0], 0);
        // Velocity 2560 is 10 units a step. Bounced, it takes the ship from 60000 to 59990;
        // unbounded, the same speed takes it to 60010.
        EXPECT_EQ(v[0], 60000 - 10);  // put back, then moved by the bounced velocity
        EXPECT_EQ(outputs.Of("effect").size(), 1u);
    } else {
        EXPECT_EQ(+ship->velocity[0], 2560);
        EXPECT_EQ(v[0], 60010);
        EXPECT_TRUE(outputs.Of("effect").empty());
    }
}

// The arena number decides only when melee is 0, where 0 is bounded and 1 is not. With melee 1
// both arena values shown are bounded.
INSTANTIATE_TEST_SUITE_P(Games, TickArena,
                         ::testing::Values(ArenaCase{0, 0, 0, true},    // bounded deathmatch
                                           ArenaCase{0, 0, 1, false},   // unbounded deathmatch
                                           ArenaCase{0, 1, 0, true},    // hockey
                                           ArenaCase{0, 1, 2, true},    // hockey, any arena
                                           ArenaCase{0, 2, 0, false},   // solar-system arena
                                           ArenaCase{1, 0, 0, false}));  // story game

TEST_F(TickTest, ArenaBoxWithoutACentreDoesNothing) {
    // The same settings as the first bounded row above, so the missing centre object is the only
    // difference.
    SetGame(0, 0, 0);
    GalObj* ship = MakeShip(1, 60000);
    ship->velocity[0] = 2560;
    Tick();
    EXPECT_EQ(+ship->velocity[0], 2560);
}

TEST_F(TickTest, StationsAreNotBoundByTheArena) {
    SetGame(0, 0, 0);
    Make(59, 0, 0, 0, kArenaCentreId);
    // Kind 41 starts outside the box with the centre present and the game bounded, so its
    // unchanged velocity is due to its kind.
    GalObj* rock = MakeShip(41, 70000);
    rock->velocity[0] = 2560;
    Tick();
    EXPECT_EQ(+rock->velocity[0], 2560);
}
