// The client's status duties: the one-liner log, the alarm repeats, the cue sounds, the hums and
// the spoken one-liner fed into its voice stream, with the sound layer recording.
#include <gtest/gtest.h>

#include <gsm.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "flight/services.h"
#include "media/aci.h"
#include "media/voice.h"
#include "netgame/client/client_comm.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/client/client_status.h"
#include "universe/testing/game_context.h"

namespace {

// HUD message codes in the order they are reported. The recording lambda captures nothing, so the
// list lives at namespace scope, and SetUp empties it because it outlives the fixture.
std::vector<int> g_hud;

// Runs a client state over a started game context and records its sounds and HUD messages. A test
// edits the client records by hand, calls a status function and compares Asked() or g_hud. The
// start is own ship 1 with no target (-1) and pilot condition 100.
class ClientStatus : public ::testing::Test {
protected:
    void SetUp() override {
        game.emplace();
        ASSERT_TRUE(game->Started());
        ASSERT_TRUE(CreateClientState());
        ResetClientStatusSounds();
        ClientGlobals& c = Client();
        c.ownShip.own.shipId = 1;
        c.ownShip.own.targetId = -1;
        c.ownShip.own.stepsBefore = 1;
        c.ownShip.systems.pilotCondition = 100;
        g_hud.clear();
        SetClientHudMessage([](int m) { g_hud.push_back(m); });
        ACIRecordRequests(true);
        ACIClearRecordedRequests();
    }
    void TearDown() override {
        ACIRecordRequests(false);
        SetClientHudMessage(nullptr);
        FreeClientState();
        game.reset();
    }
    // The sounds asked for since the last call: (id, volume).
    static std::vector<std::pair<uint32_t, int>> Asked() {
        // Copies the recording and empties it, so an expectation covers just the sounds since the
        // preceding call. Tests that need key, priority or frequency read ACIRecordedRequests()
        // directly.
        std::vector<std::pair<uint32_t, int>> out;
        for (const ACISoundRequest& r : ACIRecordedRequests()) out.emplace_back(r.id, r.volume);
        ACIClearRecordedRequests();
        return out;
    }
    std::optional<GameContext> game;
};

TEST_F(ClientStatus, TheTwentiethOneLinerDropsTheOldest) {
    for (int i = 0; i < 20; ++i) ClientAddOneLiner(("line " + std::to_string(i)).c_str());
    const ClientState& s = *Client().state;
    EXPECT_STREQ(s.oneLiners[0], "line 1");
    EXPECT_STREQ(s.oneLiners[kOneLinerLines - 1], "line 19");
    EXPECT_EQ(s.newestShowTime, 240);
    const auto asked = Asked();
    ASSERT_EQ(asked.size(), 20u);
    EXPECT_EQ(asked[0], (std::pair<uint32_t, int>{8018, 64}));
    // A text from the network longer than a line is cut to it.
    const std::string longText(1000, 'x');
    ClientAddOneLiner(longText.c_str());
    EXPECT_EQ(std::strlen(s.oneLiners[kOneLinerLines - 1]), size_t(kOneLinerChars - 1));
}

TEST_F(ClientStatus, AnAlarmBitHeldRepeatsItsSoundEveryRepeatTime) {
    Client().ownShip.own.warnings[0] = 1 << 7;  // hull: every 72 steps
    // 216 steps are three periods of 72, so the count is 3 whether the alarm sounds at the start
    // or at the end of a period.
    for (int step = 0; step < 216; ++step) StepAlertCountdowns(1);
    int alarms = 0;
    for (const auto& [id, volume] : Asked()) alarms += id == 75;
    EXPECT_EQ(alarms, 3);
}

// The cases form a chain: lockCounter goes 20, 12, 9, 0, -48 and powerLevel 100, 50, 0, 40. Moving
// or removing a case changes what the later ones are compared with.
TEST_F(ClientStatus, ChangesOfTheRecordsPlayTheirCues) {
    ClientGlobals& c = Client();
    ClientState& s = *c.state;
    OwnShipState& own = c.ownShip.own;
    own.powerLevel = 100;
    c.target.lockCounter = 20;
    // State 2 makes the next update take the records as its starting point and go to state 1. The
    // values set just above are therefore not heard as changes.
    s.cueState = 2;
    ClientUpdateStatusSounds();
    EXPECT_EQ(s.cueState, 1);
    EXPECT_TRUE(Asked().empty()) << "the snapshot plays nothing";
    using Cue = std::vector<std::pair<uint32_t, int>>;
    struct Case {
        const char* what;
        void (*change)(ClientGlobals&);
        Cue heard;
    };
    // Empty lists pin down the silent changes. matchCountdown is heard when it jumps to 120 but
    // not on the tick to 119; powerLevel is heard on leaving 100 and on leaving 0, but not from 50
    // to 0. The case that changes nothing shows that the lock sound does not repeat while
    // lockCounter stays at -48.
    const Case cases[] = {
        {"target chosen", [](ClientGlobals& g) { g.ownShip.own.targetId = 9; }, {{8023, 32}}},
        {"target part", [](ClientGlobals& g) { g.target.partIndex = 2; }, {{8028, 32}}},
        {"acquiring by 8", [](ClientGlobals& g) { g.target.lockCounter = 12; }, {{8023, 64}}},
        {"acquiring by 3", [](ClientGlobals& g) { g.target.lockCounter = 9; }, {}},
        {"locking by 4", [](ClientGlobals& g) { g.target.lockCounter = 0; }, {{8024, 64}}},
        {"locked", [](ClientGlobals& g) { g.target.lockCounter = -48; }, {{622, 20}}},
        {"still locked", [](ClientGlobals&) {}, {}},
        {"new match velocity", [](ClientGlobals& g) { g.ownShip.own.matchCountdown = 120; }, {{8021, 64}}},
        {"match counting down", [](ClientGlobals& g) { g.ownShip.own.matchCountdown = 119; }, {}},
        {"display page", [](ClientGlobals& g) { g.ownShip.own.mfdPages[1] = 3; }, {{31, 64}}},
        {"power from 100", [](ClientGlobals& g) { g.ownShip.own.powerLevel = 50; }, {{74, 78}}},
        {"power from 50", [](ClientGlobals& g) { g.ownShip.own.powerLevel = 0; }, {}},
        {"power from 0", [](ClientGlobals& g) { g.ownShip.own.powerLevel = 40; }, {{87, 78}}},
        {"weapon", [](ClientGlobals& g) { g.ownShip.own.weaponIndex = 2; }, {{8012, 64}}},
        {"multifire and flight lock", [](ClientGlobals& g) { g.ownShip.own.multifire = 1, g.ownShip.own.flightLock = 1; }, {}},
    };
    for (const Case& k : cases) {
        k.change(c);
        ClientUpdateStatusSounds();
        EXPECT_EQ(Asked(), k.heard) << k.what;
    }
    // At a base nothing is heard; back in space the change plays.
    s.currentInterface = 6;
    // The target goes from 9 to -1 under interface 6. The update made there must not absorb the
    // new value, or the one after the return to interface 0 would find no difference and the cue
    // would be lost.
    own.targetId = -1;
    ClientUpdateStatusSounds();
    EXPECT_TRUE(Asked().empty());
    s.currentInterface = 0;
    ClientUpdateStatusSounds();
    EXPECT_EQ(Asked(), (Cue{{8023, 32}}));
}

// Ship id 1 leads through mirrorIndex[1] to mirror entry 0. With rating 50 the expected frequency
// is 50 * 20 + 9000 = 10000 and the volume 3 + 70 = 73, because 50 / 16 is an integer division.
TEST_F(ClientStatus, TheEngineHumsByHullAndRatingAndThePilotsConditionIsReported) {
    ClientGlobals& c = Client();
    c.mirrorCount = 1;
    c.mirror[0].id = 1;
    c.mirror[0].kind = 0;
    c.mirror[0].modelId = 690;
    c.mirrorIndex[1] = 0;
    c.ownShip.own.propulsionRating = 50;
    c.ownShip.own.hasKind6Gadget = 1;
    ClientUpdateStatusSounds();
    const std::vector<ACISoundRequest> r = ACIRecordedRequests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].id, 8030u);
    EXPECT_EQ(r[0].frequency, 50 * 20 + 9000);
    EXPECT_EQ(r[0].volume, 50 / 16 + 70);
    EXPECT_EQ(r[0].priority, 255);
    EXPECT_EQ(r[0].key, kHumKeyBase | 8030u);
    EXPECT_EQ(r[1].id, 25u);
    EXPECT_EQ(r[1].volume, 42);
    ACIClearRecordedRequests();
    c.mirror[0].specialEngine = 1;
    c.ownShip.own.hasKind6Gadget = 0;
    ClientUpdateStatusSounds();
    ASSERT_EQ(ACIRecordedRequests().size(), 1u);
    EXPECT_EQ(ACIRecordedRequests()[0].id, 3003u);
    EXPECT_EQ(ACIRecordedRequests()[0].frequency, 50 * 20 + 6000);
    // The condition falls, returns to 100 and falls again. The pair 56, 57 must come twice in that
    // order; six readings give four messages, so a reading may report nothing.
    for (int condition : {60, 45, 44, 20, 100, 10}) {
        c.ownShip.systems.pilotCondition = static_cast<uint8_t>(condition);
        ClientUpdateStatusSounds();
    }
    EXPECT_EQ(g_hud, (std::vector<int>{56, 57, 56, 57}));
}

// A VCT resource of GSM chunks of the given frame counts (each frame 160 samples).
std::vector<uint8_t> MakeVct(const std::vector<int>& frames, uint8_t format = 3) {
    gsm coder = gsm_create();
    uint32_t largest = 0;
    // Room for the format byte and three 32-bit words at offsets 1, 5 and 9. They are filled in
    // last, because the largest decoded length is known only after the loop.
    std::vector<uint8_t> out(13);
    for (int n : frames) {
        // The lengths are 16-bit: 3 frames are 480 samples in 99 coded bytes, and 409 frames is
        // the most a chunk can hold, since 410 * 160 passes 65535.
        const uint16_t decoded = static_cast<uint16_t>(n * 160), coded = static_cast<uint16_t>(n * 33);
        largest = std::max<uint32_t>(largest, decoded);
        // An offset and not a pointer, because the resize may move the buffer.
        const size_t at = out.size();
        out.resize(at + 4 + coded);
        std::memcpy(&out[at], &decoded, 2);
        std::memcpy(&out[at + 2], &coded, 2);
        for (int f = 0; f < n; ++f) {
            gsm_signal pcm[160];
            // A square wave of 20 samples low and 20 high. An amplitude of 8000 is about 31 steps
            // either side of the middle in 8 bits, enough for the loudness check in kFakeStream.
            for (int i = 0; i < 160; ++i) pcm[i] = static_cast<gsm_signal>(((i / 20) % 2 ? 8000 : -8000));
            gsm_encode(coder, pcm, &out[at + 4 + size_t(f) * 33]);
        }
    }
    gsm_destroy(coder);
    out[0] = format;
    const uint32_t header[3] = {1, largest, static_cast<uint32_t>(frames.size())};
    std::memcpy(&out[1], header, 12);
    return out;
}

struct StreamLog {
    int fullness = 0;
    std::vector<int> locked;  // bytes of each append
    int started = 0, stopped = 0;
};
StreamLog g_stream;
// The functions go by position: fullness, append, start, stop. The last two have the same
// signature, so swapping them would still compile and just swap the counts.
const OneLinerStreamOutput kFakeStream = {
    [](int stream) { return stream == kOneLinerStream ? g_stream.fullness : 0; },
    [](const void* data, int bytes, int frequency, int, int, int stream, int, int bits, int channels) {
        EXPECT_EQ(stream, kOneLinerStream);
        EXPECT_EQ(frequency, 8000);
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(channels, 1);
        // Decoded speech, not silence.
        const auto* p = static_cast<const uint8_t*>(data);
        int loud = 0;
        for (int i = 0; i < bytes; ++i) loud += p[i] < 100 || p[i] > 156;
        EXPECT_GT(loud, 0);
        g_stream.locked.push_back(bytes);
    },
    [](int) { ++g_stream.started; },
    [](int) { ++g_stream.stopped; },
};

class SpokenOneLiner : public ClientStatus {
protected:
    void SetUp() override {
        ClientStatus::SetUp();
        g_stream = StreamLog{};
        SetOneLinerStreamOutput(&kFakeStream);
    }
    void TearDown() override {
        SetOneLinerStreamOutput(nullptr);
        ClientStatus::TearDown();
    }
};

// Three frames are 3 * 160 = 480 samples, one byte each in 8-bit mono. The first chunk is also the
// last here, so one call appends it, starts the stream and leaves voiceOneLiner at -1, the value
// for no line in progress.
TEST_F(SpokenOneLiner, ASingleChunkEndsInOneCall) {
    const std::vector<uint8_t> vct = MakeVct({3});
    ClientStartOneLiner(14400);
    FeedOneLiner(vct.data(), int64_t(vct.size()));
    EXPECT_EQ(g_stream.locked, (std::vector<int>{480}));
    EXPECT_EQ(g_stream.started, 1);
    EXPECT_EQ(g_stream.stopped, 1);
    EXPECT_EQ(Client().state->voiceOneLiner, -1);
    EXPECT_EQ(Client().state->voiceValue, 480);
}

// The whole resource is passed on each call and the client keeps its place in it, so successive
// calls yield successive chunks. Fullness 51 holds a chunk back and 50 lets one through: the limit
// is inclusive. The start is counted once the last chunk is in.
TEST_F(SpokenOneLiner, TwoChunksAtTheStartThenOneAFrameWhileTheStreamIsAtMostHalfFull) {
    const std::vector<uint8_t> vct = MakeVct({2, 2, 2, 1});
    ClientStartOneLiner(14401);
    FeedOneLiner(vct.data(), int64_t(vct.size()));
    EXPECT_EQ(g_stream.locked, (std::vector<int>{320, 320}));
    g_stream.fullness = 51;
    FeedOneLiner(vct.data(), int64_t(vct.size()));
    EXPECT_EQ(g_stream.locked.size(), 2u) << "fed while over half full";
    g_stream.fullness = 50;
    FeedOneLiner(vct.data(), int64_t(vct.size()));
    EXPECT_EQ(g_stream.locked.size(), 3u);
    EXPECT_EQ(g_stream.started, 0);
    FeedOneLiner(vct.data(), int64_t(vct.size()));
    EXPECT_EQ(g_stream.locked, (std::vector<int>{320, 320, 320, 160}));
    EXPECT_EQ(g_stream.started, 1);
    EXPECT_EQ(Client().state->voiceOneLiner, -1);
}

TEST_F(SpokenOneLiner, ADamagedResourceIsSkipped) {
    struct Case {
        const char* what;
        std::vector<uint8_t> vct;
    };
    std::vector<uint8_t> pastEnd = MakeVct({2});
    // The chunk still claims 2 * 33 = 66 coded bytes, but 61 are left.
    pastEnd.resize(pastEnd.size() - 5);
    std::vector<uint8_t> bigChunk = MakeVct({2});
    const uint32_t small = 100;  // a decode buffer below the chunk's 320 samples
    std::memcpy(&bigChunk[5], &small, 4);
    std::vector<uint8_t> codec = MakeVct({1});
    codec[1] = 7;
    std::vector<uint8_t> cut = MakeVct({1});
    cut.resize(9);
    const Case cases[] = {
        {"format byte", MakeVct({1}, 2)},
        {"coded bytes past the end", pastEnd},
        {"decoded length above the buffer", bigChunk},
        {"unknown codec", codec},
        {"header cut short", cut},
    };
    for (const Case& k : cases) {
        g_stream = StreamLog{};
        // A case ends with voiceOneLiner at -1, so the line must be started anew. Otherwise
        // nothing would be read, as in the null call below, and the case would pass without
        // testing its damage.
        ClientStartOneLiner(14402);
        FeedOneLiner(k.vct.data(), int64_t(k.vct.size()));
        EXPECT_TRUE(g_stream.locked.empty()) << k.what;
        EXPECT_EQ(Client().state->voiceOneLiner, -1) << k.what;
    }
    // Without a one-liner nothing is read at all.
    FeedOneLiner(nullptr, 0);
    EXPECT_TRUE(g_stream.locked.empty());
}

}  // namespace
