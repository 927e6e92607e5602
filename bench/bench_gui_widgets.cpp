// One window-manager frame of a dialog holding 16 sliders, 16 check boxes, 4 progress bars
// and a 3-D view turning a model of about a hundred faces (the commercial station, 120), with
// pacing off. On the OpenGL device at 640 x 480 (Mesa's llvmpipe through SDL's offscreen
// driver) and on the recording device, which measures the toolkit's own work.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_toolkit.h"
#include "engine/opengl/opengl_device.h"
#include "engine/testing/archive_textures.h"
#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"
#include "foundation/fileparse.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "gui/services.h"
#include "media/services.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

using bench_toolkit::StartData;

constexpr uint16_t kModel = 5702;

// Writes the dialog as resource-script text. The ids it makes up (IDC_S0 to IDC_S15, IDC_C0 to
// IDC_C15, IDC_P0 to IDC_P3 and IDC_VIEW) are the names the Dialog constructor sends its messages
// to, so a change here must be matched there.
std::string DialogText() {
    std::string t = "IDD_BENCH DIALOG 20, 20, 600, 440\nSTYLE DS_MODALFRAME | WS_CAPTION\nCAPTION \"Options\"\nFONT 3\nBEGIN\n";
    for (int i = 0; i < 16; ++i) {
        // Rows are 24 apart for controls 16 high: the last one, i = 15, starts at 390 and ends at
        // 406, inside the dialog's 440.
        const int y = 30 + 24 * i;
        t += "CONTROL \"vrell\", IDC_S" + std::to_string(i) + ", \"msctls_trackbar32\", WS_TABSTOP, 20, " +
             std::to_string(y) + ", 160, 16, WS_EX_CLIENTEDGE\n";
        t += "CONTROL \"Training\", IDC_C" + std::to_string(i) + ", \"Button\", WS_TABSTOP, 200, " + std::to_string(y) +
             ", 120, 16, WS_EX_CLIENTEDGE\n";
    }
    // The bars start at 300, below the view, which ends at 30 + 240 = 270.
    for (int i = 0; i < 4; ++i)
        t += "CONTROL \"\", IDC_P" + std::to_string(i) + ", \"msctls_progress32\", WS_BORDER, 340, " +
             std::to_string(300 + 20 * i) + ", 240, 10\n";
    t += "CONTROL \"\", IDC_VIEW, \"SysAnimate32\", WS_TABSTOP, 340, 30, 240, 240\nEND\n";
    return t;
}

// The pointer is declared before the manager because the manager is built with its address. The
// turn list is a member, so the data handed over by pointer lasts through the timed frames.
struct Dialog {
    MouseState pointer;
    WindowManager wm{&pointer};
    Window* window = new Window;
    std::vector<uint16_t> turn;
    Dialog() {
        pointer.SetPosition(600, 460);
        wm.pacing = 0;
        wm.SetBackground("10154");
        // A named local, because the parser is given only a pointer to these bytes and their
        // length.
        const std::string text = DialogText();
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        window->BuildFromScript(parser, "IDD_BENCH", true, false);
        for (int i = 0; i < 16; ++i) {
            // Gives the sliders different positions, 0, 6, 12 and so on up to 90.
            uint8_t pos = uint8_t(i * 6);
            window->SendMessage(("IDC_S" + std::to_string(i)).c_str(), GUIM_SETPOS, &pos, nullptr);
        }
        for (int i = 0; i < 4; ++i) {
            uint8_t v = uint8_t(20 * (i + 1)), s = 10;
            window->SendMessage(("IDC_P" + std::to_string(i)).c_str(), GUIM_SETPROGRESS, &v, nullptr);
            window->SendMessage(("IDC_P" + std::to_string(i)).c_str(), GUIM_SETSECONDPROGRESS, &s, nullptr);
        }
        // Each step is three values, of which only the first changes. The last is 727 * 90 =
        // 65430, which still fits 16 bits.
        for (int i = 0; i < 728; ++i) {
            turn.push_back(uint16_t(i * 90));
            turn.push_back(0);
            turn.push_back(0);
        }
        // Counts the triples, not the 2184 single values in the list.
        int32_t count = 728;
        window->SendMessage("IDC_VIEW", GUIM_SETMODELLIST, turn.data(), &count);
        uint16_t model = kModel;
        window->SendMessage("IDC_VIEW", GUIM_SETMODEL, &model, nullptr);
        uint8_t grey[12] = {180, 180, 190, 0, 180, 180, 190, 0, 180, 180, 190, 0};
        window->SendMessage("IDC_VIEW", GUIM_SETCOLORS, grey, nullptr);
        // Added once its controls are filled, so the first frame already draws the complete
        // dialog.
        wm.AddWindow(window);
    }
};

void BM_WidgetFrameRecordingDevice(benchmark::State& state) {
    if (!StartData()) return state.SkipWithError("no data archives");
    Lu_RecordingDevice device;
    bench_toolkit::OpenRecordingDevice(device);
    for (const char* op : {"drawImage", "drawTexturedQuad", "getTextureSize", "getTileSize", "setClipWindow",
                           "fillRect2D", "drawLine2D", "flip", "outcode2D", "addVertex", "drawModelFace",
                           "clearVertices", "setModelTextures", "clearDepthRect", "beginFrame", "flushPolygons",
                           "setQuality", "setPalette", "outcode4D"})
        device.mute(op);
    RenderDevice = &device;
    {
        // The inner scope ends the dialog while RenderDevice still points to a live device.
        Dialog dialog;
        for (auto _ : state) {
            dialog.wm.Step();
            // Empties the call record after each frame so it can't grow with the iteration count;
            // this cost is part of the measured time.
            device.clearCalls();
        }
    }
    RenderDevice = nullptr;
}
BENCHMARK(BM_WidgetFrameRecordingDevice)->Unit(benchmark::kMicrosecond);

void BM_WidgetFrameOpenGL(benchmark::State& state) {
    if (!StartData()) return state.SkipWithError("no data archives");
    const char* why = "";
    Lu_Opengl* device = bench_toolkit::OpenOpenGL(true, &why);
    if (!device) return state.SkipWithError(why);
    RenderDevice = device;
    {
        Dialog dialog;
        for (int i = 0; i < 3; ++i) dialog.wm.Step();  // textures loaded
        for (auto _ : state) {
            dialog.wm.Step();
        }
    }
    // Cleared before the delete, so the global never points to a freed device.
    RenderDevice = nullptr;
    delete device;
}
BENCHMARK(BM_WidgetFrameOpenGL)->Unit(benchmark::kMillisecond);

}  // namespace
