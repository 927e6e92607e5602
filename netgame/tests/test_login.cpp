// Client entry over the in-process link and loopback TCP: a login gets its ship at its base,
// every refusal code from a table of bad logins, the scrambled login of a returning player
// (passwords whose scramble holds zero bytes), the leave, and the refused slot's delayed close.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/scramble.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/server_description.h"
#include "netgame/scores.h"
#include "netgame/records/records.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "netgame/tests/support_entry.h"
#include "netgame/tests/support_game.h"
#include "platform/net.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

constexpr int32_t kTraining = 4;

// Player storage and the ban list of a test.
std::string g_storedName, g_storedPassword;
uint32_t g_bannedAddress = 0;
bool StoredPassword(const char* name, char out[9]) {
    if (g_storedName.empty() || g_storedName != name) return false;
    std::memset(out, 0, 9);
    std::strncpy(out, g_storedPassword.c_str(), 8);
    return true;
}
bool IsBanned(uint32_t address) { return g_bannedAddress != 0 && address == g_bannedAddress; }

class Login : public GameNetTest<EntryTest> {
protected:
    void SetUp() override {
        GameContextOptions options;
        options.clientSeed = 7;
        SetUpGame(options);
        if (HasFatalFailure()) return;
        SetHostSettings(kTraining);
        LiveSettings().game_max_ship_value = 0;
        base = MakeHomeBase();
        StartEntryServer();
        GetEntryServices().storedPassword = &StoredPassword;
        GetEntryServices().isAddressBanned = &IsBanned;
        g_storedName.clear();
        g_storedPassword.clear();
        g_bannedAddress = 0;
        LocalJoinResultWord() = kJoinNone;
    }
    void TearDown() override {
        for (COMM_HANDLE* c : clients)
            if (c->link != -1) c->Close();
        StopEntryServer();
        TearDownGame();
    }

    // A fresh server and clean settings for the next case of a table.
    void ResetCase() {
        for (COMM_HANDLE* c : clients)
            if (c->link != -1) c->Close();
        clients.clear();
        ServerCreateSlots(8);
        Server().cutscene = false;
        Server().pendingCloses.clear();
        for (int i = 0; i < CharacterCount(); ++i)
            if (CharacterAt(i)->state == 4) CharacterAt(i)->state = 0;
        if (GalObj* o = universe->Find(kPlayerObjectIdBase)) RemoveObject(o);
        SettingsBlock& s = LiveSettings();
        s.game_type = kTraining;
        s.net_max_players = 8;
        g_storedName.clear();
        g_storedPassword.clear();
        g_bannedAddress = 0;
    }

    static LoginRecord MakeLogin(const char* player, const char* ship, const char* password) {
        return MakeLoginRecord(player, ship, password);
    }
    static void SendLogin(COMM_HANDLE& h, const LoginRecord& l, const char* chosenPassword, uint8_t version = 1) {
        SendLoginMessage(h, l, chosenPassword, version);
    }

    // A client on the in-process link, its slot listening.
    COMM_HANDLE* ConnectInProcess(int slot) {
        ClientSlot* s = GetClientSlot(slot);
        s->control = NeutralControlRecord();
        s->state = kSlotListening;
        EXPECT_EQ(s->link.OpenServer(kLinkInProcess, 0), 0);
        auto* c = new COMM_HANDLE;
        owned.emplace_back(c);
        clients.push_back(c);
        EXPECT_EQ(c->OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
        return c;
    }
    // A client on loopback TCP, accepted by the host's listening slot.
    COMM_HANDLE* ConnectTcp() {
        auto* c = new COMM_HANDLE;
        owned.emplace_back(c);
        clients.push_back(c);
        ConnectTcpClient(*c, [&] { Frame(1); });
        return c;
    }
    void Frame(int hosting) {
        ServerFrame(hosting);
        ++Sim().frame;
    }
    // Runs frames until the client receives a packet; the first message kind, or -1.
    int RunUntilAnswer(COMM_HANDLE& c, int hosting) {
        int kind = -1;
        PumpUntil([&] {
            Frame(hosting);
            if (c.Suck() <= 0) return false;
            kind = c.ReceiveByte();
            return true;
        });
        return kind;
    }

    GalObj* base = nullptr;
    std::vector<COMM_HANDLE*> clients;
    std::vector<std::unique_ptr<COMM_HANDLE>> owned;
};

void ExpectShipAtHomeBase(const ClientSlot& s, const GalObj* base, const char* shipName) {
    ASSERT_EQ(s.state, kSlotInGame);
    const GalObj* ship = SlotPlayerObject(s);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->kind, 0);
    EXPECT_STREQ(ship->name, shipName);
    EXPECT_EQ(+ship->dockedAt, +base->uniqueId);
    EXPECT_EQ(ship->dockingState, 6);
    EXPECT_GT(ship->bayCount, 0);
    const UniverseCharacter* c = CharacterAt(s.characterIndex);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(+c->state, 4);
    EXPECT_EQ(+c->career, 7);
    EXPECT_EQ(+c->ship, +ship->uniqueId);
    EXPECT_EQ(+ship->characterIndex, s.characterIndex);
}

TEST_F(Login, InProcessClientGetsItsShipAtItsBase) {
    COMM_HANDLE* c = ConnectInProcess(0);
    SendLogin(*c, MakeLogin("Jax", "Aurora", ""), nullptr);
    GetClientSlot(0)->navHeader.range = 7;  // whatever the slot held before
    Frame(0);
    const ClientSlot& s = *GetClientSlot(0);
    ExpectShipAtHomeBase(s, base, "Aurora");
    EXPECT_EQ(+SlotPlayerObject(s)->id, kPlayerObjectIdBase);
    EXPECT_EQ(s.viewObject, s.playerObject);
    EXPECT_EQ(s.viewNumber, 1);
    EXPECT_EQ(s.navHeader.range, 25);
}

TEST_F(Login, TcpClientGetsItsShipAtItsBaseAndLeavesCleanly) {
    COMM_HANDLE* c = ConnectTcp();
    SendLogin(*c, MakeLogin("Jax", "Aurora", "secret"), "secret");
    const int kind = RunUntilAnswer(*c, 1);
    EXPECT_NE(kind, 27);
    int slot = -1;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
        if (s->state == kSlotInGame) slot = i;
    ASSERT_GE(slot, 0);
    ExpectShipAtHomeBase(*GetClientSlot(slot), base, "Aurora");
    EXPECT_STREQ(GetClientSlot(slot)->password, "secret");

    const uint32_t ship = GetClientSlot(slot)->playerObject;
    const int character = GetClientSlot(slot)->characterIndex;
    c->SendByte(27);
    c->Flush(0);
    EXPECT_TRUE(PumpUntil([&] {
        Frame(1);
        return GetClientSlot(slot)->state != kSlotInGame;
    }));
    EXPECT_EQ(GetObjectByUniqueId(ship), nullptr);
    EXPECT_EQ(CharacterAt(character)->state, 0);
    EXPECT_FALSE(IsPlayerNameTaken("Jax", "Aurora"));  // the name is free again
}

struct BadLogin {
    const char* what;
    uint8_t reason;
    void (*prepare)(LoginRecord& login, uint8_t& version, Login* test);
};

TEST_F(Login, EachRefusalHasItsReason) {
    const BadLogin cases[] = {
        {"wrong version", kRefuseBadVersion, [](LoginRecord&, uint8_t& v, Login*) { v = 2; }},
        {"wrong password", kRefuseBadPassword,
         [](LoginRecord&, uint8_t&, Login*) { g_storedName = "Jax", g_storedPassword = "other"; }},
        {"banned", kRefuseBanned, [](LoginRecord&, uint8_t&, Login*) { g_bannedAddress = plat::LoopbackAddress(); }},
        {"banned before the password", kRefuseBanned,
         [](LoginRecord&, uint8_t&, Login*) {
             g_storedName = "Jax", g_storedPassword = "other";
             g_bannedAddress = plat::LoopbackAddress();
         }},
        {"full", kRefuseFull, [](LoginRecord&, uint8_t&, Login*) { LiveSettings().net_max_players = 0; }},
        {"bad design", kRefuseBadShip,
         [](LoginRecord& l, uint8_t&, Login*) {
             LiveSettings().game_type = 0;
             l.ship.hullKind = 8;
         }},
        {"bay beyond the hull", kRefuseBadShip,
         [](LoginRecord& l, uint8_t&, Login*) {
             LiveSettings().game_type = 3;
             l.ship.gadgets[0].bay = 60;
         }},
        {"name taken", kRefuseNameTaken,
         [](LoginRecord&, uint8_t&, Login*) {
             const uint16_t i = NewCharacter(-1);
             CharacterAt(i)->state = 4;
             std::strcpy(CharacterAt(i)->name, "jAX");
         }},
        {"cut-scene", kRefuseCutscene, [](LoginRecord&, uint8_t&, Login*) { Server().cutscene = true; }},
    };
    for (const BadLogin& bad : cases) {
        SCOPED_TRACE(bad.what);
        ResetCase();
        LoginRecord login = MakeLogin("Jax", "Aurora", "secret");
        uint8_t version = 1;
        bad.prepare(login, version, this);
        COMM_HANDLE* c = ConnectTcp();
        const bool sendsPassword = g_storedName.empty() && version == 1;
        SendLogin(*c, login, sendsPassword ? "secret" : nullptr, version);
        ASSERT_EQ(RunUntilAnswer(*c, 1), 27);
        EXPECT_EQ(c->ReceiveByte(), bad.reason);
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) EXPECT_NE(s->state, kSlotInGame) << i;
        EXPECT_EQ(GetObjectByUniqueId(0), nullptr);
        EXPECT_EQ(universe->Find(kPlayerObjectIdBase), nullptr);
    }
}

TEST_F(Login, LoopBackClientOfAFullHostCountsAndSecondRemoteIsRefused) {
    LiveSettings().net_max_players = 2;
    COMM_HANDLE* own = ConnectInProcess(0);
    SendLogin(*own, MakeLogin("Host", "HostShip", ""), nullptr);
    Frame(1);
    ASSERT_EQ(GetClientSlot(0)->state, kSlotInGame);
    COMM_HANDLE* first = ConnectTcp();
    SendLogin(*first, MakeLogin("One", "ShipOne", "a"), "a");
    EXPECT_NE(RunUntilAnswer(*first, 1), 27);
    COMM_HANDLE* second = ConnectTcp();
    SendLogin(*second, MakeLogin("Two", "ShipTwo", "b"), "b");
    ASSERT_EQ(RunUntilAnswer(*second, 1), 27);
    EXPECT_EQ(second->ReceiveByte(), kRefuseFull);
}

TEST_F(Login, ReturningPlayerWithZeroBytesInItsScramble) {
    const char* passwords[] = {"abc", "zz", "12345678", ""};
    for (const char* password : passwords) {
        SCOPED_TRACE(password);
        ResetCase();
        g_storedName = "Jax";
        g_storedPassword = password;
        LoginRecord login = MakeLogin("Jax", "Aurora", password);
        // The salt chosen so that bytes 0, 3 and 7 of the scramble are zero.
        ASSERT_NO_FATAL_FAILURE(ScrambleWithZeros(login, password));
        login.returning = 1;
        COMM_HANDLE* c = ConnectTcp();
        SendLogin(*c, login, nullptr);
        EXPECT_NE(RunUntilAnswer(*c, 1), 27);
        bool inGame = false;
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) inGame |= s->state == kSlotInGame;
        EXPECT_TRUE(inGame);
    }
}

TEST_F(Login, RefusedSlotIsNotReusedUntilItsLinkCloses) {
    COMM_HANDLE* c = ConnectTcp();
    int refused = -1;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
        if (s->state == kSlotConnected) refused = i;
    ASSERT_GE(refused, 0);
    SendLogin(*c, MakeLogin("Jax", "Aurora", "x"), "x", 9);
    ASSERT_EQ(RunUntilAnswer(*c, 1), 27);
    EXPECT_EQ(c->ReceiveByte(), kRefuseBadVersion);
    const ClientSlot& s = *GetClientSlot(refused);
    EXPECT_EQ(s.state, kSlotFree);
    EXPECT_NE(s.link.link, -1);  // still open: the client reads why
    // Later messages from the refused client are not read, and its slot is not handed out.
    SendLogin(*c, MakeLogin("Jax", "Aurora", "x"), "x");
    for (int i = 0; i < 10; ++i) {
        Frame(1);
        OpenListenSlot();
    }
    EXPECT_EQ(s.state, kSlotFree);
    for (int i = 0; i < 80; ++i) Frame(1);
    EXPECT_EQ(s.link.link, -1);  // closed after the delay
}

// Asks for the server's information over a link and returns every byte of the answer.
class LoginInfo : public Login {
protected:
    std::vector<uint8_t> AskInformation(COMM_HANDLE& c, const char* name) {
        c.SendByte(40);
        SendString(c, name);
        c.Flush(0);
        std::vector<uint8_t> bytes;
        PumpUntil([&] {
            Frame(1);
            if (c.Suck() <= 0) return false;
            bytes.resize(static_cast<size_t>(c.incoming.Count()));
            c.incoming.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
            return true;
        });
        return bytes;
    }
};

TEST_F(LoginInfo, ServerInformationInItsOrder) {
    InstallScoreServices();
    COMM_HANDLE* own = ConnectInProcess(0);
    SendLogin(*own, MakeLogin("Jax", "Aurora", ""), nullptr);
    Frame(1);
    ASSERT_EQ(GetClientSlot(0)->state, kSlotInGame);
    CreateTeamManager(2);
    GetTeamManager()->AddMember(kPlayerObjectIdBase, 1, false);
    GetTeamManager()->AddMemberScore(kPlayerObjectIdBase, 12);
    GetClientSlot(0)->previousPingStamp = 50;
    GetClientSlot(0)->pingStamp = 57;
    SettingsBlock& s = LiveSettings();
    std::strcpy(s.net_server_name, "Host");
    s.game_type = 0;
    s.game_melee_type = 0;
    g_storedName = "Jax";
    g_storedPassword = "pw";

    COMM_HANDLE* asker = ConnectTcp();
    const std::vector<uint8_t> answer = AskInformation(*asker, "Jax");
    std::vector<uint8_t> expected = {4, 0, 'H', 'o', 's', 't', 17, 0};
    for (char ch : std::string("Melee: Deathmatch")) expected.push_back(static_cast<uint8_t>(ch));
    const std::vector<uint8_t> rest = {
        1, 0,                     // players
        2, 0, 1, 0, 0, 0, 0, 0, 0,  // teams and their free members
        0,                        // not even
        0, 8, 1, 0,               // not dedicated, 8 players at most, stored, melee
        6, 0, 'A', 'u', 'r', 'o', 'r', 'a', 70, 0, 12, 0, 1,
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(answer, expected);

    // Equal teams report 1.
    GetTeamManager()->AddMember(kPlayerObjectIdBase + 5, 0, false);
    asker->incoming.Clear();
    const std::vector<uint8_t> even = AskInformation(*asker, "");
    ASSERT_GT(even.size(), 30u);
    EXPECT_EQ(even[8 + 17 + 2 + 9], 1);
    EXPECT_EQ(even[8 + 17 + 2 + 9 + 3], 0) << "an empty name is not stored";
    DeleteTeamManager();
    RemoveScoreServices();
}

TEST_F(LoginInfo, StoredByteAndLoginAgree) {
    struct Case {
        const char* what;
        bool stored;    // the name is in player storage
        bool taken;     // a player of that name is in the game
        int refusal;    // -1: in game
    };
    const Case cases[] = {
        {"returning player", true, false, -1},
        {"new player", false, false, -1},
        {"taken name", false, true, kRefuseNameTaken},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ResetCase();
        InstallScoreServices();
        if (k.taken) {
            COMM_HANDLE* first = ConnectTcp();
            SendLogin(*first, MakeLogin("Jax", "First", "a"), "a");
            ASSERT_NE(RunUntilAnswer(*first, 1), 27);
        }
        if (k.stored) {
            g_storedName = "Jax";
            g_storedPassword = "pw";
        }
        COMM_HANDLE* c = ConnectTcp();
        const std::vector<uint8_t> answer = AskInformation(*c, "Jax");
        ReaderHandle r;
        r.Feed(answer);
        ServerDescription d{};
        ASSERT_EQ(ReadServerDescription(r.h, d, 0), 0);
        EXPECT_EQ(d.storedPlayer, k.stored ? 1 : 0);
        SendLogin(*c, MakeLogin("Jax", "Aurora", "pw"), d.storedPlayer ? nullptr : "pw");
        const int kind = RunUntilAnswer(*c, 1);
        if (k.refusal < 0) {
            EXPECT_NE(kind, 27);
        } else {
            ASSERT_EQ(kind, 27);
            EXPECT_EQ(c->ReceiveByte(), k.refusal);
        }
        RemoveScoreServices();
    }
}

}  // namespace
