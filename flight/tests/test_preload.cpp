// The fixed preload before play: the device is handed the lens flares (when on), the effect
// sprites in order and the fixed models' textures; with textures off it is handed nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/services.h"
#include "engine/testing/recording_device.h"
#include "flight/services.h"
#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "platform/files.h"

namespace {

// Runs the real preload against a device that only writes its calls down, with the game's archives
// open and no screen needed.
class Preloading : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder has to be named before the folders are reset, and both must come before
        // DREXL_Init receives the archive list.
        setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
        plat::ResetFolders();
        ASSERT_EQ(DREXL_Init(4096, 262144, 8192, kGameArchiveList), 0);
        ASSERT_TRUE(CreateClientState());
        Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, nullptr, nullptr};
        Lu_DeviceSetup setup{};
        device_.open(&screen, &setup);
        pipeline_ = new Lu_GfxPipeline(&device_);
        GfxPipeline = pipeline_;
        // The tests change the live settings, which are global, so TearDown puts this copy back.
        saved_ = LiveSettings();
    }
    void TearDown() override {
        GfxPipeline = nullptr;
        delete pipeline_;
        FreeClientState();
        LiveSettings() = saved_;
        DREXL_Shutdown();
        CloseArchives();
    }
    // Returns the texture ids in the order the device got them. The call list is cleared first, so
    // a second preload in the same test is seen alone.
    std::vector<uint32_t> Preloaded() {
        device_.clearCalls();
        PreloadResources();
        std::vector<uint32_t> ids;
        for (const std::string& call : device_.callsOf("preloadTexture")) {
            unsigned id = 0;
            if (std::sscanf(call.c_str(), "preloadTexture 0x%x", &id) == 1) ids.push_back(id);
        }
        return ids;
    }
    Lu_RecordingDevice device_;
    Lu_GfxPipeline* pipeline_ = nullptr;
    SettingsBlock saved_{};
};

TEST_F(Preloading, TheFixedSetGoesToTheDeviceInOrder) {
    LiveSettings().gfx_lensflares = 1;
    LiveSettings().gfx_no_textures = 0;
    const std::vector<uint32_t> ids = Preloaded();
    // More than 111 ids are required, which keeps the fixed indices below inside the vector and
    // leaves at least one model texture to check.
    ASSERT_GT(ids.size(), 6u + 105u);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 6), (std::vector<uint32_t>{593, 594, 595, 596, 597, 3015}));
    // The effect sprites follow the six flares without a gap, from 9515 to 9619.
    for (uint32_t k = 0; k < 105; ++k) ASSERT_EQ(ids[6 + k], 9515 + k);
    // The four fixed models name their textures (the default models are drawn white).
    for (size_t k = 6 + 105; k < ids.size(); ++k) EXPECT_EQ(ids[k], 13u);

    LiveSettings().gfx_lensflares = 0;
    const std::vector<uint32_t> noFlares = Preloaded();
    ASSERT_FALSE(noFlares.empty());
    // With the flares off, nothing takes their place: the list starts at the first effect sprite.
    EXPECT_EQ(noFlares.front(), 9515u);
    LiveSettings().gfx_no_textures = 1;
    LiveSettings().snd_sound = 1;
    EXPECT_TRUE(Preloaded().empty());
}

}  // namespace
