// OpenGL contexts on the main window with SDL's offscreen driver: a context is made and made
// current, the display mode sets the drawing area, and nothing is done without a window.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/gl_context.h"
#include "platform/window.h"

namespace {

// Takes an OpenGL context through its life on a real main window: the window is prepared, a
// context is created, made current, released and deleted. The fixture owns the window and its
// token, and a test that creates a context stores it in the fixture so that it is also cleaned up
// after a failed check. A last test without the fixture makes the same calls with no window at
// all.
class GlContext : public testing::Test {
protected:
    void SetUp() override {
        plat::WindowShape shape;
        shape.title = "gl";
        ASSERT_TRUE(plat::CreateMainWindow(shape));
        ASSERT_TRUE(plat::HasVideoWindow());
        token_ = plat::MainWindowToken();
    }
    void TearDown() override {
        if (context_) {
            // The context is released before it is deleted, and both happen while the window still
            // exists.
            plat::MakeGLContextCurrent(token_, nullptr);
            plat::DeleteGLContext(context_);
        }
        plat::DestroyMainWindow();
    }
    uint32_t token_ = 0;
    plat::GLContext context_ = nullptr;
};

TEST_F(GlContext, ContextIsMadeCurrentWithTheAskedDepth) {
    ASSERT_TRUE(plat::PrepareGLWindow(token_, 16, 16, 1024, 768));
    EXPECT_EQ(plat::MainWindowToken(), token_) << "the window keeps its token";
    context_ = plat::CreateGLContext(token_);
    ASSERT_NE(context_, nullptr);
    // Creating a context also makes it current; no separate call is needed.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context_);
    // A lower bound, because a driver may give a deeper buffer than the one asked for.
    EXPECT_GE(plat::GLDepthBits(), 16);
    EXPECT_TRUE(plat::MakeGLContextCurrent(token_, nullptr));
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_TRUE(plat::MakeGLContextCurrent(token_, context_));
    plat::SwapGLWindow(token_);
}

TEST_F(GlContext, DisplayModeSetsTheDrawingArea) {
    ASSERT_TRUE(plat::PrepareGLWindow(token_, 16, 0, 1024, 768));
    int w = 0, h = 0;
    plat::GLDrawableSize(token_, &w, &h);
    EXPECT_EQ(w, 640) << "the window keeps its size while its surface is made";
    EXPECT_EQ(h, 480);
    ASSERT_TRUE(plat::SetGLDisplayMode(token_, 800, 600, 16));
    plat::GLDrawableSize(token_, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // A refused mode is reported by the return value; zero is not a usable width.
    EXPECT_FALSE(plat::SetGLDisplayMode(token_, 0, 600, 16));
    plat::RestoreGLDisplayMode(token_);
    plat::ShowGLCursor(false);
    plat::ShowGLCursor(true);
    plat::FocusGLWindow(token_);
}

TEST(GlContextWithoutWindow, EveryCallRefusesOrDoesNothing) {
    plat::DestroyMainWindow();
    EXPECT_FALSE(plat::PrepareGLWindow(0, 16, 16, 640, 480));
    EXPECT_EQ(plat::CreateGLContext(0), nullptr);
    // The value 1 is no real context, so the call has to refuse because of the missing window
    // before it uses the pointer.
    EXPECT_FALSE(plat::MakeGLContextCurrent(0, reinterpret_cast<plat::GLContext>(1)));
    EXPECT_FALSE(plat::SetGLDisplayMode(0, 640, 480, 16));
    // Both start at 1, so a 0 afterwards shows that the call wrote the value.
    int w = 1, h = 1;
    plat::GLDrawableSize(0, &w, &h);
    EXPECT_EQ(w, 0);
    plat::SwapGLWindow(0);
    plat::RestoreGLDisplayMode(0);
    plat::FocusGLWindow(0);
    plat::DeleteGLContext(nullptr);
}

}  // namespace
