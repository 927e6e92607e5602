#pragma once
// The server's record of one client: its link, its last control record, and everything the
// client has been told (the mirror of replicated objects and the last copy of each per-frame
// record). Object references are unique ids, resolved through the registry at each use.
#include <cstdint>
#include <vector>

#include "media/services.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"
#include "universe/services.h"

// Mirror entries of a slot; at most kMirrorEntriesInUse of them hold objects at once.
constexpr int kMirrorEntries = 2048;
constexpr int kMirrorEntriesInUse = 2047;
// Object ids that a mirror can index (the id map's size); larger ids are not replicated.
constexpr int kMirrorIdMapSize = 32768;
constexpr int kNavContactSlots = 127;
constexpr int kNameListSlots = 1024;
constexpr int kMaxClientSlots = 64;
// Bytes of the news flags that message 125 carries.
constexpr int kNewsFlagBytes = 211;

// Slot states.
enum ClientSlotState : int32_t {
    kSlotFree = 0,
    kSlotListening = 1,
    kSlotInGame = 2,
    kSlotConnected = 4,  // connected, not logged in
};

// Client interfaces (the screen the client has open).
enum ClientInterface : int32_t {
    kIfFlight = 0, kIfNavigation = 1, kIfEngineering = 2, kIfComm = 3, kIfPersonal = 4,
    kIfMenu = 5, kIfBase = 6, kIfScoreboard = 7, kIfStatistics = 8, kIfFilm = 9, kIfBaseNavigation = 10,
};

// A death waiting to be told to one client.
struct DeadShipRecord {
    int32_t objectId;
    int16_t deathKind;
    int32_t velocity[3];
    DeadShipRecord* next;
};

// What the server keeps of one client only to make its pictures with less work, never what the
// client is owed: forgetting all of it (Forget) leaves every picture the same, only slower to
// make. The reference path of the view walk reads none of it.
struct SlotSendCaches {
    // Every mirror entry below it holds an object (where the search for a free one starts).
    int32_t mirrorFirstFree = 0;
    // The player ship of the slot while its picture is being sent (pictureOpen), looked up once.
    bool pictureOpen = false;
    GalObj* pictureShip = nullptr;
    // What the view walk's records depend on besides the objects (centre, player, view object,
    // target, scan range, sensor), and the snapshot generation since which it has held.
    uint32_t viewStableSince = 0;
    uint8_t viewKey[80] = {};
    // By snapshot index: the mirror entry that last held that object (-1 unknown); a guess,
    // checked at each use.
    std::vector<int16_t> walkEntry;
    // Per mirror entry: the snapshot generation at which the view walk last left the entry equal
    // to what the client is owed (0: not known). With the object and the client's view both
    // unchanged since then, the walk skips the comparison.
    uint32_t confirmedAt[kMirrorEntries];

    // Forgets every entry's confirmation and the first-free hint (the mirror was emptied).
    void ForgetMirror();
    // Forgets everything.
    void Forget();
};

struct ClientSlot {
    int16_t hullKind = 0;
    uint32_t playerObject = 0;      // unique id: ship, dead-player marker, camera or spectator
    int32_t characterIndex = 0xFFFF;
    int32_t viewNumber = 0;
    uint8_t toggleByte = 0;
    uint32_t viewObject = 0;        // unique id of the object the view is centred on
    uint32_t lastViewObject = 0;    // the view object at the last picture
    COMM_HANDLE link;
    ControlRecord control{};
    int32_t state = kSlotFree;
    OwnShipState lastOwnShip{};
    ShipSystems lastSystems{};
    uint8_t systemsCounter = 0;
    int32_t lastStepTotal = 0, lastStepBeforeTotal = 0;
    int32_t mirrorCount = 0;
    int32_t mirrorInUse = 0;        // entries below mirrorCount that hold an object
    int32_t idleSteps = 0;
    UniversePosition previousCentre{}, centre{};
    // The mirror: per entry the object state record last sent, one cache line each (the walk
    // reads and writes one entry per visible object), and its spare byte apart.
    alignas(64) ObjectStateRecord mirror[kMirrorEntries];
    uint8_t sentModelFlags[kMirrorEntries];  // the spare bytes: the model-block flags as last sent
    uint8_t seenThisFrame[kMirrorEntries];
    uint8_t dead[kMirrorEntries];
    SlotSendCaches caches;
    DeadShipRecord* deadShips = nullptr;
    TargetInfo lastTarget{};
    uint8_t voiceFlag = 0;
    NavObject navContacts[kNavContactSlots];
    uint8_t navPresent[kNavContactSlots + 1];
    int16_t nameList[kNameListSlots];
    int32_t navCount = 0;
    int32_t interface = kIfFlight;
    NavHeader navHeader{};
    NavHeader lastNavHeader{};
    uint32_t selectedObject = 0;
    int16_t hailFrequencies[2] = {0, 0};
    ShipDescription customShip{};
    int32_t presetShipGrant = 0;    // design resource of a preset ship the story granted, 0 none
    CargoScan lastCargoScan{};
    int16_t idMap[kMirrorIdMapSize];
    uint8_t respawnByte = 0;
    char password[11] = {};
    int32_t pingStamp = 0, previousPingStamp = 0;
    uint8_t blockFlags[kMaxClientSlots] = {};

    // Frame bookkeeping.
    uint8_t pictureSent = 0;        // a picture went out in this frame
    int32_t fundsSnapshot = 0;      // money when the client last asked for it (message 50)
    int32_t sendCursor = 0;         // where the next picture starts sending (deferred objects first)
    int32_t lastPictureSteps = 0;   // steps since the picture before (view centre velocity)
};

// Clears a slot to its just-opened form (free mirror, id map all -1), freeing what it holds
// (model copies, dead-ship list) but not its link.
void ResetClientSlot(ClientSlot& slot);
