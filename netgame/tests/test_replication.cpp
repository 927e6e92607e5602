// Replication to a scripted client: objects in range appear, change and leave its mirror with
// the right message kinds; an unchanged universe costs only the frame header; the byte budget
// defers and later delivers; the mirror's limit; model-only updates.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/drexl.h"
#include "netgame/tests/test_server_fixture.h"

namespace {

// A copy of a packed field (gtest binds references, which packed fields cannot give).
template <class T>
T Value(T v) {
    return v;
}

class ReplicationTest : public ServerHarness {};

// The client's copy of an object, or null.
const UniMicro* Held(const ScriptedClient& c, const GalObj* o) {
    auto it = c.mirror.find(static_cast<int16_t>(o->id));
    return it == c.mirror.end() ? nullptr : &it->second;
}

TEST_F(ReplicationTest, AnObjectAppearsChangesAndLeavesTheClientMirror) {
    GalObj* npc = Make(1, 1000, -200, 300);
    ScriptedClient client;
    JoinInProcess(client);
    ASSERT_EQ(client.framesEnded, 1);
    const UniMicro* seen = Held(client, npc);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(Value(seen->kind), 1);
    EXPECT_EQ(Value(seen->position[0]), 1000);
    EXPECT_EQ(Value(seen->position[1]), -200);
    EXPECT_EQ(Value(seen->position[2]), 300);
    EXPECT_EQ(Value(seen->visibility), 1);
    EXPECT_NE(Held(client, SlotPlayerObject(*GetClientSlot(0))), nullptr) << "the own ship is in view too";

    // A change goes out as one object message against the mirror.
    Move(npc, 50, 0, -7);
    npc->orientation.yaw = 1234;
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmObjectState), 1);
    seen = Held(client, npc);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(Value(seen->position[0]), 1050);
    EXPECT_EQ(Value(seen->position[2]), 293);
    EXPECT_EQ(Value(seen->orientation.yaw), 1234);
    EXPECT_EQ(npc->seen & 1, 1) << "a client saw it this frame";

    // Out of sight: dropped with 7.
    Move(npc, 500000, 0, 0);
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmObjectGone), 1);
    EXPECT_EQ(Held(client, npc), nullptr);
    EXPECT_EQ(+npc->seen, 2) << "seen the frame before, not this one";
    EXPECT_EQ(GetClientSlot(0)->mirrorInUse, 1);

    // Back in sight: sent whole again.
    Move(npc, -500000, 0, 0);
    client.Clear();
    client.Control();
    Frame(client);
    ASSERT_NE(Held(client, npc), nullptr);
    EXPECT_EQ(Value(Held(client, npc)->position[0]), 1050);
}

TEST_F(ReplicationTest, AnObjectThatDiesInViewIsReportedWithItsDeathAndCoarseVelocity) {
    GalObj* npc = Make(1, 2000, 0, 0);
    GalObj* other = Make(1, -2000, 0, 0);
    ScriptedClient client;
    JoinInProcess(client);
    ASSERT_NE(Held(client, npc), nullptr);
    npc->velocity[0] = 1732 * 3 + 5;
    npc->velocity[1] = -1732 * 500;
    AddDeadShipData(npc, 4);
    MarkGalObjChanged(npc);
    MarkGalObjChanged(other);  // no death record: leaves with 7
    RemoveObject(npc);
    RemoveObject(other);
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmObjectDied), 1);
    EXPECT_EQ(client.Count(kSmObjectGone), 1);
    ASSERT_EQ(client.answers.size(), 4u);
    EXPECT_EQ(client.answers[0], 4);
    EXPECT_EQ(client.answers[1], 3);
    EXPECT_EQ(client.answers[2], -127);
    EXPECT_EQ(client.answers[3], 0);
    EXPECT_EQ(client.mirror.size(), 1u);
}

TEST_F(ReplicationTest, AnUnchangedUniverseSendsOnlyTheFrameHeader) {
    for (int i = 0; i < 50; ++i) Make(1, 100 * i, 50, -40);
    ScriptedClient client;
    JoinInProcess(client);
    ASSERT_EQ(client.mirror.size(), 51u);
    for (int frame = 0; frame < 4; ++frame) {
        client.Clear();
        client.Control();
        Frame(client);
        EXPECT_EQ(client.kinds, (std::vector<int>{kSmOwnShip, kSmEndOfFrame})) << "frame " << frame;
        ASSERT_EQ(client.packetBytes.size(), 1u);
        EXPECT_LE(client.packetBytes[0], 8);
    }
}

struct MoveCase {
    int32_t dx;
    uint8_t asChange;
};

class PositionForm : public ReplicationTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PositionForm, SmallMovesTravelAsChangesLargeOnesAbsolutely) {
    GalObj* npc = Make(1, 100, 0, 0);
    ScriptedClient client;
    JoinInProcess(client);
    npc->replicationCountdown = 10;  // not due for an absolute refresh
    Move(npc, GetParam().dx, 0, 0);
    client.Clear();
    client.Control();
    Frame(client);
    const UniMicro* seen = Held(client, npc);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(Value(seen->position[0]), 100 + GetParam().dx);
    EXPECT_EQ(Value(seen->positionIsChange), GetParam().asChange);
}

INSTANTIATE_TEST_SUITE_P(Moves, PositionForm,
                         ::testing::Values(MoveCase{5, 1}, MoveCase{-32766, 1}, MoveCase{32767, 0},
                                           MoveCase{40000, 0}));

TEST_F(ReplicationTest, ARefreshCountdownSendsThePositionAbsolutelyEvery15To24Sends) {
    GalObj* npc = Make(1, 100, 0, 0);
    ScriptedClient client;
    JoinInProcess(client);
    int absolute = 0;
    for (int frame = 0; frame < 48; ++frame) {
        Move(npc, 3, 0, 0);
        client.Clear();
        client.Control();
        Frame(client);
        ASSERT_EQ(Value(Held(client, npc)->position[0]), 100 + 3 * (frame + 1));
        absolute += Held(client, npc)->positionIsChange == 0;
    }
    EXPECT_GE(absolute, 2);
    EXPECT_LE(absolute, 4);
}

// A rock (replication class 2) with a model-state block of two parts.
GalObj* MakeRock(ServerHarness&, GalObj* o) {
    uint16_t handle = 0;
    auto* m = static_cast<uint8_t*>(DREXL_NewHandle(&handle, ModelStateBytes(2)));
    o->modelStateHandle = handle;
    std::memset(m, 0, ModelStateBytes(2));
    const int32_t parts = 2;
    std::memcpy(m + kModelStatePartCountOffset, &parts, 4);
    const float f = 1.5f;
    std::memcpy(m + ModelStateBytes(0), &f, 4);
    DREXL_UnRequest(m);
    return o;
}

void SetPartFloat(GalObj* o, int part, float v) {
    auto* m = static_cast<uint8_t*>(DREXL_RequestHandle(o->modelStateHandle, kDrexlMustExist));
    std::memcpy(m + ModelStateBytes(part) + 4, &v, 4);
    DREXL_UnRequest(m);
}

TEST_F(ReplicationTest, ModelDataKindsGoWholeOnceThenOnlyAsModelUpdates) {
    GalObj* rock = MakeRock(*this, Make(41, 3000, 0, 0));
    ScriptedClient client;
    JoinInProcess(client);
    ASSERT_NE(Held(client, rock), nullptr);
    ASSERT_EQ(client.models.count(static_cast<int16_t>(rock->id)), 1u);
    float got;
    std::memcpy(&got, client.models[static_cast<int16_t>(rock->id)].data() + ModelStateBytes(0), 4);
    EXPECT_EQ(got, 1.5f);

    // Moving and turning without the resend flag: nothing; a model change: 150 only.
    Move(rock, 10, 0, 0);
    SetPartFloat(rock, 1, 7.25f);
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmObjectState), 0);
    EXPECT_EQ(client.Count(kSmModelState), 1);
    std::memcpy(&got, client.models[static_cast<int16_t>(rock->id)].data() + ModelStateBytes(1) + 4, 4);
    EXPECT_EQ(got, 7.25f);
    EXPECT_EQ(Value(Held(client, rock)->position[0]), 3000);

    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmModelState), 0) << "an unchanged model state is not sent again";

    // The resend flag sends the whole state again, with the model state whole.
    rock->resendFlag = 1;
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmObjectState), 1);
    EXPECT_EQ(Value(Held(client, rock)->position[0]), 3010);
    EXPECT_EQ(Value(rock->resendFlag), 0);
    std::memcpy(&got, client.models[static_cast<int16_t>(rock->id)].data() + ModelStateBytes(1) + 4, 4);
    EXPECT_EQ(got, 7.25f);
}

TEST_F(ReplicationTest, AViewJumpOf8193UnitsDropsAndResendsModelDataAnd8192KeepsIt) {
    GalObj* rock = MakeRock(*this, Make(41, 3000, 0, 0));
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    Move(ship, 8192, 0, 0);
    Move(rock, 8192, 0, 0);
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmFlushModels), 0) << "a jump of 8,192 keeps the mirror's models";
    Move(ship, 8193, 0, 0);
    Move(rock, 8193, 0, 0);
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmFlushModels), 1);
    EXPECT_EQ(client.Count(kSmObjectState), 1) << "the rock again (the ship stays at the centre)";
    ASSERT_NE(Held(client, rock), nullptr);
    EXPECT_EQ(Value(Held(client, rock)->position[0]), 3000);
    EXPECT_EQ(client.models.count(static_cast<int16_t>(rock->id)), 1u);
}

TEST_F(ReplicationTest, TheByteBudgetDefersObjectsAndLaterDeliversThem) {
    std::vector<GalObj*> objects;
    for (int i = 0; i < 1500; ++i) objects.push_back(Make(1, (i % 40) * 500 - 10000, (i / 40) * 500 - 10000, 77));
    ScriptedClient client;
    JoinInProcess(client);
    EXPECT_LT(client.mirror.size(), 1501u) << "a first picture of 1,500 objects does not fit one frame";
    int frames = 1;
    while (client.mirror.size() < 1501u && frames < 20) {
        client.Control();
        Frame(client);
        ++frames;
    }
    EXPECT_EQ(client.mirror.size(), 1501u);
    EXPECT_GT(frames, 2);
    for (int bytes : client.packetBytes) EXPECT_LE(bytes, kFrameByteBudget);
    EXPECT_EQ(client.framesEnded, frames) << "every frame still ends with its header";

    // Everything moving at once: every object reaches its new place within a few frames.
    for (GalObj* o : objects) Move(o, 4000, 0, 0);
    for (int f = 0; f < 8; ++f) {
        client.Control();
        Frame(client);
    }
    for (int bytes : client.packetBytes) EXPECT_LE(bytes, kFrameByteBudget);
    int behind = 0;
    for (GalObj* o : objects) {
        const UniMicro* seen = Held(client, o);
        int32_t v[3];
        RelativeVector(v, o->position, SlotPlayerObject(*GetClientSlot(0))->position);
        behind += !seen || seen->position[0] != v[0];
    }
    EXPECT_EQ(behind, 0);
    EXPECT_FALSE(client.broken);
}

TEST_F(ReplicationTest, TheMirrorHoldsAtMost2047ObjectsAndTakesTheRestAsEntriesFree) {
    std::vector<GalObj*> objects;
    for (int i = 0; i < 2100; ++i) objects.push_back(Make(1, (i % 50) * 400 - 10000, (i / 50) * 400 - 8000, 5));
    ScriptedClient client;
    JoinInProcess(client);
    for (int f = 0; f < 12; ++f) {
        client.Control();
        Frame(client);
    }
    EXPECT_EQ(client.mirror.size(), static_cast<size_t>(kMirrorEntriesInUse));
    EXPECT_EQ(GetClientSlot(0)->mirrorInUse, kMirrorEntriesInUse);
    EXPECT_LE(GetClientSlot(0)->mirrorCount, kMirrorEntriesInUse);
    for (int i = 0; i < 100; ++i) {
        RemoveObject(objects.back());
        objects.pop_back();
    }
    for (int f = 0; f < 12; ++f) {
        client.Control();
        Frame(client);
    }
    EXPECT_EQ(client.mirror.size(), 2001u) << "2,000 objects and the own ship";
    for (GalObj* o : objects) EXPECT_NE(Held(client, o), nullptr);
}

// Objects and the view unchanged since an entry was last confirmed are not compared again.
// In check mode every such skip is compared all the same: over frames of random changes to
// objects, the view centre, the sensors and the target, with bursts past the byte budget, no
// skipped comparison would have sent anything or changed the entry, and the client ends
// holding every object where it is.
TEST_F(ReplicationTest, SkippedComparisonsOfUnchangedObjectsWouldHaveFoundNothing) {
    std::vector<GalObj*> objects;
    for (int i = 0; i < 1300; ++i) objects.push_back(Make(1, (i % 36) * 500 - 9000, (i / 36) * 500 - 9000, 40));
    SetViewWalkShortcutCheck(true);
    ViewWalkShortcutStats() = ViewWalkShortcutCounts{};
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    ASSERT_NE(ship, nullptr);
    Random15 random(11);
    for (int frame = 0; frame < 50; ++frame) {
        const int what = random.Next() % 10;
        if (what < 4) {
            for (int k = 0; k < 1 + random.Next() % 20; ++k) {
                GalObj* o = objects[static_cast<size_t>(random.Next()) % objects.size()];
                if (random.Next() % 2) Move(o, random.Next() % 200 - 100, 0, random.Next() % 5);
                else o->orientation.yaw = static_cast<uint16_t>(random.Next());
            }
        } else if (what == 4) {
            Move(ship, random.Next() % 300 - 150, 0, 0);  // the view centre moves
        } else if (what == 5) {
            ship->current.v[kSvSensor] = random.Next() % 50;
        } else if (what == 6) {
            for (GalObj* o : objects) Move(o, 7, 0, 0);  // a burst past the byte budget
        }
        client.Clear();
        client.Control();
        Frame(client);
        ASSERT_FALSE(client.broken) << "frame " << frame;
    }
    for (int f = 0; f < 6; ++f) {  // let deferred objects arrive
        client.Control();
        Frame(client);
    }
    SetViewWalkShortcutCheck(false);
    EXPECT_GT(ViewWalkShortcutStats().skipped, 5000) << "unchanged objects are skipped";
    EXPECT_EQ(ViewWalkShortcutStats().mismatches, 0);
    int behind = 0;
    for (GalObj* o : objects) {
        const UniMicro* seen = Held(client, o);
        int32_t v[3];
        RelativeVector(v, o->position, ship->position);
        behind += !seen || seen->position[0] != v[0] || seen->position[2] != v[2] ||
                  seen->orientation.yaw != o->orientation.yaw;
    }
    EXPECT_EQ(behind, 0);
}

// What a client receives over a fixed scripted game stays the same: the message kinds and
// packet sizes of every frame and the client's mirror after it, folded into one number. A change
// to the sending side that alters any byte the client decodes changes the number.
uint64_t Fold(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

TEST_F(ReplicationTest, AScriptedGameSendsTheSameStreamAsBefore) {
    std::vector<GalObj*> objects;
    for (int i = 0; i < 400; ++i) objects.push_back(Make(1 + i % 3, (i % 20) * 700 - 7000, (i / 20) * 700 - 7000, i * 3));
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    ASSERT_NE(ship, nullptr);
    Random15 random(21);
    uint64_t h = 14695981039346656037ull;
    for (int frame = 0; frame < 60; ++frame) {
        for (int k = 0; k < 40; ++k) {
            GalObj* o = objects[static_cast<size_t>(random.Next()) % objects.size()];
            Stir(o, random.Next() % 4, random);
        }
        if (frame % 7 == 3) Move(ship, 300, 0, -100);
        if (frame % 11 == 5) ship->current.v[kSvSensor] = random.Next() % 60;
        if (frame == 30) for (GalObj* o : objects) Move(o, 3, 0, 0);
        client.Clear();
        client.Control();
        Frame(client);
        ASSERT_FALSE(client.broken) << "frame " << frame;
        for (int kind : client.kinds) h = Fold(h, static_cast<uint64_t>(kind));
        for (int bytes : client.packetBytes) h = Fold(h, static_cast<uint64_t>(bytes));
        for (const auto& [id, e] : client.mirror) {
            UniMicro held = e;
            // The model words hold the client's own block handles: only whether there is one counts.
            held.modelBlock = held.modelBlock ? 1 : 0;
            held.modelDiffBlock = held.modelDiffBlock ? 1 : 0;
            uint8_t raw[64];
            std::memcpy(raw, &held, sizeof raw);
            h = Fold(h, static_cast<uint64_t>(static_cast<uint16_t>(id)));
            for (uint8_t b : raw) h = Fold(h, b);
        }
    }
    EXPECT_EQ(h, 14812482095017555511ull) << "the stream a client receives has changed";
}

TEST(NewUniMicro, ReusesTheMappedEntryThenTheFirstFreeOneAndStopsAtTheLimit) {
    static ObjectStateRecord table[kMirrorEntries];
    static int16_t map[kMirrorIdMapSize];
    for (auto& m : map) m = -1;
    int32_t count = 0;
    const int a = NewUniMicro(7, table, &count, map);
    table[a].id = 7;
    const int b = NewUniMicro(9, table, &count, map);
    table[b].id = 9;
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(NewUniMicro(7, table, &count, map), a) << "a held id keeps its entry";
    table[a].id = -1;  // freed
    EXPECT_EQ(NewUniMicro(11, table, &count, map), a) << "the first free entry is reused";
    EXPECT_EQ(table[a].id, -1) << "cleared for the caller to fill";
    table[a].id = 11;
    table[b].id = -1;  // 9 left; its map value is stale now
    map[9] = 0;
    EXPECT_EQ(NewUniMicro(9, table, &count, map), b) << "a stale map value is checked against the entry";
    table[b].id = 9;
    EXPECT_EQ(count, 2);
    for (int i = 2; i < kMirrorEntriesInUse; ++i) table[NewUniMicro(100 + i, table, &count, map)].id = static_cast<int16_t>(100 + i);
    EXPECT_EQ(count, kMirrorEntriesInUse);
    EXPECT_EQ(NewUniMicro(5000, table, &count, map), -1);

    // With a first-free mark the search starts there and the mark follows what is taken.
    int32_t firstFree = 0;
    table[5].id = -1;
    table[9].id = -1;
    firstFree = 5;  // lowered by whoever frees an entry
    EXPECT_EQ(NewUniMicro(6000, table, &count, map, &firstFree), 5);
    table[5].id = 6000;
    EXPECT_EQ(firstFree, 6);
    EXPECT_EQ(NewUniMicro(6001, table, &count, map, &firstFree), 9);
    table[9].id = 6001;
    EXPECT_EQ(NewUniMicro(6002, table, &count, map, &firstFree), -1) << "none free, the mirror full";
    EXPECT_EQ(firstFree, count);
}

}  // namespace
