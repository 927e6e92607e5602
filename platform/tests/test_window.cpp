// The main window on the offscreen video driver: the two shapes, show states, the handle token.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>

#include "platform/messages.h"
#include "platform/window.h"

namespace {

// Creates the main window through the platform calls and looks at the SDL window behind it to see
// that size, title, border and flags arrived. The module keeps one window and names it by a
// number, the token, which the tests turn back into an SDL pointer with ResolveWindowToken. Window
// and message queue are shared by the process, so TearDown clears both. Without a video driver the
// tests skip. The OpenGL check runs in a child process.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!plat::EnsureVideo()) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    }
    // Runs after a skip too, and after tests that destroyed the window themselves:
    // DestroyMainWindow accepts having no window.
    void TearDown() override {
        plat::DestroyMainWindow();
        plat::ClearMessageQueue();
    }
};

// A shape to ask for and whether SDL should then report no border, which is the case when it has
// no caption.
struct ShapeCase {
    plat::WindowShape shape;
    bool borderless;
};

TEST_F(WindowTest, CreatesTheGameAndTheConsoleShapes) {
    const ShapeCase cases[] = {
        {{"Quorvane v1.2", 0, 0, 640, 480, false}, true},
        {{"Quorvane v1.2", 10, 10, 630, 410, true}, false},
    };
    for (const ShapeCase& c : cases) {
        ASSERT_TRUE(plat::CreateMainWindow(c.shape));
        ASSERT_TRUE(plat::HasMainWindow());
        ASSERT_TRUE(plat::HasVideoWindow());
        auto* sdl = static_cast<SDL_Window*>(plat::ResolveWindowToken(plat::MainWindowToken()));
        ASSERT_NE(sdl, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        EXPECT_EQ(w, c.shape.width);
        EXPECT_EQ(h, c.shape.height);
        EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Quorvane v1.2");
        EXPECT_EQ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS) != 0, c.borderless);
        // Position and size are read back from SDL while a window exists, so this compares what
        // SDL made and not the stored request.
        const plat::WindowShape got = plat::MainWindowShape();
        EXPECT_EQ(got.width, c.shape.width);
        EXPECT_EQ(got.height, c.shape.height);
        EXPECT_EQ(got.captioned, c.shape.captioned);
        EXPECT_STREQ(got.title, "Quorvane v1.2");
        plat::DestroyMainWindow();
    }
}

TEST_F(WindowTest, TokenStandsForTheWindowOnlyWhileItLives) {
    ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false}));
    const uint32_t token = plat::MainWindowToken();
    EXPECT_NE(token, 0u);
    EXPECT_NE(plat::ResolveWindowToken(token), nullptr);
    // No neighbouring number and no 0 may resolve, since the token has to match exactly.
    EXPECT_EQ(plat::ResolveWindowToken(token + 1), nullptr);
    EXPECT_EQ(plat::ResolveWindowToken(0), nullptr);
    plat::DestroyMainWindow();
    EXPECT_EQ(plat::MainWindowToken(), 0u);
    EXPECT_EQ(plat::ResolveWindowToken(token), nullptr);
    ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false}));
    // The counter behind the tokens goes on after a destroy: if the first window had 1, this one
    // gets 2.
    EXPECT_NE(plat::MainWindowToken(), token);  // a stale token never names the new window
}

TEST_F(WindowTest, MinimiseAndRestore) {
    ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false}));
    EXPECT_EQ(plat::MainWindowState(), plat::ShowState::Normal);
    plat::ShowMainWindow(plat::ShowState::Minimized);
    EXPECT_EQ(plat::MainWindowState(), plat::ShowState::Minimized);
    plat::ShowMainWindow(plat::ShowState::Restored);
    // The state is the last one asked for, so a restored window reports Restored and does not go
    // back to Normal.
    EXPECT_EQ(plat::MainWindowState(), plat::ShowState::Restored);
}

TEST_F(WindowTest, TitleAndRepaint) {
    ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false}));
    plat::SetMainWindowTitle("Other");
    // The title pointer leads into the module's own string and holds until the title is next
    // changed.
    EXPECT_STREQ(plat::MainWindowShape().title, "Other");
    // Drops whatever creating the window queued, so a paint message found below comes from the
    // invalidation.
    plat::ClearMessageQueue();
    plat::InvalidateMainWindow();
    bool painted = false;
    plat::Message m;
    while (plat::PeekMsg(m)) painted = painted || m.msg == plat::QM_PAINT;
    EXPECT_TRUE(painted);
}

// Checks the GL window and ends the process with _exit: the GL driver keeps allocations that the
// leak checker would report at a normal exit.
[[noreturn]] void CheckOpenGLWindowAndExit() {
    bool ok = plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false});
    const uint32_t token = plat::MainWindowToken();
    // The first call replaces the SDL window by one with OpenGL; the second finds the flag set and
    // returns at once.
    ok = ok && plat::EnableOpenGLOnMainWindow() && plat::EnableOpenGLOnMainWindow();
    // Resolved after the switch, because the earlier SDL window has been destroyed by then. The
    // token taken before it must still lead to the new one.
    auto* sdl = static_cast<SDL_Window*>(plat::ResolveWindowToken(token));
    ok = ok && sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0;
    int w = 0, h = 0;
    if (sdl) SDL_GetWindowSize(sdl, &w, &h);
    ok = ok && w == 640 && h == 480 && plat::MainWindowToken() == token;
    std::fprintf(stderr, ok ? "gl window ok\n" : "gl window failed: %s\n", SDL_GetError());
    _exit(ok ? 0 : 1);
}

TEST_F(WindowTest, OpenGLIsAddedWithoutChangingShapeOrToken) {
    // In this style the child starts the test program afresh and runs this test up to the check,
    // so it does not inherit SDL's threads and state through a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckOpenGLWindowAndExit(), testing::ExitedWithCode(0), "gl window ok");
}

// Video is up but no window was created, so there is nothing to replace and the call answers
// false.
TEST_F(WindowTest, OpenGLNeedsAVideoWindow) {
    EXPECT_FALSE(plat::EnableOpenGLOnMainWindow());
}

}  // namespace
