#pragma once
// What the server does when a ship dies: the death view of a client (message 57), the client
// steps of a destruction, the respawn of a dead player, and the damage services the server
// fills for the universe.
#include <cstdint>

struct GalObj;

// The view number of the docking camera: its own maker builds a camera object for it.
constexpr int kDockingCameraCause = 21;

// The death view of a slot: the cause becomes its view number and the player object its view
// object, then 57 and the cause are sent. Causes 12, 13, 17 and 19 need a target; cause 21
// goes to the docking camera's maker (nothing while none is set).
void SendShipDeathToClient(int slot, int cause);
// The maker of the docking camera (cause 21) for a slot; null: none.
using DockingCameraMaker = void (*)(int slot);
void SetDockingCameraMaker(DockingCameraMaker maker);

// Every in-game client that views the object (its view object now, or at its last picture)
// gets the death view.
void SendShipDeathToViewers(const GalObj& object, int cause);
