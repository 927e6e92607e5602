// The texture callbacks that start-up hands to each render device look in the texture
// archives in their device's order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/direct3d/direct3d_device.h"
#include "engine/host.h"
#include "engine/opengl/opengl_device.h"
#include "engine/render_device.h"
#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "platform/files.h"
#include "programs/quorvane/spine.h"

namespace fs = std::filesystem;

namespace {

// Texture numbers and the texture archives (2..5) that hold them.
struct Placement {
    uint32_t texture;
    std::vector<int> archives;
};
const Placement kPlacements[] = {
    {7, {3, 5}},     // OpenGL takes 565main first
    {8, {5}},        // only in 1555
    {9, {2, 3, 4}},  // Glide takes p8 first
    {10, {4}},       // Glide's last resort
    {11, {2, 5}},    // paletted Direct3D only
};

// Each test starts with six fresh archives on disk. A texture's stored text names the archive it
// lies in, so the content of a fetched block shows which archive answered.
class TextureCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side in separate folders; removing
        // the folder first clears leftovers under the same id.
        dir = fs::temp_directory_path() / ("qv-texcb-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The position in this list is the archive number used in kPlacements: texture 7 goes into
        // 565main.dx (3) and 1555.dx (5). The first two archives get no textures but are still
        // written.
        const char* names[] = {"quorvane.dx", "language.dx", "p8.dx", "565main.dx", "565sw.dx", "1555.dx"};
        for (int a = 0; a < 6; ++a) {
            ArchiveWriter w;
            ASSERT_TRUE(w.Open((dir / names[a]).string()));
            for (const auto& p : kPlacements)
                for (int held : p.archives)
                    if (held == a) {
                        std::string tag = "archive " + std::to_string(a);
                        // The extra byte stores the closing zero that Tag needs to read the block
                        // as a C string.
                        ASSERT_TRUE(w.Add(p.texture, tag.c_str(), uint32_t(tag.size() + 1), false));
                    }
            ASSERT_TRUE(w.Finish());
        }
        setenv("QUORVANE_DATA", dir.c_str(), 1);
        plat::ResetFolders();
        ASSERT_EQ(DREXL_Init(1024, 16384, 1024, kGameArchiveList), 0);
    }
    void TearDown() override {
        // The Glide test makes no device, so this may delete null, which does nothing.
        delete RenderDevice;
        RenderDevice = nullptr;
        FreeTextureArchiveIndex();
        DREXL_Shutdown();
        CloseArchives();
        fs::remove_all(dir);
    }
    static std::string Tag(void* block) { return block ? std::string(static_cast<const char*>(block)) : "null"; }
    fs::path dir;
};

TEST_F(TextureCallbackTest, OpenGLTriesMainThen1555) {
    RenderDevice = new Lu_Opengl();
    EXPECT_EQ(Tag(FetchOpenGLTexture(7)), "archive 3");
    EXPECT_EQ(Tag(FetchOpenGLTexture(8)), "archive 5");
    EXPECT_EQ(ReleaseOpenGLTexture(7), 1);
    EXPECT_EQ(ReleaseOpenGLTexture(8), 1);
}

TEST_F(TextureCallbackTest, AlphaVariantComesOnlyFrom1555) {
    RenderDevice = new Lu_Opengl();
    RenderDevice->fetchingAlphaVariant = true;
    EXPECT_EQ(Tag(FetchOpenGLTexture(7)), "archive 5");
    EXPECT_EQ(Tag(FetchOpenGLTexture(9)), "null");  // may be missing there
    // The device is still the OpenGL one, and its flag steers the Direct3D callback too.
    EXPECT_EQ(Tag(FetchDirect3DTexture(7)), "archive 5");
}

TEST_F(TextureCallbackTest, Direct3DSkipsPalettedTexturesUnlessChosen) {
    RenderDevice = new Lu_Direct3D();
    EXPECT_EQ(Tag(FetchDirect3DTexture(11)), "archive 5");
    EXPECT_EQ(Tag(FetchDirect3DTexture(9)), "archive 3");
}

TEST_F(TextureCallbackTest, GlideTriesP8ThenMainThenSoftwareSet) {
    // With no device made here, the test allocates the index itself; TearDown frees it.
    AllocTextureArchiveIndex();
    EXPECT_EQ(Tag(FetchGlideTexture(9)), "archive 2");
    EXPECT_EQ(Tag(FetchGlideTexture(10)), "archive 4");
    EXPECT_EQ(ReleaseGlideTexture(9), 1);
    EXPECT_EQ(ReleaseGlideTexture(10), 1);
}

TEST_F(TextureCallbackTest, TextureInNoArchiveIsFatalForOpenGL) {
    RenderDevice = new Lu_Opengl();
    // Texture 10 lies only in archive 4, which OpenGL does not search. EXPECT_EXIT runs the call
    // in a child process, so its exit does not end the test run.
    EXPECT_EXIT(FetchOpenGLTexture(10), ::testing::ExitedWithCode(3), "Error 307");
}

}  // namespace
