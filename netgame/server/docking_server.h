#pragma once
// The server's handlers that change a player's situation: comm lines and slash commands (37),
// hails and their acknowledgement (36, 38), docking at a base and launching from it (45, 58),
// the gate-jump request (action 55), the engineering screen's opening (action 52, message 41)
// and its AUX keys and repair list (47), the docking camera, and cut-scene films on the clients
// (134). The client's requests and its handlers of messages 41 and 45 are at the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netgame/records/records.h"

struct GalObj;
struct COMM_HANDLE;

// Fills the message slots 36, 37, 38, 47 and 58, the control actions 52 and 55, the cut-scene
// end hook, the entry's docked start and the pilot link's docking entries (server start).
void InstallDockingServer();

// ---- comm lines and hails ----------------------------------------------------------------

// The slash words, in table order; only "target", "navlock" and "globalmessage" act.
constexpr int kCommCommandCount = 52;
const char* CommCommandWord(int index);
// The table index of a word (letter case ignored), or -1.
int FindCommCommand(const char* word, int length);
// The longest client word or argument a formatted answer carries.
constexpr int kCommWordMax = 60;
// A text of the data set with its first "%s" replaced by the word (at most wordLength bytes, cut
// to kCommWordMax) and "%%" read as "%"; every other character stays as it is, so a text can
// never read arguments that are not there. The result is cut below the comm line's size.
std::string FormatCommText(const char* format, const char* word, size_t wordLength);

void ServerCommCommand(int slot, const char* text);
void ServerTargetByName(int slot, const char* name);
// Message 36: the hail record {ship id, ship name} follows in the slot's link.
void ServerHandleHail(int slot);
void ServerHandleHail(int slot, const ObjectNameRecord& hailed);
void ServerAckHail(int slot);

// ---- docking, launch and the camera -------------------------------------------------------

// What the story answers when a player docks; the story's functions stand in. Tests replace
// entries.
struct DockingStoryCalls {
    bool (*tolerates)(const GalObj& base) = nullptr;
    int32_t (*confiscate)(GalObj& ship) = nullptr;
    void (*reportContractCargo)(int slot) = nullptr;
    void (*refit)(GalObj& ship, const ShipDescription& design) = nullptr;
    void (*baseFlags)(uint8_t out[10]) = nullptr;
    int32_t (*itemPrice)(const GalObj& base, int gadgetType) = nullptr;
};
DockingStoryCalls& GetDockingStoryCalls();
// Puts the story's functions back.
void ResetDockingStoryCalls();

// The money a confiscated unit costs.
constexpr int32_t kConfiscationFine = 1000;

void ServerDockAtBase(int slot, GalObj* base);
void ServerLaunchShip(int slot);
// The kind-57 camera at the slot's ship: the view object, view 21, and message 57 21 sent.
GalObj* MakeCameraObject(int slot);
// Cause 21 of the death message: the docking camera (the death path hands cause 21 here).
void SendDockingCameraView(int slot);

// ---- gate jump, engineering, AUX keys ------------------------------------------------------

// What the gate-jump request found: each flag in the order the request tests them, and the
// result of opening the jump (-1: not asked).
struct GateJumpFindings {
    bool navLock = false;
    bool gateNearLock = false;
    bool gateNearShip = false;
    bool sameOrShortRoute = false;
    int activateResult = -1;
};
// The HUD message of the findings: 14, 10, 9, 11, 12, 40, or -1 for none.
int GateJumpHudCode(const GateJumpFindings& f);
void ServerRequestGateJump(int slot);
void ServerSendCargoBayList(int slot);
void ServerStoreAuxKeys(GalObj* ship, const uint8_t bindings[5], int slot);
// Message 47's repair list: held to 0..63 entries, each naming a gadget type of the ship's
// own repair list with a wanted condition of at most 100; false refuses the message.
constexpr int kRepairQueueMax = 63;
bool ApplyRepairQueue(GalObj& ship, const GadgetPowerBlock& queue);

// ---- cut-scenes ---------------------------------------------------------------------------

// Centiseconds after which a client still showing the film is taken out of it.
constexpr uint32_t kCutsceneTimeout = 12000;
void ServerStartCutscene(int slot, int film);
void CheckCutsceneEnd();

// ---- the client's side ---------------------------------------------------------------------

void SendHailRequest(COMM_HANDLE& link, const ObjectNameRecord& hailed);
void SendHailAck(COMM_HANDLE& link);
void SendCommCommand(COMM_HANDLE& link, const char* text);
void SendLaunchRequest(COMM_HANDLE& link);
