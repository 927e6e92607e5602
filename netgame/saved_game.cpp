#include "netgame/saved_game.h"

#include <cstring>
#include <vector>

#include "platform/files.h"

uint32_t SaveFileChecksum(const uint8_t* file, uint64_t size) {
    uint32_t sum = 0;
    if (!file || size < 101) return 0;
    for (uint64_t i = 100; i < size - 1; ++i) sum += file[i];
    return sum;
}

namespace loadGame {

int readHeader(const char* path, SaveFileHeader* out) {
    if (!path || !out) return -1;
    plat::BinaryFile file;
    if (!file.Open(path, plat::BinaryFile::Mode::Read)) return -1;
    SaveFileHeader header;
    if (file.Read(&header, sizeof header) != sizeof header) return -1;
    if (header.gameType != 4) {
        const int64_t size = file.Size();
        if (size < 101) return -1;
        // Summed in pieces: a save is read once, whatever its size.
        if (!file.Seek(100)) return -1;
        uint32_t sum = 0;
        std::vector<uint8_t> piece(65536);
        int64_t left = size - 101;
        while (left > 0) {
            const size_t want = size_t(left < int64_t(piece.size()) ? left : int64_t(piece.size()));
            if (file.Read(piece.data(), want) != want) return -1;
            for (size_t i = 0; i < want; ++i) sum += piece[i];
            left -= int64_t(want);
        }
        if (sum != header.checksum) return -1;
    }
    *out = header;
    return 0;
}

}  // namespace loadGame

namespace saveGame {
int save(const char*, int, int32_t, void (*)(int)) { return 255; }
}  // namespace saveGame

void AnnounceServerSaving() {}
int StartHostGameFromSave(const char*) { return 254; }
int StartSinglePlayerFromSave(const char*) { return 254; }
int StartTrainingFromSave(const char*) { return 254; }
