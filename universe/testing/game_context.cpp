/*
 * Sets up the global simulation state for a run and takes it down again, tied to one object's
 * lifetime. The constructor starts or adopts the block cache first, and everything after it
 * depends on that succeeding. The destructor empties the universe while the registry, character
 * table and cache still exist, then releases those. The state lives in globals, so contexts must
 * not overlap.
 */
#include "universe/testing/game_context.h"

#include <cstdlib>
#include <vector>

#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "story/services.h"

GameContext::GameContext(const GameContextOptions& options) : options_(options) {
    if (options_.recordBoxes) {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::ClearRecordedBoxes();
    }
    if (options_.fatalHook) SetFatalExitHook(options_.fatalHook);
    if (options_.archives && DREXL_IsStarted()) DREXL_Shutdown();  // a cache without archives left running
    if (DREXL_IsStarted()) {
        // An adopted cache leaves ownsCache_ false, so the destructor does not shut it down.
        started_ = true;
    } else {
        started_ = ownsCache_ =
            DREXL_Init(options_.cacheHandles, options_.cacheBlocks, options_.cacheFreeBlocks, options_.archives) == 0;
    }
    // The fatal hook is already set here, which is why the destructor clears it outside its
    // started_ check.
    if (!started_) return;
    if (options_.clock) plat::SetClock(options_.clock);
    InstallGeneratedTrigTables();
    SimRandom().Seed(options_.seed);
    if (options_.clientSeed != 0) ClientRandom().Seed(options_.clientSeed);
    CreateGenerationTable();
    // Replaces the whole context, so universe and outputs must be assigned after it.
    Sim() = SimContext{};
    Sim().universe = new ObjectRegistry;
    Sim().outputs = options_.outputs;
    InitCharacterDatabase();
}

GameContext::~GameContext() {
    if (started_) {
        ClearUniverse();
        delete Sim().universe;
        Sim() = SimContext{};
        FreeCharacterDatabase();
        FreeGenerationTable();
        InstallTrigTables(nullptr, nullptr);
        if (options_.clock) plat::SetClock(nullptr);
        if (ownsCache_) {
            DREXL_Shutdown();
            if (options_.archives) CloseArchives();
        }
    }
    if (options_.fatalHook) SetFatalExitHook(nullptr);
}

ObjectRegistry* GameContext::Universe() const { return Sim().universe; }

void GameContext::ClearUniverse() {
    ObjectRegistry* universe = Sim().universe;
    if (!universe) return;
    // Last made first: each removal then finds its object at the end of the lists.
    std::vector<GalObj*> objects;
    CollectObjects(universe, kGroupAll, objects);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) RemoveObject(*it);
    // CollectObjects must replace the vector's contents, or the pointers removed above would be
    // removed twice.
    CollectObjects(universe, kGroupAll, objects);  // none left, unless a removal made one
    for (GalObj* o : objects) RemoveObject(o);
}

bool OpenDataSetGame(std::optional<GameContext>& game, GameContextOptions options) {
    setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
    plat::ResetFolders();
    options.archives = kGameArchiveList;
    // emplace destroys a context already held before building the new one, so their globals never
    // overlap.
    game.emplace(options);
    return game->Started();
}
