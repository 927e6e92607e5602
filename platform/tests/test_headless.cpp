// A terminal server: no display and no video driver named. The window is a headless record and
// the queue still runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/messages.h"
#include "platform/window.h"

namespace {

TEST(Headless, WindowCallsWorkWithoutVideo) {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(plat::EnsureVideo());
    EXPECT_FALSE(plat::HasMainWindow());
    EXPECT_EQ(plat::MainWindowToken(), 0u);
    plat::ShowMainWindow(plat::ShowState::Minimized);  // no window: nothing happens
    plat::InvalidateMainWindow();
    plat::Message m;
    EXPECT_FALSE(plat::PeekMsg(m));

    ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 10, 10, 630, 410, true}));
    EXPECT_TRUE(plat::HasMainWindow());
    EXPECT_FALSE(plat::HasVideoWindow());
    EXPECT_NE(plat::MainWindowToken(), 0u);
    EXPECT_EQ(plat::ResolveWindowToken(plat::MainWindowToken()), nullptr);
    EXPECT_EQ(plat::MainWindowShape().width, 630);
    EXPECT_EQ(plat::MainWindowShape().x, 10);
    plat::ShowMainWindow(plat::ShowState::Minimized);
    EXPECT_EQ(plat::MainWindowState(), plat::ShowState::Minimized);

    plat::PostMsg(plat::QM_USER);
    ASSERT_TRUE(plat::PeekMsg(m));
    EXPECT_EQ(m.msg, plat::QM_USER);
    plat::DestroyMainWindow();
    EXPECT_FALSE(plat::HasMainWindow());
}

}  // namespace
