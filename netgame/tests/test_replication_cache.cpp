// Object-state messages reused within a frame: a client that needs the same record against the
// same copy gets exactly the bytes and bit count a fresh encoding gives, also where the queue
// wraps, and a different copy or a new snapshot is never served from the store.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication.h"
#include "netgame/server/replication_state_cache.h"
#include "netgame/tests/test_server_fixture.h"

namespace {

bool NeverAbsolute(uint8_t) { return false; }

class StateCacheTest : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        ASSERT_EQ(cached.outgoing.Init(kCommQueueSize), 0);
        ASSERT_EQ(fresh.outgoing.Init(kCommQueueSize), 0);
    }
    void TearDown() override {
        cached.outgoing.Free();
        fresh.outgoing.Free();
        ServerHarness::TearDown();
    }

    // Queues the message both ways and expects the same bytes and bits.
    void ExpectSame(const SnapshotObject* snap, const ObjectStateRecord& r, const ObjectStateRecord& prev) {
        const int32_t bits0 = EncodedBitCount;
        SendObjectStateCached(state_cache::EncodedStates(), cached, snap, r, prev, &NeverAbsolute);
        const int32_t cachedBits = EncodedBitCount - bits0;
        const int32_t bits1 = EncodedBitCount;
        EncodeGalObjState(fresh, r, prev, &NeverAbsolute);
        EXPECT_EQ(cachedBits, EncodedBitCount - bits1);
        std::vector<uint8_t> a(static_cast<size_t>(cached.outgoing.Count()));
        std::vector<uint8_t> b(static_cast<size_t>(fresh.outgoing.Count()));
        cached.outgoing.Get(a.data(), static_cast<int32_t>(a.size()));
        fresh.outgoing.Get(b.data(), static_cast<int32_t>(b.size()));
        EXPECT_EQ(a, b);
    }

    COMM_HANDLE cached;
    COMM_HANDLE fresh;
};

// A record as one client needs it: the entry's record with its own position and sensor percent.
ObjectStateRecord Changed(ObjectStateRecord r, int32_t dx, uint8_t percent) {
    r.position[0] += dx;
    r.sensorPercent = percent;
    return r;
}

TEST_F(StateCacheTest, RepeatsAndVariantsGiveTheBytesOfAFreshEncoding) {
    for (int i = 0; i < 3; ++i) Make(1, 1000 * i, 20, -30);
    InvalidateObjectSnapshot();
    const ObjectSnapshot& snapshot = CurrentObjectSnapshot();
    ASSERT_GE(snapshot.objects.size(), 3u);
    const SnapshotObject* snap = &snapshot.objects[1];
    ObjectStateRecord zero;
    std::memset(&zero, 0, sizeof zero);
    const ObjectStateRecord whole = Changed(snap->record, 1000, 7);
    const ObjectStateRecord moved = Changed(whole, 5, 9);
    // First encodings, repeats (served from the store), more variants than the store keeps per
    // object, and the same record against another copy.
    const std::pair<ObjectStateRecord, ObjectStateRecord> cases[] = {
        {whole, zero}, {whole, zero}, {moved, whole}, {moved, whole}, {moved, zero},
        {Changed(whole, 1, 1), whole}, {Changed(whole, 2, 2), whole}, {Changed(whole, 3, 3), whole},
        {whole, zero}, {moved, whole}, {whole, moved},
    };
    for (const auto& [r, prev] : cases) ExpectSame(snap, r, prev);
    // The other objects of the snapshot have their own store.
    for (const SnapshotObject* other : {&snapshot.objects[2], &snapshot.objects[0]}) {
        const ObjectStateRecord own = Changed(other->record, 1000, 7);
        ExpectSame(other, own, zero);
        ExpectSame(other, Changed(own, 5, 9), own);
    }
}

TEST_F(StateCacheTest, StoredBytesStayRightWhereTheQueueWraps) {
    Make(1, 500, 0, 0);
    InvalidateObjectSnapshot();
    const SnapshotObject* snap = &CurrentObjectSnapshot().objects[0];
    ObjectStateRecord zero;
    std::memset(&zero, 0, sizeof zero);
    const ObjectStateRecord r = Changed(snap->record, 123456, 5);
    // Bring both write positions to a few bytes before the end of the ring.
    std::vector<uint8_t> filler(static_cast<size_t>(kCommQueueSize - 10), 0xAB);
    for (COMM_HANDLE* h : {&cached, &fresh}) {
        h->outgoing.Put(filler.data(), static_cast<int32_t>(filler.size()));
        std::vector<uint8_t> sink(filler.size());
        h->outgoing.Get(sink.data(), static_cast<int32_t>(sink.size()));
    }
    ExpectSame(snap, r, zero);  // stored across the wrap
    ExpectSame(snap, r, zero);  // served from the store
}

TEST_F(StateCacheTest, ANewSnapshotOrNoSnapshotIsNeverServedFromTheStore) {
    GalObj* o = Make(1, 500, 0, 0);
    InvalidateObjectSnapshot();
    ObjectStateRecord zero;
    std::memset(&zero, 0, sizeof zero);
    const ObjectStateRecord r = Changed(CurrentObjectSnapshot().objects[0].record, 10, 10);
    ExpectSame(&CurrentObjectSnapshot().objects[0], r, zero);
    // Same slot of a remade snapshot: the object changed, the record with it.
    o->orientation.yaw = 999;
    InvalidateObjectSnapshot();
    const SnapshotObject* again = &CurrentObjectSnapshot().objects[0];
    const ObjectStateRecord turned = Changed(again->record, 10, 10);
    ExpectSame(again, turned, zero);
    ExpectSame(nullptr, r, zero);
    // An entry of a dropped snapshot encodes afresh, even where the record's client part and the
    // copy equal what the store holds for its slot.
    InvalidateObjectSnapshot();
    o->orientation.yaw = 5;
    ObjectStateRecord now = MakeStateRecord(o);
    std::memcpy(now.position, turned.position, sizeof now.position);
    now.sensorPercent = turned.sensorPercent;
    ExpectSame(again, now, zero);
}

TEST_F(StateCacheTest, OnlyRecordsThatDifferFromTheirCopyAreKept) {
    Make(1, 500, 0, 0);
    InvalidateObjectSnapshot();
    const SnapshotObject* snap = &CurrentObjectSnapshot().objects[0];
    const ObjectStateRecord held = Changed(snap->record, 700, 4);
    ObjectStateRecord unmoved = held;  // the same but for an unmoved position
    std::memset(unmoved.position, 0, sizeof unmoved.position);
    unmoved.positionIsChange = 1;
    ObjectStateRecord otherPercent = unmoved;
    otherPercent.sensorPercent = 5;
    const struct {
        ObjectStateRecord record;
        bool kept;
    } cases[] = {{held, false}, {unmoved, false}, {otherPercent, true}, {Changed(held, 3, 4), true}};
    for (const auto& c : cases) {
        ExpectSame(snap, c.record, held);  // the bytes of a fresh encoding either way
        const bool found = FindEncodedState(state_cache::EncodedStates(), snap, state_cache::ClientPartOf(c.record), held, &NeverAbsolute) != nullptr;
        EXPECT_EQ(found, c.kept) << "percent " << +c.record.sensorPercent;
    }
}

}  // namespace

namespace {

TEST(SameOutsideClientPart, IgnoresExactlyTheClientPartsBytes) {
    uint8_t a[64], b[64];
    for (int i = 0; i < 64; ++i) a[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(SameOutsideClientPart(a, a));
    for (int i = 0; i < 64; ++i) {
        std::memcpy(b, a, sizeof b);
        b[i] ^= 0x10;
        const bool client = (i >= 11 && i < 23) || i == 30 || i == 58 || i == 60;
        EXPECT_EQ(SameOutsideClientPart(a, b), client) << "byte " << i;
    }
}

}  // namespace
