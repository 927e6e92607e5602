#pragma once
// The game context of tests and benchmarks: the block cache (over the given archives), the trig
// tables, the seeded generators, the generation table, a fresh universe registry in the
// simulation context, the story's character table, recorded message boxes and the clock, set up in that
// order and torn down in reverse, so that no test or benchmark resets these globals by hand.
#include <cstdint>
#include <optional>

#include "universe/services.h"

namespace plat {
class Clock;
}

struct GameContextOptions {
    // The archives behind the block cache (kGameArchiveList: the built default data set). With
    // archives the cache is started afresh; without, a cache without archives is started unless
    // one runs. A cache the context started is shut down at its end (and the archives closed).
    const char* const* archives = nullptr;
    int32_t cacheHandles = 1024, cacheBlocks = 262144, cacheFreeBlocks = 64512;
    uint32_t seed = 1;                  // SimRandom
    uint32_t clientSeed = 0;            // ClientRandom, when not 0
    SimOutputs* outputs = nullptr;      // Sim().outputs
    void (*fatalHook)(int) = nullptr;   // SetFatalExitHook for the context's life (null: none)
    bool recordBoxes = true;            // message boxes go to the recorder, emptied first
    plat::Clock* clock = nullptr;       // the platform clock for the context's life (null: as is)
};

class GameContext {
public:
    explicit GameContext(const GameContextOptions& options = {});
    ~GameContext();
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    // False when the block cache could not be started (nothing else was set up).
    bool Started() const { return started_; }
    // The universe of the simulation context: the context's own until a test destroys it or
    // builds another, which the context then tears down in its place.
    ObjectRegistry* Universe() const;
    // Removes every object of the universe (as the end of the context does first).
    void ClearUniverse();

private:
    GameContextOptions options_;
    bool started_ = false;
    bool ownsCache_ = false;
};

// A context over the built default data set: QUORVANE_DATA names the build's data folder, the
// folders are looked up again and the context (the options as given) opens the game archives.
// False when the block cache could not be started.
bool OpenDataSetGame(std::optional<GameContext>& game, GameContextOptions options = {});
