#include "netgame/server_console.h"

#include <cstdio>

#include "platform/window.h"

ServerConsole* TheServerConsole = nullptr;

ServerConsole::ServerConsole() = default;
ServerConsole::~ServerConsole() = default;

// Until the console window draws its own text, the console writes to the terminal.
void ServerConsole::PrintText(const char* textId) {
    std::printf("%s\n", textId ? textId : "");
    std::fflush(stdout);
}

void ServerConsole::Paint() {}

void InvalidateConsoleWindow() { plat::InvalidateMainWindow(); }
