// A story game over the real data set saved through the console's save, started again from the
// file as a console server starts one, and played on: its contracts with their plots, the
// characters' references to them, the plot tree, the stations' plot references, news, knowledge,
// watches, the story state, tracking, the invitation rooms and the name pools come back, and two
// loads give the first file again. Then the characters' contract lists through their section
// alone, and the stations' plot references through the plot lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "netgame/game_entry.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/saved_game.h"
#include "netgame/saved_game_io.h"
#include "netgame/server/server.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "story/services.h"
#include "universe/services.h"
#include "programs/tests/support_game.h"

void CloseArchives();

namespace {

constexpr int32_t kStory = 1;
// A plot of the data set with an event 1 that starts an alarm: it runs as the game goes on.
constexpr int32_t kWorkPlot = 10180;

ContractEntry* AddContract(int32_t serial, uint8_t state) {
    auto* c = new ContractEntry;
    std::memcpy(c->fields.record + 54, &serial, 4);
    c->fields.record[0] = 2;
    c->fields.state = state;
    c->fields.employee = 0x10000 + serial;
    c->fields.deadline = 0xFFFFFFFFu;
    ContractDatabase()->PushFront(c);
    return c;
}

// A plot of the data set started under a parent's free child slot (or on its own).
PLOT* StartPlot(PLOT* parent) {
    auto* p = new PLOT;
    EXPECT_TRUE(p->Open(kWorkPlot));
    if (parent) {
        int slot = 0;
        while (slot < kPlotChildren && parent->children[slot]) ++slot;
        EXPECT_LT(slot, kPlotChildren);
        parent->children[slot] = p;
        p->parent = parent;
    }
    p->GenerateEvent(1);
    return p;
}

std::vector<int32_t> DatabaseSerials() {
    std::vector<int32_t> out;
    for (ListEntry* e = ContractDatabase()->First(); e; e = e->next) out.push_back(static_cast<ContractEntry*>(e)->Serial());
    return out;
}

// The serials a character's list refers to, each checked to be an entry of the database.
std::vector<int32_t> CharacterContracts(uint16_t index) {
    std::vector<int32_t> out;
    EntryList* list = CharacterContractList(index);
    if (!list) return out;
    for (ListEntry* e = list->First(); e; e = e->next) {
        auto* reference = dynamic_cast<ContractReference*>(e);
        if (!reference) {
            ADD_FAILURE() << "an entry that is no contract reference";
            continue;
        }
        EXPECT_EQ(FindContractBySerial(reference->Entry()->Serial()), reference->Entry()) << "refers outside the database";
        out.push_back(reference->Entry()->Serial());
    }
    return out;
}

void Refer(uint16_t character, std::initializer_list<int32_t> serialsLastFirst) {
    EntryList* list = CharacterContractList(character);
    ASSERT_NE(list, nullptr);
    for (const int32_t s : serialsLastFirst) list->PushFront(new ContractReference(FindContractBySerial(s)));
}

uint16_t MakeCharacter(uint8_t state, const char* name) {
    const uint16_t index = NewCharacter(-1);
    EXPECT_NE(index, kNoCharacter);
    CharacterAt(index)->state = state;
    std::strcpy(CharacterAt(index)->name, name);
    return index;
}

std::vector<GalObj*> Stations() {
    std::vector<GalObj*> out;
    UniverseRegistry()->AppendObjects(kGroupS, out);
    std::vector<GalObj*> withRecords;
    for (GalObj* o : out)
        if (AIRecord* r = LockAIRecord(o)) {
            ReleaseAIRecord(r);
            withRecords.push_back(o);
        }
    return withRecords;
}

uint32_t StationPlot(uint16_t id) {
    AIRecord* r = LockAIRecord(UniverseRegistry()->Find(id));
    if (!r) return 0xFFFFFFFFu;
    const uint32_t plot = r->plot;
    ReleaseAIRecord(r);
    return plot;
}

void SetStationPlot(uint16_t id, int32_t serial) {
    AIRecord* r = LockAIRecord(UniverseRegistry()->Find(id));
    ASSERT_NE(r, nullptr);
    r->plot = uint32_t(serial);
    ReleaseAIRecord(r);
}

std::vector<int32_t> KnowledgeStamps() {
    std::vector<int32_t> out;
    for (ListEntry* e = MainKnowledgeBase()->First(); e; e = e->next) out.push_back(+static_cast<KnowledgeEntry*>(e)->record().stamp);
    return out;
}

class StorySavedGame : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        MakeTestHome("/tmp/qv-story-sav-XXXXXX", home_);
        LoadHostTestSettings(saved_, kStory);
        LiveSettings().net_dedicatedserver = kServerConsole;
        OpenGameResources(true);
    }
    void TearDown() override {
        EndServer();
        ResetConsoleSaveFunction();
        CloseGameResources(saved_, home_);
    }
    void EndServer() {
        if (running_) CloseServerGame(1);
        if (UniverseRegistry()) DestroyUniverse();
        running_ = false;
    }
    // A console server of the story game over the full system.
    void StartStoryGame() {
        BuildFullUniverse();
        ServerInit(1);
        running_ = true;
    }
    // The file loaded into a console server started as the console starts one from a save.
    void StartFromSave(const char* name) {
        EndServer();
        NewEmptyUniverse();
        ASSERT_EQ(StartHostGameFromSave(Path(name).c_str()), 0) << name;
        running_ = true;
    }
    std::string Path(const char* name) const { return home_ + "/" + name + ".sav"; }

    std::string home_;
    bool running_ = false;
    SettingsBlock saved_{};
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
};

TEST_F(StorySavedGame, AStoryGameSavedFromTheConsoleStartsAgainFromItsFileAndPlaysOn) {
    StartStoryGame();
    PLOT& root = RootPlot();
    ASSERT_EQ(root.resourceId, 14015) << "the story game's root plot";
    for (int i = 0; i < 5; ++i) ServerFrame(1);

    // The plot tree: a child under the root, running.
    PLOT* treeChild = StartPlot(&root);
    treeChild->variables[5] = 55;
    const int32_t treeChildSerial = treeChild->serial;
    // Two contracts, the running one with a plot that has a child of its own.
    AddContract(201, 0);
    ContractEntry* running = AddContract(202, 3);
    running->SetPlot(StartPlot(nullptr));
    running->Plot()->variables[1] = 77;
    const int32_t contractPlotSerial = running->Plot()->serial;
    PLOT* contractChild = StartPlot(running->Plot());
    const int32_t contractChildSerial = contractChild->serial;
    ContractSerialCounter() = 203;
    ASSERT_EQ(DatabaseSerials(), (std::vector<int32_t>{202, 201}));
    // Characters holding them, in the database's order.
    const uint16_t trader = MakeCharacter(3, "Trader");
    const uint16_t courier = MakeCharacter(3, "Courier");
    Refer(trader, {201, 202});
    Refer(courier, {202});
    // Stations bound to plots of the tree and of a contract.
    const std::vector<GalObj*> stations = Stations();
    ASSERT_GE(stations.size(), 2u);
    const uint16_t stationA = stations[0]->id, stationB = stations[1]->id;
    const uint32_t stationAId = stations[0]->uniqueId, stationBId = stations[1]->uniqueId;
    SetStationPlot(stationA, treeChildSerial);
    SetStationPlot(stationB, contractChildSerial);
    // Three sightings, watches on both stations, two tracked ships, a waiting room, a headline,
    // a story field, two names taken from a pool.
    ASSERT_NE(MainKnowledgeBase(), nullptr);
    for (const int32_t stamp : {1, 2, 3}) AddKnowledge(*MainKnowledgeBase(), KnowledgeRecord{1, stamp, {}}, 0);
    EventManager()->AddWatch(kWatchRemoved, EventWatchRecord{treeChildSerial, stationAId, 0, 2});
    EventManager()->AddWatch(kWatchRemoved, EventWatchRecord{contractChildSerial, stationBId, 0, 2});
    const TrackingLogEntry move{5, "", "Dock", kTrackDock};
    ServerTrackingInfo()->addLog("First", "A", &move);
    ServerTrackingInfo()->addLog("Second", "B", &move);
    auto* room = new RSVPManager;
    room->roomDeadline = 900000;
    room->key = 12;
    room->ownerPlot = contractPlotSerial;
    SetRSVPPlace(2, room);
    MarkHeadlinePosted(ServerNewsRecord(), 7, 8, 4321);
    StoryState()->factions[1][6] = -9;
    PickShipName(3);
    PickShipName(3);
    const int32_t poolCursor = ShipNamePools()[3].cursor;

    ASSERT_TRUE(SaveGameFromConsole("first"));
    StartFromSave("first");

    // What was saved is back, each list in the other order.
    EXPECT_EQ(DatabaseSerials(), (std::vector<int32_t>{201, 202}));
    ContractEntry* loaded = FindContractBySerial(202);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->Plot(), nullptr);
    EXPECT_EQ(loaded->Plot()->variables[1], 77);
    EXPECT_EQ(+loaded->fields.state, 3);
    EXPECT_EQ(+loaded->fields.employee, 0x10000 + 202);
    EXPECT_EQ(FindContractBySerial(201)->Plot(), nullptr);
    EXPECT_EQ(ContractSerialCounter(), 203);
    EXPECT_EQ(FindSavedPlot(contractChildSerial), loaded->Plot()->children[0]);
    EXPECT_EQ(CharacterContracts(trader), (std::vector<int32_t>{201, 202})) << "the database's order";
    EXPECT_EQ(CharacterContracts(courier), (std::vector<int32_t>{202}));
    EXPECT_STREQ(CharacterAt(trader)->name, "Trader");
    EXPECT_EQ(RootPlot().resourceId, 14015);
    ASSERT_NE(FindSavedPlot(treeChildSerial), nullptr);
    EXPECT_EQ(FindSavedPlot(treeChildSerial)->variables[5], 55);
    EXPECT_EQ(FindSavedPlot(treeChildSerial)->parent, &RootPlot());
    EXPECT_EQ(StationPlot(stationA), uint32_t(treeChildSerial));
    EXPECT_EQ(StationPlot(stationB), uint32_t(contractChildSerial)) << "a contract's plot is found by the lookup";
    EXPECT_EQ(KnowledgeStamps(), (std::vector<int32_t>{1, 2, 3}));  // added 1, 2, 3: listed 3, 2, 1
    EXPECT_EQ(EventManager()->List(kWatchRemoved).Count(), 2);
    EXPECT_EQ(ServerTrackingInfo()->Records().size(), 2u);
    ASSERT_NE(RSVPPlace(2), nullptr);
    EXPECT_EQ(RSVPPlace(2)->ownerPlot, contractPlotSerial);
    EXPECT_EQ(RSVPPlace(2)->key, 12);
    EXPECT_EQ(+ServerNewsRecord().postedAt[7], 4321);
    EXPECT_EQ(StoryState()->factions[1][6], -9);
    EXPECT_EQ(ShipNamePools()[3].cursor, poolCursor);
    EXPECT_EQ(+LiveSettings().net_dedicatedserver, kServerConsole);

    // A second load puts every list back: the third file is the first.
    ASSERT_TRUE(SaveGameFromConsole("second"));
    StartFromSave("second");
    EXPECT_EQ(DatabaseSerials(), (std::vector<int32_t>{202, 201}));
    EXPECT_EQ(CharacterContracts(trader), (std::vector<int32_t>{202, 201}));
    EXPECT_EQ(KnowledgeStamps(), (std::vector<int32_t>{3, 2, 1}));
    ASSERT_TRUE(SaveGameFromConsole("third"));
    const auto first = ReadFileBytes(Path("first")), second = ReadFileBytes(Path("second")), third = ReadFileBytes(Path("third"));
    ASSERT_GT(first.size(), 100u);
    EXPECT_TRUE(third == first) << "two loads and saves changed the file";
    EXPECT_EQ(second.size(), first.size());
    EXPECT_FALSE(second == first) << "the second file holds the lists reversed";

    // Play goes on in the console server's loop: the plots run, the story's records stay whole,
    // and the game saves again.
    const uint32_t ticks = Server().tickCounter;
    const int32_t treeClock = FindSavedPlot(treeChildSerial)->clock;
    BeginHostLoop();
    for (int i = 0; i < 30; ++i) ASSERT_EQ(RunHostPass(), 1);
    EXPECT_GT(Server().tickCounter, ticks);
    ASSERT_NE(FindSavedPlot(treeChildSerial), nullptr);
    EXPECT_GT(FindSavedPlot(treeChildSerial)->clock, treeClock) << "the loaded tree runs";
    EXPECT_EQ(DatabaseSerials(), (std::vector<int32_t>{202, 201}));
    EXPECT_EQ(CharacterContracts(courier), (std::vector<int32_t>{202}));
    ASSERT_NE(FindContractBySerial(202)->Plot(), nullptr);
    EXPECT_EQ(FindSavedPlot(contractChildSerial), FindContractBySerial(202)->Plot()->children[0]);
    ASSERT_NE(RSVPPlace(2), nullptr);
    ASSERT_TRUE(SaveGameFromConsole("later"));
    EndHostLoop();
    running_ = false;
    StartFromSave("later");
    EXPECT_EQ(CharacterContracts(trader), (std::vector<int32_t>{201, 202}));
    EXPECT_NE(FindSavedPlot(treeChildSerial), nullptr);
}

// The records of a characters section as it was written (no histories, bounties or blocks in
// them): per record its index and the contract serials it carries.
std::vector<std::pair<uint16_t, std::vector<int32_t>>> SavedContractLists(savegame::SaveOut& out) {
    std::vector<uint8_t>& file = out.File();
    savegame::SaveIn in(file.data(), 0, file.size(), out.Directory());
    uint32_t count = 0;
    std::vector<uint8_t> block;
    std::vector<std::pair<uint16_t, std::vector<int32_t>>> records;
    if (!in.ReadU32(count) || !in.ReadBlock(block, savegame::kMaxBlockBytes)) return records;
    size_t at = 0;
    for (uint32_t i = 0; i < count && at + sizeof(UniverseCharacter) <= block.size(); ++i) {
        UniverseCharacter c;
        std::memcpy(&c, block.data() + at, sizeof c);
        at += sizeof c;
        std::vector<int32_t> serials(c.contractList);
        if (at + 4 * serials.size() > block.size()) break;
        if (!serials.empty()) std::memcpy(serials.data(), block.data() + at, 4 * serials.size());
        at += 4 * serials.size();
        records.emplace_back(c.index, serials);
    }
    return records;
}

bool ReadSection(savegame::SaveOut& out) {
    std::vector<uint8_t>& file = out.File();
    savegame::SaveIn in(file.data(), 0, file.size(), out.Directory());
    return savegame::ReadCharacters(in);
}

TEST_F(StorySavedGame, ACharactersContractsTravelAsSerialsAndComeBackInTheDatabasesOrder) {
    NewEmptyUniverse();
    ServerInit(1);
    running_ = true;
    for (const int32_t serial : {5, 6, 7}) AddContract(serial, 0);  // the database: 7, 6, 5
    const uint16_t pilot = MakeCharacter(3, "Pilot");
    const uint16_t player = MakeCharacter(4, "Player");
    Refer(pilot, {7, 5});  // 5, 7: not the database's order
    Refer(player, {6});
    using Lists = std::vector<std::pair<uint16_t, std::vector<int32_t>>>;

    savegame::SaveOut both(8);
    ASSERT_TRUE(savegame::WriteCharacters(both));
    EXPECT_EQ(SavedContractLists(both), (Lists{{pilot, {5, 7}}, {player, {6}}}));

    // A contract leaves the database while a reference to it is still held: the reference is
    // left out of the save, never followed.
    ContractDatabase()->RemoveEntry(FindContractBySerial(6));
    savegame::SaveOut without(8);
    ASSERT_TRUE(savegame::WriteCharacters(without));
    EXPECT_EQ(SavedContractLists(without), (Lists{{pilot, {5, 7}}, {player, {}}}));

    // The first section read back: the lists follow the database, and serial 6 names nothing.
    ASSERT_TRUE(ReadSection(both));
    EXPECT_EQ(CharacterContracts(pilot), (std::vector<int32_t>{7, 5}));
    EXPECT_EQ(CharacterContracts(player), (std::vector<int32_t>{}));
    EXPECT_STREQ(CharacterAt(player)->name, "Player");
    // Without a contract database nothing is referred to and nothing breaks.
    FreeContractDatabase();
    ASSERT_TRUE(ReadSection(both));
    EXPECT_EQ(CharacterContractList(pilot)->Count(), 0);
    CreateContractDatabase();
}

TEST_F(StorySavedGame, APilotRecordOfAStaticPilotIsSavedWithoutKnowledge) {
    NewEmptyUniverse();
    ServerInit(1);
    running_ = true;
    struct Case {
        uint8_t dynamic;
        size_t recordBytes;
    };
    for (const Case& k : {Case{0, 421 + 97}, Case{1, 421 + 97 + 2 * 41}}) {
        const uint16_t npc = MakeCharacter(3, "Pilot");
        const uint32_t knowledge = NewCharacterList();
        for (const int32_t stamp : {1, 2}) AddKnowledge(*CharacterList(knowledge), KnowledgeRecord{1, stamp, {}}, 0);
        PilotRecord pilot{};
        pilot.dynamic = k.dynamic;
        pilot.knowledgeList = knowledge;
        uint16_t handle = 0;
        void* block = DREXL_NewHandle(&handle, sizeof pilot);
        std::memcpy(block, &pilot, sizeof pilot);
        DREXL_UnRequest(block);
        CharacterAt(npc)->auxHandle = handle;

        savegame::SaveOut out(8);
        ASSERT_TRUE(savegame::WriteCharacters(out));
        savegame::SaveIn in(out.File().data(), 0, out.File().size(), out.Directory());
        uint32_t count = 0;
        std::vector<uint8_t> saved;
        ASSERT_TRUE(in.ReadU32(count) && in.ReadBlock(saved, savegame::kMaxBlockBytes));
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(saved.size(), k.recordBytes) << "dynamic " << int(k.dynamic);
        PilotRecord written{};
        ASSERT_GE(saved.size(), 421 + sizeof written);
        std::memcpy(&written, saved.data() + 421, sizeof written);
        EXPECT_EQ(+written.knowledgeList, k.dynamic ? 2u : 0u);
        if (!k.dynamic) DeleteCharacterList(knowledge);  // a static pilot's list is not its own
        FreeCharacterLists(*CharacterAt(npc));
        CharacterAt(npc)->state = 0;
    }
}

TEST_F(StorySavedGame, OnlyAConsoleServerKeepsTheConsolesModeWhateverTheFileSays) {
    struct Case {
        int32_t saved, loading, kept;
    };
    for (const Case& k : {Case{kServerConsole, kServerNo, kServerNo}, Case{kServerNo, kServerConsole, kServerConsole},
                          Case{kServerInGame, kServerNo, kServerInGame}}) {
        LiveSettings().net_dedicatedserver = k.saved;
        StartStoryGame();
        ASSERT_EQ(saveGame::save(Path("mode").c_str(), 1, -1, nullptr), 0);
        EndServer();
        LiveSettings().net_dedicatedserver = k.loading;
        NewEmptyUniverse();
        ServerInitForSavedGame(1);
        running_ = true;
        ASSERT_EQ(loadGame::load(Path("mode").c_str(), nullptr), 0);
        EXPECT_EQ(+LiveSettings().net_dedicatedserver, k.kept) << "saved " << k.saved << ", loaded by " << k.loading;
        EndServer();
    }
}

TEST_F(StorySavedGame, AStationsPlotReferenceLoadsThroughThePlotLookup) {
    StartStoryGame();
    const std::vector<GalObj*> stations = Stations();
    ASSERT_GE(stations.size(), 4u);
    PLOT* child = StartPlot(&RootPlot());
    ContractEntry* contract = AddContract(9, 3);
    contract->SetPlot(StartPlot(nullptr));
    PLOT* outside = StartPlot(nullptr);  // a plot of neither the tree nor a contract
    const int32_t gone = outside->serial + 100;
    struct Case {
        int32_t serial;
        uint32_t loads;
    };
    const Case cases[] = {{child->serial, uint32_t(child->serial)},
                          {contract->Plot()->serial, uint32_t(contract->Plot()->serial)},
                          {outside->serial, 0},
                          {gone, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) SetStationPlot(stations[i]->id, cases[i].serial);
    savegame::ResolvePlotReferences();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(StationPlot(stations[i]->id), cases[i].loads) << i;
    PLOT::Dispose(outside);
}

}  // namespace
