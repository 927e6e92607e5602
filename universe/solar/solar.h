#pragma once
// Construction and teardown of the universe: the full solar system, the training system, the
// two builds of the solar bodies only (single-player melee and hosted melee arena), and an
// empty universe for loading. The builders create the universe registry and the unique-id
// generation table, then the fixed objects in a fixed order with fixed ids, with the simulation
// generator seeded with 1 so that every build places them identically.
#include <cstdint>

#include "universe/galobj.h"
#include "universe/position.h"

// Frees every object of the universe with its blocks, the registry and the generation table.
// Nothing happens when no universe exists.
void DestroyUniverse();
// The full solar system: bodies, bases, gates, asteroids and the gate paths.
void BuildFullUniverse();
// The training system: bodies, the training base, its four gates and their paths.
void BuildTrainingUniverse();
// The bodies only, for the single-player melee; the generator is reseeded from the clock after.
void BuildGauntletUniverse();
// The bodies only, for a hosted melee arena; the generator is not reseeded.
void BuildMeleeArenaUniverse();
// An empty universe (registry and generation table) that a saved game or a server fills.
void NewEmptyUniverse();

// The backdrop index of the current system, read by the view (255 none); the builders set 0.
uint8_t& UniverseBackdrop();

// Creates the 62 solar bodies in id order; the Sun's display value is 1.
void BuildSolarBodies();

// The centre of the universe, where the Sun stands.
UniversePosition UniverseCentre();
// A position in orbit around an object (kCentre: the centre): angle in degrees or kRandomAngle,
// distance from the parent's surface in units of 10 km, with a small random tilt.
void PlaceInOrbit(int32_t parent, int32_t angle, int32_t distance, UniversePosition& out);
// The parent's position (kCentre: the centre) plus (dx, dy, dz) in units of 10 km.
void PlaceAtOffset(int32_t parent, int32_t dx, int32_t dy, int32_t dz, UniversePosition& out);

// The two templates every fixed object starts from.
enum class FixedTemplate : uint8_t { kBody, kStation };
const GalObj& BodyTemplate();
const GalObj& StationTemplate();

// Makes a fixed object at the id from a template: kind, position, model id, radius and shift,
// orientation (yaw, pitch), picture id -1, name = the text of the key in group 676, current
// status = base status.
GalObj* CreateFixedObject(int32_t id, int32_t model, int32_t radius, uint8_t shift, const char* key,
                          const UniversePosition& position, uint8_t kind, FixedTemplate from,
                          uint16_t yaw, uint16_t pitch);
// A body in orbit (radius = diameter / 2), with the model and picture of its body-table row.
GalObj* CreateMoon(int32_t id, int32_t diameter, uint8_t shift, const char* key, int32_t parent,
                   int32_t angle, int32_t distance, uint8_t kind);

// The station kind of a base model: 7 -> 61, 707 -> 3, 709 -> 2, any other -> 18.
uint8_t GetStationKindForModel(int32_t model);
// The blocks of a base (base block, auxiliary record, bays, gadgets, systems, model states).
void SetUpBase(GalObj* base, int32_t model);
// A base placed in orbit or at an offset, with a random orientation.
GalObj* CreateBaseInOrbit(int32_t id, int32_t model, const char* key, int32_t parent, int32_t angle,
                          int32_t distance);
GalObj* CreateBaseAtOffset(int32_t id, int32_t model, const char* key, int32_t parent, int32_t dx,
                           int32_t dy, int32_t dz);

// Gate kind flags: 1 jump gate (kind 40), 2 special gate (kind 41, no gate record), else node
// gate (kind 19).
constexpr int kGateFlagNode = 0;
constexpr int kGateFlagJump = 1;
constexpr int kGateFlagSpecial = 2;
// The gate record (unless the flag is 2), blast values, and a gate frequency no other gate has.
void SetUpGate(GalObj* gate, int flag, const char* node);
// A gate placed in orbit or at an offset (yaw 16384, pitch 20000).
GalObj* CreateGateInOrbit(int32_t id, int32_t model, const char* key, int32_t parent, int32_t angle,
                          int32_t distance, int flag, const char* node);
GalObj* CreateGateAtOffset(int32_t id, int32_t model, const char* key, int32_t parent, int32_t dx,
                           int32_t dy, int32_t dz, int flag, const char* node);
// An asteroid (kind 55) at an offset, with a random orientation and a size class by the offset.
GalObj* CreateAsteroid(int32_t id, int32_t model, const char* key, int32_t parent, int32_t dx,
                       int32_t dy, int32_t dz);

// A gate's frequency: its comm-receive channel in slot 0; the on flag follows it.
constexpr int kGateFrequencyChannel = 4;
inline int16_t GateFrequency(const GalObj& gate) { return gate.channels[kGateFrequencyChannel].frequency; }
// The size class of an asteroid (byte 702).
inline uint8_t AsteroidSizeClass(const GalObj& o) { return GetTailU8(o, kTailCounter); }
