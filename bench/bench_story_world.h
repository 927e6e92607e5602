// The world the story benchmarks share: an empty block cache, seeded generators, the generation
// table, the character database and a universe of their own, torn down in reverse (objects first).
#pragma once

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/services.h"

namespace bench_story {

struct World {
    // `release` frees what a benchmark set up besides, before the character database goes.
    explicit World(void (*release)() = nullptr) : release_(release) {
        DREXL_Init(1024, 262144, 64512, nullptr);
        SimRandom().Seed(1);
        CreateGenerationTable();
        InitCharacterDatabase();
        Sim() = SimContext{};
        Sim().universe = &registry;
    }
    ~World() {
        for (;;) {
            ObjectIterator it(&registry, kGroupAll);
            GalObj* o = it.Next();
            if (!o) break;
            RemoveObject(o);
        }
        Sim() = SimContext{};
        if (release_) release_();
        FreeCharacterDatabase();
        FreeGenerationTable();
        DREXL_Shutdown();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ObjectRegistry registry;

private:
    void (*release_)();
};

}  // namespace bench_story
