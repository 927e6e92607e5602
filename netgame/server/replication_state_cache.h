#pragma once
// Object-state messages encoded once per frame: every client that needs the same record against
// the same copy of it gets the bytes made for the first one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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

// One position component of a packed record, read or written as one 32-bit word: records are
// built a field at a time just before they are compared, and a wider read of narrower fresh
// writes (or the reverse) waits for the writes to complete.
inline int32_t RecordPosition(const ObjectStateRecord& r, int i) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offsetof(ObjectStateRecord, position) + 4 * i, sizeof v);
    return v;
}
inline void SetRecordPosition(ObjectStateRecord& r, int i, int32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + offsetof(ObjectStateRecord, position) + 4 * i, &v, sizeof v);
}

static_assert(offsetof(ObjectStateRecord, position) == 11 && offsetof(ObjectStateRecord, sensorPercent) == 30 &&
                  offsetof(ObjectStateRecord, positionIsChange) == 58 && offsetof(ObjectStateRecord, visibility) == 60,
              "the client part's bytes as SameOutsideClientPart masks them");

// True when the 64-byte records at a and b are equal outside the parts that differ between
// clients (position, sensor percent, position change flag and visibility).
inline bool SameOutsideClientPart(const void* a, const void* b) {
#if defined(__SSE2__)
    // 0xFF on the bytes of the client part: offsets 11-22, 30, 58 and 60.
    alignas(16) static constexpr uint8_t kClientBytes[64] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    const auto* p = static_cast<const __m128i*>(a);
    const auto* q = static_cast<const __m128i*>(b);
    const auto* k = reinterpret_cast<const __m128i*>(kClientBytes);
    __m128i all = _mm_set1_epi8(-1);
    for (int i = 0; i < 4; ++i)
        all = _mm_and_si128(all, _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p + i), _mm_loadu_si128(q + i)),
                                              _mm_load_si128(k + i)));
    return _mm_movemask_epi8(all) == 0xFFFF;
#else
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (int i = 0; i < 64; ++i) {
        const bool client = (i >= 11 && i < 23) || i == 30 || i == 58 || i == 60;
        if (!client && x[i] != y[i]) return false;
    }
    return true;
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

// The encodings kept for the snapshot of one generation (0: nothing). Its memory grows to the
// largest snapshot seen.
struct Store {
    uint32_t generation = 0;
    KindSendsAbsolute rule = nullptr;
    int32_t count = 0;  // snapshot entries with room in the store
    EncodedState* entries = nullptr;  // kVariants per entry
    uint8_t* used = nullptr;          // per entry: variants held
    uint8_t* next = nullptr;          // per entry: the variant replaced next

    // Empties the store for the snapshot of this generation, with room for its entries.
    void Start(uint32_t forGeneration, KindSendsAbsolute forRule, int32_t entryCount);
    // Keeps nothing (the snapshot was dropped).
    void Forget() { generation = 0; }

private:
    std::vector<EncodedState> entryMemory_;
    std::vector<uint8_t> usedMemory_;
    std::vector<uint8_t> nextMemory_;
};

// The store of the server's replication.
Store& EncodedStates();

// The parts of a record that differ between clients.
struct ClientPart {
    int32_t position[3] = {0, 0, 0};
    uint8_t positionIsChange = 0;
    uint8_t sensorPercent = 0;
    uint8_t visibility = 0;
};

inline bool SameClientPart(const EncodedState& e, const ClientPart& p) {
    return e.position[0] == p.position[0] && e.position[1] == p.position[1] && e.position[2] == p.position[2] &&
           e.sensorPercent == p.sensorPercent && e.positionIsChange == p.positionIsChange &&
           e.visibility == p.visibility;
}

inline ClientPart ClientPartOf(const ObjectStateRecord& r) {
    ClientPart p;
    for (int i = 0; i < 3; ++i) p.position[i] = RecordPosition(r, i);
    p.positionIsChange = r.positionIsChange;
    p.sensorPercent = r.sensorPercent;
    p.visibility = r.visibility;
    return p;
}

// Outside its client part, a record given with a snapshot entry is the entry's own record.
bool RestIsTheEntrysRecord(const ObjectStateRecord& r, const ObjectStateRecord& entry);
[[noreturn]] void RecordDiffersFromEntry();

// The encoding or the uncached path, kept out of line.
void SendUncached(Store& store, COMM_HANDLE& handle, const SnapshotObject* snap, const ObjectStateRecord& record, const ObjectStateRecord& previous,
                  KindSendsAbsolute sendsAbsolute);

}  // namespace state_cache

// The kept encoding of the snapshot entry's record with the client part p against previous, or
// null. Only records that differ from their copy are kept (a record equal to its copy but for
// an unmoved position counts as equal), so a record found differs from previous.
// (The store forgets what it keeps when the snapshot is dropped, so an entry of its generation
// is an entry of the valid snapshot.)
inline const state_cache::EncodedState* FindEncodedState(const state_cache::Store& c, const SnapshotObject* snap,
                                                         const state_cache::ClientPart& p,
                                                         const ObjectStateRecord& previous,
                                                         KindSendsAbsolute sendsAbsolute) {
    using namespace state_cache;
    if (!(snap && snap->generation == c.generation && c.generation != 0 && c.rule == sendsAbsolute &&
          snap->index >= 0 && snap->index < c.count))
        return nullptr;
    const EncodedState* slots = c.entries + static_cast<size_t>(snap->index) * kVariants;
    const int held = c.used[snap->index];
    for (int v = 0; v < held; ++v) {
        const EncodedState& e = slots[v];
        if (SameClientPart(e, p) && Same64(e.previous, &previous)) return &e;
    }
    return nullptr;
}

// Queues a kept encoding and counts its bits.
inline void QueueEncodedState(COMM_HANDLE& h, const state_cache::EncodedState& e) {
    if (h.outgoing.PutShort(e.bytes, e.size) != 0) h.Send(e.bytes, e.size);  // (Send reports the overflow)
    EncodedBitCount += e.bits;
}

// Queues the body of message 5 (the id, then the record against previous) for the object of
// the frame's snapshot entry; null, or an entry of a snapshot no longer valid, encodes without
// the cache. With an entry, the record is the entry's record but for the parts that differ
// between clients (position, its change flag, sensor percent and visibility). The bytes and the
// bits counted in EncodedBitCount are those EncodeGalObjState gives.
inline void SendObjectStateCached(state_cache::Store& store, COMM_HANDLE& h, const SnapshotObject* snap,
                                  const ObjectStateRecord& record, const ObjectStateRecord& previous,
                                  KindSendsAbsolute sendsAbsolute) {
    if (const state_cache::EncodedState* e =
            FindEncodedState(store, snap, state_cache::ClientPartOf(record), previous, sendsAbsolute)) {
#ifndef NDEBUG
        if (!state_cache::RestIsTheEntrysRecord(record, snap->record)) state_cache::RecordDiffersFromEntry();
#endif
        QueueEncodedState(h, *e);
        return;
    }
    state_cache::SendUncached(store, h, snap, record, previous, sendsAbsolute);
}

// Fetches ahead what the store keeps for the snapshot entry at index.
inline void PrefetchObjectState(const state_cache::Store& c, int32_t index) {
    if (index < 0 || index >= c.count) return;
    const char* p = reinterpret_cast<const char*>(c.entries + static_cast<size_t>(index) * state_cache::kVariants);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}
