#pragma once
// Everything the simulation wants a player to see or hear apart from the replicated objects:
// HUD messages, force-feedback jolts, part bursts, positional sounds and flashes, comm lines
// on frequencies, server announcements and one-liners, the relay of players' voice and the
// ships' radio calls. Each sender finds the clients concerned (by ship, distance or tuned
// frequency) and queues the message on their links; the queues go with the next flush.
//
// A receiver whose outgoing queue lacks room for a message does not get it: the message is
// dropped, never the receiver.
#include <cstdint>

#include "netgame/server/server.h"
#include "universe/services.h"

struct GalObj;
struct UniversePosition;

// Largest text of a HUD message, of a one-liner and of a comm line (the receiving fields).
constexpr int kHudTextMax = 255;
constexpr int kCommTextMax = 300;
// Largest voice block a client may send (the codec's output of one frame).
constexpr int kMaxVoiceBlockBytes = 3000;
// Comm rating a ship needs to talk and to hear (above kCommRatingMute).
constexpr int32_t kCommRatingMute = 24;

// One entry of the positional sound table (numbers of message 11).
struct PositionalSoundEntry {
    uint16_t soundId;
    uint16_t frequency;
    uint8_t volume;
    uint8_t priority;
    int32_t range;
};
constexpr int kPositionalSounds = 20;
// The table: kPositionalSounds entries and an end entry with sound id 0xFFFF.
const PositionalSoundEntry* PositionalSoundTable();

// The in-game slot flying a ship (its player object), or -1.
int SlotOfShip(const GalObj* ship);
// The comm rating of an object (its comm devices' rating).
int32_t CommRating(const GalObj* object);
// True when the player of a ship refuses the sender's comm lines and voice (the sender is a
// player ship whose slot the receiving slot has blocked).
bool IsShipPlayerBlocked(const GalObj* receiver, const GalObj* sender);
bool IsPlayerSlotBlocked(int receiverSlot, int senderSlot);

void SendHudMessageToClient(int message, const char* text, const GalObj* ship);
void SendIncomingWarningToClient(const GalObj* ship);
void SendForceFeedbackToClient(const GalObj* ship, int waveform);
void SendObjectSoundToClients(const GalObj* object, int systemIndex);
void SendEffectToClients(const UniversePosition& position, int soundNumber);
void SendFlashEffectToClients(const GalObj* object);
void SendOneLinerToClient(int slot, const char* text);
void BroadcastServerMessage(const char* text);
void SendNpcCommMessage(int slot, int voice, int picture, const char* text, int senderId);

// The first receive channel of the ship that is on and (unless count is -1) whose frequency is
// in the list; -1 when none.
int FindMatchingFrequency(const GalObj* ship, const int16_t* frequencies, int count);
// The frequencies of an object's transmit channels that are on; returns how many (at most 4).
int CollectTransmitFrequencies(const GalObj* object, int16_t out[4]);
void SendCommMessage(GalObj* ship, const char* text, const GalObj* sender, const int16_t* frequencies, int count,
                     int voice, int picture);
void SendCommToPlayers(const char* text, const GalObj* sender, const int16_t* frequencies, int count, int voice,
                       int picture, int hopRange);
void BroadcastCommMessage(const char* text);
int GetCommPortraitId(const GalObj* object);

// A comm line of a table: its text identifier (the number from its fourth character on picks
// the text group) and its voice resource (-1 none).
struct CommLine {
    const char* name;
    int16_t voice;
};
// The text group of a comm line's name, or -1 when the name carries no number.
int32_t CommLineGroup(const char* name);
void SendPlotCommLine(const CommLine* lines, int n, int character, int hopRange);
void SendCharacterCommLine(const CommLine* lines, int n, int character, int hopRange);

// Relays the voice block the frame read of a slot's message 20 to every listener.
void ServerRelayVoice(int slot, const uint8_t* bytes, int32_t length);

// Gate hops between the systems of two objects (-1 unknown); replaceable by the gate routes.
using GateHopCounter = int (*)(const GalObj* a, const GalObj* b);
void SetGateHopCounter(GateHopCounter counter);
int GetGateHopCount(const GalObj* a, const GalObj* b);

// ---- Radio calls of ships (wingman commands) ----

constexpr int kShipCallCount = 7;
// The text identifier of a call (group 1), or null outside 0..6.
const char* ShipCallTextId(int call);
// The order a call gives an NPC: the AI fills its record from it.
struct ShipCallOrder {
    uint32_t commander;   // unique id of the caller
    int32_t call;
    int32_t order;        // 8 attack, 24 disable, 19 cover, 27 hijack; 0 for call 6 (cleared)
    uint32_t target;      // unique id, 0 none
    int16_t subsystem;    // -1 none
    uint8_t orderFlag;    // 1
    uint8_t orderState;   // 3
};
// Where the AI takes a commanded order: returns true when the NPC took it. For call 6 it must
// clear the command only when the caller is the NPC's current commander.
using NpcOrderSink = bool (*)(GalObj* npc, const ShipCallOrder& order);
void SetNpcOrderSink(NpcOrderSink sink);

// The call's text for a caller and its target (group 1, formatted by call).
void FormatShipCall(int call, const GalObj* caller, const GalObj* target, int16_t subsystem, char* out, int size);
// A call from a ship: nothing unless its comm rating is above 24 and the call's needs are met.
void BroadcastShipCall(int call, int shipId);
// Gives an NPC the call when it listens on one of the frequencies (call 5: always) and can
// hear (stations always); true when the order went to the AI.
bool ApplyShipCallToNpc(GalObj* npc, int call, const GalObj* caller, const GalObj* target, int16_t subsystem,
                        const int16_t* frequencies, int count);

void SendTrailResetToClients(const UniversePosition& position, int32_t distance);
void SendGadgetNameToClient(const GalObj* ship, int gadgetType);

// The simulation's HUD messages, part bursts and positional effects, sent to the players.
class PlayerMessageOutputs : public SimOutputs {
public:
    void HudMessage(const GalObj& ship, int message, const char* text) override;
    // A text that names its sender itself (a distress call): to every player ship as it stands.
    void CommToPlayers(const GalObj& sender, const char* text) override;
    void ObjectSound(const GalObj& object, int systemIndex) override;
    // Effects of the positional sound table play at their position; other kinds have no
    // message of their own.
    void Effect(const GalObj& source, int kind, const UniversePosition& at, int32_t size) override;
    // A death reaches the clients that hold the object as 9 (with the death kind) instead of 7.
    void Death(const GalObj& victim, uint32_t killer) override;
    // A kill scores through the character's ship (score list, team, limits); a character
    // without a ship keeps only its tally.
    void Score(uint16_t character, int32_t delta) override;
    // Message 12, the red flash of a hit, to the ship's client.
    void ShipHit(const GalObj& ship) override;
};
// Death kind of an object destroyed in the universe (the death records of message 9).
constexpr int16_t kDeathKindDestroyed = 1;

// Fills the frame's slots for messages 20, 37 (plain comm lines) and 121 and control actions
// 60..66.
void InstallPlayerMessageHandlers();
