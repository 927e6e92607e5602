// Turrets: target assignment, the mount's condition and arc, the charge a shot costs, and a
// turret on a turned station hitting what it aims at.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/authoring/model_writer.h"
#include "ai/services.h"
#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/flight/collision.h"
#include "universe/flight/munitions.h"
#include "universe/flight/munitions_local.h"
#include "universe/flight/turrets.h"
#include "universe/flight/weapon_templates.h"
#include "universe/objects.h"
#include "universe/tests/test_tick_fixture.h"

namespace {

template <class T>
T V(T v) {
    return v;
}

constexpr int kStationModel = 950;
constexpr int kTurretCount = 8;

std::vector<uint8_t> StationModel() {
    ModelDesc model;
    model.levels.resize(1);
    ModelNodeDesc node;
    node.radius = 1000;
    // Eight turret mounts: the first on the nose, the rest around the hull.
    const float at[kTurretCount][3] = {{0, 0, 1000}, {1000, 0, 0}, {-1000, 0, 0}, {0, 1000, 0},
                                       {0, -1000, 0}, {0, 0, -1000}, {700, 700, 0}, {-700, -700, 0}};
    for (int k = 0; k < kTurretCount; ++k)
        node.points.push_back({136, 0, k, {at[k][0], at[k][1], at[k][2]}, {0, 0, 0}});
    model.levels[0].nodes.push_back(node);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteModelResource(model, out, error)) << error;
    return out;
}

// A hull with three turret mounts: the first and third on moving parts (nodes 3 and 2), the
// second on a node without a part flag; node 1 is a hatch door at the centre.
constexpr int kPartedModel = 951;
std::vector<uint8_t> PartedStationModel() {
    ModelDesc model;
    model.levels.resize(1);
    ModelNodeDesc root;
    root.radius = 1000;
    const Lu_Vector at[3] = {{0, 600, 0}, {-600, 0, 0}, {0, -600, 0}};
    for (int k = 0; k < 3; ++k) root.points.push_back({136, k, k, at[k], {0, 0, 0}});
    root.children = {2, 3, 4};
    auto part = [](Lu_Vector position, int32_t flag) {
        ModelNodeDesc n;
        n.position = position;
        n.radius = 60;
        n.partFlag = flag;
        return n;
    };
    model.levels[0].nodes = {root, part({0, 0, 0}, 1), part(at[2], 1), part(at[0], 1), part(at[1], 0)};
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteModelResource(model, out, error)) << error;
    return out;
}

class Turrets : public TickHarness {
protected:
    Turrets() {
        fixtureResources[kStationModel] = StationModel();
        fixtureResources[kPartedModel] = PartedStationModel();
        fixtureResources[100] = BuildModelFixture({50});
    }
    void SetUp() override {
        TickHarness::SetUp();
        SetSteps(1, 1);
        InstallMunitionHandlers();
    }
    uint16_t Pilot(GalObj* o, uint8_t career) {
        const uint16_t index = NewCharacter(-1);
        UniverseCharacter* c = CharacterAt(index);
        c->career = career;
        c->state = 3;
        c->ship = o->uniqueId;
        o->characterIndex = index;
        return index;
    }
    // A station of career 7 on the model, with sensors that see every ship of the fixture and no
    // turrets yet.
    GalObj* BareStation(int16_t model) {
        GalObj* s = Make(2);
        s->modelId = model;
        s->radius = 1000;
        s->base.v[kSvHull] = s->base.v[kSvMaxHull] = 100000;
        s->base.v[kSvSensor] = 100000;
        s->current = s->base;
        stationPilot_ = Pilot(s, 7);
        return s;
    }
    // A station of career 7 with n fixed EPB turrets on mounts 0..n-1, aiming along +z.
    GalObj* Station(int n, uint8_t axis = 2, uint8_t side = 1) {
        GalObj* s = BareStation(kStationModel);
        auto* defs = static_cast<TurretDefinition*>(DREXL_NewHandle(&s->turretHandle, n * int32_t(sizeof(TurretDefinition))));
        auto* states = static_cast<TurretState*>(DREXL_NewHandle(&s->turret2Handle, n * int32_t(sizeof(TurretState))));
        std::memset(static_cast<void*>(defs), 0, n * sizeof(TurretDefinition));
        std::memset(static_cast<void*>(states), 0, n * sizeof(TurretState));
        for (int i = 0; i < n; ++i) {
            defs[i].part = 255;
            defs[i].refireDelay = 12;
            defs[i].largestTurn = 400;
            defs[i].mountAxis = axis;
            defs[i].mountSide = side;
            defs[i].weaponType = 0;
            states[i].mountKey = static_cast<uint8_t>(i);
        }
        DREXL_UnRequest(defs);
        DREXL_UnRequest(states);
        s->turretFlag = static_cast<uint8_t>(n);
        return s;
    }
    // A ship of the career; the last station's character loathes every career but its own.
    GalObj* Enemy(int64_t x, int64_t y, int64_t z, uint8_t career = 1) {
        GalObj* e = MakeShip(1);
        e->position = e->prevPosition = MakePosition(x, y, z);
        UpdateNeighbours(e);
        const uint16_t pilot = Pilot(e, career);
        if (career != 7 && stationPilot_ != kNoCharacter) SetCharacterAttitude(stationPilot_, pilot, -50, -100, 100, 1);
        return e;
    }
    uint16_t stationPilot_ = kNoCharacter;
    std::vector<TurretState> States(const GalObj* s) {
        std::vector<TurretState> out(s->turretFlag);
        const void* raw = DREXL_RequestHandle(s->turret2Handle, kDrexlMustExist);
        std::memcpy(static_cast<void*>(out.data()), raw, out.size() * sizeof(TurretState));
        DREXL_UnRequest(raw);
        return out;
    }
    template <class F>
    void WithStates(GalObj* s, F f) {
        auto* states = static_cast<TurretState*>(DREXL_RequestHandle(s->turret2Handle, kDrexlMustExist));
        f(states);
        DREXL_UnRequest(states);
    }
    int Shots(const GalObj* s) const {
        int n = 0;
        for (const auto& e : outputs.Of("effect")) n += e.object == s->uniqueId;
        return n;
    }
    // The systems block with one condition for every mount.
    void Systems(GalObj* s, uint8_t condition) {
        constexpr int32_t kSize = 261 + 4 * kTurretCount;
        auto* b = static_cast<uint8_t*>(DREXL_NewHandle(&s->systemsHandle, kSize));
        std::memset(b, 0, kSize);
        b[260] = kTurretCount;
        for (int k = 0; k < kTurretCount; ++k) b[261 + 4 * k + 1] = condition;
        DREXL_UnRequest(b);
    }
};

TEST_F(Turrets, EightTurretsSpreadOverThreeCandidatesFirst) {
    GalObj* s = Station(kTurretCount);
    const GalObj* e[3] = {Enemy(0, 0, 10000), Enemy(0, 0, 20000), Enemy(0, 0, 30000)};
    Enemy(0, 0, 5000, 7);  // a friend is no candidate
    WithStates(s, [&](TurretState* st) { AssignTurretTargets(*s, st, kTurretCount); });
    const std::vector<TurretState> st = States(s);
    const std::set<uint32_t> all{e[0]->uniqueId, e[1]->uniqueId, e[2]->uniqueId};
    for (int first : {0, 3}) {
        std::set<uint32_t> round;
        for (int i = first; i < first + 3; ++i) round.insert(V(st[i].target));
        EXPECT_EQ(round, all) << "turrets " << first << ".." << first + 2;
    }
    EXPECT_NE(V(st[6].target), V(st[7].target));
    for (const TurretState& t : st) EXPECT_EQ(all.count(V(t.target)), 1u);
}

TEST_F(Turrets, CandidateBeyondFiftyThousandIsNeverAssigned) {
    for (int64_t d : {50000, 50001}) {
        GalObj* s = Station(2);
        const GalObj* e = Enemy(d, 0, 0);
        WithStates(s, [&](TurretState* st) { AssignTurretTargets(*s, st, 2); });
        EXPECT_EQ(V(States(s)[0].target), d <= kTurretCandidateRange ? V(e->uniqueId) : 0u) << d;
        ClearUniverse();
    }
}

TEST_F(Turrets, WreckedMountNeverActs) {
    for (uint8_t condition : {uint8_t(0), uint8_t(100)}) {
        GalObj* s = Station(1);
        Systems(s, condition);
        Enemy(0, 0, 10000);
        Tick(300);
        if (condition == 0) EXPECT_EQ(Shots(s), 0);
        else EXPECT_GE(Shots(s), 20);
        ClearUniverse();
        outputs.events.clear();
    }
}

TEST_F(Turrets, TurretsSwitchedOffStayIdleAndTheRecordKeepsTheCountdown) {
    for (uint8_t off : {uint8_t(1), uint8_t(0)}) {
        GalObj* s = Station(1);
        uint16_t handle = 0;
        auto* ai = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
        std::memset(static_cast<void*>(ai), 0, kAIRecordSize);
        ai->turretsOff = off;
        DREXL_UnRequest(ai);
        s->auxHandle = handle;
        Enemy(0, 0, 10000);
        Tick(30);
        EXPECT_EQ(Shots(s) > 0, off == 0) << "turrets off " << int(off);
        ai = static_cast<AIRecord*>(DREXL_RequestHandle(s->auxHandle, kDrexlMustExist));
        // Unseen: assigned on the first tick, then 1,200 counted down by one a tick.
        EXPECT_EQ(V(ai->retargetCountdown), off ? 0 : kTurretAssignUnseen - 29);
        DREXL_UnRequest(ai);
        ClearUniverse();
        outputs.events.clear();
    }
}

TEST_F(Turrets, MountSideLimitsTheArc) {
    struct Case {
        uint8_t side;
        int64_t y;
        bool fires;
    };
    for (const Case& c : {Case{0, 8000, false}, Case{0, -8000, true}, Case{1, 8000, true}, Case{1, -8000, false}}) {
        GalObj* s = Station(1, 0, c.side);
        GalObj* e = Enemy(0, c.y, 0);
        TurretDefinition def;
        const void* raw = DREXL_RequestHandle(s->turretHandle, kDrexlMustExist);
        std::memcpy(&def, raw, sizeof def);
        DREXL_UnRequest(raw);
        WithStates(s, [&](TurretState* st) {
            st[0].target = e->uniqueId;
            TurretTick(def, st[0], *s);
        });
        EXPECT_EQ(Shots(s) > 0, c.fires) << "side " << int(c.side) << " y " << c.y;
        ClearUniverse();
        outputs.events.clear();
    }
}

TEST_F(Turrets, ChargeIsTakenOnlyWhenThereIsEnough) {
    const int32_t used = kWeaponTemplates[0].maxCharge;
    for (int32_t charge : {0, used - 1, used, 10000}) {
        GalObj* s = Station(1);
        s->base.v[kSvWeaponCharge] = charge;
        GalObj* e = Enemy(0, 0, 10000);
        TurretDefinition def{};
        def.part = 255;
        def.mountAxis = 2;
        def.mountSide = 1;
        TurretState state{};
        state.target = e->uniqueId;
        TurretTick(def, state, *s);
        EXPECT_EQ(Shots(s), 1) << charge;
        EXPECT_EQ(V(s->base.v[kSvWeaponCharge]), charge >= used ? charge - used : charge) << charge;
        EXPECT_EQ(V(state.refire), 0);
        ClearUniverse();
        outputs.events.clear();
    }
}

TEST_F(Turrets, TurnedStationHitsWhatItAims) {
    InstallCollisionServices();
    const int32_t difficulty = LiveSettings().game_difficulty;
    LiveSettings().game_difficulty = 100;
    GalObj* s = Station(1);
    s->orientation = s->prevOrientation = Orientation{16384, 0, 0};
    GalObj* e = Enemy(12000, 0, 0);
    e->base.v[kSvHull] = e->base.v[kSvMaxHull] = 1000000;
    e->current = e->base;
    e->modelId = -1;  // one sphere of its radius
    e->radius = 200;
    // Mount on whichever side faces the enemy once the station is turned.
    const int32_t toEnemy[3] = {12000, 0, 0};
    const Vector32 local = munitions::ToObjectAxes(*s, toEnemy);
    auto* defs = static_cast<TurretDefinition*>(DREXL_RequestHandle(s->turretHandle, kDrexlMustExist));
    defs[0].mountSide = local.z >= 0 ? 1 : 0;
    DREXL_UnRequest(defs);
    Tick();
    ASSERT_EQ(Shots(s), 1);
    GalObj* shot = nullptr;
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next())
        if (o->kind == kWeaponTemplates[0].munitionKind) shot = o;
    ASSERT_NE(shot, nullptr);
    const int32_t speed = kWeaponTemplates[0].speed * 256;
    EXPECT_NEAR(shot->velocity[0], speed, speed / 100);
    EXPECT_NEAR(shot->velocity[1], 0, speed / 100);
    EXPECT_NEAR(shot->velocity[2], 0, speed / 100);
    // Only what a client sees collides; here both are in view.
    shot->seen = e->seen = 3;
    Tick(40);
    EXPECT_LT(V(e->base.v[kSvHull]), 1000000);
    LiveSettings().game_difficulty = difficulty;
}

TEST_F(Turrets, MovingPartTurnsOntoTheTargetThenFires) {
    // Part 1's record: the angles sit at 76 + 24 + 12; part 0's record must stay untouched.
    constexpr int32_t kBlock = 76 + 24 * 2;
    struct Case {
        uint8_t axis, first, second;
        int64_t x, y, z;
    };
    // A part on the y axis that may only swing about it keeps y out of its steering.
    for (const Case& c : {Case{2, 1, 1, 3000, 1500, 10000}, Case{0, 1, 0, 2500, 9000, 2000}}) {
        GalObj* s = Station(1, c.axis, 1);
        auto* defs = static_cast<TurretDefinition*>(DREXL_RequestHandle(s->turretHandle, kDrexlMustExist));
        defs[0].part = 1;
        defs[0].firstAxis = c.first;
        defs[0].secondAxis = c.second;
        DREXL_UnRequest(defs);
        auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&s->modelStateHandle, kBlock));
        std::memset(block, 0, kBlock);
        DREXL_UnRequest(block);
        Enemy(c.x, c.y, c.z);
        int firstShot = -1;
        for (int t = 0; t < 200 && firstShot < 0; ++t) {
            Tick();
            if (Shots(s) > 0) firstShot = t;
        }
        EXPECT_GT(firstShot, 0) << "axis " << int(c.axis) << ": the part never came round";
        block = static_cast<uint8_t*>(DREXL_RequestHandle(s->modelStateHandle, kDrexlMustExist));
        float part0[3], part1[3];
        std::memcpy(part0, block + 76 + 12, sizeof part0);
        std::memcpy(part1, block + 76 + 24 + 12, sizeof part1);
        DREXL_UnRequest(block);
        EXPECT_EQ(part0[0], 0.0f);
        EXPECT_EQ(part0[1], 0.0f);
        EXPECT_NE(part1[0] != 0.0f || part1[1] != 0.0f, false);
        ClearUniverse();
        outputs.events.clear();
    }
}

TEST_F(Turrets, RemovedTargetIsClearedFromEveryTurret) {
    GalObj* s = Station(3);
    GalObj* e = Enemy(0, 0, 10000);
    WithStates(s, [&](TurretState* st) { AssignTurretTargets(*s, st, 3); });
    for (const TurretState& t : States(s)) EXPECT_EQ(V(t.target), V(e->uniqueId));
    ClearTurretTargets(*e);
    for (const TurretState& t : States(s)) EXPECT_EQ(V(t.target), 0u);
}

TEST(TailReferencesOfMunitions, EveryReferenceWordIsNamed) {
    struct Row {
        uint8_t kind;
        std::vector<int> offsets;
    };
    // Kinds whose tail holds no reference keep theirs elsewhere (pods: their block) or none.
    const Row rows[] = {
        {4, {704}}, {12, {704, 708}}, {20, {704, 708}}, {52, {704, 708}}, {15, {704}}, {62, {704}},
        {31, {704}}, {43, {704}}, {44, {704}}, {48, {702}}, {54, {702}}, {5, {}}, {17, {}}, {30, {}},
        {45, {}}, {46, {}}, {49, {}}, {41, {}}, {42, {}}, {59, {}},
    };
    for (const Row& r : rows) {
        int out[2] = {-1, -1};
        const int n = TailReferenceOffsets(r.kind, out);
        ASSERT_EQ(n, static_cast<int>(r.offsets.size())) << "kind " << int(r.kind);
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], r.offsets[i]) << "kind " << int(r.kind);
    }
}

}  // namespace

// A model's turret points equip the object: one fixed turret each, the arc facing out of the
// hull along the axis the mount stands out on most.
TEST_F(Turrets, ModelTurretPointsEquipTheObject) {
    GalObj* s = Make(2);
    s->modelId = kStationModel;
    ASSERT_EQ(EquipModelTurrets(*s, 2, 30), kTurretCount);
    // Again: the blocks are replaced, not added to.
    ASSERT_EQ(EquipModelTurrets(*s, 2, 30), kTurretCount);
    EXPECT_EQ(V(s->turretFlag), kTurretCount);
    ASSERT_EQ(DREXL_HandleSize(s->turretHandle), kTurretCount * int32_t(sizeof(TurretDefinition)));
    ASSERT_EQ(DREXL_HandleSize(s->turret2Handle), kTurretCount * int32_t(sizeof(TurretState)));
    // Mounts {0,0,1000}, {1000,0,0}, {-1000,0,0}, {0,1000,0}, {0,-1000,0}, {0,0,-1000}, {700,700,0}, {-700,-700,0}.
    const uint8_t axis[kTurretCount] = {2, 1, 1, 0, 0, 2, 0, 0};
    const uint8_t side[kTurretCount] = {1, 1, 0, 1, 0, 0, 1, 0};
    auto* d = static_cast<const TurretDefinition*>(DREXL_RequestHandle(s->turretHandle, kDrexlMustExist));
    for (int k = 0; k < kTurretCount; ++k) {
        EXPECT_EQ(V(d[k].part), 255) << k;
        EXPECT_EQ(V(d[k].refireDelay), 30) << k;
        EXPECT_EQ(V(d[k].weaponType), 2) << k;
        EXPECT_EQ(V(d[k].mountAxis), axis[k]) << k;
        EXPECT_EQ(V(d[k].mountSide), side[k]) << k;
    }
    DREXL_UnRequest(d);
    const std::vector<TurretState> st = States(s);
    for (int k = 0; k < kTurretCount; ++k) {
        EXPECT_EQ(V(st[size_t(k)].mountKey), k);
        EXPECT_EQ(V(st[size_t(k)].target), 0u);
    }
    // A model without turret points leaves no blocks.
    s->modelId = 100;
    EXPECT_EQ(EquipModelTurrets(*s, 0, 30), 0);
    EXPECT_EQ(V(s->turretFlag), 0);
    EXPECT_EQ(V(s->turretHandle), 0);
    EXPECT_EQ(V(s->turret2Handle), 0);
}

// A station no character owns has no enemies by career: it answers the ship that hit it.
TEST_F(Turrets, AnUnownedStationAnswersOnlyTheShipThatHitIt) {
    GalObj* s = Station(1);
    s->characterIndex = kNoCharacter;
    GalObj* near = Enemy(0, 0, 10000);
    GalObj* attacker = Enemy(15000, 0, 15000);
    Tick(300);
    EXPECT_EQ(Shots(s), 0);
    s->lastAttacker = attacker->uniqueId;
    WithStates(s, [&](TurretState* st) { AssignTurretTargets(*s, st, 1); });
    EXPECT_EQ(V(States(s)[0].target), V(attacker->uniqueId));
    Tick(300);
    EXPECT_GE(Shots(s), 10);
    EXPECT_NE(V(States(s)[0].target), V(near->uniqueId));
}

// A base with a character fires at the contacts it loathes (attitude 10 or more below neutral),
// whoever hit it last, and never at a ship it does not mind.
TEST_F(Turrets, ABaseWithACharacterFiresAtWhatItLoathesNotAtABystander) {
    struct Case {
        int attitude;
        bool fires;
    };
    for (const Case& c : {Case{-60, true}, Case{-10, true}, Case{-9, false}, Case{0, false}}) {
        GalObj* s = Station(1);
        GalObj* bystander = Enemy(6000, 0, 8000, 7);  // nearer, and off the line of fire
        GalObj* attacker = Enemy(0, 0, 20000, 7);
        SetCharacterAttitude(stationPilot_, attacker->characterIndex, c.attitude, -100, 100, 1);
        // The bystander is the one that hit it: the character's attitudes decide, not the hit.
        s->lastAttacker = bystander->uniqueId;
        Tick(300);
        EXPECT_EQ(Shots(s) > 0, c.fires) << "attitude " << c.attitude;
        EXPECT_EQ(V(States(s)[0].target), c.fires ? V(attacker->uniqueId) : 0u) << "attitude " << c.attitude;
        ClearUniverse();
        outputs.events.clear();
    }
}

// A mount the systems block keeps no word for (past its count) is whole; one within it is as
// its word says.
TEST_F(Turrets, AMountPastTheSystemCountIsWhole) {
    struct Case {
        uint8_t count;
        bool fires;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        GalObj* s = Station(1);
        constexpr int32_t kSize = 261 + 4;
        auto* b = static_cast<uint8_t*>(DREXL_NewHandle(&s->systemsHandle, kSize));
        std::memset(b, 0, kSize);  // system 0: condition 0
        b[260] = c.count;
        DREXL_UnRequest(b);
        Enemy(0, 0, 10000);
        Tick(300);
        EXPECT_EQ(Shots(s) > 0, c.fires) << "count " << int(c.count);
        ClearUniverse();
        outputs.events.clear();
    }
}

// A turret point on a moving part turns that part: its angles in the model-state block (bytes
// 12, 16 and 20 of record 76 + 24 x part) come round onto the target before the turret fires,
// while the hatch door's record and that of a turret whose arc faces away stay as they were
// (the target is on the +x, +y side; only the first mount faces it).
TEST_F(Turrets, ModelTurretOnAMovingPartTurnsItOntoTheTarget) {
    GalObj* s = BareStation(kPartedModel);
    ASSERT_EQ(EquipModelTurrets(*s, 0, 12), 3);
    auto* d = static_cast<const TurretDefinition*>(DREXL_RequestHandle(s->turretHandle, kDrexlMustExist));
    const uint8_t parts[3] = {3, 255, 2};
    const uint16_t turns[3] = {kModelTurretTurn, 0, kModelTurretTurn};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(V(d[k].part), parts[k]) << k;
        EXPECT_EQ(V(d[k].largestTurn), turns[k]) << k;
    }
    DREXL_UnRequest(d);

    constexpr int32_t kBlock = 76 + 24 * 5;
    auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&s->modelStateHandle, kBlock));
    std::memset(block, 0, kBlock);
    DREXL_UnRequest(block);
    Enemy(3000, 9000, 2000);
    int firstShot = -1;
    for (int t = 0; t < 200 && firstShot < 0; ++t) {
        Tick();
        if (Shots(s) > 0) firstShot = t;
    }
    EXPECT_GT(firstShot, 0) << "the part never came round";
    auto angles = [&](int part) {
        std::vector<float> a(3);
        const auto* b = static_cast<const uint8_t*>(DREXL_RequestHandle(s->modelStateHandle, kDrexlMustExist));
        for (int i = 0; i < 3; ++i) std::memcpy(&a[size_t(i)], b + 76 + 24 * part + 12 + 4 * i, 4);
        DREXL_UnRequest(b);
        return a;
    };
    const std::vector<float> turned = angles(3);
    EXPECT_TRUE(turned[0] != 0.0f || turned[1] != 0.0f);
    for (int part : {1, 2}) EXPECT_EQ(angles(part), std::vector<float>(3, 0.0f)) << "part " << part;
}
