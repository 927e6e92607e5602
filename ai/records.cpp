#include "ai/records.h"

#include "ai/commands.h"
#include "ai/pilot.h"
#include "ai/reference_index.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "story/services.h"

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
        if (saved != 0) live = map ? map(saved) : LiveOrNone(saved);
        SetAIRecordWord(record, offset, live);
    });
    for (int offset : AIRecordHandleWords) SetAIRecordWord(record, offset, 0);
    MarkAIReferenceIndexStale();
}

void ValidateAIRecordAfterLoad(AIRecord& record) {
    if (record.orderCount < 0) record.orderCount = 0;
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
    record.leaderId = -1;
    const int16_t freeSlots[6] = {-1, -1, -1, -1, -1, -1};
    std::memcpy(record.wingmen, freeSlots, sizeof freeSlots);  // packed: no references into it
    record.pilotCondition = 100;
    record.turretBay = 255;
}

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

AIRecord* LockAIRecord(const GalObj* object) {
    if (!object || object->auxHandle == 0) return nullptr;
    if (DREXL_HandleSize(object->auxHandle) != kAIRecordSize) return nullptr;
    if (HasPlayerPilotState(*object)) return nullptr;
    auto* record = static_cast<AIRecord*>(DREXL_RequestHandle(object->auxHandle, kDrexlMustExist));
    NoteAIRecordLocked(record, *object);
    return record;
}

void ReleaseAIRecord(const AIRecord* record) {
    if (!record) return;
    NoteAIRecordReleased(record);
    DREXL_UnRequest(record);
}

uint16_t PilotRecordHandleOf(const GalObj* object) {
    if (!object || object->characterIndex == kNoCharacter) return 0;
    const UniverseCharacter* c = CharacterAt(object->characterIndex);
    if (!c || c->state != 3 || c->auxHandle == 0) return 0;
    if (DREXL_HandleSize(c->auxHandle) < int32_t(sizeof(PilotRecord))) return 0;
    return c->auxHandle;
}

PilotRecord* LockShipPilotRecord(const GalObj* object) {
    if (PilotRecordHandleOf(object) == 0) return nullptr;
    return LockPilotRecord(*CharacterAt(object->characterIndex));
}
