#pragma once
// The ship systems: the per-tick systems update of a piloted ship (life support and the pilot's
// condition, the repair request, propulsion idle, weapon recharge, target tracking and the lock
// counter, refire countdowns, base hatches, the docked NPCs' deaths and taking-in, the
// capital-ship break-up), the break-up itself, the pages of the two multi-function displays, and
// the automatic repair device.
#include <cstdint>

struct GalObj;
struct GadgetEntry;
struct PilotCommon;

// Number of pages of a multi-function display.
constexpr int kDisplayPageCount = 6;
// The display page of the score list (melee games only) and the page that needs the proximity
// sensor.
constexpr int kScorePage = 5;
constexpr int kSensorPage = 4;
// The lock counter's goal while the target is held within the heading-error limit.
constexpr int16_t kLockedCounter = -48;
constexpr int32_t kLockHeadingError = 105;
// An NPC that has waited docked longer than this (its AI's docking timer) ends at the dock.
constexpr int32_t kDockTimeoutSteps = 7199;
// Steps between two repairs of the automatic repair device.
constexpr int32_t kRepairInterval = 240;

// The per-tick update of a piloted ship's systems, player or NPC: it reads and writes only the
// pilot bytes both share.
void UpdateShipSystems(GalObj* ship, PilotCommon& pilot);
// One tick of a dying capital ship: systems from the hull's share on are knocked out, the hull
// runs down by the step.
void CapitalShipBreakUp(GalObj& ship);
// The first system index the break-up knocks out at this hull (limited to the system count).
int32_t BreakUpFirstIndex(int32_t hull, int32_t maxHull, int32_t nodeCount, int32_t systemCount);
// The next page of a display (the page byte is changed in place); page 5 subscribes the slot
// to the score list, page 0 takes it off.
void CycleDisplayPage(const GalObj* ship, uint8_t& page, int16_t slot);
// Special function 1 (the automatic repair device): mode 1 is its tick.
void AutoRepairDevice(GalObj& ship, int mode, int32_t power, const GadgetEntry& device);
