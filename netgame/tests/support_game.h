#pragma once
// A network fixture over the built default data set (header only): the game context opens the
// game archives, with message boxes shown rather than recorded, before the network fixture starts;
// the live settings are kept and put back; at the end the universe is cleared before the network
// fixture ends and the context goes.
#include <gtest/gtest.h>

#include <optional>

#include "foundation/settings.h"
#include "netgame/tests/support_net.h"
#include "universe/testing/game_context.h"

template <class Fixture = NetTest>
class GameNetTest : public Fixture {
protected:
    // Starts the context with these options (archives and message boxes set here). A fatal
    // failure when the block cache did not start: the caller's SetUp then returns at once.
    void SetUpGame(GameContextOptions options = {}) {
        options.archives = kGameArchiveList;
        options.recordBoxes = false;
        game.emplace(options);
        ASSERT_TRUE(game->Started());
        universe = game->Universe();
        Fixture::SetUp();
        saved = LiveSettings();
    }
    // The end of SetUpGame in reverse; the caller's own undoing comes first.
    void TearDownGame() {
        game->ClearUniverse();
        LiveSettings() = saved;
        Fixture::TearDown();
        game.reset();
    }

    std::optional<GameContext> game;
    ObjectRegistry* universe = nullptr;
    SettingsBlock saved{};
};
