// A hosted game over the in-process link with two players: the moves of the first are logged as
// the docking and jump code logs them, and the second (Earth) picks the ship on its tracking
// screen and reads the moves in order with their places; a posted headline reaches the first
// player as a notice and lists in its news.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netgame/tests/test_server_fixture.h"
#include "story/services.h"

namespace {

// Runs the story services on top of the server harness and checks what the scripted players
// receive. A test joins its clients, gives their slots characters, places objects and logs moves,
// then calls Frame so that requests and answers cross the links. Server and client sides live in
// one process, so a test writes the server's tracking log directly and afterwards reads the
// client's screen model directly. The harness starts first and stops last, with the client
// services ended before the server ones.
class StoryGame : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        StoryServerStart();
        StoryClientStart();
    }
    void TearDown() override {
        StoryClientEnd();
        StoryServerEnd();
        ServerHarness::TearDown();
    }
    // Ties a fresh character to the slot and to the slot's player object; both need the same
    // index. Call it after the slot has joined, since the player object is dereferenced here. A
    // failed ASSERT leaves only this helper, not the calling test.
    void Character(int slot, int career) {
        const uint16_t c = NewCharacter(kPlayerObjectIdBase + slot);
        ASSERT_NE(c, kNoCharacter);
        UniverseCharacter* ch = CharacterAt(c);
        ch->state = 4;
        ch->career = static_cast<uint8_t>(career);
        ch->newsNotices = 1;
        std::snprintf(ch->name, sizeof ch->name, "Player %d", slot);
        GetClientSlot(slot)->characterIndex = c;
        SlotPlayerObject(*GetClientSlot(slot))->characterIndex = c;
    }
    GalObj* Place(int kind, const char* name) {
        GalObj* o = Make(kind, 400000, 0, 0);
        std::snprintf(o->name, sizeof o->name, "%s", name);
        o->characterIndex = kNoCharacter;
        return o;
    }
    // A dock or undock passes an empty `from`, so its place travels in secondPlace; a jump fills
    // both, origin first. Fields not set here stay zero.
    void Log(const char* ship, const char* commander, int32_t kind, const char* from, const char* at, uint32_t time) {
        TrackingLogEntry e{};
        e.time = time;
        std::snprintf(e.place, sizeof e.place, "%s", from);
        std::snprintf(e.secondPlace, sizeof e.secondPlace, "%s", at);
        e.kind = kind;
        LogShipMove(*ServerTrackingInfo(), ship, commander, e, false, false, SimRandom());
    }
    // A second player over loopback TCP (the in-process link is the local player's).
    void JoinTcp(ScriptedClient& remote, ScriptedClient& local, int slot) {
        // The port to dial is read back from the low 16 bits of the slot's link, so the test needs
        // no fixed port number.
        ClientSlot* s = GetClientSlot(slot);
        ASSERT_EQ(s->link.OpenServer(kLinkTcp, 0), 0);
        s->state = kSlotListening;
        ASSERT_TRUE(remote.ConnectTcp(GetTcpSlotPort(s->link.link & 0xFFFF)));
        // At most 200 rounds with a 1 ms sleep in each, ending early once the slot connects. The
        // local player keeps sending control and running frames meanwhile; the assert after the
        // loop reports a timeout.
        for (int i = 0; i < 200 && s->state != kSlotConnected; ++i) {
            PumpMessages();
            local.Control();
            Frame(local, 1);
            plat::GetClock().Sleep(1);
        }
        ASSERT_EQ(s->state, kSlotConnected);
        remote.Login();
        remote.Flush();
        for (int i = 0; i < 200 && s->state != kSlotInGame; ++i) {
            PumpMessages();
            local.Control();
            Frame(local, 1);
            plat::GetClock().Sleep(1);
        }
        ASSERT_EQ(s->state, kSlotInGame);
    }
    // The wording of the data set's tracking texts.
    static std::string Texts(const char* id) {
        // An unknown id gives an empty string. The first %s of each log text stands before the
        // places, and the tests search for the words after it, so its value is not pinned.
        const std::string k = id;
        if (k == "VSShip") return "Ship";
        if (k == "Commander") return "Commander";
        if (k == "NoTrackInfo") return "No movements on record";
        if (k == "JumpLog") return "%s: jumped from %s to %s";
        if (k == "DockLog") return "%s: docked at %s";
        if (k == "UndockLog") return "%s: undocked from %s";
        return "";
    }
    static TrackingSend SendFrom(ScriptedClient& client) {
        // The kind byte goes in front of the body. The client is captured by reference and must
        // outlive the returned function.
        return [&client](uint8_t kind, const std::vector<uint8_t>& body) {
            std::vector<uint8_t> m{kind};
            m.insert(m.end(), body.begin(), body.end());
            client.Raw(m);
        };
    }
};

TEST_F(StoryGame, AnEarthPlayerTracksAnotherPlayersMoves) {
    // Makes local time conversions the same on every machine; tzset applies the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    ScriptedClient flyer, tracker;
    // The tracker joins first because JoinTcp runs its frames through an already joined local
    // client.
    JoinInProcess(tracker, 0);
    JoinTcp(flyer, tracker, 1);
    Character(0, 7);
    Character(1, 2);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(1));
    // The log is kept under the ship's name, so the object must carry the same name as the entries
    // logged below.
    std::strcpy(ship->name, "Kestrel");
    Place(2, "Port Ennis");
    Place(3, "Gate Nine");
    // Docking, undocking and a jump, as the docking and gate code log them.
    Log("Kestrel", "Player 1", kTrackDock, "", "Port Ennis", 100);
    Log("Kestrel", "Player 1", kTrackUndock, "", "Port Ennis", 160);
    Log("Kestrel", "Player 1", kTrackJump, "Gate Nine", "Gate Ten", 220);

    TrackingScreenModel& screen = ClientTrackingScreen();
    screen.texts = &Texts;
    OpenTrackingScreen(screen, SendFrom(tracker));
    // Clears what was received so far, not the request just queued, so the count of 135 covers
    // this frame alone.
    tracker.Clear();
    Frame(tracker);
    ASSERT_FALSE(tracker.broken);
    EXPECT_EQ(tracker.Count(135), 1);
    std::vector<std::string> names;
    for (const TrackingListEntry& t : screen.targets) names.push_back(t.name);
    // Bases always; of the ships only the one that has moved (the tracker's own has not).
    ASSERT_EQ(names.size(), 3u);
    // The list order is not assumed. A missing name would give row 3, which the next assert stops
    // before it is used as an index.
    const int row = static_cast<int>(std::find(names.begin(), names.end(), "Kestrel") - names.begin());
    ASSERT_LT(row, 3);
    EXPECT_NE(std::find(names.begin(), names.end(), "Port Ennis"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Gate Nine"), names.end());
    EXPECT_STREQ(screen.targets[row].commander, "Player 1");

    TrackingListCommand(screen, 0, 13, row, SendFrom(tracker));
    tracker.Clear();
    Frame(tracker);
    ASSERT_FALSE(tracker.broken);
    ASSERT_EQ(tracker.Count(86), 1);
    // Two heading rows plus three moves, oldest first: dock at 100, undock at 160, jump at 220.
    ASSERT_EQ(screen.logRows.size(), 5u);
    EXPECT_EQ(screen.logRows[0], "Ship: Kestrel   ");
    EXPECT_EQ(screen.logRows[1], "Commander: Player 1   ");
    EXPECT_NE(screen.logRows[2].find("docked at Port Ennis"), std::string::npos) << screen.logRows[2];
    EXPECT_NE(screen.logRows[3].find("undocked from Port Ennis"), std::string::npos) << screen.logRows[3];
    EXPECT_NE(screen.logRows[4].find("jumped from Gate Nine to Gate Ten"), std::string::npos) << screen.logRows[4];
    EXPECT_EQ(screen.logRows[4].substr(screen.logRows[4].size() - 3), "   ");
    CloseTrackingScreen(screen);
}

TEST_F(StoryGame, APirateWithoutTheDeviceSeesOnlyBasesAndNoMoves) {
    ScriptedClient pirate;
    JoinInProcess(pirate, 0);
    Character(0, 1);
    Place(2, "Port Ennis");
    GalObj* other = Place(1, "Kestrel");
    (void)other;
    // The ship does have a move on record, so its absence from the list below comes from who is
    // asking, not from an empty log.
    Log("Kestrel", "", kTrackDock, "", "Port Ennis", 100);
    TrackingScreenModel& screen = ClientTrackingScreen();
    screen.texts = &Texts;
    OpenTrackingScreen(screen, SendFrom(pirate));
    Frame(pirate);
    ASSERT_FALSE(pirate.broken);
    ASSERT_EQ(screen.targets.size(), 1u);
    EXPECT_STREQ(screen.targets[0].name, "Port Ennis");
    // Asking for the ship's log by name anyway: count 0, with the names.
    uint8_t name[30] = "Kestrel";
    // The ask is the kind byte and the full 30-byte name, 31 bytes in all; the bytes after the
    // seven letters are zero.
    std::vector<uint8_t> ask{86};
    ask.insert(ask.end(), name, name + 30);
    pirate.Raw(ask);
    pirate.Clear();
    Frame(pirate);
    ASSERT_FALSE(pirate.broken);
    ASSERT_EQ(pirate.Count(86), 1);
    EXPECT_EQ(screen.logRows.back().find("No movements"), 0u) << screen.logRows.back();
}

TEST_F(StoryGame, AShortTrackingAskDropsOnlyThatPlayer) {
    ScriptedClient rude;
    JoinInProcess(rude, 0);
    // Three name bytes where the ask above carries 30. The slot must leave the in-game state.
    rude.Raw({86, 'K', 'e', 's'});
    Frame(rude);
    EXPECT_NE(GetClientSlot(0)->state, kSlotInGame);
}

TEST_F(StoryGame, APostedHeadlineNotifiesAndListsInTheNews) {
    ScriptedClient pirate;
    JoinInProcess(pirate, 0);
    Character(0, 1);
    ASSERT_TRUE(PostNewsHeadline(5, 2));
    // Cleared before the request and the frame, so one frame must bring both the notice (88) and
    // the answer to the news request (124).
    pirate.Clear();
    pirate.Raw({124});
    Frame(pirate);
    ASSERT_FALSE(pirate.broken);
    EXPECT_EQ(pirate.Count(88), 1);
    ASSERT_EQ(pirate.Count(124), 1);
    EXPECT_EQ(pirate.news.active[5], 1);
    // The lambda supplies the wording, so the test needs no headline texts; only slot 5 is active
    // and gives a row.
    const std::vector<NewsRow> rows =
        BuildNewsRows(pirate.news, pirate.newsRead, 1, 0, [](int slot) { return "Bulletin " + std::to_string(slot); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].slot, 5);
    EXPECT_EQ(rows[0].text.substr(0, 2), " *");
}

}  // namespace
