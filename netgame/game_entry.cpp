#include "netgame/game_entry.h"

// Saved games cannot be read yet: every saved game is reported as unreadable.
const char* StartConsoleServerFromSave(const char*) { return "ErrorReadFile"; }

std::string ConsoleText(const char* textId) { return textId ? textId : ""; }
