// Collision: the pair and swept tests, the pass with its skip rules and deflectors, the response
// (damage by mass ratio and difficulty, scooping, momentum), model spheres, the field objects
// and planet impact.
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/authoring/model_writer.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "platform/msgbox.h"
#include "universe/data_records.h"
#include "universe/field_objects.h"
#include "universe/flight/collision.h"
#include "universe/flight/collision_lookahead.h"
#include "universe/ship/gadget_install.h"
#include "universe/tests/support_harness.h"
#include "universe/tick_services.h"

namespace {

constexpr int kNpcShip = 1;
constexpr int kStation = 2;
constexpr int kProjectile = 5;
constexpr int kCargoPod = 31;
constexpr int kSun = 25;
constexpr int16_t kTwoNodeModel = 5000;
constexpr int kGoodsType = 1;
constexpr int kScoopType = 2;

struct DamageCall {
    uint32_t target;
    int32_t kinetic;
};
std::vector<DamageCall> g_damage;

// A two-node model: a root sphere of 100 at the centre and a child node 500 units up z whose
// one sphere (radius 100) sits at its centre; bounding radius 1000.
std::vector<uint8_t> TwoNodeModel() {
    ModelDesc model;
    model.levels.resize(1);
    ModelNodeDesc root;
    root.radius = 1000;
    root.spheres.push_back(Lu_CollisionSphere{1, {0, 0, 0}, 100});
    root.children = {1};
    ModelNodeDesc child;
    child.position = Lu_Vector{0, 0, 500};
    child.radius = 100;
    child.spheres.push_back(Lu_CollisionSphere{1, {0, 0, 0}, 100});
    model.levels[0].nodes = {root, child};
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteModelResource(model, out, error)) << error;
    return out;
}

// A gadget table: 0 unused, 1 cargo goods (one unit a pack, volume 1), 2 the scoop device.
std::vector<uint8_t> GadgetTable() {
    std::vector<GadgetType> types(3);
    std::memset(types.data(), 0, types.size() * sizeof(GadgetType));
    for (int i = 0; i < 3; ++i) types[size_t(i)].id = int16_t(i);
    types[kGoodsType].packSize = 1;
    types[kGoodsType].volume = 1;
    types[kGoodsType].kind = kGkCargo;
    std::strcpy(types[kGoodsType].name, "Goods");
    types[kScoopType].packSize = 1;
    types[kScoopType].kind = kGkSpecial;
    types[kScoopType].subIndex = 5;
    std::strcpy(types[kScoopType].name, "Scoop");
    std::vector<uint8_t> bytes(types.size() * sizeof(GadgetType));
    std::memcpy(bytes.data(), types.data(), bytes.size());
    return bytes;
}

// The field cell: one rock of radius 900 at (1000, 1000, 1000) of the cell, and its mirror.
std::vector<uint8_t> FieldCell() {
    GalObj rock;
    std::memset(&rock, 0, sizeof rock);
    rock.kind = 55;
    rock.radius = 900;
    rock.modelId = -1;
    rock.position = MakePosition(1000, 1000, 1000);
    rock.prevPosition = rock.position;
    rock.base.v[kSvHull] = rock.current.v[kSvHull] = 1000000;
    rock.base.v[kSvMass] = rock.current.v[kSvMass] = 500000;
    rock.seen = 3;
    std::vector<uint8_t> bytes(sizeof rock);
    std::memcpy(bytes.data(), &rock, sizeof rock);
    return bytes;
}

}  // namespace

class Collision : public UniverseHarness {
protected:
    Collision() {
        fixtureResources[uint32_t(kTwoNodeModel)] = TwoNodeModel();
        fixtureResources[kGadgetTableResource] = GadgetTable();
        fixtureResources[620] = FieldCell();
        fixtureResources[621] = std::vector<uint8_t>(65, 0);
    }
    void SetUp() override {
        UniverseHarness::SetUp();
        SetSteps(4, 4);
        ResetTickServices();
        GetCollisionHooks() = CollisionHooks{};
        InstallCollisionServices();
        g_damage.clear();
        savedDifficulty_ = LiveSettings().game_difficulty;
        LiveSettings().game_difficulty = 100;
    }
    void TearDown() override {
        LiveSettings().game_difficulty = savedDifficulty_;
        while (FieldObjectHolders() > 0) ReleaseFieldObjects();
        ResetTickServices();
        UniverseHarness::TearDown();
    }
    // Records the damage calls (and applies nothing).
    static void RecordDamage() {
        GetTickServices().applyDamage = [](GalObj& t, GalObj*, const UniversePosition&, int32_t k, int32_t, int32_t) {
            g_damage.push_back({t.uniqueId, k});
            return 0;
        };
    }
    static int32_t DamageTo(const GalObj* o) {
        int32_t sum = 0;
        bool any = false;
        for (const auto& d : g_damage)
            if (d.target == o->uniqueId) sum += d.kinetic, any = true;
        return any ? sum : -1;
    }
    // A seen, solid, model-less body.
    GalObj* Body(int kind, int64_t x, int32_t radius, int32_t mass, int32_t vx = 0, int64_t y = 0, int64_t z = 0) {
        GalObj* o = Make(kind, x, y, z);
        o->radius = radius;
        o->modelId = -1;
        o->seen = 3;
        o->velocity[0] = vx;
        o->base.v[kSvMass] = o->current.v[kSvMass] = mass;
        o->base.v[kSvHull] = o->current.v[kSvHull] = 100000;
        o->base.v[kSvMaxHull] = o->current.v[kSvMaxHull] = 100000;
        return o;
    }

private:
    int32_t savedDifficulty_ = 100;
};

// ---- two bodies: only the data differs ----

struct PairCase {
    const char* name;
    int32_t radiusA, radiusB;
    int64_t xB;
    int32_t velocityB;  // along x, 1/256 units a step
    uint8_t seenA, seenB;
    int32_t massA, massB;
    bool contact;
    float t;          // expected time of impact (contacts only)
    int16_t impact;   // expected impact word
    bool damageA, damageB;
};

class CollisionPair : public Collision, public ::testing::WithParamInterface<PairCase> {};

TEST_P(CollisionPair, PassFindsTheContactAndItsTimeOrLeavesThePairAlone) {
    const PairCase& c = GetParam();
    RecordDamage();
    GalObj* a = Body(kNpcShip, 0, c.radiusA, c.massA);
    GalObj* b = Body(kNpcShip, c.xB, c.radiusB, c.massB, c.velocityB);
    a->seen = c.seenA;
    b->seen = c.seenB;
    ContactRecord record;
    const int possible = TestContactPair(a, b, 0, &record, 1, nullptr);
    if (c.contact) {
        ASSERT_EQ(possible, 1);
        ASSERT_EQ(TestContactsAgainstModel(c.radiusA >= c.radiusB ? a : b, &record, 1), 1);
        EXPECT_FLOAT_EQ(record.t, c.t);
    }
    CollisionPass();
    EXPECT_EQ(+a->impactTime, c.contact ? c.impact : 0);
    EXPECT_EQ(+b->impactTime, c.contact ? c.impact : 0);
    EXPECT_EQ(DamageTo(a) > 0, c.damageA);
    EXPECT_EQ(DamageTo(b) > 0, c.damageB);
    EXPECT_EQ(outputs.Of("effect").size(), c.contact ? 1u : 0u);
}

// B closes 1,600 units a step (velocity 102,400 at step 4) over an 800-unit gap: t = 0.5,
// impact word 4 x 0.5 x 512.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionPair,
    ::testing::Values(
        PairCase{"HeadOn", 100, 100, 1000, -102400, 3, 3, 1000, 1000, true, 0.5f, 1024, true, true},
        PairCase{"Separating", 100, 100, 1000, 102400, 3, 3, 1000, 1000, false, 0, 0, false, false},
        PairCase{"TooSlowToReach", 100, 100, 1000, -25600, 3, 3, 1000, 1000, false, 0, 0, false, false},
        PairCase{"UnseenPassesThrough", 100, 100, 150, -102400, 3, 0, 1000, 1000, false, 0, 0, false, false},
        PairCase{"SmallerFirst", 50, 300, 1000, -102400, 3, 3, 1000, 1000, true, 0.40625f, 832, true, true},
        PairCase{"MasslessHitsMassive", 100, 100, 1000, -102400, 3, 3, 1000, 0, true, 0.5f, 1024, false, true},
        PairCase{"BothMassless", 100, 100, 1000, -102400, 3, 3, 0, 0, true, 0.5f, 1024, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Collision, EqualRadiiAreTestedOnceFromTheLargerUniqueId) {
    GalObj* a = Body(kNpcShip, 0, 100, 1000);
    GalObj* b = Body(kNpcShip, 150, 100, 1000);  // overlapping, at rest
    CollisionPass();
    const auto effects = outputs.Of("effect");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].object, std::max(+a->uniqueId, +b->uniqueId));
}

// The pass's broad phase misses no pair that the pair test or a deflector would act on.
TEST_F(Collision, EveryPairWithinReachIsTested) {
    std::mt19937 random(21);
    std::uniform_int_distribution<int64_t> place(-40000, 40000);
    std::uniform_int_distribution<int32_t> radius(20, 700), speed(-1000000, 1000000), pick(0, 99);
    std::vector<GalObj*> all;
    for (int i = 0; i < 400; ++i) {
        const int roll = pick(random);
        const int kind = roll < 2 ? kStation : (roll < 20 ? kProjectile : kNpcShip);
        GalObj* o = Body(kind, place(random), kind == kStation ? 6000 : radius(random), 1000, speed(random), place(random),
                         place(random));
        o->velocity[1] = speed(random);
        if (kind == kProjectile) o->collisionBehaviour = roll % 2 ? 255 : 254;
        if (kind == kNpcShip && roll % 3 == 0) o->collisionBehaviour = 7;
        if (roll == 50) o->seen = 0;
        all.push_back(o);
    }
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    CollisionPassPairs(pairs);
    std::set<std::pair<uint32_t, uint32_t>> found(pairs.begin(), pairs.end());
    EXPECT_EQ(found.size(), pairs.size()) << "a pair offered twice";
    int needed = 0;
    for (GalObj* a : all)
        for (GalObj* b : all) {
            if (a == b || !a->seen || !b->seen) continue;
            if (!(b->radius < a->radius || (b->radius == a->radius && b->uniqueId < a->uniqueId))) continue;
            if (a->kind == kStation && b->kind == kStation) continue;
            ContactRecord c;
            int32_t d[3];
            ASSERT_TRUE(RelativeVector(d, a->position, b->position));
            const double distance = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
            const bool deflect = ((a->collisionBehaviour >= 254 && b->collisionBehaviour >= 1 && b->collisionBehaviour <= 253) ||
                                  (b->collisionBehaviour >= 254 && a->collisionBehaviour >= 1 && a->collisionBehaviour <= 253)) &&
                                 distance < kDeflectorRange;
            if (!deflect && !TestContactPair(a, b, 0, &c, 1, nullptr)) continue;
            ++needed;
            EXPECT_TRUE(found.count({+a->uniqueId, +b->uniqueId})) << "pair " << +a->uniqueId << " " << +b->uniqueId;
        }
    EXPECT_GT(needed, 100);  // the scene is busy enough to mean something
    // The pass itself over the scene: debug builds check each pair its copies refuse against
    // the records' own test.
    CollisionPass();
    EXPECT_FALSE(outputs.Of("effect").empty());
}

// Pairs met later in a pass see what earlier responses of the same pass did: a response's own
// pair moves on (A, at rest, takes the common velocity of its hit on B and so reaches the hulk
// beside it), and an object changed while the response made a new one (C, set moving by the
// AI's collision note, reaches D).
uint32_t g_setMoving = 0;
TEST_F(Collision, LaterPairsOfThePassMeetWhatEarlierResponsesChanged) {
    struct Row {
        const char* name;
        bool changeAnother;
    } rows[] = {{"the pair's own new motion", false}, {"another object changed as one is made", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearUniverse();
        outputs.events.clear();
        RecordDamage();
        GetCollisionHooks() = CollisionHooks{};
        Body(kNpcShip, 0, 300, 1000);                // A, walked first: hit by B
        Body(kNpcShip, 350, 100, 1000, -102400);     // B
        GalObj* later = nullptr;
        if (!row.changeAnother) {
            later = Body(kNpcShip, -5400, 5000, 2000000000);  // the hulk: 100 short of A, at rest
        } else {
            later = Body(kNpcShip, 20000, 300, 1000);         // C, 100 short of D, both at rest
            Body(kNpcShip, 19500, 100, 1000);                  // D
            g_setMoving = later->uniqueId;
            GetCollisionHooks().noteAiCollision = [](GalObj&, uint32_t) {
                if (g_setMoving == 0) return;
                UniversePosition far = MakePosition(int64_t(1) << 40, 0, 0);
                NewObject(&far, kNpcShip, -1);
                GetObjectByUniqueId(g_setMoving)->velocity[0] = -102400;
                g_setMoving = 0;
            };
        }
        CollisionPass();
        int fromLater = 0;
        for (const auto& e : outputs.Of("effect")) fromLater += e.object == later->uniqueId;
        EXPECT_EQ(fromLater, row.changeAnother ? 1 : 2);  // the hulk also meets B, pushed back toward it
    }
}

TEST_F(Collision, SkipRulesKeepPairsApart) {
    struct Row {
        const char* name;
        void (*arrange)(GalObj& a, GalObj& b);
    } rows[] = {
        {"leaving a base", [](GalObj&, GalObj& b) { b.dockingState = 6; }},
        {"docking partners", [](GalObj& a, GalObj& b) { b.dockingState = 2, b.dockedAt = a.uniqueId; }},
        {"grace object", [](GalObj& a, GalObj& b) { a.graceCountdown = 10, a.graceObject = b.uniqueId; }},
        {"intangible kind", [](GalObj&, GalObj& b) { b.kind = 16; }},
        {"both bases", [](GalObj& a, GalObj& b) { a.kind = kStation, b.kind = 3; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearUniverse();
        outputs.events.clear();
        GalObj* a = Body(kNpcShip, 0, 300, 1000);
        GalObj* b = Body(kNpcShip, 350, 100, 1000, -102400);
        row.arrange(*a, *b);
        CollisionPass();
        EXPECT_TRUE(outputs.Of("effect").empty());
        EXPECT_EQ(+b->impactTime, 0);
    }
}

// ---- the response ----

TEST_F(Collision, ShipHittingAHeavierStationTakesTheDifficultyShareOfTheClosingSpeed) {
    LiveSettings().game_difficulty = 75;
    RecordDamage();
    GalObj* station = Body(kStation, 0, 5000, 2000000000);
    GalObj* ship = Body(kNpcShip, 5500, 100, 20000, -40000);
    CollisionPass();
    ASSERT_NE(+ship->impactTime, 0);
    EXPECT_EQ(DamageTo(ship), 30000);               // 75 % of 40,000
    EXPECT_LE(DamageTo(station), 0);  // 40,000 x 20,000 / 2e9 x 0.75 rounds to nothing
    // Apart again: back where it started, and at the station's (zero) common velocity.
    EXPECT_EQ(+ship->velocity[0], 0);
    int32_t d[3];
    ASSERT_TRUE(RelativeVector(d, ship->position, station->position));
    EXPECT_GT(d[0], 5000 + 100);
}

TEST_F(Collision, HullOnlyDamageFallsOffWithRangeAndKeepsACapitalShipsSixth) {
    GalObj* ship = Body(kNpcShip, 0, 100, 1000);
    ship->base.v[kSvHull] = ship->current.v[kSvHull] = 1000;
    // At the ship: full strength, 51,200 / 512 = 100 hull points, 12,800 stress.
    EXPECT_EQ(ApplyHullDamage(*ship, nullptr, ship->position, 51200, 0, 200000), 0);
    EXPECT_EQ(+ship->base.v[kSvHull], 900);
    EXPECT_EQ(+ship->additions.v[kSvStress], 100 * 128);
    // Energy heats: 1,024 / 512 = 2 units, 700 heat, 2 more hull points.
    EXPECT_EQ(ApplyHullDamage(*ship, nullptr, ship->position, 0, 1024, 200000), 0);
    EXPECT_EQ(+ship->base.v[kSvHeat], 700);
    EXPECT_EQ(+ship->base.v[kSvHull], 898);
    // Beyond the range nothing; a hit the current hull cannot take destroys it.
    const UniversePosition far = MakePosition(300100, 0, 0);
    EXPECT_EQ(ApplyHullDamage(*ship, nullptr, far, 51200000, 0, 200000), 0);
    EXPECT_EQ(+ship->base.v[kSvHull], 898);
    EXPECT_EQ(ApplyHullDamage(*ship, nullptr, ship->position, 512 * 1000, 0, 200000), 1);
    EXPECT_EQ(+ship->base.v[kSvHull], 0);

    GalObj* capital = Body(47, 100000, 1000, 1000);
    capital->base.v[kSvHull] = capital->current.v[kSvHull] = 600;
    capital->base.v[kSvMaxHull] = 600;
    EXPECT_EQ(ApplyHullDamage(*capital, nullptr, capital->position, 512 * 5000, 0, 200000), 0);
    EXPECT_EQ(+capital->base.v[kSvHull], 99);
    // Bases take nothing.
    GalObj* station = Body(kStation, 500000, 1000, 1000);
    EXPECT_EQ(ApplyHullDamage(*station, nullptr, station->position, 512 * 5000, 0, 200000), 0);
    EXPECT_EQ(+station->base.v[kSvHull], 100000);
}

class CollisionScoop : public Collision {
protected:
    // A ship with one cargo bay and a scoop, and a pod of three units of goods coming at it.
    void Arrange(int32_t podSpeed) {
        ship = Body(kNpcShip, 0, 400, 20000);
        BayRecord* bays = static_cast<BayRecord*>(DREXL_NewHandle(&ship->baysHandle, sizeof(BayRecord)));
        std::memset(bays, 0, sizeof(BayRecord));
        bays->bayClass = kBayCargo;
        bays->capacity = bays->freeCapacity = 50;
        DREXL_UnRequest(bays);
        ship->bayCount = 1;
        auto* entries = static_cast<GadgetEntry*>(DREXL_NewHandle(&ship->gadgetsHandle, kGadgetBlockSize));
        std::memset(entries, 0, kGadgetBlockSize);
        entries[0].type = kScoopType;
        entries[0].kind = kGkSpecial;
        entries[0].subIndex = 5;
        entries[0].amount = 1;
        DREXL_UnRequest(entries);
        ship->gadgetCount = 1;

        pod = Body(kCargoPod, 600, 50, 100, -podSpeed);
        auto* goods = static_cast<GadgetEntry*>(DREXL_NewHandle(&pod->gadgetsHandle, sizeof(GadgetEntry)));
        std::memset(goods, 0, sizeof(GadgetEntry));
        goods->type = kGoodsType;
        goods->amount = 3;
        goods->condition = 90;
        DREXL_UnRequest(goods);
        pod->gadgetCount = 1;
        podId = pod->uniqueId;
    }
    int16_t CargoAmount() const {
        auto* entries = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        int16_t amount = 0;
        for (int i = 0; i < ship->gadgetCount; ++i)
            if (entries[i].type == kGoodsType) amount = entries[i].amount;
        DREXL_UnRequest(entries);
        return amount;
    }
    GalObj* ship = nullptr;
    GalObj* pod = nullptr;
    uint32_t podId = 0;
};

TEST_F(CollisionScoop, ASlowPodIsTakenInWithoutDamage) {
    RecordDamage();
    Arrange(20000);
    CollisionPass();
    EXPECT_EQ(GetObjectByUniqueId(podId), nullptr) << "the emptied pod is removed";
    EXPECT_EQ(CargoAmount(), 3);
    EXPECT_TRUE(g_damage.empty());
    ASSERT_EQ(outputs.Of("effect").size(), 1u);
    EXPECT_EQ(outputs.Of("effect")[0].value, 7);
}

TEST_F(CollisionScoop, AFastPodDamagesBoth) {
    RecordDamage();
    Arrange(60000);
    CollisionPass();
    EXPECT_NE(GetObjectByUniqueId(podId), nullptr);
    EXPECT_EQ(CargoAmount(), 0);
    EXPECT_GT(DamageTo(ship), 0);
    EXPECT_GT(DamageTo(pod), 0);
}

TEST_F(CollisionScoop, AFullGadgetListTakesNothingAndEndsNothing) {
    Arrange(20000);
    ship->gadgetCount = kGadgetBlockEntries;  // every entry in use
    CollisionPass();
    EXPECT_NE(GetObjectByUniqueId(podId), nullptr);
    EXPECT_TRUE(plat::RecordedBoxes().empty());
}

TEST_F(Collision, CommonVelocityKeepsMomentum) {
    std::mt19937 random(35);
    std::uniform_int_distribution<int32_t> mass(1, 2000000000), velocity(-(1 << 24), 1 << 24);
    for (int round = 0; round < 200; ++round) {
        ClearUniverse();
        GalObj* a = Body(kNpcShip, 0, 300, mass(random));
        GalObj* b = Body(kNpcShip, 0, 200, mass(random), 0, 100000);
        for (int i = 0; i < 3; ++i) {
            a->velocity[i] = velocity(random);
            b->velocity[i] = velocity(random);
        }
        const __int128 ma = a->current.v[kSvMass], mb = b->current.v[kSvMass];
        __int128 p[3];
        for (int i = 0; i < 3; ++i) p[i] = ma * a->velocity[i] + mb * b->velocity[i];
        CollisionResponse(a, b, 5000.0f);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(+a->velocity[i], +b->velocity[i]);
            const __int128 after = (ma + mb) * a->velocity[i];
            const __int128 lost = p[i] - after;
            ASSERT_TRUE(lost > -(ma + mb) && lost < (ma + mb)) << "round " << round << " axis " << i;
        }
        EXPECT_GE(+a->yawRate, INT16_MIN);  // the tumble stays a number within range
    }
}

TEST_F(Collision, TwoNodeModelIsHitOnTheSecondNodesSphere) {
    GalObj* big = Body(kStation, 0, 1000, 0);
    big->modelId = kTwoNodeModel;
    // Flying at the child's sphere (500 up z): a hit at t = (2000 - 150) / 4000.
    GalObj* small = Body(kNpcShip, 2000, 50, 0, -256000, 0, 500);
    ContactRecord c;
    ASSERT_EQ(TestContactPair(big, small, 0, &c, 1, nullptr), 1);
    ASSERT_EQ(TestContactsAgainstModel(big, &c, 1), 1);
    EXPECT_FLOAT_EQ(c.t, 0.4625f);
    // At 500 down z there is no sphere, only the bounding one.
    GalObj* miss = Body(kNpcShip, 2000, 50, 0, -256000, 0, -500);
    ASSERT_EQ(TestContactPair(big, miss, 0, &c, 1, nullptr), 1);
    EXPECT_EQ(TestContactsAgainstModel(big, &c, 1), 0);
    // Turned half a turn about y, the child sphere lies 500 down z instead.
    big->orientation.yaw = 32768;
    ASSERT_EQ(TestContactPair(big, miss, 0, &c, 1, nullptr), 1);
    EXPECT_EQ(TestContactsAgainstModel(big, &c, 1), 1);
}

TEST_F(Collision, DeflectorPushesA255MunitionAndPullsA254One) {
    GalObj* ship = Body(kNpcShip, 0, 400, 20000);
    ship->collisionBehaviour = 10;
    GalObj* pushed = Body(kProjectile, 1000, 10, 1);
    pushed->collisionBehaviour = 255;
    GalObj* pulled = Body(kProjectile, 0, 10, 1, 0, 1000);
    pulled->collisionBehaviour = 254;
    GalObj* plain = Body(kProjectile, -1000, 10, 1);
    CollisionPass();
    // 3,000 - (1,000 - 400 / 2) = 2,200 along the line from the ship.
    EXPECT_EQ(+pushed->velocity[0], 2200);
    EXPECT_EQ(+pushed->resendFlag, 1);
    EXPECT_EQ(+pulled->velocity[1], -2200);
    EXPECT_EQ(+plain->velocity[0], 0);
    EXPECT_EQ(+plain->resendFlag, 0);
}

// ---- look-ahead ----

TEST_F(Collision, LookAheadSeesAnObstacleWithinTheExtraDistanceAndPushesBack) {
    GalObj* ship = Body(kNpcShip, 0, 100, 1000, 2560);  // 40 units a step: far too slow to reach
    GalObj* station = Body(kStation, 20000, 5000, 0);
    GalObj* out[2] = {nullptr, nullptr};
    int32_t push[3];
    EXPECT_EQ(CollectCollisionContacts(ship, 0, out, 2, 1, nullptr, nullptr, push), 0);
    ASSERT_EQ(CollectCollisionContacts(ship, 30000, out, 2, 1, nullptr, nullptr, push), 1);
    EXPECT_EQ(out[0], station);
    EXPECT_NEAR(push[0], 20000 - 5100, 1);  // how far it can still go
    EXPECT_EQ(TestObjectCollision(ship, 30000, 1, nullptr), 1);
    // The AI's filter ignores a base's docked ship; an intangible object never counts.
    EXPECT_EQ(CollectCollisionContacts(ship, 30000, out, 2, 1, nullptr, [](const GalObj& o) { return o.kind == kStation; }, push), 0);
    EXPECT_TRUE(AILookAheadFilter(*Body(16, 0, 1, 0)));
    GalObj docked = *ship;
    docked.dockingState = 5;
    EXPECT_TRUE(AILookAheadFilter(docked));
    EXPECT_FALSE(AILookAheadFilter(*station));
}

TEST_F(Collision, FieldRocksMeetTheShipsInTheBand) {
    AcquireFieldObjects();
    GalObj* sun = Make(kSun, 0, 0, 0, 1);
    sun->radius = 79345;
    sun->radiusShift = 17;
    // 100 x 2^32 from the Sun, the rock's cell place at (1000, 1000, 1000) is 3,000 ahead.
    const int64_t band = int64_t(100) << 32;
    GalObj* ship = Body(kNpcShip, band + 4000, 100, 20000, -1024000, 1000, 1000);
    int index = -1;
    int32_t push[3];
    ASSERT_EQ(TestFieldObjectCollision(ship, 0, &index, 1, nullptr, nullptr, push), 1);
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(push[0], -2000, 2);
    CollisionPass();
    EXPECT_NE(+ship->impactTime, 0);
    EXPECT_LT(+ship->base.v[kSvHull], 100000);
    // Out of the band nothing is there.
    ship->position = MakePosition(4000, 1000, 1000);
    EXPECT_EQ(TestFieldObjectCollision(ship, 0, &index, 1, nullptr, nullptr, push), 0);
}

// ---- planet impact ----

// A ship half the universe away from a planet on every axis (a difference of -2^63 units) is
// far from it, not inside it.
TEST_F(Collision, AShipAtTheFarEdgeOfTheUniverseIsNotInsideAPlanet) {
    GalObj* planet = Body(kSun, 0, 50000, 0);
    GalObj* ship = Body(kNpcShip, 0, 100, 1000);
    for (int i = 0; i < 3; ++i) {
        ship->position.Axis(i).high = INT32_MIN;
        ship->position.Axis(i).unit = 0;
        planet->position.Axis(i).high = 0;
        planet->position.Axis(i).unit = 0;
    }
    PlanetImpact(ship);
    EXPECT_EQ(+ship->base.v[kSvHull], 100000);
    EXPECT_EQ(+ship->additions.v[kSvHeat], 0);
    RemoveObject(ship);
    RemoveObject(planet);
}

// About the edge of the heat shell, where an axis alone may or may not settle it: on one axis
// at the shell's distance, with a fraction borrowed across it, and along a diagonal where no
// axis reaches the shell but the approximate distance does.
TEST_F(Collision, ShellEdgeOnAnAxisAndAlongADiagonal) {
    GalObj* sun = Body(kSun, 0, 1000000, 0);
    const int64_t radii = 1000000 + 100;
    const int64_t shell = radii * 7 / 6;
    struct Row {
        const char* name;
        int64_t x, y;
        uint32_t sunFraction;  // the ship's is 0
        bool heated;
    } rows[] = {
        {"at the shell", shell, 0, 0, false},
        {"one unit inside", shell - 1, 0, 0, true},
        {"at the shell less a borrowed fraction", shell, 0, 1, true},
        {"on the other side, at the shell", -shell, 0, 0, false},
        {"diagonal just beyond the shell", shell * 3 / 4 + 2, shell * 3 / 4 + 2, 0, false},
        {"diagonal inside", shell * 3 / 4 - 10, shell * 3 / 4 - 10, 0, true},
    };
    for (const Row& row : rows) {
        sun->position.x.fraction = row.sunFraction;
        GalObj* ship = Body(kNpcShip, row.x, 100, 1000, 0, row.y);
        PlanetImpact(ship);
        EXPECT_EQ(ship->additions.v[kSvHeat] > 0, row.heated) << row.name << " " << +ship->additions.v[kSvHeat];
        RemoveObject(ship);
    }
}

// A body entered or removed between two ships' tests is seen, or no longer read, at once.
TEST_F(Collision, BodiesEnteredOrRemovedBetweenTestsCount) {
    GalObj* far = Body(kSun, 50000000, 1000, 0);
    GalObj* ship = Body(kNpcShip, 0, 100, 1000);
    PlanetImpact(ship);
    EXPECT_EQ(+ship->base.v[kSvHull], 100000);
    GalObj* near = Body(kSun, 500, 1000, 0);
    PlanetImpact(ship);
    EXPECT_EQ(+ship->base.v[kSvHull], 0);
    ship->base.v[kSvHull] = 100000;
    ship->additions.v[kSvHeat] = 0;
    RemoveObject(near);
    PlanetImpact(ship);
    EXPECT_EQ(+ship->base.v[kSvHull], 100000);
    EXPECT_EQ(+ship->additions.v[kSvHeat], 0);
    RemoveObject(ship);
    RemoveObject(far);
}

// The tick's impact tests read the bodies' places once per pass and cull by the x axis: every
// ship must come out of them as out of the full walk, at the shell's edge of each body (the
// ship's own radius counts), where several shells overlap, beside the largest bodies, and at the
// far edge of the universe; with the system at the centre of the universe and at its origin.
TEST_F(Collision, TheTicksImpactPassMatchesTheFullWalk) {
    struct Placed {
        int64_t x, y;
        int32_t radius;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < 16; ++i) placed.push_back({int64_t(i) * 150000 - 1200000, (i % 3) * 4000, 2000 + 700 * i});
    placed.push_back({30000, 0, 9000});              // overlaps its neighbour's shell
    placed.push_back({8000000, 0, 900000});          // large: every ship reads it
    placed.push_back({-9000000, 3000000, 1500000});  // large
    placed.push_back({0, 330000000, 300000000});     // its shell holds every ship: read by all
    constexpr int32_t kShipRadius = 20000;
    std::vector<std::pair<int64_t, int64_t>> at;  // ship places (x, y)
    for (const Placed& b : placed) {
        const int64_t shell = (int64_t(b.radius) + kShipRadius) * 7 / 6;
        for (int64_t d : {shell + 1, shell, shell - 1, int64_t(b.radius) + kShipRadius - 1, int64_t(0)}) {
            at.emplace_back(b.x + d, b.y);
            at.emplace_back(b.x - d, b.y);
        }
    }
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i)
        at.emplace_back(int64_t(random() % 24000000) - 12000000, int64_t(random() % 40000) - 20000);
    const TickServices& svc = GetTickServices();
    ASSERT_TRUE(svc.planetImpactsBegin && svc.planetImpactsEnd && svc.planetImpact);
    for (const int32_t high : {0, 0x40000000}) {
        SCOPED_TRACE(high);
        const auto shifted = [&](GalObj* o) {
            for (int i = 0; i < 3; ++i) o->position.Axis(i).high += high;
            return o;
        };
        std::vector<GalObj*> bodies;
        for (const Placed& b : placed) bodies.push_back(shifted(Body(kSun, b.x, b.radius, 0, 0, b.y)));
        int heated = 0, dead = 0;
        const auto check = [&](GalObj* ship, const std::string& where) {
            ship->additions.v[kSvHeat] = 0;
            ship->base.v[kSvHull] = 100000;
            PlanetImpact(ship);
            const int32_t heat = ship->additions.v[kSvHeat], hull = ship->base.v[kSvHull];
            ship->additions.v[kSvHeat] = 0;
            ship->base.v[kSvHull] = 100000;
            svc.planetImpactsBegin();
            svc.planetImpact(*ship);
            svc.planetImpactsEnd();
            EXPECT_EQ(+ship->additions.v[kSvHeat], heat) << where;
            EXPECT_EQ(+ship->base.v[kSvHull], hull) << where;
            heated += heat > 0;
            dead += hull == 0;
        };
        for (const auto& [x, y] : at) {
            GalObj* ship = shifted(Body(kNpcShip, x, kShipRadius, 1000, 0, y));
            check(ship, std::to_string(x) + ", " + std::to_string(y));
            RemoveObject(ship);
        }
        // Both kinds of outcome were reached, so the comparison saw the cull at work.
        EXPECT_GT(heated, 40);
        EXPECT_GT(dead, 10);
        GalObj* far = Body(kNpcShip, 0, kShipRadius, 1000);
        far->position.x.high = high + INT32_MIN;
        check(far, "far edge");
        RemoveObject(far);
        for (GalObj* b : bodies) RemoveObject(b);
    }
}

TEST_F(Collision, SunHeatsTheShellAndKillsInside) {
    GalObj* sun = Body(kSun, 0, 79345, 0);
    sun->radiusShift = 17;
    EXPECT_EQ(EffectiveRadius(*sun), 1809973248);
    const int64_t radii = int64_t(1809973248) + 100;
    const int64_t shell = radii * 7 / 6;
    struct Row {
        int64_t x;
        int32_t heatLow, heatHigh;
        bool dies;
    } rows[] = {
        {shell + 10, 0, 0, false},
        {shell - 1, 5999, 6001, false},
        {radii, 6999, 7001, false},
        {radii - 1000, 7000, 7010, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        GalObj* ship = Body(kNpcShip, row.x, 100, 1000);
        PlanetImpact(ship);
        EXPECT_GE(+ship->additions.v[kSvHeat], row.heatLow);
        EXPECT_LE(+ship->additions.v[kSvHeat], row.heatHigh);
        EXPECT_EQ(+ship->base.v[kSvHull] == 0, row.dies);
        RemoveObject(ship);
    }
}
