// A seeded battle (ships of two sides firing bolts, torpedoes and flares, turreted stations,
// collisions on, ships leaving and re-entering each other's neighbour distance) run for a few
// hundred ticks: its fingerprint covers every object record and every neighbour registry's walk
// order. How the neighbour registries are kept must never change it; a change to how munitions,
// turrets or collisions behave does, and the pinned value is taken again then.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/flight/collision.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/munitions.h"
#include "universe/flight/turrets.h"
#include "universe/flight/weapon_templates.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/testing/battle_bodies.h"
#include "universe/tests/test_tick_fixture.h"

namespace {

constexpr int kShips = 24;
constexpr int kStations = 2;
constexpr int kTurretsPerStation = 4;
constexpr int64_t kArea = 20000;

int FlareTemplate() {
    for (int w = 0; w < kWeaponTemplateCount; ++w)
        if (kWeaponTemplates[w].munitionKind == kFlareMunitionKind) return w;
    return -1;
}

class BattleReplay : public TickHarness {
protected:
    BattleReplay() {
        for (int model : {200, 201, 202, 100, 94, 3011, 3010, 10177, 65, 66, 6}) fixtureResources[model] = BuildModelFixture({40});
    }
    void SetUp() override {
        TickHarness::SetUp();
        savedDifficulty_ = LiveSettings().game_difficulty;
        LiveSettings().game_difficulty = 100;
        InstallCollisionServices();
        InstallMunitionHandlers();
    }
    void TearDown() override {
        LiveSettings().game_difficulty = savedDifficulty_;
        TickHarness::TearDown();
    }

    struct Result {
        uint64_t hash = 0;
        int objects = 0;
        int mostMunitions = 0;
        int flaresSeen = 0;
        int torpedoesSeen = 0;
        int oneSided = 0;  // neighbour links found in one registry only
        int stationShots = 0;
    };

    // Each run starts from a fresh harness (universe, characters, unique-id generations).
    Result Run(uint32_t seed, int ticks) {
        TearDown();
        SetUp();
        Seed(seed);
        SetSteps(1, 1);
        Sim().frame = 0;
        ships_.clear();
        Random15& r = SimRandom();
        auto coordinate = [&] { return static_cast<int64_t>((r.Next() / 32768.0 - 0.5) * 2 * kArea); };
        for (int i = 0; i < kStations; ++i) {
            GalObj* s = Make(2, (i ? 1 : -1) * kArea / 2, 0, 0);
            GiveBattleBody(*s, 2000, 7);
            s->orientation.yaw = static_cast<uint16_t>(i * 16384);
            GiveBattleTurrets(*s, kTurretsPerStation);
        }
        for (int i = 0; i < kShips; ++i) {
            GalObj* o = Make(1, coordinate(), coordinate() / 4, coordinate());
            GiveBattleBody(*o, 60 + r.Next() % 200, i % 2 ? 7 : 1);
            for (int a = 0; a < 3; ++a) o->velocity[a] = (r.Next() - 16384) / 4;
            o->current.v[kSvMass] = o->base.v[kSvMass] = 20000;
            ships_.push_back(o);
        }
        // The stations see every ship and loathe the other side, so their turrets find foes.
        std::vector<uint32_t> stations;
        ObjectIterator bodies(universe, kGroupAll);
        while (GalObj* s = bodies.Next()) {
            if (s->kind != 2) continue;
            stations.push_back(+s->uniqueId);
            s->base.v[kSvSensor] = s->current.v[kSvSensor] = 1000000;
            for (GalObj* o : ships_)
                if (CharacterAt(o->characterIndex)->career != 7)
                    SetCharacterAttitude(s->characterIndex, o->characterIndex, -50, -100, 100, 1);
        }
        outputs.events.clear();
        Result result;
        for (int t = 0; t < ticks; ++t) {
            int munitions = 0;
            ObjectIterator it(universe, kGroupO);
            while (GalObj* o = it.Next()) {
                o->seen = 3;
                munitions += KindClassOf(o->kind) == kClassMunition;
                result.flaresSeen += o->kind == kFlareMunitionKind;
                result.torpedoesSeen += o->kind == kWeaponTemplates[4].munitionKind;
            }
            result.mostMunitions = std::max(result.mostMunitions, munitions);
            Fire(t, munitions);
            Wander(t);
            Tick();
            KeepInArea();
        }
        for (const auto& e : outputs.Of("effect"))
            result.stationShots += std::find(stations.begin(), stations.end(), e.object) != stations.end();
        result.hash = Fingerprint();
        result.objects = universe->Count();
        ObjectIterator all(universe, kGroupAll);
        while (GalObj* o = all.Next()) {
            ObjectIterator walk(NeighbourRegistryOf(o), kGroupAll);
            while (GalObj* n = walk.Next()) {
                const ObjectRegistry* theirs = NeighbourRegistryOf(n);
                result.oneSided += !theirs || theirs->FindInGroup(o->id, RegistryGroupOfKind(o->kind)) != o;
            }
        }
        return result;
    }

private:
    // Each ship in turn fires at an enemy: mostly bolts, every fifth shot a torpedo, and the
    // enemy answers every third torpedo with a flare.
    void Fire(int t, int munitions) {
        for (int k = 0; k < 6 && munitions < 160; ++k, ++munitions) {
            const size_t at = static_cast<size_t>(t * 6 + k);
            GalObj* ship = ships_[at % ships_.size()];
            GalObj* enemy = ships_[(at * 7 + 1) % ships_.size()];
            int32_t rel[3];
            if (enemy == ship || !RelativeVector(rel, enemy->position, ship->position)) continue;
            const bool torpedo = at % 5 == 0;
            const WeaponEntry& w = kWeaponTemplates[torpedo ? 4 : 0];
            Vector32 v{rel[0], rel[1], rel[2]};
            const int32_t length = std::max(ApproxLength3D(v), 1);
            const int32_t speed = w.speed * 256;
            const int32_t velocity[3] = {MulDiv(v.x, speed, length), MulDiv(v.y, speed, length), MulDiv(v.z, speed, length)};
            if (!torpedo) {
                FireProjectile(ship, ship->position, 1000, w, velocity, 16, nullptr);
                continue;
            }
            LaunchMissile(ship, ship->position, 0, w, nullptr, enemy, -1, velocity, 16, nullptr);
            if (at % 3 == 0) {
                const int32_t away[3] = {-velocity[0] / 4, -velocity[1] / 4, -velocity[2] / 4};
                FireProjectile(enemy, enemy->position, 1000, kWeaponTemplates[FlareTemplate()], away, 16, nullptr);
            }
        }
    }
    // Now and then a ship jumps out of everyone's neighbour distance and later comes back, so
    // that registries drop and re-enter objects in the middle of the run.
    void Wander(int t) {
        if (t % 23 != 11) return;
        GalObj* o = ships_[static_cast<size_t>(t / 23) % ships_.size()];
        const bool away = (t / 23) % 2 == 0;
        o->position = o->prevPosition = MakePosition(away ? 6000000 : 1000, 0, 0);
        UpdateNeighbours(o);
        // Those it left (or rejoined) look again as well, in a fixed order.
        for (GalObj* s : ships_)
            if (s != o && (s->id % 5) == static_cast<uint16_t>(t % 5)) UpdateNeighbours(s);
    }
    void KeepInArea() {
        for (GalObj* o : ships_) {
            int32_t rel[3];
            if (!RelativeVector(rel, o->position, MakePosition(0, 0, 0))) continue;
            for (int a = 0; a < 3; ++a)
                if ((rel[a] > kArea && o->velocity[a] > 0) || (rel[a] < -kArea && o->velocity[a] < 0)) o->velocity[a] = -o->velocity[a];
        }
    }
    // The universe's records, then each object's neighbours in walk order.
    uint64_t Fingerprint() {
        uint64_t h = HashUniverse(universe);
        ObjectIterator it(universe, kGroupAll);
        while (GalObj* o = it.Next()) {
            MixFingerprintWord(h, o->uniqueId);
            MixNeighbourWalk(h, o);
        }
        return h;
    }

    std::vector<GalObj*> ships_;
    int32_t savedDifficulty_ = 0;
};

TEST_F(BattleReplay, SeededBattleKeepsItsFingerprint) {
    const Result first = Run(5, 320);
    // The run is a real battle: many munitions at once, torpedoes and their lures among them.
    EXPECT_GT(first.mostMunitions, 100) << first.mostMunitions << " " << first.flaresSeen << " " << first.torpedoesSeen;
    EXPECT_GT(first.flaresSeen, 0);
    EXPECT_GT(first.torpedoesSeen, 0);
    EXPECT_GT(first.stationShots, 0);
    EXPECT_EQ(first.oneSided, 0);
    const Result again = Run(5, 320);
    EXPECT_EQ(again.hash, first.hash);
    EXPECT_EQ(again.objects, first.objects);
    EXPECT_NE(Run(6, 320).hash, first.hash);
    EXPECT_EQ(first.hash, 0x390c67326094325cull) << std::hex << first.hash;
    EXPECT_EQ(first.objects, 187);
}

}  // namespace
