#pragma once
// Object-state messages encoded once per frame: every client that needs the same record against
// the same copy of it gets the bytes made for the first one.
#include <cstdint>
#include <cstring>

#include "netgame/comm_handle.h"
#include "netgame/records/records.h"
#include "netgame/server/object_snapshot.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// True when the 64 bytes at a and b are equal: one pass without early exit, since the records
// compared are mostly equal.
inline bool Same64(const void* a, const void* b) {
#if defined(__SSE2__)
    const auto* p = static_cast<const __m128i*>(a);
    const auto* q = static_cast<const __m128i*>(b);
    const __m128i x = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), _mm_loadu_si128(q)),
                                    _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), _mm_loadu_si128(q + 1)));
    const __m128i y = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p + 2), _mm_loadu_si128(q + 2)),
                                    _mm_cmpeq_epi8(_mm_loadu_si128(p + 3), _mm_loadu_si128(q + 3)));
    return _mm_movemask_epi8(_mm_and_si128(x, y)) == 0xFFFF;
#else
    return std::memcmp(a, b, 64) == 0;
#endif
}

namespace state_cache {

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

// What the store holds for the snapshot of one generation (0: nothing).
struct Store {
    uint32_t generation = 0;
    KindSendsAbsolute rule = nullptr;
    int32_t count = 0;  // snapshot entries with room in the store
    EncodedState* entries = nullptr;  // kVariants per entry
    uint8_t* used = nullptr;          // per entry: variants held
    uint8_t* next = nullptr;          // per entry: the variant replaced next
};
extern Store gStore;

inline bool SameClientPart(const EncodedState& e, const ObjectStateRecord& r) {
    int32_t p[3];
    std::memcpy(p, r.position, sizeof p);  // (the record is packed)
    return e.position[0] == p[0] && e.position[1] == p[1] && e.position[2] == p[2] &&
           e.sensorPercent == r.sensorPercent && e.positionIsChange == r.positionIsChange &&
           e.visibility == r.visibility;
}

// Outside its client part, a record given with a snapshot entry is the entry's own record.
bool RestIsTheEntrysRecord(const ObjectStateRecord& r, const ObjectStateRecord& entry);
[[noreturn]] void RecordDiffersFromEntry();

// The encoding or the uncached path, kept out of line.
void SendUncached(COMM_HANDLE& handle, const SnapshotObject* snap, const ObjectStateRecord& record, const ObjectStateRecord& previous,
                  KindSendsAbsolute sendsAbsolute);

}  // namespace state_cache

// Queues the body of message 5 (the id, then the record against previous) for the object of
// the frame's snapshot entry; null, or an entry of a snapshot no longer valid, encodes without
// the cache. With an entry, the record is the entry's record but for the parts that differ
// between clients (position, its change flag, sensor percent and visibility). The bytes and the
// bits counted in EncodedBitCount are those EncodeGalObjState gives.
inline void SendObjectStateCached(COMM_HANDLE& h, const SnapshotObject* snap, const ObjectStateRecord& record,
                                  const ObjectStateRecord& previous, KindSendsAbsolute sendsAbsolute) {
    using namespace state_cache;
    const Store& c = gStore;
    if (snap && snap->generation == c.generation && c.generation != 0 && c.rule == sendsAbsolute &&
        snap->index >= 0 && snap->index < c.count && snap->generation == ValidSnapshotGeneration()) {
        const EncodedState* slots = c.entries + static_cast<size_t>(snap->index) * kVariants;
        const int held = c.used[snap->index];
        for (int v = 0; v < held; ++v) {
            const EncodedState& e = slots[v];
            if (SameClientPart(e, record) && Same64(e.previous, &previous)) {
#ifndef NDEBUG
                if (!RestIsTheEntrysRecord(record, snap->record)) RecordDiffersFromEntry();
#endif
                if (h.outgoing.PutShort(e.bytes, e.size) != 0) h.Send(e.bytes, e.size);  // (Send reports the overflow)
                EncodedBitCount += e.bits;
                return;
            }
        }
    }
    SendUncached(h, snap, record, previous, sendsAbsolute);
}

// Fetches ahead what the store keeps for the snapshot entry at index.
inline void PrefetchObjectState(int32_t index) {
    const state_cache::Store& c = state_cache::gStore;
    if (index < 0 || index >= c.count) return;
    const char* p = reinterpret_cast<const char*>(c.entries + static_cast<size_t>(index) * state_cache::kVariants);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}
