#pragma once
// The execution layer of the NPC pilots: the procedures offer movement and turning commands, the
// layer keeps for the ship being ticked one winner of each (by the issuers' group priorities)
// and carries both out at the end of the ship's tick; it also fires at once on request.
#include <cstdint>

#include "ai/commands.h"
#include "ai/records.h"

#pragma pack(push, 1)
// The one block the layer shares between all ships (reset at the start of each ship's tick;
// never saved or sent).
struct AIExecuteState {
    AICommand turnCommand;
    uint8_t turnWinner;      // 0: nothing queued
    uint8_t turnPriorityA;   // 255: not set
    uint8_t turnPriorityB;
    AICommand moveCommand;
    uint8_t moveWinner;
    uint8_t movePriorityA;   // 255: not set
    uint8_t movePriorityB;
    uint8_t movePriorityC;
    uint32_t contacts[8];    // unique ids found by the obstacle scan
    uint8_t flags;           // kTurnPrioritiesSet, kMovePrioritiesSet
};
#pragma pack(pop)
static_assert(sizeof(AIExecuteState) == 146);
// Flags of the block: the priorities of this ship's tick were set. Group A's 255 also marks
// "not set" after the reset, but a pilot may hold 255 as a real priority: the flags decide.
constexpr uint8_t kTurnPrioritiesSet = 1;
constexpr uint8_t kMovePrioritiesSet = 2;

// The ticked ship's braking thrust, 0x7FFFFFFF while not computed in this ship tick.
int32_t& CachedBrakingThrust();

// The speed a movement wants at an offset (ship axes) with the reachable acceleration a: up to
// 7,000,000 × 256 from 10,000,000 units on, else the square-root braking curve; 0 within 2.
int32_t CalcGoWantedSpeed(const int32_t offset[3], int32_t a);

// An unseen ship moves once in this many frames, and its thrust is applied as many times.
constexpr int32_t kUnseenThrustFrames = 16;
// The fastest an unseen ship may move toward an offset of `distance` without passing it before
// its next movement.
int32_t UnseenSpeedForOffset(int32_t distance, int32_t step);

// A cleared command of a type and issuer for a ship, with the ship's two record handles.
AICommand MakeAICommand(const GalObj& ship, uint32_t type, int32_t issuer);
// The data items of a command.
void SetCommandVector(AICommand& c, int item, const int32_t v[3]);
void GetCommandVector(const AICommand& c, int item, int32_t out[3]);
void SetCommandHeading(AICommand& c, int item, const Orientation& o);
Orientation GetCommandHeading(const AICommand& c, int item);
void SetCommandObject(AICommand& c, int item, uint32_t uniqueId);
uint32_t GetCommandWord(const AICommand& c, int item, int word);
void SetCommandByte(AICommand& c, int item, int index, uint8_t value);

namespace AI_EXECUTE {

// Allocates the shared block (server start); Shutdown frees it.
void Init();
void Shutdown();
// The shared block (null before Init).
AIExecuteState* State();
// The start of a ship's AI tick: both winners 0, group A of both queues unset, cache unset.
void ResetForShip();
// The end of a ship's AI tick: runs the queued movement, then the queued turning.
void Execute(GalObj& ship);
// Offers, sets priorities for or runs the movement queue.
void GoQueue(AICommand& command);
// Offers, sets priorities for or runs the turning queue.
void PointQueue(AICommand& command);

// Movement.
void CalcGo(AICommand& command);
void Thrust(AICommand& command);
void ExecuteMoveUnseen(AICommand& command);
// Turning and fire.
void Point(AICommand& command);
void Fire(AICommand& command);

// The first movement stage of ships in view (munition evasion once it is built; CalcGo until
// then). Null restores CalcGo.
void SetSeenMovementStage(void (*stage)(AICommand& command));

}  // namespace AI_EXECUTE

// The power the ship's propulsion gadgets (kinds 5 and 6) demand at full thrust.
int32_t GetPropulsionPowerDemand(const GalObj& ship);
// Zeroes the components of a long vector (approximate length 50,000 or more) that are smaller
// than a hundredth of its largest one.
void SuppressMinorAxes(int32_t v[3]);
// 1 when a shot along aim (shooter's axes) is clear up to the target; else 0, with the object in
// the way in blocker when one was found.
int CheckLineOfFire(GalObj& shooter, const GalObj& target, const int32_t aim[3], GalObj** blocker);
