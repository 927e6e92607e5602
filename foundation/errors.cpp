// The error reporters: fatal box, information box, block cache failures, render device failures.
#include "foundation/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

// Turns failure codes and messages into boxes, and either ends the process or lets the caller go
// on. The fatal reporters all pass through ShowFatalBox and then EndAfterFatalReport, so none of
// them returns; ShowInfo undoes its minimise and pause and does return. The hooks and the trace
// sink are plain globals that stay null until set, and each is tested before it is called.
DeviceHook g_pauseDevice = nullptr;
DeviceHook g_resumeDevice = nullptr;
FatalExitHook g_fatalExit = nullptr;

// Indexed by the block cache's failure code; 13 has no text.
const char* const kDRPErrorTexts[15] = {
    "Cannot find block to purge.\n(Not enough memory)",
    "Attempted to access non handle.\n(Must use pointer at block beginning.)",
    "Block not requested",
    "Cannot allocate memory of size 0",
    "Memory not already allocated",
    "Request overflow\n(Possible request/unrequest mismatch)",
    "Not enough handles",
    "Invalid return ID",
    "DREXL initialized twice",
    "DREXL is not initialized",
    "Could not read from DREXL file",
    "Cannot change allocated memory size",
    "Type mismatch",
    nullptr,
    "Feature not implemented",
};

// Indexed by render device result code 1..10.
const char* const kRenderDeviceTexts[10] = {
    "Error 292: Can't load shared library.  Perhaps your computer doesn't support the selected renderer.",
    "Error 293: Shared library incompatible",
    "Error 294: No hardware for interface",
    "Error 295: Cannot initialize hardware",
    "Error 296: Invalid resolution",
    "Error 297: Invalid screen",
    "Error 298: Bad magic number",
    "Error 299: Not enough memory",
    "Error 300: Bad parameters",
    "Error 301: Overflow",
};

// Nothing is shut down and nothing is saved: the process ends here.
[[noreturn]] void EndAfterFatalReport() {
    // _Exit runs no atexit handlers or static destructors and need not flush streams, so stderr is
    // flushed by hand first.
    std::fflush(stderr);
    // A hook that throws leaves from here; if it returns, the _Exit below still ends the process.
    if (g_fatalExit) g_fatalExit(kFatalExitCode);
    std::_Exit(kFatalExitCode);
}

// Minimise first so that a full-screen display gives the desktop back before the box shows.
[[noreturn]] void ShowFatalBox(const char* caption, const char* text) {
    plat::ShowMainWindow(plat::ShowState::Minimized);
    plat::ShowMessageBox(caption, text ? text : "", plat::BoxIcon::Warning, true);
    EndAfterFatalReport();
}

}  // namespace

void FatalError(const char* message, const char* function) {
    ShowFatalBox(function ? function : "Quorvane: Error", message);
}

void ShowInfo(const char* format, ...) {
    char text[256];
    // A null format skips the formatting, so the box then shows this empty text.
    text[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    plat::ShowMainWindow(plat::ShowState::Minimized);
    // The device is paused before the box opens and resumed only after the window is restored, so
    // it stays paused for as long as the box is up.
    if (g_pauseDevice) g_pauseDevice();
    plat::ShowMessageBox("Information", text, plat::BoxIcon::None, false);
    plat::ShowMainWindow(plat::ShowState::Restored);
    if (g_resumeDevice) g_resumeDevice();
}

const char* DRPErrorText(int code) {
    // Null comes back in two ways: codes such as -1 or 15 fail this range test, while 13 passes it
    // and finds the null entry.
    if (code < 0 || code >= static_cast<int>(sizeof kDRPErrorTexts / sizeof kDRPErrorTexts[0])) return nullptr;
    return kDRPErrorTexts[code];
}

void ShowDRPError(int code) {
    const char* text = DRPErrorText(code);
    char unknown[48];
    if (!text) {
        // A code outside the table still gets a box rather than a null text.
        std::snprintf(unknown, sizeof unknown, "Unknown failure %d", code);
        text = unknown;
    }
    ShowFatalBox("DRP Error", text);
}

const char* RenderDeviceErrorText(int code) {
    // The codes start at 1 and the table at 0, so code 1 reads entry 0, the "Error 292" text.
    if (code >= 1 && code <= 10) return kRenderDeviceTexts[code - 1];
    return "Error 302: Unknown error";
}

void ReportRenderDeviceError(int code) { FatalError(RenderDeviceErrorText(code), "Lumora Graphics"); }

namespace {
DebugTraceSink g_traceSink = nullptr;
}

void DebugTrace(const char* format, ...) {
    // Leaving before the formatting keeps a trace cheap when no sink is set.
    if (!g_traceSink) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text lives in this call's stack buffer, so a sink that wants to keep it must copy it.
    g_traceSink(text);
}

void SetDebugTraceSink(DebugTraceSink sink) { g_traceSink = sink; }

void SetInfoBoxDeviceHooks(DeviceHook pause, DeviceHook resume) {
    g_pauseDevice = pause;
    g_resumeDevice = resume;
}

void SetFatalExitHook(FatalExitHook hook) { g_fatalExit = hook; }
