#pragma once
// The comm and sensor channels of universe objects: which slots a career reserves (the static
// allegiance table keyed by allegiance class and career), each career's secret pair of
// frequencies in the server's game record and their periodic re-roll, and the switches that
// contracts and hostility turn on and off.
//
// Channel layout of GalObj::channels: entries 0..3 comm transmit, 4..7 comm receive, 8..11
// sensor transmit, 12..15 sensor receive; entry i of each group belongs to slot i.
#include <cstddef>
#include <cstdint>

#include "universe/galobj.h"

struct UniverseCharacter;

#pragma pack(push, 1)
// One row of the allegiance table (37 bytes).
struct AllegianceRow {
    int32_t allegianceClass;  // 0
    uint8_t career;           // 4: 0 any
    int32_t commKinds[4];     // 5
    int32_t sensorKinds[4];   // 21
};

// A career's frequency words in the server's game record (8 bytes). The writers keep both comm
// words equal and both sensor words equal.
struct CareerFrequencyWords {
    uint16_t commReceive;
    uint16_t commTransmit;
    uint16_t sensorReceive;
    uint16_t sensorTransmit;
};
#pragma pack(pop)
static_assert(sizeof(AllegianceRow) == 37);
static_assert(offsetof(AllegianceRow, sensorKinds) == 21);
static_assert(sizeof(CareerFrequencyWords) == 8);

constexpr int kAllegianceRowCount = 15;
// The channel groups.
constexpr int kCommTransmit = 0, kCommReceive = 4, kSensorTransmit = 8, kSensorReceive = 12;
// The highest frequency a channel holds.
constexpr int16_t kMaxChannelFrequency = 9999;
// The start plot under which slot 0 of both sides is an open channel for everybody.
constexpr int32_t kOpenChannelStartPlot = 10620;
// Frames between re-rolls of the career frequencies.
constexpr uint32_t kCareerRerollFrames = 43200;

// The static table, in lookup order.
const AllegianceRow* AllegianceTable();

// Allegiance class of an object kind: 0 player ship, 1 bases and capital ships, 2 NPC ships,
// 3 everything else.
int AllegianceClassOfKind(uint8_t kind);
// The row for a class and career: the first with both, else the first of the class with
// career 0.
const AllegianceRow& FindAllegianceRow(int allegianceClass, uint8_t career);

// The server's allegiance part of the game record: the frequency words of careers 1, 3, 7 and
// 8 and the start plot chosen when the game was set up.
struct AllegianceGameRecord {
    CareerFrequencyWords careers[4];  // careers 1, 3, 7, 8
    int32_t startPlot = 0;
};
AllegianceGameRecord& ServerAllegianceRecord();
// Zeroes the career words (server start); the start plot is left as the setup chose it.
void ResetCareerFrequencies();
// The words of a career, or null for careers without any (0, 2 and the rest).
CareerFrequencyWords* CareerFrequencies(int career);

// Is slot kind 3, 4 or 5: a channel the career keeps for itself.
inline bool IsReservedSlotKind(int32_t kind) { return kind >= 3 && kind <= 5; }
// The slot kind that governs a channel entry (0..15): the comm kinds for entries 0..7, the
// sensor kinds for 8..15.
int32_t SlotKindOfChannel(const GalObj& object, int channel);

// The career of the character an object belongs to (0 when it has none).
uint8_t ObjectCareer(const GalObj& object);

// Fills the slot kinds and all 16 entries for the character's career (null: career 0).
void InitObjectAllegiance(GalObj& object, const UniverseCharacter* character);
// After a change of career or owner: new slot kinds; only slots whose previous kind was 4 or 5
// are filled again (by their new kind), the rest keep their entries.
void ReapplyObjectAllegiance(GalObj& object, const UniverseCharacter* character);
// New random pairs for careers 7, 8 and 1 (in that order), stored and applied to their pilots.
void RerollCareerRelations();
// Applies a comm and a sensor frequency to every pilot of the career (characters in state 3 or
// 4 with a ship): both entries of their kind 4 and 5 slots; stores the pair when store is set.
void SetCareerRelationValues(int career, bool store, int16_t comm, int16_t sensor);
// The receive frequencies of the object's private (kind 7) slots; outputs left alone without.
void GetRandomRelationValues(const GalObj& object, int16_t* comm, int16_t* sensor);
// Switches both entries of every kind-4 slot on (or off); frequencies stay.
void SetCareerHostility(GalObj& object);
void ClearCareerHostility(GalObj& object);
// 1 for every object but a player ship; for a player ship its pilot's auto-frequency byte.
int GetPilotRelationFlag(const GalObj& object);
// Contract frequencies: kind 3 slots, and kind 2 slots when the relation flag allows, switch
// both entries on with the frequency of their side.
void SetConditionalRelations(GalObj& object, int16_t comm, int16_t sensor);
// out[i] = 1 when comm slot i is reserved (kind 3, 4 or 5), out[4 + i] likewise for sensor
// slot i.
void GetAllegianceKindFlags(const GalObj& object, uint8_t out[8]);
// Stores a channel entry that a client sent for its own ship: refused (false) for an index
// outside 0..15 and for reserved slots, whose entries stay the server's; the frequency is
// clamped to 0..9999 and the flag to 0 or 1.
bool StoreClientChannel(GalObj& ship, int channel, const RelationEntry& entry);
