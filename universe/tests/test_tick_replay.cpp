// Regression check: a seeded run of a small headless universe for N ticks gives a hash of the
// universe that a second run from the same seed reproduces.
#include "foundation/random.h"
#include "universe/tests/test_tick_fixture.h"

namespace {

// Hit flashes end when their countdown runs out, so objects leave the universe during the run.
bool ExpireHandler(GalObj* o, void*) {
    if (o->countdown != 0) return false;
    RemoveObject(o);
    return true;
}

// Ships bleed hull so that some die during the run.
bool WearHandler(GalObj* o, void*) {
    o->base.v[kSvHull] -= SimRandom().Next() % 9;
    o->base.v[kSvHeat] += SimRandom().Next() % 200;
    return false;
}

}  // namespace

class TickReplay : public TickHarness {
protected:
    void SetUp() override {
        TickHarness::SetUp();
        SetServerKindHandler(kShHitFlash, ExpireHandler);
        SetServerKindHandler(kShNpcShip, WearHandler);
    }

    // Builds the scene from the seed and runs it; returns the universe hash.
    uint64_t Run(uint32_t seed, int ticks) {
        // Everything a run starts from: no objects, fresh unique-id generations, the steps and
        // counters of a new game.
        ClearUniverse();
        FreeGenerationTable();
        CreateGenerationTable();
        Seed(seed);
        SetSteps(1, 1);
        Sim().frame = 0;
        CapitalRepairStepTotal() = 0;
        Random15& r = SimRandom();
        for (int i = 0; i < 24; ++i) {
            static const int kKinds[] = {1, 1, 47, 41, 46, 0, 17, 55};
            const int kind = kKinds[i % 8];
            GalObj* o = MakeShip(kind, (r.Next() - 16384) * 4, 200 + r.Next() % 400);
            AddUnitsToAxis(o->position.y, (r.Next() - 16384) * 4);
            o->prevPosition = o->position;
            for (int a = 0; a < 3; ++a) o->velocity[a] = (r.Next() - 16384) / 4;
            o->yawRate = static_cast<int16_t>(r.Next() % 200 - 100);
            o->pitchRate = static_cast<int16_t>(r.Next() % 200 - 100);
            o->rollRate = static_cast<int16_t>(r.Next() % 50);
            o->countdown = r.Next() % 300;
            o->seen = static_cast<uint8_t>(r.Next() % 4);
            o->base.v[kSvStressLimit] = 1000;
            o->base.v[kSvHeatLimit] = 5000;
            o->base.v[kSvMaxWeaponCharge] = 300;
        }
        for (int t = 0; t < ticks; ++t) {
            const int32_t step = 1 + (t / 37) % 6;
            SetSteps(step, Sim().step);
            Tick();
        }
        return HashUniverse(universe);
    }
};

TEST_F(TickReplay, SeededRunReproducesItsHash) {
    const uint64_t first = Run(7, 400);
    const int32_t left = universe->Count();
    const uint64_t second = Run(7, 400);
    EXPECT_EQ(first, second);
    EXPECT_EQ(universe->Count(), left);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 24);  // some expired or died on the way
    EXPECT_NE(Run(8, 400), first);
}
