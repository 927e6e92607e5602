// The munitions' ticks, creators and clean-up hooks, on objects built by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/flight/damage.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/munitions.h"
#include "universe/flight/munitions_local.h"
#include "universe/flight/weapon_templates.h"
#include "universe/gates/gate_record.h"
#include "universe/objects.h"
#include "universe/tests/test_tick_fixture.h"

namespace {

// Runs munitions through the tick loop on objects built by hand and checks what is left:
// positions, hull points, tail fields, handle blocks, and the hud and effect events in outputs.
// The fixture installs the munition handlers, and its helpers make pilots and gates. Objects can
// vanish during a tick, so tests that expect this keep unique ids and look them up again. Blocks
// behind a handle are requested, used and released before the next tick. V returns a copy of a
// field, so the test macros hold no reference into an object.
template <class T>
T V(T v) {
    return v;
}

class Munitions : public TickHarness {
protected:
    Munitions() {
        for (int model : {200, 201, 202, 100, 94, 3011, 10177, 65, 66, 6}) fixtureResources[model] = BuildModelFixture({float(model - 170)});
    }
    void SetUp() override {
        TickHarness::SetUp();
        SetSteps(1, 1);
        // A kind slot left empty runs a default that does nothing, so the munitions' own handlers
        // go in before a test ticks.
        InstallMunitionHandlers();
        // The shrapnel setting is global and the debris test changes it; TearDown puts the saved
        // value back.
        savedShrapnel_ = LiveSettings().gfx_shrapnel;
    }
    void TearDown() override {
        LiveSettings().gfx_shrapnel = savedShrapnel_;
        TickHarness::TearDown();
    }
    int32_t savedShrapnel_ = 0;
    // Looks the object up by unique id, because a pointer kept across a tick may refer to an
    // object that has been removed.
    bool Alive(uint32_t id) { return GetObjectByUniqueId(id) != nullptr; }
    // A character of the career flying the ship (state 4 player, 3 NPC).
    uint16_t Pilot(GalObj* ship, uint8_t career, uint8_t state = 3) {
        const uint16_t index = NewCharacter(-1);
        UniverseCharacter* c = CharacterAt(index);
        c->career = career;
        c->state = state;
        // The link goes both ways: the character holds the ship's unique id, and the ship holds
        // the character's index. Without a ship the character stands alone, which is enough to own
        // a flare or a base.
        if (ship) {
            c->ship = ship->uniqueId;
            ship->characterIndex = index;
        }
        return index;
    }
    // Clearing the record makes the gate start open; tests that need a busy gate close it
    // themselves.
    GalObj* Gate(int64_t x) {
        GalObj* g = Make(19, x);
        g->radius = 1000;
        g->base.v[kSvHull] = g->base.v[kSvMaxHull] = 1000;
        void* block = DREXL_NewHandle(&g->auxHandle, kGateRecordSize);
        std::memset(block, 0, kGateRecordSize);
        DREXL_UnRequest(block);
        return g;
    }
    bool Closed(const GalObj* gate) { return munitions::GateClosed(*gate); }
    // Counts over all events so far, so tests with several cases clear outputs.events between
    // them.
    int Huds(int message) const {
        int n = 0;
        for (const auto& e : outputs.Of("hud")) n += e.value == message;
        return n;
    }
    // Gives only the z part, which is the full distance just for shots fired straight along z.
    int32_t DistanceZ(const GalObj* a, const GalObj* from) {
        int32_t r[3];
        RelativeVector(r, a->position, from->position);
        return r[2];
    }
};

TEST_F(Munitions, ProjectileRangeIsSpeedTimesLifetime) {
    for (int row : {0, 1, 2, 3}) {
        const WeaponEntry& w = kWeaponTemplates[row];
        GalObj* ship = MakeShip(1);
        // Velocities are in 1/256 units per step, so the weapon's speed is multiplied by 256.
        const int32_t velocity[3] = {0, 0, w.speed * 256};
        ASSERT_GT(FireProjectile(ship, ship->position, 1000, w, velocity, 16, nullptr), 0);
        GalObj* shot = FirstOfKind(w.munitionKind);
        ASSERT_NE(shot, nullptr);
        const uint32_t id = shot->uniqueId;
        int32_t reach = 0;
        for (int t = 0; t < 1000 && Alive(id); ++t) {
            // Measured before each tick, so once the shot is gone, reach still holds its last
            // living position: speed times lifetime, which is 27,950 units for row 0.
            reach = DistanceZ(GetObjectByUniqueId(id), ship);
            Tick();
        }
        EXPECT_FALSE(Alive(id));
        EXPECT_EQ(reach, w.speed * w.lifetime) << w.name;
        ClearUniverse();
    }
    EXPECT_EQ(kWeaponTemplates[0].speed * kWeaponTemplates[0].lifetime, 27950);
}

TEST_F(Munitions, HitFlashOfSize320LastsThirteenTicks) {
    const int32_t a[3] = {100, 0, 0}, b[3] = {0, 100, 0};
    GalObj* flash = CreateHitFlash(MakePosition(0, 0, 0), a, b, 320);
    ASSERT_NE(flash, nullptr);
    const uint32_t id = flash->uniqueId;
    // The stored 20 is not the number of ticks the flash lives: it is still there after 12 and
    // gone after 13.
    EXPECT_EQ(GetTailI16(*flash, kHitFlashLifetime), 20);
    EXPECT_EQ(GetTailU32(*flash, kHitFlashColour), 0xFFFFFFu);
    EXPECT_EQ(V(flash->frame), 960);
    ASSERT_EQ(outputs.Of("effect").size(), 1u);
    EXPECT_EQ(outputs.Of("effect")[0].value, 19);
    Tick(12);
    EXPECT_TRUE(Alive(id));
    Tick();
    EXPECT_FALSE(Alive(id));
}

TEST_F(Munitions, CargoPodsSeenAndUnseen) {
    struct Case {
        uint8_t seen;
        int lastQuiet;  // ticks after which the pod is still whole
        int end;        // ticks after which it is gone (unseen) or killed (seen)
    };
    for (const Case& c : {Case{0, 1081, 1082}, Case{1, 4321, 4322}}) {
        GalObj* ship = MakeShip(1);
        const int32_t offset[3] = {0, 0, 500};
        GalObj* pod = CreateCargoPod(*ship, offset, 2, -1, "Canister", -1);
        ASSERT_NE(pod, nullptr);
        EXPECT_EQ(GetTailU32(*pod, kCargoPodDropper), V(ship->uniqueId));
        EXPECT_EQ(V(pod->base.v[kSvHull]), 15);
        EXPECT_EQ(V(pod->bayCount), 1);
        pod->seen = c.seen;
        const uint32_t id = pod->uniqueId;
        Tick(c.lastQuiet);
        ASSERT_TRUE(Alive(id));
        EXPECT_EQ(V(GetObjectByUniqueId(id)->base.v[kSvHull]), 15);
        // Set again so that the last tick judges the pod by the case's own value, whatever the
        // ticks before did to it.
        GetObjectByUniqueId(id)->seen = c.seen;
        Tick(c.end - c.lastQuiet);
        // An unseen pod is removed outright on tick 1082. A seen one only has its hull set to 0 on
        // tick 4322, so it can still be looked up here.
        if (c.seen) {
            ASSERT_TRUE(Alive(id));
            EXPECT_EQ(V(GetObjectByUniqueId(id)->base.v[kSvHull]), 0);  // the death pass ends it
        } else {
            EXPECT_FALSE(Alive(id));
        }
        ClearUniverse();
    }
}

TEST_F(Munitions, FlareBeatsTheTargetByTheIntegerScore) {
    struct Case {
        int32_t flareRadius, flareDistance;
        int32_t flareHull;
        bool ownFlare;  // the flare belongs to the target's pilot
        bool flareWins;
    };
    // A score is distance / radius in integers, and a flare's is divided by 35 as well; the lower
    // score wins. The target scores 100000 / 1000 = 100, so the second flare, at 360000 / 100 / 35
    // = 102, just loses.
    const Case cases[] = {
        {100, 1000, 2, true, true},      // 10 / 35 = 0 beats 100
        {100, 360000, 2, true, false},   // 3600 / 35 = 102
        {0, 1000, 2, true, true},        // radius 0 counts as 1: 28
        {100, 1000, 0, true, false},     // a dead flare is no lure
        {100, 1000, 2, false, false},    // another ship's flare
    };
    for (const Case& c : cases) {
        GalObj* missile = Make(4);
        GalObj* target = MakeShip(1, 0);
        target->position = MakePosition(0, 0, 100000);
        // The position was written directly, so the neighbour data has to be brought up to date by
        // hand.
        UpdateNeighbours(target);
        target->radius = 1000;
        const uint16_t pilot = Pilot(target, 1);
        const uint16_t other = Pilot(nullptr, 1);
        GalObj* flare = Make(kFlareMunitionKind, 0, 0, c.flareDistance);
        flare->radius = c.flareRadius;
        flare->base.v[kSvHull] = c.flareHull;
        // A flare counts only if it belongs to the target's own pilot. ownerCharacter holds a
        // character index, not a ship's id.
        flare->ownerCharacter = c.ownFlare ? pilot : other;
        // The key can be changed by the call: it becomes -1 when a flare is chosen and stays 3
        // when the target is kept.
        int16_t key = 3;
        GalObj* chosen = FindMissileTarget(*missile, target, key);
        EXPECT_EQ(chosen, c.flareWins ? flare : target) << c.flareRadius << " at " << c.flareDistance;
        EXPECT_EQ(key, c.flareWins ? -1 : 3);
        ClearUniverse();
    }
    int16_t key = 0;
    GalObj* missile = Make(4);
    EXPECT_EQ(FindMissileTarget(*missile, nullptr, key), nullptr);
}

TEST_F(Munitions, MissileHomesOnItsTarget) {
    const WeaponEntry& w = kWeaponTemplates[4];
    GalObj* ship = MakeShip(1);
    GalObj* target = MakeShip(1);
    target->position = MakePosition(30000, 0, 30000);
    UpdateNeighbours(target);
    const int32_t none[3] = {0, 0, 0};
    GalObj* missile = nullptr;
    ASSERT_EQ(LaunchMissile(ship, ship->position, 0, w, &missile, target, -1, none, 16, nullptr), 128);
    const uint32_t id = missile->uniqueId;
    // Starts at the largest value, so a missile that vanishes on its first tick fails the check
    // below instead of passing it.
    int32_t closest = INT32_MAX;
    for (int t = 0; t < w.lifetime && Alive(id); ++t) {
        Tick();
        // The missile may have ended during this tick, so it is looked up before it is measured.
        if (GalObj* m = GetObjectByUniqueId(id)) {
            int32_t r[3];
            RelativeVector(r, target->position, m->position);
            closest = std::min(closest, ApproxLength3D(r[0], r[1], r[2]));
        }
    }
    EXPECT_LT(closest, 2000);
}

TEST_F(Munitions, MineParksWhenSlowAndCirclesBackWhenFast) {
    struct Case {
        int32_t speed;  // toward the point, 1/256 units per step
        bool parksAtOnce;
    };
    for (const Case& c : {Case{0, true}, Case{8000, false}}) {
        GalObj* station = Make(2);
        station->radius = 500;
        GalObj* mine = Make(44, 0, 0, -40);
        // 8000 / 256 is about 31 units a step, too fast for the mine to park on the first tick.
        // With speed 0 it parks at once, 40 units from the station's centre.
        mine->velocity[2] = c.speed;
        SetTailU32(*mine, kMineTarget, station->uniqueId);
        SetTailI16(*mine, kMineTargetKey, -1);
        mine->base.v[kSvHull] = 2;
        Tick();
        const bool parked = mine->velocity[0] == 0 && mine->velocity[1] == 0 && mine->velocity[2] == 0;
        EXPECT_EQ(parked, c.parksAtOnce) << c.speed;
        if (!c.parksAtOnce) {
            int32_t farthest = 0;
            bool back = false;
            for (int t = 0; t < 3000 && !back; ++t) {
                Tick();
                int32_t r[3];
                RelativeVector(r, mine->position, station->position);
                farthest = std::max(farthest, ApproxLength3D(r[0], r[1], r[2]));
                back = mine->velocity[0] == 0 && mine->velocity[1] == 0 && mine->velocity[2] == 0;
            }
            // More than 50 units out, against a start at 40, shows that the mine really flew off
            // before it came back.
            EXPECT_GT(farthest, 50);
            EXPECT_TRUE(back) << "the mine never came back to its point";
        }
        ClearUniverse();
    }
}

TEST_F(Munitions, MineWithoutTargetIsKilled) {
    GalObj* mine = Make(44);
    mine->base.v[kSvHull] = 2;
    // No station is made for unique id 12345, so the mine has no target to find. The tick sets its
    // hull to 0 but leaves the object in place.
    SetTailU32(*mine, kMineTarget, 12345);
    Tick();
    EXPECT_EQ(V(mine->base.v[kSvHull]), 0);
}

TEST_F(Munitions, DefencePodFiresAfterItsFirstRetargetThenEveryFortyTicks) {
    GalObj* station = Make(2, -1000);
    station->radius = 500;
    GalObj* pod = Make(45);
    pod->base.v[kSvHull] = 20;
    munitions::DefencePodRecord record{};
    record.key = -1;
    record.target = station->uniqueId;
    record.state = 1;
    record.gun = 7;
    // The pod's faction is matched against a pilot's career: the ship of career 7 is nearer, at
    // 3000 units, but the pod picks the one of career 1 at 10000.
    record.faction = 7;
    record.forward = 260, record.lateral = 130, record.turn = 100;
    void* block = DREXL_NewHandle(&pod->auxHandle, kDefencePodRecordSize);
    std::memcpy(block, &record, sizeof record);
    DREXL_UnRequest(block);
    // The pod's point is the station's centre: let it sit there, still.
    pod->position = station->position;
    GalObj* enemy = MakeShip(1, -1000);
    enemy->position = MakePosition(-1000, 0, 10000);
    UpdateNeighbours(enemy);
    Pilot(enemy, 1);
    GalObj* friendly = MakeShip(1, -1000);
    friendly->position = MakePosition(-1000, 0, 3000);
    UpdateNeighbours(friendly);
    Pilot(friendly, 7);
    std::vector<int> shots;
    for (int t = 1; t <= 100; ++t) {
        // Events pile up from tick to tick, so only those from this index on belong to the current
        // tick; the pod's own are picked out by unique id.
        const size_t before = outputs.Of("effect").size();
        Tick();
        for (size_t i = before; i < outputs.Of("effect").size(); ++i)
            if (outputs.Of("effect")[i].object == pod->uniqueId) shots.push_back(t);
    }
    // Nothing is fired on tick 1; the shots come on tick 2 and then 40 ticks apart.
    EXPECT_EQ(shots, (std::vector<int>{2, 42, 82}));
    munitions::DefencePodRecord after;
    const void* raw = DREXL_RequestHandle(pod->auxHandle, kDrexlMustExist);
    std::memcpy(&after, raw, sizeof after);
    DREXL_UnRequest(raw);
    EXPECT_EQ(V(after.state), 2);
    EXPECT_EQ(V(after.enemy), V(enemy->uniqueId));
}

TEST_F(Munitions, PvgAtABusyOrBlockedGateTellsThePilot) {
    enum Blocker { kNone, kStation, kStranger, kWingman };
    struct Case {
        bool busy;
        Blocker blocker;
        int hud;
        int fields;
    };
    // Each row gives the gate's state, what stands near the vortex, the expected hud message (12
    // for a busy gate, 62 for a blocked way) and the number of jump fields that appear.
    for (const Case& c : {Case{false, kNone, 0, 2}, Case{true, kNone, 12, 0}, Case{false, kStation, 62, 0},
                          Case{false, kStranger, 62, 0}, Case{false, kWingman, 0, 2}}) {
        GalObj* gate = Gate(3000000);
        GalObj* ship = MakeShip(0, 0);
        const uint16_t pilot = Pilot(ship, 7, 4);
        if (c.busy) munitions::SetGateClosed(gate, true);
        if (c.blocker == kStation) {
            // The pvg stands at 200,000, so this station is 20,000 units from it; the NPC ship
            // below is 5,000 away.
            GalObj* rock = Make(2, 200000 + 20000);
            rock->radius = 1000;
        } else if (c.blocker != kNone) {
            // An NPC ship beside the vortex: one flying in the owner's formation does not count.
            GalObj* npc = MakeShip(1, 205000);
            uint16_t handle = 0;
            auto* ai = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
            std::memset(static_cast<void*>(ai), 0, kAIRecordSize);
            // leaderId is matched with the 16-bit object id, not the unique id. The cleared record
            // would name id 0 as leader, so a stranger gets -1.
            ai->leaderId = c.blocker == kWingman ? static_cast<int16_t>(ship->id) : int16_t(-1);
            DREXL_UnRequest(ai);
            npc->auxHandle = handle;
        }
        GalObj* pvg = Make(48, 200000);
        pvg->base.v[kSvHull] = pvg->base.v[kSvMaxHull] = 2;
        pvg->ownerCharacter = pilot;
        SetTailU32(*pvg, kPvgGate, gate->uniqueId);
        // With a countdown of 1 the pvg acts on the next tick, and it is gone after that tick
        // whether or not the fields open.
        SetTailI16(*pvg, kPvgCountdown, 1);
        SetTailU8(*pvg, kPvgGadget, 255);
        const uint32_t id = pvg->uniqueId;
        Tick();
        EXPECT_FALSE(Alive(id));
        EXPECT_EQ(Huds(12), c.hud == 12 ? 1 : 0);
        EXPECT_EQ(Huds(62), c.hud == 62 ? 1 : 0);
        // Success makes two fields, kind 62 linked to the gate and kind 15 linked to the first
        // field; failure makes none.
        EXPECT_EQ(CountOfKind(62) + CountOfKind(15), c.fields);
        if (c.fields) {
            EXPECT_TRUE(Closed(gate));
            EXPECT_EQ(GetTailU32(*FirstOfKind(62), kJumpFieldLink), V(gate->uniqueId));
            EXPECT_EQ(GetTailU32(*FirstOfKind(15), kJumpFieldLink), V(FirstOfKind(62)->uniqueId));
        }
        ClearUniverse();
        outputs.events.clear();
    }
}

TEST_F(Munitions, SecondPvgAtTheSameGateFindsItBusy) {
    GalObj* gate = Gate(3000000);
    GalObj* ship = MakeShip(0, 0);
    const uint16_t pilot = Pilot(ship, 7, 4);
    // Countdowns of 1 and 2 make the two act on successive ticks, so the second meets the gate
    // that the first has closed.
    for (int i = 0; i < 2; ++i) {
        GalObj* pvg = Make(48, 200000 + i * 500000);
        pvg->base.v[kSvHull] = pvg->base.v[kSvMaxHull] = 2;
        pvg->ownerCharacter = pilot;
        SetTailU32(*pvg, kPvgGate, gate->uniqueId);
        SetTailI16(*pvg, kPvgCountdown, static_cast<int16_t>(1 + i));
        SetTailU8(*pvg, kPvgGadget, 255);
    }
    Tick();
    EXPECT_EQ(CountOfKind(62), 1);
    EXPECT_EQ(Huds(12), 0);
    Tick();
    EXPECT_EQ(CountOfKind(62), 1);
    EXPECT_EQ(Huds(12), 1);
}

TEST_F(Munitions, NpcOwnerLocksOntoTheVortexItOpened) {
    GalObj* gate = Gate(3000000);
    GalObj* ship = MakeShip(1, 0);
    uint16_t handle = 0;
    auto* ai = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
    std::memset(static_cast<void*>(ai), 0, kAIRecordSize);
    DREXL_UnRequest(ai);
    ship->auxHandle = handle;
    const uint16_t pilot = Pilot(ship, 7, 3);
    GalObj* pvg = Make(48, 200000);
    pvg->base.v[kSvHull] = pvg->base.v[kSvMaxHull] = 2;
    pvg->ownerCharacter = pilot;
    SetTailU32(*pvg, kPvgGate, gate->uniqueId);
    SetTailI16(*pvg, kPvgCountdown, 1);
    SetTailU8(*pvg, kPvgGadget, 255);
    Tick();
    ASSERT_NE(FirstOfKind(62), nullptr);
    ai = static_cast<AIRecord*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
    // The ship's jump goal is the new field of kind 62, not the gate the pvg was aimed at.
    EXPECT_EQ(V(ai->jumpGate), V(FirstOfKind(62)->uniqueId));
    DREXL_UnRequest(ai);
}

TEST_F(Munitions, JumpFieldPairEndsTogether) {
    GalObj* gate = Gate(3000000);
    GalObj* anchor = Make(2);
    // The order matters: this field takes the gate as its far end, and the second one needs this
    // field to exist, because it is linked to it.
    GalObj* a = CreateJumpField(*anchor, *gate, true, 62);
    ASSERT_NE(a, nullptr);
    GalObj* b = CreateJumpField(*gate, *a, false, 15);
    ASSERT_NE(b, nullptr);
    const uint32_t ia = a->uniqueId, ib = b->uniqueId;
    EXPECT_TRUE(Closed(gate));
    Tick(kJumpFieldLife - 1);
    EXPECT_TRUE(Alive(ia));
    EXPECT_TRUE(Alive(ib));
    // One tick ends both fields and opens the gate again; neither may outlast the other.
    Tick();
    EXPECT_FALSE(Alive(ia));
    EXPECT_FALSE(Alive(ib));
    EXPECT_FALSE(Closed(gate));
}

TEST_F(Munitions, FilteredJumpFieldRefusesCapitalShips) {
    struct Case {
        int field;
        uint8_t ship;
        bool sent;
    };
    // Kind 47 is turned away only by the filtered field, kind 62. Field kind 15 lets it through,
    // and a ship of kind 1 passes field 62.
    for (const Case& c : {Case{62, 47, false}, Case{62, 1, true}, Case{15, 47, true}}) {
        GalObj* gate = Gate(3000000);
        GalObj* anchor = Make(2);
        CreateJumpField(*anchor, *gate, true, c.field);
        GalObj* ship = MakeShip(c.ship, 5000);
        // After 70 ticks the ship has not yet been moved to the gate; the 71st tick decides.
        Tick(70);
        int32_t r[3];
        ASSERT_EQ(RelativeVector(r, ship->position, gate->position), 1);
        EXPECT_NE(r[0], 0);
        Tick();
        // Sent through: the ship is at the exit gate (it started 3,000,000 away), wherever near
        // the gate the transfer places it.
        const bool atGate = RelativeVector(r, ship->position, gate->position) && ApproxLength3D(r[0], r[1], r[2]) <= 100000;
        EXPECT_EQ(atGate, c.sent) << c.field << " " << int(c.ship) << " at " << r[0] << "," << r[1] << "," << r[2];
        if (c.sent) {
            const auto* record = static_cast<const GateRecord*>(DREXL_RequestHandle(gate->auxHandle, kDrexlMustExist));
            EXPECT_EQ(V(record->countdown), 240);
            DREXL_UnRequest(record);
        }
        ClearUniverse();
    }
}

TEST_F(Munitions, BeamsDecayAndDebrisExpires) {
    GalObj* beam = Make(20);
    beam->radius = 50;
    GalObj* mining = Make(52);
    mining->radius = 75;
    for (GalObj* o : {beam, mining}) o->base.v[kSvHull] = o->base.v[kSvMaxHull] = 2;
    const uint32_t ib = beam->uniqueId, im = mining->uniqueId;
    // The radii halve in integers each tick. One beam is gone at 12, while the other still lives
    // at 18 and goes at 9, so a beam ends at some radius below 18.
    Tick(1);  // 25 and 37
    EXPECT_TRUE(Alive(ib));
    Tick(1);  // 12 and 18
    EXPECT_FALSE(Alive(ib));
    EXPECT_TRUE(Alive(im));
    Tick(1);  // 9
    EXPECT_FALSE(Alive(im));

    const int32_t v[3] = {0, 0, 0};
    LiveSettings().gfx_shrapnel = 50;
    // A burst of 30 gives 20 pieces at setting 50, and a later burst at setting 0 gives none.
    SpawnDebrisBurst(30, 1000, MakePosition(0, 0, 0), v);
    EXPECT_EQ(CountOfKind(17), 20);
    ObjectIterator it(universe, kGroupO);
    while (GalObj* d = it.Next()) {
        if (d->kind != 17) continue;
        const int16_t life = GetTailI16(*d, kDebrisLifetime);
        EXPECT_GE(life, 48);
        EXPECT_LE(life, 111);
        // On each axis a piece either stands still or moves at 500 to 1000 in either direction,
        // and the stored velocity is 16 times that.
        for (int a = 0; a < 3; ++a) {
            const int32_t r = d->velocity[a] / 16;
            EXPECT_TRUE(r == 0 || (std::abs(r) >= 500 && std::abs(r) <= 1000)) << r;
        }
    }
    // Longer than the longest life allowed above, 111 ticks, so no piece may be left.
    Tick(113);
    EXPECT_EQ(CountOfKind(17), 0);
    LiveSettings().gfx_shrapnel = 0;
    SpawnDebrisBurst(5, 1000, MakePosition(0, 0, 0), v);
    EXPECT_EQ(CountOfKind(17), 0);
}

TEST_F(Munitions, SpyProbeFliesOutUnfoldsAndBrakes) {
    GalObj* probe = Make(49);
    probe->base.v[kSvHull] = probe->base.v[kSvMaxHull] = 5;
    // A header of 76 bytes, then 24 bytes for each of five nodes.
    constexpr int32_t kBlock = 76 + 24 * 5;
    void* block = DREXL_NewHandle(&probe->modelStateHandle, kBlock);
    std::memset(block, 0, kBlock);
    DREXL_UnRequest(block);
    // Reads one angle of a node. The argument which counts from 1, and the angles begin 12 bytes
    // into the node's record, so node 2, angle 1 is at 76 + 48 + 12 = 136.
    auto angle = [&](int node, int which) {
        const auto* b = static_cast<const uint8_t*>(DREXL_RequestHandle(probe->modelStateHandle, kDrexlMustExist));
        float v;
        std::memcpy(&v, b + 76 + 24 * node + 12 + 4 * (which - 1), 4);
        DREXL_UnRequest(b);
        return v;
    };
    Tick(121);
    EXPECT_EQ(GetTailU8(*probe, kSpyProbeState), 1);
    // Each tick adds 256, one unit of speed, so 121 ticks give 30976.
    EXPECT_EQ(V(probe->velocity[2]), 121 * 256);  // pushed along its heading every tick
    Tick(40);  // -1.0 in steps of 0.025
    // 40 steps of 0.025 make 1.0; the limits of 0.99 leave room for rounding in the repeated float
    // sums.
    EXPECT_LE(angle(1, 2), -0.99f);
    EXPECT_GE(angle(2, 1), 0.99f);
    EXPECT_GE(angle(3, 2), 0.99f);
    EXPECT_EQ(angle(0, 1), 0.0f);  // the root record is not an unfolding node
    Tick(2);
    EXPECT_EQ(GetTailU8(*probe, kSpyProbeState), 2);
    Tick(130);
    // Braking has to end at exactly 0 and not carry the probe backwards.
    EXPECT_EQ(V(probe->velocity[2]), 0);
}

TEST_F(Munitions, PuckIsUnbreakableAndSlowsAndMarkersFollowTheMeleeType) {
    GalObj* puck = CreateHockeyPuck(MakePosition(0, 0, 0), -1);
    ASSERT_NE(puck, nullptr);
    EXPECT_EQ(V(puck->base.v[kSvHull]), 2147483647);
    EXPECT_EQ(V(puck->base.v[kSvMass]), 4000);
    EXPECT_EQ(std::string(puck->name), "Puck");
    puck->velocity[0] = 40000;
    Tick();
    // One tick takes 100 off 40000, a loss of one part in 400.
    EXPECT_EQ(V(puck->velocity[0]), 39900);
    for (int melee : {0, 1}) {
        SetGame(1, melee, 0);
        const int32_t offset[3] = {0, 100, 0};
        GalObj* marker = CreatePassiveMarker(*puck, offset);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(V(marker->modelId), melee == 1 ? 66 : 65);
        EXPECT_EQ(V(marker->characterIndex), 0xFFFF);
    }
}

TEST_F(Munitions, MarineShuttleLeavesItsBaseWithMarinesFromItsStock) {
    GalObj* base = Make(2);
    uint16_t handle = 0;
    auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
    std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
    // A stock of 5 less the 3 marines asked for leaves the 2 checked at the end.
    block->gadgetStock[219] = 5;
    DREXL_UnRequest(block);
    base->baseBlockHandle = handle;
    GalObj* target = Make(47, 50000);
    GalObj* shuttle = CreateMarineShuttle(*base, *target, 3);
    ASSERT_NE(shuttle, nullptr);
    EXPECT_EQ(V(shuttle->kind), 43);
    EXPECT_EQ(V(shuttle->dockingState), 6);
    EXPECT_EQ(V(shuttle->dockedAt), V(base->uniqueId));
    // The tail holds the ship the shuttle is sent to, while its only order, of kind 11, names the
    // base it starts from.
    EXPECT_EQ(GetTailU32(*shuttle, kTailTarget), V(target->uniqueId));
    EXPECT_EQ(std::string(shuttle->name), "HPP");
    auto* ai = static_cast<AIRecord*>(DREXL_RequestHandle(shuttle->auxHandle, kDrexlMustExist));
    ASSERT_EQ(V(ai->orderCount), 1);
    EXPECT_EQ(V(ai->orders[0].kind), 11);
    EXPECT_EQ(V(ai->orders[0].target), V(base->uniqueId));
    DREXL_UnRequest(ai);
    block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    EXPECT_EQ(V(block->gadgetStock[219]), 2);
    DREXL_UnRequest(block);
}

// The shuttle a base launches is flown by a marine of the base's career.
TEST_F(Munitions, LaunchedShuttleIsFlownByAMarineOfTheBasesCareer) {
    GalObj* base = Make(2);
    const uint16_t owner = Pilot(nullptr, 8);
    base->characterIndex = owner;
    GalObj* target = Make(47, 50000);
    GalObj* shuttle = LaunchMarineShuttle(*base, *target, 0);
    ASSERT_NE(shuttle, nullptr);
    // The base's own character must not end up flying the shuttle: a new one is made, and the
    // base's stays recorded as the shuttle's owner.
    ASSERT_NE(V(shuttle->characterIndex), V(owner));
    const UniverseCharacter* marine = CharacterAt(shuttle->characterIndex);
    ASSERT_NE(marine, nullptr);
    EXPECT_EQ(V(marine->state), 3);
    EXPECT_EQ(V(marine->career), 8);
    EXPECT_EQ(V(marine->ship), V(shuttle->uniqueId));
    EXPECT_STREQ(marine->name, "Marine");
    EXPECT_EQ(V(shuttle->ownerCharacter), V(owner));
    // The marines' pilot record, byte for byte where it is fixed; the timers are random draws.
    ASSERT_GE(DREXL_HandleSize(marine->auxHandle), 97);
    // The highest byte read below is 87, so with at least 97 bytes the reads stay inside the
    // block.
    auto* p = static_cast<const uint8_t*>(DREXL_RequestHandle(marine->auxHandle, kDrexlMustExist));
    const struct {
        int at;
        uint8_t value;
    } bytes[] = {{0, 0}, {5, 75}, {27, 75}, {28, 25}, {29, 50}, {31, 100}, {32, 100}, {33, 95},
                 {83, 1}, {84, 2}, {85, 3}, {86, 4}, {87, 5}, {38, 255}, {39, 255}, {40, 255}, {41, 255}};
    for (const auto& b : bytes) EXPECT_EQ(p[b.at], b.value) << "byte " << b.at;
    const struct {
        int at;
        int32_t below;
    } timers[] = {{42, 720}, {46, 2160}, {54, 768}, {58, 2880}};
    for (const auto& t : timers) {
        int32_t v;
        // The offsets 42, 46, 54 and 58 are not multiples of 4, so the value is copied out instead
        // of being read through an int32_t pointer.
        std::memcpy(&v, p + t.at, 4);
        EXPECT_GE(v, 0) << t.at;
        EXPECT_LT(v, t.below) << t.at;
    }
    DREXL_UnRequest(p);
    auto* ai = static_cast<AIRecord*>(DREXL_RequestHandle(shuttle->auxHandle, kDrexlMustExist));
    EXPECT_EQ(V(ai->launched), 1);
    DREXL_UnRequest(ai);
}

// A vortex that cannot open (busy gate, blocked way) ends an NPC owner's wait for it.
TEST_F(Munitions, AFailedVortexEndsTheNpcOwnersWaitForIt) {
    struct Case {
        bool busy;
        uint8_t kind;
        uint8_t wantedAfter;
    };
    // Kinds 1, 47 and 56 are the NPC ship kinds, and a busy gate clears vortexWanted for each of
    // them. When the vortex opens, as in the last row, it stays 1.
    for (const Case& c : {Case{true, 1, 0}, Case{true, 47, 0}, Case{true, 56, 0}, Case{false, 1, 1}}) {
        GalObj* gate = Gate(3000000);
        if (c.busy) munitions::SetGateClosed(gate, true);
        GalObj* ship = MakeShip(c.kind, 0);
        auto* ai = static_cast<AIRecord*>(DREXL_NewHandle(&ship->auxHandle, kAIRecordSize));
        InitAIRecord(*ai);
        ai->vortexWanted = 1;
        DREXL_UnRequest(ai);
        GalObj* pvg = Make(48, 200000);
        pvg->base.v[kSvHull] = pvg->base.v[kSvMaxHull] = 2;
        pvg->ownerCharacter = Pilot(ship, 7, 3);
        SetTailU32(*pvg, kPvgGate, gate->uniqueId);
        SetTailI16(*pvg, kPvgCountdown, 1);
        SetTailU8(*pvg, kPvgGadget, 255);
        Tick();
        ai = static_cast<AIRecord*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
        EXPECT_EQ(V(ai->vortexWanted), c.wantedAfter) << int(c.kind) << " busy " << c.busy;
        DREXL_UnRequest(ai);
        // The pilot has state 3, an NPC, so a failure must not put any message on the hud.
        EXPECT_EQ(Huds(12) + Huds(62), 0);
        ClearUniverse();
        outputs.events.clear();
    }
}

TEST_F(Munitions, CleanUpHooksFreeSlotsAndDropReferences) {
    GalObj* station = Make(2);
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, kBaseBlockSize);
    std::memset(block, 0, kBaseBlockSize);
    DREXL_UnRequest(block);
    station->baseBlockHandle = handle;
    GalObj* mine = Make(44, 100);
    SetTailU32(*mine, kMineTarget, station->uniqueId);
    GalObj* missile = Make(12, 200);
    SetTailU32(*missile, kMissileTarget, station->uniqueId);
    GalObj* pod = Make(54, 300);
    pod->base.v[kSvHull] = 10;
    SetTailU32(*pod, kTailCounter, station->uniqueId);
    auto* base = static_cast<BaseBlock*>(DREXL_RequestHandle(station->baseBlockHandle, kDrexlMustExist));
    const uint32_t mineId = mine->uniqueId;
    // Slot 3 and not 0, so the hook has to find the mine's unique id in the list.
    base->mines[3] = mineId;
    DREXL_UnRequest(base);

    GalObj* shuttle = Make(43, 400);
    SetTailU32(*shuttle, kTailTarget, station->uniqueId);
    // The hooks are called directly, without removing any object. MineRemoved takes the mine
    // itself; the other three take the station, the object that the rest point at.
    MineRemoved(*mine);
    MissileTargetGone(*station);
    BoardingTargetGone(*station);
    MarineShuttleRemoved(*station);
    EXPECT_EQ(GetTailU32(*shuttle, kTailTarget), 0u);
    base = static_cast<BaseBlock*>(DREXL_RequestHandle(station->baseBlockHandle, kDrexlMustExist));
    EXPECT_EQ(V(base->mines[3]), 0u);
    DREXL_UnRequest(base);
    // The missile only loses its target, while the boarding pod loses its hull.
    EXPECT_EQ(GetTailU32(*missile, kMissileTarget), 0u);
    EXPECT_EQ(V(pod->base.v[kSvHull]), 0);
}

// A destroyed marine shuttle leaves its target base's list of incoming shuttles.
TEST_F(Munitions, ADestroyedShuttleLeavesItsBasesIncomingList) {
    GalObj* base = Make(2);
    uint16_t handle = 0;
    auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
    std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
    DREXL_UnRequest(block);
    base->baseBlockHandle = handle;
    GalObj* shuttle = MakeShip(43, 5000);
    GalObj* other = MakeShip(43, 9000);
    SetTailU32(*shuttle, kTailTarget, base->uniqueId);
    SetTailU32(*other, kTailTarget, base->uniqueId);
    const uint32_t otherId = other->uniqueId;
    block = static_cast<BaseBlock*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    block->shuttles[1] = shuttle->uniqueId;
    block->shuttles[4] = otherId;
    DREXL_UnRequest(block);
    DestroyObject(shuttle, DestroyOptions{.noBlast = true});
    block = static_cast<BaseBlock*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    // The slot is set to 0 and the list is not closed up: the other shuttle stays in slot 4.
    EXPECT_EQ(V(block->shuttles[1]), 0u);
    EXPECT_EQ(V(block->shuttles[4]), otherId);
    DREXL_UnRequest(block);
}

TEST_F(Munitions, TorpedoGoneLowersItsPilotsCountNotBelowZero) {
    GalObj* ship = MakeShip(0);
    void* raw = DREXL_NewHandle(&ship->auxHandle, kPlayerPilotStateSize);
    std::memset(raw, 0, kPlayerPilotStateSize);
    DREXL_UnRequest(raw);
    const uint16_t pilot = Pilot(ship, 7, 4);
    auto count = [&] {
        const auto* p = static_cast<const uint8_t*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
        // The torpedo count is one signed byte inside the pilot state. Without the cast a count of
        // -1 would read as 255.
        const int8_t n = static_cast<int8_t>(p[2644]);
        DREXL_UnRequest(p);
        return n;
    };
    auto set = [&](int8_t n) {
        auto* p = static_cast<uint8_t*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
        p[2644] = static_cast<uint8_t>(n);
        DREXL_UnRequest(p);
    };
    set(1);
    GalObj* torpedo = Make(12, 1000);
    torpedo->ownerCharacter = pilot;
    // The torpedo leads to the count through its owner character and that character's ship. The
    // second call finds 0 and must leave it there.
    MissileTargetGone(*torpedo);
    EXPECT_EQ(count(), 0);
    MissileTargetGone(*torpedo);
    EXPECT_EQ(count(), 0);
}

// Rocks hold still; the spinning one (model 4509) turns its first animated node by 0.01 a tick.
TEST_F(Munitions, RocksHoldStillAndTheSpinningOneTurns) {
    for (int16_t model : {int16_t(4509), int16_t(4501)}) {
        GalObj* rock = Make(41, 5000);
        rock->modelId = model;
        rock->base.v[kSvHull] = rock->base.v[kSvMaxHull] = 1000;
        rock->velocity[0] = 900;
        rock->yawRate = 40;
        rock->rollRate = -7;
        // Room for the header and a single node, whose first angle is the one the spinning rock
        // turns.
        constexpr int32_t kBlock = 76 + 24;
        auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&rock->modelStateHandle, kBlock));
        std::memset(block, 0, kBlock);
        DREXL_UnRequest(block);
        Tick(10);
        EXPECT_EQ(V(rock->velocity[0]), 0) << model;
        EXPECT_EQ(V(rock->yawRate), 0) << model;
        EXPECT_EQ(V(rock->rollRate), 0) << model;
        block = static_cast<uint8_t*>(DREXL_RequestHandle(rock->modelStateHandle, kDrexlMustExist));
        float angle;
        std::memcpy(&angle, block + 76 + 12, 4);
        DREXL_UnRequest(block);
        // Ten ticks of 0.01 give 0.1 for model 4509; the other model must not turn at all.
        EXPECT_NEAR(angle, model == 4509 ? 0.1f : 0.0f, 1e-5f) << model;
        ClearUniverse();
    }
}

TEST_F(Munitions, CopiedMotionIsVelocityOrientationAndSpin) {
    GalObj* from = Make(17, 100);
    from->velocity[0] = 1;
    from->velocity[1] = -2;
    from->velocity[2] = 3;
    from->orientation = Orientation{100, 200, 300};
    from->yawRate = 4;
    from->pitchRate = 5;
    from->rollRate = 6;
    GalObj* to = Make(17, 900);
    const UniversePosition at = to->position;
    CopyObjectMotion(*to, *from);
    EXPECT_EQ(std::memcmp(to->velocity, from->velocity, sizeof to->velocity), 0);
    EXPECT_EQ(V(to->orientation.yaw), 100);
    EXPECT_EQ(V(to->orientation.pitch), 200);
    EXPECT_EQ(V(to->orientation.roll), 300);
    EXPECT_EQ(V(to->yawRate), 4);
    EXPECT_EQ(V(to->pitchRate), 5);
    EXPECT_EQ(V(to->rollRate), 6);
    EXPECT_EQ(std::memcmp(&to->position, &at, sizeof at), 0);  // the place stays
}

TEST_F(Munitions, ResetKeepsPlacementAndTheNeighbourRegistry) {
    GalObj* o = Make(17, 123);
    o->velocity[0] = 7;
    o->base.v[kSvHull] = 9;
    // Gives the object a systems handle, so the check for 0 at the end shows that the reset
    // dropped it.
    void* block = DREXL_NewHandle(&o->systemsHandle, 300);
    DREXL_UnRequest(block);
    const uint32_t unique = o->uniqueId, registry = o->neighbourRegistry;
    const UniversePosition p = o->position;
    ResetObjectKeepingPlacement(*o);
    // Identity, place and neighbour registry survive the reset, so the object can still be found
    // where it was, while motion, hull and systems go to 0.
    EXPECT_EQ(V(o->uniqueId), unique);
    EXPECT_EQ(V(o->neighbourRegistry), registry);
    EXPECT_EQ(std::memcmp(&o->position, &p, sizeof p), 0);
    EXPECT_EQ(V(o->velocity[0]), 0);
    EXPECT_EQ(V(o->base.v[kSvHull]), 0);
    EXPECT_EQ(V(o->systemsHandle), 0);
}

}  // namespace
