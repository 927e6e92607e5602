// Fuzzes the saved-game loader: the input is a whole file whose header text, version and checksum
// are put right first, so that the sections themselves are read, into a server made for loading
// (a small universe, the character table, player storage and the story's records) that is made
// for each input and ended with it. Whatever the file, loading ends with a result.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/settings.h"
#include "netgame/entry/player_storage.h"
#include "netgame/saved_game.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    if (file.size() >= sizeof(SaveFileHeader) + 1) {
        std::memcpy(file.data(), "Quorvane Save File", 19);
        file[19] = 2;
        if (file[30] == 4) file[30] = 2;
        const uint32_t sum = SaveFileChecksum(file.data(), file.size());
        std::memcpy(file.data() + 20, &sum, 4);
    }
    // A file's globals change the settings: put back after each input.
    const SettingsBlock settings = LiveSettings();
    GameContext context;
    StoryServerStart();
    CreatePlayerStorage(4);
    const int result = loadGame::loadBytes(file.data(), file.size(), nullptr);
    if (result != 0 && result != 1 && result != 2 && result != 3 && result != 255) __builtin_trap();
    DeletePlayerStorage();
    StoryServerEnd();
    LiveSettings() = settings;
    return 0;
}
