// The first movement stages of ships in view: the munition scan and its dodge, and the gate
// avoidance with its avoidance point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/tests/support_ai.h"
#include "ai/travel.h"
#include "universe/services.h"

namespace {

// A copy of a (possibly packed) field for the assertions.
template <class T>
T V(T v) {
    return v;
}

std::vector<AICommand> g_passed;
void RecordPassed(AICommand& c) { g_passed.push_back(c); }

class Evasion : public AIHarness {
protected:
    void SetUp() override {
        AIHarness::SetUp();
        g_passed.clear();
        SetObstacleStage(RecordPassed);
        Sim().frame = 1;
    }
    void TearDown() override {
        SetObstacleStage(nullptr);
        AIHarness::TearDown();
    }
    static AICommand Stay(const GalObj* ship, int32_t issuer = kIssuerNavigate) {
        AICommand c = MakeAICommand(*ship, kCmdGoTo, issuer);
        const int32_t zero[3] = {0, 0, 0};
        SetCommandVector(c, 1, zero);
        return c;
    }
    // A munition of the kind at z, flying towards the origin at speed (1/256 units a step).
    GalObj* Munition(uint8_t kind, int64_t x, int64_t z, int32_t speed, int32_t radius = 10) {
        GalObj* m = Make(kind, x, 0, z);
        m->radius = radius;
        m->velocity[2] = -speed;
        m->characterIndex = kNoCharacter;
        m->ownerCharacter = kNoCharacter;
        return m;
    }
    static AICommand Passed() { return g_passed.back(); }
};

}  // namespace

TEST(EvasionScanRate, SkillSkipsFrames) {
    struct Case {
        int32_t level;
        bool skip4, skip8, skip16;
    };
    const Case cases[] = {{0, true, true, true}, {1, true, true, true}, {2, false, true, true},
                          {3, false, false, true}, {4, false, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(MunitionScanSkipped(c.level, 4), c.skip4) << c.level;
        EXPECT_EQ(MunitionScanSkipped(c.level, 8), c.skip8) << c.level;
        EXPECT_EQ(MunitionScanSkipped(c.level, 16), c.skip16) << c.level;
        EXPECT_FALSE(MunitionScanSkipped(c.level, 1)) << c.level;
    }
}

TEST_F(Evasion, ThreatsMakeTheShipDodgeAcrossTheLineOfFire) {
    struct Case {
        const char* what;
        uint8_t kind;
        int64_t x, z;
        int32_t speed;
        bool dodge;
    };
    const Case cases[] = {
        {"guided missile at 49,999", 4, 0, 49999, 256 * 1000, true},
        {"guided missile at 50,000", 4, 0, 50000, 256 * 1000, false},
        {"13 steps from impact", 12, 0, 39000, 256 * 3000, true},
        {"12 steps from impact", 12, 0, 39000, 256 * 3250, false},
        {"shot on course (predicted onto the centre)", 5, 0, 19000, 256 * 1000, true},
        {"shot missing by more than the radii", 5, 200, 19000, 256 * 1000, false},
        {"shot beyond 20,000", 5, 0, 20001, 256 * 1000, false},
        {"missile flying away", 4, 0, 30000, -256 * 1000, false},
    };
    for (const Case& c : cases) {
        GalObj* ship = MakeNpc();
        GalObj* m = Munition(c.kind, c.x, c.z, c.speed);
        g_passed.clear();
        AICommand stay = Stay(ship);
        EvadeMunitions(stay);
        ASSERT_EQ(g_passed.size(), 1u) << c.what;
        const AICommand out = Passed();
        EXPECT_EQ(V(out.issuer), c.dodge ? kIssuerAvoidGates : kIssuerNavigate) << c.what;
        if (c.dodge) {
            int32_t v[3];
            GetCommandVector(out, 1, v);
            // 100,000 across the line of fire (the missile comes along z).
            EXPECT_EQ(V(out.type), kCmdGoTo) << c.what;
            EXPECT_GT(std::abs(v[0]) + std::abs(v[1]), 99000) << c.what;
            EXPECT_LT(std::abs(v[2]), 2000) << c.what;
        }
        RemoveObject(m);
        RemoveObject(ship);
    }
}

TEST_F(Evasion, CapitalShipsAndSkippedFramesDoNotScan) {
    GalObj* ship = MakeNpc();
    Munition(4, 0, 30000, 256 * 1000);
    AICommand stay = Stay(ship);
    Sim().frame = 16;  // skill 100, difficulty 0: level 2 skips frames that are multiples of 8
    EvadeMunitions(stay);
    EXPECT_EQ(V(Passed().issuer), kIssuerNavigate);
    Sim().frame = 17;
    EvadeMunitions(stay);
    EXPECT_EQ(V(Passed().issuer), kIssuerAvoidGates);
    ship->kind = 47;
    EvadeMunitions(stay);
    EXPECT_EQ(V(Passed().issuer), kIssuerNavigate);
}

TEST_F(Evasion, TheAvoidancePointLiesBesideTheObstacleOnThePassingSide) {
    GalObj* ship = MakeNpc();
    GalObj* rock = Make(2, 0, 0, 100000);
    rock->radius = 3000;
    struct Case {
        int32_t vx;  // the ship's sideways drift
        int sign;    // the side of the point
    };
    for (const Case& c : {Case{256, 1}, Case{-256, -1}}) {
        ship->velocity[0] = c.vx;
        ship->velocity[2] = 25600;
        int32_t out[3];
        GetAvoidancePoint(*ship, *rock, out);
        const int32_t k = ship->radius + rock->radius + 500;
        EXPECT_NEAR(out[0], c.sign * k, 2) << c.vx;
        EXPECT_NEAR(out[1], 0, 2);
        EXPECT_NEAR(out[2], 100000, 60) << c.vx;
    }
}

TEST_F(Evasion, GatesOnThePathAreAvoidedUnlessTheShipUsesThem) {
    struct Case {
        const char* what;
        int64_t gateZ;
        int32_t issuer;
        uint8_t state;
    };
    const Case cases[] = {
        {"a gate on the path", 100000, kIssuerNavigate, 1},
        {"the gate transit's own commands", 100000, kIssuerTransitGate, 0},
        {"the gate use's own commands", 100000, kIssuerUseGate, 0},
        {"emerging inside the gate's zone", 15000, kIssuerNavigate, 2},
    };
    for (const Case& c : cases) {
        GalObj* ship = MakeNpc();
        ship->velocity[2] = 256 * 2000;
        GalObj* gate = Make(40, 0, 0, c.gateZ);
        gate->radius = 5000;
        gate->characterIndex = kNoCharacter;
        UpdateNeighbours(ship);
        g_passed.clear();
        SetCurrentObject(ship);  // the ticked ship
        AI_EXECUTE::ResetForShip();
        AICommand stay = Stay(ship, c.issuer);
        AvoidGates(stay);
        SetCurrentObject(nullptr);
        EXPECT_EQ(V(Record(ship).gateAvoidState), c.state) << c.what;
        ASSERT_EQ(g_passed.size(), 1u);
        EXPECT_EQ(V(Passed().issuer), c.state ? kIssuerAvoidObstacles : c.issuer) << c.what;
        if (c.state == 2) {
            int32_t v[3];
            GetCommandVector(Passed(), 1, v);
            EXPECT_EQ(v[2], 25000);
        }
        RemoveObject(gate);
        RemoveObject(ship);
    }
}

// --- Munitions through the tick ------------------------------------------------------------------

namespace {

// The harness table with a deflector (kind 11, sub-index 4) added, switched off when fitted.
constexpr int kDeflectorType = kAgTypeCount;
std::vector<uint8_t> DeflectorTableBytes() {
    std::vector<uint8_t> bytes = AiGadgetTableBytes();
    GadgetType t;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    t.id = static_cast<int16_t>(kDeflectorType);
    t.packSize = 1;
    t.volume = 1;
    t.kind = kGkSpecial;
    t.subIndex = 4;
    std::snprintf(t.name, sizeof t.name, "Deflector");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&t);
    bytes.insert(bytes.end(), p, p + sizeof t);
    return bytes;
}

// The commands that leave the movement stages, recorded on their way to the steering.
std::vector<AICommand> g_steered;
void RecordAndSteer(AICommand& c) {
    g_steered.push_back(c);
    AI_EXECUTE::CalcGo(c);
}

constexpr uint8_t kFlareKind = 30;

class MunitionsThroughTheTick : public AIHarness {
protected:
    MunitionsThroughTheTick() { fixtureResources[kGadgetTableResource] = DeflectorTableBytes(); }
    void SetUp() override {
        AIHarness::SetUp();
        g_steered.clear();
        SetObstacleFinalStage(RecordAndSteer);
    }
    void TearDown() override {
        SetObstacleFinalStage(nullptr);
        AIHarness::TearDown();
    }
    // A seen ship at the origin holding its place each tick. The interceptor's refire countdown
    // belongs to the pilot tick, which the driver does not run: the script counts it down.
    GalObj* HoldingShip() {
        GalObj* ship = MakeNpc();
        SetSeen(ship, SeenMode::Always);
        Script(ship, [](GalObj& s, AIRecord& r) {
            if (r.interceptTimer > 0) r.interceptTimer = static_cast<int16_t>(std::max(0, r.interceptTimer - Sim().step));
            AICommand stay = MakeAICommand(s, kCmdGoTo, kIssuerNavigate);
            const int32_t zero[3] = {0, 0, 0};
            SetCommandVector(stay, 1, zero);
            AI_ASSESS::PassCommand(stay);
        });
        return ship;
    }
    // A munition at (x, 0, z) from the ship when the ship's scan finds it, flying at it at
    // `perStep` units a step.
    GalObj* Incoming(GalObj* ship, uint8_t kind, int64_t x, int64_t z, int32_t perStep) {
        GalObj* m = Make(kind, 0, 0, 0);
        m->radius = 10;
        m->base.v[kSvHull] = m->current.v[kSvHull] = 100;  // alive through the tick's deaths
        m->characterIndex = kNoCharacter;
        m->ownerCharacter = kNoCharacter;
        m->velocity[2] = -perStep * 256;
        Aim(m, ship, x, z + int64_t{perStep} * Sim().stepBefore);  // the tick moves it before the scan
        return m;
    }
    // Munitions keep no neighbours of their own: the ship's are brought up to date.
    static void Aim(GalObj* m, GalObj* ship, int64_t x, int64_t z) {
        m->position = ship->position;
        const int32_t offset[3] = {int32_t(x), 0, int32_t(z)};
        AddUnitsToPosition(m->position, offset);
        UpdateNeighbours(ship);
    }
    static bool Dodged() {
        for (const AICommand& c : g_steered)
            if (c.issuer == kIssuerAvoidGates) return true;
        return false;
    }
};

}  // namespace

// Each case ticks once on a frame the ship scans: the dodge is a go-to 100,000 across the line
// of fire, issued by the evasion.
TEST_F(MunitionsThroughTheTick, AThreatMakesTheShipDodgeAcrossTheLineOfFire) {
    struct Case {
        const char* what;
        uint8_t kind;
        int64_t x, z;
        bool dodge;
    };
    const Case cases[] = {
        {"guided missile at 49,999", 4, 0, 49999, true},
        {"guided missile at 50,000", 4, 0, 50000, false},
        {"shot on course", 5, 0, 19000, true},
        {"shot missing by more than the radii", 5, 200, 19000, false},
    };
    for (const Case& c : cases) {
        GalObj* ship = HoldingShip();
        UpdateNeighbours(ship);
        GalObj* m = Incoming(ship, c.kind, c.x, c.z, 1000);
        g_steered.clear();
        Sim().frame = 1;
        DriveTick();
        EXPECT_EQ(Dodged(), c.dodge) << c.what;
        if (c.dodge && !g_steered.empty()) {
            const AICommand& dodge = g_steered.back();
            int32_t v[3];
            GetCommandVector(dodge, 1, v);
            EXPECT_EQ(V(dodge.type), kCmdGoTo) << c.what;
            EXPECT_GT(std::abs(v[0]) + std::abs(v[1]), 99000) << c.what;
            EXPECT_LT(std::abs(v[2]), 2000) << c.what;
        }
        Script(ship, nullptr);
        RemoveObject(m);
        RemoveObject(ship);
    }
}

// A munition of the destroying kind (collision behaviour 255) switches the deflector on; the
// next scan that finds no threat switches it off.
TEST_F(MunitionsThroughTheTick, TheDeflectorIsOnWhileADestroyingMunitionComes) {
    GalObj* ship = HoldingShip();
    ASSERT_EQ(AddGadgetOfType(ship, kDeflectorType, kAbSystems, 1, 100), 0);
    UpdateNeighbours(ship);
    const auto on = [&] { return GetGadgetKindRating(kGkSpecial, ship, -1, 4) != 0; };
    ASSERT_FALSE(on());
    GalObj* m = Incoming(ship, 5, 0, 19000, 1000);
    m->collisionBehaviour = 255;
    Sim().frame = 1;
    DriveTick();
    EXPECT_TRUE(Dodged());
    EXPECT_TRUE(on());
    RemoveObject(m);
    g_steered.clear();
    DriveTick();
    EXPECT_FALSE(Dodged());
    EXPECT_FALSE(on());
}

// A guided missile kept coming: the interceptor (a weapon whose shots are flares) fires at it,
// then not again until 240 steps have passed. A fire is seen by its refire countdown starting;
// the first one puts out a flare (later ones may find the gun still reloading, which the pilot
// tick counts down).
TEST_F(MunitionsThroughTheTick, TheInterceptorFiresAtMostOncePer240Steps) {
    GalObj* ship = HoldingShip();
    WithRecord(ship, [](AIRecord& r) {
        PilotCommon& pilot = PilotBlockOf(r);
        for (int i = 0; i < pilot.weaponCount; ++i)
            if (pilot.weapons[i].weaponType == kAiGunTemplate) {
                pilot.weapons[i].munitionKind = kFlareKind;
                pilot.weapons[i].ammunition = -1;  // needs none
            }
    });
    UpdateNeighbours(ship);
    GalObj* missile = Incoming(ship, 4, 0, 30000, 1000);
    std::vector<int> fireSteps;
    int step = 0;
    Sim().frame = 1;
    while (step < 600) {
        Aim(missile, ship, 0, 30000 + int64_t{1000} * Sim().stepBefore);
        const int16_t before = Record(ship).interceptTimer;
        DriveTick();
        if (Record(ship).interceptTimer > before) fireSteps.push_back(step);
        if (fireSteps.size() == 1 && fireSteps[0] == step) {
            EXPECT_EQ(CountKind(kFlareKind), 1);
        }
        step += Sim().step;
        if (Sim().frame % 4 == 0) ++Sim().frame;  // keep to the frames the ship scans
    }
    ASSERT_EQ(fireSteps.size(), 3u);
    EXPECT_EQ(fireSteps[0], 0);
    for (size_t i = 1; i < fireSteps.size(); ++i) {
        EXPECT_GE(fireSteps[i] - fireSteps[i - 1], 240) << i;
        EXPECT_LE(fireSteps[i] - fireSteps[i - 1], 242) << i;  // as soon as the countdown ends
    }
}
