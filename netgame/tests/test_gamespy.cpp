// GameSpy reporting: the answers to browser queries (pieces, packet splits, query ids), the
// validation helpers against vectors computed apart from this code, and the heartbeat to a
// small master on 127.0.0.2 on the fake clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/gamespy.h"
#include "netgame/tests/test_server_fixture.h"
#include "platform/clock.h"

namespace {

// Binding with port 0 lets the kernel choose a free port, and getsockname reads back which one.
// The socket is closed again so that the code under test can bind that port itself.
uint16_t FreeUdpPort(uint32_t address = htonl(INADDR_LOOPBACK)) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = address;
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    close(fd);
    return ntohs(at.sin_port);
}

// The settings and ports are shared by the whole process, so the fixture saves them, sets known
// values that the expected replies quote, and puts them back afterwards.
class GameSpy : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        saved_ = LiveSettings();
        savedSeparate_ = SeparateSettings();
        // Seventeen slots are 0 to 16, which lets a test fill 1 to 16 and reach the maximum of 16
        // players.
        ServerCreateSlots(17);
        SettingsBlock& s = LiveSettings();
        s.net_gamespy_port = FreeUdpPort();
        // The region is both the location in the replies and the index into the master names.
        s.net_gamespy_region = 7;
        s.net_game_port = 4321;
        s.net_max_players = 16;
        s.game_type = 0;
        s.game_melee_type = 0;
        s.game_deathmatch_arena = 1;
        s.game_deathmatch_teams = 0;
        s.game_deathmatch_time = 10;
        s.game_deathmatch_points = 25;
        s.game_max_ship_value = 0;
        s.game_physics = 2;
        s.game_difficulty = 3;
        std::strcpy(s.net_server_name, "Test Server");
        // With the names blank, no heartbeat goes out unless a test fills one in.
        for (auto& m : SeparateSettings().gamespy_masters) m[0] = 0;
        std::strcpy(SeparateSettings().gamespy_key, "Qv3kZ9");
        heartbeatPort_ = GameSpyHeartbeatPort;
        GameSpyHeartbeatPort = FreeUdpPort();
    }
    void TearDown() override {
        // The reporter goes first, while the settings and ports it was started with still stand.
        reporter.reset();
        GameSpyHeartbeatPort = heartbeatPort_;
        LiveSettings() = saved_;
        SeparateSettings() = savedSeparate_;
        ServerHarness::TearDown();
    }
    // The constructor binds the query port and sends the first heartbeat, so settings that matter
    // to either must be in place before this call. Answers then go to `packets` through the sink
    // and not to a socket.
    void Start() {
        reporter = std::make_unique<GameSpyReporter>();
        ASSERT_TRUE(reporter->Active());
        reporter->replySink = [this](const std::string& p) { packets.push_back(p); };
    }
    std::vector<std::string> Ask(const std::string& query) {
        // Dropping the earlier packets means the result holds this query's answer alone. The
        // reporter's query number is not reset: a second Ask gets ids that start with 2.
        packets.clear();
        reporter->AnswerQuery(query.c_str());
        return packets;
    }
    // Builds the linked records a listed player needs: the ship, the slot that names it by id, and
    // a character that the slot names by index. The name must fit the ship's name field.
    GalObj* AddPlayer(int slot, const char* name, int32_t frags, uint8_t kind = 0) {
        GalObj* ship = Make(kind, 1000 * slot, 0, 0, kPlayerObjectIdBase + slot);
        std::strcpy(ship->name, name);
        ClientSlot* s = GetClientSlot(slot);
        s->state = kSlotInGame;
        s->playerObject = ship->uniqueId;
        // The stamps differ by 12 - 7 = 5, which the replies show as a ping of 50.
        s->pingStamp = 12;
        s->previousPingStamp = 7;
        const uint16_t c = NewCharacter(kPlayerCharacterKeyBase + slot);
        CharacterAt(c)->state = 4;
        CharacterAt(c)->frags = frags;
        CharacterAt(c)->career = 2;
        s->characterIndex = c;
        return ship;
    }

    std::unique_ptr<GameSpyReporter> reporter;
    std::vector<std::string> packets;
    SettingsBlock saved_{};
    SeparateSettingStrings savedSeparate_{};
    uint16_t heartbeatPort_ = 0;
};

TEST_F(GameSpy, BasicAloneIsOnePacketWithTheFinalAndQueryIdOne) {
    Start();
    EXPECT_EQ(Ask("\\basic\\"),
              (std::vector<std::string>{"\\gamename\\quorvane\\gamever\\3\\location\\7\\final\\\\queryid\\1.1"}));
    // The closing backslash is optional: the answer is the same, and the first part of the id has
    // moved on to 2. The second part is the packet's number within its answer.
    EXPECT_EQ(Ask("\\basic"), (std::vector<std::string>{
                                  "\\gamename\\quorvane\\gamever\\3\\location\\7\\final\\\\queryid\\2.1"}))
        << "the query number counts every answer";
}

struct QueryCase {
    const char* name;
    std::string query;
    std::string reply;  // the one packet expected
};

// Each row runs on a new fixture with a new reporter, so the expected ids are all 1.1.
class GameSpyQueries : public GameSpy, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(GameSpyQueries, AnswerOnePacket) {
    Start();
    const std::vector<std::string> got = Ask(GetParam().query);
    // Stops the test before got[0] is read from an empty list.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], GetParam().reply);
}

// Whatever the query, the reply still closes with the final mark and an id; a word that is unknown
// or lacks its text just adds no piece. The limits in the rules row are those from SetUp. The
// lambda names the tests, so row names must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, GameSpyQueries,
    ::testing::Values(
        QueryCase{"NoKnownWord", "\\hello\\world\\", "\\final\\\\queryid\\1.1"},
        QueryCase{"EmptyQuery", "", "\\final\\\\queryid\\1.1"},
        QueryCase{"SecureWithoutChallenge", "\\secure\\", "\\final\\\\queryid\\1.1"},
        // "ABCDEF" under the key "Qv3kZ9": 0e af d8 5e 96 87, in Base64 "Dq/YXpaH".
        QueryCase{"SecureWithChallenge", "\\secure\\ABCDEF", "\\validate\\Dq/YXpaH\\final\\\\queryid\\1.1"},
        // A longer challenge uses its first six characters only.
        QueryCase{"SecureLongChallenge", "\\secure\\ABCDEFGHIJKLMNOPQRSTUVWXYZ" + std::string(200, 'z'),
                  "\\validate\\Dq/YXpaH\\final\\\\queryid\\1.1"},
        // A short challenge is filled with zero bytes: "x" then five zeros.
        QueryCase{"SecureShortChallenge", "\\secure\\x", "\\validate\\gNwAuj7v\\final\\\\queryid\\1.1"},
        QueryCase{"EchoWord", "\\echo\\ping me", "\\echo\\ping me\\final\\\\queryid\\1.1"},
        QueryCase{"EchoWithoutText", "\\echo", "\\final\\\\queryid\\1.1"},
        QueryCase{"RulesOfADeathmatch", "\\rules\\",
                  "\\teamplay\\0\\timelimit\\10\\fraglimit\\25\\maxshipval\\0\\physics\\2\\difficulty\\3\\final\\"
                  "\\queryid\\1.1"},
        QueryCase{"WordsMatchByTheirStart", "\\basicstuff", "\\gamename\\quorvane\\gamever\\3\\location\\7\\final\\\\queryid\\1.1"}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(GameSpy, AnEchoOf1350IsSentAndOneOf1351IsNot) {
    Start();
    const std::string fits(1350, 'e');
    std::string all;
    // The packets are joined before the search because the long echo may not share one with the
    // final mark.
    for (const std::string& p : Ask("\\echo\\" + fits)) all += p;
    EXPECT_NE(all.find("\\echo\\" + fits), std::string::npos);
    all.clear();
    // One character more drops the whole echo and does not shorten it, but the query is still
    // answered and counted, hence the id 2.1.
    for (const std::string& p : Ask("\\echo\\" + fits + "e")) all += p;
    EXPECT_EQ(all.find("\\echo\\"), std::string::npos);
    EXPECT_EQ(all, "\\final\\\\queryid\\2.1");
}

TEST_F(GameSpy, InfoNamesTheServerWithSlashesAndCountsNoSpectators) {
    // A backslash separates fields in a reply, so one inside a name would split it. Names are sent
    // with a slash in its place.
    std::strcpy(LiveSettings().net_server_name, "Back\\slash");
    AddPlayer(1, "Alpha", 3);
    // The spectator sits between two players, so the pilot of slot 3 must come out as player_2:
    // the numbers count listed players, not slots.
    AddPlayer(2, "Watcher", 0, kSpectatorKind);
    AddPlayer(3, "Bra\\vo", 5);
    Start();
    // Two words in one query; both pieces come back in the same packet.
    const std::vector<std::string> got = Ask("\\info\\\\players\\");
    ASSERT_EQ(got.size(), 1u);
    const std::string& r = got[0];
    EXPECT_NE(r.find("\\hostname\\Back/slash\\hostport\\4321\\mapname\\"), std::string::npos) << r;
    EXPECT_NE(r.find("\\numplayers\\2\\maxplayers\\16\\gamemode\\openplaying"), std::string::npos) << r;
    EXPECT_NE(r.find("\\player_1\\Alpha\\frags_1\\3\\ping_1\\50\\team_1\\"), std::string::npos) << r;
    EXPECT_NE(r.find("\\player_2\\Bra/vo\\frags_2\\5\\"), std::string::npos) << r;
    EXPECT_NE(r.find("\\career_1\\"), std::string::npos) << r;
    EXPECT_EQ(r.find("Watcher"), std::string::npos) << r;
    EXPECT_EQ(r.find("player_3"), std::string::npos) << r;
}

TEST_F(GameSpy, AFullServersStatusIsSplitWithRisingPacketNumbers) {
    for (int slot = 1; slot <= 16; ++slot) {
        // The long tail makes sixteen players overflow one packet. The longest name is "Pilot16"
        // and 20 letters, 27 in all, so the cut at 29 shortens none of them.
        const std::string name = "Pilot" + std::to_string(slot) + std::string(20, 'x');
        AddPlayer(slot, name.substr(0, 29).c_str(), slot);
    }
    Start();
    const std::vector<std::string> got = Ask("\\status\\");
    ASSERT_GE(got.size(), 2u);
    std::string joined;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string id = "\\queryid\\1." + std::to_string(i + 1);
        // The limit applies to the body: the packet less its id stays under 1350 characters.
        EXPECT_LT(got[i].size(), 1350u + id.size()) << i;
        ASSERT_GE(got[i].size(), id.size());
        EXPECT_EQ(got[i].substr(got[i].size() - id.size()), id) << "packet " << i << " ends with its id";
        const bool last = i + 1 == got.size();
        // The final mark tells the asker that the answer is complete, so it must be in the last
        // packet and in no earlier one.
        EXPECT_EQ(got[i].find("\\final\\") != std::string::npos, last) << i;
        // The ids are stripped so that a piece cut by a packet boundary would show up in the
        // joined text.
        joined += got[i].substr(0, got[i].size() - id.size());
    }
    // The piece that did not fit starts the next packet: nothing is lost or cut.
    for (int n = 1; n <= 16; ++n)
        EXPECT_NE(joined.find("\\player_" + std::to_string(n) + "\\Pilot" + std::to_string(n)), std::string::npos) << n;
    // The second packet opens with a backslash, so the split fell between fields and not inside a
    // value.
    EXPECT_EQ(got[1].rfind("\\", 0), 0u);
    EXPECT_EQ(joined.find("\\gamename\\quorvane"), 0u);
}

TEST(GameSpyHelpers, KeyedStreamAndBase64MatchVectorsComputedApart) {
    struct Case {
        std::string data, key, hex, base64;
    };
    // The row with zero bytes gives its length, because a plain literal would end at the first
    // zero. Base64 cuts three bytes into four groups of six bits: 0e af d8 gives 3, 42, 63 and 24,
    // which are "Dq/Y".
    const Case cases[] = {
        {"ABCDEF", "Qv3kZ9", "0eafd85e9687", "Dq/YXpaH"},
        {std::string("x\0\0\0\0\0", 6), "Qv3kZ9", "80dc00ba3eef", "gNwAuj7v"},
        {"ABCDEF", "", "c50e1ae8036e", "xQ4a6ANu"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.data.begin(), c.data.end());
        // The stream changes the bytes in place, so the Base64 below is taken from the result and
        // not from the plain data.
        GameSpyKeyedStream(bytes.data(), bytes.size(), c.key.c_str());
        char hex[32] = {};
        // Two digits a byte, with room for the terminator that the next round overwrites.
        for (size_t i = 0; i < bytes.size(); ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
        EXPECT_EQ(std::string(hex), c.hex) << c.key;
        char out[16];
        Base64Encode(bytes.data(), bytes.size(), out);
        EXPECT_EQ(std::string(out), c.base64);
    }
    // A short last group is filled with zero bytes and gives four characters, no "=".
    const uint8_t five[] = {0x00, 0xFF, 0x10, 0x80, 0x01};
    char out[16];
    Base64Encode(five, sizeof five, out);
    EXPECT_STREQ(out, "AP8QgAEA");
    // Empty input still writes the terminator, which clears the text left from the call above.
    Base64Encode(five, 0, out);
    EXPECT_STREQ(out, "");
}

// --- The heartbeat ------------------------------------------------------------------------------

class Heartbeat : public GameSpy {
protected:
    // Stands up a small master on its own loopback address with a port chosen by the kernel, and
    // points the reporter's master port at it. This has to happen before Start, whose constructor
    // sends the first heartbeat.
    void SetUp() override {
        GameSpy::SetUp();
        master_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = inet_addr("127.0.0.2");
        ASSERT_EQ(bind(master_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        socklen_t len = sizeof at;
        getsockname(master_, reinterpret_cast<sockaddr*>(&at), &len);
        masterPort_ = GameSpyMasterPort;
        GameSpyMasterPort = ntohs(at.sin_port);
        // A fixed starting time well above zero; the tests then move it by exact steps.
        clock.SetMilliseconds(5000000);
    }
    void TearDown() override {
        close(master_);
        GameSpyMasterPort = masterPort_;
        GameSpy::TearDown();
    }
    // The heartbeats the master has received.
    std::vector<std::string> Received() {
        // Polls without blocking, so silence gives an empty list after 50 tries of 2 ms, about a
        // tenth of a second. Once something has arrived, the first miss ends the wait.
        std::vector<std::string> got;
        char buffer[2048];
        for (int tries = 0; tries < 50; ++tries) {
            const ssize_t n = recv(master_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n >= 0) {
                got.emplace_back(buffer, static_cast<size_t>(n));
                // Leaves nine more tries after each datagram.
                tries = 40;  // drain what else waits, briefly
                continue;
            }
            if (!got.empty()) break;
            usleep(2000);
        }
        return got;
    }
    int master_ = -1;
    uint16_t masterPort_ = 0;
    // The clock is declared before the scope that refers to it, since members are destroyed in
    // reverse order. Both exist before SetUp runs, so the reporter sees the fake time from its
    // start.
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
};

TEST_F(Heartbeat, GoesToTheRegionsMasterAtStartAndEveryFiveMinutes) {
    // Index 7 is the region from SetUp.
    std::strcpy(SeparateSettings().gamespy_masters[7], "127.0.0.2");
    Start();
    const std::string beat = "\\heartbeat\\" + std::to_string(LiveSettings().net_gamespy_port) + "\\gamename\\quorvane";
    // Nothing has called Serve yet: this one was sent by the constructor.
    EXPECT_EQ(Received(), std::vector<std::string>{beat});
    // 299990 and the later 10 add up to 300000 ms, so the beat is due exactly at five minutes and
    // not 10 ms earlier.
    clock.Advance(299990);
    reporter->Serve();
    EXPECT_TRUE(Received().empty()) << "not before five minutes";
    clock.Advance(10);
    reporter->Serve();
    EXPECT_EQ(Received(), std::vector<std::string>{beat});
}

TEST_F(Heartbeat, NoMasterNamedSendsNothing) {
    std::strcpy(SeparateSettings().gamespy_masters[6], "127.0.0.2");  // another region's
    Start();
    // Twice the interval, so a beat that was merely late would show as well.
    clock.Advance(600000);
    reporter->Serve();
    EXPECT_TRUE(Received().empty());
}

TEST_F(Heartbeat, AFailedSendIsTriedAgainAfterOneMinute) {
    std::strcpy(SeparateSettings().gamespy_masters[7], "127.0.0.2");
    std::vector<uint32_t> tries;
    // The lambda below captures this by reference, so changing it later decides whether the next
    // send fails.
    int result = -1;
    reporter.reset();
    // The first heartbeat goes out in the constructor, before a seam can be set: it reaches the
    // master; the later ones go through the seam.
    Start();
    // Takes the constructor's heartbeat off the master's socket, so what is counted from here on
    // comes through the seam.
    Received();
    reporter->heartbeatSend = [&](const std::string&, uint32_t address) {
        tries.push_back(address);
        return result;
    };
    // The regular beat falls due and fails. The retry is then timed from this attempt: 59990 ms is
    // too early, and 10 more make the minute.
    clock.Advance(300000);
    reporter->Serve();
    ASSERT_EQ(tries.size(), 1u);
    // The address reaches the seam in network byte order, the form inet_addr returns.
    EXPECT_EQ(tries[0], inet_addr("127.0.0.2"));
    clock.Advance(59990);
    reporter->Serve();
    EXPECT_EQ(tries.size(), 1u) << "not before a minute";
    result = 0;
    clock.Advance(10);
    reporter->Serve();
    EXPECT_EQ(tries.size(), 2u);
    // Another minute would bring a retry if the last send had failed; after the good one the next
    // beat is five minutes off.
    clock.Advance(60000);
    reporter->Serve();
    EXPECT_EQ(tries.size(), 2u) << "after a good send the full interval";
}

TEST_F(Heartbeat, AQueryDatagramIsAnsweredToItsSender) {
    Start();
    // Without the sink the answer goes out through the real socket, which is what this test is
    // about.
    reporter->replySink = nullptr;
    const int asker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(LiveSettings().net_gamespy_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char query[] = "\\basic\\";
    // The terminator is not sent. The asker is not bound, so the kernel gives it a port here, and
    // the reply must come back to that port.
    ASSERT_GT(sendto(asker, query, sizeof query - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    char buffer[2048];
    ssize_t n = -1;
    for (int i = 0; i < 200 && n < 0; ++i) {
        // Serve is called on each round because the datagram may not have arrived at the first;
        // the limit of 200 rounds keeps a missing answer from hanging the test.
        reporter->Serve();
        n = recv(asker, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) usleep(2000);
    }
    close(asker);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
              "\\gamename\\quorvane\\gamever\\3\\location\\7\\final\\\\queryid\\1.1");
}

TEST_F(GameSpy, ATakenQueryPortLeavesTheReporterInactive) {
    const int taken = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(LiveSettings().net_gamespy_port));
    // Holds the very port the settings name, so the reporter's own bind must fail.
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Built directly and not through Start, which insists on an active reporter. A failed bind is
    // told by Active() and the constructor still returns.
    GameSpyReporter blocked;
    EXPECT_FALSE(blocked.Active());
    close(taken);
}

}  // namespace
