// The client's effects over its mirror: what each handler leaves in the mirror and which sounds
// it asks for, with the sounds recorded and the mirror in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "flight/services.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_effects.h"
#include "netgame/client/client_state.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"
#include "universe/testing/game_context.h"

namespace {

// One sound request as the recorder saw it. The update flag separates requests that only adjust a
// playing sound from those that start one.
struct Heard {
    uint32_t sample;
    int32_t range;
    int32_t key;
    bool update;
};
// Kept at file scope because the recorder lambda captures nothing. Tests that loop over cases
// clear it themselves when they need counts for one case.
std::vector<Heard> g_heard;

// Runs effect handlers directly on mirror entries, without a network. A test places objects with
// Mirror() or spawns effects, calls the tick functions with a number of steps, then looks at the
// entries and at g_heard. Entries carry their state in the id: -2 is an effect the client made
// itself, -1 is a freed entry, and other values are objects known by id.
class ClientEffects : public ::testing::Test {
protected:
    void SetUp() override {
        GameContextOptions o;
        o.clientSeed = 45;
        game.emplace(o);
        ASSERT_TRUE(game->Started());
        ASSERT_TRUE(CreateClientState());
        // Tests rely on this id: the beam aimed at target 1 is aimed at the own ship, and the ship
        // with id 1 must stay silent.
        Client().ownShip.own.shipId = 1;
        g_heard.clear();
        SetUniverseSoundRecorder([](uint32_t sample, int32_t range, const PositionalSound& s) {
            g_heard.push_back({sample, range, s.key, s.updateOnly != 0});
        });
    }
    void TearDown() override {
        // The recorder goes first, so nothing that happens during the rest of the teardown is
        // recorded. The client state is freed while the game context still exists.
        SetUniverseSoundRecorder(nullptr);
        FreeClientState();
        game.reset();
    }

    // A mirrored object of the kind in entry index.
    UniMicro& Mirror(int index, int16_t id, uint8_t kind, int32_t radius, int32_t x = 0) {
        ClientGlobals& c = Client();
        // The count only ever grows here. Placing an object beyond the end leaves the entries
        // between as they were, and a test that wants an empty mirror sets the count to 0.
        if (c.mirrorCount <= index) c.mirrorCount = index + 1;
        UniMicro& e = c.mirror[index];
        std::memset(&e, 0, sizeof e);
        e.id = id;
        e.kind = kind;
        e.radius = radius;
        e.modelId = -1;
        e.position[0] = x;
        // The lookup by id has to agree with the entry, or FindMirrorEntry would miss the object
        // or find a stale one.
        c.mirrorIndex[id] = static_cast<int16_t>(index);
        c.state->aux[index] = ClientAuxValue{0, 0};  // as a new entry of message 5
        return e;
    }
    // The tick handlers take the same memory under another type, so this is only a change of view
    // and no copy is made.
    static ClientMirror* Of(UniMicro& e) { return reinterpret_cast<ClientMirror*>(&e); }
    // Counts live client-made effects whose kind lies in the range, both ends included. Mirrored
    // objects of the same kind are left out because their id is not -2.
    static int Count(uint8_t kindLo, uint8_t kindHi) {
        int n = 0;
        for (int i = 0; i < Client().mirrorCount; ++i)
            if (Client().mirror[i].id == -2 && Client().mirror[i].kind >= kindLo && Client().mirror[i].kind <= kindHi) ++n;
        return n;
    }
    // Counts how often a sample was started; requests that only update a running sound do not
    // count.
    static int Started(uint32_t sample) {
        int n = 0;
        for (const Heard& h : g_heard) n += h.sample == sample && !h.update;
        return n;
    }
    std::optional<GameContext> game;
};

constexpr int32_t kNoVelocity[3] = {0, 0, 0};

TEST_F(ClientEffects, AnEndingObjectLeavesAGlowOfHalfItsSizeFrom151) {
    struct Case {
        int32_t radius;
        int glows;
        int32_t glowRadius;
    };
    // The limit lies between 150 and 151, and the half is rounded down: 151 gives 75, 600 gives
    // 300.
    for (const Case& k : {Case{150, 0, 0}, Case{151, 1, 75}, Case{600, 1, 300}}) {
        // Emptying the mirror makes the new effect land in entry 0, where the checks below expect
        // it.
        Client().mirrorCount = 0;
        UniMicro ended{};
        ended.kind = 1;
        ended.radius = k.radius;
        SpawnBlastDebris(ended, kNoVelocity);
        // The unary plus turns small fields into plain int values, so a failing byte is printed as
        // a number and not as a character.
        ASSERT_EQ(+(Count(32, 32)), +(k.glows)) << k.radius;
        if (k.glows) {
            const UniMicro& g = Client().mirror[0];
            EXPECT_EQ(+(g.radius), +(k.glowRadius));
            // The picture may be any of three, so the check is a range and not one value.
            EXPECT_GE(+(g.pictureId), +(812));
            EXPECT_LE(+(g.pictureId), +(814));
            EXPECT_EQ(+(+g.colours[0].r), +(128));  // the grey blast colour
        }
    }
}

TEST_F(ClientEffects, AGlowDimsItsColoursInProportionWithoutWrapping) {
    UniMicro ended{};
    ended.radius = 400;
    SpawnBlastDebris(ended, kNoVelocity);
    UniMicro& g = Client().mirror[0];
    struct Step {
        uint8_t in[3], out[3];
    };
    // The brightest byte falls by 8, the others by 8 x byte / brightest (rounded), never below 0.
    for (const Step& s : {Step{{200, 100, 0}, {192, 96, 0}}, Step{{9, 1, 3}, {1, 0, 0}}, Step{{40, 40, 10}, {32, 32, 8}}}) {
        g.id = -2;
        // Traced with 9, 1, 3: the brightest falls by 8 to 1, the second would lose 8/9, rounded
        // to 1, and reaches 0, and the third would lose 24/9, rounded to 3, and also reaches 0.
        // With 40, 40, 10 the falls are 8, 8 and 2.
        g.colours[0] = PaintColour{s.in[0], s.in[1], s.in[2], 0};
        BlastGlowTick(Of(g), 1);
        EXPECT_EQ(+(+g.colours[0].r), +(s.out[0]));
        EXPECT_EQ(+(+g.colours[0].g), +(s.out[1]));
        EXPECT_EQ(+(+g.colours[0].b), +(s.out[2]));
    }
    g.colours[0] = PaintColour{8, 8, 0, 0};
    BlastGlowTick(Of(g), 1);
    EXPECT_EQ(+(g.id), +(-1));  // dimmer than 9: gone
}

TEST_F(ClientEffects, AJumpFieldSwirlsFor475StepsWhateverTheServerDoes) {
    for (uint8_t kind : {uint8_t(15), uint8_t(62)}) {
        Client().mirrorCount = 0;
        UniMicro& f = Mirror(0, 40, kind, 0);
        // The two kinds differ in their first picture only; the sizes, the timing and the sounds
        // are expected to be the same.
        const int16_t base = kind == 62 ? 8499 : 4000;
        // Stops one step short of the end, so that step 475 can be checked on its own. The size
        // passes 1000 at step 20, 4000 at 40 and 14000 at 60.
        for (int step = 1; step <= 474; ++step) {
            JumpFieldClientTick(Of(f), 1);
            ASSERT_EQ(+(f.id), +(40)) << step;
            if (step == 60) {
                EXPECT_EQ(+(f.radius), +(14000));
                EXPECT_EQ(+(f.pictureId), +(base + 5));
                EXPECT_EQ(+(f.value), +(10 * 1024));
            }
            if (step == 20) {
                EXPECT_EQ(+(f.radius), +(1000));
            }
            if (step == 40) {
                EXPECT_EQ(+(f.radius), +(4000));
            }
        }
        JumpFieldClientTick(Of(f), 1);
        EXPECT_EQ(+(f.id), +(-1));
        // The id lookup must forget the object as well, not just the entry, or later messages for
        // id 40 would reach a freed entry.
        EXPECT_EQ(FindMirrorEntry(40), -1);
        EXPECT_GT(Count(60, 60), 0);  // spark puffs were thrown off on the way
        for (uint32_t s : {4013u, 4014u, 4015u}) EXPECT_GT(Started(s), 0) << s;
    }
}

TEST_F(ClientEffects, ABeamDrawsTwentySegmentsTowardsItsTargetOrNothing) {
    struct Case {
        const char* what;
        int16_t target;
        bool mirrored;
        int segments;
        int32_t lastRadius;
    };
    // rise = min(target - 50, 700) / 21; the own ship counts as 750 at the origin.
    const Case cases[] = {
        {"mirrored target", 9, true, 20, 50 + 19 * ((470 - 50) / 21)},
        {"own ship", 1, false, 20, 50 + 19 * (700 / 21)},
        {"target out of view", 9, false, 0, 0},
    };
    for (const Case& k : cases) {
        Client().mirrorCount = 0;
        g_heard.clear();
        // Clears lookups left by earlier cases. The first case maps id 9 to an entry, and without
        // this the last case, whose target is meant to be out of view, could still find it.
        for (int i = 0; i < kClientMirrorIdRange; ++i) Client().mirrorIndex[i] = -1;
        UniMicro& beam = Mirror(0, 30, 20, 200, 23000);
        beam.value = 77;
        // A beam keeps its target's id in the first two bytes of its auxiliary value. It is copied
        // as bytes because the field has another type.
        std::memcpy(&Client().state->aux[0], &k.target, 2);
        if (k.mirrored) Mirror(1, 9, 1, 470, 0);
        ForceBeamClientTick(Of(Client().mirror[0]), 1);
        ASSERT_EQ(+(Count(21, 21)), +(k.segments)) << k.what;
        // The sound is asked for even when the target is out of view and no segment is drawn.
        EXPECT_EQ(Started(579), 1) << k.what;
        if (!k.segments) continue;
        std::vector<const UniMicro*> segs;
        for (int i = 0; i < Client().mirrorCount; ++i)
            if (Client().mirror[i].kind == 21) segs.push_back(&Client().mirror[i]);
        for (int s = 0; s < 20; ++s) {
            // Segments stand at 23rds of the way to the target at the origin: the first at 22000,
            // then 1000 apart, the twentieth at 3000. The beam thus ends short of the target's
            // centre.
            EXPECT_EQ(+(segs[s]->position[0]), +(23000 - 23000 * (s + 1) / 23)) << k.what;
            // Only the last segment, the one nearest the target, takes over the beam's own value.
            EXPECT_EQ(+(segs[s]->value), +(s == 19 ? 77 : 0));
        }
        // For the mirrored target the rise is 420 / 21 = 20, so the last radius is 50 + 380 = 430.
        // For the own ship it is 700 / 21 = 33, giving 50 + 627 = 677.
        EXPECT_EQ(+(segs[19]->radius), +(k.lastRadius)) << k.what;
        // Each frame halves the segments; below 20 they go.
        for (int i = 0; i < 8; ++i)
            for (int e = 0; e < Client().mirrorCount; ++e)
                if (Client().mirror[e].kind == 21 && Client().mirror[e].id == -2) BeamSegmentTick(Of(Client().mirror[e]), 1);
        // Eight ticks are enough for the largest segment: 677 goes to 338, 169, 84, 42, 21 and 10,
        // which is below 20 at the sixth.
        EXPECT_EQ(Count(21, 21), 0) << k.what;
    }
}

TEST_F(ClientEffects, AMissilePastItsThrustTimeHasNoTrailAndNoSound) {
    UniMicro& m = Mirror(0, 50, 4, 100);
    const int32_t thrust = kWeaponTemplates[KindInfo(4).munitionVariant].thrustTime;
    // With more than 3 steps of thrust at least one puff is due, so the puff count below cannot
    // pass as zero.
    ASSERT_GT(thrust, 3);
    MissileClientTick(Of(m), 1);  // the countdown starts
    EXPECT_EQ(Started(599), 1);
    int frames = 1;
    // The bound keeps a countdown that never reaches -1 from hanging the test; the frame count
    // would then fail instead.
    for (; frames < 1000; ++frames) {
        int16_t countdown;
        // The countdown is a 16-bit value starting at byte 1 of the auxiliary value, an odd
        // offset, so it is read with memcpy and not through a pointer.
        std::memcpy(&countdown, reinterpret_cast<uint8_t*>(&Client().state->aux[0]) + 1, 2);
        if (countdown == -1) break;
        MissileClientTick(Of(Client().mirror[0]), 1);
    }
    // The first tick only sets the countdown up, which accounts for the extra frame. One puff
    // appears for each full 3 steps of thrust, so 10 steps would give 11 frames and 3 puffs.
    EXPECT_EQ(frames, thrust + 1);
    const int puffs = Count(24, 24);
    EXPECT_EQ(puffs, thrust / 3);
    g_heard.clear();
    // Further ticks after the end must not restart the countdown, the sound or the trail.
    for (int i = 0; i < 10; ++i) MissileClientTick(Of(Client().mirror[0]), 1);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(Count(24, 24), puffs);
}

TEST_F(ClientEffects, APuffStepsItsFramesAndFreesItself) {
    const int32_t at[3] = {10, 20, 30};
    // The arguments after the velocity are the first and last picture, the steps per picture, the
    // starting radius, its growth per step and the kind.
    const int i = SpawnUniMicro(at, kNoVelocity, 100, 102, 2, 10, 3, 24);
    ASSERT_GE(i, 0);
    UniMicro& p = Client().mirror[i];
    EXPECT_EQ(+(p.id), +(-2));
    EXPECT_EQ(+(p.modelId), +(-1));
    // The picture moves on at ticks 2 and 4, while the radius grows by 3 at each tick: 13 after
    // the first, 25 after the fifth. The next full step would pass picture 102, so it frees the
    // puff.
    const struct {
        int16_t frame;
        int32_t radius;
    } after[] = {{100, 13}, {101, 16}, {101, 19}, {102, 22}, {102, 25}};
    for (const auto& a : after) {
        PuffTick(Of(p), 1);
        ASSERT_EQ(+(p.id), +(-2));
        EXPECT_EQ(+(p.pictureId), +(a.frame));
        EXPECT_EQ(+(p.radius), +(a.radius));
    }
    PuffTick(Of(p), 0);  // no steps: nothing moves
    EXPECT_EQ(+(p.pictureId), +(102));
    PuffTick(Of(p), 1);
    EXPECT_EQ(+(p.id), +(-1));
    // The spark puff of jump fields also fades with its size.
    const int j = SpawnUniMicro(at, kNoVelocity, 122, 122, 12, 1200, -100, 60);
    PuffTick(Of(Client().mirror[j]), 1);
    // The value follows the shrinking radius: 1200 - 100 = 1100.
    EXPECT_EQ(+(Client().mirror[j].value), +(1100));
}

TEST_F(ClientEffects, AFullMirrorDropsTheEffectAndKeepsItsObjects) {
    ClientGlobals& c = Client();
    for (int i = 0; i < kClientMirrorEntries - 1; ++i) {
        // Distinct ids let the loop below notice any object that was overwritten. One entry short
        // of kClientMirrorEntries already counts as full.
        c.mirror[i].id = static_cast<int16_t>(100 + i);
        c.mirror[i].kind = 1;
    }
    c.mirrorCount = kClientMirrorEntries - 1;
    const int32_t at[3] = {0, 0, 0};
    EXPECT_EQ(SpawnUniMicro(at, kNoVelocity, 1, 2, 1, 1, 0, 24), -1);
    EXPECT_EQ(SpawnSpark(at, kNoVelocity, true), -1);
    UniMicro ended{};
    ended.radius = 500;
    SpawnBlastDebris(ended, kNoVelocity);
    EXPECT_EQ(+(c.mirrorCount), +(kClientMirrorEntries - 1));
    for (int i = 0; i < kClientMirrorEntries - 1; ++i) ASSERT_EQ(+(c.mirror[i].id), +(100 + i));
    // A freed entry is used again in place, so a spark fits although the count is still at its
    // limit.
    c.mirror[77].id = -1;
    EXPECT_EQ(SpawnSpark(at, kNoVelocity, false), 77);
}

TEST_F(ClientEffects, AnEndingObjectsImpactByteChoosesItsFollowUp) {
    struct Case {
        uint8_t kind;
        int32_t radius;
        int small, large, sparks;
        bool burstSound;
    };
    const Case cases[] = {
        {5, 100, 1, 0, 0, false},   // byte 1: a small piece
        {8, 100, 0, 0, 4, true},    // byte 2: four sparks and the burst
        {1, 299, 1, 0, 0, false},   // byte 3, up to 299: small
        {1, 300, 0, 1, 0, false},   // byte 3, above: large
        {16, 900, 0, 0, 0, false},  // byte 0: nothing
    };
    for (const Case& k : cases) {
        Client().mirrorCount = 0;
        g_heard.clear();
        UniMicro ended{};
        ended.kind = k.kind;
        ended.radius = k.radius;
        SpawnImpactEffects(ended, kNoVelocity);
        // The pieces are told apart by kind: 37 to 39 are small, 33 to 36 large, and 23 is a
        // spark.
        EXPECT_EQ(+(Count(37, 39)), +(k.small)) << int(k.kind) << " " << k.radius;
        EXPECT_EQ(+(Count(33, 36)), +(k.large)) << int(k.kind) << " " << k.radius;
        EXPECT_EQ(+(Count(23, 23)), +(k.sparks)) << int(k.kind);
        EXPECT_EQ(+(Started(603)), +(k.burstSound ? 1 : 0));
        if (k.small + k.large) {
            // Either size of piece makes the same impact sound once. The case with sparks has the
            // burst sound instead.
            EXPECT_EQ(Started(60), 1);
            const UniMicro& p = Client().mirror[0];
            EXPECT_EQ(+(p.value), +(k.radius));  // the fade starts at the size
        }
    }
}

TEST_F(ClientEffects, AnImpactPieceGrowsFadesAndEndsWithItsFrames) {
    UniMicro ended{};
    ended.radius = 480;
    SpawnImpactPiece(0, ended, kNoVelocity);
    UniMicro& p = Client().mirror[0];
    ASSERT_EQ(+(p.kind), +(33));
    EXPECT_EQ(+(p.pictureId), +(9515));
    // The pictures run from 9515 to 9529, one per tick, and the fifteenth tick frees the piece.
    // The radius grows by 10 each time, to 620, while the value fades from 480 to under half.
    for (int f = 1; f <= 14; ++f) {
        ImpactPieceTick(Of(p), 1);
        ASSERT_EQ(+(p.id), +(-2));
        EXPECT_EQ(+(p.pictureId), +(9515 + f));
    }
    EXPECT_EQ(+(p.radius), +(480 + 14 * 10));
    EXPECT_LT(+(p.value), +(480 / 2));
    ImpactPieceTick(Of(p), 1);
    EXPECT_EQ(+(p.id), +(-1));
}

TEST_F(ClientEffects, SparksFlashesAndHitFlashesRunOut) {
    const int32_t at[3] = {0, 0, 0};
    UniMicro& s = Client().mirror[SpawnSpark(at, kNoVelocity, true)];
    EXPECT_EQ(+(s.value), +(1));
    // A spark lives for 33 single steps and is freed by the next one.
    for (int i = 0; i < 33; ++i) SparkTick(Of(s), 1);
    EXPECT_EQ(+(s.modelId), +(1));
    SparkTick(Of(s), 1);
    EXPECT_EQ(+(s.id), +(-1));

    SpawnKind16Effect(at, 500);
    EXPECT_EQ(Started(104), 1);
    // The flash is found in entry 0 because the spark just freed that entry.
    UniMicro& f = Client().mirror[0];
    ASSERT_EQ(+(f.kind), +(16));
    // The radius changes by 300 per step: five steps up from 500 give 2000, then seven steps down
    // give -100. The flash is still there at that point; the next tick finds it used up and frees
    // it.
    FlashTick(Of(f), 5);
    EXPECT_EQ(+(f.radius), +(500 + 1500));
    FlashTick(Of(f), 7);
    EXPECT_EQ(+(f.radius), +(2000 - 2100));
    EXPECT_EQ(+(f.id), +(-2));
    FlashTick(Of(f), 1);
    EXPECT_EQ(+(f.id), +(-1));

    UniMicro& h = Mirror(3, 60, 46, 100);
    h.pictureId = 960;
    // The picture advances every second tick, so 13 ticks make 6 changes, from 960 to 966. The
    // fourteenth ends the flash.
    for (int i = 0; i < 13; ++i) HitFlashClientTick(Of(h), 1);
    EXPECT_EQ(+(h.pictureId), +(966));
    HitFlashClientTick(Of(h), 1);
    EXPECT_EQ(FindMirrorEntry(60), -1);
}

TEST_F(ClientEffects, SpinningBoltsFlickerAndBurningDebrisSmokes) {
    UniMicro& bolt = Mirror(0, 70, 5, 40);   // drawn as a spinning sprite
    UniMicro& shell = Mirror(1, 71, 8, 40);  // drawn plain
    bolt.orientation.roll = 100;
    ProjectileClientTick(Of(bolt), 2);
    ProjectileClientTick(Of(shell), 2);
    // The roll gains 5400 per step: 100 + 10800 = 10900. The cast keeps the expected value in 16
    // bits.
    EXPECT_EQ(+(bolt.orientation.roll), +(uint16_t(100 + 5400 * 2)));
    EXPECT_GE(+(bolt.value), +(0));
    EXPECT_LE(+(bolt.value), +(3));
    EXPECT_EQ(+(shell.orientation.roll), +(0));
    ProjectileClientTick(Of(bolt), 0);
    EXPECT_EQ(+(bolt.orientation.roll), +(uint16_t(100 + 5400 * 2))) << "no steps: only the hum";
    // Three calls were made, two for the bolt and one for the shell, and the call with no steps
    // counts too.
    EXPECT_EQ(Started(600), 3);  // every projectile hums

    struct Case {
        int32_t radius;
        int puffs;
    };
    for (const Case& k : {Case{100, 0}, Case{101, 1}, Case{300, 1}}) {
        // Keeps the bolt and the shell in entries 0 and 1 and drops the last case's debris and
        // puff. The debris goes back into entry 2 and a new puff lands in entry 3.
        Client().mirrorCount = 2;
        g_heard.clear();
        UniMicro& d = Mirror(2, 72, 17, k.radius);
        DebrisClientTick(Of(d), 1);
        ASSERT_EQ(+(Count(24, 24)), +(k.puffs)) << k.radius;
        if (k.puffs) {
            EXPECT_EQ(+(Client().mirror[3].pictureId), +(9545));
            // The puff takes a third of the debris size, rounded down: 101 gives 33.
            EXPECT_EQ(+(Client().mirror[3].radius), +(k.radius / 3));
        }
        ASSERT_EQ(Started(4016), 1);
        // The range in which the debris is heard is 20 times its radius, so 2000, 2020 and 6000 in
        // the three cases.
        for (const Heard& h : g_heard) EXPECT_EQ(+(h.range), +(k.radius * 20));
    }
}

TEST_F(ClientEffects, ShipsHumUnlessTheyAreTheOwnShip) {
    UniMicro& own = Mirror(0, 1, 0, 100);
    UniMicro& other = Mirror(1, 2, 1, 100);
    UniMicro& capital = Mirror(2, 3, 47, 2000);
    ShipClientTick(Of(own), 1);
    EXPECT_TRUE(g_heard.empty());
    ShipClientTick(Of(other), 1);
    ShipClientTick(Of(capital), 1);
    ASSERT_EQ(Started(149), 1);
    ASSERT_EQ(Started(10133), 1);
    for (const Heard& h : g_heard) {
        if (h.sample == 149) {
            // The sound key is the ship's id, 2, added to a fixed high bit, so two ships humming
            // with the same sample have different keys.
            EXPECT_EQ(+(h.key), +((1 << 30) + 2));
        }
        if (h.sample == 10133) {
            EXPECT_EQ(+(h.range), +(42000));
        }
    }
}

TEST_F(ClientEffects, TheEffectMessagesSpawnTheirEffects) {
    COMM_HANDLE server;
    // No link is opened in this fixture, so both buffers are set up by hand and freed at the end
    // of the test. The encoded bytes are moved across one at a time.
    ASSERT_EQ(+(server.outgoing.Init(4096)), +(0));
    COMM_HANDLE& link = Client().link;
    ASSERT_EQ(+(link.incoming.Init(4096)), +(0));
    const int32_t at[3] = {5000, -3000, 2000};
    EncodeLogVector(server, at);
    server.SendByte(7);
    while (server.outgoing.Count() > 0) link.incoming.PutByte(server.outgoing.GetByte());
    // The handler is given the kind separately, so the buffer holds only the payload and no kind
    // byte in front.
    ASSERT_EQ(GetServerMessageHandler(10)(link, 10), 0);
    ASSERT_EQ(Count(16, 16), 1);
    // The size byte counts in hundreds: 7 gives a radius of 700.
    EXPECT_EQ(+(Client().mirror[0].radius), +(700));

    // An object blown up: moved, followed by its impact effect, and gone.
    Mirror(4, 12, 1, 400, 90000);
    // The last two bytes are the id, low byte first, and name the object with id 12 that was just
    // placed.
    const uint8_t blown[] = {0, 0, 0, 0, 0, 12, 0};
    link.incoming.Put(blown, sizeof blown);
    ASSERT_EQ(GetServerMessageHandler(9)(link, 9), 0);
    EXPECT_EQ(FindMirrorEntry(12), -1);
    // The object has kind 1 and radius 400, which is over the 299 limit for small pieces, so a
    // large one follows.
    EXPECT_EQ(Count(33, 36), 1);
    // A part burst of an object not in view does nothing; a short message is refused.
    const uint8_t burst[] = {99, 0, 1};
    link.incoming.Put(burst, sizeof burst);
    const int before = Client().mirrorCount;
    ASSERT_EQ(GetServerMessageHandler(8)(link, 8), 0);
    EXPECT_EQ(+(Client().mirrorCount), +(before));
    // One byte is too short even for the id, so the handler has to report -1.
    const uint8_t shortBurst[] = {99};
    link.incoming.Put(shortBurst, sizeof shortBurst);
    EXPECT_EQ(GetServerMessageHandler(8)(link, 8), -1);
    server.outgoing.Free();
    link.incoming.Free();
}

}  // namespace
