// Scores and teams: the team manager's members, awards and threshold events, the score list and
// its changes kept in step between the server and a client over the in-process link, the
// player list, and the client's bounds on what the server sends.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/scores.h"
#include "netgame/server/player_messages.h"
#include "netgame/tests/test_server_fixture.h"

namespace {

// The event sink is a plain function, so what it records has to live at file level. The list
// outlives a test, which is why both fixtures clear it in SetUp before they install the sink.
std::vector<int32_t> g_events;
void RecordEvent(int32_t event) { g_events.push_back(event); }

class TeamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        SetScoreEventSink(&RecordEvent);
    }
    void TearDown() override {
        SetScoreEventSink(nullptr);
        DeleteTeamManager();
    }
};

TEST_F(TeamsTest, MembersJoinTheirTeamsAndOutsideNumbersAreRefused) {
    // Three teams make 0, 1 and 2 the valid numbers. A successful join returns the team the member
    // ends up in, which need not be the one asked for.
    TeamManager teams(3);
    EXPECT_EQ(teams.AddMember(1, 0, false), 0);
    EXPECT_EQ(teams.AddMember(2, 0, true), 0);
    EXPECT_EQ(teams.AddMember(3, 1, false), 1);
    EXPECT_EQ(teams.AddMember(3, 2, false), 1) << "a member keeps its team";
    EXPECT_EQ(teams.AddMember(6, 2, false), 2);
    // -1 and 3 lie just outside the range on either side. The member ids work out as 9, 13 and
    // 265, none of them in use, so a refusal can only come from the team number.
    for (int bad : {-1, 3, 255}) {
        EXPECT_EQ(teams.AddMember(10 + bad, bad, false), -1) << bad;
        EXPECT_EQ(teams.GetFreeCount(bad), -1) << bad;
        EXPECT_EQ(teams.AddTeamScore(bad, 5), -1) << bad;
    }
    // Members 1, 2, 3 and 6 are in. The second join of member 3 and the three refused ones have
    // added nothing.
    EXPECT_EQ(teams.MemberCount(), 4);
    // Team 0 holds member 1 and the fixed member 2. The free count leaves fixed members out, so it
    // is 1 while the team's size is 2.
    EXPECT_EQ(teams.GetFreeCount(0), 1);
    EXPECT_EQ(teams.Team(0).fixedMembers, 1);
    // Teams of 2, 1 and 1: the smallest first of equals is team 1.
    EXPECT_EQ(teams.AddToSmallestTeam(4), 1);
    // Member 4 has just brought the teams to 2, 2 and 1, so team 2 is now the only smallest one.
    EXPECT_EQ(teams.AddToSmallestTeam(5), 2);
    // Six members become five, and team 0 keeps only its fixed member. A member that is gone
    // answers -1 for both team and score, so -1 has to be told apart from a real score by the
    // caller.
    teams.RemoveMember(1);
    EXPECT_EQ(teams.GetTeam(1), -1);
    EXPECT_EQ(teams.GetScore(1), -1);
    EXPECT_EQ(teams.Team(0).members, 1);
    EXPECT_EQ(teams.MemberCount(), 5);
}

TEST_F(TeamsTest, FixedMembersTakeNoAwardsButCountTowardTheThreshold) {
    TeamManager teams(2);
    teams.AddMember(100, 0, true);
    teams.AddMember(101, 0, true);
    teams.AddMember(200, 1, false);
    // The first number is the score to reach and the second is the value handed to the event sink
    // when it is reached.
    teams.SetThresholdEvent(10, 5);
    // The 0 returned here says that the team number was accepted, not that anybody gained points.
    // Both members of team 0 are fixed, so the 50 reaches no one and the threshold of 10 stays out
    // of reach.
    EXPECT_EQ(teams.AddTeamScore(0, 50), 0);
    EXPECT_EQ(teams.GetScore(100), 0);
    EXPECT_FALSE(teams.AddMemberScore(100, 6)) << "a fixed member is not awarded one by one either";
    EXPECT_TRUE(g_events.empty());

    // The fixed members' own scores count: reset and give them some by the team sum route.
    teams.ResetScores();
    // 9 is one short of the threshold, so the sink stays silent. The next single point makes
    // exactly 10 and fires, which shows that reaching the number is enough.
    EXPECT_TRUE(teams.AddMemberScore(200, 9));
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(teams.AddMemberScore(200, 1));
    EXPECT_EQ(g_events, std::vector<int32_t>{5});
    // Every later change while at or above it fires again.
    EXPECT_TRUE(teams.AddMemberScore(200, 1));
    // The award to a whole team goes through the same threshold check as one to a single member.
    // The list then holds three events: one at 10, one for the extra point and one for this award.
    EXPECT_EQ(teams.AddTeamScore(1, 3), 0);
    EXPECT_EQ(g_events, (std::vector<int32_t>{5, 5, 5}));
}

TEST_F(TeamsTest, ColoursAndTheirNames) {
    // Red sits in the low byte and blue in the third, which agrees with the paint colours of the
    // team game test below: team 0 gets r 255 and team 1 gets b 255. Team 4, 0x5032AA, is
    // therefore red 170, green 50, blue 80.
    EXPECT_EQ(GetTeamColor(0), 0x0000FFu);
    EXPECT_EQ(GetTeamColor(1), 0xFF0000u);
    EXPECT_EQ(GetTeamColor(4), 0x5032AAu);
    // A number without a colour, whether too high or negative, gives 0 instead of reading outside
    // the table.
    EXPECT_EQ(GetTeamColor(8), 0u);
    EXPECT_EQ(GetTeamColor(-1), 0u);
}

TEST(ScoreOrder, HigherFirstThenNameByUnsignedBytes) {
    auto entry = [](const char* name, int32_t score) {
        // The entry starts zeroed and at most size minus one bytes are copied, so the name stays
        // terminated even if it fills the field.
        ScoreEntry e{};
        std::strncpy(e.name, name, sizeof e.name - 1);
        e.score = score;
        return e;
    };
    // Four names tie at 5 to test the byte order. 'B' (0x42) comes before 'a' (0x61), so case
    // counts. 0xC9 is negative as a signed char and would then sort first of the four; compared
    // unsigned it comes last of them.
    std::vector<ScoreEntry> list = {entry("bravo", 5), entry("\xC9lan", 5), entry("alpha", 5), entry("zed", 9),
                                    entry("Bravo", 5), entry("low", -2)};
    SortScoreList(list);
    std::vector<std::string> names;
    for (const ScoreEntry& e : list) names.emplace_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"zed", "Bravo", "alpha", "bravo", "\xC9lan", "low"}));
}

// ---- Over the in-process link ----

class ScoresServer : public ServerHarness {
protected:
    void SetUp() override {
        // The harness has to be up before the score services are installed. The client's two lists
        // are global, so they are emptied here lest a test see rows from the one before.
        ServerHarness::SetUp();
        InstallScoreServices();
        g_events.clear();
        SetScoreEventSink(&RecordEvent);
        ClientScores() = ClientScoreList{};
        ClientPlayers() = ClientPlayerList{};
    }
    void TearDown() override {
        SetScoreEventSink(nullptr);
        RemoveScoreServices();
        // The team tests create the manager and leave its deletion to this line. One left behind
        // would carry its teams and members into the next test.
        DeleteTeamManager();
        ResetClientLists();
        ServerHarness::TearDown();
    }

    // A slot in the game without a link of its own: a ship (or spectator) of that name and a
    // player character with these frags.
    GalObj* AddPlayer(int slot, const char* name, int32_t frags, uint8_t kind = 0, uint8_t characterState = 4) {
        // The ship's id is the player base plus the slot, and the team manager knows its members
        // by that id. Slot 2, for example, stands at x 2000 with id base + 2.
        GalObj* ship = Make(kind, 1000 * slot, 0, 0, kPlayerObjectIdBase + slot);
        std::strcpy(ship->name, name);
        ClientSlot* s = GetClientSlot(slot);
        s->state = kSlotInGame;
        s->playerObject = ship->uniqueId;
        const uint16_t c = NewCharacter(kPlayerCharacterKeyBase + slot);
        CharacterAt(c)->state = characterState;
        CharacterAt(c)->frags = frags;
        std::strcpy(CharacterAt(c)->name, name);
        // Slot and ship both point at the character, but the character's own ship field is not
        // filled in here. A test that goes from character to ship has to set it itself.
        s->characterIndex = c;
        ship->characterIndex = c;
        return ship;
    }
    void Deliver(ScriptedClient& client) {
        // Only the link is flushed and read; no server frame runs. What the client receives is
        // thus the result of the direct calls made just before. A failed assertion here ends this
        // helper, not the test that called it.
        GetClientSlot(0)->link.Flush(0);
        client.Receive();
        ASSERT_FALSE(client.broken);
    }
    static std::vector<std::pair<std::string, int32_t>> Rows(std::vector<ScoreEntry> list, bool sort) {
        // The list is taken by value, so sorting it leaves the caller's list as it was. Passing
        // false keeps the order as found, which is how a test sees whether the client keeps its
        // own rows sorted.
        if (sort) SortScoreList(list);
        std::vector<std::pair<std::string, int32_t>> rows;
        for (const ScoreEntry& e : list) rows.emplace_back(e.name, +e.score);
        return rows;
    }
};

TEST_F(ScoresServer, ChangesLandOnTheSameRowOnBothEnds) {
    ScriptedClient client;
    JoinInProcess(client, 0);
    // The client's own ship takes a character too.
    GalObj* own = SlotPlayerObject(*GetClientSlot(0));
    std::strcpy(own->name, "Bravo");
    const uint16_t c = NewCharacter(kPlayerCharacterKeyBase);
    CharacterAt(c)->state = 4;
    CharacterAt(c)->frags = 5;
    GetClientSlot(0)->characterIndex = c;
    own->characterIndex = c;
    GalObj* alpha = AddPlayer(1, "Alpha", 5);
    GalObj* charlie = AddPlayer(2, "Charlie", 3);
    AddPlayer(3, "Watcher", 0, kSpectatorKind);

    // Subscribing sends the whole list at once. Alpha and Bravo tie at 5 and stand in name order,
    // and the spectator in slot 3 has no row.
    GetPilotClientLink().subscribeScoreList(0, true);
    Deliver(client);
    ASSERT_TRUE(ClientScores().present);
    EXPECT_EQ(Rows(ClientScores().entries, false),
              (std::vector<std::pair<std::string, int32_t>>{{"Alpha", 5}, {"Bravo", 5}, {"Charlie", 3}}));

    struct Award {
        GalObj* who;
        int32_t points;
    };
    // Starting from 5, 5 and 3, Charlie goes to 7 and to the top, Bravo reaches 7 and passes him
    // by name, Alpha drops to -1 and to the end, and the award of 0 moves nothing.
    for (const Award& a : {Award{charlie, 4}, Award{own, 2}, Award{alpha, -6}, Award{charlie, 0}}) {
        AddObjectScore(*a.who, a.points);
        Deliver(client);
        // A change names its row by number, so both ends must hold the same order after each one,
        // or the next change would land on another player. The client's rows are compared as they
        // stand with a freshly built and sorted server list.
        EXPECT_EQ(Rows(ClientScores().entries, false), Rows(BuildScoreList(), true)) << a.who->name;
    }
    EXPECT_EQ(Rows(ClientScores().entries, false),
              (std::vector<std::pair<std::string, int32_t>>{{"Bravo", 7}, {"Charlie", 7}, {"Alpha", -1}}));
    // A name not in the list sends nothing.
    client.Clear();
    UpdateScoreListEntry("Nobody", 3);
    Deliver(client);
    EXPECT_EQ(client.Count(109), 0);

    // Every subscription of a slot goes at once.
    SubscribeScoreList(0, true);
    SubscribeScoreList(0, true);
    RemoveScoreSubscriptions(0);
    EXPECT_TRUE(ScoreSubscribers().empty());
}

TEST_F(ScoresServer, FreeForAllThresholdFiresAgainOnEachLaterChange) {
    GalObj* alpha = AddPlayer(1, "Alpha", 0);
    // No team manager exists in this test, so the free-for-all threshold applies. The score goes
    // 9, 10, 12: silent at first, then one event for each of the two awards that end at 10 or
    // more.
    FreeForAllThreshold() = ScoreThresholdEvent{10, 5};
    AddObjectScore(*alpha, 9);
    EXPECT_TRUE(g_events.empty());
    AddObjectScore(*alpha, 1);
    AddObjectScore(*alpha, 2);
    EXPECT_EQ(g_events, (std::vector<int32_t>{5, 5}));
    // The threshold is global and TearDown does not touch it, so the test puts the empty one back
    // itself.
    FreeForAllThreshold() = ScoreThresholdEvent{};
}

TEST_F(ScoresServer, TeamGameScoresLiveInTheTeamManager) {
    CreateTeamManager(2);
    // The 40 frags differ from the 3 points awarded later, so the list shows which of the two
    // counts it reads.
    GalObj* alpha = AddPlayer(1, "Alpha", 40);
    GalObj* bravo = AddPlayer(2, "Bravo", 0);
    PaintColour colour{};
    ASSERT_TRUE(GetEntryServices().joinTeam(1, 1, &colour));
    EXPECT_EQ(+colour.b, 255);
    // Without a chosen team the player goes to the smallest one. Team 1 already has Alpha and team
    // 0 is empty, so Bravo lands in 0.
    ASSERT_TRUE(GetEntryServices().joinTeam(2, kNoTeam, &colour));
    EXPECT_EQ(+colour.r, 255) << "the smaller team, 0";
    AddObjectScore(*alpha, 3);
    EXPECT_EQ(+CharacterAt(alpha->characterIndex)->frags, 40) << "the character's count stays";
    EXPECT_EQ(IsSameTeam(alpha, bravo), 0);
    // The list is not sorted here. Alpha comes first both by slot and by score, so the row numbers
    // below hold either way.
    const std::vector<ScoreEntry> list = BuildScoreList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(+list[0].score, 3);
    EXPECT_EQ(+list[0].team, 1);
    EXPECT_EQ(+list[1].team, 0);
    GetEntryServices().leaveTeam(1);
    EXPECT_EQ(GetTeamManager()->GetTeam(kPlayerObjectIdBase + 1), -1);
}

// A kill that the simulation reports for a character scores through its ship: in a team game
// the team member gains it; a character without a ship keeps only its own tally.
TEST_F(ScoresServer, KillsReportedByTheSimulationScoreThroughTheShip) {
    CreateTeamManager(2);
    GalObj* alpha = AddPlayer(1, "Alpha", 0);
    // The score report names a character, and the ship is found through this id. AddPlayer leaves
    // it unset.
    CharacterAt(alpha->characterIndex)->ship = alpha->uniqueId;
    PaintColour colour{};
    ASSERT_TRUE(GetEntryServices().joinTeam(1, 1, &colour));
    PlayerMessageOutputs sink;
    sink.Score(alpha->characterIndex, +1);
    sink.Score(alpha->characterIndex, +1);
    EXPECT_EQ(GetTeamManager()->GetScore(kPlayerObjectIdBase + 1), 2);
    EXPECT_EQ(+CharacterAt(alpha->characterIndex)->frags, 0);

    // With no ship there is no team member to credit. The third kill therefore raises the
    // character's own count from 0 to 1 while the team score stays at 2.
    CharacterAt(alpha->characterIndex)->ship = 0;
    sink.Score(alpha->characterIndex, +1);
    EXPECT_EQ(+CharacterAt(alpha->characterIndex)->frags, 1);
    EXPECT_EQ(GetTeamManager()->GetScore(kPlayerObjectIdBase + 1), 2);
    GetEntryServices().leaveTeam(1);
}

// Damage asks the teams whether a hit came from a team-mate.
TEST_F(ScoresServer, DamageSeesTeamMatesThroughTheTeamManager) {
    CreateTeamManager(2);
    GalObj* alpha = AddPlayer(1, "Alpha", 0);
    GalObj* bravo = AddPlayer(2, "Bravo", 0);
    GalObj* charlie = AddPlayer(3, "Charlie", 0);
    PaintColour colour{};
    ASSERT_TRUE(GetEntryServices().joinTeam(1, 1, &colour));
    ASSERT_TRUE(GetEntryServices().joinTeam(2, 1, &colour));
    ASSERT_TRUE(GetEntryServices().joinTeam(3, 0, &colour));
    const auto sameTeam = GetDamageServices().sameTeam;
    // The test calls through this pointer below, so it has to stop here if no check has been
    // installed.
    ASSERT_NE(sameTeam, nullptr);
    EXPECT_TRUE(sameTeam(*alpha, *bravo));
    EXPECT_FALSE(sameTeam(*alpha, *charlie));
    for (int slot = 1; slot <= 3; ++slot) GetEntryServices().leaveTeam(slot);
}

TEST_F(ScoresServer, PlayerListLeavesTheSpectatorOut) {
    ScriptedClient client;
    JoinInProcess(client, 0);
    std::strcpy(SlotPlayerObject(*GetClientSlot(0))->name, "Asker");
    AddPlayer(1, "Alpha", 0);
    // The two spectators differ in one thing each: Watcher has an ordinary ship but character
    // state 2, Eye has state 4 but a spectator's object. Either one is enough to be left out.
    AddPlayer(2, "Watcher", 0, 0, 2);        // a spectator character
    AddPlayer(3, "Eye", 0, kSpectatorKind);  // a spectator object
    // The flag belongs to the asker's slot and is indexed by player. Alpha is both slot 1 and row
    // 1, so it must come back in entry 1 of the list.
    GetClientSlot(0)->blockFlags[1] = 1;
    client.Raw({48});
    Frame(client);
    ASSERT_FALSE(client.broken);
    const ClientPlayerList& list = ClientPlayers();
    EXPECT_EQ(list.arrived, 1);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.names[0].name, "Asker");
    EXPECT_EQ(+list.names[0].id, kPlayerObjectIdBase);
    EXPECT_STREQ(list.names[1].name, "Alpha");
    EXPECT_EQ(list.blockFlags[0], 0);
    EXPECT_EQ(list.blockFlags[1], 1);
}

TEST_F(ScoresServer, NpcNamesAreNotServedOutsideABaseAndTheRequestIsRead) {
    ScriptedClient client;
    JoinInProcess(client, 0);
    for (uint8_t b : {0, 1}) {
        client.Clear();
        client.Raw({103, b, 19, 1, 0, 0, 0});  // the request, then a ping that must still be read
        Frame(client);
        EXPECT_EQ(client.Count(103), 0) << +b;
        EXPECT_EQ(client.Count(19), 1) << +b;
        EXPECT_EQ(GetClientSlot(0)->state, kSlotInGame);
    }
}

// ---- Tracking entries ----

int RingIndex(const char* ship) {
    // The index moves on by one with each logged entry and wraps at the ring's size, so a changed
    // index means that a move was logged. -1 means that the ship has no record at all.
    const trackingRecord* r = ServerTrackingInfo()->FindTrackingRecord(ship);
    return r ? r->fields.ringIndex : -1;
}

TEST_F(ScoresServer, ALogConcealerHidesAboutHalfTheMoves) {
    CreateServerTrackingInfo();
    GalObj* ship = Make(1, 0, 0, 0);
    std::strcpy(ship->name, "Kestrel");
    GalObj* station = Make(2, 5000, 0, 0);
    std::strcpy(station->name, "Vey Station");
    GalObj* hidden = Make(47, 9000, 0, 0);

    // Without a concealer every move is logged; a place of kind 47 never is.
    for (int i = 0; i < 20; ++i) AddShipTrackingLog(*ship, station, kTrackDock);
    EXPECT_EQ(RingIndex("Kestrel"), 20 % kTrackingRingSize);
    AddShipTrackingLog(*ship, hidden, kTrackDock);
    EXPECT_EQ(RingIndex("Kestrel"), 20 % kTrackingRingSize);
    TrackingLogEntry log[kTrackingRingSize];
    ASSERT_EQ(ServerTrackingInfo()->FindTrackingLogByName("Kestrel", log), kTrackingRingSize);
    EXPECT_STREQ(log[0].secondPlace, "Vey Station");
    EXPECT_EQ(+log[0].kind, kTrackDock);
    EXPECT_GE(+log[0].time, 1u);

    uint16_t handle = 0;
    auto* gadget = static_cast<GadgetEntry*>(DREXL_NewHandle(&handle, sizeof(GadgetEntry)));
    std::memset(gadget, 0, sizeof *gadget);
    gadget->type = kLogConcealerType;
    gadget->power = 100;
    gadget->condition = 100;
    // The entry is filled in while its pointer is held and given back before the ship refers to it
    // by handle.
    DREXL_UnRequest(gadget);
    ship->gadgetsHandle = handle;
    ship->gadgetCount = 1;
    int logged = 0;
    constexpr int kMoves = 400;
    for (int i = 0; i < kMoves; ++i) {
        // The index is compared move by move because it wraps; its value after 400 moves would not
        // tell how many were logged.
        const int before = RingIndex("Kestrel");
        AddShipTrackingLog(*ship, station, kTrackUndock);
        if (RingIndex("Kestrel") != before) ++logged;
        // The decision has to be dropped after each move so that the next one is drawn afresh. If
        // it stayed, the first draw would settle all 400 moves.
        EXPECT_EQ(ServerTrackingInfo()->getConcealed("Kestrel"), -1) << "undecided after each move";
    }
    // The count has to lie strictly between 160 and 240. For 400 even draws the mean is 200 and
    // the standard deviation 10, so the limits are four deviations away and a chance failure is
    // very rare.
    EXPECT_GT(logged, kMoves * 4 / 10);
    EXPECT_LT(logged, kMoves * 6 / 10);
    DeleteServerTrackingInfo();
}

TEST_F(ScoresServer, LeavingABaseLogsTheUndockingAndSettlesTheVisit) {
    struct Case {
        int32_t gameType;
        uint8_t baseKind;
        int32_t moneyAfter;
        int undockings;
    };
    // Only game type 1 at a base of kind 3 takes the money. The other rows change one of the two
    // conditions each and keep the 500, yet the undocking is logged in all four.
    const Case cases[] = {{1, 3, 0, 1}, {0, 3, 500, 1}, {3, 3, 500, 1}, {1, 2, 500, 1}};
    // The settings are global and each case changes the game type, so a copy is kept to put back
    // at the end.
    const SettingsBlock saved = LiveSettings();
    CreateServerTrackingInfo();
    ScriptedClient client;
    JoinInProcess(client, 0);
    GalObj* own = SlotPlayerObject(*GetClientSlot(0));
    std::strcpy(own->name, "Kestrel");
    const uint16_t c = NewCharacter(kPlayerCharacterKeyBase);
    CharacterAt(c)->state = 4;
    GetClientSlot(0)->characterIndex = c;
    own->characterIndex = c;
    int expectedLogs = 0;
    for (const Case& k : cases) {
        // Gives each case its own number in a failure message: 13, 3, 33 and 12.
        SCOPED_TRACE(k.gameType * 10 + k.baseKind);
        LiveSettings().game_type = k.gameType;
        GalObj* base = Make(k.baseKind, 7000, 0, 0);
        std::strcpy(base->name, "Port");
        UniverseCharacter* ch = CharacterAt(c);
        ch->location = base->uniqueId;
        ch->money = 500;
        // -5 and 9 are marks that leaving would not produce by itself, so the checks below can
        // tell a field that was written from one left alone.
        ch->createdTime = -5;
        ch->unused297 = 9;
        // The character's location and the slot's screen together put the player in the base; both
        // are expected to be cleared by the message sent next.
        GetClientSlot(0)->interface = kIfBase;
        client.Raw({28});
        Frame(client);
        expectedLogs += k.undockings;
        EXPECT_EQ(+ch->location, 0u);
        EXPECT_EQ(GetClientSlot(0)->interface, kIfFlight);
        EXPECT_EQ(+ch->money, k.moneyAfter);
        if (k.baseKind == 3) {
            EXPECT_EQ(+ch->createdTime, static_cast<int32_t>(GetGameClock().Now()));
            EXPECT_EQ(+ch->unused297, 0);
        } else {
            EXPECT_EQ(+ch->createdTime, -5);
        }
        EXPECT_EQ(RingIndex("Kestrel"), expectedLogs % kTrackingRingSize);
        // The base is removed so that the next case meets only its own.
        RemoveObject(base);
    }
    // Outside a base screen nothing is logged.
    GetClientSlot(0)->interface = kIfFlight;
    client.Raw({28});
    Frame(client);
    EXPECT_EQ(RingIndex("Kestrel"), expectedLogs % kTrackingRingSize);
    DeleteServerTrackingInfo();
    LiveSettings() = saved;
}

// ---- The client's bounds ----

struct WireCase {
    const char* what;
    // Each reader takes one message body and returns 0 when it was accepted or harmlessly ignored,
    // and -1 for a protocol error.
    int (*read)(COMM_HANDLE&);
    std::vector<uint8_t> bytes;
    int result;
};

class ClientLists : public NetTest {};

TEST_F(ClientLists, CountsAndIndexesOutsideTheListAreProtocolErrors) {
    ResetClientLists();
    std::vector<uint8_t> oneEntry = {0, 2, 0, 0, 0};  // flag 0, count 2
    for (int k = 0; k < 2; ++k) {
        ScoreEntry e{};
        std::strcpy(e.name, k ? "Bee" : "Ann");
        e.score = 4;
        e.team = 255;
        // Both entries are encoded by the real codec and their bytes appended to the header, so
        // the test does not depend on how an entry is laid out.
        ReaderHandle w;
        EncodeScoreEntry(w.h, e);
        const std::vector<uint8_t> raw = TakeOutgoing(w.h);
        oneEntry.insert(oneEntry.end(), raw.begin(), raw.end());
    }
    // The cases run in order on the same global lists. A change before any list has come is
    // ignored with 0, so that case must stand ahead of "two entries", and the row cases after it.
    // The player count has two bytes and the score count four, low byte first.
    const WireCase cases[] = {
        {"player count 65", &ClientReceivePlayerList, {65, 0}, -1},
        {"player count -1", &ClientReceivePlayerList, {0xFF, 0xFF}, -1},
        {"player count 0", &ClientReceivePlayerList, {0, 0}, 0},
        {"player list short", &ClientReceivePlayerList, {1, 0, 5}, -1},
        {"change without a list", &ClientApplyScoreChange, {0, 0, 0, 0, 1, 0, 0, 0}, 0},
        {"score count 65", &ClientReceiveScoreList, {0, 65, 0, 0, 0}, -1},
        {"score count -1", &ClientReceiveScoreList, {0, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"two entries", &ClientReceiveScoreList, oneEntry, 0},
        {"change of row 1", &ClientApplyScoreChange, {1, 0, 0, 0, 3, 0, 0, 0}, 0},
        {"change of row 2", &ClientApplyScoreChange, {2, 0, 0, 0, 3, 0, 0, 0}, -1},
        {"change of row -1", &ClientApplyScoreChange, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, -1},
        {"change cut short", &ClientApplyScoreChange, {0, 0, 0}, -1},
    };
    for (const WireCase& c : cases) {
        // A new reader for each case keeps bytes left over by a refused message out of the next
        // one.
        ReaderHandle r;
        r.Feed(c.bytes);
        EXPECT_EQ(c.read(r.h), c.result) << c.what;
    }
    ASSERT_EQ(ClientScores().entries.size(), 2u);
    // The accepted change gave row 1, Bee, 3 points on top of 4. With 7 she moves ahead of Ann,
    // and the refused changes that followed altered nothing.
    EXPECT_STREQ(ClientScores().entries[0].name, "Bee");
    EXPECT_EQ(+ClientScores().entries[0].score, 7);
    ResetClientLists();
}

}  // namespace
