// Hits and their fall-off, difficulty and team rules, the capital floor, armour absorption and
// system wear on a small two-system model, the ordered destruction with its marker, and the
// pods that melee games never drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "tools/textc/textcompile.h"
#include "universe/flight/damage.h"
#include "universe/flight/pilot_state.h"
#include "universe/ship/systems_block.h"
#include "universe/tick_services.h"
#include "universe/tests/test_tick_fixture.h"

namespace {

// Key into fixtureResources for the model that the fixture's constructor builds. A ship gets that
// model only when a test sets its modelId to this value, as the armour test does.
constexpr int kTwoSystemModel = 910;

// Takes its argument by value, so the assertion macros, which bind their operands by reference,
// receive a copy instead of the field itself. That also works for a field a reference may not bind
// to, such as a packed one.
template <class T>
T Value(T v) {
    return v;
}

// The services destruction calls, each recorded by name in call order.
std::vector<std::string> g_calls;
// The answer the sameTeam service gives for whichever pair of objects it is asked about. It is a
// global because the service lambda captures nothing, and it is reset to false before each test.
bool g_sameTeam = false;

// Starts from a default-constructed service table, so a hook set by an earlier test can't leak in,
// and then fills in the recorders. A test that needs a further hook sets it after SetUp has run,
// since this call would wipe it.
void InstallRecordingServices() {
    g_calls.clear();
    g_sameTeam = false;
    DamageServices& d = GetDamageServices();
    d = DamageServices{};
    d.sameTeam = [](const GalObj&, const GalObj&) { return g_sameTeam; };
    d.contractDatabaseDrop = [](uint16_t, int) { g_calls.push_back("contracts"); };
    d.npcObjectDestroyed = [](GalObj&) { g_calls.push_back("npc"); };
    d.dropFromClientViews = [](const GalObj&) { g_calls.push_back("views"); };
    // The slot and the marker's kind go into the recorded string, so one comparison of g_calls
    // checks the arguments together with the order.
    d.markerTakesSlot = [](int16_t slot, GalObj& marker) {
        g_calls.push_back("marker-slot " + std::to_string(slot) + " kind " + std::to_string(marker.kind));
    };
    d.shipDeathToViewers = [](GalObj&, int cause) { g_calls.push_back("death-view " + std::to_string(cause)); };
    d.assistShipDestroyed = [](GalObj&) { g_calls.push_back("assist"); };
    d.releasePlotSlots = [](const GalObj&) { g_calls.push_back("plot-slots"); };
}

class Damage : public TickHarness {
protected:
    // Prepares the data the tests look up: the two-system model and the announcement texts. The
    // first %s of KillAnn is filled with the killer and the second with the victim, which is how
    // the marker test arrives at "Raider destroyed Pilot".
    Damage() {
        // Two systems 1000 units apart and a key past the block's two systems (skipped, never
        // read or written), all on the root.
        fixtureResources[kTwoSystemModel] = BuildPointModelFixture(1000, {
            {129, 0, 0, {0, 0, 0}, {0, 0, 0}},
            {130, 0, 1, {1000, 0, 0}, {0, 0, 0}},
            {131, 0, 5, {0, 5000, 0}, {0, 0, 0}},
        });
        std::string error;
        EXPECT_TRUE(textc::CompileTextTable("KillAnn = %s destroyed %s\nSelfKillAnn = %s destroyed itself\n",
                                            fixtureTexts[10132], error))
            << error;
    }
    void SetUp() override {
        TickHarness::SetUp();
        // Comes after the base SetUp, so the recorders are what the test finds in the table
        // whatever the harness did before.
        InstallRecordingServices();
        savedDifficulty_ = LiveSettings().game_difficulty;
        // At 100 a hit on a player counts in full, so tests that don't set a difficulty themselves
        // can work with unscaled numbers.
        LiveSettings().game_difficulty = 100;
    }
    void TearDown() override {
        // Also undoes the 50 and 25 that single tests set, which is why those tests don't restore
        // the difficulty themselves.
        LiveSettings().game_difficulty = savedDifficulty_;
        ResetDamageServices();
        TickHarness::TearDown();
    }

    // A systems block of two systems, both under armour slot 0.
    static void GiveSystems(GalObj* o, int32_t kineticCapacity, int32_t energyCapacity, uint8_t factor) {
        uint16_t handle = 0;
        auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&handle, SystemsBlockSize(2)));
        std::memset(block, 0, SystemsBlockSize(2));
        SystemsBlockHeader h{};
        h.mechanical[0] = kineticCapacity;
        h.energy[0] = energyCapacity;
        h.total[0] = kineticCapacity + energyCapacity;
        h.count = 2;
        std::memcpy(block, &h, sizeof h);
        for (int i = 0; i < 2; ++i) {
            uint8_t* w = block + sizeof h + 4 * i;
            w[0] = 0;
            w[1] = 100;
            w[2] = factor;
            w[3] = factor;
        }
        DREXL_UnRequest(block);
        o->systemsHandle = handle;
    }
    // Returns a copy of the header, so the block is released before the caller looks at the
    // values. Changes to the copy don't reach the ship.
    static SystemsBlockHeader Header(const GalObj* o) {
        SystemsBlockHeader h{};
        const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(o->systemsHandle, kDrexlMustExist));
        std::memcpy(&h, block, sizeof h);
        DREXL_UnRequest(block);
        return h;
    }
    // Reads byte 1 of the system's four-byte entry, the one GiveSystems sets to 100. The index
    // isn't checked, so it must be below the block's count of two.
    static int Condition(const GalObj* o, int system) {
        const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(o->systemsHandle, kDrexlMustExist));
        const int c = block[sizeof(SystemsBlockHeader) + 4 * system + 1];
        DREXL_UnRequest(block);
        return c;
    }
    // One gadget at bay 0 without damage sensitivity (its share carries no random part).
    static void GiveGadgetAtBay0(GalObj* o) {
        uint16_t handle = 0;
        auto* e = static_cast<GadgetEntry*>(DREXL_NewHandle(&handle, 4 * sizeof(GadgetEntry)));
        std::memset(e, 0, 4 * sizeof(GadgetEntry));
        e[0].type = 1;
        e[0].kind = kGkThruster;
        e[0].bay = 0;
        e[0].amount = 1;
        e[0].condition = 100;
        DREXL_UnRequest(e);
        o->gadgetsHandle = handle;
        o->gadgetCount = 1;
    }
    static int GadgetCondition(const GalObj* o) {
        const auto* e = static_cast<const GadgetEntry*>(DREXL_RequestHandle(o->gadgetsHandle, kDrexlMustExist));
        const int c = e[0].condition;
        DREXL_UnRequest(e);
        return c;
    }
    // A player's ship is a kind 0 ship whose auxHandle leads to a pilot state. The state is zeroed
    // before InitPlayerPilotState sets it up for the client slot, because fresh handle memory is
    // not assumed to be clear.
    GalObj* MakePlayer(int64_t x, int16_t slot) {
        GalObj* s = MakeShip(0, x, 1000);
        uint16_t handle = 0;
        auto* p = static_cast<PlayerPilotState*>(DREXL_NewHandle(&handle, kPlayerPilotStateSize));
        std::memset(static_cast<void*>(p), 0, kPlayerPilotStateSize);
        InitPlayerPilotState(*p, slot);
        DREXL_UnRequest(p);
        s->auxHandle = handle;
        return s;
    }

private:
    int32_t savedDifficulty_ = 100;
};

// Gives the point dx units along x from the object's centre. It works on a copy of the position,
// so the object itself stays where it is.
UniversePosition At(const GalObj* o, int32_t dx) {
    UniversePosition p = o->position;
    const int32_t d[3] = {dx, 0, 0};
    AddUnitsToPosition(p, d);
    return p;
}

// A hit is scaled by the square of the remaining fraction of the range, measured from the surface.
// The first amount causes stress (128 per whole 512), the second heat (350 per whole 512), and
// both together wear the hull. Halfway, 5120 and 2560 shrink to 1280 and 640, which gives 2 units
// of stress, 1 of heat and 3 of hull.
TEST_F(Damage, HitsFallOffQuadraticallyFromTheTargetsSurface) {
    constexpr int32_t kRange = 10000;
    struct Case {
        int32_t distance;  // from the centre; the radius is 50
        int32_t heat, stress, hull;
    } cases[] = {
        {20, 5 * 350, 10 * 128, 1000 - 15},     // inside the radius: distance 0, full force
        {50 + 5000, 1 * 350, 2 * 128, 1000 - 3},  // halfway: a quarter (1280 / 512, 2560 / 512)
        {50 + kRange, 0, 0, 1000},              // at the range: nothing
        {50 + kRange + 1, 0, 0, 1000},
    };
    for (const Case& c : cases) {
        // Each case gets a new ship, because heat, stress and hull loss would otherwise add up
        // from one case to the next.
        GalObj* t = MakeShip(1, 0, 1000);
        EXPECT_EQ(ApplyDamage(*t, nullptr, At(t, c.distance), 512 * 10, 512 * 5, kRange), 0);
        EXPECT_EQ(Value(t->base.v[kSvHeat]), c.heat) << c.distance;
        EXPECT_EQ(Value(t->additions.v[kSvStress]), c.stress) << c.distance;
        EXPECT_EQ(Value(t->base.v[kSvHull]), c.hull) << c.distance;
        RemoveObject(t);
    }
    // A hull of 10 against a loss of 5120 / 512 = 10 is the exact boundary: the hull reaches 0 and
    // the return value turns from 0 to 1.
    GalObj* t = MakeShip(1, 0, 10);
    EXPECT_EQ(ApplyDamage(*t, nullptr, t->position, 512 * 10, 0, kRange), 1) << "a hit that takes the whole hull";
    EXPECT_EQ(Value(t->base.v[kSvHull]), 0);
}

// Only the part of a hit above 2000 is scaled by the difficulty percentage. At 50, a hit of 6000
// counts as 2000 + 4000 * 50 / 100 = 4000, while the same hit on a kind 1 ship still counts 6000.
TEST_F(Damage, DifficultyScalesOnlyTheHitsOnPlayersAbove2000) {
    LiveSettings().game_difficulty = 50;
    struct Case {
        int kind;
        int32_t hit, counted;
    } cases[] = {{0, 6000, 4000}, {0, 2000, 2000}, {0, 1000, 1000}, {0, 2512, 2256}, {1, 6000, 6000}};
    for (const Case& c : cases) {
        GalObj* t = MakeShip(c.kind, 0, 100000);
        ApplyDamage(*t, nullptr, t->position, c.hit, 0, kUnlimitedDamageRange);
        // The division comes first, so only whole units of 512 count: 4000 gives 7 * 128 = 896
        // stress, where an unscaled 6000 would give 11 * 128 = 1408.
        EXPECT_EQ(Value(t->additions.v[kSvStress]), c.counted / 512 * 128) << c.kind << " " << c.hit;
        RemoveObject(t);
    }
}

TEST_F(Damage, ATeamMatesHitHeatsAndStressesButLeavesHullAndAttacker) {
    GalObj* earlier = MakeShip(1, 5000);
    GalObj* mate = MakeShip(1, 3000);
    for (bool team : {true, false}) {
        g_sameTeam = team;
        GalObj* t = MakeShip(1, 0, 1000);
        // The target starts with a different attacker on record, so a team mate's hit that leaves
        // the field alone can be told from one that overwrites it.
        t->lastAttacker = earlier->uniqueId;
        EXPECT_EQ(ApplyDamage(*t, mate, t->position, 512 * 10, 512 * 2, kUnlimitedDamageRange), 0);
        EXPECT_EQ(Value(t->base.v[kSvHeat]), 2 * 350) << team;
        EXPECT_EQ(Value(t->additions.v[kSvStress]), 10 * 128) << team;
        // An ordinary attacker's hit takes 10 + 2 = 12 hull; a team mate's takes none, although
        // heat and stress are the same in both passes.
        EXPECT_EQ(Value(t->base.v[kSvHull]), team ? 1000 : 1000 - 12) << team;
        EXPECT_EQ(Value(t->lastAttacker), team ? Value(earlier->uniqueId) : Value(mate->uniqueId)) << team;
        RemoveObject(t);
    }
}

// With a full hull of 6000 a sixth is 1000, so a hit can't take a kind 47 ship below 999.
// ApplyDamage therefore returns 0 even for a hit worth 5000 hull.
TEST_F(Damage, ACapitalShipStopsJustBelowASixthOfItsHull) {
    struct Case {
        int32_t hull, hit, after;
    } cases[] = {
        {6000, 512 * 100, 5900},   // an ordinary hit
        {1500, 512 * 5000, 999},   // held at a sixth minus one
        {1000, 512 * 5000, 999},   // exactly a sixth still falls to the floor
        {900, 512 * 5000, 900},    // already below: no hull damage at all
    };
    for (const Case& c : cases) {
        GalObj* t = MakeShip(47, 0, 6000);
        // Lowers the present hull in both base and current. The 6000 given to MakeShip remains the
        // full hull that the sixth is taken from.
        t->base.v[kSvHull] = t->current.v[kSvHull] = c.hull;
        EXPECT_EQ(ApplyDamage(*t, nullptr, t->position, c.hit, 0, kUnlimitedDamageRange), 0);
        EXPECT_EQ(Value(t->base.v[kSvHull]), c.after) << c.hull;
        RemoveObject(t);
    }
}

// The hand-worked hit: 20000 kinetic and 8000 energy at system 0, range 10000. System 1 lies
// 1000 away (distance 900 after the grace): a quarter of 18200 and 7280. Slot 0 averages
// 12275 and 4910, absorbs its whole 1000 and 1000, which leaves 19000 / 7000 at system 0 and
// 3550 / 820 at system 1. Hull: 26000 / 512 = 50. Systems (factor 10 / 4096): 46 and 17 at
// system 0, 8 and 2 at system 1.
TEST_F(Damage, ArmourAbsorbsPerSlotAndSystemsWearByTheirShare) {
    for (bool gadgets : {false, true}) {
        GalObj* t = MakeShip(1, 0, 100000);
        t->modelId = kTwoSystemModel;
        GiveSystems(t, 1000, 1000, 10);
        if (gadgets) GiveGadgetAtBay0(t);
        // The hit point lies exactly on system 0, so that system takes the full 20000 and 8000 and
        // only system 1 sees any fall-off.
        const int32_t hit[3] = {0, 0, 0};
        EXPECT_EQ(SystemDamage(*t, 20000, hit, 8000, 10000), 0);
        EXPECT_EQ(Value(t->base.v[kSvHull]), 100000 - 50) << gadgets;
        const SystemsBlockHeader h = Header(t);
        EXPECT_EQ(Value(h.mechanical[0]), 0);
        EXPECT_EQ(Value(h.energy[0]), 0);
        // Without gadgets a system loses the kinetic share; with gadgets the gadgets at the
        // system take kinetic plus energy and the system loses what they took, and a system
        // without gadgets at it loses both shares too.
        EXPECT_EQ(Condition(t, 0), gadgets ? 100 - 63 : 100 - 46);
        EXPECT_EQ(Condition(t, 1), gadgets ? 100 - 10 : 100 - 8);
        if (gadgets) {
            EXPECT_EQ(GadgetCondition(t), 100 - 63);
        }

        // A worn-out slot absorbs nothing (and divides by nothing): the next hit goes through.
        const int32_t before = t->base.v[kSvHull];
        // The first hit drained slot 0 to zero in both parts, so all 28000 now reaches the hull:
        // 28000 / 512 = 54, against 50 while the armour still absorbed.
        SystemDamage(*t, 20000, hit, 8000, 10000);
        EXPECT_EQ(Value(t->base.v[kSvHull]), before - 28000 / 512);
        RemoveObject(t);
    }
}

// Either condition is enough: the setting is on, or the attacker is an NPC. With neither, the hits
// are still counted and still slow the turn, but the player is never immobilised here.
TEST_F(Damage, HeavyDisablingHitsImmobiliseAPlayerWhenTheSettingOrAnNpcAllows) {
    const int32_t saved = LiveSettings().net_player_immobilize;
    GalObj* npc = MakeShip(1, 5000);
    struct Case {
        int32_t setting;
        bool byNpc;
        bool immobilised;
    } cases[] = {{1, false, true}, {0, true, true}, {0, false, false}};
    for (const Case& c : cases) {
        LiveSettings().net_player_immobilize = c.setting;
        GalObj* ship = MakePlayer(0, 0);
        // Three hits take the turn from 2500 to 1500, to 500 and then to 0; the last step stops at
        // zero instead of reversing the turn.
        ship->yawRate = 2500;
        GalObj* by = c.byNpc ? npc : nullptr;
        // Strength 100 counts 4 on a ship; the player is over past 15.
        for (int hit = 0; hit < 3; ++hit) EXPECT_EQ(ApplyImmobilizeHit(*ship, by, 100), 0);
        EXPECT_EQ(Value(ship->yawRate), 0) << "each miss of the threshold slows the turn by 1000";
        {
            const PlayerPilotState* p = LockPlayerPilotState(ship);
            EXPECT_EQ(Value(p->immobilizeHits), 12) << "the count is kept in the pilot state";
            ReleasePlayerPilotState(p);
        }
        ship->yawRate = 700;
        // The fourth hit brings the count from 12 to 16, past the limit of 15. Where immobilising
        // isn't allowed, the same hit returns 0, and the turn of 700 still ends at 0 because the
        // slowdown is larger than it.
        EXPECT_EQ(ApplyImmobilizeHit(*ship, by, 100), c.immobilised ? 1 : 0) << c.setting << c.byNpc;
        EXPECT_EQ(ship->immobilised, c.immobilised ? 1 : 0);
        EXPECT_EQ(Value(ship->yawRate), 0);
        RemoveObject(ship);
    }
    LiveSettings().net_player_immobilize = saved;
}

// What the two extra hooks of the next test record. They are globals because the hooks are
// captureless lambdas, and both are cleared before each case so the counts belong to one ship.
std::vector<std::pair<int, uint32_t>> g_worldEvents;
std::vector<uint32_t> g_repairStopped;

TEST_F(Damage, AnNpcCountsHitsInItsRecordAndItsFirstImmobilisationRaisesOneWorldEvent) {
    g_worldEvents.clear();
    g_repairStopped.clear();
    GetDamageServices().queueWorldEvent = [](int type, const GalObj& o) { g_worldEvents.emplace_back(type, uint32_t{o.uniqueId}); };
    GetTickServices().stopCapitalRepair = [](GalObj& o) { g_repairStopped.push_back(uint32_t{o.uniqueId}); };
    // TearDown puts the difficulty back, so this test doesn't save it.
    LiveSettings().game_difficulty = 25;  // an NPC is over at 4 hits counted
    struct Case {
        int kind;
        bool marines;
        int hits;  // of strength 100 until immobilised: 4 counted each, 1 on a capital ship
        int event;
    } cases[] = {{1, false, 1, 2}, {56, false, 1, 2}, {47, false, 4, 2}, {43, true, 1, 7}, {43, false, 1, 2}};
    for (const Case& c : cases) {
        g_worldEvents.clear();
        g_repairStopped.clear();
        GalObj* ship = MakeShip(c.kind, 0, 1000);
        uint16_t handle = 0;
        auto* record = static_cast<uint8_t*>(DREXL_NewHandle(&handle, kAIRecordSize));
        std::memset(record, 0, kAIRecordSize);
        DREXL_UnRequest(record);
        ship->auxHandle = handle;
        // The marine case is the ordinary gadget with its type changed to 219. On a kind 43 ship
        // this raises event 7; without it the same kind raises event 2.
        if (c.marines) {
            GiveGadgetAtBay0(ship);
            auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
            e[0].type = 219;
            DREXL_UnRequest(e);
        }
        // Reads the hit count straight out of the raw AI record, since an NPC has no player pilot
        // state. The memcpy keeps the read independent of how the offset is aligned.
        auto counted = [&] {
            int32_t n = 0;
            const auto* r = static_cast<const uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
            std::memcpy(&n, r + kNpcPilotBlockOffset + 2074, sizeof n);
            DREXL_UnRequest(r);
            return n;
        };
        // Runs one time fewer than the hits needed, so the call after the loop is the one that
        // crosses the limit. For ships that need a single hit it doesn't run at all.
        for (int hit = 1; hit < c.hits; ++hit) {
            EXPECT_EQ(ApplyImmobilizeHit(*ship, nullptr, 100), 0) << c.kind;
            EXPECT_EQ(counted(), hit) << "the capital ship's count lives in its AI record";
        }
        EXPECT_EQ(ApplyImmobilizeHit(*ship, nullptr, 100), 1) << c.kind;
        EXPECT_EQ(ApplyImmobilizeHit(*ship, nullptr, 100), 1) << "still immobilised";
        const uint32_t id = ship->uniqueId;
        ASSERT_EQ(g_worldEvents.size(), 1u) << c.kind << ": only the first immobilisation raises the event";
        EXPECT_EQ(g_worldEvents[0], std::make_pair(c.event, id)) << c.kind;
        // The two calls are the hit that immobilises and the one that finds the ship already
        // immobilised. The three earlier hits on the capital ship stay below the limit and stop
        // nothing.
        EXPECT_EQ(g_repairStopped.size(), c.kind == 47 ? 2u : 0u) << "a capital ship stops its repairs";
        RemoveObject(ship);
    }
    GetTickServices().stopCapitalRepair = nullptr;
}

TEST_F(Damage, PlotEventsAreHeldOverTheWholeDestruction) {
    // This hook is set only here. In the shared recorders it would add "hold" and "release" to the
    // list that the marker test compares exactly.
    GetDamageServices().holdPlotEvents = [](bool hold) { g_calls.push_back(hold ? "hold" : "release"); };
    GalObj* ship = MakePlayer(0, 3);
    DestroyObject(ship);
    // At least three entries means that some other service was called between the hold and the
    // release, so the order checks below have something to enclose.
    ASSERT_GE(g_calls.size(), 3u);
    EXPECT_EQ(g_calls.front(), "hold");
    EXPECT_EQ(g_calls.back(), "release") << "after every other call of the walk";
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "hold"), 1);
}

TEST_F(Damage, DestroyingABaseKillsTheShipsInsideAndReleasesThoseApproaching) {
    GalObj* base = MakeShip(2, 0, 100000);
    GalObj* inside = MakeShip(1, 100);
    GalObj* approaching = MakeShip(1, 20000);
    GalObj* heading = MakeShip(1, 40000);
    // Both ships name the base in dockedAt; the docking state alone decides their fate. State 5 is
    // lost with the base, while state 3 keeps its hull and is merely released.
    inside->dockedAt = approaching->dockedAt = base->uniqueId;
    inside->dockingState = 5;
    approaching->dockingState = 3;
    heading->headingGate = base->uniqueId;
    heading->graceObject = base->uniqueId;
    heading->graceCountdown = 9;
    // An NPC carrier that recorded the base as the ship docking at it.
    GalObj* carrier = MakeShip(1, 60000);
    uint16_t handle = 0;
    auto* record = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
    std::memset(static_cast<void*>(record), 0, kAIRecordSize);
    record->dockingGuest = base->uniqueId;
    DREXL_UnRequest(record);
    carrier->auxHandle = handle;
    // The id is copied first because DestroyObject removes the base, after which its pointer must
    // not be read.
    const uint32_t baseId = base->uniqueId;
    DestroyObject(base);
    const AIRecord* after = LockAIRecord(carrier);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Value(after->dockingGuest), 0u);
    ReleaseAIRecord(after);
    EXPECT_EQ(GetObjectByUniqueId(baseId), nullptr);
    // The ship inside is brought to hull 0 but is still an object at this point, so it can be
    // inspected here.
    EXPECT_EQ(Value(inside->base.v[kSvHull]), 0);
    EXPECT_EQ(Value(inside->dockingState), 0);
    EXPECT_EQ(Value(approaching->base.v[kSvHull]), 1000);
    EXPECT_EQ(Value(approaching->dockingState), 0);
    EXPECT_EQ(Value(approaching->dockedAt), 0u);
    EXPECT_EQ(Value(heading->headingGate), 0u);
    EXPECT_EQ(Value(heading->graceObject), 0u);
    EXPECT_EQ(Value(heading->graceCountdown), 0);
}

TEST_F(Damage, ADeadPlayerLeavesAMarkerWithItsPilotStateAndTheKillerScores) {
    SetGame(0, 0, 0);
    const uint16_t victimCharacter = NewCharacter(-1);
    const uint16_t killerCharacter = NewCharacter(-1);
    // State 4 and the link to the ship show what the death changes: with a marker the character
    // goes to state 1, loses its ship and drops one point of reputation, from 12 to 11.
    CharacterAt(victimCharacter)->state = 4;
    CharacterAt(victimCharacter)->reputation = 12.0f;
    GalObj* killer = MakeShip(1, 50000);
    killer->characterIndex = killerCharacter;
    std::strcpy(killer->name, "Raider");
    GalObj* ship = MakePlayer(0, 3);
    std::strcpy(ship->name, "Pilot");
    ship->radius = 100;
    ship->characterIndex = victimCharacter;
    ship->lastAttacker = killer->uniqueId;
    CharacterAt(victimCharacter)->ship = ship->uniqueId;
    // Sets fields of both sorts. The client slot, the repair list and the chosen devices must
    // survive into the marker, while the target and throttle must not; they are given non-zero
    // values so that the clearing shows.
    PlayerPilotState* p = LockPlayerPilotState(ship);
    p->target = killer->uniqueId;
    p->repairCount = 1;
    p->repairList[0] = RepairListEntry{7, 90};
    p->nextAuxDevices[2] = 4;
    p->throttle = 55;
    ReleasePlayerPilotState(p);
    const uint32_t shipId = ship->uniqueId;

    DestroyObject(ship);

    EXPECT_EQ(GetObjectByUniqueId(shipId), nullptr);
    GalObj* marker = nullptr;
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next())
        if (o->kind == kDeadPlayerMarkerKind) marker = o;
    ASSERT_NE(marker, nullptr);
    // Ten radii behind the ship (it faced +z).
    int32_t v[3];
    ASSERT_TRUE(RelativeVector(v, marker->position, MakePosition(0, 0, 0)));
    EXPECT_EQ(v[0], 0);
    // Ten times the radius of 100 set above, against the ship's facing.
    EXPECT_EQ(v[2], -1000);
    EXPECT_STREQ(marker->name, "Pilot");
    // The marker keeps the pilot's name but not the character, which stays with the player.
    EXPECT_EQ(Value(marker->characterIndex), kNoCharacter);
    EXPECT_EQ(Value(marker->base.v[kSvHull]), 255);
    EXPECT_EQ(Value(marker->modelId), -1);
    PlayerPilotState* kept = LockMarkerPilotState(marker);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Value(kept->clientSlot), 3);
    EXPECT_EQ(Value(kept->repairCount), 1);
    EXPECT_EQ(Value(kept->repairList[0].gadgetType), 7);
    EXPECT_EQ(kept->nextAuxDevices[2], 4);
    EXPECT_EQ(Value(kept->throttle), 0) << "the rest of the state is cleared";
    EXPECT_EQ(Value(kept->target), 0u);
    ReleasePlayerPilotState(kept);

    const UniverseCharacter* c = CharacterAt(victimCharacter);
    EXPECT_EQ(c->state, 1);
    EXPECT_EQ(Value(c->ship), 0u);
    EXPECT_EQ(Value(c->reputation), 11.0f);
    // The comparison is exact, so adding, dropping or reordering a service call in the destruction
    // fails here. The marker has to exist before the death is shown to the viewers, as its slot
    // entry comes first.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"contracts", "npc", "views", "marker-slot 3 kind 28", "death-view 1",
                                                 "assist", "plot-slots"}));
    const auto comms = outputs.Of("comm");
    ASSERT_EQ(comms.size(), 1u);
    EXPECT_EQ(comms[0].text, "Raider destroyed Pilot");
    const auto scores = outputs.Of("score");
    ASSERT_EQ(scores.size(), 1u);
    // The score goes to the killer's character index, not to its ship's id.
    EXPECT_EQ(scores[0].object, killerCharacter);
    EXPECT_EQ(scores[0].value, 1);
    EXPECT_EQ(outputs.Of("death").size(), 1u);
}

TEST_F(Damage, WithoutAMarkerADeadPlayerLeavesNothingAndFreesItsCharacter) {
    const uint16_t character = NewCharacter(-1);
    CharacterAt(character)->state = 4;
    GalObj* ship = MakePlayer(0, 1);
    ship->characterIndex = character;
    // A ship that is its own last attacker costs its character a point, so the one score output is
    // -1 instead of a killer's +1.
    ship->lastAttacker = ship->uniqueId;  // killed itself
    DestroyOptions options;
    options.noMarker = true;
    DestroyObject(ship, options);
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) EXPECT_NE(o->kind, kDeadPlayerMarkerKind);
    // With no marker left to return from, the character goes to state 0 instead of the state 1 it
    // gets when a marker is placed.
    EXPECT_EQ(CharacterAt(character)->state, 0);
    EXPECT_TRUE(outputs.Of("comm").empty()) << "no announcement outside melee and team games";
    const auto scores = outputs.Of("score");
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0].value, -1);
}

TEST_F(Damage, MeleeGamesDropNeitherCargoNorShrapnel) {
    // The break-up's debris burst draws its own chances in every game type; with no debris
    // asked for, only the cargo and shrapnel rule is left to draw any.
    const int32_t debris = LiveSettings().gfx_shrapnel;
    LiveSettings().gfx_shrapnel = 0;
    // Returns the generator's state after one death instead of counting drops. If any number was
    // drawn the state has moved on, so comparing it with a fresh generator of the same seed
    // reveals even a chance that failed.
    auto drawsOfADeath = [&](int gameType) {
        SetGame(gameType, 0, 0);
        GalObj* ship = MakeShip(1, 0, 0);
        // A large, heavy ship with a gadget gives the cargo and shrapnel rule something to work on
        // in the game type that allows drops.
        ship->radius = 3000;
        ship->base.v[kSvMass] = 100000;
        GiveGadgetAtBay0(ship);
        // Seeded right before the destruction, so numbers drawn while the ship is set up can't
        // affect the comparison. The seed must match the one given to the untouched generator
        // below.
        Seed(7);
        DestroyObject(ship);
        return SimRandom().State();
    };
    Random15 untouched(7);
    EXPECT_EQ(drawsOfADeath(0), untouched.State()) << "no chance is even drawn";
    // The counter-check: the same death in game type 1 does draw, which shows that the equality
    // above comes from the game type and not from a ship with nothing to drop.
    EXPECT_NE(drawsOfADeath(1), untouched.State());
    LiveSettings().gfx_shrapnel = debris;
}

}  // namespace
