#pragma once
// The records the NPC pilots share: the 53-byte command that travels between the AI layers, the
// 26-byte standing order, and the 2,820-byte AIRecord, the auxiliary block of every NPC-flown
// object. The AIRecord is stored whole in saved games, so every offset and width is fixed.
//
// Every object slot holds a 32-bit unique id (GalObj::uniqueId), resolved through
// GetObjectByUniqueId at each use: a dead object reads as none (0). The two record words of a
// command hold the ship's auxiliary block handle and its character's PilotRecord handle; they
// are taken from the ship again whenever a command is built or a stored command is taken up.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "story/services.h"
#include "universe/services.h"

#pragma pack(push, 1)
struct AICommand {
    uint32_t type;          // 0: AICommandType
    int32_t issuer;         // 4: number of the routine that built it
    uint32_t ship;          // 8: unique id of the ship that carries it out
    uint8_t flag;           // 12
    uint32_t recordHandle;  // 13: the ship's auxiliary (AIRecord) handle
    uint32_t pilotHandle;   // 17: its character's PilotRecord handle
    int32_t dataKind1;      // 21: AIDataKind, 0 none
    uint8_t data1[12];      // 25
    int32_t dataKind2;      // 37
    uint8_t data2[12];      // 41
};

struct StandingOrder {
    int32_t kind;          // 0: 1..30
    uint32_t target;       // 4: unique id, 0 none
    int16_t param;         // 8: -1 none
    int32_t targetTag;     // 10: -1 or 0 none
    int32_t timer;         // 14: -1 no limit
    int32_t successEvent;  // 18: -1 none
    int32_t failureEvent;  // 22: -1 none
};

struct AIRecord {
    int32_t mineApproachPoint;        // 0
    int32_t mineStandOffPoint;        // 4
    int32_t engagementFrame;          // 8
    UniversePosition engagementPoint; // 12
    int16_t engagementTargetId;       // 48
    int32_t thrustPower;              // 50
    int32_t energyDrawThisTick;       // 54
    int32_t energyDrawLastTick;       // 58
    uint8_t avoidState;               // 62
    UniversePosition avoidWaypoint1;  // 63
    UniversePosition avoidWaypoint2;  // 99
    uint8_t avoidWaypointIndex;       // 135
    uint8_t avoidRecheckTimer;        // 136
    uint32_t avoidObject;             // 137
    uint32_t departedBase;            // 141
    int32_t departedBaseDelay;        // 145
    int32_t fieldObjectIndex;         // 149
    uint8_t gateAvoidState;           // 153
    int32_t gateAvoidVector[3];       // 154
    uint32_t gateAvoidObject;         // 166
    // The shared pilot block starts here (pilot byte n = record byte 170 + n).
    uint8_t globalRefire;             // 170
    uint8_t slotRefire[16];           // 171
    uint8_t weaponCount;              // 187
    WeaponEntry weapons[16];          // 188
    uint8_t lastWeaponIndex;          // 2156
    uint8_t turretBay;                // 2157: 255 none
    uint8_t pilotCondition;           // 2158: 0 dead
    int32_t pilotRepairTimer;         // 2159
    int16_t missileLock;              // 2163: -48 when locked
    uint32_t target;                  // 2165
    int16_t targetPoint;              // 2169: -1 centre
    uint8_t dockingStage;             // 2171
    uint32_t jumpGate;                // 2172
    uint8_t pilotProximityFlag;       // 2176
    uint8_t gateRoute[48];            // 2177
    uint8_t gateHold;                 // 2225
    uint8_t pilotAutopilotState[12];  // 2226
    // From here to patrolTimer the bytes are the player's alone in a player ship.
    int32_t turnRatesBeforeYawPitch;  // 2238: yaw rate | pitch rate << 16
    int16_t turnRatesBeforeRoll;      // 2242
    int32_t pilotImmobilizeHits;      // 2244: shared, the immobilising-hit counter
    int32_t targetWeaponRange;        // 2248
    uint8_t fireStage;                // 2252
    int32_t fireStageTimer;           // 2253
    uint8_t stallState;               // 2257
    int32_t stallTimer;               // 2258
    int32_t manoeuvreTimer;           // 2262
    int32_t manoeuvre;                // 2266
    uint8_t navStage;                 // 2270
    int16_t gateTimer;                // 2271
    int16_t dockTimer;                // 2273
    int16_t assessCountdown;          // 2275
    int16_t cdmCountdown;             // 2277
    int16_t captureTimer;             // 2279
    int16_t interceptTimer;           // 2281
    int16_t fireTimer;                // 2283
    int32_t cdmVector[3];             // 2285
    int16_t weaponPickCountdown;      // 2297
    int32_t lastWeaponScore;          // 2299
    AICommand currentCommand;         // 2303
    int32_t orderCount;               // 2356: 0..10
    StandingOrder orders[10];         // 2360
    uint8_t navState;                 // 2620
    uint32_t navObject;               // 2621
    int16_t prevCooldown1;            // 2625
    int16_t prevCooldown2;            // 2627
    int16_t leaderId;                 // 2629: -1 none
    int16_t wingmen[6];               // 2631: -1 free
    UniversePosition rememberedPosition; // 2643
    uint32_t arrivalGate;             // 2679
    uint8_t jumpStage;                // 2683
    int16_t strandedSteps;            // 2684
    uint32_t dockingGuest;            // 2686
    int16_t defenceTimer;             // 2690
    uint32_t defendTarget;            // 2692
    AICommand pendingCommand;         // 2696
    uint32_t pendingFrom;             // 2749
    uint8_t pendingFlag;              // 2753
    int16_t pendingAge;               // 2754
    uint8_t hijackState;              // 2756
    int16_t hijackTimer;              // 2757
    int16_t miningQuota;              // 2759
    int16_t retargetCountdown;        // 2761
    uint8_t mayUseClosedBases;        // 2763
    uint8_t aiSuspended;              // 2764
    uint8_t turretsOff;               // 2765
    uint8_t baseShipFlag;             // 2766
    uint8_t mannedShuttles;           // 2767
    uint32_t plot;                    // 2768: the plot's serial number, 0 none
    int32_t idleSteps;                // 2772
    int32_t lastCollisionFrame;       // 2776
    uint8_t unused2780[4];            // 2780
    uint8_t goingHome;                // 2784
    uint8_t vortexWanted;             // 2785: the ship waits for a vortex it fired; a failed one clears it
    uint8_t launched;                 // 2786: set on a marine shuttle made at its base's launch point
    int16_t headingCounter;           // 2787
    int32_t headingVector[3];         // 2789
    int32_t turnTargetBefore[3];      // 2801
    uint32_t patrolTarget;            // 2813
    int16_t patrolTimer;              // 2817
    uint8_t patrolState;              // 2819
};
#pragma pack(pop)

static_assert(sizeof(AICommand) == 53);
static_assert(offsetof(AICommand, issuer) == 4);
static_assert(offsetof(AICommand, ship) == 8);
static_assert(offsetof(AICommand, flag) == 12);
static_assert(offsetof(AICommand, recordHandle) == 13);
static_assert(offsetof(AICommand, pilotHandle) == 17);
static_assert(offsetof(AICommand, dataKind1) == 21);
static_assert(offsetof(AICommand, data1) == 25);
static_assert(offsetof(AICommand, dataKind2) == 37);
static_assert(offsetof(AICommand, data2) == 41);

static_assert(sizeof(StandingOrder) == 26);
static_assert(offsetof(StandingOrder, target) == 4);
static_assert(offsetof(StandingOrder, param) == 8);
static_assert(offsetof(StandingOrder, targetTag) == 10);
static_assert(offsetof(StandingOrder, timer) == 14);
static_assert(offsetof(StandingOrder, successEvent) == 18);
static_assert(offsetof(StandingOrder, failureEvent) == 22);

static_assert(sizeof(AIRecord) == kAIRecordSize);
static_assert(offsetof(AIRecord, mineStandOffPoint) == 4);
static_assert(offsetof(AIRecord, engagementFrame) == 8);
static_assert(offsetof(AIRecord, engagementPoint) == 12);
static_assert(offsetof(AIRecord, engagementTargetId) == 48);
static_assert(offsetof(AIRecord, thrustPower) == 50);
static_assert(offsetof(AIRecord, energyDrawThisTick) == 54);
static_assert(offsetof(AIRecord, energyDrawLastTick) == 58);
static_assert(offsetof(AIRecord, avoidState) == 62);
static_assert(offsetof(AIRecord, avoidWaypoint1) == 63);
static_assert(offsetof(AIRecord, avoidWaypoint2) == 99);
static_assert(offsetof(AIRecord, avoidWaypointIndex) == 135);
static_assert(offsetof(AIRecord, avoidRecheckTimer) == 136);
static_assert(offsetof(AIRecord, avoidObject) == 137);
static_assert(offsetof(AIRecord, departedBase) == 141);
static_assert(offsetof(AIRecord, departedBaseDelay) == 145);
static_assert(offsetof(AIRecord, fieldObjectIndex) == 149);
static_assert(offsetof(AIRecord, gateAvoidState) == 153);
static_assert(offsetof(AIRecord, gateAvoidVector) == 154);
static_assert(offsetof(AIRecord, gateAvoidObject) == 166);
static_assert(offsetof(AIRecord, globalRefire) == 170);
static_assert(offsetof(AIRecord, slotRefire) == 171);
static_assert(offsetof(AIRecord, weaponCount) == 187);
static_assert(offsetof(AIRecord, weapons) == 188);
static_assert(offsetof(AIRecord, lastWeaponIndex) == 2156);
static_assert(offsetof(AIRecord, turretBay) == 2157);
static_assert(offsetof(AIRecord, pilotCondition) == 2158);
static_assert(offsetof(AIRecord, missileLock) == 2163);
static_assert(offsetof(AIRecord, target) == 2165);
static_assert(offsetof(AIRecord, targetPoint) == 2169);
static_assert(offsetof(AIRecord, dockingStage) == 2171);
static_assert(offsetof(AIRecord, jumpGate) == 2172);
static_assert(offsetof(AIRecord, gateRoute) == 2177);
static_assert(offsetof(AIRecord, gateHold) == 2225);
static_assert(offsetof(AIRecord, turnRatesBeforeYawPitch) == 2238);
static_assert(offsetof(AIRecord, turnRatesBeforeRoll) == 2242);
static_assert(offsetof(AIRecord, pilotImmobilizeHits) == 2244);
static_assert(offsetof(AIRecord, targetWeaponRange) == 2248);
static_assert(offsetof(AIRecord, fireStage) == 2252);
static_assert(offsetof(AIRecord, fireStageTimer) == 2253);
static_assert(offsetof(AIRecord, stallState) == 2257);
static_assert(offsetof(AIRecord, stallTimer) == 2258);
static_assert(offsetof(AIRecord, manoeuvreTimer) == 2262);
static_assert(offsetof(AIRecord, manoeuvre) == 2266);
static_assert(offsetof(AIRecord, navStage) == 2270);
static_assert(offsetof(AIRecord, gateTimer) == 2271);
static_assert(offsetof(AIRecord, dockTimer) == 2273);
static_assert(offsetof(AIRecord, assessCountdown) == 2275);
static_assert(offsetof(AIRecord, cdmCountdown) == 2277);
static_assert(offsetof(AIRecord, captureTimer) == 2279);
static_assert(offsetof(AIRecord, interceptTimer) == 2281);
static_assert(offsetof(AIRecord, fireTimer) == 2283);
static_assert(offsetof(AIRecord, cdmVector) == 2285);
static_assert(offsetof(AIRecord, weaponPickCountdown) == 2297);
static_assert(offsetof(AIRecord, lastWeaponScore) == 2299);
static_assert(offsetof(AIRecord, currentCommand) == 2303);
static_assert(offsetof(AIRecord, orderCount) == 2356);
static_assert(offsetof(AIRecord, orders) == 2360);
static_assert(offsetof(AIRecord, navState) == 2620);
static_assert(offsetof(AIRecord, navObject) == 2621);
static_assert(offsetof(AIRecord, prevCooldown1) == 2625);
static_assert(offsetof(AIRecord, prevCooldown2) == 2627);
static_assert(offsetof(AIRecord, leaderId) == 2629);
static_assert(offsetof(AIRecord, wingmen) == 2631);
static_assert(offsetof(AIRecord, rememberedPosition) == 2643);
static_assert(offsetof(AIRecord, arrivalGate) == 2679);
static_assert(offsetof(AIRecord, jumpStage) == 2683);
static_assert(offsetof(AIRecord, strandedSteps) == 2684);
static_assert(offsetof(AIRecord, dockingGuest) == 2686);
static_assert(offsetof(AIRecord, defenceTimer) == 2690);
static_assert(offsetof(AIRecord, defendTarget) == 2692);
static_assert(offsetof(AIRecord, pendingCommand) == 2696);
static_assert(offsetof(AIRecord, pendingFrom) == 2749);
static_assert(offsetof(AIRecord, pendingFlag) == 2753);
static_assert(offsetof(AIRecord, pendingAge) == 2754);
static_assert(offsetof(AIRecord, hijackState) == 2756);
static_assert(offsetof(AIRecord, hijackTimer) == 2757);
static_assert(offsetof(AIRecord, miningQuota) == 2759);
static_assert(offsetof(AIRecord, retargetCountdown) == 2761);
static_assert(offsetof(AIRecord, mayUseClosedBases) == 2763);
static_assert(offsetof(AIRecord, aiSuspended) == 2764);
static_assert(offsetof(AIRecord, turretsOff) == 2765);
static_assert(offsetof(AIRecord, baseShipFlag) == 2766);
static_assert(offsetof(AIRecord, mannedShuttles) == 2767);
static_assert(offsetof(AIRecord, plot) == 2768);
static_assert(offsetof(AIRecord, idleSteps) == 2772);
static_assert(offsetof(AIRecord, lastCollisionFrame) == 2776);
static_assert(offsetof(AIRecord, goingHome) == 2784);
static_assert(offsetof(AIRecord, vortexWanted) == 2785);
static_assert(offsetof(AIRecord, launched) == 2786);
static_assert(offsetof(AIRecord, headingCounter) == 2787);
static_assert(offsetof(AIRecord, headingVector) == 2789);
static_assert(offsetof(AIRecord, turnTargetBefore) == 2801);
static_assert(offsetof(AIRecord, patrolTarget) == 2813);
static_assert(offsetof(AIRecord, patrolTimer) == 2817);
static_assert(offsetof(AIRecord, patrolState) == 2819);
// The pilot block at 170 lines up with the player's pilot state.
static_assert(offsetof(AIRecord, weaponCount) - 170 == offsetof(PlayerPilotState, weaponCount));
static_assert(offsetof(AIRecord, missileLock) - 170 == offsetof(PlayerPilotState, lockCounter));
static_assert(offsetof(AIRecord, target) - 170 == offsetof(PlayerPilotState, target));
static_assert(offsetof(AIRecord, gateHold) - 170 == offsetof(PlayerPilotState, dockingStage));
static_assert(offsetof(AIRecord, turnRatesBeforeYawPitch) - 170 == offsetof(PlayerPilotState, autopilotRates));

// Where the pilot block starts in the record.
constexpr int kAIPilotBlockOffset = 170;
static_assert(kAIPilotBlockOffset == kNpcPilotBlockOffset);
// Most standing orders a ship holds.
constexpr int kMaxStandingOrders = 10;

// --- Reference words -----------------------------------------------------------------------

// The record offsets of the u32 unique-id words that always hold an object (0 none).
inline constexpr int AIRecordReferenceWords[] = {137,  141,  166,  2165, 2172, 2311, 2621,
                                                 2679, 2686, 2692, 2704, 2749, 2813};
// The data items of the two stored commands: the kind word and its two object words, which hold
// objects only when the kind is 3.
struct AIRecordDataItemWords {
    int kindOffset;
    int words[2];
};
inline constexpr AIRecordDataItemWords AIRecordDataItemReferenceWords[] = {
    {2324, {2328, 2332}}, {2340, {2344, 2348}}, {2717, {2721, 2725}}, {2733, {2737, 2741}}};
// Offset of the target word of order i (counted only below orderCount).
constexpr int AIRecordOrderTargetWord(int i) { return 2364 + 26 * i; }
// The record words of the two stored commands (block handles, never saved).
inline constexpr int AIRecordHandleWords[] = {2316, 2320, 2709, 2713};

// Calls fn(offset) for every reference word the record holds now: the fixed words, the object
// words of data items of kind 3, and the targets of the orders below orderCount (held to 0..10).
template <class Fn> void ForEachAIRecordReferenceWord(const AIRecord& record, Fn&& fn) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (int offset : AIRecordReferenceWords) fn(offset);
    for (const AIRecordDataItemWords& item : AIRecordDataItemReferenceWords) {
        int32_t kind;
        std::memcpy(&kind, bytes + item.kindOffset, 4);
        if (kind == 3) {
            fn(item.words[0]);
            fn(item.words[1]);
        }
    }
    int32_t count = record.orderCount;
    if (count < 0) count = 0;
    if (count > kMaxStandingOrders) count = kMaxStandingOrders;
    for (int i = 0; i < count; ++i) fn(AIRecordOrderTargetWord(i));
}

// The u32 at a record offset (offset + 4 within the record).
uint32_t GetAIRecordWord(const AIRecord& record, int offset);
void SetAIRecordWord(AIRecord& record, int offset, uint32_t value);

// The saved form: a byte copy in which every reference word holds the unique id of a live object
// (0 for none or a dead one) and the four handle words are 0.
void WriteAIRecordSavedForm(const AIRecord& record, uint8_t out[kAIRecordSize]);
// After a load: every reference word goes through map (saved unique id -> live unique id, 0
// none); without map a word keeps its id when a live object has it, else becomes 0.
void ResolveAIRecordReferences(AIRecord& record, uint32_t (*map)(uint32_t savedId) = nullptr);
// The checks of a loaded record, after its references are resolved: orderCount held to 0..10;
// a stored command PassCommand would refuse, or with a data kind outside 0..9, is cleared
// (pendingFrom and pendingFlag with the pending one) and assessCountdown becomes 0.
void ValidateAIRecordAfterLoad(AIRecord& record);

// --- Creation and the order stack ----------------------------------------------------------

// A new record: all zero, leaderId and the six wingmen -1, pilotCondition 100, turretBay 255.
void InitAIRecord(AIRecord& record);

// Pushes an order as the current one; false (and a trace) when ten are held.
bool PushStandingOrder(AIRecord& record, const StandingOrder& order);
// Drops the current order; false when there is none.
bool PopStandingOrder(AIRecord& record);
// Removes order i; the ones above it move down. False when i is not below the count.
bool RemoveStandingOrderAt(AIRecord& record, int i);
// Drops every order.
void ClearStandingOrders(AIRecord& record);
// The current order (the last one), or null when there is none.
StandingOrder* CurrentStandingOrder(AIRecord& record);
// An order with every field absent (target 0, param -1, tag -1, timer -1, events -1).
StandingOrder MakeStandingOrder(int32_t kind, uint32_t target);

// --- Reaching the records ------------------------------------------------------------------

// The locked AIRecord of an object whose auxiliary block has the record's size, else null.
// Give it back with ReleaseAIRecord.
AIRecord* LockAIRecord(const GalObj* object);
void ReleaseAIRecord(const AIRecord* record);
// The locked PilotRecord of the object's NPC character (its handle at character offset 60), or
// null. Give it back with ReleaseShipPilotRecord.
PilotRecord* LockShipPilotRecord(const GalObj* object);
// The PilotRecord handle of the object's character (0 none).
uint16_t PilotRecordHandleOf(const GalObj* object);
// The object's auxiliary handle when it holds an AIRecord LockAIRecord would give (0 none).
uint16_t AIRecordHandleOf(const GalObj& object);

// Gives back a PilotRecord taken with LockShipPilotRecord or LockCommandPilotRecord.
void ReleaseShipPilotRecord(const PilotRecord* pilot);

// The records behind a command's two record words (AICommand::recordHandle, pilotHandle): the
// AIRecord when its block has the record's size, the PilotRecord when its block holds one; else
// null. The AIRecord goes back with ReleaseCommandRecord, which refreshes the reference index's
// entry of the command's ship; the PilotRecord with ReleaseShipPilotRecord.
AIRecord* LockCommandRecord(uint32_t recordHandle);
void ReleaseCommandRecord(uint32_t shipUniqueId, AIRecord* record);
PilotRecord* LockCommandPilotRecord(uint32_t pilotHandle);
// The PilotRecord of a handle PilotRecordHandleOf has just given (no second size check).
PilotRecord* LockCheckedPilotRecord(uint16_t pilotHandle);

// The ticking ship's own records, lent for the whole of its pilot tick. While the loan stands,
// every lock of that ship's AIRecord or PilotRecord (by the ship or by a command's record words)
// hands out the lent pointer without a block request or size check. The AIRecord is the ship's
// block, held by the tick's caller; the PilotRecord is looked up at its first lock and held with
// one request until the tick ends. Lends not given back when the loan ends, when another ship's
// tick starts inside it, or when the ship is destroyed (NPCObjectDestroyed, which ends the
// lending), become block requests, so that their later release stays balanced.
class AITickLoan {
public:
    // record must be the ship's own block when ownBlock is true; otherwise it is checked, and a
    // record that is not the block is never lent.
    AITickLoan(GalObj& ship, AIRecord& record, bool ownBlock);
    ~AITickLoan();
    AITickLoan(const AITickLoan&) = delete;
    AITickLoan& operator=(const AITickLoan&) = delete;
    // The ship is being destroyed, its blocks not yet freed: the lends still out become block
    // requests, the PilotRecord's hold is given back, and every later lock is a request.
    static void Stop(const GalObj& ship);
    // The ship and its blocks are gone (compared by address only): the loan lends no more and
    // touches neither.
    static void Gone(const GalObj& ship);
    // The object of a unique id, as GetObjectByUniqueId gives it: the ticking ship without a
    // registry lookup (it stays in the universe while it ticks, until its destruction).
    static GalObj* Resolve(uint32_t uniqueId);
    // Lends not given back of the innermost loan (AIRecord, PilotRecord).
    static int LentRecords();
    static int LentPilots();

    // The loan's state (read and written by the record locks).
    AITickLoan* outer = nullptr;
    GalObj* ship = nullptr;
    uint32_t uniqueId = 0;
    bool resolves = false;  // the universe finds the ship by its unique id
    AIRecord* record = nullptr;  // null: nothing is lent
    uint16_t recordHandle = 0;
    bool open = false;  // lending
    int recordsOut = 0;
    bool pilotLooked = false;
    bool pilotHeld = false;  // the loan holds one request on the PilotRecord's block
    uint16_t characterIndex = 0;
    uint16_t pilotHandle = 0;
    PilotRecord* pilot = nullptr;
    int pilotsOut = 0;
};

// Holds both records of a ship for one call chain.
class AIRecordLock {
public:
    explicit AIRecordLock(const GalObj* ship) : record_(LockAIRecord(ship)), pilot_(LockShipPilotRecord(ship)) {}
    ~AIRecordLock() {
        ReleaseShipPilotRecord(pilot_);
        ReleaseAIRecord(record_);
    }
    AIRecordLock(const AIRecordLock&) = delete;
    AIRecordLock& operator=(const AIRecordLock&) = delete;
    AIRecord* record() const { return record_; }
    PilotRecord* pilot() const { return pilot_; }

private:
    AIRecord* record_;
    PilotRecord* pilot_;
};

// The shared pilot block of an NPC's record.
inline PilotCommon& PilotBlockOf(AIRecord& record) {
    return *reinterpret_cast<PilotCommon*>(reinterpret_cast<uint8_t*>(&record) + kAIPilotBlockOffset);
}
