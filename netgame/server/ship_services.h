#pragma once
// The ship services of a docked player that are not trades of single items: what the ship's
// screens ask about it (armour state 52, gadgets with their fill values 53, bays and broken
// systems 54, fuel 77 and energy 78), the launch check (144), the stored ships of a base (list
// 81, purchase of a design 82, swap 83, sale 84), the preset ship a story grant allows (126),
// the value of a design, the refit of Earth and Mars ships at docking and the training restart.
// Every change happens only at the base the sender's character is at, on the server's figures;
// anything else is ignored with a log line.
#include <cstdint>

struct GalObj;
struct ShipDescription;
struct ShipSnapshot;

// Most ships one player keeps at one base.
constexpr int kMaxStoredShipsPerPlayer = 254;

// How the services move money at a base. The trade session fills these so that the stored-ship
// purchases and sales go through its ledger; empty entries change the character's money
// directly (a charge is refused when the money is short).
struct ShipServiceMoney {
    bool (*charge)(int slot, int64_t amount) = nullptr;
    bool (*pay)(int slot, int64_t amount) = nullptr;
    // The slot's ship was replaced while docked (a swap, a preset ship): its holding is new.
    void (*shipReplaced)(int slot) = nullptr;
};
ShipServiceMoney& GetShipServiceMoney();

// Fills the message slots 52, 53, 54, 77, 78, 81, 82, 83, 84, 126 and 144, the entry's design
// value and the ship creation's training level.
void InstallShipServices();

// 147 when the slot's ship cannot fly, else 142.
void SendLaunchCheck(int slot);

// The value of a design: the hull price of its kind at base 84, the base price of every armour
// kind it carries, and one list price per gadget entry (whatever its amount).
int32_t GetCustomShipValue(const ShipDescription& design);

// The refit at docking: the ship becomes the design, every part undamaged, hull, fuel and
// energy full; its name, pilot state, place and links stay.
void RefitShipFromCustomRecord(GalObj& ship, const ShipDescription& design);

// Rebuilds the slot's ship from a design resource at the character's present base: named by the
// pseudo identity when identity is set, else by the career's rule; target, selections and
// neighbour registry kept; the design becomes the slot's custom ship. False (nothing changed)
// for a missing design or one whose hull cannot be built.
bool RebuildShipFromDesign(int slot, int32_t designResource, int identity);

// The story's grant of a preset ship to a slot: message 126 is taken only for the granted design
// resource, once. 0 clears the grant.
void GrantPresetShip(int slot, int32_t designResource);

// The first object of the universe or stored ship of any base that bears the name.
bool FindObjectOrStoredShipByName(const char* name);
// The in-use snapshot with that ship name among n records, or null.
const ShipSnapshot* FindStoredShipByName(const ShipSnapshot* records, int n, const char* name);

// Restarts the training game at the player's training level (0..4; above 4 restarts level 4):
// the ship of slot 0 rebuilt from its level's design, moved along the first axis, the level's
// plot opened again with its event 1, the restart counted.
void RestartTraining();
int32_t TrainingRestartCount();
void ResetTrainingRestartCount();
