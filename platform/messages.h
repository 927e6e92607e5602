#pragma once
// The main window's message queue. Message numbers are our own constants, one for each window
// message the game handles, so the game's window procedure reads like a classic one.
#include <cstdint>

namespace plat {

enum : uint32_t {
    QM_NULL = 0,
    QM_DESTROY = 2,        // the window is going away; the procedure posts QM_QUIT
    QM_SETFOCUS = 7,       // keyboard focus gained
    QM_KILLFOCUS = 8,      // keyboard focus lost
    QM_PAINT = 15,         // the window was exposed
    QM_CLOSE = 16,         // the user asked to close the window
    QM_QUIT = 18,          // end of the program's message loop; wparam = exit code
    QM_ERASEBKGND = 20,
    QM_ACTIVATEAPP = 28,   // wparam 1 active, 0 inactive
    QM_KEYDOWN = 256,      // lparam bits 16..23 PC set-1 scan code, bit 24 extended key, bit 30 repeat;
                           // wparam = the SDL scancode
    QM_KEYUP = 257,        // as QM_KEYDOWN
    QM_CHAR = 258,         // wparam = character (Latin-1); also 8, 9, 13, 27 for Backspace, Tab,
                           // Enter and Escape
    QM_MUSICNOTIFY = 953,  // the music "disc" finished its range; wparam 1 = finished normally
    QM_SOCKET_FIRST = 1025,  // socket notifications, one message number per socket slot
    QM_SOCKET_LAST = 1216,
    QM_USER = 2048,        // first number free for the program's own messages
};

// wparam of QM_MUSICNOTIFY when the range played to its end.
constexpr uint64_t kMusicNotifySuccessful = 1;

struct Message {
    uint32_t msg = QM_NULL;
    uint64_t wparam = 0;
    int64_t lparam = 0;
};

// Builds the lparam of a key message from a set-1 scan code.
constexpr int64_t KeyLParam(uint8_t scanCode, bool extended, bool repeat = false) {
    return (static_cast<int64_t>(scanCode) << 16) | (extended ? (int64_t{1} << 24) : 0) |
           (repeat ? (int64_t{1} << 30) : 0) | 1;
}
constexpr uint8_t KeyScanCode(int64_t lparam) { return static_cast<uint8_t>((lparam >> 16) & 0xFF); }
constexpr bool KeyExtended(int64_t lparam) { return ((lparam >> 24) & 1) != 0; }

// The window procedure: every dispatched message goes through it.
using WindowProc = int64_t (*)(uint32_t msg, uint64_t wparam, int64_t lparam);

// Install the procedure that DispatchMsg calls (null: DefaultWindowProc only).
void SetWindowProc(WindowProc proc);
// What a window procedure does with a message it does not handle itself. QM_CLOSE destroys
// the main window and then dispatches QM_DESTROY; everything else is ignored.
int64_t DefaultWindowProc(uint32_t msg, uint64_t wparam, int64_t lparam);

// Append a message to the queue.
void PostMsg(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0);
// Post QM_QUIT with an exit code.
void PostQuit(int exitCode);
// Take the next message: first runs the registered pollers and turns waiting window-system
// events into messages, then removes the oldest queued message. False when none is waiting.
bool PeekMsg(Message& out);
// Run the pollers once and turn waiting window-system events into queued messages.
void PollEvents();
// Remove the oldest queued message without polling for new ones. False when the queue is empty.
bool TakeQueuedMsg(Message& out);
// Hand a message to the window procedure.
int64_t DispatchMsg(const Message& m);
// Drop every queued message (tests).
void ClearMessageQueue();

// A function run each time PeekMsg looks for new events (sockets, the music disc). It may post.
using Poller = void (*)(void* context);
int AddPoller(Poller fn, void* context);   // returns an id for RemovePoller
void RemovePoller(int id);

}  // namespace plat
