// Server ticks of a battle: 100 ships of two sides and 4 stations with 8 turrets each in one
// battle area, every object in a client's view, collisions on. The ships fire bolts at their
// enemies (the pilots' part, which the AI will take over) while fewer than 1,500 munitions are
// alive, a tenth of them torpedoes; the stations' turrets choose, track and fire by themselves.
// Target: a tick under 5 ms on one core. The munitions alive are reported as a counter; the
// lighter runs show how the cost grows with them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "platform/files.h"
#include "platform/system.h"
#include "story/services.h"
#include "universe/flight/collision.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/munitions.h"
#include "universe/flight/turrets.h"
#include "universe/flight/weapon_templates.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/registry.h"
#include "universe/services.h"
#include "universe/testing/battle_bodies.h"
#include "universe/testing/game_context.h"
#include "universe/tick.h"

namespace {

// The game runs its world on large pages (quorvane's main); so does this measure of it.
[[maybe_unused]] const bool g_largePages = plat::PreferLargePagesForHeap();

constexpr int kShips = 100;
constexpr int kStations = 4;
constexpr int kTurretsPerStation = 8;
constexpr int64_t kArea = 40000;  // half the side of the battle cube

class Battle {
public:
    explicit Battle(int mostMunitions) : game_(Options()), mostMunitions_(mostMunitions) {
        Sim().step = Sim().stepBefore = 1;
        savedDifficulty_ = LiveSettings().game_difficulty;
        savedType_ = LiveSettings().game_type;
        LiveSettings().game_difficulty = 100;
        LiveSettings().game_type = 1;
        ResetTickServices();
        InstallCollisionServices();
        InstallMunitionHandlers();
        Random15& r = SimRandom();
        auto coordinate = [&] { return static_cast<int64_t>((r.Next() / 32768.0 - 0.5) * 2 * kArea); };
        const uint8_t careers[2] = {1, 7};
        for (int i = 0; i < kStations; ++i) {
            const int64_t x = (i % 2 ? 1 : -1) * kArea / 2, z = (i / 2 ? 1 : -1) * kArea / 2;
            UniversePosition p = MakePosition(x, 0, z);
            GalObj* s = NewObject(&p, 2, -1);
            GiveBattleBody(*s, 3000, careers[1]);
            s->orientation.yaw = static_cast<uint16_t>(i * 16384);
            GiveBattleTurrets(*s, kTurretsPerStation);
            stations_.push_back(s);
        }
        for (int i = 0; i < kShips; ++i) {
            UniversePosition p = MakePosition(coordinate(), coordinate() / 4, coordinate());
            GalObj* o = NewObject(&p, 1, -1);
            GiveBattleBody(*o, 60 + r.Next() % 200, careers[i % 2]);
            for (int a = 0; a < 3; ++a) o->velocity[a] = (r.Next() - 16384) / 4;
            o->current.v[kSvMass] = o->base.v[kSvMass] = 20000;
            ships_.push_back(o);
        }
        // The stations see every ship and loathe the other side, so their turrets find foes.
        for (GalObj* s : stations_) {
            s->base.v[kSvSensor] = s->current.v[kSvSensor] = 1000000;
            for (GalObj* o : ships_)
                if (CharacterAt(o->characterIndex)->career != careers[1])
                    SetCharacterAttitude(s->characterIndex, o->characterIndex, -50, -100, 100, 1);
        }
        for (int i = 0; i < 8; ++i) Tick();
    }
    ~Battle() {
        game_.ClearUniverse();
        ResetTickServices();
        LiveSettings().game_difficulty = savedDifficulty_;
        LiveSettings().game_type = savedType_;
    }

    // Kept out of line, so that a simulator can count its instructions alone
    // (callgrind --toggle-collect='*Battle::Tick*').
    [[gnu::noinline]] void Tick() {
        Fire();
        UniverseTick();
        ++Sim().frame;
        KeepInArea();
    }
    int Munitions() const { return munitions_; }
    // The universe's objects (place, motion, hull) in walk order, each with its neighbours in
    // walk order: a change to how the tick is computed must leave it as it was.
    uint64_t Fingerprint() const {
        uint64_t h = 14695981039346656037ull;
        auto mix = [&](uint32_t v) { MixFingerprintWord(h, v); };
        ObjectIterator it(UniverseRegistry(), kGroupAll);
        while (GalObj* o = it.Next()) {
            mix(o->uniqueId);
            mix(o->kind);
            for (int a = 0; a < 3; ++a) {
                const PositionAxis& p = o->position.Axis(a);
                mix(static_cast<uint32_t>(p.high));
                mix(p.unit);
                mix(p.fraction);
                mix(static_cast<uint32_t>(o->velocity[a]));
            }
            mix(static_cast<uint32_t>(o->current.v[kSvHull]));
            mix(o->neighbourCountdown);
            MixNeighbourWalk(h, o);
        }
        return h;
    }

private:
    // The pilots' fire: each ship in turn fires at an enemy while the munitions are few enough;
    // every object counts as seen.
    void Fire() {
        munitions_ = 0;
        ObjectIterator it(UniverseRegistry(), kGroupO);
        while (GalObj* o = it.Next()) {
            o->seen = 3;
            munitions_ += KindClassOf(o->kind) == kClassMunition;
        }
        for (int k = 0; k < 34 && munitions_ < mostMunitions_; ++k) {
            GalObj* ship = ships_[next_++ % ships_.size()];
            GalObj* enemy = ships_[(next_ * 7 + 1) % ships_.size()];
            int32_t r[3];
            if (enemy == ship || !RelativeVector(r, enemy->position, ship->position)) continue;
            const bool torpedo = next_ % 10 == 0;
            const WeaponEntry& w = kWeaponTemplates[torpedo ? 4 : 0];
            Vector32 v{r[0], r[1], r[2]};
            const int32_t length = std::max(ApproxLength3D(v), 1);
            const int32_t speed = w.speed * 256;
            const int32_t velocity[3] = {MulDiv(v.x, speed, length), MulDiv(v.y, speed, length), MulDiv(v.z, speed, length)};
            if (torpedo) LaunchMissile(ship, ship->position, 0, w, nullptr, enemy, -1, velocity, 16, nullptr);
            else FireProjectile(ship, ship->position, 1000, w, velocity, 16, nullptr);
            ++munitions_;
        }
    }
    void KeepInArea() {
        for (GalObj* o : ships_) {
            int32_t r[3];
            const UniversePosition centre = MakePosition(0, 0, 0);
            if (!RelativeVector(r, o->position, centre)) continue;
            for (int a = 0; a < 3; ++a)
                if ((r[a] > kArea && o->velocity[a] > 0) || (r[a] < -kArea && o->velocity[a] < 0)) o->velocity[a] = -o->velocity[a];
        }
    }

    // The default data set (the munitions' models).
    static GameContextOptions Options() {
        setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
        plat::ResetFolders();
        GameContextOptions options;
        options.archives = kGameArchiveList;
        return options;
    }

    GameContext game_;
    std::vector<GalObj*> stations_, ships_;
    size_t next_ = 0;
    int munitions_ = 0;
    int mostMunitions_;
    int32_t savedDifficulty_ = 0, savedType_ = 0;
};

void BM_BattleTick(benchmark::State& state) {
    Battle battle(static_cast<int>(state.range(0)));
    // Fill the area with munitions before measuring.
    for (int i = 0; i < 200; ++i) battle.Tick();
    int64_t munitions = 0;
    for (auto _ : state) {
        battle.Tick();
        munitions += battle.Munitions();
    }
    state.counters["munitions"] = benchmark::Counter(double(munitions) / double(std::max<int64_t>(state.iterations(), 1)));
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Where the battle ended, to compare builds by (the fixed-length run's is the same each time).
    state.counters["hash_low32"] = double(battle.Fingerprint() & 0xFFFFFFFFu);
}

}  // namespace

// The argument is the most munitions alive: the battle's 1,500, and lighter fire for comparison.
BENCHMARK(BM_BattleTick)->Arg(1500)->Arg(300)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// A fixed number of ticks of the full battle, for counting instructions under a simulator
// (callgrind), where the time-based runs above would take a different number of ticks each time.
BENCHMARK(BM_BattleTick)->Name("BM_BattleTickCounted")->Arg(1500)->Iterations(20)->Unit(benchmark::kMillisecond);
