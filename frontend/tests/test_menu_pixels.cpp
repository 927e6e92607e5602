// The main menu on the OpenGL device (Mesa's software renderer, headless): a button image and
// the green title show at their places.
#include <cstdlib>

#include "engine/opengl/opengl_device.h"
#include "engine/testing/window_opengl.h"
#include "engine/testing/archive_textures.h"
#include "foundation/settings.h"
#include "frontend/main_menu.h"
#include "gui/tests/support_gui.h"
#include "platform/window.h"

namespace {

class MenuPixels : public GuiTest {};

TEST_F(MenuPixels, AButtonImageAndTheGreenTitleShowAtTheirPlaces) {
    const char* why = "";
    Lu_Opengl* gl = OpenArchiveOpenGL("menu", false, &why);
    if (!gl) GTEST_SKIP() << why;
    RenderDevice = gl;
    LiveSettings().gfx_menu_animation = 0;
    MainControlPanel* panel = nullptr;
    {
        WindowManager wm(&pointer_);
        wm.pacing = 0;
        wm.HideCursor(true);
        panel = new MainControlPanel;
        wm.AddWindow(panel);
        wm.Step();
        // Draw one frame again without presenting it and read the back buffer.
        gl->setClipWindow(0, 640, 0, 480);
        gl->clearScreen(0);
        for (int32_t i = wm.WindowCount() - 1; i >= 0; --i) wm.WindowAt(i)->Draw();
        // Inside the first button's face, clear of its text: the button's blue.
        const uint32_t face = gl->readPixel(110, 148);
        const uint32_t background = gl->readPixel(500, 200);
        EXPECT_NE(face, background);
        EXPECT_GT((face >> 16) & 0xFF, 90u) << std::hex << face;
        EXPECT_LT(face & 0xFF, 60u) << std::hex << face;
        // The first column of the title's "M" (at 104 + 3 + 1, rows from 88 + 8 + 4 + 3).
        const uint32_t title = gl->readPixel(108, 104);
        EXPECT_GT((title >> 8) & 0xFF, 200u) << std::hex << title;
        EXPECT_LT(title & 0xFF, 60u) << std::hex << title;
        panel->deleteOnClose = 0;  // the manager deletes the title bar and the buttons
    }
    delete panel;
    RenderDevice = nullptr;
    delete gl;
    plat::DestroyMainWindow();
}

}  // namespace
