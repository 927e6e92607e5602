// The start-up the game benchmarks share: a game of the program's own start path on the real
// OpenGL device at 640 x 480 (offscreen, dummy audio, a fresh user folder), run 60 passes in.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "engine/opengl/opengl_device.h"
#include "engine/services.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_state.h"
#include "netgame/services.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "programs/quorvane/spine.h"
#include "programs/testing/game_devices.h"
#include "universe/flight/flight.h"
#include "universe/services.h"

namespace bench_game {

// What differs between the benchmarks: the user folder's name, the settings laid over the
// defaults, and the universe built.
struct GameStart {
    const char* folderPattern;  // mkdtemp pattern, ending in XXXXXX
    void (*configure)();        // after the settings are loaded
    void (*build)();            // the universe builder
};

// Starts the game; false when there is no OpenGL device or the game does not start.
inline bool StartGame(const GameStart& start) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    static char pattern[256];
    std::snprintf(pattern, sizeof pattern, "%s", start.folderPattern);
    if (!mkdtemp(pattern)) return false;
    setenv("QUORVANE_DATA", QV_DATA_DIR, 0);  // a data folder named by the caller wins
    setenv("QUORVANE_HOME", pattern, 1);
    plat::ResetFolders();
    if (LoadSettings("") != 0) return false;
    if (start.configure) start.configure();
    plat::SetWindowProc(MainWindowProc);
    if (DREXL_Init(32768, 98304, 64512, kGameArchiveList) != 0) return false;
    LoadTrigTables();
    InstallClientEntry();
    InstallFlightHandlers();
    if (!OpenGameOpenglDevice("bench")) return false;
    start.build();
    if (StartSinglePlayerGame() != 0) return false;
    BeginSinglePlayerLoop();
    for (int i = 0; i < 60; ++i)
        if (!RunSinglePlayerPass()) return false;
    return true;
}

}  // namespace bench_game
