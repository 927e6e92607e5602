#include "netgame/server/replication_state_cache.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "netgame/server/object_snapshot.h"

namespace {

constexpr int kVariants = 4;  // encodings kept per object and frame

// One kept encoding in two cache lines: the client's copy it was made against, the bytes of the
// record that differ between clients (the rest is the snapshot entry's record), and the message.
struct alignas(64) EncodedState {
    uint8_t previous[64];
    int32_t position[3];
    uint8_t sensorPercent;
    uint8_t positionIsChange;
    uint8_t visibility;
    uint8_t size;  // bytes of the message
    int32_t bits;
    uint8_t bytes[44];  // id and record; longer messages are not kept
};
static_assert(sizeof(EncodedState) == 128, "a kept encoding fills two cache lines");
static_assert(sizeof(EncodedState::bytes) >= 32, "kept bytes are queued with PutShort, which reads 32");

struct StateCache {
    uint32_t generation = 0;
    bool valid = false;
    KindSendsAbsolute rule = nullptr;
    std::vector<EncodedState> entries;  // kVariants per snapshot entry
    std::vector<uint8_t> used;          // per snapshot entry: variants held
    std::vector<uint8_t> next;          // per snapshot entry: the variant replaced next
};
StateCache gCache;

// The bytes queued since the queue's write position was `from`.
void CopyQueued(const ByteQueue& q, int32_t from, int32_t n, uint8_t* to) {
    from %= q.size;
    const int32_t first = n < q.size - from ? n : q.size - from;  // up to the ring's end
    std::memcpy(to, q.buffer + from, static_cast<size_t>(first));
    if (first < n) std::memcpy(to + first, q.buffer, static_cast<size_t>(n - first));
}

bool SameClientPart(const EncodedState& e, const UniMicro& r) {
    return std::memcmp(e.position, r.position, sizeof e.position) == 0 && e.sensorPercent == r.sensorPercent &&
           e.positionIsChange == r.positionIsChange && e.visibility == r.visibility;
}

// Outside its client part, a record given with a snapshot entry is the entry's own record.
[[maybe_unused]] bool RestIsTheEntrysRecord(const UniMicro& r, const UniMicro& entry) {
    UniMicro a = r;
    std::memcpy(a.position, entry.position, sizeof a.position);
    a.sensorPercent = entry.sensorPercent;
    a.positionIsChange = entry.positionIsChange;
    a.visibility = entry.visibility;
    return std::memcmp(&a, &entry, 64) == 0;
}

}  // namespace

void PrefetchObjectState(int32_t index) {
    const StateCache& c = gCache;
    if (!c.valid || index < 0 || static_cast<size_t>(index) * kVariants >= c.entries.size()) return;
    const char* p = reinterpret_cast<const char*>(&c.entries[static_cast<size_t>(index) * kVariants]);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}

void SendObjectStateCached(COMM_HANDLE& h, const SnapshotObject* snap, const UniMicro& record,
                           const UniMicro& previous, KindSendsAbsolute sendsAbsolute) {
    // Only an entry of the valid snapshot keys the store, since its record stands for the rest of
    // the record.
    const uint32_t generation = snap ? snap->generation : 0;
    const int32_t index = snap ? snap->index : -1;
    if (index < 0 || generation == 0 || generation != ValidSnapshotGeneration()) {
        EncodeGalObjState(h, record, previous, sendsAbsolute);
        return;
    }
#ifndef NDEBUG
    if (!RestIsTheEntrysRecord(record, snap->record))
        FatalError("Object record differs from its snapshot entry", "SendObjectStateCached()");
#endif
    StateCache& c = gCache;
    if (!c.valid || c.generation != generation || c.rule != sendsAbsolute) {
        c.valid = true;
        c.generation = generation;
        c.rule = sendsAbsolute;
        c.used.assign(static_cast<size_t>(index) + 1 > c.used.size() ? index + 1 : c.used.size(), 0);
        c.next.assign(c.used.size(), 0);
    }
    if (static_cast<size_t>(index) >= c.used.size()) {
        c.used.resize(static_cast<size_t>(index) + 1, 0);
        c.next.resize(static_cast<size_t>(index) + 1, 0);
    }
    if (c.entries.size() < c.used.size() * kVariants) c.entries.resize(c.used.size() * kVariants);
    EncodedState* slots = &c.entries[static_cast<size_t>(index) * kVariants];
    const int held = c.used[index];
    for (int v = 0; v < held; ++v) {
        const EncodedState& e = slots[v];
        if (SameClientPart(e, record) && std::memcmp(e.previous, &previous, 64) == 0) {
            if (h.outgoing.PutShort(e.bytes, e.size) != 0) h.Send(e.bytes, e.size);  // (Send reports the overflow)
            EncodedBitCount += e.bits;
            return;
        }
    }
    const int32_t from = h.outgoing.writePos;
    const int32_t before = h.outgoing.Count();
    const int32_t bitsBefore = EncodedBitCount;
    EncodeGalObjState(h, record, previous, sendsAbsolute);
    const int32_t n = h.outgoing.Count() - before;
    if (n <= 0 || n > static_cast<int32_t>(sizeof(EncodedState::bytes)) || h.outgoing.size <= 0) return;
    int v = held;
    if (held < kVariants) {
        c.used[index] = static_cast<uint8_t>(held + 1);
    } else {
        v = c.next[index];
        c.next[index] = static_cast<uint8_t>((v + 1) % kVariants);
    }
    EncodedState& e = slots[v];
    std::memcpy(e.previous, &previous, 64);
    std::memcpy(e.position, record.position, sizeof e.position);
    e.sensorPercent = record.sensorPercent;
    e.positionIsChange = record.positionIsChange;
    e.visibility = record.visibility;
    CopyQueued(h.outgoing, from, n, e.bytes);
    e.size = static_cast<uint8_t>(n);
    e.bits = EncodedBitCount - bitsBefore;
}
