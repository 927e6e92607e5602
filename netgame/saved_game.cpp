// The saved-game container: the header, the sections in their fixed order, the directory of the
// compressed blocks and the checksum; saving, loading and the header-only read. A save is built
// in memory and replaces its target only when all of it was written.
#include "netgame/saved_game.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ai/services.h"
#include "foundation/clocks.h"
#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/entry/player_storage.h"
#include "netgame/game_entry.h"
#include "netgame/saved_game_io.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/server.h"
#include "platform/files.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

constexpr char kSaveText[19] = "Quorvane Save File";
constexpr uint8_t kSaveVersion = 2;
constexpr uint8_t kTrainingGameType = 4;
constexpr size_t kHeaderBytes = sizeof(SaveFileHeader);
// No saved game comes near this; a larger file is refused before it is read.
constexpr int64_t kMaxSaveFileBytes = int64_t(1) << 30;
// The story's sections: the contracts after the objects, the rest after the globals.
constexpr StorySection kStoryAfterObjects = StorySection::Contracts;
constexpr StorySection kStoryTail[] = {StorySection::News,       StorySection::Economy,  StorySection::PlotTree,
                                       StorySection::Knowledge,  StorySection::WatchLists, StorySection::StoryState,
                                       StorySection::NamePools};

void Progress(void (*progress)(int), int percent) {
    if (progress) progress(percent);
}

void CopyText(char* to, size_t size, const char* from, size_t fromSize) {
    std::memset(to, 0, size);
    const size_t n = strnlen(from, fromSize);
    std::memcpy(to, from, n < size ? n : size - 1);
}

void WriteHeaderText(SaveFileHeader& h) {
    std::memcpy(h.text, kSaveText, sizeof h.text);
    h.version = kSaveVersion;
}

uint32_t SumBytes(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += data[i];
    return sum;
}

// ---- Saving ------------------------------------------------------------------------------------

// Dead players come back before the save, so that no dead-player marker reaches the file.
void RespawnDeadPlayers() {
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        GalObj* marker = GetObjectByUniqueId(s->playerObject);
        if (!marker || marker->kind != 28) continue;
        s->respawnByte = 1;
        RespawnPlayerShip(*marker);
    }
}

// The login of the slot that flies the ship (its password goes into player storage).
const char* PasswordOfShip(const GalObj& ship) {
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
        if (s->state != kSlotFree && s->playerObject == ship.uniqueId) return s->password;
    return "";
}

// Every player ship gets a current record in player storage; one in flight is stored as docked
// at the nearest friendly base, and its live state is put back at once. Returns the unique id
// of the base the saving player is (or is stored as) docked at.
uint32_t StoreEveryPlayer(int multiplayer, int32_t playerId) {
    playerStorage* store = GetPlayerStorage();
    uint32_t location = 0;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return 0;
    std::vector<GalObj*> objects;
    universe->AppendObjects(kGroupAll, objects);
    for (GalObj* ship : objects) {
        if (ship->kind != 0) continue;
        UniverseCharacter* c = CharacterAt(ship->characterIndex);
        const uint32_t dockedAt = ship->dockedAt;
        const uint8_t dockingState = ship->dockingState;
        const int16_t dockingPoint = ship->dockingPointKey;
        const uint32_t characterAt = c ? c->location : 0;
        PlayerPilotState* pilot = LockPlayerPilotState(ship);
        const uint8_t launchKind = pilot ? pilot->launchPointKind : 0;
        const bool inFlight = !c || c->location == 0 || !GetObjectByUniqueId(ship->dockedAt);
        GalObj* base = GetObjectByUniqueId(ship->dockedAt);
        if (inFlight) {
            uint32_t distance = 0;
            base = FindNearestFriendlyBaseInSystem(*ship, &distance, 0);
            if (!base) base = FindNearestFriendlyBase(*ship, &distance, 0);
        }
        if (base) {
            if (inFlight) {
                ship->dockedAt = base->uniqueId;
                if (c) c->location = base->uniqueId;
                // The stored docking: a working launch bay, else a docking bay, else a hatch.
                int32_t point = GetSystemPointofType(*base, 137);
                uint8_t kind = 1, state = 6;
                if (point < 0) point = GetSystemPointofType(*base, 135), kind = 2, state = 5;
                if (point < 0) point = GetSystemPointofType(*base, 3), kind = 0, state = 5;
                ship->dockingState = state;
                ship->dockingPointKey = static_cast<int16_t>(point < 0 ? -1 : point);
                if (pilot) pilot->launchPointKind = kind;
            }
            if (store && c) store->store(ship, ship->characterIndex, PasswordOfShip(*ship), multiplayer);
            if (int32_t(ship->uniqueId) == playerId) location = base->uniqueId;
            ship->dockedAt = dockedAt;
            ship->dockingState = dockingState;
            ship->dockingPointKey = dockingPoint;
            if (c) c->location = characterAt;
            if (pilot) pilot->launchPointKind = launchKind;
        }
        if (pilot) ReleasePlayerPilotState(pilot);
    }
    return location;
}

// The header's player fields: the saving player's ship name, the base's name and the career.
void FillPlayerFields(SaveFileHeader& h, int32_t playerId, uint32_t location) {
    const GalObj* ship = playerId == -1 ? nullptr : GetObjectByUniqueId(uint32_t(playerId));
    const GalObj* base = location ? GetObjectByUniqueId(location) : nullptr;
    if (!ship) {
        std::strcpy(h.playerName, "---");
        std::strcpy(h.locationName, "---");
        h.career = 0;
        return;
    }
    CopyText(h.playerName, sizeof h.playerName, ship->name, sizeof ship->name);
    if (base) CopyText(h.locationName, sizeof h.locationName, base->name, sizeof base->name);
    else std::strcpy(h.locationName, "---");
    const UniverseCharacter* c = CharacterAt(ship->characterIndex);
    h.career = c ? c->career : 0;
}

int SaveTraining(const char* path, int32_t playerId) {
    SaveFileHeader h;
    std::memset(&h, 0, sizeof h);
    WriteHeaderText(h);
    h.gameTime = GetGameClock().Now();
    h.gameType = kTrainingGameType;
    h.serverMode = kServerNo;
    const GalObj* ship = playerId == -1 ? nullptr : GetObjectByUniqueId(uint32_t(playerId));
    const UniverseCharacter* c = ship ? CharacterAt(ship->characterIndex) : nullptr;
    if (ship) {
        CopyText(h.playerName, sizeof h.playerName, ship->name, sizeof ship->name);
        if (const GalObj* at = GetObjectByUniqueId(ship->dockedAt))
            CopyText(h.locationName, sizeof h.locationName, at->name, sizeof at->name);
    }
    h.career = c ? c->career : 0;
    uint8_t file[kHeaderBytes + 2];
    std::memcpy(file, &h, kHeaderBytes);
    file[kHeaderBytes] = c ? c->trainingLevel : 0;
    const ServerStoryState* story = StoryState();
    file[kHeaderBytes + 1] = story ? uint8_t(story->trainingRestart) : 255;
    return plat::WriteFileAtomic(path, file, sizeof file, 0600) ? 0 : 255;
}

}  // namespace

uint8_t TrainingMissionNumber = 0;

uint32_t SaveFileChecksum(const uint8_t* file, uint64_t size) {
    if (!file || size < 101) return 0;
    return SumBytes(file + 100, size_t(size - 101));
}

namespace saveGame {

int save(const char* path, int multiplayer, int32_t playerId, void (*progress)(int)) {
    if (!path || !*path) return 255;
    if (LiveSettings().game_type == kTrainingGameType) return SaveTraining(path, playerId);

    RespawnDeadPlayers();
    const uint32_t location = StoreEveryPlayer(multiplayer, playerId);

    // The story's pieces first, so that the directory is sized from the blocks really made.
    SavePieces contracts;
    std::vector<SavePieces> tail(std::size(kStoryTail));
    bool ok = WriteStorySection(kStoryAfterObjects, contracts);
    for (size_t i = 0; ok && i < tail.size(); ++i) ok = WriteStorySection(kStoryTail[i], tail[i]);
    size_t storyBlocks = 0;
    for (const SavePiece& p : contracts) storyBlocks += p.block;
    for (const SavePieces& s : tail)
        for (const SavePiece& p : s) storyBlocks += p.block;
    const int storedPlayers = savegame::CountSavedStoredPlayers();
    // One entry per object, per stored player's ship, the characters, relations and unique ids,
    // and the story's blocks.
    savegame::SaveOut out(size_t(savegame::CountSavedObjects()) + size_t(storedPlayers) + 3 + storyBlocks);

    SaveFileHeader h;
    std::memset(&h, 0, sizeof h);
    WriteHeaderText(h);
    out.Raw(&h, sizeof h);
    Progress(progress, 1);

    // The sections in file order; a failed one stops the sequence, the progress still runs.
    struct Step {
        int percent;
        bool (*write)(savegame::SaveOut&);
        const SavePieces* pieces;
    };
    const Step steps[] = {
        {18, &savegame::WriteObjects, nullptr},      {30, nullptr, &contracts},
        {44, &savegame::WriteCharacters, nullptr},   {49, &savegame::WriteRelations, nullptr},
        {51, &savegame::WriteUniqueIds, nullptr},    {54, &savegame::WriteStoredPlayers, nullptr},
        {55, &savegame::WriteGlobals, nullptr},      {58, nullptr, &tail[0]},
        {62, nullptr, &tail[1]},                     {72, nullptr, &tail[2]},
        {75, nullptr, &tail[3]},                     {83, nullptr, &tail[4]},
        {87, nullptr, &tail[5]},                     {90, nullptr, &tail[6]},
    };
    for (const Step& step : steps) {
        if (ok) ok = step.write ? step.write(out) : out.Pieces(*step.pieces);
        Progress(progress, step.percent);
    }

    std::vector<uint8_t>& file = out.File();
    h.directoryOffset = static_cast<uint32_t>(file.size());
    out.RawU32(static_cast<uint32_t>(out.Directory().size()));
    for (const ArchiveEntry& e : out.Directory()) {
        uint8_t bytes[16];
        EncodeArchiveEntry(e, bytes);
        out.Raw(bytes, sizeof bytes);
    }
    Progress(progress, 93);
    h.checksum = SaveFileChecksum(file.data(), file.size());
    Progress(progress, 99);
    h.multiplayer = static_cast<uint8_t>(multiplayer ? 1 : 0);
    h.gameTime = GetGameClock().Now();
    h.gameType = static_cast<uint8_t>(LiveSettings().game_type);
    h.serverMode = static_cast<uint8_t>(LiveSettings().net_dedicatedserver);
    h.storedPlayers = static_cast<uint32_t>(storedPlayers);
    FillPlayerFields(h, playerId, location);
    std::memcpy(file.data(), &h, sizeof h);
    Progress(progress, 100);
    if (!ok || file.size() > size_t(kMaxSaveFileBytes)) return 255;
    return plat::WriteFileAtomic(path, file.data(), file.size(), 0600) ? 0 : 255;
}

}  // namespace saveGame

namespace loadGame {

int loadBytes(const uint8_t* data, size_t size, void (*progress)(int)) {
    if (!data || size < kHeaderBytes) return 255;
    SaveFileHeader h;
    std::memcpy(&h, data, kHeaderBytes);
    if (std::memcmp(h.text, kSaveText, sizeof h.text) != 0) return 1;
    if (h.version != kSaveVersion) return 2;
    if (h.gameType == kTrainingGameType) {
        if (size < kHeaderBytes + 2) return 255;
        UniverseCharacter* table = CharacterTable();
        const int count = table ? CharacterCount() : 0;
        for (int i = 0; i < count; ++i) {
            if (table[i].state != 4) continue;
            table[i].trainingLevel = data[kHeaderBytes];
            TrainingMissionNumber = data[kHeaderBytes];
            if (ServerStoryState* story = StoryState()) story->trainingRestart = int8_t(data[kHeaderBytes + 1]);
            return 0;
        }
        return 255;
    }
    // The checksum first, so that any damaged byte of the body reads as such; then the
    // directory: its offset and entry count within the file, the directory last.
    Progress(progress, 1);
    if (size < 101) return 255;
    if (SaveFileChecksum(data, size) != h.checksum) return 3;
    Progress(progress, 10);
    const uint64_t offset = h.directoryOffset;
    if (offset < kHeaderBytes || offset + 4 > size) return 255;
    uint32_t entries;
    std::memcpy(&entries, data + offset, 4);
    if (uint64_t(entries) * 16 > size - offset - 4) return 255;
    std::vector<ArchiveEntry> directory(entries);
    for (uint32_t i = 0; i < entries; ++i) directory[i] = DecodeArchiveEntry(data + offset + 4 + 16 * size_t(i));
    savegame::SaveIn in(data, kHeaderBytes, size_t(offset), std::move(directory));

    struct Step {
        int percent;
        bool (*read)(savegame::SaveIn&);
        StorySection story;
    };
    constexpr StorySection kNone = StorySection(0);
    const Step steps[] = {
        {28, &savegame::ReadObjects, kNone},        {40, nullptr, StorySection::Contracts},
        {50, &savegame::ReadCharacters, kNone},     {52, &savegame::ReadRelations, kNone},
        {53, &savegame::ReadUniqueIds, kNone},      {57, &savegame::ReadStoredPlayers, kNone},
        {58, &savegame::ReadGlobals, kNone},        {60, nullptr, StorySection::News},
        {64, nullptr, StorySection::Economy},       {72, nullptr, StorySection::PlotTree},
        {75, nullptr, StorySection::Knowledge},     {80, nullptr, StorySection::WatchLists},
        {90, nullptr, StorySection::StoryState},    {95, nullptr, StorySection::NamePools},
    };
    for (const Step& step : steps) {
        const bool ok = step.read ? step.read(in) : ReadStorySection(step.story, in);
        if (!ok) return step.story == StorySection::NamePools ? 1 : 255;
        Progress(progress, step.percent);
    }
    savegame::ResolvePlotReferences();
    Progress(progress, 100);
    return 0;
}

int load(const char* path, void (*progress)(int)) {
    if (!path) return 255;
    const int64_t size = plat::FileSize(path);
    if (size < 0 || size > kMaxSaveFileBytes) return 255;
    const auto data = plat::ReadWholeFile(path);
    if (!data) return 255;
    return loadBytes(data->data(), data->size(), progress);
}

int readHeader(const char* path, SaveFileHeader* out) {
    if (!path || !out) return -1;
    plat::BinaryFile file;
    if (!file.Open(path, plat::BinaryFile::Mode::Read)) return -1;
    SaveFileHeader header;
    if (file.Read(&header, sizeof header) != sizeof header) return -1;
    if (header.gameType != kTrainingGameType) {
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
            sum += SumBytes(piece.data(), want);
            left -= int64_t(want);
        }
        if (sum != header.checksum) return -1;
    }
    *out = header;
    return 0;
}

}  // namespace loadGame

void AnnounceServerSaving() { BroadcastServerMessage(ConsoleText("ServerIsSaving").c_str()); }
