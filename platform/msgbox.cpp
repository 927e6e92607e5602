// Message boxes: the SDL box, the terminal and the test recorder.
#include "platform/msgbox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace plat {
namespace {

std::optional<BoxBackend> g_backend;
std::vector<BoxRequest> g_recorded;

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

// No display: neither an X nor a Wayland display, or SDL told to draw nowhere visible.
bool HaveDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

BoxBackend DefaultBackend() {
    return HaveDisplay() ? BoxBackend::Sdl : BoxBackend::Terminal;
}

void PrintToTerminal(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

}  // namespace

void ShowMessageBox(const char* caption, const char* text, BoxIcon icon, bool taskModal) {
    if (!caption) caption = "";
    if (!text) text = "";
    switch (GetMessageBoxBackend()) {
    case BoxBackend::Recorder:
        g_recorded.push_back(BoxRequest{caption, text, icon, taskModal});
        std::fprintf(stderr, "[box] %s: %s\n", caption, text);
        std::fflush(stderr);
        return;
    case BoxBackend::Terminal:
        PrintToTerminal(caption, text);
        return;
    case BoxBackend::Sdl: {
        // No owner window: the box must show even while the main window is minimised.
        const Uint32 flags = icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
        if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0) PrintToTerminal(caption, text);
        return;
    }
    }
}

void SetMessageBoxBackend(BoxBackend backend) { g_backend = backend; }

BoxBackend GetMessageBoxBackend() {
    if (!g_backend) g_backend = DefaultBackend();
    return *g_backend;
}

const std::vector<BoxRequest>& RecordedBoxes() { return g_recorded; }

void ClearRecordedBoxes() { g_recorded.clear(); }

}  // namespace plat
