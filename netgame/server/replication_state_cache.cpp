/*
 * Serves the misses of the encoding store: SendUncached encodes the record straight into the
 * client's queue, then copies the queued bytes back out into one of the object's variants, where
 * FindEncodedState finds them for the next client. The store holds one snapshot generation and one
 * rule at a time, and SendUncached restarts it when either changes. A case that cannot be kept
 * still encodes and queues the message, so a failure to keep costs time but not data.
 */
#include "netgame/server/replication_state_cache.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/errors.h"

namespace state_cache {

Store& EncodedStates() {
    static Store store;
    return store;
}

bool RestIsTheEntrysRecord(const ObjectStateRecord& r, const ObjectStateRecord& entry) {
    return SameOutsideClientPart(&r, &entry);
}

[[noreturn]] void RecordDiffersFromEntry() {
    FatalError("Object record differs from its snapshot entry", "SendObjectStateCached()");
}

// The memory grows but does not shrink, and old encodings stay in it: zeroing the used counts is
// what makes them unreachable. The public pointers are taken again after the resize, which may
// have moved the memory, and count covers all the room held, which can exceed entryCount.
void Store::Start(uint32_t forGeneration, KindSendsAbsolute forRule, int32_t entryCount) {
    if (static_cast<size_t>(entryCount) > usedMemory_.size()) {
        usedMemory_.resize(static_cast<size_t>(entryCount));
        nextMemory_.resize(static_cast<size_t>(entryCount));
        entryMemory_.resize(static_cast<size_t>(entryCount) * kVariants);
    }
    std::memset(usedMemory_.data(), 0, usedMemory_.size());
    std::memset(nextMemory_.data(), 0, nextMemory_.size());
    generation = forGeneration;
    rule = forRule;
    count = static_cast<int32_t>(usedMemory_.size());
    entries = entryMemory_.data();
    used = usedMemory_.data();
    next = nextMemory_.data();
}

namespace {

// The bytes queued since the queue's write position was `from`.
void CopyQueued(const ByteQueue& q, int32_t from, int32_t n, uint8_t* to) {
    // The copy splits where the ring ends: with size 100, from 90 and n 25, 10 bytes come from
    // offset 90 and 15 from offset 0.
    from %= q.size;
    const int32_t first = n < q.size - from ? n : q.size - from;  // up to the ring's end
    std::memcpy(to, q.buffer + from, static_cast<size_t>(first));
    if (first < n) std::memcpy(to + first, q.buffer, static_cast<size_t>(n - first));
}

}  // namespace

void SendUncached(Store& store, COMM_HANDLE& h, const SnapshotObject* snap, const ObjectStateRecord& record, const ObjectStateRecord& previous,
                  KindSendsAbsolute sendsAbsolute) {
    // Only an entry of the valid snapshot keys the store, since its record stands for the rest of
    // the record.
    const uint32_t generation = snap ? snap->generation : 0;
    const int32_t index = snap ? snap->index : -1;
    if (index < 0 || generation == 0 || generation != ValidSnapshotGeneration()) {
        EncodeGalObjState(h, record, previous, sendsAbsolute);
        return;
    }
    if (!RestIsTheEntrysRecord(record, snap->record)) {
        // A caller's fault: the record is not the entry's, so it cannot be kept under the entry.
#ifndef NDEBUG
        RecordDiffersFromEntry();
#endif
        EncodeGalObjState(h, record, previous, sendsAbsolute);
        return;
    }
    if (store.generation != generation || store.rule != sendsAbsolute || index >= store.count) {
        const int32_t entries = static_cast<int32_t>(CurrentObjectSnapshot().objects.size());
        // Taking at least index + 1 entries keeps the slot arithmetic below in bounds whatever the
        // snapshot's own count is.
        store.Start(generation, sendsAbsolute, std::max(entries, index + 1));
    }
    // A record that equals its copy (but for an unmoved position) is not kept: a kept encoding
    // stands for a record that differs.
    const ClientPart p = ClientPartOf(record);
    // A change flag of 1 with three zero components means no movement, so the position then counts
    // as equal whatever the copy holds.
    const bool unmoved = p.positionIsChange == 1 && p.position[0] == 0 && p.position[1] == 0 && p.position[2] == 0;
    if (SameOutsideClientPart(&record, &previous) && record.sensorPercent == previous.sensorPercent &&
        record.visibility == previous.visibility &&
        (unmoved || (std::memcmp(record.position, previous.position, sizeof record.position) == 0 &&
                     record.positionIsChange == previous.positionIsChange))) {
        EncodeGalObjState(h, record, previous, sendsAbsolute);
        return;
    }
    EncodedState* slots = store.entries + static_cast<size_t>(index) * kVariants;
    const int held = store.used[index];
    // Position, count and bit total are read before encoding, since the message's place, length
    // and bits come from the differences afterwards.
    const int32_t from = h.outgoing.writePos;
    const int32_t before = h.outgoing.Count();
    const int32_t bitsBefore = EncodedBitCount;
    EncodeGalObjState(h, record, previous, sendsAbsolute);
    const int32_t n = h.outgoing.Count() - before;
    // The message is already queued here, so returning only leaves it unkept; this includes
    // messages longer than the 44 bytes of a slot.
    if (n <= 0 || n > static_cast<int32_t>(sizeof(EncodedState::bytes)) || h.outgoing.size <= 0) return;
    int v = held;
    if (held < kVariants) {
        store.used[index] = static_cast<uint8_t>(held + 1);
    } else {
        // With all variants in use, they are replaced in turn: 0, 1, 2, 3, then 0 again.
        v = store.next[index];
        store.next[index] = static_cast<uint8_t>((v + 1) % kVariants);
    }
    EncodedState& e = slots[v];
    std::memcpy(e.previous, &previous, 64);
    std::memcpy(e.position, p.position, sizeof e.position);
    e.sensorPercent = p.sensorPercent;
    e.positionIsChange = p.positionIsChange;
    e.visibility = p.visibility;
    CopyQueued(h.outgoing, from, n, e.bytes);
    e.size = static_cast<uint8_t>(n);
    e.bits = EncodedBitCount - bitsBefore;
}

}  // namespace state_cache
