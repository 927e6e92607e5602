// The client's station hatch sounds: the keyed slide while a mirrored hatch moves, the clunk
// when it comes to rest.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "flight/services.h"
#include "foundation/drexl.h"
#include "netgame/client/client_docking.h"
#include "netgame/client/client_state.h"
#include "netgame/records/records.h"
#include "universe/testing/game_context.h"

namespace {

class StationSounds : public ::testing::Test {
protected:
    void SetUp() override {
        game.emplace();
        ASSERT_TRUE(game->Started());
    }
    void TearDown() override { game.reset(); }
    std::optional<GameContext> game;
};

std::vector<std::pair<uint32_t, int32_t>> g_heard;  // (sample, key) of the sounds started

TEST_F(StationSounds, FollowTheMirroredHatch) {
    ASSERT_TRUE(CreateClientState());
    ClientGlobals& c = Client();
    UniMicro& e = c.mirror[3];
    e.id = 77;
    e.kind = 2;
    e.modelId = -1;
    const int32_t nodes = 4, size = 76 + 24 * nodes;
    uint16_t handle = 0;  // the entry is packed: no pointer to its field
    auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&handle, size));
    e.modelBlock = handle;
    std::memset(block, 0, static_cast<size_t>(size));
    std::memcpy(block + 72, &nodes, 4);
    DREXL_UnRequest(block);
    // Hatch 0 of kind 2: node 2 (z toward -700) and node 3 (z toward 700).
    auto setHatch = [&](float z) {
        auto* b = static_cast<uint8_t*>(DREXL_RequestHandle(e.modelBlock, kDrexlMustExist));
        const float lower = -z;
        std::memcpy(b + 76 + 24 * 2 + 8, &lower, 4);
        std::memcpy(b + 76 + 24 * 3 + 8, &z, 4);
        DREXL_UnRequest(b);
    };
    g_heard.clear();
    SetUniverseSoundRecorder([](uint32_t sample, int32_t range, const PositionalSound& s) {
        EXPECT_EQ(range, 30000);
        EXPECT_EQ(+s.frequency, 22050);
        EXPECT_EQ(+s.volume, 96);
        EXPECT_EQ(+s.priority, 128);
        if (!s.updateOnly) g_heard.emplace_back(sample, s.key);
    });
    struct Frame {
        float z;
        std::vector<uint32_t> started;  // samples started in this frame (the keyed one may update)
    };
    const Frame frames[] = {
        {0, {}},        // shut and quiet
        {20, {8025}},   // moving: the keyed slide
        {700, {8026}},  // came to rest open
        {700, {}},
        {680, {8025}},  // closing
        {0, {8026}},    // shut again
        {0, {}},
    };
    for (const Frame& f : frames) {
        g_heard.clear();
        setHatch(f.z);
        StationHatchSounds(reinterpret_cast<ClientMirror*>(&e), 1);
        std::vector<uint32_t> started;
        for (const auto& h : g_heard) started.push_back(h.first);
        EXPECT_EQ(started, f.started) << "hatch at " << f.z;
        for (const auto& h : g_heard)
            EXPECT_EQ(h.second, h.first == 8025 ? (1 << 30) + 77 : -1);
    }
    SetUniverseSoundRecorder(nullptr);
    DREXL_FreeHandle(e.modelBlock);
    e.modelBlock = 0;
    FreeClientState();
}

}  // namespace
