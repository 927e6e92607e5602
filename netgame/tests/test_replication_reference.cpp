// The fast paths of the view walk (skipped comparisons, held plain objects, kept encodings)
// against the reference path, which sends every object through the general encoder: over one
// scripted game with clients joining and leaving, objects moving, dying and crowding a client's
// mirror full, and views jumping, every client's picture of every frame is the same byte for
// byte, and so is every mirror entry the server keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication.h"
#include "netgame/tests/test_server_fixture.h"

namespace {

constexpr int kSlots = 4;

// What one run of the script gave: per frame and slot, the picture's bytes and the mirror
// the server keeps for the slot after it; and what the run went through.
struct Played {
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<std::vector<uint8_t>> mirrors;
    int64_t skipped = 0;
    int fullMirrors = 0;
    int deathsSent = 0;
};

class ReplicationReference : public ServerHarness {
protected:
    void TearDown() override {
        SetReplicationReferencePath(false);
        FreeQueues();
        ServerHarness::TearDown();
    }

    void FreeQueues() {
        for (int i = 0; i < kSlots; ++i)
            if (ClientSlot* s = GetClientSlot(i)) s->link.outgoing.Free();
    }

    // A client's slot enters the game with a player ship (no link: the test takes what is queued
    // for it).
    void Join(int slot, int64_t x) {
        ClientSlot* s = GetClientSlot(slot);
        ResetClientSlot(*s);
        if (s->link.outgoing.size == 0) s->link.outgoing.Init(kCommQueueSize);
        s->link.outgoing.Clear();
        g_nextShipPosition = MakePosition(x, 0, 0);
        ASSERT_EQ(server_test::TestEnter(slot, 1), 1);
    }

    // The client leaves: its ship goes from every other mirror and its slot is freed.
    void Leave(int slot) {
        ClientSlot* s = GetClientSlot(slot);
        if (GalObj* ship = SlotPlayerObject(*s)) {
            MarkGalObjChanged(ship);
            RemoveObject(ship);
        }
        ResetClientSlot(*s);
        s->state = kSlotFree;
    }

    // One frame of the server's replication: a picture for every client in the game.
    void Frame(Played& run) {
        InvalidateObjectSnapshot();
        for (int i = 0; i < kSlots; ++i) {
            ClientSlot* s = GetClientSlot(i);
            std::vector<uint8_t> bytes;
            std::vector<uint8_t> mirror;
            if (s->state == kSlotInGame) {
                SendClientPicture(i);
                bytes.resize(static_cast<size_t>(s->link.outgoing.Count()));
                s->link.outgoing.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
                for (uint8_t b : bytes) run.deathsSent += b == kSmObjectDied;  // (an upper bound)
                run.fullMirrors += s->mirrorInUse == kMirrorEntriesInUse;
                for (int m = 0; m < s->mirrorCount; ++m) {
                    ObjectStateRecord e = s->mirror[m];
                    // The model words hold the server's copy handles: only whether there is one counts.
                    e.modelBlock = e.modelBlock ? 1 : 0;
                    e.modelDiffBlock = e.modelDiffBlock ? 1 : 0;
                    const auto* raw = reinterpret_cast<const uint8_t*>(&e);
                    mirror.insert(mirror.end(), raw, raw + sizeof e);
                    mirror.push_back(s->sentModelFlags[m]);
                }
            }
            run.pictures.push_back(std::move(bytes));
            run.mirrors.push_back(std::move(mirror));
        }
        InvalidateObjectSnapshot();
        ++Sim().frame;
    }

    Played Play(bool reference) {
        SetReplicationReferencePath(reference);
        ViewWalkShortcutStats() = ViewWalkShortcutCounts{};
        Played run;
        std::vector<GalObj*> objects;
        // A crowd around the first client that fills its mirror, and a few of every kind class
        // further out.
        for (int i = 0; i < 2150; ++i) objects.push_back(Make(1, (i % 50) * 400 - 10000, (i / 50) * 400 - 8000, 5));
        for (int i = 0; i < 120; ++i) objects.push_back(Make(1 + i % 3, 60000 + (i % 12) * 700, (i / 12) * 700, i * 3));
        Join(0, 0);
        Random15 random(5);
        for (int frame = 0; frame < 48; ++frame) {
            if (frame == 4) Join(1, 62000);
            if (frame == 10) Join(2, 61000);
            if (frame == 24) Leave(1);
            if (frame == 30) Join(1, 0);   // joins again, into the crowd
            if (frame == 40) Leave(0);
            for (int k = 0; k < 30; ++k) {
                GalObj* o = objects[static_cast<size_t>(random.Next()) % objects.size()];
                Stir(o, random.Next() % 5, random);  // 4: unchanged
            }
            if (frame % 5 == 3 && objects.size() > 100) {  // a death in view
                const size_t at = static_cast<size_t>(random.Next()) % objects.size();
                GalObj* o = objects[at];
                o->velocity[0] = random.Next() * 7;
                AddDeadShipData(o, static_cast<int16_t>(random.Next() % 5));
                MarkGalObjChanged(o);
                RemoveObject(o);
                objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (frame == 16 || frame == 28) {  // a view jump of client 2 (dropping its model data)
                if (GalObj* ship = SlotPlayerObject(*GetClientSlot(2))) Move(ship, 9000, 0, 0);
            }
            if (frame % 7 == 5)
                if (GalObj* ship = SlotPlayerObject(*GetClientSlot(2))) ship->current.v[kSvSensor] = random.Next() % 60;
            if (frame == 20)
                for (GalObj* o : objects) Move(o, 3, 0, 0);  // everything moves: past the byte budget
            Frame(run);
        }
        run.skipped = ViewWalkShortcutStats().skipped;
        return run;
    }
};

TEST_F(ReplicationReference, TheFastPathsSendWhatTheReferencePathSends) {
    const Played fast = Play(false);
    // The same game again from the start, through the reference path.
    FreeQueues();
    ServerHarness::TearDown();
    ServerHarness::SetUp();
    const Played reference = Play(true);

    EXPECT_GT(fast.skipped, 5000) << "the fast paths were taken";
    EXPECT_EQ(reference.skipped, 0) << "the reference path skips nothing";
    EXPECT_GT(fast.fullMirrors, 0) << "a mirror was full";
    EXPECT_GT(fast.deathsSent, 0);
    ASSERT_EQ(fast.pictures.size(), reference.pictures.size());
    for (size_t i = 0; i < fast.pictures.size(); ++i) {
        const size_t frame = i / kSlots, slot = i % kSlots;
        ASSERT_EQ(fast.pictures[i], reference.pictures[i]) << "the picture of frame " << frame << ", slot " << slot;
        ASSERT_EQ(fast.mirrors[i], reference.mirrors[i]) << "the mirror after frame " << frame << ", slot " << slot;
    }
}

}  // namespace
