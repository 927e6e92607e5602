// The cockpit HUD's elements over a fixture client on the recording device, read back through the
// HUD's draw log: the message lists and their sounds, the alert words' blinking, the MFD pages,
// the ship diagram, the number formats, views and zoom, the ship trails, the speed streaks, the
// radar, the countdown and the small gauges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/services.h"
#include "engine/testing/recording_device.h"
#include "flight/hud_draw.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "media/aci.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/services.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "universe/services.h"
#include "flight/tests/support_flight.h"

namespace {

// Colours here are 0xBBGGRR with red in the low byte, so the 0x0000FF in many checks below is red
// and 0xFF0000 is blue. The red and blue parts of this value are equal, so it cannot reveal a swap
// of those two.
constexpr uint32_t kHud = 0x7F407F;  // palette entry 0 halved

// Fixture for tests that set fields in global client state, call one HUD draw function and read
// what it logged. The HUD writes into log_ through a raw pointer, and the log grows until a test
// clears it, so most tests call log_.clear() before each further draw. SetUp gives the globals
// known values and TearDown puts them back, because they outlive the test.
class Hud_ : public ::testing::Test {
protected:
    // The message box recorder and the fatal hook go in before the client opens, so that they
    // already cover the opening. The pipeline comes before anything that draws, and the log is
    // attached near the end.
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(ThrowFatal);
        // A fatal failure in the helper ends SetUp here and gtest skips the test body, but
        // TearDown still runs. That is why pipeline_ starts as null, which delete accepts.
        ASSERT_NO_FATAL_FAILURE(OpenFlightTestClient());
        pipeline_ = OpenRecordingPipeline(device_);
        // The view is 640 by 480 with a field of 60 degrees, given in radians. The trail tests
        // depend on this projection to make one ship wide on the screen and the other a dot.
        pipeline_->beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{0.9f, 0.64f, 1.0e6f},
                             60.0f * 3.14159265f / 180.0f, 0, 640, 0, 480, 8);
        // The settings are copied before a test switches on trails, streaks or the centre marker,
        // and TearDown writes the copy back.
        saved_ = LiveSettings();
        ClientGlobals& c = Client();
        c.state->viewMode = kViewFront;
        c.state->frameStep = 1;
        // Id 5 is the player's own ship; the radar test puts an entry with this id in the mirror
        // and expects no blip for it. The two -1 values mean no target and no munition, which the
        // view test relies on.
        c.ownShip.own.shipId = 5;
        c.ownShip.own.targetId = -1;
        c.ownShip.own.lastMunitionId = -1;
        // With weapon type 63 the weapons page draws nothing, so a test of that page has to set a
        // real type first.
        c.ownShip.own.weaponType = 63;
        // Messages make no sound at a rating of 0, so the sound checks need this to be above zero.
        c.ownShip.systems.avionicsRating = 100;
        c.target.partIndex = 255;
        LoadHudTexts();
        InitShipTrails();
        ResetMfdPages();
        Hud().colour = kHud;
        FlightView() = FlightViewGlobals{};
        // The HUD keeps the address of log_, a member of the fixture, so TearDown has to detach it
        // before the fixture is destroyed.
        SetHudDrawLog(&log_);
        ACIRecordRequests(true);
        ACIClearRecordedRequests();
    }
    // Pointers that tests handed to global state are dropped first: the draw log, the score list
    // and the clock counter refer to fixture members or to locals of a test body that has already
    // returned. The frees follow, and the pipeline goes only after its global pointer is cleared.
    void TearDown() override {
        ACIRecordRequests(false);
        SetHudDrawLog(nullptr);
        SetHudScoreList(nullptr, 0);
        HudCountdownState() = HudCountdown{};
        // The countdown test points the clock at a local variable, which no longer exists by now.
        GetGameClock().SetCounter(nullptr);
        FreeShipTrails();
        FreeHudTexts();
        FreeVoiceMeter();
        // Cleared before the delete, so the global does not refer to a destroyed pipeline while
        // the rest is taken down.
        GfxPipeline = nullptr;
        delete pipeline_;
        RenderDevice = nullptr;
        Client().frameCount = 0;
        Hud() = HudGlobals{};
        LiveSettings() = saved_;
        CloseFlightTestClient();
    }

    // A mirror entry with an index, an id and a kind at a position, fully seen.
    UniMicro& Put(int16_t id, uint8_t kind, int32_t x, int32_t y, int32_t z, int32_t radius = 100) {
        // Tests rely on the slots being filled in order: they edit mirror[0] and mirror[1]
        // afterwards, expecting the first and second entry put. The returned reference lets a
        // caller set further fields, such as career in the radar test.
        UniMicro& e = PutMirrorEntry(id, kind, x, y, z, radius);
        e.concealment = 100;
        return e;
    }

    // Copies the entries of one kind in the order they were drawn: 't' text, 'i' image, 'q'
    // textured quad, 'l' line, 'p' point. As they are copies, they stay valid after log_.clear().
    std::vector<HudDrawEntry> Of(char kind) const {
        std::vector<HudDrawEntry> out;
        for (const HudDrawEntry& e : log_)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const HudDrawEntry& e : Of('t')) out.push_back(e.text);
        return out;
    }
    // Gives the first text logged at exactly this position, or null. The pointer leads into log_,
    // so it must not be used after the log is cleared or after another draw makes it grow; ask
    // again after each draw.
    const HudDrawEntry* TextAt(int32_t x, int32_t y) const {
        for (const HudDrawEntry& e : log_)
            if (e.kind == 't' && e.x == x && e.y == y) return &e;
        return nullptr;
    }
    // Gadget types of the data set by kind and sub-index (-1 any); -1 when there is none.
    static int TypeOf(int32_t kind, int32_t sub) {
        // The lowest matching type wins, so the result depends on the loaded data set. Callers
        // check for -1 before using it as a type.
        for (int t = 0; t < kMaxGadgetTypes; ++t)
            if (GadgetKindOf(t) == kind && (sub < 0 || GadgetSubIndexOf(t) == sub)) return t;
        return -1;
    }
    // Fits gadgets in the given order, each at full power and in state 1; tests then change single
    // slots. Pages list them in this order. The list must fit the arrays in ShipSystems, and slots
    // past the new count keep their old contents.
    static void SetGadgets(const std::vector<int>& types) {
        ShipSystems& s = Client().ownShip.systems;
        s.gadgetCount = uint8_t(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            s.gadgetType[i] = uint8_t(types[i]);
            s.gadgetPower[i] = 100;
            s.gadgetState[i] = 1;
        }
    }

    Lu_RecordingDevice device_;
    // Owned by the fixture and deleted in TearDown. It draws on device_, which therefore has to
    // outlive it.
    Lu_GfxPipeline* pipeline_ = nullptr;
    SettingsBlock saved_{};
    std::vector<HudDrawEntry> log_;
};

// ---- messages and alert words ----

TEST_F(Hud_, MessageListsKeepTheNewestFiveOnTopAndFade) {
    // Six messages go into a list of five lines, so number 16 is pushed out and 17 becomes the
    // oldest. Message 1 belongs to the right list and must not push anything out of the left one.
    for (int n : {16, 17, 18, 19, 20, 21}) ShowHudMessage(n, nullptr);
    ShowHudMessage(1, "");
    DrawLeftMessageList(0, 200);
    DrawRightMessageList(440, 200);
    // Five lines on the left and one on the right; the empty lines of the right list log nothing.
    ASSERT_EQ(Of('t').size(), 6u);
    // The newest on line 4, drawn on top; the first message gone.
    ASSERT_NE(TextAt(0, 210), nullptr);
    EXPECT_EQ(TextAt(0, 210)->text, HudWord("HUDMultifireOn"));
    EXPECT_EQ(TextAt(0, 250)->text, HudWord("HUDInertiaCompOff"));
    for (const std::string& t : Texts()) EXPECT_NE(t, HudWord("HUDInertiaCompOn"));
    ASSERT_NE(TextAt(440, 240), nullptr);
    EXPECT_EQ(TextAt(440, 240)->text, HudWord("HUDBeginDocking"));
    EXPECT_EQ(TextAt(0, 210)->colour, kHud);
    // Half the time gone: half the colour; past it, the lines empty.
    AgeHudMessageLines(155);
    log_.clear();
    DrawLeftMessageList(0, 200);
    // A line lives for 310 ticks, so 155 remain here. Each colour part is halved: 0x7F (127)
    // becomes 63, or 0x3F, and 0x40 becomes 0x20.
    EXPECT_EQ(TextAt(0, 210)->colour, 0x3F203Fu);
    // 155 + 156 = 311, one tick past the lifetime of 310.
    AgeHudMessageLines(156);
    log_.clear();
    DrawLeftMessageList(0, 200);
    EXPECT_TRUE(log_.empty());
}

TEST_F(Hud_, MessageSoundsArgumentsAndNumbersOutsideTheTable) {
    ClientGlobals& c = Client();
    // The same message twice and then one from the right list. The pan follows the side of the
    // list, -63 for the left and 63 for the right, and each call makes its own request, even the
    // repeat.
    ShowHudMessage(16, nullptr);
    ShowHudMessage(16, nullptr);
    ShowHudMessage(1, nullptr);
    const auto& r = ACIRecordedRequests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].id, 8013u);
    EXPECT_EQ(r[0].frequency, 22050);
    EXPECT_EQ(r[0].volume, 64);
    EXPECT_EQ(r[0].pan, -63);
    EXPECT_EQ(r[0].priority, 128);
    EXPECT_EQ(r[0].key, 0xFFFF0000u | 8013u);
    EXPECT_EQ(r[1].key, r[0].key);  // a repeat updates the sound playing under the key
    EXPECT_EQ(r[2].pan, 63);
    // Silent without avionics and while waiting to respawn; the line still shows.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass tests one cause by itself: the first takes the avionics away, the second
        // restores them and marks the player dead.
        ACIClearRecordedRequests();
        c.ownShip.systems.avionicsRating = pass == 0 ? 0 : 100;
        c.ownShip.own.playerKind = pass == 0 ? 0 : kOwnKindDead;
        ShowHudMessage(18, nullptr);
        EXPECT_TRUE(ACIRecordedRequests().empty()) << pass;
        EXPECT_STREQ(c.state->hudText[4], HudWord("HUDFlightLockOn"));
    }
    // The argument goes into the one %s and the line is cut to 30 characters.
    ShowHudMessage(63, "Vesta");
    // The first 9 characters of the table text are what stands before its %s; the argument follows
    // directly.
    EXPECT_EQ(std::string(c.state->hudText[4]), std::string(HudWord("HUDEnteringNode")).substr(0, 9) + "Vesta");
    // The text of message 61 begins with its argument, so an overlong one fills the whole line and
    // exactly 30 of the 80 characters are left.
    ShowHudMessage(61, std::string(80, 'x').c_str());
    EXPECT_EQ(std::string(c.state->hudText[4]), std::string(30, 'x'));
    EXPECT_EQ(c.state->hudTime[4], 310);
    char before[sizeof c.state->hudText];
    std::memcpy(before, c.state->hudText, sizeof before);
    for (int n : {66, 255, -1}) ShowHudMessage(n, "x");
    EXPECT_EQ(std::memcmp(before, c.state->hudText, sizeof before), 0);
}

TEST_F(Hud_, AlertWordsShowForTheFirstHalfOfEachPeriod) {
    ClientGlobals& c = Client();
    // A word's column is 8 times the byte index plus the bit index: bit 7 of byte 0 is word 7, and
    // bit 0 of byte 1 is word 8. Columns are 70 apart, which gives the x values checked in the
    // loop.
    c.ownShip.own.warnings[0] = 0x80;  // hull, period 72
    c.ownShip.own.warnings[1] = 1;     // collide, period 8
    int hull = 0, collide = 0, other = 0;
    std::vector<int> collidePattern;
    // 144 ticks hold exactly two hull periods of 72 and eighteen collide periods of 8, so both
    // words should show on 72 ticks: 2 * 36 and 18 * 4.
    for (int tick = 0; tick < 144; ++tick) {
        // The countdown is stepped before the draw, so the first recorded tick is already inside
        // the shown half and the pattern begins with four ones.
        StepAlertCountdowns(1);
        log_.clear();
        DrawAlertWords(0, 0);
        bool shown = false;
        for (const HudDrawEntry& e : Of('t')) {
            EXPECT_EQ(e.colour, 0x0000FFu);
            if (e.x == 70 * 7) ++hull;
            else if (e.x == 70 * 8) ++collide, shown = true;
            else ++other;
        }
        if (tick < 16) collidePattern.push_back(shown);
    }
    EXPECT_EQ(collide, 72);  // 4 of every 8
    EXPECT_EQ(hull, 72);     // 36 of every 72
    EXPECT_EQ(other, 0);
    EXPECT_EQ(collidePattern, (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
    // The alarm under one key.
    ASSERT_FALSE(ACIRecordedRequests().empty());
    EXPECT_EQ(ACIRecordedRequests()[0].id, kAlertAlarmSound);
}

// ---- MFD pages ----

TEST_F(Hud_, SystemsPageScrollsBySevenAndWraps) {
    std::vector<int> types;
    // Ten named types are one more than the nine rows the page shows, so it has to scroll. Types
    // without a name are passed over because rows are compared by name.
    for (int t = 0; int(types.size()) < 10 && t < kMaxGadgetTypes; ++t)
        if (GadgetName(t)[0]) types.push_back(t);
    ASSERT_EQ(types.size(), 10u);
    SetGadgets(types);
    ShipSystems& s = Client().ownShip.systems;
    // Half power and another state mark out gadget 0, so its row can be told from the rest by
    // percentage and colour.
    s.gadgetPower[0] = 50;
    s.gadgetState[0] = 2;
    // So many ticks in one frame are enough to scroll the page once per draw. The first draw still
    // begins at gadget 0, and the second begins at 7.
    Client().state->frameStep = 121;
    // Names stand in the column at x 20 and the percentages at x 120, so the filter leaves one
    // string per row.
    auto rows = [&] {
        std::vector<std::string> names;
        for (const HudDrawEntry& e : Of('t'))
            if (e.x == 20) names.push_back(e.text);
        return names;
    };
    auto expect = [&](std::initializer_list<int> order) {
        std::vector<std::string> names;
        for (int i : order) names.push_back(GadgetName(types[size_t(i)]));
        return names;
    };
    DrawSystemsPage(0, 0);
    EXPECT_EQ(rows(), expect({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_NE(TextAt(120, 13), nullptr);
    EXPECT_EQ(TextAt(120, 13)->text, " 50%");
    EXPECT_EQ(TextAt(120, 13)->colour, ConditionColour(50));
    EXPECT_EQ(Of('i')[0].id, 586u);
    EXPECT_EQ(Of('i')[0].y, 15);
    log_.clear();
    DrawSystemsPage(0, 0);
    // The start has moved on by seven and the list wraps after the tenth gadget: 7, 8, 9, then 0
    // to 5. Gadgets 7 and 8 appear on both pages.
    EXPECT_EQ(rows(), expect({7, 8, 9, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Of('t')[0].y, 13);
}

TEST_F(Hud_, TargetPageGatesByTheDeepScanner) {
    ClientGlobals& c = Client();
    ShipSystems& s = c.ownShip.systems;
    s.defensiveRating = 0;
    DrawTargetPage(0, 0);
    EXPECT_TRUE(log_.empty());
    s.defensiveRating = 10;
    DrawTargetPage(0, 0);
    ASSERT_EQ(Texts(), std::vector<std::string>{HudWord("NoTarget")});
    EXPECT_EQ(Of('t')[0].id, 2u);
    EXPECT_EQ(Of('t')[0].y, 25);
    Put(40, 1, 0, 0, 100000);
    c.ownShip.own.targetId = 40;
    std::strcpy(c.target.name, "Kestrel");
    c.target.hullPercent = 40;
    c.target.partIndex = 3;
    c.target.partType = 0;
    c.target.partCondition = 70;
    // At 41 the page says only that it is scanning; at 40, set below, it shows the data. The two
    // values pin both sides of the limit.
    c.target.lockCounter = 41;
    log_.clear();
    DrawTargetPage(0, 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{HudWord("Scanning")});
    c.target.lockCounter = 40;
    struct Case {
        uint8_t rating;
        size_t texts;
    };
    // Each rating adds a line to those before it: the name at 5, the hull at 25, the line with the
    // time to reach at 50, and the part at 75. 4 and 24 lie just below a step, and 81 shows that
    // no fifth line follows.
    for (const Case& k : {Case{4, 0}, Case{5, 1}, Case{24, 1}, Case{25, 2}, Case{50, 3}, Case{75, 4}, Case{81, 4}}) {
        s.defensiveRating = k.rating;
        log_.clear();
        DrawTargetPage(0, 0);
        EXPECT_EQ(Texts().size(), k.texts) << int(k.rating);
        if (k.texts >= 1) {
            EXPECT_EQ(Texts()[0], "Kestrel");
        }
        if (k.texts >= 2) {
            EXPECT_EQ(TextAt(12, 25)->colour, ConditionColour(40));
        }
        if (k.texts >= 4) {
            // Part type 0 is named Avionics, and its condition of 70 is printed as the percentage.
            EXPECT_EQ(TextAt(12, 80)->text, std::string(HudWord("Avionics")) + ": 70%");
        }
    }
}

TEST_F(Hud_, TargetPageTimeToReach) {
    ClientGlobals& c = Client();
    // 50 is enough for the page's third line, at (12, 35), which holds the time to reach.
    c.ownShip.systems.defensiveRating = 50;
    Put(40, 1, 0, 0, 1000000);
    c.ownShip.own.targetId = 40;
    c.target.lockCounter = 0;
    int32_t pos[3] = {0, 0, 1000000}, still[3] = {0, 0, 0};
    // Draws the page with the own ship moving along z and cuts out the eight characters after the
    // label, its colon and two spaces. An empty result means the label was not found, so it cannot
    // pass for a time.
    auto eta = [&](int32_t vz) {
        c.ownShip.own.velocity[2] = vz;
        log_.clear();
        DrawTargetPage(0, 0);
        const HudDrawEntry* e = TextAt(12, 35);
        const std::string t = e ? e->text : "";
        const size_t at = t.find(std::string(HudWord("INDETA")) + ":  ");
        return at == std::string::npos ? std::string() : t.substr(at + std::strlen(HudWord("INDETA")) + 3, 8);
    };
    // Repeats the page's scaling of the closing speed, 3/32 of the raw value. The product is taken
    // in 64 bits because a large speed times 3 may not fit in 32.
    auto closure = [&](int32_t vz) {
        int32_t own[3] = {0, 0, vz};
        return int32_t(int64_t(GetClosingSpeed(pos, own, still)) * 3 / 32);
    };
    // The slowest closing speed the page shows as 1: over 100 hours.
    int32_t slow = 1;
    while (closure(slow) < 1) ++slow;
    // At a closing speed of 1 the distance of 1000000 takes about 277 hours, which does not fit in
    // two digits, so dashes appear as they do when there is no approach at all.
    EXPECT_EQ(eta(slow), "--:--:--");
    EXPECT_EQ(eta(0), "--:--:--");
    // Doubling stops at the first speed of at least 100, which brings the time well under 100
    // hours. At exactly 100 it would be 10000 seconds, printed as " 2:46:40".
    int32_t fast = slow;
    while (closure(fast) < 100) fast *= 2;
    const int32_t cl = closure(fast);
    const uint32_t t = uint32_t(ApproxLength3D(0, 0, 1000000)) / uint32_t(cl);
    char want[16];
    std::snprintf(want, sizeof want, "%2u:%02u:%02u", t / 3600, t / 60 % 60, t % 60);
    EXPECT_EQ(eta(fast), want);
}

TEST_F(Hud_, SnifferPageRestartsAfterAnEmptyEntry) {
    ClientGlobals& c = Client();
    const int a = TypeOf(kGkWeapon, -1), b = TypeOf(kGkAmmunition, -1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // 255 marks an empty scan entry, so the page starts with nothing to list and has to give a
    // reason instead.
    std::memset(c.state->cargoScan.types, 255, sizeof c.state->cargoScan.types);
    DrawSnifferPage(0, 0);
    EXPECT_EQ(Texts().back(), HudWord("SnifferNoTarget"));
    Put(40, 3, 0, 0, 1000);  // a base: nothing to sniff
    c.ownShip.own.targetId = 40;
    log_.clear();
    DrawSnifferPage(0, 0);
    EXPECT_EQ(Texts().back(), HudWord("SnifferBadTarget"));
    // The entry becomes a ship, which may be sniffed. As the scan is still empty, the message is
    // now about range rather than about the kind of target.
    c.mirror[0].kind = 1;
    log_.clear();
    DrawSnifferPage(0, 0);
    EXPECT_EQ(Texts().back(), HudWord("SnifferRange"));
    c.state->cargoScan.types[0] = uint8_t(a);
    c.state->cargoScan.types[1] = uint8_t(b);
    log_.clear();
    DrawSnifferPage(0, 0);
    std::vector<int32_t> ys;
    std::vector<std::string> names;
    for (const HudDrawEntry& e : Of('t'))
        if (e.x == 20) ys.push_back(e.y), names.push_back(e.text);
    // Rows are 9 apart and the list is repeated down the page, with the empty entry taking a row
    // without text: a at 30, b at 39, nothing at 48, a at 57, b at 66, nothing at 75, a at 84. So
    // names[2] is the first gadget again.
    EXPECT_EQ(ys, (std::vector<int32_t>{30, 39, 57, 66, 84}));
    EXPECT_EQ(names[2], GadgetName(a));
    EXPECT_EQ(names[3], GadgetName(b));
    // An index outside the gadget table names nothing.
    EXPECT_STREQ(GadgetName(254), "");
}

TEST_F(Hud_, ScoresPageInheritsTeamColoursAndPages) {
    // 17 entries fill one page of 15 and leave two for the next. 255 means no team of its own;
    // such a row takes the colour of the row above.
    std::vector<ScoreEntry> scores(17);
    for (size_t i = 0; i < scores.size(); ++i) {
        std::snprintf(scores[i].name, sizeof scores[i].name, "Pilot %zu", i);
        scores[i].score = int32_t(i * 10);
        scores[i].team = 255;
    }
    scores[1].team = 1;
    scores[3].team = 9;  // not a team
    scores[4].team = 2;
    // The HUD is given a pointer to this local vector, so the vector must not be resized while the
    // list is set.
    SetHudScoreList(scores.data(), int(scores.size()));
    Client().state->frameStep = 121;
    DrawScoresPage(0, 0);
    const auto rows = Of('t');
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0].text, "Pilot 0               0");
    EXPECT_EQ(rows[0].y, 10);
    // Row 0 has nobody above it and is white. Row 2 has no team and row 3 an invalid one, so both
    // keep the colour of team 1 until row 4 brings in team 2.
    const uint32_t want[5] = {0xFFFFFF, TeamColour(1), TeamColour(1), TeamColour(1), TeamColour(2)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[size_t(i)].colour, want[i]) << i;
    log_.clear();
    DrawScoresPage(0, 0);
    ASSERT_EQ(Of('t').size(), 2u);
    EXPECT_EQ(Of('t')[0].text.substr(0, 8), "Pilot 15");
    // Inheritance starts afresh on each page: Pilot 15 is white although the rows before it on the
    // first page carry the colour of team 2.
    EXPECT_EQ(Of('t')[0].colour, 0xFFFFFFu);
    // The third draw is back on the first page, since nothing follows entry 16.
    log_.clear();
    DrawScoresPage(0, 0);
    EXPECT_EQ(Of('t').size(), 15u);
}

TEST_F(Hud_, WeaponsPageColoursByAmmunition) {
    ClientGlobals& c = Client();
    const int needs = TypeOf(kGkWeapon, 0);    // its template takes ammunition subtype 0
    const int free = TypeOf(kGkWeapon, 6);     // no ammunition
    const int ammo = TypeOf(kGkAmmunition, 0);
    ASSERT_TRUE(needs >= 0 && free >= 0 && ammo >= 0);
    ASSERT_EQ(TemplateAmmunition(0), 0);
    ASSERT_EQ(TemplateAmmunition(6), 255);
    DrawWeaponsPage(0, 0);
    EXPECT_TRUE(log_.empty());  // no current weapon
    c.ownShip.own.weaponType = 0;
    // With this value the page leaves out the ammunition line at (12, 18), as the check for null
    // there shows.
    c.ownShip.own.ammunition = 0xFFFF;
    // The same two weapons without and with the matching ammunition gadget. The first turns from
    // red to blue once ammunition is carried; the second needs none and is blue both times.
    for (bool carried : {false, true}) {
        std::vector<int> types = {needs, free};
        if (carried) types.push_back(ammo);
        SetGadgets(types);
        log_.clear();
        DrawWeaponsPage(0, 0);
        EXPECT_EQ(TextAt(20, 30)->colour, carried ? 0xFF0000u : 0x0000FFu);
        EXPECT_EQ(TextAt(20, 40)->colour, 0xFF0000u);
        EXPECT_EQ(TextAt(12, 8)->text, std::string(HudWord("Weapon")) + ": " + WeaponName(0));
        EXPECT_EQ(TextAt(12, 18), nullptr);
    }
    EXPECT_STRNE(WeaponName(0), "");
}

TEST_F(Hud_, ShipDiagramHoldsItsCountsAndSkipsBadSegments) {
    // The block holds 20 pieces of 16 bytes from 0, their count at 320, 32 more pieces from 324
    // and their count at 836, so it ends at byte 840. A piece is four int32 values: x, y, image
    // and segment.
    std::vector<uint8_t> block(kShipDiagramBytes, 0);
    auto piece = [&](size_t at, int32_t x, int32_t y, int32_t image, int32_t segment) {
        const int32_t p[4] = {x, y, image, segment};
        std::memcpy(block.data() + at, p, sizeof p);
    };
    for (int i = 0; i < 20; ++i) piece(16 * size_t(i), i, 1, 4621, i);
    for (int i = 0; i < 32; ++i) piece(324 + 16 * size_t(i), i, 2, 4620, i);
    // Both counts exceed the room in the block, 20 and 32 pieces. Followed blindly, they would
    // read past the tables; held to the room they give 20 + 32 = 52 images.
    const int32_t counts[2] = {25, 40};
    std::memcpy(block.data() + 320, &counts[0], 4);
    std::memcpy(block.data() + 836, &counts[1], 4);
    ShipSystems& s = Client().ownShip.systems;
    std::memset(s.armourCondition, 100, sizeof s.armourCondition);
    s.systemTypes[5] = 0;
    DrawShipDiagramBlock(block.data(), int32_t(block.size()), 15, 25);
    auto images = Of('i');
    ASSERT_EQ(images.size(), 52u);
    EXPECT_EQ(images[0].x, 15);
    EXPECT_EQ(images[0].y, 26);
    EXPECT_EQ(images[0].colour, kHud);
    // The second table is drawn after the first 20 pieces, so image 25 is its piece 5.
    EXPECT_EQ(images[25].colour, 0x0000FFu);  // system 5 at 0 %
    // One piece in each table gets a segment out of range, 40 and -1. Only those two are skipped,
    // leaving 50.
    piece(16 * 3, 0, 0, 4621, 40);
    piece(324, 0, 0, 4620, -1);
    log_.clear();
    DrawShipDiagramBlock(block.data(), int32_t(block.size()), 15, 25);
    EXPECT_EQ(Of('i').size(), 50u);
    log_.clear();
    // One byte too short to hold the second count, so the whole block is refused rather than drawn
    // in part.
    DrawShipDiagramBlock(block.data(), 839, 15, 25);
    EXPECT_TRUE(log_.empty());
}

// ---- formats and colours ----

TEST(HudFormats, SpeedsDistancesAndRamps) {
    struct Case {
        int32_t v;
        const char *speed, *padded;
    };
    // 256 raw units make 1 M. Decimals are cut, not rounded: 255999 / 256 is 999.996 and prints as
    // 999.9M. From 1000K on the decimal is dropped, and the padded form is right-aligned in eight
    // characters with the sign included.
    for (const Case& c : {Case{255999, "999.9M", "  999.9M"}, Case{256000, "1.0K", "    1.0K"},
                          Case{255999999, "999.9K", "  999.9K"}, Case{256000000, "1000K", "   1000K"},
                          Case{-128, "-0.5M", "   -0.5M"}, Case{-256000, "-1.0K", "   -1.0K"},
                          Case{-256000000, "-1000K", "  -1000K"}, Case{256, "1.0M", "    1.0M"}}) {
        char out[32];
        FormatSpeed(out, sizeof out, c.v, false);
        EXPECT_STREQ(out, c.speed) << c.v;
        FormatSpeed(out, sizeof out, c.v, true);
        EXPECT_STREQ(out, c.padded) << c.v;
    }
    struct Distance {
        int32_t v;
        const char *hud, *plain;
    };
    // Distances are in whole units, without the factor of 256. They switch to K at 1000 and drop
    // the decimal at 1000K, and are cut in the same way: 999999 prints as 999.9K.
    for (const Distance& d : {Distance{999, "    999M", "999M"}, Distance{1000, "    1.0K", "1.0K"},
                              Distance{999999, "  999.9K", "999.9K"}, Distance{1000000, "   1000K", "1000K"},
                              Distance{-1500, "   -1.5K", "-1.5K"}}) {
        char out[32];
        FormatHudDistance(out, sizeof out, d.v);
        EXPECT_STREQ(out, d.hud) << d.v;
        FormatDistance(out, sizeof out, d.v);
        EXPECT_STREQ(out, d.plain) << d.v;
    }
    // This test has no fixture, so it sets the HUD colour itself and resets it below to leave
    // nothing behind for later tests.
    Hud().colour = kHud;
    EXPECT_EQ(ConditionColour(0), 0x0000FFu);
    // Halfway between red and the HUD colour, with each share cut to a whole number before adding:
    // red is 127 + 63 = 190, or 0xBE, where rounding the sum would give 0xBF.
    EXPECT_EQ(ConditionColour(50), 0x3F20BEu);
    EXPECT_EQ(ConditionColour(100), kHud);
    EXPECT_EQ(ConditionColour(150), kHud);
    Hud() = HudGlobals{};
    EXPECT_EQ(RedBlueRamp(0), 0x0000FFu);
    EXPECT_EQ(RedBlueRamp(8191), 0xFF0000u);
    EXPECT_EQ(RedBlueRamp(9000), 0xFF0000u);
    EXPECT_EQ(RedBlueRamp(-5), 0xFF0000FFu);  // clamped, the top byte kept
    EXPECT_EQ(ClampSymmetric(7, 5), 5);
    EXPECT_EQ(ClampSymmetric(-7, 5), -5);
    EXPECT_EQ(ClampSymmetric(3, 5), 3);
}

// ---- views, zoom, wingman orders ----

TEST_F(Hud_, ViewsZoomAndTheWingmanMenu) {
    ClientGlobals& c = Client();
    // The fixture has neither munition nor target, so these two views are refused with -1 until
    // the ids are set below.
    EXPECT_EQ(ViewForAction(ViewAction::kWeapon), -1);
    EXPECT_EQ(ViewForAction(ViewAction::kTarget), -1);
    EXPECT_EQ(ViewForAction(ViewAction::kRear), kViewRear);
    c.ownShip.own.lastMunitionId = 9;
    c.ownShip.own.targetId = 8;
    EXPECT_EQ(ViewForAction(ViewAction::kWeapon), kViewWeapon);
    EXPECT_EQ(ViewForAction(ViewAction::kTarget), kViewTarget);
    DrawZoomFactor(0, 0);
    EXPECT_TRUE(log_.empty());  // none at 60
    // Five steps take the field of view from 60 to its lower limit of 10 degrees. The factor shown
    // is 60 divided by the field, hence 6.00X, and a further step changes nothing.
    for (int i = 0; i < 5; ++i) IncZoom();
    EXPECT_EQ(FlightView().fieldOfView, 10.0f);
    DrawZoomFactor(0, 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"6.00X"});
    IncZoom();
    EXPECT_EQ(FlightView().fieldOfView, 10.0f);
    // Changing the view sets the zoom back to 60 degrees, so the widening below starts from there.
    // Eight steps are enough to run into the upper limit of 120.
    SetClientViewMode(kViewRear);
    EXPECT_EQ(FlightView().fieldOfView, 60.0f);
    for (int i = 0; i < 8; ++i) DecZoom();
    EXPECT_EQ(FlightView().fieldOfView, 120.0f);
    log_.clear();
    DrawViewLabel(0, 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{HudWord("RearView")});
    c.state->viewMode = kViewFront;
    log_.clear();
    DrawViewLabel(0, 0);
    EXPECT_TRUE(log_.empty());
    // The menu: its seven orders in mode 3, and the order message the menu's digits send.
    DrawWingmanMenu(0, 0);
    EXPECT_TRUE(log_.empty());
    c.state->chatMode = kChatWingman;
    DrawWingmanMenu(400, 130);
    ASSERT_EQ(Texts().size(), 7u);
    // The seven lines are 9 apart, so the last is 6 * 9 = 54 below the first.
    EXPECT_EQ(Of('t')[6].y, 130 + 54);
    uint8_t bytes[kWingmanOrderBytes];
    // The message is the code 121, the order, and the 16-bit value with its low byte first. Orders
    // run from 0 to 6, so 7 is refused.
    ASSERT_TRUE(EncodeWingmanOrder(3, 0x1234, bytes));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{121, 3, 0x34, 0x12}));
    EXPECT_FALSE(EncodeWingmanOrder(7, 1, bytes));
}

// ---- ship trails ----

TEST_F(Hud_, TrailsSampleEveryTenTicksAndKeepTwenty) {
    LiveSettings().gfx_hudshiptrails = 1;
    ASSERT_EQ(KindClassOf(1), kClassShip);
    Put(40, 1, 0, 0, 5000, 300);
    // Each draw adds its 4 ticks; once the sum exceeds 10, a sample is taken and 10 is subtracted.
    // The third draw makes 12, which samples and leaves 2. The fifth makes exactly 10 and does not
    // sample yet, so the sixth does so at 14 and leaves 4.
    Client().state->frameStep = 4;
    std::vector<int32_t> acc, counts;
    for (int i = 0; i < 8; ++i) {
        DrawShipTrails(0, 0);
        acc.push_back(TrailAccumulator());
        const TrailBlock* t = ShipTrail(40);
        counts.push_back(t ? t->count : 0);
    }
    EXPECT_EQ(acc, (std::vector<int32_t>{4, 8, 2, 6, 10, 4, 8, 2}));
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 1, 1, 1, 2, 2, 3}));
    // 11 ticks are over the limit by themselves, so each draw takes a sample and thirty draws go
    // well past the twenty that are kept.
    Client().state->frameStep = 11;
    for (int i = 0; i < 30; ++i) DrawShipTrails(0, 0);
    ASSERT_NE(ShipTrail(40), nullptr);
    EXPECT_EQ(ShipTrail(40)->count, 20);
    // Off: no samples, the trail kept.
    LiveSettings().gfx_hudshiptrails = 0;
    // The count stays at 20 whether or not a sample is taken, so start is compared to show that
    // the trail did not move on.
    const int32_t start = ShipTrail(40)->start;
    DrawShipTrails(0, 0);
    EXPECT_EQ(ShipTrail(40)->start, start);
    LiveSettings().gfx_hudshiptrails = 1;
    // Another class, or out of the mirror: gone at the next draw.
    Put(41, 1, 0, 0, 6000, 300);
    DrawShipTrails(0, 0);
    ASSERT_NE(ShipTrail(41), nullptr);
    // Slot 0 turns from a ship into a base and slot 1 becomes empty. The trails are dropped by the
    // next draw, not by the change itself.
    Client().mirror[0].kind = 3;
    Client().mirror[1].id = -1;
    DrawShipTrails(0, 0);
    EXPECT_EQ(ShipTrail(40), nullptr);
    EXPECT_EQ(ShipTrail(41), nullptr);
    Client().mirror[0].kind = 1;
    DrawShipTrails(0, 0);
    ASSERT_NE(ShipTrail(40), nullptr);
    // Unlike the cases above, this takes effect at once, without a draw.
    ClearShipTrail(40);
    EXPECT_EQ(ShipTrail(40), nullptr);
    // The oldest of twenty samples is black, the newest 0.38 of the colour.
    EXPECT_EQ(TrailSampleColour(0xFFFFFF, 20, 0), 0u);
    // 0.38 * 255 is 96.9, cut to 96, or 0x60. A single sample counts as the newest, not as the
    // oldest, and so is not black.
    EXPECT_EQ(TrailSampleColour(0xFFFFFF, 20, 19), 0x606060u);
    EXPECT_EQ(TrailSampleColour(0xFFFFFF, 1, 0), 0x606060u);
}

TEST_F(Hud_, NearTrailsDrawVeesAndFarOnesALine) {
    LiveSettings().gfx_hudshiptrails = 1;
    Put(40, 1, 0, 0, 5000, 2000);     // near: wide on the screen
    Put(41, 1, 0, 0, 900000, 10);     // far: a dot
    // More than 10 ticks per draw, so the trails hold one, two and three samples over the three
    // draws.
    Client().state->frameStep = 11;
    for (int i = 0; i < 3; ++i) DrawShipTrails(0, 0);
    int lines = 0;
    // Trail lines are counted among the device's calls, not in the HUD log. Finding the name at
    // position 0 means the call starts with it.
    for (const std::string& call : device_.calls())
        if (call.rfind("drawModelLine", 0) == 0) ++lines;
    // Near: a V per sample and two lines to the next, over 1, 2 and 3 samples: 2 + 6 + 10; far: a
    // polyline, 0 + 1 + 2.
    EXPECT_EQ(lines, 18 + 3);
}

// ---- streaks ----

TEST_F(Hud_, SpeedStreaksArePointsUpToTenThousand) {
    LiveSettings().gfx_hudvelocitylines = 1;
    OwnShipState& own = Client().ownShip.own;
    // 10000 is the last speed drawn as points and 10001 the first drawn as lines, and the two
    // kinds are not mixed.
    own.velocity[2] = 10000;
    DrawSpeedStreaks(0, 0);
    EXPECT_GT(Of('p').size(), 0u);
    EXPECT_EQ(Of('l').size(), 0u);
    log_.clear();
    own.velocity[2] = 10001;
    DrawSpeedStreaks(0, 0);
    EXPECT_EQ(Of('p').size(), 0u);
    EXPECT_GT(Of('l').size(), 0u);
    // Speeds close to the int32 limits in both directions. However far one frame moves the dust,
    // its offset must remain within one cell on each axis.
    own.velocity[0] = 2000000000, own.velocity[1] = -2000000000, own.velocity[2] = 1999999999;
    // Only the offsets matter now, so the log is detached and does not grow through 200 draws.
    SetHudDrawLog(nullptr);
    for (int i = 0; i < 200; ++i) DrawSpeedStreaks(0, 0);
    for (int a = 0; a < 3; ++a) {
        EXPECT_LT(DustOffset()[a], kDustCell * 256);
        EXPECT_GT(DustOffset()[a], -kDustCell * 256);
    }
}

// ---- radar ----

TEST_F(Hud_, RadarBlipsRangeColoursAndPulse) {
    ClientGlobals& c = Client();
    c.ownShip.own.scanRange = 100000;
    c.ownShip.systems.sensorStrength = 1 << 28;
    // Makes sure the sensors reach past 50000, so that entry 44 can only be missing because of the
    // radar's own range.
    ASSERT_GT(ComputeDetectionRange(c.ownShip.systems.sensorStrength, 100), 50000);
    c.ownShip.systems.scannerRating = 50;
    Put(40, 1, 0, 0, -20000).career = 4;
    Put(41, 1, 10000, 0, 0);
    Put(42, 1, 0, 10000, 0);
    Put(43, 1, 0, 0, 20000);
    Put(44, 1, 0, 0, 50000);  // at half the range: not shown
    Put(5, 1, 0, 0, 0);       // the own ship
    DrawRadar(0, 100);
    auto blips = Of('i');
    ASSERT_EQ(blips.size(), 4u);
    // Images sit 2 left of and 1 above their point, around a centre at (96, 132). A ship 20000
    // ahead lands 13 above the centre and one as far behind 13 below; 10000 along x gives 14 to
    // the right, and 10000 along y drops the blip 15 below its plane point.
    const int32_t want[4][2] = {{94, 144}, {108, 131}, {94, 146}, {94, 118}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(blips[size_t(i)].x, want[i][0]) << i;
        EXPECT_EQ(blips[size_t(i)].y, want[i][1]) << i;
    }
    EXPECT_EQ(blips[0].colour, HudPaletteColour(4));
    EXPECT_EQ(blips[1].colour, HudPaletteColour(kClassShip + 10));
    // The height line of the third: plane point to blip, yellow to olive.
    bool line = false;
    // In a line entry, colour belongs to the first end and id carries the colour of the second.
    for (const HudDrawEntry& l : Of('l'))
        line |= l.x == 96 && l.y == 132 && l.x1 == 96 && l.y1 == 147 && l.colour == 0x00FFFFu && l.id == 0x008080u;
    EXPECT_TRUE(line);
    EXPECT_EQ(TextAt(116, 174)->text, "   50.0K");
    // One below 50 the scanner no longer tells ships apart, and every blip has the same magenta.
    c.ownShip.systems.scannerRating = 49;
    log_.clear();
    DrawRadar(0, 100);
    for (const HudDrawEntry& e : Of('i')) EXPECT_EQ(e.colour, 0xFF00FFu);
    // Low signature: a red box pulsing from 5 down to 2 over 16 frames.
    c.mirror[0].concealment = 1;
    std::vector<int32_t> sizes;
    // The frame count drives the pulse, one pixel for every 4 frames. The size is the distance
    // from the blip's centre at x 96 to the box's left side, read from the first red line only.
    for (uint32_t f = 0; f < 16; f += 4) {
        c.frameCount = f;
        log_.clear();
        DrawRadar(0, 100);
        for (const HudDrawEntry& l : Of('l'))
            if (l.colour == 0x0000FFu) {
                sizes.push_back(96 - l.x);
                break;
            }
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{5, 4, 3, 2}));
}

// A device that draws screen images: it keeps the last one.
class ImageDevice : public Lu_RecordingDevice {
public:
    // This answer lets the HUD hand over a finished layer as one image rather than as separate
    // lines.
    bool drawsScreenImages() override { return true; }
    void drawScreenImage(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* rgba) override {
        ++images, left = x, top = y, width = w, height = h;
        // The pixels are copied, four bytes each, so that the test can read them after the call
        // has returned.
        pixels.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
    }
    // Takes screen coordinates and subtracts the image's corner. The point must lie inside the
    // last image, as nothing checks it.
    std::vector<int> at(int32_t x, int32_t y) const {
        const uint8_t* p = &pixels[(size_t(y - top) * size_t(width) + size_t(x - left)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    int images = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A layer's lines on a device that draws screen images: one image by the device's rules (an
// upright line lights the column left of it, a level one the row below it, from the first end's
// pixel to the one before the last; colours spread from end to end; later marks replace, alpha
// 255 where lit), cut at the clip rectangle's edge. A slanted line, or composing switched off,
// draws every mark as a primitive in order.
TEST_F(Hud_, LayerLinesMakeOneImageByTheDevicesRules) {
    ImageDevice d;
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, nullptr, nullptr};
    Lu_DeviceSetup setup{};
    d.open(&screen, &setup);
    d.setClipWindow(0, 640, 0, 480);
    // The pipeline was opened on the fixture's device, so it is set aside while d is the render
    // device. Both are restored at the end, before d goes out of scope.
    GfxPipeline = nullptr;
    RenderDevice = &d;
    HudBeginLayer();
    HudLine(10, 20, 10, 30, 0x00FFFF, 0x008080);  // column 9, rows 20..29
    HudLine(20, 50, 12, 50, 0xFF0000, 0xFF0000);  // row 50, columns 12..19
    HudLine(30, 470, 30, 500, 0xFFFFFF, 0);       // column 29, rows 470..479 (cut at 480)
    HudLine(8, 25, 12, 25, 0x0000FF, 0x0000FF);   // over the first: row 25, columns 8..11
    HudEndLayer();
    EXPECT_EQ(d.images, 1);
    EXPECT_EQ(d.countOf("drawLine2D"), 0);
    // The image is just large enough for the lit pixels: columns 8 to 29 and rows 20 to 479. Its
    // left edge comes from the fourth line and its right edge from the third.
    EXPECT_EQ(d.left, 8);
    EXPECT_EQ(d.top, 20);
    EXPECT_EQ(d.left + d.width, 30);
    EXPECT_EQ(d.top + d.height, 480);
    // Colours are taken at pixel centres. Red runs from 255 to 128 over ten rows, so the first row
    // has 255 - 127 * 0.05 = 249 and the last 255 - 127 * 0.95 = 134. The white line is spread
    // over the ten rows left after the cut, giving 242 and 13; over its full thirty rows it would
    // begin at 251. The bytes are in the order red, green, blue, alpha.
    const struct {
        int32_t x, y;
        std::vector<int> rgba;
    } cases[] = {
        {9, 20, {249, 249, 0, 255}},   // yellow at the first end's pixel centre
        {9, 29, {134, 134, 0, 255}},   // nearly olive at the last pixel
        {9, 30, {0, 0, 0, 0}},         // the last end's own pixel is not lit
        {10, 20, {0, 0, 0, 0}},        // right of the column
        {9, 25, {255, 0, 0, 255}},     // replaced by the later level line
        {12, 50, {0, 0, 255, 255}},
        {19, 50, {0, 0, 255, 255}},
        {20, 50, {0, 0, 0, 0}},
        {12, 49, {0, 0, 0, 0}},
        {29, 470, {242, 242, 242, 255}},
        {29, 479, {13, 13, 13, 255}},  // the colours spread over the part left after the cut
    };
    for (const auto& c : cases) EXPECT_EQ(d.at(c.x, c.y), c.rgba) << c.x << ", " << c.y;
    HudBeginLayer();
    // One slanted line is enough to send the whole layer as primitives, the upright line included,
    // so that their order is kept. Nothing reaches the device until the layer ends.
    HudLine(0, 0, 10, 10, 0xFFFFFF, 0xFFFFFF);
    HudLine(5, 5, 5, 9, 0x00FF00, 0x00FF00);
    EXPECT_EQ(d.countOf("drawLine2D"), 0);
    HudEndLayer();
    EXPECT_EQ(d.images, 1);
    const auto lines = d.callsOf("drawLine2D");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("drawLine2D 0 0 10 10", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("drawLine2D 5 5 5 9", 0), 0u) << lines[1];
    SetHudLayersComposed(false);
    HudBeginLayer();
    HudLine(10, 20, 10, 30, 0x00FFFF, 0x008080);
    // With composing off the line is not held back: the count rises from 2 to 3 before the layer
    // has ended.
    EXPECT_EQ(d.countOf("drawLine2D"), 3);
    HudEndLayer();
    // The switch is global and the fixture does not reset it, so it is turned back on here for
    // later tests.
    SetHudLayersComposed(true);
    EXPECT_EQ(d.images, 1);
    RenderDevice = &device_;
    GfxPipeline = pipeline_;
}

// ---- countdown, gauges, small overlays ----

TEST_F(Hud_, CountdownBlinksRedInItsLastFifteenSeconds) {
    // The clock counts 4 for each step of the counter and the countdown reads hundredths of a
    // second, so 250 steps make 1000.
    uint32_t steps = 250;  // now = 1000
    GetGameClock().SetCounter(&steps);
    HudCountdown& d = HudCountdownState();
    std::strcpy(d.caption, "Rendezvous");
    // The number shown is the remaining time divided by 100, plus one: 1500 gives 16 in the normal
    // colour, while 1499 gives 15, which is the first in red.
    d.deadline = 1000 + 1500;
    DrawCountdown(10, 100);
    ASSERT_EQ(Texts(), std::vector<std::string>{"Rendezvous 16"});
    EXPECT_EQ(Of('t')[0].colour, kHud);
    d.deadline = 1000 + 1499;
    log_.clear();
    DrawCountdown(10, 100);
    ASSERT_EQ(Texts(), std::vector<std::string>{"Rendezvous 15"});
    EXPECT_EQ(Of('t')[0].colour, 0x0000FFu);
    EXPECT_TRUE(ACIRecordedRequests().empty());
    d.deadline = 1000 + 1420;  // r mod 100 below 25: hidden
    log_.clear();
    DrawCountdown(10, 100);
    EXPECT_TRUE(log_.empty());
    // 1399 leaves a remainder of 99, so the caption is shown again after the hidden draw, and that
    // change triggers the beep. The second draw finds it already showing and stays quiet.
    d.deadline = 1000 + 1399;
    DrawCountdown(10, 100);
    DrawCountdown(10, 100);
    ASSERT_EQ(ACIRecordedRequests().size(), 1u);  // one beep as it shows again
    EXPECT_EQ(ACIRecordedRequests()[0].id, kCountdownBeep);
    EXPECT_EQ(ACIRecordedRequests()[0].volume, 128);
    EXPECT_EQ(ACIRecordedRequests()[0].pan, 0);
    // The clock now reads 4000, past the deadline of 2399. The draw itself ends the countdown by
    // setting the deadline to 0.
    steps = 1000;  // past it
    DrawCountdown(10, 100);
    EXPECT_EQ(d.deadline, 0u);
}

TEST_F(Hud_, BarGaugesSplitTheirTexelsAndAlertBarsFill) {
    // The last number before the sheets is how many texels come from the second one. Of a height
    // of 61 it takes 30, so the first sheet covers 31 rows, from y 50 to 81, and the texture is
    // split at 31 as well.
    DrawVerticalBarGauge(22, 61, 22, 0, 100, 50, 128, 64, 30, kGaugeSheetLit, kGaugeSheetDim, kHud);
    auto q = Of('q');
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].id, kGaugeSheetLit);
    EXPECT_EQ(q[0].y1, 81);
    EXPECT_EQ(q[0].v1, 31.0f);
    EXPECT_EQ(q[1].id, kGaugeSheetDim);
    EXPECT_EQ(q[1].y, 81);
    EXPECT_EQ(q[1].v0, 31.0f);
    EXPECT_EQ(q[1].u1, 44.0f);
    log_.clear();
    // All 26 texels of the width go to the second sheet, so its part begins at the gauge's own
    // left edge, x 0 and u 70.
    DrawHorizontalBarGauge(26, 14, 70, 0, 0, 0, 128, 64, 26, kGaugeSheetLit, kGaugeSheetDim, kHud);
    EXPECT_EQ(Of('q')[1].x, 0);  // all from the second sheet
    EXPECT_EQ(Of('q')[1].u0, 70.0f);
    // A full bar is 64 wide, so 50 % ends at 10 + 32 = 42 either way. Mirroring runs the texture
    // backwards: 25 + 32 and 89 - 32 both end at 57, which is why only the starting u differs at
    // this value.
    for (bool mirrored : {false, true}) {
        log_.clear();
        DrawAlertBar("AlertOxygen", 50, 10, 20, mirrored);
        q = Of('q');
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].x1, 42);
        EXPECT_EQ(q[0].u0, mirrored ? 89.0f : 25.0f);
        EXPECT_EQ(q[0].u1, mirrored ? 57.0f : 57.0f);
        EXPECT_EQ(q[1].u0, mirrored ? 135.0f : 135.0f);
        EXPECT_EQ(q[0].colour, 0xFFFFFFFFu);  // untinted
        EXPECT_EQ(TextAt(24, 20)->text, HudWord("AlertOxygen"));
    }
    log_.clear();
    // Anything above 100 % is held to the full width of 64.
    DrawAlertBar("AlertHeat", 125, 0, 0, false);
    EXPECT_EQ(Of('q')[0].x1, 64);
}

TEST_F(Hud_, CentreReadoutsSurviveAGateJump) {
    LiveSettings().gfx_hudcentermarker = 1;
    ClientGlobals& c = Client();
    // The speed leaps from 0 to 2000000000 in a frame of no ticks. The acceleration derived from
    // it must neither divide by zero nor overflow into a negative number.
    c.state->frameStep = 0;
    c.ownShip.own.velocity[2] = 2000000000;
    c.ownShip.own.warnings[0] = 1;
    DrawCentreGauges(278, 198);
    const HudDrawEntry* accel = TextAt(227, 237);
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(accel->text.find('-'), std::string::npos) << accel->text;
    EXPECT_EQ(accel->colour, 0x0000FFu);  // an alert colours the read-outs red
}

TEST_F(Hud_, EnergyFuelFloodlightsAndTheVoiceMeter) {
    ClientGlobals& c = Client();
    c.ownShip.systems.energyPercent = 7;
    DrawEnergyReadout(448, 417);
    ASSERT_NE(TextAt(448, 417), nullptr);
    // The percentage is padded with zeros to three digits, and its label stands 10 above it.
    EXPECT_EQ(TextAt(448, 417)->text, "007");
    EXPECT_EQ(TextAt(448, 417)->id, 1u);
    EXPECT_EQ(TextAt(448, 407)->text, HudWord("Energy"));
    EXPECT_EQ(TextAt(448, 407)->colour, 0x00FF00u);
    const int flood = TypeOf(kGkSpecial, 0);
    ASSERT_GE(flood, 0);
    SetGadgets({flood});
    log_.clear();
    DrawFloodlightIndicator(0, 175);
    EXPECT_EQ(Texts(), std::vector<std::string>{HudWord("INDFloodlights")});
    // The gadget is still fitted but in state 0, and that alone takes the label away.
    c.ownShip.systems.gadgetState[0] = 0;
    log_.clear();
    DrawFloodlightIndicator(0, 175);
    EXPECT_TRUE(log_.empty());
    // Without image 626 there is no meter to build or draw.
    const uint8_t samples[4] = {0, 255, 128, 64};
    BuildVoiceMeter(samples, 4);
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t width = -1;
    EXPECT_EQ(VoiceMeter(&width), nullptr);
    EXPECT_EQ(width, 0);
    DrawVoiceMeter(0, 0);
    EXPECT_TRUE(log_.empty());
}

}  // namespace

namespace {

TEST_F(Hud_, ServerMessagesThreeAndFourShowTheirMessage) {
    // Installs the handlers in a global table, so the test has to reset them at the end.
    InstallHudMessageHandlers();
    COMM_HANDLE link;
    ASSERT_EQ(link.incoming.Init(256), 0);
    // Three messages in a row: code 3 with message 63 and a text of length 5, code 4 with message
    // 18 and no text, and code 3 again with a promised length of 10 but only two bytes behind it.
    const uint8_t withText[] = {3, 63, 5, 'V', 'e', 's', 't', 'a', 4, 18, 3, 63, 10, 'V', 'e'};
    ASSERT_EQ(link.incoming.Put(withText, sizeof withText), 0);
    // The code byte is read first to choose the handler, which then takes the rest of its message
    // from the link. Each handler must consume exactly its own bytes, or the next code is read
    // from the wrong place.
    ASSERT_EQ(GetServerMessageHandler(link.ReceiveByte())(link, 3), 0);
    EXPECT_EQ(std::string(Client().state->hudText[4]), std::string(HudWord("HUDEnteringNode")).substr(0, 9) + "Vesta");
    ASSERT_EQ(GetServerMessageHandler(link.ReceiveByte())(link, 4), 0);
    EXPECT_STREQ(Client().state->hudText[4], HudWord("HUDFlightLockOn"));
    // A text cut short by the end of the input is refused.
    EXPECT_EQ(GetServerMessageHandler(link.ReceiveByte())(link, 3), -1);
    link.incoming.Free();
    ResetServerMessageHandlers();
}

}  // namespace

namespace {

TEST_F(Hud_, TargetPictureOfASpriteWithoutSizeDrawsNothing) {
    LiveSettings().gfx_detailscannermodel = 1;
    UniMicro e{};
    e.pictureId = 700;  // no such picture on the recording device: size 0 x 0
    e.position[2] = 1000;
    // Calls made while the fixture was set up are dropped, so the counts cover only the draws
    // below.
    device_.clearCalls();
    DrawTargetModelView(e, 0, 0);
    EXPECT_EQ(device_.countOf("drawTexturedQuad"), 0);
    LiveSettings().gfx_detailscannermodel = 0;
    // A model is named now, but with the setting off that makes no difference. The calls are not
    // cleared in between, so the beginFrame count takes in both draws.
    e.modelId = 144;
    DrawTargetModelView(e, 0, 0);
    EXPECT_EQ(device_.countOf("beginFrame"), 0);  // off: no picture at all
}

}  // namespace
