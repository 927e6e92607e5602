#include "netgame/game_entry.h"

#include <cstring>

#include "netgame/server_log.h"

namespace {
ConsoleSaveFunction g_save = nullptr;
}

const char* StartConsoleServerFromSave(const char*) { return "ErrorReadFile"; }

std::string ConsoleText(const char* textId) { return GroupText(kLogTextGroup, textId); }

void SetConsoleSaveFunction(ConsoleSaveFunction save) { g_save = save; }

bool IsPlainSaveName(const char* name) {
    if (!name || !*name) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..")) return false;
    return true;
}

bool SaveGameFromConsole(const char* fileName) {
    if (!IsPlainSaveName(fileName) || !g_save) return false;
    return g_save(fileName);
}
