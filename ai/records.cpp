/*
 * Keeps an NPC ship's AIRecord usable in memory and in saved games, and hands out locked pointers
 * to it and to the character's PilotRecord. Saving turns dead object ids into 0. Loading maps the
 * ids first, then validates what was read. The lock functions first ask g_loan, the innermost
 * pilot tick's loan: a match only raises a counter, anything else becomes a DREXL block request.
 * The release functions mirror that choice, so each lock needs its matching release.
 */
#include "ai/records.h"

#include "ai/commands.h"
#include "ai/pilot.h"
#include "ai/reference_index.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "story/services.h"

// Copies with memcpy because the packed record puts many words at odd offsets, such as 137. With
// 2,820 bytes the last offset accepted is 2816; outside the range the result is 0, the same as "no
// object".
uint32_t GetAIRecordWord(const AIRecord& record, int offset) {
    uint32_t v = 0;
    if (offset >= 0 && offset + 4 <= kAIRecordSize) std::memcpy(&v, reinterpret_cast<const uint8_t*>(&record) + offset, 4);
    return v;
}

void SetAIRecordWord(AIRecord& record, int offset, uint32_t value) {
    if (offset >= 0 && offset + 4 <= kAIRecordSize) std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &value, 4);
}

namespace {

uint32_t LiveOrNone(uint32_t id) { return id != 0 && GetObjectByUniqueId(id) ? id : 0; }

// True when a stored command may be taken up again: a type the dispatch takes (0 included) and
// data kinds within 0..9.
bool StoredCommandValid(const AICommand& c) {
    if (IsUndispatchableCommand(c.type)) return false;
    return c.dataKind1 >= 0 && c.dataKind1 <= kLastDataKind && c.dataKind2 >= 0 && c.dataKind2 <= kLastDataKind;
}

}  // namespace

// The walk reads the kinds and order count from the live record and writes only into out, so
// saving leaves the running ship untouched.
void WriteAIRecordSavedForm(const AIRecord& record, uint8_t out[kAIRecordSize]) {
    std::memcpy(out, &record, kAIRecordSize);
    AIRecord& copy = *reinterpret_cast<AIRecord*>(out);
    ForEachAIRecordReferenceWord(record, [&](int offset) { SetAIRecordWord(copy, offset, LiveOrNone(GetAIRecordWord(record, offset))); });
    for (int offset : AIRecordHandleWords) SetAIRecordWord(copy, offset, 0);
}

void ResolveAIRecordReferences(AIRecord& record, uint32_t (*map)(uint32_t savedId)) {
    ForEachAIRecordReferenceWord(record, [&](int offset) {
        const uint32_t saved = GetAIRecordWord(record, offset);
        uint32_t live = 0;
        // An empty word stays 0 without a call, so map never sees id 0.
        if (saved != 0) live = map ? map(saved) : LiveOrNone(saved);
        SetAIRecordWord(record, offset, live);
    });
    for (int offset : AIRecordHandleWords) SetAIRecordWord(record, offset, 0);
    // The id words were rewritten directly, behind the reference index's back, so what it holds
    // for this record may no longer match.
    MarkAIReferenceIndexStale();
}

void ValidateAIRecordAfterLoad(AIRecord& record) {
    if (record.orderCount < 0) record.orderCount = 0;
    // Push, pop and CurrentStandingOrder refuse a count above ten, so an unclamped one would leave
    // the stack stuck until cleared.
    if (record.orderCount > kMaxStandingOrders) record.orderCount = kMaxStandingOrders;
    bool cleared = false;
    if (!StoredCommandValid(record.currentCommand)) {
        std::memset(&record.currentCommand, 0, sizeof record.currentCommand);
        cleared = true;
    }
    if (!StoredCommandValid(record.pendingCommand)) {
        std::memset(&record.pendingCommand, 0, sizeof record.pendingCommand);
        record.pendingFrom = 0;
        record.pendingFlag = 0;
        cleared = true;
    }
    if (cleared) record.assessCountdown = 0;
}

void InitAIRecord(AIRecord& record) {
    std::memset(&record, 0, sizeof record);
    // Zero would read as a real id in leaderId and the wingmen slots, so the empty value -1 has to
    // be written after the memset.
    record.leaderId = -1;
    const int16_t freeSlots[6] = {-1, -1, -1, -1, -1, -1};
    std::memcpy(record.wingmen, freeSlots, sizeof freeSlots);  // packed: no references into it
    record.pilotCondition = 100;
    record.turretBay = 255;
}

// The count is also the index of the next free slot: with 3 orders held the new one goes to
// orders[3] and the count becomes 4.
bool PushStandingOrder(AIRecord& record, const StandingOrder& order) {
    const int32_t count = record.orderCount;
    if (count < 0 || count >= kMaxStandingOrders) {
        DebugTrace("standing order %d refused: %d orders held\n", int(order.kind), int(count));
        return false;
    }
    record.orders[count] = order;
    record.orderCount = count + 1;
    return true;
}

bool PopStandingOrder(AIRecord& record) {
    const int32_t count = record.orderCount;
    if (count <= 0 || count > kMaxStandingOrders) return false;
    std::memset(&record.orders[count - 1], 0, sizeof(StandingOrder));
    record.orderCount = count - 1;
    return true;
}

// With 4 orders and i = 1, orders 2 and 3 move to slots 1 and 2, slot 3 is zeroed and the count
// becomes 3. Removing the last order makes the one below it current.
bool RemoveStandingOrderAt(AIRecord& record, int i) {
    const int32_t count = record.orderCount;
    if (count <= 0 || count > kMaxStandingOrders || i < 0 || i >= count) return false;
    for (int k = i; k + 1 < count; ++k) record.orders[k] = record.orders[k + 1];
    std::memset(&record.orders[count - 1], 0, sizeof(StandingOrder));
    record.orderCount = count - 1;
    return true;
}

void ClearStandingOrders(AIRecord& record) {
    std::memset(record.orders, 0, sizeof record.orders);
    record.orderCount = 0;
}

// The pointer leads into the record itself, so a later pop, removal or clear changes what it
// shows.
StandingOrder* CurrentStandingOrder(AIRecord& record) {
    const int32_t count = record.orderCount;
    if (count <= 0 || count > kMaxStandingOrders) return nullptr;
    return &record.orders[count - 1];
}

StandingOrder MakeStandingOrder(int32_t kind, uint32_t target) {
    StandingOrder o{};
    o.kind = kind;
    o.target = target;
    o.param = -1;
    o.targetTag = -1;
    o.timer = -1;
    o.successEvent = -1;
    o.failureEvent = -1;
    return o;
}

namespace {

// Head of a chain linked through outer. The lock functions look only at this innermost loan.
AITickLoan* g_loan = nullptr;

// The character still holds the lent PilotRecord's block (a freed block's handle is cleared).
bool PilotBlockAlive(const AITickLoan& l) {
    const UniverseCharacter* c = CharacterAt(l.characterIndex);
    return c && c->state == 3 && c->auxHandle == l.pilotHandle;
}

// Finds the handle without consulting the loan. The block may be larger than a PilotRecord,
// whereas an AIRecord's block must match its size exactly.
uint16_t UnlentPilotHandleOf(const GalObj* object) {
    if (!object || object->characterIndex == kNoCharacter) return 0;
    const UniverseCharacter* c = CharacterAt(object->characterIndex);
    if (!c || c->state != 3 || c->auxHandle == 0) return 0;
    if (DREXL_HandleSize(c->auxHandle) < int32_t(sizeof(PilotRecord))) return 0;
    return c->auxHandle;
}

// The ship's PilotRecord is looked up at the loan's first need of it, and held from then on.
bool PilotLent(AITickLoan& l) {
    if (!l.pilotLooked) {
        // Set before the lookup, so a ship without a pilot block is searched once per loan, and a
        // hold that was dropped is not taken again.
        l.pilotLooked = true;
        if (const uint16_t h = UnlentPilotHandleOf(l.ship)) {
            l.characterIndex = l.ship->characterIndex;
            l.pilotHandle = h;
            l.pilot = static_cast<PilotRecord*>(DREXL_RequestHandle(h, kDrexlMustExist));
            l.pilotHeld = true;
        }
    }
    return l.pilotHeld && PilotBlockAlive(l);
}

// The loan lends the object's own PilotRecord now.
bool LendsPilotOf(AITickLoan* l, const GalObj* object) {
    // PilotLent has to run before the index comparison, because its first call fills in
    // characterIndex. A ship whose character changes during the tick no longer matches.
    return l && l->open && object == l->ship && PilotLent(*l) && object->characterIndex == l->characterIndex;
}

// Lends still out become block requests of their own (the ship and its blocks exist).
void SettlePilotLends(AITickLoan& l) {
    // The loan's own hold is separate from these requests. With 2 lends out, 2 requests are added
    // to the hold; DropPilotRequest then returns one, leaving 2 for the two releases still to
    // come.
    if (l.pilotHeld && PilotBlockAlive(l))
        for (; l.pilotsOut > 0; --l.pilotsOut) DREXL_RequestHandle(l.pilotHandle, kDrexlMustExist);
    l.pilotsOut = 0;
}

void SettleLends(AITickLoan& l) {
    if (l.open) {
        for (; l.recordsOut > 0; --l.recordsOut) {
            DREXL_RequestHandle(l.recordHandle, kDrexlMustExist);
            // The later ReleaseAIRecord will report a release to the index, so the matching lock
            // is reported here.
            NoteAIRecordLocked(l.record, *l.ship);
        }
    }
    SettlePilotLends(l);
}

// Runs after the lends are settled: SettlePilotLends tests pilotHeld, and with it already false
// would discard the count without making requests.
void DropPilotRequest(AITickLoan& l) {
    if (l.pilotHeld && PilotBlockAlive(l)) DREXL_UnRequest(l.pilot);
    l.pilotHeld = false;
}

}  // namespace

AITickLoan::AITickLoan(GalObj& s, AIRecord& r, bool ownBlock) : outer(g_loan), ship(&s), uniqueId(s.uniqueId) {
    // An outer tick's lends are settled first: their releases may come inside this tick.
    if (outer) SettleLends(*outer);
    // The loan joins the chain even if it returns below without lending, so the destructor can
    // restore outer in every case.
    g_loan = this;
    resolves = GetObjectByUniqueId(uniqueId) == &s;
    if (s.auxHandle == 0 || HasPlayerPilotState(s)) return;
    if (!ownBlock) {
        if (DREXL_HandleSize(s.auxHandle) != kAIRecordSize) return;
        const void* block = DREXL_RequestHandle(s.auxHandle, kDrexlMustExist);
        // The request serves only to learn the block's address; it goes straight back, and the
        // caller's record is lent only if it lies there.
        const bool same = block == &r;
        DREXL_UnRequest(block);
        if (!same) return;
    }
    record = &r;
    recordHandle = s.auxHandle;
    open = true;
}

// Loans must end in the reverse order of their creation, since this puts outer back as the head.
AITickLoan::~AITickLoan() {
    SettleLends(*this);
    DropPilotRequest(*this);
    g_loan = outer;
}

// Walks the whole chain, as the destroyed ship may be ticking in an outer loan. Settling comes
// before open is cleared, because SettleLends requests the AIRecord only for an open loan.
void AITickLoan::Stop(const GalObj& s) {
    for (AITickLoan* l = g_loan; l; l = l->outer) {
        if (l->ship != &s) continue;
        SettleLends(*l);  // from here on every lock is a request, exactly as without a loan
        DropPilotRequest(*l);
        l->open = false;
        l->resolves = false;
    }
}

void AITickLoan::Gone(const GalObj& s) {
    for (AITickLoan* l = g_loan; l; l = l->outer) {
        if (l->ship != &s) continue;
        l->open = false;
        l->resolves = false;
        // The record's block no longer exists, so its lends are forgotten rather than requested.
        // The pilot's lends are still settled if the character holds that block, which is checked
        // without reading the ship.
        l->recordsOut = 0;
        SettlePilotLends(*l);
        DropPilotRequest(*l);
    }
}

GalObj* AITickLoan::Resolve(uint32_t id) {
    if (AITickLoan* l = g_loan; l && l->resolves && id == l->uniqueId) return l->ship;
    return GetObjectByUniqueId(id);
}

int AITickLoan::LentRecords() { return g_loan ? g_loan->recordsOut : 0; }
int AITickLoan::LentPilots() { return g_loan ? g_loan->pilotsOut : 0; }

AIRecord* LockAIRecord(const GalObj* object) {
    if (!object || object->auxHandle == 0) return nullptr;
    // The handle is compared as well as the ship, so a ship given another auxiliary block during
    // its tick falls through to a normal request.
    if (AITickLoan* l = g_loan; l && l->open && object == l->ship && object->auxHandle == l->recordHandle &&
                                !HasPlayerPilotState(*object)) {
        ++l->recordsOut;
        return l->record;
    }
    if (DREXL_HandleSize(object->auxHandle) != kAIRecordSize) return nullptr;
    if (HasPlayerPilotState(*object)) return nullptr;
    auto* record = static_cast<AIRecord*>(DREXL_RequestHandle(object->auxHandle, kDrexlMustExist));
    NoteAIRecordLocked(record, *object);
    return record;
}

void ReleaseAIRecord(const AIRecord* record) {
    if (!record) return;
    if (AITickLoan* l = g_loan; l && l->recordsOut > 0 && record == l->record) {
        --l->recordsOut;  // a lend (or a request standing for one) comes back
        return;
    }
    // The index is told while the block is still held.
    NoteAIRecordReleased(record);
    DREXL_UnRequest(record);
}

uint16_t AIRecordHandleOf(const GalObj& object) {
    if (object.auxHandle == 0) return 0;
    if (AITickLoan* l = g_loan; l && l->open && &object == l->ship && object.auxHandle == l->recordHandle &&
                                !HasPlayerPilotState(object))
        return l->recordHandle;
    if (DREXL_HandleSize(object.auxHandle) != kAIRecordSize || HasPlayerPilotState(object)) return 0;
    return object.auxHandle;
}

uint16_t PilotRecordHandleOf(const GalObj* object) {
    // Asking for the handle can make the loan look up the PilotRecord and take its hold, though no
    // lend is counted.
    if (LendsPilotOf(g_loan, object)) return g_loan->pilotHandle;
    return UnlentPilotHandleOf(object);
}

PilotRecord* LockShipPilotRecord(const GalObj* object) {
    if (AITickLoan* l = g_loan; LendsPilotOf(l, object)) {
        ++l->pilotsOut;
        return l->pilot;
    }
    const uint16_t h = UnlentPilotHandleOf(object);
    return h ? static_cast<PilotRecord*>(DREXL_RequestHandle(h, kDrexlMustExist)) : nullptr;
}

void ReleaseShipPilotRecord(const PilotRecord* pilot) {
    if (!pilot) return;
    if (AITickLoan* l = g_loan; l && l->pilotsOut > 0 && pilot == l->pilot) {
        --l->pilotsOut;
        return;
    }
    DREXL_UnRequest(pilot);
}

AIRecord* LockCommandRecord(uint32_t h) {
    // Command words are 32 bits wide but handles 16. Without this test 0x10005 would be cut to 5
    // and lock an unrelated block.
    if (h == 0 || h > 0xFFFF) return nullptr;
    if (AITickLoan* l = g_loan; l && l->open && h == l->recordHandle) {
        ++l->recordsOut;
        return l->record;
    }
    if (DREXL_HandleSize(static_cast<uint16_t>(h)) != kAIRecordSize) return nullptr;
    return static_cast<AIRecord*>(DREXL_RequestHandle(static_cast<uint16_t>(h), kDrexlMustExist));
}

void ReleaseCommandRecord(uint32_t shipUniqueId, AIRecord* record) {
    if (!record) return;
    if (AITickLoan* l = g_loan; l && l->recordsOut > 0 && record == l->record) {
        --l->recordsOut;
        // The ticking ship's entry is refreshed at its tick's end; another's now.
        if (shipUniqueId != l->uniqueId) NoteAIRecordWritten(shipUniqueId, *record);
        return;
    }
    // Must precede the unrequest, since the index entry is refreshed from the record's contents.
    NoteAIRecordWritten(shipUniqueId, *record);
    DREXL_UnRequest(record);
}

PilotRecord* LockCommandPilotRecord(uint32_t h) {
    if (h == 0 || h > 0xFFFF) return nullptr;
    if (AITickLoan* l = g_loan; l && l->open && PilotLent(*l) && h == l->pilotHandle) {
        ++l->pilotsOut;
        return l->pilot;
    }
    if (DREXL_HandleSize(static_cast<uint16_t>(h)) < int32_t(sizeof(PilotRecord))) return nullptr;
    return static_cast<PilotRecord*>(DREXL_RequestHandle(static_cast<uint16_t>(h), kDrexlMustExist));
}

// Tests pilotHeld instead of calling PilotLent, so it starts no lookup; PilotRecordHandleOf has
// already done that for the ticking ship. A handle of 0 is not caught here, so the caller must
// rule it out.
PilotRecord* LockCheckedPilotRecord(uint16_t h) {
    if (AITickLoan* l = g_loan; l && l->open && l->pilotHeld && h == l->pilotHandle && PilotBlockAlive(*l)) {
        ++l->pilotsOut;
        return l->pilot;
    }
    return static_cast<PilotRecord*>(DREXL_RequestHandle(h, kDrexlMustExist));
}
