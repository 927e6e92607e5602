#pragma once
// Saved games as the screens see them: the 100-byte header, the header-only read, and the save,
// the announcement and the starts from a saved game. Until the saved-game writer and reader
// land, save and the starts answer failure (255 and 254) and change nothing.
#include <cstdint>

// The header at the start of every *.sav file (little-endian).
struct SaveFileHeader {
    char text[19];             // "Quorvane Save File" and a zero byte
    uint8_t version;           // 19: 2
    uint32_t checksum;         // 20
    uint32_t directoryOffset;  // 24
    uint8_t multiplayer;       // 28: saved by a hosting server
    uint8_t career;            // 29
    uint8_t gameType;          // 30: 1 story, 2 free, 4 training (0 and 3 melee)
    uint8_t serverMode;        // 31: 0 in_game, 1 no, 2 console
    uint32_t storedPlayers;    // 32
    uint32_t gameTime;         // 36: hundredths of a second
    char playerName[30];       // 40: the saving player's ship object's name
    char locationName[30];     // 70: the base it was docked at
};
static_assert(sizeof(SaveFileHeader) == 100);

namespace loadGame {
// Reads the header of a file (a path) and checks its checksum (not for training saves, which
// have none): 0 with the header, -1 when the file cannot be read, is shorter than a header or
// its checksum does not match.
int readHeader(const char* path, SaveFileHeader* out);
}  // namespace loadGame

namespace saveGame {
// Saves the running game to a path: 0 on success, 255 when it cannot be written.
int save(const char* path, int multiplayer, int32_t playerId, void (*progress)(int percent));
}  // namespace saveGame

// Tells every player that the server is about to save.
void AnnounceServerSaving();
// Start a game from a saved game (a path): 0 ready to run, 254 when it cannot be loaded, 255
// when the local client failed.
int StartHostGameFromSave(const char* path);
int StartSinglePlayerFromSave(const char* path);
int StartTrainingFromSave(const char* path);

// The checksum of a full save: the wrapping sum of the bytes from offset 100 up to, but not
// including, the file's last byte.
uint32_t SaveFileChecksum(const uint8_t* file, uint64_t size);
