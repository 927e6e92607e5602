#pragma once
// What the program tests that start a game share: a fresh home folder over the default data set,
// and the cache, tables and handlers a game needs before it starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "programs/quorvane/spine.h"
#include "universe/flight/collision.h"
#include "universe/flight/flight.h"
#include "universe/flight/gadgets.h"
#include "universe/position.h"

// Thrown by FailOnFatal.
struct GameFatal {};

// A fatal-exit hook: the fatal's message box text becomes a test failure, and a throw carries
// the test out of the code that would have ended the program.
[[noreturn]] inline void FailOnFatal(int) {
    const auto& boxes = plat::RecordedBoxes();
    ADD_FAILURE() << "fatal: " << (boxes.empty() ? std::string() : boxes.back().text);
    plat::ClearRecordedBoxes();
    throw GameFatal{};
}

// The bytes of a file, or none when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    auto data = plat::ReadWholeFile(path);
    return data ? *data : std::vector<uint8_t>{};
}

// The distance of two positions in units, fractions included.
inline double PositionDistance(const UniversePosition& a, const UniversePosition& b) {
    const UniversePosition d = PositionDifference(a, b);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& axis = d.Axis(i);
        const double v = std::ldexp(static_cast<double>(axis.high), 32) + axis.unit + std::ldexp(axis.fraction, -32);
        sum += v * v;
    }
    return std::sqrt(sum);
}

// Makes a folder from a mkdtemp pattern and makes it the user folder over the data set.
inline void MakeTestHome(std::string pattern, std::string& home) {
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home = pattern;
    setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
    setenv("QUORVANE_HOME", home.c_str(), 1);
    plat::ResetFolders();
}

// The default settings for a hosted game of a type on loopback, with up to four players on a
// free port, no server mode and the test player's names; `saved` keeps the settings before.
inline void LoadHostTestSettings(SettingsBlock& saved, int32_t gameType) {
    saved = LiveSettings();
    ASSERT_EQ(LoadSettings(""), 0);
    std::strcpy(SeparateSettings().ip, "127.0.0.1");  // the host binds to loopback only
    SettingsBlock& s = LiveSettings();
    s.game_type = gameType;
    s.net_max_players = 4;
    s.net_game_port = 0;
    s.net_gamespy_port = 0;
    s.net_dedicatedserver = kServerNo;
    std::strcpy(s.game_player_character_name, "Tester");
    std::strcpy(s.game_player_ship_name, "Probe");
}

// The program's window procedure, the game archives, the trig tables and the client's and the
// flight's handlers; with `physics` also the collision and gadget-tick services.
inline void OpenGameResources(bool physics) {
    plat::SetWindowProc(MainWindowProc);
    plat::ClearMessageQueue();
    ASSERT_EQ(DREXL_Init(32768, 98304, 64512, kGameArchiveList), 0);
    LoadTrigTables();
    InstallClientEntry();
    InstallFlightHandlers();
    if (physics) {
        InstallCollisionServices();
        InstallGadgetTickServices();
    }
    GoodbyeWaitMs = 0;
    QuitGameFlag = 0;
}

// After the game has ended: the server's hooks, the tables, the cache, the archives and the
// sockets closed, the settings put back and the home folder removed.
inline void CloseGameResources(const SettingsBlock& saved, const std::string& home) {
    QuitGameFlag = 0;
    ResetServerHooks();
    ReleaseTrigTables();
    DREXL_Shutdown();
    CloseArchives();
    CloseAllSockets();
    plat::ClearMessageQueue();
    LiveSettings() = saved;
    SeparateSettings().ip[0] = 0;
    std::filesystem::remove_all(home);
    SetFatalExitHook(nullptr);
}
