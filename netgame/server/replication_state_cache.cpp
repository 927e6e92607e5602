#include "netgame/server/replication_state_cache.h"

#include <cstring>
#include <vector>

#include "netgame/server/object_snapshot.h"

namespace {

constexpr int kStateBytes = 64;     // of a record that the encoder reads
constexpr int kVariants = 4;        // encodings kept per object and frame
constexpr int kMessageMax = 120;    // id and record; larger ones are not kept
static_assert(kMessageMax >= 32, "cached bytes are queued with PutShort, which reads 32");

struct EncodedState {
    uint8_t record[kStateBytes];
    uint8_t previous[kStateBytes];
    uint8_t bytes[kMessageMax];
    int16_t size;
    int32_t bits;
};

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

}  // namespace

void SendObjectStateCached(COMM_HANDLE& h, const SnapshotObject* snap, const UniMicro& record,
                           const UniMicro& previous, KindSendsAbsolute sendsAbsolute) {
    // The entry's index picks the cache bucket; a hit needs equal record and copy, so the bytes
    // are right whatever the bucket held.
    const uint32_t generation = snap ? snap->generation : 0;
    const int32_t index = snap ? snap->index : -1;
    if (index < 0 || generation == 0) {
        EncodeGalObjState(h, record, previous, sendsAbsolute);
        return;
    }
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
        if (std::memcmp(e.record, &record, kStateBytes) == 0 && std::memcmp(e.previous, &previous, kStateBytes) == 0) {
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
    if (n <= 0 || n > kMessageMax || h.outgoing.size <= 0) return;
    int v = held;
    if (held < kVariants) {
        c.used[index] = static_cast<uint8_t>(held + 1);
    } else {
        v = c.next[index];
        c.next[index] = static_cast<uint8_t>((v + 1) % kVariants);
    }
    EncodedState& e = slots[v];
    std::memcpy(e.record, &record, kStateBytes);
    std::memcpy(e.previous, &previous, kStateBytes);
    CopyQueued(h.outgoing, from, n, e.bytes);
    e.size = static_cast<int16_t>(n);
    e.bits = EncodedBitCount - bitsBefore;
}
