#pragma once
// The message pump every loop calls once per pass, and the program-wide window state that the
// window procedure keeps (focus, exposure, last key and character, the key-down table).
#include <cstdint>

// Handle every waiting window message; returns when the queue is empty. Never returns once the
// quit message is among them: the quit handler ends the program.
void PumpMessages();

// What happens on the quit message: installed by the program's start-up (shutdown and save for
// the game, end at once for the console server). The default ends the process with the code.
using QuitHandler = void (*)(int exitCode);
void SetQuitHandler(QuitHandler handler);

// Program-wide window state (read by input, the GUI and the loops).
struct WindowState {
    uint8_t hasFocus = 1;         // 1 while the main window has the keyboard focus
    uint8_t exposed = 0;          // set on every paint; readers clear it
    uint8_t lastKey = 0;          // last scan code pressed
    uint8_t lastChar = 0;         // last character typed
    uint8_t* keyDownTable = nullptr;  // 256 bytes, 1 while a key is down; null until made
};
WindowState& ProgramWindowState();
