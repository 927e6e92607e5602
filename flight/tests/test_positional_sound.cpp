// Sounds of the universe heard from the camera: range and volume, pan, the Doppler bend of
// keyed sounds, updates, the interfaces that mute them, the 3-D path, the recorder, and the
// server's positional sound message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "netgame/client/client_state.h"
#include "netgame/services.h"

namespace {

// One record serves the four output functions. What a function does not receive stays zero: the
// updates have no id, the flat calls no position, velocity or range, and the 3-D calls no pan.
struct Call {
    std::string op;
    uint32_t id;
    int frequency, volume, pan, priority;
    uint32_t key;
    int32_t at[3], velocity[3];
    int range;
};
std::vector<Call> g_calls;
bool g_threeD = false;
// The idle value is -2 rather than -1 because At gives unkeyed sounds the key -1, which would
// otherwise compare equal and look like a playing channel.
int g_playingKey = -2;  // the key a channel plays (-2 none)

// The entries are positional and must keep the order of UniverseSoundOutput. Their return values
// differ on purpose: a result of 4 means the flat play, 5 the 3-D play and 0 an update, so a test
// can tell from PlayUniverseSound's result which path was taken.
const UniverseSoundOutput kFake = {
    [] { return g_threeD; },
    [](uint32_t key) { return static_cast<int32_t>(key) == g_playingKey ? 4 : -1; },
    [](uint32_t id, int f, int v, int p, int pr, uint32_t key, int) {
        g_calls.push_back({"play", id, f, v, p, pr, key, {}, {}, 0});
        return 4;
    },
    [](int f, int v, int p, int pr, uint32_t key) {
        g_calls.push_back({"update", 0, f, v, p, pr, key, {}, {}, 0});
        return 0;
    },
    [](uint32_t id, int f, int v, int r, int32_t x, int32_t y, int32_t z, int32_t vx, int32_t vy, int32_t vz, int pr,
       uint32_t key) {
        g_calls.push_back({"playFX", id, f, v, 0, pr, key, {x, y, z}, {vx, vy, vz}, r});
        return 5;
    },
    [](int f, int v, int r, int32_t x, int32_t y, int32_t z, int32_t vx, int32_t vy, int32_t vz, int pr, uint32_t key) {
        g_calls.push_back({"updateFX", 0, f, v, 0, pr, key, {x, y, z}, {vx, vy, vz}, r});
        return 0;
    },
};

int g_recorded = 0;

// Swaps the sound output for the recording fake and gives each test a fresh client state. The
// fake's switches and the call list are globals, so SetUp resets them; otherwise one test would
// see what another left behind.
class PositionalSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DREXL_Init(1024, 262144, 64512, nullptr), 0);
        ASSERT_TRUE(CreateClientState());
        InstallGeneratedTrigTables();
        SetUniverseSoundOutput(&kFake);
        g_calls.clear();
        g_threeD = false;
        g_playingKey = -2;
        g_recorded = 0;
    }
    void TearDown() override {
        // The output and the recorder are installed globally and would outlive the test, so both
        // are taken out before the client state and the heap go.
        SetUniverseSoundOutput(nullptr);
        SetUniverseSoundRecorder(nullptr);
        FreeClientState();
        DREXL_Shutdown();
    }
    // Builds a sound that carries no velocity: the marker in the first component alone says so,
    // and the other two stay zero. A test that wants motion must overwrite the first component, or
    // the sound still counts as having none.
    static PositionalSound At(int32_t x, int32_t y, int32_t z, int32_t key = -1) {
        PositionalSound s{};
        s.position[0] = x, s.position[1] = y, s.position[2] = z;
        s.velocity[0] = kNoSoundVelocity;
        s.frequency = 22050;
        s.volume = 128;
        s.priority = 7;
        s.key = key;
        return s;
    }
};

// Volume falls linearly with distance: at 500 of 1000, 128 * 500 / 1000 gives 64. At 999 it rounds
// to 0, yet the sound is still played. Pan is 64 * x / distance held to 63 on either side, so a
// sound straight to the right gives 63 and one at (100, 400) roughly 15.
TEST_F(PositionalSoundTest, RangeVolumeAndPanAsTwoDimensionalSounds) {
    struct Case {
        const char* what;
        int32_t x, z;
        int result, volume, pan;
    } cases[] = {
        {"at the range", 1000, 0, -1, 0, 0},
        {"just inside the range", 999, 0, 4, MulDiv(128, 1, 1000), 63},
        {"at the camera", 0, 0, 4, 128, 0},
        {"to the right", 500, 0, 4, 64, 63},
        {"to the left", -500, 0, 4, 64, -63},
        {"ahead and a little right", 100, 400, 4, MulDiv(128, 1000 - ApproxLength3D(100, 0, 400), 1000),
         MulDiv(-100, -64, ApproxLength3D(100, 0, 400))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        EXPECT_EQ(PlayUniverseSound(1000, 61, At(c.x, 0, c.z)), c.result);
        // A sound out of range must not reach the output at all, not even at volume 0; the range
        // itself already counts as outside.
        if (c.result < 0) {
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].op, "play");
        EXPECT_EQ(g_calls[0].id, 61u);
        EXPECT_EQ(g_calls[0].frequency, 22050);
        EXPECT_EQ(g_calls[0].volume, c.volume);
        EXPECT_EQ(g_calls[0].pan, c.pan);
        EXPECT_EQ(g_calls[0].priority, 7);
    }
}

// The expected pitch is the sound's frequency times (833 + closing speed) / 833, held between 3000
// and 41000. Closing at 200 gives 22050 * 1033 / 833 = 27344; closing at 833 would give 44100 and
// is cut to 41000. Receding at 833 gives 22050 * 416 / 833 = 11011. The extreme speeds check that
// large values end at the limits and do not wrap.
TEST_F(PositionalSoundTest, KeyedSoundsBendWithTheClosingSpeed) {
    // The sound ahead on x; the own ship moves along x at the given speed (1/256 units per step).
    struct Case {
        const char* what;
        bool playing;
        int32_t ownVelocity;
        int frequency;
    } cases[] = {
        {"first call: its own frequency", false, 833 * 256, 22050},
        {"closing at 833: doubled, held to the top", true, 833 * 256, 41000},
        {"receding at 833", true, -833 * 256, static_cast<int>(22050LL * 416 / 833)},
        {"closing at 200", true, 200 * 256, static_cast<int>(22050LL * 1033 / 833)},
        {"an extreme closing speed", true, 999000000, 41000},
        {"an extreme receding speed", true, -999000000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        // The bend depends on the key already playing: with -2 the fake finds no channel for key 9
        // and the sound starts at its own frequency.
        g_playingKey = c.playing ? 9 : -2;
        Client().ownShip.own.velocity[0] = c.ownVelocity;
        PositionalSound s = At(500, 0, 0, 9);
        // Zeroes replace the no-velocity marker, so this is a sound at rest and the closing speed
        // comes from the own ship alone.
        s.velocity[0] = s.velocity[1] = s.velocity[2] = 0;
        EXPECT_EQ(PlayUniverseSound(1000, 600, s), 4);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].frequency, c.frequency);
        EXPECT_EQ(g_calls[0].key, 9u);
    }
    // A doubling of a low frequency is exact.
    g_calls.clear();
    // Starting from 11025, the doubled value 22050 stays under the upper limit, so the factor of
    // two is seen without the clamp hiding it.
    g_playingKey = 9;
    Client().ownShip.own.velocity[0] = 833 * 256;
    PositionalSound low = At(500, 0, 0, 9);
    low.velocity[0] = low.velocity[1] = low.velocity[2] = 0;
    low.frequency = 11025;
    PlayUniverseSound(1000, 600, low);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].frequency, 22050);
}

// The same update is sent twice. With no channel on key 9 it returns -1 and reaches no output;
// once the key plays it goes to the update function and returns that function's 0.
TEST_F(PositionalSoundTest, UpdatesOfKeysThatDoNotPlayDoNothing) {
    PositionalSound s = At(100, 0, 0, 9);
    s.updateOnly = 1;
    EXPECT_EQ(PlayUniverseSound(1000, 600, s), -1);
    EXPECT_TRUE(g_calls.empty());
    g_playingKey = 9;
    EXPECT_EQ(PlayUniverseSound(1000, 600, s), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].op, "update");
}

TEST_F(PositionalSoundTest, TheBaseAndFilmInterfacesMute) {
    // The sound sits at the camera, well inside its range, so -1 can come only from the open
    // interface. Interface 3 afterwards shows that the very same sound is heard again.
    for (int open : {6, 9, 10}) {
        Client().state->currentInterface = open;
        EXPECT_EQ(PlayUniverseSound(1000, 61, At(0, 0, 0)), -1) << open;
    }
    EXPECT_TRUE(g_calls.empty());
    Client().state->currentInterface = 3;
    EXPECT_EQ(PlayUniverseSound(1000, 61, At(0, 0, 0)), 4);
}

TEST_F(PositionalSoundTest, ThreeDimensionalSoundsGetTheCameraFramePositionAndVelocity) {
    g_threeD = true;
    ClientState& st = *Client().state;
    st.cameraPosition[0] = 1000;
    st.cameraAngles[0] = 0x4000;  // a quarter turn of yaw
    Client().ownShip.own.velocity[0] = 300;
    PositionalSound s = At(1000, 0, 400, 3);
    s.velocity[0] = 100, s.velocity[1] = 0, s.velocity[2] = 50;
    EXPECT_EQ(PlayUniverseSound(5000, 84, s), 5);
    // Both vectors run from the sound to the listener: position (1000 - 1000, 0, 0 - 400) and
    // velocity (300 - 100, 0, 0 - 50). They are then turned into the camera's frame by the same
    // rotation the code under test should apply.
    Vector32 d{0, 0, -400}, u{200, 0, -50};
    const Orientation camera{0x4000, 0, 0};
    RotateVectorByAngles(d, camera);
    RotateVectorByAngles(u, camera);
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& c = g_calls[0];
    EXPECT_EQ(c.op, "playFX");
    EXPECT_EQ(c.range, 5000);
    EXPECT_EQ(c.volume, MulDiv(128, 5000 - 400, 5000));
    EXPECT_EQ((std::vector<int32_t>{c.at[0], c.at[1], c.at[2]}), (std::vector<int32_t>{d.x, d.y, d.z}));
    EXPECT_EQ((std::vector<int32_t>{c.velocity[0], c.velocity[1], c.velocity[2]}),
              (std::vector<int32_t>{u.x, u.y, u.z}));
    // Before the turn d.x is 0. If the rotation did nothing, both sides of the comparisons above
    // would still agree, so this proves that the turn has an effect.
    EXPECT_NE(d.x, 0) << "the turn moved the sound off the camera's axis";
    // Without a velocity the relative velocity is 0; an update goes to updateFX.
    g_calls.clear();
    // Setting the first component is enough to cancel the velocity: the third still holds 50 and
    // must not show in the result. Key 3 is not playing either, yet the 3-D update is passed on,
    // unlike a flat one.
    s.velocity[0] = kNoSoundVelocity;
    s.updateOnly = 1;
    EXPECT_EQ(PlayUniverseSound(5000, 84, s), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].op, "updateFX");
    EXPECT_EQ((std::vector<int32_t>{g_calls[0].velocity[0], g_calls[0].velocity[1], g_calls[0].velocity[2]}),
              (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(PositionalSoundTest, TheRecorderTakesEveryCallOnce) {
    // The lambda captures nothing and counts through a global. The sound lies at 5000 with a range
    // of 1000, so recording has to happen before the range test drops it.
    SetUniverseSoundRecorder([](uint32_t sample, int32_t range, const PositionalSound& s) {
        EXPECT_EQ(sample, 62u);
        EXPECT_EQ(range, 1000);
        EXPECT_EQ(s.position[0], 5000);
        ++g_recorded;
    });
    EXPECT_EQ(PlayUniverseSound(1000, 62, At(5000, 0, 0)), -1) << "out of range, but recorded";
    EXPECT_EQ(g_recorded, 1);
}

// Index 19 still has a row, while 20 and 255 have none: such a message is read to its end but
// plays nothing.
TEST_F(PositionalSoundTest, TheServersMessagePlaysItsTableRow) {
    struct Case {
        uint8_t index;
        uint32_t sample;
        int32_t range;
    } cases[] = {{0, 61, 100000}, {3, 84, 20000}, {19, 104, 200000}, {20, 0, 0}, {255, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.index));
        g_calls.clear();
        COMM_HANDLE link;
        link.incoming.Init(64);
        link.outgoing.Init(64);
        // At x = range - 1 (as packed) the sound is just heard.
        const int32_t at[3] = {c.range ? UnpackLogNumber(PackLogNumber(c.range / 2)) : 0, 0, 0};
        // A separate handle encodes the message; its outgoing bytes are then moved by hand into
        // the incoming queue of the link, as if they had come from the server.
        COMM_HANDLE writer;
        writer.outgoing.Init(64);
        EncodeLogVector(writer, at);
        writer.SendByte(c.index);
        // This byte must still be waiting after the call, which proves that an index without a row
        // also consumes exactly its own message.
        writer.SendByte(0xAB);  // the next message's kind
        std::vector<uint8_t> bytes(static_cast<size_t>(writer.outgoing.Count()));
        writer.outgoing.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
        link.incoming.Put(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(ClientReceivePositionalSound(link, 11), 0);
        EXPECT_EQ(link.ReceiveByte(), 0xAB) << "the message was read whole";
        if (!c.sample) {
            EXPECT_TRUE(g_calls.empty());
        } else {
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].id, c.sample);
            EXPECT_EQ(g_calls[0].frequency, 22050);
            EXPECT_EQ(g_calls[0].priority, 128);
            // The position was packed and unpacked before it was sent, so the rounding of the log
            // format is already in at[0]. At about half the range the base volume of 64 gives
            // about 32.
            EXPECT_EQ(g_calls[0].volume, MulDiv(64, c.range - at[0], c.range)) << "heard over its own range";
        }
        link.incoming.Free();
        link.outgoing.Free();
        writer.outgoing.Free();
    }
}

}  // namespace
