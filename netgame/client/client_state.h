#pragma once
// The client's picture of the game: ClientState (camera, HUD lines, per-entry motion, the
// control record waiting for the server, navigation contacts and screen state), the mirror of
// replicated objects (ClientMirror, indexed by ClientMirrorIndex), the own-ship record and the
// target block, and the client's frame counters. All of it is made by ClientConnect and freed
// by CloseClientGame.
#include <cstdint>

#include "media/services.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"

struct CommQueueNode;

// Entries of the client mirror, and object ids its index covers.
constexpr int kClientMirrorEntries = 2048;
constexpr int kClientMirrorIdRange = 32768;
// Navigation contact entries; the last one is never used.
constexpr int kClientNavEntries = 128;
constexpr int kClientNavInUse = 127;
constexpr int kHudLines = 10;
constexpr int kHudLineChars = 31;
constexpr int kOneLinerLines = 19;
constexpr int kOneLinerChars = 300;
// Cut-scene film number meaning "none".
constexpr uint8_t kNoFilm = 255;
// Own kind of a dead pilot's marker in the own-ship record.
constexpr uint8_t kOwnKindDead = 28;

// Per-entry auxiliary value (low 16 bits from message 5 for kinds 15, 20, 52, 62) and byte.
struct ClientAuxValue {
    int32_t value;
    uint8_t byte;
};

struct ClientState {
    int32_t cameraPosition[3];
    uint16_t cameraAngles[3];
    char hudText[kHudLines][kHudLineChars];
    int16_t hudTime[kHudLines];
    int32_t warningTimers[9];
    int32_t viewMode;
    ObjectMotion motion[kClientMirrorEntries];
    ClientAuxValue aux[kClientMirrorEntries];
    int16_t drawState[kClientMirrorEntries];
    int32_t previousPosition[kClientMirrorEntries][3];
    int32_t stepVelocity[kClientMirrorEntries][3];
    int32_t ownCarry[3];          // fractional sums of the own velocity (1/256 units)
    int32_t ownMovement[3];       // whole movement of one step, in 1/256 units
    uint8_t cueState;
    uint8_t cueSnapshot[12];
    int32_t lastOwnVelocity[3];
    int32_t frameStep;
    uint8_t controlReady;
    ControlRecord control;
    NavObject navContacts[kClientNavEntries];
    uint8_t navUpdated[kClientNavEntries];
    int32_t navCount;
    int32_t interfaceState;
    int32_t currentInterface;
    NavHeader navHeader;
    int16_t navValue;
    uint16_t nameListHandle;
    int32_t nameListCount;
    RelationGroup allegiance[4];  // the own ship's relation slots (message 35)
    uint8_t reservedChannels[8];  // comm slots 0..3, sensor slots 0..3 the career keeps (message 123)
    uint8_t commChannels[24];
    int16_t portrait;
    char oneLiners[kOneLinerLines][kOneLinerChars];
    uint8_t newestShown;
    int32_t newestShowTime;
    uint8_t chatMode;
    char chatLine[60];
    uint8_t baseFlag;
    int16_t hudValues[4];
    int16_t voiceOneLiner;
    int16_t voiceOneLinerValue;
    int32_t voiceStartTick;
    int32_t voiceValue;
    uint8_t hudBytes[2];
    uint8_t cargoScanFlag;
    CargoScan cargoScan;
    int16_t cargoScanValues[2];
    uint8_t cutsceneFilm;
    uint8_t targetMarker;
    uint8_t hudStatus;
    CommQueueNode* commHead;      // the comm message queue (client_comm.h), oldest first
    CommQueueNode* commTail;
    NewsRecord news;              // message 124, for the news screen
    uint8_t newsRead[kNewsHeadlines];  // the player's read flags that came with it
    uint8_t newsReceived;
    // Message 41 (the engineering screen): the gadget entries in cargo bays, the AUX keys and
    // the repair list.
    uint8_t cargoBayCount;
    uint8_t cargoBays[255];
    AuxKeyBlock auxKeys;
    GadgetPowerBlock repairQueue;
    // Message 45 (docked at a base): the base record, the money and the career.
    BaseEntry dockedBase;
    int32_t dockedFunds;
    uint8_t dockedCareer;
};

// The own-ship record: the frame header's own-ship state and the ship systems (828 bytes).
#pragma pack(push, 1)
struct OwnShipRecord {
    OwnShipState own;
    ShipSystems systems;
};
#pragma pack(pop)
static_assert(sizeof(OwnShipRecord) == 828);

// Everything the client keeps between frames. Pointers are null while no client runs.
struct ClientGlobals {
    COMM_HANDLE link;                    // the client's end of the game link
    ClientState* state = nullptr;        // a block of the cache
    UniMicro* mirror = nullptr;          // kClientMirrorEntries entries, a block of the cache
    int32_t mirrorCount = 0;             // entries below this have been used
    int16_t* mirrorIndex = nullptr;      // object id -> entry, -1 none; a block of the cache
    OwnShipRecord ownShip{};
    TargetInfo target{};
    uint32_t frameCount = 0;             // ClientFrameCount
    int32_t pendingControlRecords = 0;
    uint32_t lastUnaskedSendFrame = 0;   // frame of the last unasked control record
    uint32_t lastEndOfFrameTick = 0;
    uint8_t governorRate = 0;            // frames per second asked by message 148, 0 none
    uint32_t tickCounter = 0;            // sum of the frame headers' first step bytes
    uint8_t flashColour[3] = {0, 0, 0};  // screen flash red, green, blue
    uint8_t lagging = 0;                 // the link fell behind: drop the next control record
    uint8_t interfaceCloseAsked = 0;     // a screen asked for the interface state to fall back
    int32_t serverClockOffset = 0;       // server tick - own tick, from the ping
    int32_t ping = 0;                    // half the mean return time in ticks
};

// The client of this program.
ClientGlobals& Client();

// Makes the client's state, mirror and index (zero-filled, no voice one-liner, no cut-scene,
// index all -1, both step bytes 1); false when the cache has no room (nothing left made).
bool CreateClientState();
// Frees every used entry's model blocks, the mirror, its index and the state.
void FreeClientState();
// Returns the client to its just-connected form (message 17 and link faults): model blocks of
// used entries freed, state cleared, own-ship and target cleared with both step bytes 1,
// mirror count, frame count and flash 0, index all -1. The link is left as it is.
void ResetClientState();

// The mirror entry of an object id, or -1 (also for ids outside the index).
int FindMirrorEntry(int32_t id);
// Frees the two model blocks of an entry.
void FreeMirrorEntryModels(UniMicro& entry);
// Takes an entry out of the mirror: blocks freed, id -1, index cleared.
void RemoveMirrorEntry(int index);
// Number of entries below the mirror count that hold an object.
int CountMirroredObjects();
