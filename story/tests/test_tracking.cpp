// Tracking logs: the ring of ten moves, the purge, concealment, the answers to messages 86 and
// 135, and the client screen's model (targets, selection, log rows).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/random.h"
#include "story/services.h"
#include "universe/tests/support_harness.h"

namespace {

// The argument place lands in secondPlace, the base or gate reached or left, while first fills the
// place a jump started from. Docking is the default, so most calls need only a time and a name.
TrackingLogEntry Move(int32_t time, const char* place, int32_t kind = kTrackDock, const char* first = "") {
    TrackingLogEntry e{};
    e.time = time;
    std::snprintf(e.place, sizeof e.place, "%s", first);
    std::snprintf(e.secondPlace, sizeof e.secondPlace, "%s", place);
    e.kind = kind;
    return e;
}

// Ten slots take moves 1 to 10, and move 11 wraps round into slot 0. The write index then stands
// at 1, so reading starts there and gives times 2 to 11, which is why out[i] holds time i + 2.
TEST(TrackingLog, EleventhMoveOverwritesTheOldest) {
    trackingInfo info;
    for (int i = 1; i <= 11; ++i) {
        const TrackingLogEntry e = Move(i, ("Base " + std::to_string(i)).c_str());
        info.addLog("Kestrel", "Orrin Tal", &e);
    }
    TrackingLogEntry out[kTrackingRingSize];
    ASSERT_EQ(info.FindTrackingLogByName("Kestrel", out), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i].time, i + 2);
    EXPECT_STREQ(out[9].secondPlace, "Base 11");
    EXPECT_EQ(info.Count(), 1);
    // The second name passed with the first move is stored in the record itself, not in the moves.
    EXPECT_STREQ(info.FindTrackingRecord("Kestrel")->fields.secondName, "Orrin Tal");
    // Nothing happens without a name or an entry.
    info.addLog("", "x", &out[0]);
    info.addLog("Other", "x", nullptr);
    EXPECT_EQ(info.Count(), 1);
    EXPECT_EQ(info.FindTrackingLogByName("Nobody", out), 0);
}

// Covers both effects of a purge: old slots are emptied one by one, and a record goes only when no
// filled slot is left in it. "Kept" has one old and one recent move, so it loses a move but stays
// in the list.
TEST(TrackingLog, PurgeEmptiesOldMovesAndDropsEmptyRecords) {
    trackingInfo info;
    const TrackingLogEntry old = Move(100, "Old Dock"), recent = Move(2000, "New Dock");
    info.addLog("Gone", "", &old);
    info.addLog("Kept", "", &old);
    info.addLog("Kept", "", &recent);
    // Game time 210,000 is 2,100 on the log's clock: 2,000 less than 1,800 old stays.
    info.purge(210000);
    TrackingLogEntry out[kTrackingRingSize];
    EXPECT_EQ(info.FindTrackingRecord("Gone"), nullptr);
    EXPECT_EQ(info.FindTrackingLogByName("Gone", out), 0);
    ASSERT_EQ(info.FindTrackingLogByName("Kept", out), 1);
    EXPECT_STREQ(out[0].secondPlace, "New Dock");
    // Exactly 1,800 old is kept; 1,801 goes.
    info.purge(380000);
    EXPECT_EQ(info.FindTrackingLogByName("Kept", out), 1);
    info.purge(380100);
    EXPECT_EQ(info.Count(), 0);
    // Purging an empty database must simply find nothing to walk.
    info.purge(0);
}

// With 400 moves at even odds about 200 should be logged, with a standard deviation of 10. The
// bounds of 160 and 240 lie four deviations away, and the fixed seed makes the outcome the same on
// each run.
TEST(TrackingLog, ConcealedShipsLogAboutHalfTheirMoves) {
    trackingInfo info;
    Random15 random(12345);
    const TrackingLogEntry e = Move(5, "Dock");
    int logged = 0;
    for (int i = 0; i < 400; ++i) {
        // Each logged move advances the ring's write index by one.
        const trackingRecord* r0 = info.FindTrackingRecord("Shade");
        // Before the first move there is no record. Taking 0 then is right because a new record
        // starts writing at slot 0.
        const int ring0 = r0 ? r0->fields.ringIndex : 0;
        LogShipMove(info, "Shade", "Vex", e, true, false, random);
        const trackingRecord* r1 = info.FindTrackingRecord("Shade");
        // Even a hidden move leaves a record behind, because rolling the flag creates one.
        ASSERT_NE(r1, nullptr);
        // Comparing for inequality is enough: one move shifts the index by one slot modulo ten, so
        // it can't come back to the same value, even when it wraps from 9 to 0.
        if (r1->fields.ringIndex != ring0) ++logged;
        EXPECT_EQ(info.getConcealed("Shade"), -1);  // undecided again after each move
    }
    EXPECT_GT(logged, 160);
    EXPECT_LT(logged, 240);
    // Without a device every move is logged; moves of kind 47 never are.
    LogShipMove(info, "Open", "", e, false, false, random);
    LogShipMove(info, "Open", "", e, false, false, random);
    // The last flag marks a move involving kind 47, so this call returns before it logs anything
    // and the count stays at two.
    LogShipMove(info, "Open", "", e, false, true, random);
    TrackingLogEntry out[kTrackingRingSize];
    EXPECT_EQ(info.FindTrackingLogByName("Open", out), 2);
}

// Walks the flag through its states. The drawn value isn't assumed: the test only asks that the
// getter agrees with what the roll returned. Clearing gives 0, a decided "not hidden", while
// resetting gives -1, the same answer as for a ship without a record.
TEST(TrackingLog, ConcealmentFlags) {
    trackingInfo info;
    EXPECT_EQ(info.getConcealed("None"), -1);
    Random15 random(1);
    const int flag = info.rollConcealed("Veil", "Ada", random);
    EXPECT_EQ(info.getConcealed("Veil"), flag);
    info.clearConcealed("Veil");
    EXPECT_EQ(info.getConcealed("Veil"), 0);
    info.resetConcealed("Veil");
    EXPECT_EQ(info.getConcealed("Veil"), -1);
}

// The right to track governs the moves, not the names: a player without it still gets a reply,
// with a count of 0.
TEST(TrackingMessages, LogReplyAnswersOnlyTrackersAndEndsTheName) {
    trackingInfo info;
    const TrackingLogEntry e = Move(7, "Dock");
    info.addLog("Kestrel", "Orrin Tal", &e);
    uint8_t asked[kTrackingNameLength] = {};
    // Only the seven letters are copied; the zero-filled array supplies the end of the name.
    std::memcpy(asked, "Kestrel", 7);
    // Returns a name that differs from the recorded commander, so the checks show which source the
    // reply used: the record when there is one, this function otherwise.
    auto commander = [](const char*) { return std::string("Flying Pilot"); };
    TrackingLogReply reply = BuildTrackingLogReply(info, asked, true, commander);
    EXPECT_EQ(+reply.count, 1);
    EXPECT_STREQ(reply.shipName, "Kestrel");
    EXPECT_STREQ(reply.secondName, "Orrin Tal");
    reply = BuildTrackingLogReply(info, asked, false, commander);
    EXPECT_EQ(+reply.count, 0);
    // No record: the asked name and the commander of the ship bearing it.
    std::memcpy(asked, "Unknown", 8);
    reply = BuildTrackingLogReply(info, asked, true, commander);
    EXPECT_EQ(+reply.count, 0);
    EXPECT_STREQ(reply.shipName, "Unknown");
    EXPECT_STREQ(reply.secondName, "Flying Pilot");
    // Thirty bytes without a zero byte are read as 29 characters.
    std::memset(asked, 'A', sizeof asked);
    // An empty commander function is allowed and leaves the second name empty.
    reply = BuildTrackingLogReply(info, asked, true, nullptr);
    EXPECT_EQ(std::strlen(reply.shipName), 29u);
    EXPECT_STREQ(reply.secondName, "");
}

// Puts a tracking database beside the harness's universe. The test framework builds a new fixture
// object for each test, so logged moves don't carry over.
class TrackingTargets : public UniverseHarness {
protected:
    GalObj* Named(int kind, const char* name) {
        GalObj* o = Make(kind);
        std::snprintf(o->name, sizeof o->name, "%s", name);
        return o;
    }
    // Reduces the messages to their lengths, which is all the splitting tests need.
    std::vector<size_t> Sizes(bool mayTrack) {
        std::vector<size_t> sizes;
        for (const auto& m : BuildTrackingTargets(universe, info, mayTrack)) sizes.push_back(m.size());
        return sizes;
    }
    trackingInfo info;
};

// Kind 2 is a base, so the targets are listed even without the right to track. Targets 33 and 65
// each open a new message, and the last one, with 6, is short enough to mark the end by itself.
TEST_F(TrackingTargets, SeventyTargetsComeAsThirtyTwoThirtyTwoSix) {
    for (int i = 0; i < 70; ++i) Named(2, ("Station " + std::to_string(i)).c_str());
    EXPECT_EQ(Sizes(false), (std::vector<size_t>{32, 32, 6}));
}

// The end of the list is a message with fewer than 32 targets. No targets at all therefore still
// give one empty message, and exactly 32 need an empty one after them.
TEST_F(TrackingTargets, FullLastMessageIsFollowedByAnEmptyOne) {
    EXPECT_EQ(Sizes(true), (std::vector<size_t>{0}));
    for (int i = 0; i < 32; ++i) Named(3, ("Gate " + std::to_string(i)).c_str());
    EXPECT_EQ(Sizes(true), (std::vector<size_t>{32, 0}));
}

// One object for each way through the filter: a base, a ship with moves, a ship without moves, a
// logged object of kind 47, and a kind that is no target at all.
TEST_F(TrackingTargets, ShipsOnlyForTrackersAndOnlyWhenLogged) {
    Named(2, "Port Ennis");
    GalObj* logged = Named(1, "Kestrel");
    Named(1, "Unlogged");
    Named(47, "Drifter");
    Named(5, "Not A Target");
    const uint16_t pilot = NewCharacter(-1);
    CharacterAt(pilot)->state = 3;
    std::strcpy(CharacterAt(pilot)->name, "Orrin Tal");
    // The commander shown in the list is found through this index, not through the second name in
    // the log.
    logged->characterIndex = pilot;
    logged->modelId = 321;
    const TrackingLogEntry e = Move(3, "Port Ennis");
    info.addLog("Kestrel", "Orrin Tal", &e);
    // Added directly, because LogShipMove would refuse a move involving kind 47. The target list
    // itself has no such bar.
    info.addLog("Drifter", "", &e);
    const auto none = BuildTrackingTargets(universe, info, false);
    ASSERT_EQ(none.size(), 1u);
    ASSERT_EQ(none[0].size(), 1u);
    EXPECT_STREQ(none[0][0].name, "Port Ennis");
    // Career 1 needs the device, while career 7 is above the limit of 6 and may track without it.
    EXPECT_FALSE(PlayerMayTrack(1, false));
    EXPECT_TRUE(PlayerMayTrack(1, true));
    EXPECT_TRUE(PlayerMayTrack(7, false));
    const auto all = BuildTrackingTargets(universe, info, true);
    // Port Ennis, Kestrel and Drifter remain. The names are then searched for, so the test doesn't
    // depend on the registry's order.
    ASSERT_EQ(all[0].size(), 3u);
    std::vector<std::string> names;
    for (const TrackingListEntry& t : all[0]) names.push_back(t.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Kestrel"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Drifter"), names.end());
    for (const TrackingListEntry& t : all[0])
        if (std::string(t.name) == "Kestrel") {
            EXPECT_STREQ(t.commander, "Orrin Tal");
            // The unary plus passes a copy of the value, so no reference is bound to a field of a
            // packed struct.
            EXPECT_EQ(+t.modelId, 321);
        }
}

// Fixed row texts, so the expected rows don't depend on the language data. The first "%s" of the
// three log texts receives the clock, and the doubled percent sign shows that nothing but "%s" is
// touched.
std::string Texts(const char* id) {
    const std::string k = id;
    if (k == "VSShip") return "Ship";
    if (k == "Commander") return "Commander";
    if (k == "NoTrackInfo") return "No movements on record";
    if (k == "JumpLog") return "%s jumped from %s to %s";
    if (k == "DockLog") return "%s docked at %s";
    if (k == "UndockLog") return "%s left %s (100%%)";
    return "";
}

TEST(TrackingScreen, OpenListSelectAndShowALog) {
    // Log times are formatted in local time, so the zone is pinned before any row is built.
    setenv("TZ", "UTC", 1);
    tzset();
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    // Records messages instead of sending them, so their kind, body and number can be checked.
    auto send = [&](uint8_t kind, const std::vector<uint8_t>& body) { sent.push_back({kind, body}); };
    TrackingScreenModel screen;
    OpenTrackingScreen(screen, send);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 135);
    ASSERT_EQ(screen.windows.size(), 5u);
    EXPECT_EQ(screen.windows[2].dialog, "IDD_BACKWIN");
    EXPECT_EQ(screen.windows[2].x, 289);
    EXPECT_EQ(screen.windows[2].y, 453);
    EXPECT_EQ(screen.background, "10588");
    EXPECT_EQ(PollTrackingScreen(screen), 0);

    std::vector<TrackingListEntry> targets(2);
    std::strcpy(targets[0].name, "Port Ennis");
    std::strcpy(targets[1].name, "Kestrel");
    std::strcpy(targets[1].commander, "Orrin Tal");
    targets[1].modelId = 44;
    EXPECT_TRUE(ReceiveTrackingTargets(screen, targets));
    // 33 targets are more than one message may carry, so the whole batch is refused and the two
    // rows stay as they were.
    EXPECT_FALSE(ReceiveTrackingTargets(screen, std::vector<TrackingListEntry>(33)));
    EXPECT_EQ(screen.targets.size(), 2u);

    TrackingListCommand(screen, 1, 13, 1, send);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first, 86);
    // The body is the full name field, not just the seven letters; the zeros after them let it be
    // read as a C string below.
    ASSERT_EQ(sent[1].second.size(), 30u);
    EXPECT_STREQ(reinterpret_cast<const char*>(sent[1].second.data()), "Kestrel");
    EXPECT_EQ(screen.shownModel, 44);
    EXPECT_EQ(screen.shipSelected, 1);
    EXPECT_EQ(screen.commanderSelected, 1);
    TrackingListCommand(screen, 0, 12, 0, send);  // not a selection change
    TrackingListCommand(screen, 0, 13, 5, send);  // no such row
    EXPECT_EQ(sent.size(), 2u);

    TrackingLogReply reply;
    reply.count = 2;
    // 8 * 3600 is 08:00, and the epoch of 3600 passed below adds an hour, giving 09:00. The second
    // move, 600 seconds later, shows as 09:10.
    reply.entries[0] = Move(8 * 3600, "Port Ennis", kTrackJump, "Gate Nine");
    reply.entries[1] = Move(8 * 3600 + 600, "Port Ennis", kTrackUndock);
    std::strcpy(reply.shipName, "Kestrel");
    std::strcpy(reply.secondName, "Orrin Tal");
    ReceiveTrackingLog(screen, reply, 3600, &Texts);
    const std::vector<std::string> expected = {"Ship: Kestrel   ", "Commander: Orrin Tal   ",
                                               "09:00 jumped from Gate Nine to Port Ennis   ",
                                               "09:10 left Port Ennis (100%%)   "};
    EXPECT_EQ(screen.logRows, expected);
    // The entries are still filled in; the count alone decides that they are not shown.
    reply.count = 0;
    ReceiveTrackingLog(screen, reply, 3600, &Texts);
    EXPECT_EQ(screen.logRows.back(), "No movements on record   ");
    CloseTrackingScreen(screen);
    EXPECT_TRUE(screen.windows.empty());
    EXPECT_EQ(PollTrackingScreen(screen), 1);
}

// With one value for two fields the second becomes empty, which leaves two blanks before "%d". A
// lone percent sign at the end must not be read past, and surplus values are ignored.
TEST(TrackingScreen, TextFieldsFillOnlyPercentS) {
    EXPECT_EQ(FillTextFields("%s at %s %d %n", {"a"}), "a at  %d %n");
    EXPECT_EQ(FillTextFields("%", {"a"}), "%");
    EXPECT_EQ(FillTextFields("no fields", {"a", "b"}), "no fields");
}

}  // namespace
