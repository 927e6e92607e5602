#pragma once
// The NPC pilot: the per-tick handler of every NPC-flown ship (systems, the death checks, gadget
// restores after a cool-down, the handed-over command, gate arrival, re-targeting, one AI step),
// the standing orders it carries out, the notifications that keep every AIRecord true to the
// universe, and the read-only measurements with which a pilot sizes up its surroundings.
#include <cstdint>
#include <type_traits>

#include "ai/commands.h"
#include "ai/records.h"

// ---- The story calls the pilots make (tests replace them to record them) ------------------

struct AIStoryCalls {
    // The plot with this serial exists and is active.
    bool (*plotActive)(uint32_t serial) = nullptr;
    // The plot with this serial exists (active or not).
    bool (*plotExists)(uint32_t serial) = nullptr;
    void (*generateEvent)(uint32_t serial, int32_t event) = nullptr;
    // A world event for an object (the external event manager's queue).
    void (*queueEvent)(int type, uint32_t object) = nullptr;
    void (*disarmWatchesOn)(uint32_t object) = nullptr;
    // The ship's character answers a command another ship handed over.
    void (*reactToWitnessedEvent)(GalObj& ship, GalObj& requester, const AICommand& command) = nullptr;
};
AIStoryCalls& GetAIStoryCalls();
// Puts the story's own calls back.
void ResetAIStoryCalls();

// ---- The pilot tick --------------------------------------------------------------------------

constexpr int32_t kStrandedLimitShuttle = 2160;
constexpr int32_t kStrandedLimitCapital = 28800;
constexpr int32_t kStrandedLimit = 14400;
constexpr int16_t kRescueCallCountdown = 120;
constexpr int16_t kPendingAnswerAge = 2880;
constexpr int16_t kPendingSelfAge = 32767;
constexpr int32_t kGiveUpSteps = 7200;
constexpr uint16_t kGiveUpLowestId = 22000;
constexpr int32_t kArrivalCountdown = 240;

// One tick of an NPC-flown ship: 1 when it destroyed the ship.
int NPCPilotTick(GalObj& ship, AIRecord& record);
// The kind handler of the NPC-flown kinds (the aux block is the ship's AIRecord).
bool NPCPilotKindHandler(GalObj* ship, void* aux);
// 1 when the ship cannot move; with checkDocking a ship that has a docking base is able (0).
int IsShipBroken(const GalObj& ship, bool checkDocking);
// The summed absolute first load value (gadget type power 13) of the ship's entries of a gadget
// kind; for kind 14 also the entries of any kind whose first load is negative. Second: the load
// at power 19.
int32_t SumGadgetLoad(int32_t kind, const GalObj& ship, bool second = false);
// Switches on every switched-off entry of the kind (kind 14: also those with a non-zero load).
void SwitchOnGadgets(int32_t kind, GalObj& ship, bool second = false);
// The restore after the second cool-down, against the first load capacity (status value 13).
void RestoreGadgetsAfterCooldown(GalObj& ship);
// The restore after the first cool-down, against the second load capacity (status value 19).
void RestoreGadgetsAfterFirstCooldown(GalObj& ship);
// The nearest other object of the ship's neighbour registry with the plot tag, in its sector.
GalObj* FindNearestTaggedObject(const GalObj& ship, int32_t tag);
// 1 when a ship of kind 1, 47 or 56 near the gate heads for it with its travel under way.
int IsGateBusy(const GalObj& gate);
// A plot ship's entry through its arrival gate.
void ArriveThroughGate(GalObj& ship, GalObj& gate, AIRecord& record);
// The hatches of a model-592 carrier open while something requests them.
void AnimateHatchModel(GalObj& ship);
// The give-up: dock at the nearest friendly base and be removed there.
void SendShipHome(GalObj& ship, AIRecord& record);
// Every AIRecord forgets the destroyed object (called by the destruction).
void NPCObjectDestroyed(GalObj& object);
// The NPCs that target or patrol after the shooter learn of its shot.
void NotifyNPCsOfFire(GalObj& shooter, int32_t range);
// The destruction notice visits only the records that name the object, by an index of who names
// whom. The index refreshes a record at the end of its tick and when its lock is given back;
// code that writes a record by other means calls NoteAIReferences after the write.
void NoteAIReferences(const GalObj& holder);
// The index is built again at the next destruction (after a load or a new universe).
void MarkAIReferenceIndexStale();
// False: the destruction notice walks every record, the form the index is checked against.
void SetAIReferenceIndexUse(bool use);

// ---- Standing orders -----------------------------------------------------------------------

// Handler results.
constexpr int kOrderFailed = -1;
constexpr int kOrderRunning = 0;
constexpr int kOrderSucceeded = 1;
constexpr int kOrderLookAhead = 2;

void RunCurrentOrder(GalObj& ship, AIRecord& record);
// Ends the current order with a result (-1, 1, 2; others change nothing).
void EndCurrentOrder(GalObj& ship, AIRecord& record, int result);
void StepOrderTimer(GalObj& ship, AIRecord& record);
// The handler of one order kind (the idle ship runs kind 5 with an empty order).
int RunStandingOrder(GalObj& ship, AIRecord& record, StandingOrder& order);
// The standing-order step of a handler's command: 2 on a look-ahead success, else 0.
int StandingOrderStep(AICommand& command);
void SetIssuerPriorities(GalObj& ship);
void AIInit();
void AIShutdown();
void AIResetForShip(GalObj& ship);
void AIExecute(GalObj& ship);
// The command assessment's entry (until it is built: the proposal becomes the current command
// and is passed on).
void AssessCommand(AICommand& command);

int AreBaysOfClassEmpty(uint8_t bayClass, const GalObj& object);
int32_t OreInBaysOfClass(uint8_t bayClass, const GalObj& object);
int AllTurretsDestroyed(const GalObj& object);
int AllSystemsDestroyed(const GalObj& object);
// The ore gadget types that mining makes.
constexpr int16_t kFirstOreType = 91;
constexpr int16_t kLastOreType = 103;
// The raise of an order event in the ship's plot (or the expired-plot trace).
void RaiseOrderEvent(const GalObj& ship, const AIRecord& record, int32_t event, bool needActive);

// ---- Situation assessment ------------------------------------------------------------------

int32_t RateArmament(const GalObj& object);
int32_t RateWeaponCondition(const GalObj& object);
int32_t AssessThreatLevel(const GalObj& ship);

// The exclusion test of a contact scan: true skips the object.
struct ContactExclusion {
    bool (*test)(const GalObj& object, void* state) = nullptr;
    void* state = nullptr;
    bool operator()(const GalObj& o) const { return test && test(o, state); }
};
struct ContactScores {
    int32_t* averageFriend = nullptr;
    GalObj** bestFriend = nullptr;
    int32_t* averageFoe = nullptr;
    GalObj** bestFoe = nullptr;
};
void ScoreSystemContacts(const GalObj& ship, const ContactScores& outs, int32_t threshold,
                         const ContactExclusion& exclude);
// Any callable as the exclusion test.
template <class Fn>
    requires(!std::is_same_v<std::decay_t<Fn>, ContactExclusion>)
void ScoreSystemContacts(const GalObj& ship, const ContactScores& outs, int32_t threshold, Fn&& exclude) {
    using F = std::remove_reference_t<Fn>;
    ContactExclusion e;
    e.state = const_cast<void*>(static_cast<const void*>(&exclude));
    e.test = [](const GalObj& o, void* s) { return static_cast<bool>((*static_cast<F*>(s))(o)); };
    ScoreSystemContacts(ship, outs, threshold, e);
}
bool IsSpectator(const GalObj& object);
bool IsStationKind(const GalObj& object);
void FindGreatestThreat(const GalObj& defended, int32_t range, GalObj** outObject, int32_t* outScore);
void UpdateDefendTarget(GalObj& defender, const GalObj& defended);
GalObj* FindNearestFriendlyBase(const GalObj& ship, uint32_t* distance, int excludeClass4);
GalObj* FindNearestFriendlyBaseInSystem(const GalObj& ship, uint32_t* distance, int excludeClass4);
GalObj* FindBountyTarget(const GalObj& ship);
GalObj* FindNearestCargoPod(const GalObj& ship);
int32_t CargoValueOfBayClass(uint8_t bayClass, const GalObj& object);
int32_t CountShuttlesBoundTo(const GalObj& object);
void ChooseMineLaunchPoint(const GalObj& ship, const GalObj& target, int32_t* approachPoint, int32_t* mipPoint,
                           uint8_t* mineKind);
