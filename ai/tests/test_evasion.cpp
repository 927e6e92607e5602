// The first movement stages of ships in view: the munition scan and its dodge, and the gate
// avoidance with its avoidance point.
#include <gtest/gtest.h>

#include <cstdlib>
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
