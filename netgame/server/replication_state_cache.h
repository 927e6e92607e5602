#pragma once
// Object-state messages encoded once per frame: every client that needs the same record against
// the same copy of it gets the bytes made for the first one.
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"

struct SnapshotObject;

// Queues the body of message 5 (the id, then the record against previous) for the object of
// the frame's snapshot entry; null, or an entry of a snapshot no longer valid, encodes without
// the cache. With an entry, the record is the entry's record but for the parts that differ
// between clients (position, its change flag, sensor percent and visibility). The bytes and the
// bits counted in EncodedBitCount are those EncodeGalObjState gives.
void SendObjectStateCached(COMM_HANDLE& handle, const SnapshotObject* snap, const UniMicro& record,
                           const UniMicro& previous, KindSendsAbsolute sendsAbsolute);

// Fetches ahead what the store keeps for the snapshot entry at index.
void PrefetchObjectState(int32_t index);
