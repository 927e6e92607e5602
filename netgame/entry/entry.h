#pragma once
// Client entry and leave on the server: the login (message 15) with its checks in order and
// its refusal codes, the creation of the player's ship, character or spectator (or the resume
// of a stored player), the leave, and the listening slot of a host.
#include <cstdint>

#include "netgame/records/records.h"

struct GalObj;
struct ShipSnapshot;

// Reasons sent with message 27 when a login is refused.
enum LoginRefusal : uint8_t {
    kRefuseBanned = 4, kRefuseBadPassword = 5, kRefuseBadVersion = 6, kRefuseNameTaken = 7,
    kRefuseCutscene = 8, kRefuseFull = 9, kRefuseBadShip = 92, kRefuseCareerLimit = 95,
};
// The protocol version a login must carry.
constexpr uint8_t kLoginVersion = 1;
// Character keys of players and of an in-window dedicated server's spectator.
constexpr int32_t kPlayerCharacterKeyBase = 32000;
constexpr int32_t kSpectatorCharacterKeyBase = 20480;
// Object kind of a spectator.
constexpr uint8_t kSpectatorKind = 50;

// Join results of the loop-back client that the front end reads.
enum LocalJoinResult : int32_t {
    kJoinNone = 0, kJoinBadDesign = 3, kJoinNameTaken = 5, kJoinTooValuable = 8,
};
int32_t& LocalJoinResultWord();

// What entry and leave ask of parts of the game built elsewhere (player storage, the ban list,
// the economy, teams, scores, allegiance, plots, docking). An empty entry does without: no
// stored players, nobody banned, designs worth 0, no teams, no scores.
struct EntryServices {
    // Player storage: the stored password of a name (true when the name is stored).
    bool (*storedPassword)(const char* name, char out[9]) = nullptr;
    // Removes the stored player of the name.
    void (*removeStoredPlayer)(const char* name) = nullptr;
    // Stored players of a career, leaving out one name.
    int (*countStoredCareer)(int career, const char* exceptName) = nullptr;
    // Fills the new ship and character from the stored player and removes it (hosting: the
    // contracts' rule of a hosted game): true when done.
    bool (*grabAndRemove)(const char* name, GalObj* ship, int characterIndex, int hosting) = nullptr;
    // Stores a leaving player (ship docked at a base, character in state 4).
    void (*storePlayer)(GalObj* ship, int characterIndex, const char* password, int hosting) = nullptr;
    // The ban list: true when the address is banned.
    bool (*isAddressBanned)(uint32_t address) = nullptr;
    // The economy's value of a design.
    int32_t (*customShipValue)(const ShipDescription& design) = nullptr;
    // The owner of a ship of that name stored at a base (true when there is one).
    bool (*storedShipOwner)(const GalObj* base, const char* shipName, char owner[31]) = nullptr;
    // Teams: true when a team game runs; joining (255 = smallest team) gives the team colour.
    bool (*teamGame)() = nullptr;
    bool (*joinTeam)(int slot, int team, PaintColour* colour) = nullptr;
    void (*leaveTeam)(int slot) = nullptr;
    // Scores.
    void (*broadcastScoreList)() = nullptr;
    void (*removeScoreSubscription)(int slot) = nullptr;
    // Allegiance, career colours and plots.
    void (*initObjectAllegiance)(GalObj* ship) = nullptr;
    void (*setCareerHostility)(GalObj* ship) = nullptr;
    void (*setShipCareerColors)(GalObj* ship, int career) = nullptr;
    void (*setPlotObjectSlot)(int objectSlot, int32_t objectId) = nullptr;
    void (*seedCharacterAttitudes)(int characterIndex) = nullptr;
    // A player ship that starts docked: the docking screen and its messages.
    void (*serverDockAtBase)(int slot) = nullptr;
};
EntryServices& GetEntryServices();

// Fills the server's entry, leave and listening hooks with the functions below.
void InstallClientEntry();

// The login of a slot after its version byte (the server frame's entry hook): 1 in game,
// 0 refused (27 and the reason sent, the slot free, its link left open for the frame's
// delayed close), -1 malformed (the frame drops the peer).
int ClientEnter(int slot, uint8_t version);
// Takes the slot's player out of the game (stored in story and free games when docked) and
// frees the slot; a refused slot only has its link closed. Reopens a listening slot when
// hosting.
void ClientLeave(int slot, int hosting);
// Makes one free slot listen for a connection on net_game_port when none listens. A slot whose
// link is still open (a refused login waiting for its close) is not taken.
void OpenListenSlot();
// The TCP port a host listens on: net_game_port, or the port the system chose for the first
// listening slot when it is 0 (0 before one opened); forgotten at the end of a hosted game.
uint16_t ListenPort();
void ResetListenPort();

// True when an active character has the player name (letter case ignored) or an object
// carries the ship name (at a base: only a stored ship of another owner).
bool IsPlayerNameTaken(const char* playerName, const char* shipName);
// The home base of a career in training games, else -1.
int32_t FindCareerHomeBase(int career);
// The player's ship at the base (-1: in space); false when the design names no usable hull.
bool CreatePlayerShip(int slot, const LoginRecord& login, int32_t base, int career);
// The player's character (key 32000 + slot); false when the character table is full.
bool CreatePlayerCharacter(int slot, int career, int32_t money, const char* name, int32_t base, int portrait);
// Resumes a stored player into a new ship and character; false when it could not be resumed.
bool ResumeStoredPlayer(int slot, const char* name, int hosting);
// A spectator object for the slot.
void CreateSpectator(int slot, const char* name);
// The dead-player marker's tick: after 96 steps and a press of fire (in story games only on the
// slot's respawn byte) a new ship replaces the marker; true when it did (the marker is gone).
bool RespawnPlayerShip(GalObj& marker);
// Fills the universe's damage services and the pilot link's death view with the server's
// part of a destruction.
void InstallPlayerDeath();

// The ship of a slot as a snapshot (owner: the slot's character, location: where it is, hull
// value: the slot's hull kind); false when the slot flies no ship.
bool MakeShipSnapshot(int slot, ShipSnapshot& out);
// Rebuilds the slot's ship from the snapshot and takes its hull value as the slot's hull kind.
bool RestoreShipSnapshot(int slot, const ShipSnapshot& snapshot);
// The slot's custom ship becomes the design of the ship it flies.
void MakePlayerShipDescription(int slot);
