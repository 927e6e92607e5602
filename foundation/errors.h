#pragma once
// The program's error reporters: the fatal box that ends the program, the information box
// after which the caller decides, the block cache's coded failure box, and the trace sink.

// Exit status of a program ended by a fatal report (nonzero, so scripts can tell).
constexpr int kFatalExitCode = 3;

// Minimise the main window, show a task-modal warning box with the message, captioned with
// the function name (or "Quorvane: Error" when null), and end the program without saving.
[[noreturn]] void FatalError(const char* message, const char* function);

// Format with printf rules (the text is cut at 255 characters), minimise the main window,
// pause the render device, show an "Information" box, restore the window and resume the device.
void ShowInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The block cache's failure box: the text of the code, caption "DRP Error"; ends the program.
[[noreturn]] void ShowDRPError(int code);
// The text of a cache failure code (null for a code without a text).
const char* DRPErrorText(int code);

// The render device's open failure (codes 1 to 10, anything else is unknown) as a fatal report
// captioned "Lumora Graphics"; ends the program.
[[noreturn]] void ReportRenderDeviceError(int code);
// The message for a render device result code ("Error 302: Unknown error" for codes outside 1..10).
const char* RenderDeviceErrorText(int code);

// Developer traces: dropped unless a sink is set, which then gets each formatted text (cut at
// 255 characters).
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
using DebugTraceSink = void (*)(const char* text);
// Sets the sink of the traces (null: dropped again).
void SetDebugTraceSink(DebugTraceSink sink);

// The render device's pause and resume around an information box. Set by whoever owns the
// device; null while there is none.
using DeviceHook = void (*)();
void SetInfoBoxDeviceHooks(DeviceHook pause, DeviceHook resume);

// Ends the process after a fatal report. Tests may replace it (for example to throw) so that
// the reporter can be checked without a death test; it must not return.
using FatalExitHook = void (*)(int exitCode);
void SetFatalExitHook(FatalExitHook hook);
