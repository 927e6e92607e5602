// Saved games over the real data set: a free game and a melee saved, loaded into a fresh server
// and saved again give the same file; the damaged-file table; the training form; the console's
// save and start; a player in flight stored as docked; a ship stored at a base; the gadget count's
// limit; a reference to a gone object; crafted sections that must be refused without harm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/compress.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "media/services.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/entry/entry.h"
#include "netgame/entry/player_storage.h"
#include "netgame/game_entry.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/saved_game.h"
#include "netgame/saved_game_io.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "programs/quorvane/spine.h"
#include "story/services.h"
#include "universe/flight/collision.h"
#include "universe/flight/damage.h"
#include "universe/flight/flight.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/services.h"
#include "universe/ship/ship_snapshot.h"
#include "programs/tests/support_game.h"

// Runs hosted servers inside the test process, writes their state to files in a temporary home
// folder and reads those files back through the loader. Most tests follow one path: a fixture
// helper starts a server, saveGame::save writes it, EndServer drops the live universe, and
// loadGame::load fills a new empty one, so what is found afterwards came from the file. The
// universe, the settings and the client are shared globals, so one server has to end before the
// next begins. Files damaged or built by hand take the same loader path and are judged by its
// result code.
void CloseArchives();

namespace {

constexpr int32_t kMelee = 0, kStory = 1, kFree = 2, kTraining = 4;

// An ASSERT inside a helper returns from the helper alone; the failure is recorded, but the
// calling test runs on.
void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(plat::WriteFileAtomic(path, bytes.data(), bytes.size()));
}

// A file shorter than the header yields an all-zero header instead of a read past the end, so the
// caller's field checks fail rather than the process.
SaveFileHeader HeaderOf(const std::vector<uint8_t>& file) {
    SaveFileHeader h{};
    if (file.size() >= sizeof h) std::memcpy(&h, file.data(), sizeof h);
    return h;
}

// Holds at most one server at a time. The tests that start one through the helpers need no
// clean-up of their own, since TearDown ends whatever is still running, even after a failed
// ASSERT.
class SavedGames : public ::testing::Test {
protected:
    // The hook is set before the resources open, so a fatal error there is reported through it as
    // well. saved_ and home_ are filled here and handed back to CloseGameResources, which needs
    // the same two.
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        MakeTestHome("/tmp/qv-sav-XXXXXX", home_);
        LoadHostTestSettings(saved_, kFree);
        LiveSettings().game_max_stored_players = 4;
        OpenGameResources(true);
    }

    // The client goes before the server it is connected to, and the archives close last, after
    // everything that may still hold blocks from them. The state check covers the tests that never
    // opened a client.
    void TearDown() override {
        SetClientControlSource(nullptr);
        if (Client().state) CloseClientGame();
        EndServer();
        ResetConsoleSaveFunction();
        CloseGameResources(saved_, home_);
    }

    // A hosted server without its own client over the full system (no sockets).
    void StartServer(int gameType) {
        // The game type is written to the live settings before the universe and the server are
        // built, so both are made under it.
        LiveSettings().game_type = gameType;
        BuildFullUniverse();
        ServerInit(1);
        hosting_ = true;
    }
    // A fresh server made for loading, as the front end makes it.
    void StartLoadingServer() {
        // The universe starts empty because the objects are to come from the file; after a load,
        // the object count is therefore the file's count.
        NewEmptyUniverse();
        ServerInitForSavedGame(1);
        hosting_ = true;
    }
    // May be called at any time: with no server and no universe it does nothing. A universe
    // without hosting_, as the training test builds, is closed too, with 0 in place of 1. The
    // registry is asked again after closing, so a universe that is already gone is not destroyed
    // twice.
    void EndServer() {
        if (hosting_ || UniverseRegistry()) CloseServerGame(hosting_ ? 1 : 0);
        if (UniverseRegistry()) DestroyUniverse();
        hosting_ = false;
    }
    // Loads the file into a fresh server and ends that server again.
    int LoadFresh(const std::string& path) {
        // The loader's code is kept while the server is ended, so a refused load leaves nothing
        // behind for the next one. Afterwards no universe exists, and a test that wants to look at
        // the loaded objects has to call load itself.
        EndServer();
        StartLoadingServer();
        const int result = loadGame::load(path.c_str(), nullptr);
        EndServer();
        return result;
    }
    std::string Path(const char* name) const { return home_ + "/" + name; }

    std::string home_;
    // Set by the two start helpers and cleared by EndServer; it decides the argument that
    // CloseServerGame gets.
    bool hosting_ = false;
    SettingsBlock saved_{};
    // Time stands still unless a test moves it, which keeps runs repeatable. The clock is declared
    // before the scope that installs it, so it is destroyed after that scope has ended.
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
};

// --- Round trips ---------------------------------------------------------------------------------

class SavedGameRoundTrip : public SavedGames, public ::testing::WithParamInterface<int32_t> {};

// Comparing two saves checks every saved section at once: a field that is written but not restored
// shows up as a difference in the second file.
TEST_P(SavedGameRoundTrip, LoadedIntoAFreshServerItSavesTheSameFileAgain) {
    StartServer(GetParam());
    // Twenty frames move the world away from its freshly built state, so the file has to carry
    // more than the starting values.
    for (int i = 0; i < 20; ++i) ServerFrame(1);
    const int objects = UniverseRegistry()->Count();
    ASSERT_EQ(saveGame::save(Path("first.sav").c_str(), 1, -1, nullptr), 0);
    EndServer();

    // No frame runs between this load and the second save; one would change the world and make the
    // files differ.
    StartLoadingServer();
    ASSERT_EQ(loadGame::load(Path("first.sav").c_str(), nullptr), 0);
    EXPECT_EQ(UniverseRegistry()->Count(), objects);
    ASSERT_EQ(saveGame::save(Path("second.sav").c_str(), 1, -1, nullptr), 0);
    const auto first = ReadFileBytes(Path("first.sav")), second = ReadFileBytes(Path("second.sav"));
    ASSERT_GT(first.size(), 100u);
    // Blocks are packed deterministically, so equal sections make equal files.
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "the second save differs from the first";
    struct stat st{};
    ASSERT_EQ(::stat(Path("first.sav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a save holds passwords: its owner's only";
}

// Training is absent because its save holds no objects to compare; it has a test of its own below.
INSTANTIATE_TEST_SUITE_P(GameTypes, SavedGameRoundTrip, ::testing::Values(kMelee, kFree));

// --- The container's checks -----------------------------------------------------------------------

TEST_F(SavedGames, ADamagedFileIsRefusedWithItsReason) {
    // The codes tell the checks apart: 1 for the text, 2 for the version, 3 for the checksum, 255
    // for a file that cannot be read or whose layout does not hold, and 0 for a load that worked.
    StartServer(kFree);
    ASSERT_EQ(saveGame::save(Path("good.sav").c_str(), 1, -1, nullptr), 0);
    EndServer();
    const auto good = ReadFileBytes(Path("good.sav"));
    ASSERT_GT(good.size(), 200u);
    const size_t size = good.size();
    uint32_t directory;
    // Bytes 24 to 27 of the header hold the offset of the directory, which begins with its entry
    // count; Assemble below writes the same layout.
    std::memcpy(&directory, good.data() + 24, 4);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int result;
    };
    // The text fills bytes 0 to 18 and the version is byte 19. Flipping 0x20 in the first byte
    // turns 'Q' (0x51) into 'q' (0x71), so even a change of case is refused. Byte 100 is the first
    // after the header, and 99 bytes are one too few to hold it. The final byte lies outside the
    // sum, so changing it must still load.
    const Case cases[] = {
        {"the text", [](auto& f) { f[0] ^= 0x20; }, 1},
        {"version 3", [](auto& f) { f[19] = 3; }, 2},
        {"version 1", [](auto& f) { f[19] = 1; }, 2},
        {"the first body byte", [](auto& f) { ++f[100]; }, 3},
        {"a byte in the middle", [size](auto& f) { ++f[size / 2]; }, 3},
        {"the directory's count", [directory](auto& f) { ++f[directory]; }, 3},
        {"the last summed byte", [size](auto& f) { ++f[size - 2]; }, 3},
        {"the last byte (not summed)", [size](auto& f) { ++f[size - 1]; }, 0},
        {"99 bytes", [](auto& f) { f.resize(99); }, 255},
        {"the directory offset past the end", [size](auto& f) {
             const uint32_t past = uint32_t(size + 10);
             std::memcpy(f.data() + 24, &past, 4);
         }, 255},
    };
    // Each case damages its own copy of the good bytes, so one fault cannot hide behind an earlier
    // one.
    for (const Case& c : cases) {
        auto file = good;
        c.damage(file);
        PutFile(Path("bad.sav"), file);
        EXPECT_EQ(LoadFresh(Path("bad.sav")), c.result) << c.what;
    }
    EXPECT_EQ(LoadFresh(Path("missing.sav")), 255);
    SaveFileHeader header{};
    EXPECT_EQ(loadGame::readHeader(Path("good.sav").c_str(), &header), 0);
    // The bytes summed here already contain the stored checksum, while Assemble sums with that
    // field still zero. Both must suit the loader, so the stored value must not influence the
    // result.
    EXPECT_EQ(header.checksum, SaveFileChecksum(good.data(), good.size()));
}

// A save that fails part way must not touch the file already at that path, since it may be the
// player's last good one.
TEST_F(SavedGames, AFailedSaveLeavesTheOldFileWhole) {
    StartServer(kFree);
    ASSERT_EQ(saveGame::save(Path("keep.sav").c_str(), 1, -1, nullptr), 0);
    const auto before = ReadFileBytes(Path("keep.sav"));
    // An object with a block that has no saved form fails the save.
    GalObj* odd = NewObject(nullptr, 17, -1);
    ASSERT_NE(odd, nullptr);
    uint16_t handle = 0;
    // NewHandle returns the block locked. UnRequest ends the lock but keeps the handle valid, and
    // that handle is what the object carries into the save.
    DREXL_UnRequest(DREXL_NewHandle(&handle, 16));
    odd->auxHandle = handle;
    EXPECT_EQ(saveGame::save(Path("keep.sav").c_str(), 1, -1, nullptr), 255);
    EXPECT_TRUE(ReadFileBytes(Path("keep.sav")) == before);
    // A temporary file left beside the save would show that the failed attempt was not cleaned up.
    EXPECT_FALSE(plat::FileExists(Path("keep.sav.tmp")));
}

// --- Training, console and player -----------------------------------------------------------------

TEST_F(SavedGames, ATrainingSaveIsTheHeaderAndTwoBytesAndLoadsWithoutAChecksum) {
    // This test starts its server by hand with ServerInit(0), so hosting_ stays false and the test
    // closes what it opened.
    LiveSettings().game_type = kTraining;
    BuildTrainingUniverse();
    ServerInit(0);
    const uint16_t index = NewCharacter(-1);
    ASSERT_NE(index, kNoCharacter);
    // State 4 marks the character that takes the saved stage; with state 3 the load further down
    // is refused.
    CharacterAt(index)->state = 4;
    CharacterAt(index)->trainingLevel = 5;
    GalObj* ship = NewObject(nullptr, 0, -1);
    std::strcpy(ship->name, "Cadet");
    ship->characterIndex = index;
    ASSERT_EQ(saveGame::save(Path("t.sav").c_str(), 0, int32_t(ship->uniqueId), nullptr), 0);
    const auto file = ReadFileBytes(Path("t.sav"));
    // 100 bytes of header plus two bytes, of which the first, at offset 100, is the training
    // stage.
    ASSERT_EQ(file.size(), 102u);
    const SaveFileHeader h = HeaderOf(file);
    // The unary plus makes a temporary integer, so the macro binds no reference to the field
    // itself and a one-byte field prints as a number.
    EXPECT_EQ(+h.gameType, kTraining);
    EXPECT_EQ(+h.serverMode, 1);
    EXPECT_EQ(+h.checksum, 0u);
    EXPECT_EQ(+h.directoryOffset, 0u);
    EXPECT_STREQ(h.playerName, "Cadet");
    EXPECT_EQ(file[100], 5);
    SaveFileHeader read{};
    EXPECT_EQ(loadGame::readHeader(Path("t.sav").c_str(), &read), 0);
    // Cleared first, so that the 5 found after the load can only have come from the file.
    CharacterAt(index)->trainingLevel = 0;
    EXPECT_EQ(loadGame::load(Path("t.sav").c_str(), nullptr), 0);
    EXPECT_EQ(CharacterAt(index)->trainingLevel, 5);
    EXPECT_EQ(+TrainingMissionNumber, 5);
    CharacterAt(index)->state = 3;
    EXPECT_EQ(loadGame::load(Path("t.sav").c_str(), nullptr), 255) << "no player character to take it";
    CloseServerGame(0);

    // The training start: the lesson's plots, the player's entry, then the saved stage.
    BuildTrainingUniverse();
    ASSERT_EQ(StartTrainingFromSave(Path("t.sav").c_str()), 0);
    const UniverseCharacter* player = nullptr;
    // The player is looked up by state, because the training start enters its own character, whose
    // index need not match the earlier one.
    for (int i = 0; i < CharacterCount(); ++i)
        if (CharacterAt(i)->state == 4) player = CharacterAt(i);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->trainingLevel, 5);
    CloseClientGame();
    CloseServerGame(0);
}

TEST_F(SavedGames, TheConsoleSavesWithoutAPlayerAndOnlyAConsoleServerTakesTheSave) {
    // Set before the server starts, so that it runs as a console server and its save carries that
    // mode in the header.
    LiveSettings().net_dedicatedserver = kServerConsole;
    StartServer(kFree);
    // A name containing a folder part is refused, which keeps console saves inside the home
    // folder. A plain name gets the .sav ending added, as the read of night.sav shows.
    EXPECT_FALSE(SaveGameFromConsole("../x"));
    EXPECT_FALSE(SaveGameFromConsole("a/b"));
    ASSERT_TRUE(SaveGameFromConsole("night"));
    const auto file = ReadFileBytes(Path("night.sav"));
    const SaveFileHeader h = HeaderOf(file);
    EXPECT_STREQ(h.playerName, "---");
    EXPECT_STREQ(h.locationName, "---");
    EXPECT_EQ(+h.career, 0);
    EXPECT_EQ(+h.multiplayer, 1);
    EXPECT_EQ(+h.serverMode, kServerConsole);
    // The same running server is switched to the plain mode, so the two files differ in the mode
    // they record, and plain.sav can be refused for that reason alone.
    LiveSettings().net_dedicatedserver = kServerNo;
    ASSERT_EQ(saveGame::save(Path("plain.sav").c_str(), 1, -1, nullptr), 0);
    EndServer();
    EXPECT_STREQ(StartConsoleServerFromSave("plain"), "LoadNoConsole");
    EXPECT_STREQ(StartConsoleServerFromSave("nothing"), "ErrorReadFile");
    EXPECT_STREQ(StartConsoleServerFromSave("../night"), "ErrorReadFile");
    // A console save's mode never passes to another server.
    StartLoadingServer();
    ASSERT_EQ(loadGame::load(Path("night.sav").c_str(), nullptr), 0);
    // The file records the console mode, but the setting made before the load stays in force.
    EXPECT_EQ(+LiveSettings().net_dedicatedserver, kServerNo);
}

// Saving has to write a docked pilot without docking the live one, so the docked state goes into
// the stored copy and the ship in play must stay byte for byte the same.
TEST_F(SavedGames, APlayerInFlightIsStoredDockedAtTheNearestFriendlyBaseAndFliesOnUnchanged) {
    LiveSettings().game_type = kStory;
    BuildFullUniverse();
    ASSERT_EQ(StartSinglePlayerGame(), 0);
    BeginSinglePlayerLoop();
    GalObj* ship = nullptr;
    // Entry takes many passes, so the loop waits for slot 0 to be in the game. The limit of 3000
    // turns an entry that never finishes into a failed ASSERT instead of a hang.
    for (int i = 0; i < 3000 && !ship; ++i) {
        ASSERT_EQ(RunSinglePlayerPass(), 1);
        ClientSlot* slot = GetClientSlot(0);
        if (slot->state == kSlotInGame) ship = SlotPlayerObject(*slot);
    }
    ASSERT_NE(ship, nullptr);
    ASSERT_EQ(ship->kind, 0);
    // A ship is in flight when its dockedAt resolves to no object.
    ASSERT_EQ(GetObjectByUniqueId(ship->dockedAt), nullptr) << "a new story pilot starts in flight";
    GalObj before;
    std::memcpy(&before, ship, sizeof before);
    ASSERT_EQ(saveGame::save(Path("p.sav").c_str(), 0, int32_t(ship->uniqueId), nullptr), 0);
    EXPECT_EQ(std::memcmp(&before, ship, sizeof before), 0) << "the live ship changed";
    const playerStorage* store = GetPlayerStorage();
    ASSERT_NE(store, nullptr);
    const GalObj* stored = nullptr;
    // Records are matched by unique id, since a storage record may hold no ship and its position
    // says nothing about whose it is.
    for (int i = 0; i < store->recordCount(); ++i)
        if (store->storedShip(i) && store->storedShip(i)->uniqueId == ship->uniqueId) stored = store->storedShip(i);
    ASSERT_NE(stored, nullptr);
    const GalObj* base = GetObjectByUniqueId(stored->dockedAt);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(stored->dockingState == 5 || stored->dockingState == 6);
    const SaveFileHeader h = HeaderOf(ReadFileBytes(Path("p.sav")));
    EXPECT_STREQ(h.playerName, ship->name);
    // The base's name may fill its array without a terminator, so its length is bounded by the
    // array; the header's name is read up to its terminator.
    EXPECT_EQ(std::string(h.locationName), std::string(base->name, strnlen(base->name, sizeof base->name)));
    EXPECT_EQ(+h.storedPlayers, 1u);
    EndSinglePlayerLoop();

    // The saved player enters the loaded game anew and flies.
    NewEmptyUniverse();
    // Runs against an empty universe once the first loop has ended, so the pilot that appears was
    // rebuilt from the file.
    ASSERT_EQ(StartSinglePlayerFromSave(Path("p.sav").c_str()), 0);
    BeginSinglePlayerLoop();
    GalObj* again = nullptr;
    for (int i = 0; i < 3000 && !again; ++i) {
        ASSERT_EQ(RunSinglePlayerPass(), 1);
        ClientSlot* slot = GetClientSlot(0);
        if (slot->state == kSlotInGame) again = SlotPlayerObject(*slot);
    }
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->kind, 0);
    EndSinglePlayerLoop();
}

// --- Records --------------------------------------------------------------------------------------

TEST_F(SavedGames, AShipStoredAtABaseComesBackWithTheBase) {
    StartServer(kFree);
    // The id is the fixed point of this test: the same base is found by it before the save and
    // after the load, while the pointer dies with the first server.
    GalObj* base = UniverseRegistry()->Find(80);
    ASSERT_NE(base, nullptr);
    ShipDescription design;
    const void* data = DREXL_RequestResource(ResourceId(kArchiveGame, kPresetDesignsResource));
    ASSERT_NE(data, nullptr);
    // The design is copied out before the resource is released, as the pointer is not to be used
    // after that.
    std::memcpy(&design, data, sizeof design);
    DREXL_UnRequest(data);
    ShipSnapshot stored;
    ASSERT_TRUE(SnapshotFromDescription(design, stored));
    std::snprintf(stored.ownerName, sizeof stored.ownerName, "Keeper");
    std::snprintf(stored.shipName, sizeof stored.shipName, "Keeper(1)");
    // Stored ships name their base by its unique id. The byte comparison at the end therefore also
    // requires the base to keep that id through the load.
    stored.location = base->uniqueId;
    stored.inUse = 1;
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, int32_t(sizeof stored));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, &stored, sizeof stored);
    DREXL_UnRequest(block);
    // Handle and count belong together: the block is an array of snapshots, and the count says how
    // many of them to read.
    base->storedShipHandle = handle;
    base->storedShipCount = 1;
    ASSERT_EQ(saveGame::save(Path("stored.sav").c_str(), 1, -1, nullptr), 0);
    EndServer();

    StartLoadingServer();
    ASSERT_EQ(loadGame::load(Path("stored.sav").c_str(), nullptr), 0);
    const GalObj* loaded = UniverseRegistry()->Find(80);
    ASSERT_NE(loaded, nullptr);
    int count = 0;
    // Locks the array until ReleaseStoredShips, so the comparisons have to come before the
    // release.
    const ShipSnapshot* ships = LockStoredShips(*loaded, &count);
    ASSERT_NE(ships, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(ships[0].ownerName, "Keeper");
    EXPECT_STREQ(ships[0].shipName, "Keeper(1)");
    EXPECT_EQ(+ships[0].location, +loaded->uniqueId);
    EXPECT_EQ(std::memcmp(&ships[0], &stored, sizeof stored), 0) << "the stored ship comes back byte for byte";
    ReleaseStoredShips(ships);
}

TEST_F(SavedGames, GadgetsSaveUpTo255AndAReferenceToAGoneObjectLoadsAsNone) {
    StartServer(kFree);
    GalObj* pod = NewObject(nullptr, 31, -1);
    std::vector<uint8_t> block;
    // 255 records of 30 bytes are the most that an object block takes; one more has to be reported
    // as a failure, not cut short.
    for (const auto& [count, saves] : {std::pair{255, true}, std::pair{256, false}}) {
        // Frees the block of the pass before, whose handle would otherwise be lost when the field
        // is overwritten.
        if (pod->gadgetsHandle) DREXL_FreeHandle(pod->gadgetsHandle);
        uint16_t handle = 0;
        void* gadgets = DREXL_NewHandle(&handle, 30 * count);
        std::memset(gadgets, 0, size_t(30 * count));
        DREXL_UnRequest(gadgets);
        pod->gadgetsHandle = handle;
        EXPECT_EQ(savegame::BuildObjectBlock(*pod, true, block), saves) << count << " gadgets";
    }
    DREXL_FreeHandle(pod->gadgetsHandle);
    // The block of 256 must be off the pod before the full save below, which would fail on it.
    pod->gadgetsHandle = 0;
    GalObj* gone = NewObject(nullptr, 31, -1);
    const uint32_t goneId = gone->uniqueId;
    GalObj* other = NewObject(nullptr, 31, -1);
    // Two references are set, one to an object that is then removed and one to an object that
    // stays. The second shows that the load clears dead references and not every reference.
    pod->graceObject = goneId;
    pod->headingGate = other->uniqueId;
    RemoveObject(gone);
    const uint16_t podId = pod->id;
    ASSERT_EQ(saveGame::save(Path("r.sav").c_str(), 1, -1, nullptr), 0);
    EndServer();
    StartLoadingServer();
    ASSERT_EQ(loadGame::load(Path("r.sav").c_str(), nullptr), 0);
    const GalObj* loaded = UniverseRegistry()->Find(podId);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(+loaded->graceObject, 0u);
    EXPECT_NE(GetObjectByUniqueId(loaded->headingGate), nullptr);
}

// A file of the universe's sections as the test gives them, the story's as a fresh server writes
// them, with its directory and checksum.
std::vector<uint8_t> Assemble(const std::function<void(savegame::SaveOut&)>& objects,
                              const std::function<void(savegame::SaveOut&)>& characters) {
    // The header goes out first with its directory offset and checksum still zero; both are filled
    // in at the end, when their values are known. The sections between must keep this order,
    // because it is the file's layout.
    savegame::SaveOut out(1000);
    SaveFileHeader h{};
    // 18 characters and the terminator make 19 bytes, so the version comes next, at offset 19.
    std::memcpy(h.text, "Quorvane Save File", 19);
    h.version = 2;
    h.gameType = 2;
    out.Raw(&h, sizeof h);
    objects(out);
    SavePieces story;
    WriteStorySection(StorySection::Contracts, story);
    out.Pieces(story);
    characters(out);
    savegame::WriteRelations(out);
    savegame::WriteUniqueIds(out);
    savegame::WriteStoredPlayers(out);
    savegame::WriteGlobals(out);
    for (StorySection s : {StorySection::News, StorySection::Economy, StorySection::PlotTree, StorySection::Knowledge,
                           StorySection::WatchLists, StorySection::StoryState, StorySection::NamePools}) {
        SavePieces pieces;
        WriteStorySection(s, pieces);
        out.Pieces(pieces);
    }
    // This is a reference to the writer's own buffer, which keeps growing while the directory is
    // added, so its data pointer is taken afresh for the patches. The return makes a copy that
    // outlives the writer.
    std::vector<uint8_t>& file = out.File();
    const uint32_t offset = uint32_t(file.size());
    out.RawU32(uint32_t(out.Directory().size()));
    for (const ArchiveEntry& e : out.Directory()) {
        uint8_t bytes[16];
        EncodeArchiveEntry(e, bytes);
        out.Raw(bytes, 16);
    }
    std::memcpy(file.data() + 24, &offset, 4);
    // Summed last, after the directory offset is in place, so that it matches the finished file.
    const uint32_t sum = SaveFileChecksum(file.data(), file.size());
    std::memcpy(file.data() + 20, &sum, 4);
    return file;
}

// Clears the whole image, padding included, so handles and references start as none. The unique id
// puts a 1 above the 16-bit id: 500 gives 65536 + 500 = 66036.
GalObj PlainImage(uint16_t id, uint8_t kind) {
    GalObj o;
    std::memset(&o, 0, sizeof o);
    o.kind = kind;
    o.id = id;
    o.uniqueId = (1u << 16) | id;
    return o;
}

// The count is passed apart from the blocks so that a test can claim more objects than it
// supplies.
void ObjectBlocks(savegame::SaveOut& out, const std::vector<std::vector<uint8_t>>& blocks, uint32_t count) {
    out.RawU32(count);
    for (const auto& b : blocks) out.Block(b.data(), b.size());
}

std::vector<uint8_t> Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

void NoCharacters(savegame::SaveOut& out) {
    out.RawU32(0);
    out.Block(nullptr, 0);
}

TEST_F(SavedGames, CraftedSectionsAreRefusedAsDamaged) {
    // Assemble writes the story and the other sections from the running server, so one must be up
    // while the cases are built.
    StartLoadingServer();
    const GalObj plain = PlainImage(500, 31);
    GalObj wrongKind = PlainImage(501, 64);
    GalObj withModel = PlainImage(502, 31);
    // A handle that is not zero in the image announces a model state after the record: a four-byte
    // size and then that many bytes.
    withModel.modelStateHandle = 1;
    std::vector<uint8_t> badModel = Bytes(&withModel, sizeof withModel);
    // 105 bytes fit no whole number of entries: one entry needs 76 + 24 = 100 and two need 124.
    const uint32_t badSize = 76 + 24 + 5;
    badModel.insert(badModel.end(), reinterpret_cast<const uint8_t*>(&badSize), reinterpret_cast<const uint8_t*>(&badSize) + 4);
    badModel.resize(badModel.size() + badSize, 0);
    UniverseCharacter c;
    std::memset(&c, 0, sizeof c);
    c.state = 4;
    c.index = 320;
    UniverseCharacter talker = c;
    talker.index = 3;
    talker.auxHandle = 1;
    talker.conversationCount = 1000;  // 1000 x 66 bytes that the block does not hold
    const auto oneCharacter = [](const UniverseCharacter& record) {
        // The record is captured by value because the returned function outlives the reference
        // parameter.
        return [record](savegame::SaveOut& out) {
            out.RawU32(1);
            out.Block(reinterpret_cast<const uint8_t*>(&record), sizeof record);
        };
    };
    UniverseCharacter good = c;
    good.index = 2;
    good.historyList = 1;  // one history entry follows
    // Both characters lie in one block, the second directly after the first one's history entry.
    // The loader has therefore accepted a character before it meets index 320 and must still
    // refuse the whole file.
    std::vector<uint8_t> goodThenBad = Bytes(&good, sizeof good);
    goodThenBad.resize(goodThenBad.size() + sizeof(HistoryRecord), 0);
    const std::vector<uint8_t> bad = Bytes(&c, sizeof c);
    goodThenBad.insert(goodThenBad.end(), bad.begin(), bad.end());
    const auto twoCharacters = [&goodThenBad](savegame::SaveOut& out) {
        out.RawU32(2);
        out.Block(goodThenBad.data(), goodThenBad.size());
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // Every file here has a correct checksum, so a refusal has to come from the checks on the
    // sections themselves. The object count of 1 << 20 claims 1048576 objects and supplies none.
    const Case cases[] = {
        {"a damaged character after a sound one", Assemble([&](auto& out) { ObjectBlocks(out, {}, 0); }, twoCharacters)},
        {"kind 64", Assemble([&](auto& out) { ObjectBlocks(out, {Bytes(&wrongKind, sizeof wrongKind)}, 1); }, NoCharacters)},
        {"a duplicate object id",
         Assemble([&](auto& out) { ObjectBlocks(out, {Bytes(&plain, sizeof plain), Bytes(&plain, sizeof plain)}, 2); }, NoCharacters)},
        {"a model state of 76 + 24n + 5 bytes", Assemble([&](auto& out) { ObjectBlocks(out, {badModel}, 1); }, NoCharacters)},
        {"an object count beyond the bytes left", Assemble([&](auto& out) { ObjectBlocks(out, {}, 1u << 20); }, NoCharacters)},
        {"a character index of 320", Assemble([&](auto& out) { ObjectBlocks(out, {}, 0); }, oneCharacter(c))},
        {"conversations beyond the block", Assemble([&](auto& out) { ObjectBlocks(out, {}, 0); }, oneCharacter(talker))},
    };
    const std::vector<uint8_t> sound =
        Assemble([&](auto& out) { ObjectBlocks(out, {Bytes(&plain, sizeof plain)}, 1); }, NoCharacters);
    // Loaded first as a control: if the hand-made layout itself were wrong, each case below would
    // be refused for the wrong reason.
    PutFile(Path("sound.sav"), sound);
    EXPECT_EQ(LoadFresh(Path("sound.sav")), 0) << "the crafted form itself loads";
    for (const Case& k : cases) {
        PutFile(Path("crafted.sav"), k.file);
        EXPECT_EQ(LoadFresh(Path("crafted.sav")), 255) << k.what;
    }
}

}  // namespace
