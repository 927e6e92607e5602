#pragma once
// The navigation map of a client: per picture a header about the selected object and the map
// range, one contact per object the player's side detects on the map (at most 127), and the
// names of objects the client has not been told yet (a list of 1,024 ids, one name a picture).
// The navigation lock plans a gate route to the locked object's system; on arrival there the
// object becomes the pilot's target. Also the side's allies and whether they detect an object.
#include <cstdint>
#include <vector>

#include "netgame/server/server.h"

struct GalObj;

// Most entries of an ally list.
constexpr int kMaxAllies = 1024;
// Largest range of the map (message 30's upper bound) and its smallest (message 29's).
constexpr int32_t kNavRangeMax = 1098632812;
constexpr int32_t kNavRangeMin = 2;
// The range of a new login.
constexpr int32_t kNavRangeInitial = 25;

// The object itself, then every station, gate and ship sharing an active side slot with it
// (once per matching pair of slots) that is a station or hears well (comm rating 50); nothing
// more when the object itself hears badly (below 25) and is not a station. At most kMaxAllies.
std::vector<GalObj*> CollectAllies(GalObj& object);
// Whether some ally of the list has the object within its detection range.
bool IsDetectedByAllies(const std::vector<GalObj*>& allies, const GalObj& object);

// The map icon of an object: by kind, by its character's career for ships, by kind class; its
// own picture when none applies.
int16_t NavIconOf(const GalObj& object);

// The whole map of one picture for a slot whose navigation interface is open (messages 25,
// 26, 32, 33).
void NewNavObject(int slot);
// Opens the map: interface 10 at a base, else 1; the own ship selected; a fresh name list;
// message 34 with the lock's name.
void ServerOpenNavScreen(int slot);
// Selection (message 31): the own ship, or an object of the slot's current contacts (not a
// munition); anything else selects the own ship.
void ServerSelectNavObject(int slot, int32_t id);
// Locks the slot's pilot onto an object and plans the route there; message 34 with 1 and the
// name, or 2 (and no lock) when either system has no gate.
void ServerSetNavlock(int slot, GalObj& object);
// The lock on the slot's selected object (the comm command and the plots; message 34 checks
// the selection first).
void ServerNavlockSelected(int slot);
// After the ship changed system: replans the route, and when no hop is left the locked object
// becomes the target and the lock ends.
void ServerUpdateNavlock(GalObj& ship);
// Gate hops between the systems of two objects (the counter behind GetGateHopCount of
// player_messages.h once installed): -1 when either has no gate or no route joins them, 0 in
// the same system, else the hops of the planned route.
int CountGateHops(const GalObj* a, const GalObj* b);
// The gate the pilot's route leads to next while it has two hops or more, else -1.
int16_t NextRouteGate(const GalObj& ship);
// Message 13 to the client flying a ship: the white flash of a jump (the client resets its
// trails).
void SendJumpFlashToClient(const GalObj& ship);

// Fills the frame's slots for messages 31, 34 and 96, control action 51, the navigation hook,
// the tick's base-screen test and the gate hop counter.
void InstallNavigationHandlers();
