#pragma once
// Saved games as the screens see them: the 100-byte header, the header-only read, the save and
// the load, the announcement and the starts from a saved game.
#include <cstddef>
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
// Loads a saved game into a server set up for loading (ServerInitForSavedGame): 0 on success,
// 1 a wrong header text, 2 a wrong version, 3 a checksum mismatch, 255 a file that cannot be
// read or a damaged section (what was restored stays; the caller ends the game).
int load(const char* path, void (*progress)(int percent));
// The same over a file's bytes in memory.
int loadBytes(const uint8_t* data, size_t size, void (*progress)(int percent));
}  // namespace loadGame

namespace saveGame {
// Saves the running game to a path (created readable by its owner only; an old file there is
// replaced only by a complete save): 0 on success, 255 when it cannot be written or a record
// cannot be saved. Dead players are respawned first and every player ship gets a current
// record in player storage. The short training form when game_type is 4.
int save(const char* path, int multiplayer, int32_t playerId, void (*progress)(int percent));
}  // namespace saveGame

// The training mission a training save holds (the player's training stage).
extern uint8_t TrainingMissionNumber;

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
