// Shots no player could see: a plain NPC projectile far from every player is settled at once
// with its damage at the predicted hit point; near a player it flies; the players who could see
// the shooter are warned once per countdown; the settling rule steps aside for guided weapons,
// player shooters and player targets, and for a zero speed or target radius.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "foundation/drexl.h"
#include "universe/flight/unseen_shot.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"
#include "universe/tick_services.h"

namespace {

// One recorded call of the damage service. The objects are kept as ids, and an attacker of 0
// stands for a null pointer.
struct Hit {
    uint16_t target;
    uint16_t attacker;
    int32_t kinetic, energy, range;
};
// This is a global because the service table takes a plain function pointer, so RecordHit has no
// object to store into. Restore empties it, or hits of one case would count in the next.
std::vector<Hit> g_hits;
int RecordHit(GalObj& target, GalObj* attacker, const UniversePosition&, int32_t kinetic, int32_t energy,
              int32_t range) {
    g_hits.push_back(Hit{target.id, attacker ? attacker->id : uint16_t(0), kinetic, energy, range});
    return 0;
}

class HudRecorder : public SimOutputs {
public:
    // The braces copy the id into a temporary, since emplace_back takes its arguments by reference
    // and a packed field cannot be bound to one.
    void HudMessage(const GalObj& ship, int message, const char*) override { huds.emplace_back(uint16_t{ship.id}, message); }
    std::vector<std::pair<uint16_t, int>> huds;
};

class UnseenShot : public ::testing::Test {
public:
    void SetUp() override {
        GameContextOptions options;
        options.outputs = &hud;
        game.emplace(options);
        ASSERT_TRUE(game->Started());
        // The service table is shared state returned by reference. It is copied before applyDamage
        // is replaced, so TearDown can put the whole table back.
        saved = GetTickServices();
        GetTickServices().applyDamage = &RecordHit;
        shooter = Make(1, 0, 0, 0);
        target = Make(1, 3000, 0, 0);
        Restore();
    }
    // The plain shot between two NPC ships that every case starts from.
    void Restore() {
        g_hits.clear();
        shooter->kind = target->kind = 1;
        target->radius = 100;
        weapon = WeaponEntry{};
        weapon.fireType = 1;
        weapon.muzzleDistance = 20;
        // The charge asked for below is 10 and the most per shot is 4, so a settled shot must give
        // 4 * 7 = 28 energy, not 70.
        weapon.maxCharge = 4;
        weapon.range = 10000;
        weapon.speed = 100;
        weapon.impactFactor = 3;
        weapon.energyFactor = 7;
        weapon.blastRange = 11;
        request = FireRequest{};
        request.target = target;
        request.hasTarget = 1;
        request.charge = 10;
    }
    void TearDown() override {
        GetTickServices() = saved;
        game.reset();
    }
    GalObj* Make(uint8_t kind, int64_t x, int64_t y, int64_t z, int32_t id = -1) {
        const UniversePosition p = MakePosition(x, y, z);
        GalObj* o = NewObject(&p, kind, id);
        o->radius = 100;
        o->characterIndex = 0xFFFF;
        // Sensor 100 against concealment 100 gives a detection range of 600000 in the view rule
        // tests. The player distances in the cases are chosen around that number.
        o->current.v[kSvSensor] = 100;
        o->current.v[kSvConcealment] = 100;
        return o;
    }
    GalObj* MakePlayer(int64_t x, uint16_t id) {
        GalObj* p = Make(0, x, 0, 0, id);
        uint16_t h = 0;
        auto* pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&h, kPlayerPilotStateSize));
        // The zeroed block starts unseenFireCountdown at 0, so a first warning is not held back.
        std::memset(static_cast<void*>(pilot), 0, kPlayerPilotStateSize);
        DREXL_UnRequest(pilot);
        p->auxHandle = h;
        return p;
    }
    // The shot starts at the shooter's own position. The result is true when the shot was settled
    // and false when the caller must let it fly.
    bool Resolve() { return ResolveUnseenShot(shooter, weapon, shooter->position, request); }

    HudRecorder hud;
    std::optional<GameContext> game;
    TickServices saved;
    GalObj* shooter = nullptr;
    GalObj* target = nullptr;
    WeaponEntry weapon{};
    FireRequest request{};
};

TEST_F(UnseenShot, FarFromPlayersTheShotIsSettledWithItsDamage) {
    MakePlayer(50000000, kPlayerObjectIdBase);
    ASSERT_TRUE(Resolve());
    ASSERT_EQ(g_hits.size(), 1u);
    // The unary plus turns the packed field into a temporary value that the check can bind to.
    EXPECT_EQ(g_hits[0].target, +target->id);
    EXPECT_EQ(g_hits[0].attacker, +shooter->id);
    // The kinetic part is the plain impact factor. Unlike the energy, it is not multiplied by the
    // charge.
    EXPECT_EQ(g_hits[0].kinetic, 3);
    EXPECT_EQ(g_hits[0].energy, 4 * 7) << "the shots are cut to the most charge per shot";
    EXPECT_EQ(g_hits[0].range, 11);
    EXPECT_TRUE(hud.huds.empty());
}

TEST_F(UnseenShot, NearAPlayerTheShotFliesAndThePlayerIsWarnedOnce) {
    GalObj* near = MakePlayer(600, kPlayerObjectIdBase);
    EXPECT_FALSE(Resolve());
    // No tick runs between the two calls, so the countdown set by the first still has its full
    // value here and at the check below.
    EXPECT_FALSE(Resolve());
    EXPECT_TRUE(g_hits.empty());
    ASSERT_EQ(hud.huds.size(), 1u) << "the countdown holds the second warning back";
    EXPECT_EQ(hud.huds[0], std::make_pair(uint16_t{near->id}, kHudUnseenFire));
    PlayerPilotState* p = LockPlayerPilotState(near);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(+p->unseenFireCountdown, +kUnseenFireWarningTicks);
    ReleasePlayerPilotState(p);
}

TEST_F(UnseenShot, APlayerWhoSeesTheShooterButNotTheShotIsWarnedAndTheShotSettled) {
    // At 400000 the player is within the 600000 at which the shooter shows, yet too far off for
    // the shot itself to be seen.
    MakePlayer(400000, kPlayerObjectIdBase);
    EXPECT_TRUE(Resolve());
    EXPECT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(hud.huds.size(), 1u);
}

TEST_F(UnseenShot, ShotsOutsideTheRuleFly) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing and reach the
        // members through the fixture passed in.
        void (*change)(UnseenShot& t);
    };
    const Case cases[] = {
        {"guided", [](UnseenShot& t) { t.weapon.fireType = 2; }},
        {"player shooter", [](UnseenShot& t) { t.shooter->kind = 0; }},
        {"player target", [](UnseenShot& t) { t.target->kind = 0; }},
        {"no target", [](UnseenShot& t) { t.request.hasTarget = 0; }},
        {"zero speed", [](UnseenShot& t) { t.weapon.speed = 0; }},
        {"zero radius", [](UnseenShot& t) { t.target->radius = 0; }},
    };
    for (const Case& c : cases) {
        // Starting again from the plain shot means that a case differs from a settled one by its
        // single change.
        Restore();
        c.change(*this);
        EXPECT_FALSE(Resolve()) << c.what;
        EXPECT_TRUE(g_hits.empty()) << c.what;
    }
}

}  // namespace
