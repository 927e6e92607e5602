/*
 * Starts a console server from a saved game and writes the running game when the console asks.
 * Both ways pass the name through IsPlainSaveName before a file is touched. Loading checks the
 * header first, and only then builds a universe and enters the host loop, which holds the caller
 * until the game ends. Saving goes through a replaceable function pointer.
 */
#include "netgame/game_entry.h"

#include <strings.h>

#include <cstring>

#include "netgame/loops/game_loops.h"
#include "netgame/saved_game.h"
#include "netgame/server_log.h"
#include "platform/files.h"
#include "universe/services.h"

namespace {

// The console's own save: the running game as NAME.sav in the user folder, with no player.
bool SaveToUserFile(const char* fileName) {
    return saveGame::save(SaveGameUserPath(fileName).c_str(), 1, -1, nullptr) == 0;
}

ConsoleSaveFunction g_save = &SaveToUserFile;

}  // namespace

std::string SaveGameUserPath(const char* name) {
    if (!IsPlainSaveName(name)) return {};
    std::string file = name;
    const size_t n = file.size();
    // The ending is compared without regard to case: "duel" becomes "duel.sav", while "duel.SAV"
    // stays. The length test keeps the pointer from starting before a name shorter than four
    // characters.
    if (n < 4 || strcasecmp(file.c_str() + n - 4, ".sav") != 0) file += ".sav";
    return plat::UserPath(file);
}

const char* StartConsoleServerFromSave(const char* saveName) {
    const std::string path = SaveGameUserPath(saveName);
    SaveFileHeader header;
    if (path.empty() || loadGame::readHeader(path.c_str(), &header) != 0) return "ErrorReadFile";
    // Only a console server's save loads into a console server.
    if (header.serverMode != 2) return "LoadNoConsole";
    NewEmptyUniverse();
    if (StartHostGameFromSave(path.c_str()) != 0) {
        // The empty universe made for the load must go again, as the host loop is not entered.
        DestroyUniverse();
        return "ErrorReadFile";
    }
    RunHostLoop();
    return nullptr;
}

std::string ConsoleText(const char* textId) { return GroupText(kLogTextGroup, textId); }

void SetConsoleSaveFunction(ConsoleSaveFunction save) { g_save = save; }

void ResetConsoleSaveFunction() { g_save = &SaveToUserFile; }

bool IsPlainSaveName(const char* name) {
    if (!name || !*name) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..")) return false;
    return true;
}

bool SaveGameFromConsole(const char* fileName) {
    if (!IsPlainSaveName(fileName) || !g_save) return false;
    return g_save(fileName);
}
