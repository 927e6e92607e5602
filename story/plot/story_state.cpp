// The server's campaign record.
#include "story/plot/story_state.h"

#include <cstring>
#include <memory>

#include "universe/services.h"

namespace {
std::unique_ptr<ServerStoryState> g_state;
}

ServerStoryState* StoryState() { return g_state.get(); }

// Frees an earlier record if one exists, so pointers taken from StoryState() before the call no
// longer hold.
void CreateStoryState() {
    g_state = std::make_unique<ServerStoryState>();
    std::memset(g_state.get(), 0, sizeof(ServerStoryState));
    g_state->hiddenBases = 1;
    g_state->portraitFlag = 1;
    g_state->trainingRestart = -1;
    ServerRadiationSource() = RadiationSource{};  // the story field starts off
}

void DeleteStoryState() { g_state.reset(); }

int FactionValue(int career, int other) {
    // Careers count from 1 and the table from 0: career 8 toward 1 reads factions[7][0].
    if (!g_state || career < 1 || career > 8 || other < 1 || other > 8) return 0;
    return g_state->factions[career - 1][other - 1];
}
