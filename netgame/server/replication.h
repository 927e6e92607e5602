#pragma once
// Replication to clients: each picture sends the objects a client sees as changes against its
// mirror (message 5) or as model-state updates (150), drops objects that left its view (7) or
// died (9), then the frame header: own ship (2), systems (149), target (6), cargo scan (131),
// navigation contacts, the frame rate (148) and the end of the frame (14).
//
// A picture never outgrows what one packet carries: objects whose worst-case message would
// pass the frame's byte budget are deferred to the next picture, which starts with them, so a
// large first picture arrives over several frames and the queue never overflows.
#include <cstdint>

#include "netgame/message_kinds.h"
#include "netgame/server/client_slot.h"

struct GalObj;

// Message bytes of one packet that every link and receiver takes: whole 64-byte units whose
// frame fits a 16,128-byte ring with its one spare byte.
constexpr int32_t kFrameByteBudget = 16064;
// Bytes kept back from the objects for the frame header records that follow them.
constexpr int32_t kFrameHeaderReserve = 1600;

// Mirror entry for an id (see the mirror rules in client_slot.h): the entry the id map points
// to when it still holds the id, else the first free entry below count, else a new entry at
// count. A new or reused entry is cleared with id -1 (the caller stores the id). -1 when all
// kMirrorEntriesInUse entries are taken.
// firstFree (optional): every entry below it is known to be in use; the search starts there
// and the value is kept up to date (whoever frees an entry lowers it).
int NewUniMicro(int32_t id, ObjectStateRecord* table, int32_t* count, int16_t* idMap, int32_t* firstFree = nullptr);

struct SnapshotObject;
struct ObjectSnapshot;
struct NearObject;
namespace state_cache {
struct Store;
}

// The object state record of an object as it stands (position, sensor percent and visibility 0).
ObjectStateRecord MakeStateRecord(const GalObj* object);

// What the sends of one client's picture share.
struct SendContext {
    int slot;                      // the slot's index
    ClientSlot& clientSlot;
    ObjectSnapshot* snapshot;      // the frame's valid snapshot (null: none)
    state_cache::Store& encodings; // the encodings kept for the snapshot
    // The valid snapshot's generation when the sends come from the view walk with the client's
    // own view (the slot's caches.viewStableSince is current), so that an entry confirmed since
    // both the object and the view last changed is known to be equal and is not compared again;
    // 0 for any other send, which forgets the entry's confirmation.
    uint32_t generation;
};

// One object to send.
struct SendCandidate {
    GalObj* object;
    SnapshotObject* snap;  // its entry of the frame's snapshot (null: none)
    int32_t v[3];          // where it is relative to the view centre
    int32_t distance;      // ApproxLength3D of v when the caller has it (-1: worked out here)
    int fullyVisible;
};

// SendGalObjToClient for a slot the caller holds. entry (optional): in, a guess at the mirror
// entry that holds the object (checked; -1 none), out, the entry that holds it after the call
// (-1 none).
int SendViewObject(const SendContext& ctx, const SendCandidate& candidate, int16_t* entry);

// The sending half of the view walk: SendViewObject for the n candidates from start on,
// wrapping. Each candidate is a place in the near list shifted up one bit, the low bit set when
// the object is fully visible. Returns the place of the first object deferred (-1: none).
int SendViewWalk(int slot, ClientSlot& clientSlot, ObjectSnapshot& snapshot, const NearObject* nearby,
                 const uint32_t* candidates, int n, int start);

// For tests: the reference path sends every object through the general encoder (no skipped
// comparison, no held-plain path, no kept encodings). Every picture it makes is the same as the
// fast paths make.
void SetReplicationReferencePath(bool on);

// For tests: in check mode every comparison the view walk would skip is made all the same and
// any difference it finds (bytes sent, the entry changed, another result) is counted.
struct ViewWalkShortcutCounts {
    int64_t skipped = 0;
    int64_t mismatches = 0;
};
void SetViewWalkShortcutCheck(bool on);
ViewWalkShortcutCounts& ViewWalkShortcutStats();

// Sends one visible object at (x, y, z) relative to the view centre. 0 sent (or nothing to
// send), 1 deferred for lack of room in this frame's budget, 2 left out (the mirror is full or
// the id lies beyond the mirror's id map), -1 no such slot.
int SendGalObjToClient(int slot, GalObj* object, int32_t x, int32_t y, int32_t z, int fullyVisible);
// Brings the client's copy of the object's model state up to date (mirror entry index).
int SendModelState(int slot, GalObj* object, int index);

// Marks the object dead in every in-game mirror that holds it (object removal on death).
void MarkGalObjChanged(const GalObj* object);
// Pushes a death record for the object (with the cause of its death) to every in-game client
// that knows it.
void AddDeadShipData(const GalObj* object, int16_t deathKind = 0);
// pass 0: entries marked dead leave with 9 (a death record waits) or 7; pass 1: entries not
// met in this picture leave with 7.
void RemoveDeadShipData(int slot, int pass);
// Frees the model copies of entries of replication class 2 (the entries become free) and the
// dead-ship list.
void FreeClientMirrorModels(int slot);
// The same for the entries of one object id.
void FreeClientMirrorModel(int slot, int32_t id);
// FreeClientMirrorModels for the slot flying the ship, then message 133.
void FlushClientModels(const GalObj* ship);
// Frees the model copies of one entry (no message).
void FreeEntryModelCopies(ObjectStateRecord& entry);

// The frame header records.
void SendOwnShipState(int slot);
void SendShipSystems(int slot);
void SendTargetInfo(int slot);
void SendCargoScan(int slot);

// Brackets a picture: objects sent in between read the slot's player ship looked up once.
void BeginPicture(int slot);
void EndPicture(int slot);

// The whole picture of one frame after a control record, a resynchronisation or a login.
void SendClientPicture(int slot);

// 0 for the cockpit views 0..5, else -1.
int IsCockpitView(int view);
// Every in-game client whose navigation screen had the object selected selects its own ship;
// a client whose own ship it was leaves its interface unless it shows the scoreboard.
void DropObjectFromClientViews(const GalObj* object);

// The visibility rule: 2 fully visible, 1 sensor contact, 0 hidden; marks the object seen.
int GetClientObjectVisibility(int slot, GalObj* object, int32_t distance);
// A view that moves this far or more in one frame drops the client's mirror models.
constexpr int32_t kViewJumpLimit = 8193;
// Whether the observer detects the target: same sector, and within its detection range or
// visible at that distance.
bool CanDetectObject(const GalObj* observer, const GalObj* target);
// Whether an object is drawn at a distance (taken as at least 1): within its kind's always-drawn
// range, within 50,000 for kinds drawn as points, else by its projected size.
bool IsVisibleAtDistance(const GalObj* object, int32_t distance);
// Whether the slot's pilot knows the object (its own ship, what it sees, bases and larger,
// its target, or what its sensors and scanner both reach); marks nothing.
bool IsObjectKnownToClient(int slot, const GalObj* object);
// Whether any player sees the object (a player ship always counts).
bool IsSeenByAnyPlayer(const GalObj* object);
// Keeps the seen bits of the objects around the client's ship current in a frame without a
// picture. Runs when the hooks give no other.
void ServerMarkSeenObjects(int slot);
// The view update: re-centres the view on the view object (dropping the mirror's models when
// it jumped 8192 units or more, left the 32-bit range or changed), then sends every visible
// object. Runs when the hooks give no other.
void ServerUpdateClientView(int slot);
