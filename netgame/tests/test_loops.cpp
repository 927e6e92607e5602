// The game loops: the frame pacing and its step table, the step bookkeeping, headless
// single-player runs pass by pass on the fake clock, games started and ended in one process,
// LAN query answers, and a host and a client in two processes on loopback.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/inprocess_link.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/loops/lan_query.h"
#include "netgame/loops/server_description.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/testing/child_process.h"
#include "story/services.h"
#include "universe/services.h"

// The archive reader's close (foundation/archive.h, whose byte source clashes with the bit
// packer's in one translation unit).
void CloseArchives();

namespace {

// --- Pacing and steps --------------------------------------------------------------------------

class Pacing : public ::testing::Test {
protected:
    void SetUp() override {
        clock.SetMilliseconds(100000);
        CutsceneStepFlag = 0;
        ResetGameSteps();
    }
    void TearDown() override { CutsceneStepFlag = 0; }
    int32_t Now() { return static_cast<int32_t>(plat::CentisecondTicks()); }

    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
};

struct FrameCase {
    int32_t busyTicks;  // how long the pass worked before its wait
    int32_t step;       // the step the wait measures
};

class PacingSteps : public Pacing, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(PacingSteps, AFrameLastsFourTicksAndItsStepIsTheTimeInFours) {
    const FrameCase c = GetParam();
    const int32_t start = FrameStart;
    clock.Advance(static_cast<uint32_t>(c.busyTicks) * 10);
    EXPECT_EQ(PaceFrame(), c.step);
    EXPECT_EQ(PacedStep, c.step);
    EXPECT_GE(Now() - start, 4);
    EXPECT_EQ(Now() - start, c.busyTicks < 4 ? 4 : c.busyTicks);
    EXPECT_EQ(FrameStart, Now());
}

INSTANTIATE_TEST_SUITE_P(Durations, PacingSteps,
                         ::testing::Values(FrameCase{0, 1}, FrameCase{3, 1}, FrameCase{4, 1}, FrameCase{7, 1},
                                           FrameCase{8, 2}, FrameCase{11, 2}, FrameCase{12, 3},
                                           FrameCase{23, 5}, FrameCase{24, 6}, FrameCase{500, 6}));

TEST(StepTable, TicksToStepsAreCappedAtSixAndNeverZero) {
    const int32_t table[][2] = {{0, 1}, {3, 1}, {4, 1}, {7, 1}, {8, 2}, {11, 2}, {15, 3},
                                {16, 4}, {20, 5}, {23, 5}, {24, 6}, {27, 6}, {1000, 6}};
    for (const auto& row : table) EXPECT_EQ(StepForFrameTicks(row[0]), row[1]) << row[0] << " ticks";
}

TEST_F(Pacing, ACutsceneStepsOneWithoutWaitingAndKeepsTheFrameStart) {
    CutsceneStepFlag = 1;
    const int32_t start = FrameStart;
    clock.Advance(300);  // 30 ticks
    EXPECT_EQ(PaceFrame(), 1);
    EXPECT_EQ(FrameStart, start);
    CutsceneStepFlag = 0;
    EXPECT_EQ(PaceFrame(), 6);  // the first frame after a long cut-scene
}

TEST_F(Pacing, AGameStartsPacedEvenWhenTheLastOneEndedDuringAFilm) {
    CutsceneStepFlag = 1;
    ResetGameSteps();
    EXPECT_EQ(+CutsceneStepFlag, 0);
    const int32_t start = FrameStart;
    EXPECT_EQ(PaceFrame(), 1);
    EXPECT_EQ(Now() - start, 4);  // the frame waited its four ticks
}

TEST_F(Pacing, TheServerStepsByTheStepMeasuredTwoPassesEarlier) {
    // Busy times of passes 1.. and the step each pass's server frame then runs with.
    const int32_t busy[] = {8, 24, 0, 12, 0};
    const int32_t expectedSim[] = {1, 2, 6, 1, 3};
    const int32_t expectedBefore[] = {1, 1, 2, 6, 1};
    int32_t total = 0, totalBefore = 0;
    for (size_t i = 0; i < sizeof busy / sizeof busy[0]; ++i) {
        const int32_t oldSim = SimStep, oldBefore = SimStepBefore;
        AdvanceSimSteps();
        total += oldSim;
        totalBefore += oldBefore;
        // This pass's server frame would have run with the steps set before the previous pass.
        EXPECT_EQ(Sim().step, SimStep);
        EXPECT_EQ(Sim().stepBefore, SimStepBefore);
        clock.Advance(static_cast<uint32_t>(busy[i]) * 10);
        PaceFrame();
        if (i + 1 < sizeof busy / sizeof busy[0]) {
            EXPECT_EQ(SimStep, i == 0 ? 1 : expectedSim[i]) << "pass " << i;
            EXPECT_EQ(SimStepBefore, expectedBefore[i]) << "pass " << i;
        }
    }
    EXPECT_EQ(PassCount, 5);
    EXPECT_EQ(SimStepTotal, total);
    EXPECT_EQ(SimStepBeforeTotal, totalBefore);
}

TEST(GameEndReasons, EachCodeHasItsText) {
    EXPECT_EQ(GameEndReasonText(0), nullptr);
    EXPECT_STREQ(GameEndReasonText(1), "BadPasswordError");
    EXPECT_STREQ(GameEndReasonText(5), "BadNameError");
    EXPECT_STREQ(GameEndReasonText(9), "ServerFull");
    EXPECT_EQ(GameEndReasonText(10), nullptr);
}

// --- LAN query ---------------------------------------------------------------------------------

TEST(LanQuery, OnlyTheQueryMarkIsAnswered) {
    const char good[] = "QuorvaneNetQuery and more";
    const char bad[] = "QuorvaneNetQuerx";
    EXPECT_TRUE(IsLanQuery(reinterpret_cast<const uint8_t*>(good), 16));
    EXPECT_FALSE(IsLanQuery(reinterpret_cast<const uint8_t*>(bad), 16));
    EXPECT_FALSE(IsLanQuery(reinterpret_cast<const uint8_t*>(good), 15));
    EXPECT_FALSE(IsLanQuery(nullptr, 0));
}

TEST(LanQuery, TheReplyCarriesTheNameAndThePortHighByteFirst) {
    SettingsBlock& s = LiveSettings();
    const SettingsBlock saved = s;
    std::memset(s.net_server_name, 'N', sizeof s.net_server_name);  // longer than its room
    s.net_server_name[sizeof s.net_server_name - 1] = 0;
    s.net_game_port = 0x1234;
    uint8_t reply[kLanServerReplyBytes];
    BuildLanServerReply(reply);
    EXPECT_EQ(std::memcmp(reply, "QuorvaneServerAK", 16), 0);
    EXPECT_EQ(reply[16], 'N');
    EXPECT_EQ(reply[16 + 39], 'N');
    EXPECT_EQ(reply[16 + 40], 0);
    EXPECT_EQ(reply[57], 0x12);
    EXPECT_EQ(reply[58], 0x34);
    s = saved;
}

// --- The server's description -----------------------------------------------------------------

class Description : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DREXL_Init(1024, 65536, 4096, nullptr), 0);
        ASSERT_EQ(server.OpenServer(kLinkInProcess, 0), 0);
        ASSERT_EQ(client.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
    }
    void TearDown() override {
        client.Close();
        server.Close();
        DREXL_Shutdown();
    }
    // Queues a description with the name and players, as a server sends it after kind 40.
    void Describe(const std::string& name, int16_t players, uint8_t stored, uint8_t gameType) {
        SendString(server, name.c_str());
        SendString(server, "Deathmatch");
        SendShort(server, players);
        server.SendByte(2);
        for (int t = 0; t < 8; ++t) server.SendByte(static_cast<uint8_t>(t < 2 ? 1 : 0));
        server.SendByte(1);
        server.SendByte(0);
        server.SendByte(8);
        server.SendByte(stored);
        server.SendByte(gameType);
        for (int i = 0; i < players && i < 3; ++i) {
            SendString(server, ("Pilot" + std::to_string(i)).c_str());
            SendShort(server, static_cast<int16_t>(10 + i));
            SendShort(server, static_cast<int16_t>(-5 * i));
            server.SendByte(static_cast<uint8_t>(i));
        }
    }
    int Read(ServerDescription& d) {
        EXPECT_EQ(server.Flush(0), 0);
        while (client.Suck() > 0) {
        }
        return ReadServerDescription(client, d, 7);
    }
    COMM_HANDLE server, client;
};

TEST_F(Description, TheBlockFormKeepsItsOffsetsAndSwapsTheLastTwoFlags) {
    Describe("Loopback", 2, 1, 3);
    static ServerDescription d;
    ASSERT_EQ(Read(d), 0);
    EXPECT_STREQ(d.serverName, "Loopback");
    EXPECT_EQ(d.playerCount, 2);
    EXPECT_STREQ(d.players[1].name, "Pilot1");
    std::vector<uint8_t> block(ServerDescriptionBlockBytes(d.playerCount));
    ASSERT_EQ(block.size(), 139u + 70u);
    WriteServerDescriptionBlock(d, block.data());
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data()), "Loopback");
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 41), "Deathmatch");
    EXPECT_EQ(block[121], 2);
    EXPECT_EQ(block[123], 7);  // the ping this client measured
    EXPECT_EQ(block[125], 2);
    EXPECT_EQ(block[126], 1);
    EXPECT_EQ(block[134], 1);  // teams even
    EXPECT_EQ(block[136], 8);  // max players
    EXPECT_EQ(block[137], 3);  // game type
    EXPECT_EQ(block[138], 1);  // stored player
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 139 + 35), "Pilot1");
    EXPECT_EQ(block[139 + 35 + 30], 11);
    EXPECT_EQ(block[139 + 35 + 34], 1);
}

TEST_F(Description, ALongNameIsCutToItsField) {
    Describe(std::string(300, 'x'), 0, 0, 0);
    static ServerDescription d;
    ASSERT_EQ(Read(d), 0);
    EXPECT_EQ(std::strlen(d.serverName), 40u);
    EXPECT_STREQ(d.gameText, "Deathmatch");
}

TEST_F(Description, APlayerCountBeyondTheTableOrAShortMessageIsRefused) {
    Describe("A", 65, 0, 0);
    static ServerDescription d;
    EXPECT_EQ(Read(d), -1);
    client.incoming.Clear();
    client.ClearOverrun();
    Describe("B", 3, 0, 0);
    server.outgoing.count -= 4;  // the last player's fields never arrive
    server.outgoing.writePos -= 4;
    EXPECT_EQ(Read(d), -1);
}

// --- Games -------------------------------------------------------------------------------------

struct FatalReport {
    std::string text;
};

[[noreturn]] void ThrowOnFatal(int) {
    FatalReport r;
    const auto& boxes = plat::RecordedBoxes();
    if (!boxes.empty()) r.text = boxes.back().text;
    plat::ClearRecordedBoxes();
    ADD_FAILURE() << "fatal: " << r.text;
    throw r;
}

// FNV-1a over every object record in walk order, without the process-local neighbour handle.
uint64_t HashUniverse(ObjectRegistry* registry) {
    uint64_t h = 1469598103934665603ull;
    ObjectIterator it(registry, kGroupAll);
    while (GalObj* o = it.Next()) {
        GalObj image = *o;
        image.neighbourRegistry = 0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&image);
        for (size_t i = 0; i < sizeof image; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// An archive of raw entries: the directory offset, the entries' bytes, then one 16-byte entry
// {unpacked size, stored size, 0, file offset} per number.
void WriteRawArchive(const std::string& path, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& entries) {
    std::vector<uint8_t> file(4, 0);
    uint32_t highest = 0;
    for (const auto& e : entries) highest = std::max(highest, e.first);
    std::vector<uint32_t> dir((highest + 1) * 4, 0);
    for (const auto& [number, bytes] : entries) {
        dir[number * 4 + 0] = static_cast<uint32_t>(bytes.size());
        dir[number * 4 + 1] = static_cast<uint32_t>(bytes.size());
        dir[number * 4 + 3] = static_cast<uint32_t>(file.size());
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    const uint32_t offset = static_cast<uint32_t>(file.size());
    for (uint32_t w : dir)
        for (int b = 0; b < 4; ++b) file.push_back(static_cast<uint8_t>(w >> (8 * b)));
    for (int b = 0; b < 4; ++b) file[b] = static_cast<uint8_t>(offset >> (8 * b));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

// The window procedure of the program hands socket messages to the socket layer first.
int64_t GameWindowProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    TPCMessageProc(msg, wparam, lparam);
    return plat::DefaultWindowProc(msg, wparam, lparam);
}

// Objects of the scene wear down and die at random, so a run depends on every step it took.
bool WearHandler(GalObj* o, void*) {
    o->base.v[kSvHull] -= SimRandom().Next() % 7;
    return false;
}

// A process that can run games: the block cache over an archive with the field cell, trig
// tables, fake clock, and a universe made by BuildScene.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(ThrowOnFatal);
        plat::SetWindowProc(&GameWindowProc);
        plat::ClearMessageQueue();
        char pattern[] = "/tmp/qv-loops-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string game = dir_ + "/game.dx";
        const std::string stock = "Base 72 Fuel 1000\n";  // the base stock every server start reads
        WriteRawArchive(game, {{620, std::vector<uint8_t>(60 * sizeof(GalObj), 0)},
                               {621, std::vector<uint8_t>(60 * sizeof(UniMicro), 0)},
                               {10162, std::vector<uint8_t>(stock.begin(), stock.end())}});
        const char* list[] = {game.c_str(), nullptr};
        ASSERT_EQ(DREXL_Init(1024, 262144, 64512, list), 0);
        InstallGeneratedTrigTables();
        saved_ = LiveSettings();
        SettingsBlock& s = LiveSettings();
        s.net_max_players = 4;
        s.net_game_port = 0;
        s.net_gamespy_port = 0;
        s.game_type = 1;
        s.net_dedicatedserver = kServerNo;
        std::strcpy(s.game_player_character_name, "Tester");
        std::strcpy(s.game_player_ship_name, "Probe");
        GoodbyeWaitMs = 0;
        SetServerKindHandler(kShNpcShip, WearHandler);
    }

    void TearDown() override {
        SetServerKindHandler(kShNpcShip, nullptr);
        if (UniverseRegistry()) {
            CloseClientGame();
            CloseServerGame(0);
        }
        LiveSettings() = saved_;
        InstallTrigTables(nullptr, nullptr);
        DREXL_Shutdown();
        CloseArchives();
        CloseAllSockets();
        plat::ClearMessageQueue();
        std::filesystem::remove_all(dir_);
        SetFatalExitHook(nullptr);
    }

    // A fresh universe of moving ships around the centre.
    void BuildScene(int ships) {
        SimRandom().Seed(7);
        ClientRandom().Seed(7);
        CreateGenerationTable();
        Sim() = SimContext{};
        Sim().universe = new ObjectRegistry;
        for (int i = 0; i < ships; ++i) {
            const UniversePosition at = MakePosition(1000 * (i + 1), 500 * i, -700 * i);
            GalObj* o = NewObject(&at, 1, -1);
            o->modelId = 100;
            o->radius = 50;
            o->base.v[kSvHull] = 40 + 30 * i;
            o->base.v[kSvMaxHull] = 1000;
            o->current = o->base;
            o->characterIndex = kNoCharacter;
            o->ownerCharacter = kNoCharacter;
            o->velocity[0] = 300 * (i + 1);
            o->velocity[1] = -170 * i;
            o->yawRate = static_cast<int16_t>(40 * i);
        }
    }

    // Runs a single-player game for n passes from a fresh scene; pass i is slowed by its share
    // of the pattern so that the steps vary. Returns the universe hash at the end of the run.
    uint64_t RunSinglePlayer(int passes) {
        BuildScene(6);
        EXPECT_EQ(StartSinglePlayerGame(), 0);
        BeginSinglePlayerLoop();
        const uint32_t pattern[] = {0, 50, 0, 130, 20, 0, 250, 0};
        for (int i = 0; i < passes; ++i) {
            clock.Advance(pattern[i % 8]);
            EXPECT_EQ(RunSinglePlayerPass(), 1) << "pass " << i;
        }
        const uint64_t hash = HashUniverse(UniverseRegistry());
        mirrored_ = CountMirroredObjects();
        EndSinglePlayerLoop();
        return hash;
    }

    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    int mirrored_ = 0;
    const std::string& HomeDir() const { return dir_; }

private:
    std::string dir_;
    SettingsBlock saved_{};
};

TEST_F(GameTest, TwoHeadlessRunsOfTheSamePassesGiveTheSameUniverse) {
    const uint64_t first = RunSinglePlayer(60);
    EXPECT_GT(mirrored_, 0) << "the client saw nothing";
    clock.SetMilliseconds(5000000);
    const uint64_t second = RunSinglePlayer(60);
    EXPECT_EQ(first, second);
    clock.SetMilliseconds(5000000);
    const uint64_t shorter = RunSinglePlayer(59);
    EXPECT_NE(first, shorter) << "the universe did not move";
}

TEST_F(GameTest, ThePlayersRecordingToggleRecordsTheFlightIntoAFileThatReadsBack) {
    setenv("QUORVANE_HOME", HomeDir().c_str(), 1);
    plat::ResetFolders();
    BuildScene(4);
    ASSERT_EQ(StartSinglePlayerGame(), 0);
    BeginSinglePlayerLoop();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    EXPECT_FALSE(TheFlightRecorder().Active());
    GetClientSlot(0)->toggleByte = 1;  // what the player's record key (action 88) does
    for (int i = 0; i < 30; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    ASSERT_TRUE(TheFlightRecorder().Active()) << "the systems record carried the wish to the client";
    const int recorded = TheFlightRecorder().Ring().FrameCount();
    EXPECT_GT(recorded, 10);
    GetClientSlot(0)->toggleByte = 0;
    for (int i = 0; i < 30 && TheFlightRecorder().Active(); ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    EXPECT_FALSE(TheFlightRecorder().Active());
    EndSinglePlayerLoop();

    DemoStream demo;
    ASSERT_EQ(demo.Load(HomeDir() + "/FLT000.SCN"), "");
    int frames = 0, objects = 0, sounds = 0;
    while (demo.NextFrame()) {
        ++frames;
        bool ownShip = false;
        for (int tag = demo.ReadTag(); tag != kRecEndOfFrame; tag = demo.ReadTag()) {
            if (tag == kRecOwnShip) {
                OwnShipRecord r;
                ASSERT_TRUE(demo.ReadShipRecord(r));
                ownShip = true;
            } else if (tag == kRecObject) {
                UniMicro e;
                std::memset(&e, 0, sizeof e);
                ASSERT_TRUE(demo.ReadObjectRecord(e));
                if (e.modelBlock) DREXL_FreeHandle(e.modelBlock);
                if (e.modelDiffBlock) DREXL_FreeHandle(e.modelDiffBlock);
                ++objects;
            } else if (tag == kRecSound) {
                // the ships' engine hums, heard by the client and recorded with the frame
                RecordedSound sound;
                ASSERT_TRUE(demo.ReadSoundRecord(sound));
                ++sounds;
            } else {
                FAIL() << "frame " << frames << ": tag " << tag << " was not recorded here";
            }
        }
        EXPECT_TRUE(ownShip) << "frame " << frames;
    }
    EXPECT_GE(frames, recorded);
    EXPECT_GT(objects, frames) << "the mirrored ships are in the frames";
    EXPECT_GT(sounds, 0) << "the ships' engines are heard";
    unsetenv("QUORVANE_HOME");
    plat::ResetFolders();
}

TEST_F(GameTest, AGameStartedAndEndedTwiceLeavesNothingBehind) {
    for (int round = 0; round < 2; ++round) {
        BuildScene(3);
        ASSERT_EQ(StartSinglePlayerGame(), 0) << "round " << round;
        EXPECT_EQ(FieldObjectHolders(), 2);
        EXPECT_NE(FieldObjectsHandle(), 0);
        BeginSinglePlayerLoop();
        for (int i = 0; i < 10; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
        EXPECT_GT(CountMirroredObjects(), 0);
        EndSinglePlayerLoop();
        EXPECT_EQ(FieldObjectHolders(), 0) << "round " << round;
        EXPECT_EQ(FieldObjectsHandle(), 0);
        EXPECT_EQ(UniverseRegistry(), nullptr);
        EXPECT_EQ(Client().state, nullptr);
        EXPECT_EQ(Client().mirror, nullptr);
        EXPECT_EQ(GetClientSlot(0), nullptr);
        const InProcessLink& link = GetInProcessLink();
        EXPECT_EQ(link.endpoints[0].state, 0);
        EXPECT_EQ(link.endpoints[1].state, 0);
        EXPECT_EQ(link.ringA.buffer, nullptr);
    }
}

TEST_F(GameTest, TheQuitFlagEndsTheSinglePlayerLoop) {
    BuildScene(2);
    ASSERT_EQ(StartSinglePlayerGame(), 0);
    BeginSinglePlayerLoop();
    ASSERT_EQ(RunSinglePlayerPass(), 1);
    QuitGameFlag = 1;
    EXPECT_EQ(RunSinglePlayerPass(), 0);
    EndSinglePlayerLoop();
    QuitGameFlag = 0;
    EXPECT_EQ(UniverseRegistry(), nullptr);
}

TEST_F(GameTest, AHostWhosePortIsTakenSaysSoAndDoesNotRun) {
    std::strcpy(SeparateSettings().ip, "127.0.0.1");
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof at;
    getsockname(taken, reinterpret_cast<sockaddr*>(&at), &len);
    LiveSettings().net_game_port = ntohs(at.sin_port);
    LiveSettings().net_dedicatedserver = kServerConsole;
    BuildScene(1);
    HostListenFailed = 0;
    plat::ClearRecordedBoxes();
    EXPECT_EQ(StartHostGame(), 255);
    EXPECT_EQ(HostListenFailed, 1);
    ASSERT_FALSE(plat::RecordedBoxes().empty());
    EXPECT_NE(plat::RecordedBoxes().back().text.find("cannot be listened on"), std::string::npos);
    EXPECT_EQ(UniverseRegistry(), nullptr);
    HostListenFailed = 0;
    close(taken);
}

TEST_F(GameTest, AHostPlaysWithItsOwnClientAndAnswersLanQueries) {
    std::strcpy(SeparateSettings().ip, "127.0.0.1");  // the host binds to loopback only
    std::strcpy(LiveSettings().net_server_name, "Loopback");
    BuildScene(3);
    ASSERT_EQ(StartHostGame(), 0);
    const uint16_t port = HostGamePort();
    ASSERT_NE(port, 0);
    BeginHostLoop();

    const int asker = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(asker, 0);
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(port);
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char wrong[] = "QuorvaneNetQuerZ";
    const char query[] = "QuorvaneNetQuery";
    // An empty datagram first: it is taken off the queue and the query behind it still answered.
    sendto(asker, "", 0, 0, reinterpret_cast<sockaddr*>(&host), sizeof host);
    sendto(asker, wrong, 16, 0, reinterpret_cast<sockaddr*>(&host), sizeof host);
    sendto(asker, query, 16, 0, reinterpret_cast<sockaddr*>(&host), sizeof host);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(RunHostPass(), 1) << "pass " << i;
    EXPECT_GT(CountMirroredObjects(), 0);

    uint8_t reply[128];
    std::vector<int> lengths;
    for (;;) {
        const ssize_t n = recvfrom(asker, reply, sizeof reply, MSG_DONTWAIT, nullptr, nullptr);
        if (n < 0) break;
        lengths.push_back(static_cast<int>(n));
        if (n == kLanServerReplyBytes) {
            EXPECT_EQ(std::memcmp(reply, "QuorvaneServerAK", 16), 0);
            EXPECT_STREQ(reinterpret_cast<const char*>(reply + 16), "Loopback");
        }
    }
    close(asker);
    EXPECT_EQ(lengths, std::vector<int>{kLanServerReplyBytes}) << "one answer, to the query only";

    QuitGameFlag = 1;
    EXPECT_EQ(RunHostPass(), 0);
    EndHostLoop();
    QuitGameFlag = 0;
    SeparateSettings().ip[0] = 0;
    EXPECT_EQ(Client().state, nullptr);
    EXPECT_EQ(GetClientSlot(0), nullptr);
    EXPECT_EQ(FieldObjectHolders(), 0);
    EXPECT_EQ(UniverseRegistry(), nullptr);
}

// --- Host and client in two processes ----------------------------------------------------------

constexpr char kChildPortVariable[] = "QV_LOOPS_CHILD_PORT";

// The child: joins the host on loopback, plays until its mirror holds the picture, then leaves.
TEST_F(GameTest, ChildJoinsPlaysAndLeaves) {
    const char* port = std::getenv(kChildPortVariable);
    if (!port) GTEST_SKIP() << "run by the two-process test";
    plat::SetClock(nullptr);  // the client loop waits on real ticks
    ASSERT_EQ(JoinRemoteGame(kLinkTcp, ResolveHostAddress("127.0.0.1"), static_cast<uint16_t>(std::atoi(port)), "", 0), 0);
    BeginClientLoop();
    int passes = 0;
    while (passes < 2000 && (CountMirroredObjects() < 1 || Client().frameCount < 20)) {
        ASSERT_EQ(RunClientPass(), 1) << "pass " << passes;
        ++passes;
    }
    EXPECT_GE(CountMirroredObjects(), 1);
    QuitGameFlag = 1;
    EXPECT_EQ(RunClientPass(), 0);
    EndClientLoop();
    QuitGameFlag = 0;
    EXPECT_EQ(Client().state, nullptr);
}

// The connect pings and asks for the server's information before it logs in.
TEST_F(GameTest, AHostAndAClientInTwoProcessesExchangePicturesAndTheClientLeaves) {
    plat::SetClock(nullptr);  // both processes run on real time
    std::strcpy(SeparateSettings().ip, "127.0.0.1");  // the host binds to loopback only
    LiveSettings().net_dedicatedserver = kServerConsole;
    BuildScene(4);
    ASSERT_EQ(StartHostGame(), 0);
    const uint16_t port = HostGamePort();
    ASSERT_NE(port, 0);
    BeginHostLoop();

    plat::ChildProcess child(plat::ChildProcess::ThisProgramTest("GameTest.ChildJoinsPlaysAndLeaves"),
                             {{kChildPortVariable, std::to_string(port)}});
    ASSERT_TRUE(child.Started());

    bool sawInGame = false, sawLeave = false, exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(RunHostPass(), 1);
        bool inGame = false;
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
            if (s->state == kSlotInGame) inGame = true;
        if (inGame) sawInGame = true;
        if (sawInGame && !inGame) sawLeave = true;
        if (!exited) exited = child.Exited();
        if (exited && sawLeave) break;
    }
    child.Stop();
    EndHostLoop();
    SeparateSettings().ip[0] = 0;
    EXPECT_TRUE(exited) << "the client did not finish in time";
    EXPECT_TRUE(child.Succeeded()) << "client status " << child.Status();
    EXPECT_TRUE(sawInGame) << "the client never entered the game";
    EXPECT_TRUE(sawLeave) << "the server did not see the client leave";
}

}  // namespace
