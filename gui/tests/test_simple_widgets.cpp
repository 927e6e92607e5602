// Group boxes, mouse areas, pictures, progress bars and the 3-D view: what they draw on the
// recording device, their messages, and one lit model on the OpenGL device.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/authoring/texture_writer.h"
#include "engine/opengl/opengl_device.h"
#include "engine/services.h"
#include "engine/testing/window_opengl.h"
#include "engine/testing/archive_textures.h"
#include "engine/testing/recording_device.h"
#include "foundation/fileparse.h"
#include "foundation/settings.h"
#include "gui/simple_widgets.h"
#include "gui/tests/support_gui.h"
#include "gui/three_d_view.h"
#include "gui/window.h"
#include "platform/window.h"

namespace {

using Recorder = RecordingWindow;

class SimpleWidgets : public GuiTest {
protected:
    // Builds a window from the given control lines; the caller must delete it. The window starts
    // at 0, 0, so the coordinates in a control line are also the screen coordinates expected in
    // the device calls.
    Recorder* Build(const std::string& body) {
        const std::string text = "IDD_V DIALOG 0, 0, 640, 480\nFONT 3\nBEGIN\n" + body + "END\n";
        auto* w = new Recorder;
        FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
        w->BuildFromScript(parser, "IDD_V", true, true);
        return w;
    }
    // Draws one widget and returns its calls of one kind. The recording is cleared first, so calls
    // from building or from an earlier draw do not count.
    std::vector<std::string> Drawn(Widget* w, const char* op) {
        device_.clearCalls();
        w->Draw();
        return device_.callsOf(op);
    }
};

// The bar is 200 pixels wide, so one percent is 2 pixels.
constexpr const char* kProgress = "CONTROL \"\", IDC_P, \"msctls_progress32\", WS_BORDER, 100, 50, 200, 10\n";

TEST_F(SimpleWidgets, ProgressBarValues) {
    Recorder* w = Build(kProgress);
    Widget* bar = w->FindWidget("IDC_P");
    EXPECT_TRUE(Drawn(bar, "fillRect2D").empty());  // both 0: nothing
    uint8_t v = 60, second = 70;
    w->SendMessage("IDC_P", GUIM_SETPROGRESS, &v, nullptr);
    w->SendMessage("IDC_P", GUIM_SETSECONDPROGRESS, &second, nullptr);
    // The first value fills 60 percent, from 100 to 220. The second starts where the first ends
    // and is cut to what is left: 70 becomes 40, which reaches the right edge at 300.
    EXPECT_EQ(Drawn(bar, "fillRect2D"),
              (std::vector<std::string>{"fillRect2D 100 50 220 60 0xf8d800 0", "fillRect2D 220 50 300 60 0xf8d800 0"}));
    EXPECT_EQ(static_cast<ProgressBar*>(bar)->secondValue, 40);
    // A value above 100 fills the bar exactly, and no room remains for a second rectangle.
    v = 150;
    w->SendMessage("IDC_P", GUIM_SETPROGRESS, &v, nullptr);
    EXPECT_EQ(Drawn(bar, "fillRect2D"), (std::vector<std::string>{"fillRect2D 100 50 300 60 0xf8d800 0"}));
    uint8_t red[4] = {255, 0, 0, 0};
    w->SendMessage("IDC_P", GUIM_SETCOLORS, red, nullptr);
    // The red byte comes out as 0xff, so the first colour byte is the lowest one of the packed
    // value.
    EXPECT_EQ(Drawn(bar, "fillRect2D")[0], "fillRect2D 100 50 300 60 0xff 0");
    EXPECT_FALSE(bar->HitTest(150, 55));
    delete w;
}

// The box covers x 20 to 219 and y 30 to 129, because the last pixel is at start plus size minus
// one. With a title the top edge is drawn in two pieces, leaving a gap for the text, which makes
// five lines instead of four.
TEST_F(SimpleWidgets, GroupBoxEdges) {
    Recorder* w = Build("GROUPBOX \"Options\", IDC_G, 20, 30, 200, 100\n");
    auto* g = static_cast<GroupBox*>(w->FindWidget("IDC_G"));
    ASSERT_TRUE(g);
    EXPECT_STREQ(g->title, "Options");
    EXPECT_EQ(g->titleWidth, 7 * (g->cellWidth + 1));
    const auto titled = Drawn(g, "drawLine2D");
    ASSERT_EQ(titled.size(), 5u);
    EXPECT_EQ(titled[0], "drawLine2D 20 30 30 30 0x80873 0x80873 0");
    // The right piece starts 18 pixels past the title's width, and that width follows from the
    // font's cell size, so the expected string has to be computed.
    EXPECT_EQ(titled[1], "drawLine2D " + std::to_string(20 + g->titleWidth + 18) + " 30 219 30 0x80873 0x80873 0");
    EXPECT_EQ(titled[3], "drawLine2D 219 30 219 129 0x38 0x38 0");
    EXPECT_EQ(titled[4], "drawLine2D 21 129 219 129 0x38 0x38 0");
    // Without a title: one unbroken top edge.
    w->SendMessage("IDC_G", GUIM_SETTEXT, const_cast<char*>(""), nullptr);
    const auto plain = Drawn(g, "drawLine2D");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0], "drawLine2D 20 30 219 30 0x80873 0x80873 0");
    // Its own colour for every line; a long title is cut to 49 characters.
    uint8_t colour[4] = {1, 2, 3, 0};
    w->SendMessage("IDC_G", GUIM_SETCOLORS, colour, nullptr);
    // The title is still empty here, so there are four lines and index 2 is the right edge, which
    // was index 3 while the top was split.
    EXPECT_EQ(Drawn(g, "drawLine2D")[2], "drawLine2D 219 30 219 129 0x30201 0x30201 0");
    const std::string longTitle(70, 'T');
    w->SendMessage("IDC_G", GUIM_SETTEXT, const_cast<char*>(longTitle.c_str()), nullptr);
    EXPECT_EQ(std::strlen(g->title), 49u);
    EXPECT_FALSE(g->HitTest(25, 35));
    delete w;
}

TEST_F(SimpleWidgets, MouseControlReportsEveryHeldFrame) {
    Recorder* w = Build("CONTROL \"\", IDC_M, \"MouseControl\", WS_TABSTOP, 100, 100, 50, 50\n");
    // Three button-down events without a release between them stand for three held frames. The x
    // moves by one each time, and each event must give its own report.
    for (int i = 0; i < 3; ++i) w->OnLButtonDown(At(110 + i, 120, 1));
    w->OnLButtonUp(At(112, 120));
    w->OnRButtonDown(At(130, 130, 2));
    w->OnRButtonUp(At(130, 130));
    std::vector<int> codes;
    for (const auto& r : w->reports)
        if (r.first == "IDC_M") codes.push_back(r.second);
    EXPECT_EQ(codes, (std::vector<int>{GUIN_MOUSELDOWN, GUIN_MOUSELDOWN, GUIN_MOUSELDOWN, GUIN_MOUSELUP,
                                       GUIN_MOUSERDOWN, GUIN_MOUSERUP}));
    int32_t px = 0, py = 0;
    // The position is that of the last event, 130, 130. Relative to the area's corner at 100, 100
    // it is 30, 30.
    w->SendMessage("IDC_M", GUIM_GETMOUSEPOS, &px, &py);
    EXPECT_EQ(px, 130);
    EXPECT_EQ(py, 130);
    w->SendMessage("IDC_M", GUIM_GETMOUSEREL, &px, &py);
    EXPECT_EQ(px, 30);
    EXPECT_EQ(py, 30);
    delete w;
}

TEST_F(SimpleWidgets, PictureShowsOnlyAfterItIsSet) {
    Recorder* w = Build("CONTROL \"\", IDC_PIC, \"Static\", SS_BITMAP, 40, 50, 10, 10\n"
                        "CONTROL \"10021\", IDC_SET, \"Static\", SS_BITMAP, 60, 50, 10, 10\n");
    Widget* pic = w->FindWidget("IDC_PIC");
    // The size in the definition is not kept: without a picture the width is 0, not 10.
    EXPECT_EQ(pic->width, 0);
    EXPECT_TRUE(Drawn(pic, "drawImage").empty());
    w->SendMessage("IDC_PIC", GUIM_SETPICTURE, const_cast<char*>("10022"), nullptr);
    // Only the start of the call is compared. 0x2726 is 10022, the number sent as text in the
    // message, and 0x2725 below is 10021, taken from the control's own text.
    EXPECT_EQ(Drawn(pic, "drawImage")[0].rfind("drawImage 40 50 0x2726 ", 0), 0u);
    EXPECT_EQ(Drawn(w->FindWidget("IDC_SET"), "drawImage")[0].rfind("drawImage 60 50 0x2725 ", 0), 0u);
    w->SendMessage("IDC_PIC", GUIM_HIDEPICTURE, nullptr, nullptr);
    EXPECT_TRUE(Drawn(pic, "drawImage").empty());
    delete w;
}

constexpr const char* kView = "CONTROL \"\", IDC_VIEW, \"SysAnimate32\", WS_TABSTOP, 100, 100, 100, 100\n";
constexpr uint16_t kModel = 690;

// Covers the view's state without needing a model: it draws nothing, its field of view is changed
// by messages, and its angles are read straight from NextAngles.
TEST_F(SimpleWidgets, ThreeDViewMessagesAndOrientations) {
    Recorder* w = Build(kView);
    auto* v = static_cast<ThreeDView*>(w->FindWidget("IDC_VIEW"));
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->HitTest(150, 150));
    // Model 0: not a single device call.
    device_.clearCalls();
    v->Draw();
    EXPECT_TRUE(device_.calls().empty());
    // Twelve narrows from 60 give 48; the field stays in 0..180.
    for (int i = 0; i < 12; ++i) w->SendMessage("IDC_VIEW", GUIM_NARROWVIEW, nullptr, nullptr);
    EXPECT_EQ(v->fieldOfView, 48);
    for (int i = 0; i < 200; ++i) w->SendMessage("IDC_VIEW", GUIM_WIDENVIEW, nullptr, nullptr);
    EXPECT_EQ(v->fieldOfView, 180);
    // The field may reach 0 and 180, but the projection gets 1 and 179 at the ends, since the
    // tangent of half the angle is 0 or unbounded there.
    EXPECT_EQ(v->ProjectedFieldOfView(), 179);
    for (int i = 0; i < 200; ++i) w->SendMessage("IDC_VIEW", GUIM_NARROWVIEW, nullptr, nullptr);
    EXPECT_EQ(v->fieldOfView, 0);
    EXPECT_EQ(v->ProjectedFieldOfView(), 1);
    // A list of n entries repeats every n frames; the yaw is negated.
    const uint16_t list[3][3] = {{16384, 0, 0}, {0, 16384, 0}, {0, 0, 32768}};
    int32_t count = 3;
    w->SendMessage("IDC_VIEW", GUIM_SETMODELLIST, const_cast<uint16_t*>(&list[0][0]), &count);
    std::vector<std::vector<float>> seen;
    // Six calls go through the three entries twice, so entry 0 must match entry 3 and entry 2 must
    // match entry 5.
    for (int i = 0; i < 6; ++i) {
        float a[3];
        v->NextAngles(a);
        seen.push_back({a[0], a[1], a[2]});
    }
    EXPECT_EQ(seen[0], seen[3]);
    EXPECT_EQ(seen[2], seen[5]);
    // This is 2 pi divided by 65535, not 65536. The difference is about 15 parts in a million,
    // enough to fail EXPECT_FLOAT_EQ.
    const double unit = 9.587526218325e-05;  // the angle unit the previews have always used
    EXPECT_FLOAT_EQ(seen[0][0], float(-16384 * unit));
    EXPECT_FLOAT_EQ(seen[1][1], float(16384 * unit));
    // 32768 gives a positive angle, so the entries are read as unsigned 16-bit values.
    EXPECT_FLOAT_EQ(seen[2][2], float(32768 * unit));
    // Count 0: no list, angles 0.
    count = 0;
    w->SendMessage("IDC_VIEW", GUIM_SETMODELLIST, nullptr, &count);
    // The array starts at 1 so that the zeros below prove NextAngles wrote them.
    float a[3] = {1, 1, 1};
    v->NextAngles(a);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 0.0f);
    delete w;
}

const Lu_GfxPipeline* g_seen = nullptr;
Lu_LightSource g_light{};
Lu_Matrix g_projection{};
int g_lights = 0;
// Copies the light and the projection out while the view is drawing. The pointer in g_seen is kept
// only to show that the observer ran and is not followed later, as the pipeline need not outlive
// the draw.
void Observe(const Lu_GfxPipeline& p) {
    g_seen = &p;
    g_lights = p.lightCount();
    if (g_lights) g_light = p.light(0).light;
    g_projection = p.projection();
}

TEST_F(SimpleWidgets, ThreeDViewModelFrame) {
    Recorder* w = Build(kView);
    auto* v = static_cast<ThreeDView*>(w->FindWidget("IDC_VIEW"));
    uint16_t model = kModel;
    w->SendMessage("IDC_VIEW", GUIM_SETMODEL, &model, nullptr);
    ThreeDView::SetPipelineObserver(Observe);
    device_.clearCalls();
    v->Draw();
    // The observer is removed before the first ASSERT, which may return early, so it cannot stay
    // set for later tests.
    ThreeDView::SetPipelineObserver(nullptr);
    ASSERT_TRUE(g_seen);
    const auto calls = device_.calls();
    // Gives the position of the first call that starts with the prefix, or -1. The chain of checks
    // below begins with a position of at least 0 and each later one must be greater, so a missing
    // call fails too.
    auto index = [&](const std::string& prefix) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    };
    EXPECT_EQ(calls[0], "setClipWindow 100 200 100 200");
    EXPECT_GE(index("clearDepthRect 100 100 200 200"), 0);
    EXPECT_GT(index("beginFrame 512 1024"), index("clearDepthRect"));
    EXPECT_GT(index("drawModelFace"), index("beginFrame"));
    EXPECT_GT(index("flushPolygons"), index("drawModelFace"));
    // The last call must set the clip window back to the full screen, or later widgets would be
    // cut to this view.
    EXPECT_EQ(calls.back().rfind("setClipWindow 0 640 0 480", 0), 0u) << calls.back();
    // One white light at (0, -r, -3r) with 1, 1, 2r, 10r, 1, 0.
    const Lu_Model* m = LockModel(ResourceId(kArchiveGame, kModel));
    ASSERT_TRUE(m);
    // The expected light distances are multiples of the radius of node 0, so they follow the
    // model's size and are not fixed numbers.
    const float r = m->getNodeRadius(0);
    UnlockModel(m);
    ASSERT_EQ(g_lights, 1);
    EXPECT_FLOAT_EQ(g_light.position.y, -r);
    EXPECT_FLOAT_EQ(g_light.position.z, -3 * r);
    EXPECT_EQ(g_light.color.r, 255);
    EXPECT_EQ(g_light.color.b, 255);
    EXPECT_FLOAT_EQ(g_light.innerRadius, 2 * r);
    EXPECT_FLOAT_EQ(g_light.outerRadius, 10 * r);
    EXPECT_EQ(g_light.unread32, 1u);
    EXPECT_EQ(g_light.flare, 0u);
    // The view is the one these arguments give.
    Lu_GfxPipeline reference(&device_);
    reference.beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{0.9f, 0.64f, 100000.0f},
                        float(60 * 0.017453292519944), 100, 200, 100, 200, 1);
    // The matrices must match bit for bit, so the reference has to convert the default field of 60
    // degrees with the same constant.
    EXPECT_EQ(std::memcmp(&reference.projection(), &g_projection, sizeof g_projection), 0);
    delete w;
}

std::vector<uint8_t> Map(int w, int h) {
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * size_t(h) * 4, 200);
    TextureOptions options;
    options.pixelFormat = kLuPixel565;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteTextureMap(image, options, out, error)) << error;
    return out;
}

TEST_F(SimpleWidgets, ThreeDViewImageMode) {
    Recorder* w = Build(kView);
    auto* v = static_cast<ThreeDView*>(w->FindWidget("IDC_VIEW"));
    Lu_TestTextureStore store;
    store.put(500, Map(64, 32));
    std::vector<uint8_t> empty = Map(4, 4);
    int32_t zero = 0;
    // The map is first written as a real 4 x 4 image and only then changed, so the width is the
    // one thing wrong with it.
    std::memcpy(&empty[16], &zero, 4);  // a map of width 0
    store.put(501, empty);
    Lu_RecordingDevice images;
    images.useTextures(store);
    RenderDevice = &images;
    // A 64 x 32 map: 100 wide and 37.5 high in a 100 x 100 view.
    uint16_t image = 500;
    uint8_t on = 1;
    // The second argument switches the view to image mode; the model tests pass null there.
    w->SendMessage("IDC_VIEW", GUIM_SETMODEL, &image, &on);
    v->Draw();
    auto quads = images.callsOf("drawTexturedQuad");
    ASSERT_EQ(quads.size(), 1u);
    // The proportions of 64 to 32 alone would give a height of 50; the expected 37.5 is three
    // quarters of that, so the quad ends at y 137.5.
    EXPECT_EQ(quads[0].rfind("drawTexturedQuad 100 100 200 137.5 0 0 1 1 ", 0), 0u) << quads[0];
    // An image of size 0 draws nothing.
    image = 501;
    w->SendMessage("IDC_VIEW", GUIM_SETMODEL, &image, &on);
    images.clearCalls();
    v->Draw();
    EXPECT_TRUE(images.callsOf("drawTexturedQuad").empty());
    // The recording device is local to this test, so the global pointer must go back to the
    // fixture's device before it is destroyed.
    RenderDevice = &device_;
    delete w;
}

// One lit model on the OpenGL device: lit pixels inside the view, none outside.
TEST_F(SimpleWidgets, ALitModelInsideTheViewOnOpenGL) {
    const char* why = "";
    Lu_Opengl* gl = OpenArchiveOpenGL("view", true, &why);
    if (!gl) GTEST_SKIP() << why;
    RenderDevice = gl;
    LiveSettings().gfx_shading = 1;
    Recorder* w = Build("CONTROL \"\", IDC_VIEW, \"SysAnimate32\", WS_TABSTOP, 200, 150, 200, 150\n");
    uint16_t model = kModel;
    w->SendMessage("IDC_VIEW", GUIM_SETMODEL, &model, nullptr);
    uint8_t colours[12] = {200, 200, 200, 0, 200, 200, 200, 0, 200, 200, 200, 0};
    w->SendMessage("IDC_VIEW", GUIM_SETCOLORS, colours, nullptr);
    gl->setClipWindow(0, 640, 0, 480);
    // The whole screen is set to 0 first, so a pixel that is not black later must come from the
    // view.
    gl->clearScreen(0);
    w->FindWidget("IDC_VIEW")->Draw();
    int inside = 0, outside = 0;
    // Every fourth pixel in both directions is read, 160 by 120 samples. About 1850 of them fall
    // inside the view, and more than 20 must be lit.
    for (int y = 0; y < 480; y += 4)
        for (int x = 0; x < 640; x += 4) {
            gl->setClipWindow(0, 640, 0, 480);
            const bool lit = (gl->readPixel(float(x), float(y)) & 0xFFFFFF) != 0;
            const bool in = x >= 200 && x < 400 && y >= 150 && y < 300;
            (in ? inside : outside) += lit ? 1 : 0;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    // The window goes while the device still exists, then the global pointer is cleared before the
    // device is deleted, and the main window is destroyed last.
    delete w;
    RenderDevice = nullptr;
    delete gl;
    plat::DestroyMainWindow();
}

}  // namespace
