// The mirror and the object part of a picture: entries, object state and model-state updates,
// deaths and drops, all within the frame's byte budget.
#include "netgame/server/replication.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "netgame/codec.h"
#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication_budget.h"
#include "netgame/server/replication_state_cache.h"
#include "netgame/server/resend_random.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

bool SendsAbsolute(uint8_t kind) { return KindInfo(kind).codecOption != 0; }

bool CarriesModelData(uint8_t kind) { return (KindInfo(kind).replicationClass & 2) != 0; }

// Bits of an entry's spare byte: the model-block flags as last sent (the words themselves hold
// the mirror's copy handles).
constexpr uint8_t kSentModelFlag = 1;
constexpr uint8_t kSentDiffFlag = 2;

// The entry as the client holds it: the model-block words as last sent.
ObjectStateRecord AsSent(const ObjectStateRecord& e, uint8_t sentFlags) {
    ObjectStateRecord r = e;
    r.modelBlock = (sentFlags & kSentModelFlag) ? 1 : 0;
    r.modelDiffBlock = (sentFlags & kSentDiffFlag) ? 1 : 0;
    return r;
}

void FreeDeadList(ClientSlot& s) {
    while (DeadShipRecord* r = s.deadShips) {
        s.deadShips = r->next;
        delete r;
    }
}

void FreeEntry(ClientSlot& s, int i) {
    FreeEntryModelCopies(s.mirror[i]);
    if (s.mirror[i].id != -1) --s.mirrorInUse;
    s.mirror[i].id = -1;
    s.sentModelFlags[i] = 0;
    if (i < s.caches.mirrorFirstFree) s.caches.mirrorFirstFree = i;
    s.seenThisFrame[i] = 0;
    s.dead[i] = 0;
    s.caches.confirmedAt[i] = 0;
}

int8_t CoarseVelocity(int32_t v) {
    int32_t c = v / 1732;
    if (c > 127) c = 127;
    if (c < -127) c = -127;
    return static_cast<int8_t>(c);
}

// The player ship of the slot, looked up once per picture.
GalObj* PlayerShipOf(const ClientSlot& s) {
    if (s.caches.pictureOpen) return s.caches.pictureShip;
    return SlotPlayerObject(s);
}

uint8_t CareerOf(const GalObj* o) {
    if (o->characterIndex == 0xFFFF) return 0;
    const UniverseCharacter* c = CharacterAt(o->characterIndex);
    return c ? c->career : 0;
}

}  // namespace

void FreeEntryModelCopies(ObjectStateRecord& entry) {
    if (entry.modelBlock) DREXL_FreeHandle(entry.modelBlock);
    if (entry.modelDiffBlock) DREXL_FreeHandle(entry.modelDiffBlock);
    entry.modelBlock = 0;
    entry.modelDiffBlock = 0;
}

void ResetClientSlot(ClientSlot& slot) {
    for (int i = 0; i < slot.mirrorCount; ++i) FreeEntryModelCopies(slot.mirror[i]);
    FreeDeadList(slot);
    COMM_HANDLE link = slot.link;
    slot.~ClientSlot();
    new (&slot) ClientSlot();
    slot.link = link;
    for (auto& e : slot.mirror) {
        std::memset(&e, 0, sizeof e);
        e.id = -1;
    }
    std::memset(slot.sentModelFlags, 0, sizeof slot.sentModelFlags);
    std::memset(slot.seenThisFrame, 0, sizeof slot.seenThisFrame);
    std::memset(slot.dead, 0, sizeof slot.dead);
    slot.caches.Forget();
    std::memset(slot.navContacts, 0, sizeof slot.navContacts);
    for (auto& c : slot.navContacts) c.id = -1;
    std::memset(slot.navPresent, 0, sizeof slot.navPresent);
    for (auto& n : slot.nameList) n = -1;
    for (auto& m : slot.idMap) m = -1;
    slot.control = NeutralControlRecord();
    slot.navHeader.range = 25;
    slot.systemsCounter = 5;  // the first picture carries the systems record
}

int NewUniMicro(int32_t id, ObjectStateRecord* table, int32_t* count, int16_t* idMap, int32_t* firstFree) {
    if (id >= 0 && idMap && id < kMirrorIdMapSize) {
        const int m = idMap[id];
        if (m >= 0 && m < *count && table[m].id == id) return m;
    }
    int found = -1;
    const int from = firstFree && *firstFree > 0 ? *firstFree : 0;
    for (int i = from; i < *count; ++i)
        if (table[i].id == -1) {
            found = i;
            break;
        }
    if (found < 0) {
        if (firstFree) *firstFree = *count;
        // The limit of the mirror: the caller leaves the object out until an entry frees.
        if (*count >= kMirrorEntriesInUse) return -1;
        found = (*count)++;
    }
    if (firstFree) *firstFree = found + 1;
    std::memset(&table[found], 0, sizeof(ObjectStateRecord));  // (the caller clears the spare byte)
    table[found].id = -1;
    if (idMap && id >= 0 && id < kMirrorIdMapSize) idMap[id] = static_cast<int16_t>(found);
    return found;
}

namespace {

// True when the mirror's copy of the object's model state equals the object's own.
bool ModelStateUnchanged(const ObjectStateRecord& e, const GalObj* o) {
    if (!o->modelStateHandle) return true;
    if (!e.modelBlock) return false;
    const int32_t n = DREXL_HandleSize(o->modelStateHandle);
    if (DREXL_HandleSize(e.modelBlock) != n) return false;
    if (o->modelDiffHandle && !e.modelDiffBlock) return false;
    auto* a = static_cast<uint8_t*>(DREXL_RequestHandle(o->modelStateHandle, kDrexlMustExist));
    auto* b = static_cast<uint8_t*>(DREXL_RequestHandle(e.modelBlock, kDrexlMustExist));
    const bool same = std::memcmp(a, b, static_cast<size_t>(n)) == 0;
    DREXL_UnRequest(a);
    DREXL_UnRequest(b);
    return same;
}

// A copy block of the wanted size for one of the entry's two model words (zeroed when new).
uint8_t* LockCopy(uint16_t& handle, int32_t bytes) {
    if (handle && DREXL_HandleSize(handle) != bytes) {
        DREXL_FreeHandle(handle);
        handle = 0;
    }
    if (!handle) {
        auto* p = static_cast<uint8_t*>(DREXL_NewHandle(&handle, bytes));
        std::memset(p, 0, static_cast<size_t>(bytes));
        return p;
    }
    return static_cast<uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
}

}  // namespace

ObjectStateRecord MakeStateRecord(const GalObj* o) {
    ObjectStateRecord r;
    std::memset(&r, 0, sizeof r);
    r.id = static_cast<int16_t>(o->id);
    r.kind = o->kind;
    r.concealment = o->current.v[kSvConcealment];
    r.radius = o->radius;
    r.orientation = o->orientation;
    r.radiusShift = o->radiusShift;
    r.thrustIndicator = o->thrustIndicator;
    r.value = o->displayValue;
    r.modelId = o->modelId;
    r.pictureId = o->frame;
    r.modelBlock = o->modelStateHandle ? 1 : 0;
    r.modelDiffBlock = o->modelDiffHandle ? 1 : 0;
    std::memcpy(r.colours, o->colours, sizeof r.colours);
    r.resendFlag = o->resendFlag;
    r.career = CareerOf(o);
    r.specialEngine = o->specialEngine;
    return r;
}

int SendModelState(int slotIndex, GalObj* object, int index) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s || !object->modelStateHandle || index < 0 || index >= s->mirrorCount) return 0;
    ObjectStateRecord& e = s->mirror[index];
    COMM_HANDLE& h = s->link;
    const int32_t bytes = DREXL_HandleSize(object->modelStateHandle);
    auto* state = static_cast<uint8_t*>(DREXL_RequestHandle(object->modelStateHandle, kDrexlMustExist));
    const int32_t parts = ModelStatePartCount(state);
    if (bytes < kModelStateHeaderBytes || parts < 0 || parts > kModelStateMaxParts || ModelStateBytes(parts) > bytes) {
        DREXL_UnRequest(state);
        FatalError("Model state block does not hold its parts", "SendModelState()");
    }
    // The entry is packed: its handle words go through locals.
    uint16_t copyHandle = e.modelBlock;
    uint8_t* copy = LockCopy(copyHandle, bytes);
    e.modelBlock = copyHandle;
    if (object->modelDiffHandle && DREXL_HandleSize(object->modelDiffHandle) >= ModelStateBytes(parts)) {
        uint16_t diffHandle = e.modelDiffBlock;
        uint8_t* diffCopy = LockCopy(diffHandle, bytes);
        e.modelDiffBlock = diffHandle;
        auto* diff = static_cast<uint8_t*>(DREXL_RequestHandle(object->modelDiffHandle, kDrexlMustExist));
        // The difference: header words copied, each part's six floats subtracted.
        std::memcpy(diff, state, kModelStateHeaderBytes);
        for (int32_t p = 0; p < parts; ++p) {
            const int at = ModelStateBytes(p);
            for (int f = 0; f < 6; ++f) {
                float a, b;
                std::memcpy(&a, state + at + f * 4, 4);
                std::memcpy(&b, copy + at + f * 4, 4);
                const float d = a - b;
                std::memcpy(diff + at + f * 4, &d, 4);
            }
        }
        EncodeModelState(h, diff, diffCopy);
        std::memcpy(copy, state, static_cast<size_t>(bytes));
        std::memcpy(diffCopy, diff, static_cast<size_t>(ModelStateBytes(parts)));
        DREXL_UnRequest(diff);
        DREXL_UnRequest(diffCopy);
    } else {
        EncodeModelState(h, state, copy);
        std::memcpy(copy, state, static_cast<size_t>(bytes));
    }
    DREXL_UnRequest(copy);
    DREXL_UnRequest(state);
    return 0;
}

namespace {

bool g_referencePath = false;
bool g_shortcutCheck = false;
ViewWalkShortcutCounts g_shortcutCounts;

// The context of a send that does not come from the view walk: nothing is known to be equal.
SendContext OutsideWalk(int slotIndex, ClientSlot& s) {
    return SendContext{slotIndex, s, ValidObjectSnapshot(), state_cache::EncodedStates(), 0};
}

}  // namespace

void SetReplicationReferencePath(bool on) { g_referencePath = on; }
void SetViewWalkShortcutCheck(bool on) { g_shortcutCheck = on; }
ViewWalkShortcutCounts& ViewWalkShortcutStats() { return g_shortcutCounts; }

int SendGalObjToClient(int slotIndex, GalObj* object, int32_t x, int32_t y, int32_t z, int fullyVisible) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s || !object) return -1;
    // Not a view-walk call: the entry is compared in full and its confirmation forgotten.
    const SendContext ctx = OutsideWalk(slotIndex, *s);
    return SendViewObject(ctx, SendCandidate{object, FindSnapshotObject(object), {x, y, z}, -1, fullyVisible}, nullptr);
}

namespace {

// The parts of a record that differ between clients; in a record they start at 0.
using state_cache::ClientPart;

inline void SetClientPart(ObjectStateRecord& r, const ClientPart& p) {
    for (int i = 0; i < 3; ++i) SetRecordPosition(r, i, p.position[i]);
    r.positionIsChange = p.positionIsChange;
    r.sensorPercent = p.sensorPercent;
    r.visibility = p.visibility;
}

// The position part of the record against the last position the client holds (null: none).
// Returns true when the object has not moved (the record then says "no change").
inline __attribute__((always_inline)) bool FillPosition(ClientPart& p, const SendContext& ctx, const SendCandidate& c,
                                                        uint8_t kind, const int32_t* last, bool modelData) {
    SnapshotObject* snap = c.snap;
    int32_t d[3];
    bool zero = true, far = false;
    for (int i = 0; i < 3; ++i) {
        const int64_t wide = static_cast<int64_t>(c.v[i]) - (last ? last[i] : 0);
        d[i] = static_cast<int32_t>(wide);
        if (wide != 0) zero = false;
        if (wide > 32766 || wide < -32766) far = true;
    }
    if (zero) {
        p.positionIsChange = 1;
        return true;
    }
    int32_t countdown = (snap ? snap->countdown : c.object->replicationCountdown) - 1;
    if (far || (snap ? snap->sendsAbsolute != 0 : SendsAbsolute(kind)) || modelData) countdown = 0;
    const bool whole = countdown <= 0;
    if (whole) countdown = 15 + ResendRandom().Next() % 10;
    for (int i = 0; i < 3; ++i) p.position[i] = whole ? c.v[i] : d[i];
    p.positionIsChange = whole ? 0 : 1;
    if (snap) {
        snap->countdown = static_cast<int16_t>(countdown);
        NoteSnapshotCountdown(*ctx.snapshot, *snap);
    } else {
        c.object->replicationCountdown = static_cast<int16_t>(countdown);
    }
    return false;
}

// The sensor percent of the record: how far inside the player's detection range the object is.
inline __attribute__((always_inline)) void FillSensorPercent(ClientPart& p, const SendContext& ctx,
                                                             const SendCandidate& c, const ObjectStateRecord& r) {
    SnapshotObject* snap = c.snap;
    if ((snap ? snap->kindClass : KindClassOf(r.kind)) == kClassEffect) return;
    const GalObj* ship = PlayerShipOf(ctx.clientSlot);
    const int32_t distance = c.distance >= 0 ? c.distance : ApproxLength3D(c.v[0], c.v[1], c.v[2]);
    if (!ship || distance <= 0) return;
    const int32_t sensor = ship->current.v[kSvSensor];
    if (snap && snap->memoDistance == distance && snap->memoSensor == sensor) {
        p.sensorPercent = snap->memoPercent;
        return;
    }
    const int32_t range = ComputeDetectionRange(sensor, r.concealment);
    if (range >= 0 && range < distance) p.sensorPercent = static_cast<uint8_t>(static_cast<int64_t>(range) * 100 / distance);
    if (snap) {
        snap->memoSensor = sensor;
        snap->memoDistance = distance;
        snap->memoPercent = p.sensorPercent;
    }
}

// A sent record clears the object's resend flag (once per snapshot: nothing else sets it while
// the snapshot holds).
inline void ClearResend(GalObj* object, SnapshotObject* snap) {
    if (!snap) {
        object->resendFlag = 0;
    } else if (snap->resendFlag && !snap->resendCleared) {
        object->resendFlag = 0;
        snap->resendCleared = 1;
    }
}

// The extra word that the messages of some kinds end with.
inline void SendAuxWord(COMM_HANDLE& h, const GalObj* object, const SnapshotObject* snap, uint8_t kind) {
    if (!(snap ? snap->auxWord != 0 : KindInfo(kind).replicationOption != 0)) return;
    if (ObjectKindHasCounterWord(kind))
        SendShort(h, GetTailI16(*object, kTailCounter));
    else
        FatalError("Error 264: Unhandled Server2ClientAuxSize", "SendGalObjToClient()");
}

// The fast path for an object without model data that the client holds in entry m, whose copy
// has no model blocks: there the entry's 64 bytes are exactly what the client holds, so the
// record is compared and encoded against the entry itself. The same messages and entry as
// SendObject (the reference path) gives.
inline __attribute__((always_inline)) int SendHeldPlain(const SendContext& ctx, const SendCandidate& c, int32_t m) {
    ClientSlot& s = ctx.clientSlot;
    if (!HasRoom(s, WorstObjectMessageBytes(nullptr))) {
        s.seenThisFrame[m] = 1;  // deferred: the entry stays as it was until the next picture
        return 1;
    }
    s.seenThisFrame[m] = 1;
    ObjectStateRecord& e = s.mirror[m];
    const ObjectStateRecord& rec = c.snap->record;
    const int32_t last[3] = {RecordPosition(e, 0), RecordPosition(e, 1), RecordPosition(e, 2)};
    ClientPart p;
    const bool zero = FillPosition(p, ctx, c, rec.kind, last, false);
    FillSensorPercent(p, ctx, c, rec);
    p.visibility = c.fullyVisible ? 1 : 0;
    // A kept encoding for this client part against the same copy was made for a record that
    // differed from it: this one differs too. Otherwise the record is compared part by part
    // rather than built first (reading freshly written bytes back whole stalls); unmoved, the
    // position part is not compared.
    const state_cache::EncodedState* kept = FindEncodedState(ctx.encodings, c.snap, p, e, &SendsAbsolute);
    bool equal = false;
    if (!kept) {
        equal = SameOutsideClientPart(&e, &rec) && e.sensorPercent == p.sensorPercent && e.visibility == p.visibility;
        if (equal && !zero)
            equal = RecordPosition(e, 0) == p.position[0] && RecordPosition(e, 1) == p.position[1] &&
                    RecordPosition(e, 2) == p.position[2] && e.positionIsChange == p.positionIsChange;
    }
    if (!equal) {
        ClearResend(c.object, c.snap);
        COMM_HANDLE& h = s.link;
        h.SendByte(kSmObjectState);
        if (kept) {
            QueueEncodedState(h, *kept);
        } else {
            ObjectStateRecord r = rec;
            SetClientPart(r, p);
            state_cache::SendUncached(ctx.encodings, h, c.snap, r, e, &SendsAbsolute);
        }
        // The entry is the record sent (its model words stay 0) with the last relative position.
        e = rec;
        p.position[0] = c.v[0];
        p.position[1] = c.v[1];
        p.position[2] = c.v[2];
        SetClientPart(e, p);
        SendAuxWord(h, c.object, c.snap, rec.kind);
    }
    s.caches.confirmedAt[m] = ctx.generation;
    return 0;
}

inline __attribute__((always_inline)) int SendObject(const SendContext& ctx, const SendCandidate& c, int32_t& mapped,
                                                     uint32_t& confirm);

// SendViewObject, inline in the view walk. A context with a generation comes with candidates
// that have their snapshot entries.
inline __attribute__((always_inline)) int ViewObject(const SendContext& ctx, const SendCandidate& c, int16_t* entry) {
    ClientSlot* s = &ctx.clientSlot;
    GalObj* object = c.object;
    SnapshotObject* snap = c.snap;
    if (!object) return -1;
    // The object's entry: the caller's guess when it still holds the object (only one entry
    // can), else through the id map; -1 when the client holds none.
    const int32_t objectId = static_cast<uint16_t>(snap ? snap->record.id : object->id);
    int32_t mapped = -1;
    if (objectId < kMirrorIdMapSize) {
        const int32_t guess = entry ? *entry : -1;
        mapped = guess >= 0 && guess < s->mirrorCount && s->mirror[guess].id == objectId ? guess : s->idMap[objectId];
        if (!(mapped >= 0 && mapped < s->mirrorCount && s->mirror[mapped].id == objectId)) mapped = -1;
    }
    const int32_t m = mapped;
    const bool fast = ctx.generation != 0 && m >= 0 && !g_referencePath;
    if (fast && !snap->modelData && !snap->record.modelBlock) {
        // An entry confirmed since both the object and this client's view last changed would
        // compare equal: it is only seen (or deferred, as the full path would).
        const uint32_t at = s->caches.confirmedAt[m];
        if (at != 0 && at >= snap->unchangedSince && at >= s->caches.viewStableSince) {
            ++g_shortcutCounts.skipped;
            const int expected = HasRoom(*s, WorstObjectMessageBytes(nullptr)) ? 0 : 1;
            if (g_shortcutCheck) {
                ObjectStateRecord before;
                std::memcpy(&before, &s->mirror[m], sizeof before);
                const int32_t queued = s->link.outgoing.Count();
                uint32_t ignored = 0;
                int32_t same = m;
                const int r = SendObject(ctx, c, same, ignored);
                if (r != expected || s->link.outgoing.Count() != queued ||
                    std::memcmp(&before, &s->mirror[m], sizeof before) != 0 || !s->seenThisFrame[m])
                    ++g_shortcutCounts.mismatches;
            }
            s->seenThisFrame[m] = 1;
            if (entry) *entry = static_cast<int16_t>(m);
            if (expected == 1) return 1;
            s->caches.confirmedAt[m] = ctx.generation;
            return 0;
        }
    }
    if (fast && !snap->modelData && !snap->record.modelBlock && !snap->record.modelDiffBlock) {
        const ObjectStateRecord& e = s->mirror[m];
        if (s->sentModelFlags[m] == 0 && e.modelBlock == 0 && e.modelDiffBlock == 0) {
            if (entry) *entry = static_cast<int16_t>(m);
            return SendHeldPlain(ctx, c, m);
        }
    }
    uint32_t confirm = 0;
    int32_t held = mapped;
    const int r = SendObject(ctx, c, held, confirm);
    if (entry) *entry = static_cast<int16_t>(held);
    // confirm: the entry index + 1 that the call left equal to what the client is owed.
    if (confirm != 0)
        s->caches.confirmedAt[confirm - 1] =
            ctx.generation != 0 && !snap->modelData && !snap->record.modelBlock ? ctx.generation : 0;
    return r;
}

}  // namespace

int SendViewObject(const SendContext& ctx, const SendCandidate& candidate, int16_t* entry) {
    if (ctx.generation != 0 && !candidate.snap) {
        // Without a snapshot entry nothing is known to be equal.
        const SendContext outside{ctx.slot, ctx.clientSlot, ctx.snapshot, ctx.encodings, 0};
        return ViewObject(outside, candidate, entry);
    }
    return ViewObject(ctx, candidate, entry);
}

int SendViewWalk(int slotIndex, ClientSlot& slot, ObjectSnapshot& snapshot, const NearObject* nearby,
                 const uint32_t* candidates, int n, int start) {
    ClientSlot* s = &slot;
    const SendContext ctx{slotIndex, slot, &snapshot, state_cache::EncodedStates(), snapshot.generation};
    int firstDeferred = -1;
    // Each slot keeps, by snapshot index, the mirror entry that last held each object: read in
    // walk order it spares the scattered id map. The walk waits mostly on memory, so the entries
    // of candidates a few steps ahead are fetched early (their id-map words where no entry is
    // known).
    if (s->caches.walkEntry.size() < snapshot.objects.size()) s->caches.walkEntry.resize(snapshot.objects.size(), -1);
    int16_t* known = s->caches.walkEntry.data();
    constexpr int kMapAhead = 56;
    constexpr int kEntryAhead = 40;
    auto at = [&](int k) -> const NearObject& {
        int i = start + k;
        if (i >= n) i -= n;
        return nearby[candidates[i] >> 1];
    };
    for (int k = 0; k < n; ++k) {
        int i = start + k;
        if (i >= n) i -= n;
        const uint32_t pick = candidates[i];
        const NearObject& cand = nearby[pick >> 1];
        SnapshotObject* snap = &snapshot.objects[static_cast<size_t>(cand.index)];
        if (k + kMapAhead < n) {
            const NearObject& ahead = at(k + kMapAhead);
            if (known[ahead.index] < 0 && ahead.id < kMirrorIdMapSize) __builtin_prefetch(&s->idMap[ahead.id]);
        }
        if (k + kEntryAhead < n) {
            const NearObject& ahead = at(k + kEntryAhead);
            PrefetchObjectState(ctx.encodings, ahead.index);
            int m = known[ahead.index];
            if (m < 0 && ahead.id < kMirrorIdMapSize) m = s->idMap[ahead.id];
            if (m >= 0 && m < s->mirrorCount) __builtin_prefetch(&s->mirror[m], 1);
        }
        const SendCandidate c{snap->object, snap, {cand.v[0], cand.v[1], cand.v[2]}, cand.distance,
                              static_cast<int>(pick & 1)};
        if (ViewObject(ctx, c, &known[cand.index]) == 1 && firstDeferred < 0) {
            firstDeferred = i;
            if (!HasRoom(*s, WorstObjectMessageBytes(nullptr))) {
                // Not even the smallest object fits any more (the queue only grows during the
                // walk): every later one waits as well, and those the client holds stay seen.
                for (++k; k < n; ++k) {
                    if (k + kEntryAhead < n) {
                        const int m = known[at(k + kEntryAhead).index];
                        if (m >= 0 && m < s->mirrorCount) __builtin_prefetch(&s->mirror[m]);
                    }
                    const NearObject& later = at(k);
                    const int32_t id = later.id;
                    if (id >= kMirrorIdMapSize) continue;
                    int m = known[later.index];
                    if (!(m >= 0 && m < s->mirrorCount && s->mirror[m].id == id)) m = s->idMap[id];
                    if (m >= 0 && m < s->mirrorCount && s->mirror[m].id == id) s->seenThisFrame[m] = 1;
                }
                break;
            }
        }
    }
    return firstDeferred;
}

namespace {

// The reference path: every object through the general encoder. mapped: in, the entry that
// holds the object (-1 none); out, the entry that holds it after the call (-1 none).
inline __attribute__((always_inline)) int SendObject(const SendContext& ctx, const SendCandidate& c, int32_t& mapped,
                                                     uint32_t& confirm) {
    ClientSlot* s = &ctx.clientSlot;
    GalObj* object = c.object;
    SnapshotObject* snap = c.snap;
    // Read through the frame's snapshot when there is one (the object's own record otherwise).
    ObjectStateRecord r = snap ? snap->record : MakeStateRecord(object);
    const uint8_t resend = snap ? snap->resendFlag : object->resendFlag;
    const int32_t objectId = static_cast<uint16_t>(r.id);
    if (objectId >= kMirrorIdMapSize) return 2;  // beyond what a mirror indexes
    const bool held = mapped >= 0;  // the caller looked the entry up (-1: none)
    if (!HasRoom(*s, WorstObjectMessageBytes(r.modelBlock ? object : nullptr))) {
        // Deferred: an object the client holds stays as it was until the next picture.
        if (held) s->seenThisFrame[mapped] = 1;
        return 1;
    }
    // A held object keeps its entry (what NewUniMicro would find through the id map).
    const int index =
        held ? mapped : NewUniMicro(objectId, s->mirror, &s->mirrorCount, s->idMap, &s->caches.mirrorFirstFree);
    if (index < 0) return 2;
    mapped = index;
    // Until the call ends in a known-equal entry, the entry is not confirmed.
    s->caches.confirmedAt[index] = 0;
    ObjectStateRecord& e = s->mirror[index];
    if (!held) {
        e.id = -1;
        s->sentModelFlags[index] = 0;
        ++s->mirrorInUse;
    }
    s->seenThisFrame[index] = 1;
    COMM_HANDLE& h = s->link;
    const uint8_t kind = r.kind;
    const bool modelData = snap ? snap->modelData != 0 : CarriesModelData(kind);
    const uint8_t visibility = c.fullyVisible ? 1 : 0;

    // Objects with model data go out whole once, then only as model-state updates.
    if (held && !resend && modelData && e.visibility == visibility) {
        if (!r.modelBlock || ModelStateUnchanged(e, object)) return 0;
        h.SendByte(kSmModelState);
        SendShort(h, static_cast<int16_t>(objectId));
        SendModelState(ctx.slot, object, index);
        return 0;
    }

    int32_t last[3];
    std::memcpy(last, e.position, sizeof last);  // (the entry is packed)
    ClientPart p;
    const bool zero = FillPosition(p, ctx, c, kind, held ? last : nullptr, modelData);
    FillSensorPercent(p, ctx, c, r);
    p.visibility = visibility;
    SetClientPart(r, p);

    const ObjectStateRecord previous = AsSent(e, s->sentModelFlags[index]);
    // Unchanged when everything but an unmoved position equals what the client holds.
    ObjectStateRecord same = r;
    if (zero) {
        std::memcpy(same.position, previous.position, sizeof same.position);
        same.positionIsChange = previous.positionIsChange;
    }
    if (held && std::memcmp(&same, &previous, 64) == 0) {
        confirm = static_cast<uint32_t>(index) + 1;
        // Nothing changed: only the model state may still need an update.
        if (r.modelBlock && !ModelStateUnchanged(e, object)) {
            h.SendByte(kSmModelState);
            SendShort(h, static_cast<int16_t>(objectId));
            SendModelState(ctx.slot, object, index);
        }
        return 0;
    }
    ClearResend(object, snap);
    h.SendByte(kSmObjectState);
    if (g_referencePath)
        EncodeGalObjState(h, r, previous, &SendsAbsolute);
    else
        SendObjectStateCached(ctx.encodings, h, snap, r, previous, &SendsAbsolute);
    if (modelData) FreeEntryModelCopies(e);
    const uint16_t modelCopy = e.modelBlock, diffCopy = e.modelDiffBlock;
    std::memcpy(&e, &r, 64);
    std::memcpy(e.position, c.v, sizeof c.v);  // the last relative position sent
    e.modelBlock = modelCopy;
    e.modelDiffBlock = diffCopy;
    s->sentModelFlags[index] = static_cast<uint8_t>((r.modelBlock ? kSentModelFlag : 0) | (r.modelDiffBlock ? kSentDiffFlag : 0));
    confirm = static_cast<uint32_t>(index) + 1;
    if (r.modelBlock) SendModelState(ctx.slot, object, index);  // (the record says whether a block exists)
    if (modelData) {
        ObjectMotion m;
        std::memcpy(m.velocity, object->velocity, sizeof m.velocity);
        m.rates[0] = object->yawRate;
        m.rates[1] = object->pitchRate;
        m.rates[2] = object->rollRate;
        EncodeGalObjMotion(h, m);
    }
    SendAuxWord(h, object, snap, kind);
    return 0;
}

}  // namespace

void MarkGalObjChanged(const GalObj* object) {
    if (!object || object->id >= kMirrorIdMapSize) return;
    for (auto& p : Server().slots) {
        ClientSlot& s = *p;
        if (s.state != kSlotInGame) continue;
        const int m = s.idMap[object->id];
        if (m >= 0 && m < s.mirrorCount && s.mirror[m].id == object->id) s.dead[m] = 1;
    }
}

void AddDeadShipData(const GalObj* object, int16_t deathKind) {
    if (!object || object->id >= kMirrorIdMapSize) return;
    for (auto& p : Server().slots) {
        ClientSlot& s = *p;
        if (s.state != kSlotInGame) continue;
        const int m = s.idMap[object->id];
        if (m < 0 || m >= s.mirrorCount || s.mirror[m].id != object->id) continue;
        auto* r = new DeadShipRecord{object->id, deathKind, {0, 0, 0}, s.deadShips};
        std::memcpy(r->velocity, object->velocity, sizeof r->velocity);
        s.deadShips = r;
    }
}

void RemoveDeadShipData(int slotIndex, int pass) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    COMM_HANDLE& h = s->link;
    // The dense flags first: most entries need no look at the entry itself, and runs of eight
    // that need nothing (no death mark; all seen) are passed over a word at a time.
    const uint8_t* flags = pass == 0 ? s->dead : s->seenThisFrame;
    const uint64_t nothing = pass == 0 ? 0 : 0x0101010101010101ull;
    for (int i = 0; i < s->mirrorCount; ++i) {
        if ((i & 7) == 0 && i + 8 <= s->mirrorCount) {
            uint64_t word;
            std::memcpy(&word, flags + i, sizeof word);
            if (word == nothing) {
                i += 7;
                continue;
            }
        }
        if (pass == 0 ? !s->dead[i] : s->seenThisFrame[i] != 0) continue;
        ObjectStateRecord& e = s->mirror[i];
        if (e.id == -1) continue;
        if (pass == 0) {
            if (!HasRoom(*s, 9)) continue;  // told in the next picture
            s->dead[i] = 0;
            DeadShipRecord** link = &s->deadShips;
            while (*link && (*link)->objectId != e.id) link = &(*link)->next;
            if (DeadShipRecord* r = *link) {
                h.SendByte(kSmObjectDied);
                SendShort(h, r->deathKind);
                for (int c = 0; c < 3; ++c) h.SendByte(static_cast<uint8_t>(CoarseVelocity(r->velocity[c])));
                SendShort(h, e.id);
                *link = r->next;
                delete r;
            } else {
                h.SendByte(kSmObjectGone);
                SendShort(h, e.id);
            }
            FreeEntry(*s, i);
        } else {
            if (s->seenThisFrame[i]) continue;
            if (!HasRoom(*s, 3)) continue;  // dropped in the next picture
            h.SendByte(kSmObjectGone);
            SendShort(h, e.id);
            FreeEntry(*s, i);
        }
    }
}

void FreeClientMirrorModels(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    for (int i = 0; i < s->mirrorCount; ++i)
        if (s->mirror[i].id != -1 && KindInfo(s->mirror[i].kind).replicationClass == 2) FreeEntry(*s, i);
    FreeDeadList(*s);
}

void FreeClientMirrorModel(int slotIndex, int32_t id) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    for (int i = 0; i < s->mirrorCount; ++i)
        if (s->mirror[i].id == id && KindInfo(s->mirror[i].kind).replicationClass == 2) FreeEntry(*s, i);
}

void FlushClientModels(const GalObj* ship) {
    const int slot = FindSlotOfObject(ship);
    if (slot < 0) return;
    FreeClientMirrorModels(slot);
    GetClientSlot(slot)->link.SendByte(kSmFlushModels);
}

int IsCockpitView(int view) { return view >= 0 && view <= 5 ? 0 : -1; }

void DropObjectFromClientViews(const GalObj* object) {
    if (!object) return;
    for (auto& p : Server().slots) {
        ClientSlot& s = *p;
        if (s.state != kSlotInGame) continue;
        if ((s.interface == kIfNavigation || s.interface == kIfBaseNavigation) && s.selectedObject == object->uniqueId)
            s.selectedObject = s.playerObject;
        if (s.playerObject == object->uniqueId && s.interface != kIfScoreboard) s.interface = kIfFlight;
    }
}

void BeginPicture(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    s->caches.pictureOpen = true;
    s->caches.pictureShip = SlotPlayerObject(*s);
}

void EndPicture(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    s->caches.pictureOpen = false;
    s->caches.pictureShip = nullptr;
}

void SlotSendCaches::ForgetMirror() {
    std::memset(confirmedAt, 0, sizeof confirmedAt);
    mirrorFirstFree = 0;
}

void SlotSendCaches::Forget() {
    ForgetMirror();
    pictureOpen = false;
    pictureShip = nullptr;
    viewStableSince = 0;
    std::memset(viewKey, 0, sizeof viewKey);
    walkEntry.clear();
}
