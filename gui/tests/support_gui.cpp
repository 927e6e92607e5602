/*
 * Gives toolkit tests a repeatable surrounding: the archives are opened once and shared, while
 * clock, input, device and hooks are set up anew for each test. SetUp first routes message boxes
 * and fatal exits to recorders, so that a fatal report in a later step surfaces as a GuiFatal
 * exception. Tests then build windows with FromText, feed them records from At and inspect
 * DrawCalls and PlayedSounds.
 */
#include "gui/tests/support_gui.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fileparse.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "media/services.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/msgbox.h"

namespace {

std::vector<PlayedSound> g_sounds;
void RecordSound(uint32_t id, int pan) { g_sounds.push_back({id, pan}); }

// Carries the latest recorded box: its text becomes message and its caption function. With no box
// both stay empty.
[[noreturn]] void ThrowFatal(int) {
    const auto& boxes = plat::RecordedBoxes();
    GuiFatal f;
    if (!boxes.empty()) {
        f.message = boxes.back().text;
        f.function = boxes.back().caption;
    }
    throw f;
}

// The interface images are served from the 565 archive that holds every one of them.
void* FetchImage(uint32_t id) { return DREXL_RequestResource(ResourceId(kArchive565Sw, id & 0xFFFFu, true)); }
// The low 16 bits pick the image, so 0x30012 and 0x12 name the same one; the mask has to match
// FetchImage for a release to reach its request.
int ReleaseImage(uint32_t id) { return DREXL_UnRequestResource(ResourceId(kArchive565Sw, id & 0xFFFFu)) ? 1 : 0; }

bool g_started = false;

// The archives stay open for the whole program and close after the last test, so that the
// cache's blocks are freed before the leak check.
class ArchivesEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_started) DREXL_Shutdown();
        g_started = false;
    }
};
// Runs during static initialization, before the tests; the framework owns the environment and
// deletes it.
const bool g_environmentAdded = (::testing::AddGlobalTestEnvironment(new ArchivesEnvironment), true);

void StartArchives() {
    if (g_started) return;
    setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
    plat::ResetFolders();
    ASSERT_EQ(DREXL_Init(4096, 64 * 1024, 2048, kGameArchiveList), 0);
    // Reached only if opening succeeded, because ASSERT_EQ returns early; otherwise the next test
    // tries again.
    g_started = true;
}

}  // namespace

const std::vector<PlayedSound>& PlayedSounds() { return g_sounds; }

void GuiTest::SetUp() {
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    plat::ClearRecordedBoxes();
    SetFatalExitHook(ThrowFatal);
    StartArchives();
    plat::SetClock(&clock_);
    LiveSettings() = DefaultSettings();
    ProgramWindowState().hasFocus = 1;
    InputQueues::Clear();
    plat::SetInputBackend(plat::InputBackend::Null);
    plat::nullinput::Reset();
    ASSERT_EQ(InitDirectInput(), 0);
    ASSERT_EQ(InitMouse(), 0);
    OpenInterfaceRecording(device_, FetchImage, ReleaseImage);
    RenderDevice = &device_;
    g_sounds.clear();
    SetInterfaceSoundHook(RecordSound);
    device_.clearCalls();
}

void GuiTest::TearDown() {
    SetInterfaceSoundHook(nullptr);
    // RenderDevice, like the clock below, points into this fixture and must be cleared before its
    // members are destroyed.
    RenderDevice = nullptr;
    ReleaseMouse();
    ReleaseDirectInput();
    plat::nullinput::Reset();
    plat::SetClock(nullptr);
    SetFatalExitHook(nullptr);
}

Window* GuiTest::FromText(const std::string& text, const char* name) {
    std::unique_ptr<Window> w(new Window);  // freed when the build is fatal
    FileParse parser(FileParseBytes{text.data(), int32_t(text.size())});
    w->BuildFromScript(parser, name, true, true);
    return w.release();
}

std::vector<std::string> GuiTest::DrawCalls() const {
    std::vector<std::string> out;
    for (const std::string& c : device_.calls())
        if (c.rfind("drawImage", 0) == 0 || c.rfind("fillRect2D", 0) == 0 || c.rfind("setClipWindow", 0) == 0 ||
            c.rfind("drawTexturedQuad", 0) == 0)
            out.push_back(c);
    return out;
}

MouseState* GuiTest::At(int32_t x, int32_t y, uint32_t buttons) {
    pointer_.cursorX = pointer_.freeX = x;
    pointer_.cursorY = pointer_.freeY = y;
    pointer_.buttons = buttons;
    // Hands out the fixture's one record, so a second call overwrites what an earlier pointer
    // shows.
    return &pointer_;
}
