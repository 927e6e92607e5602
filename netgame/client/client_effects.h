#pragma once
// The client's own effects over its mirror: the per-kind client handlers (engine and beam sounds,
// projectile flicker, missile smoke, beam rays, jump-field swirls, sparks, puffs, glows, impact
// pieces, flashes) and the spawners of free-running effect entries (id -2). Everything here is
// presentation: nothing reaches the server. Every client-only draw comes from ClientRandom().
//
// An effect entry keeps its size in the radius word (what the sprite drawing reads), its fade in
// the value word, its animation frame in the picture word and its spin in the roll; its velocity
// is the entry's motion record and its 5-byte side record the entry's auxiliary value.
#include <cstdint>

struct ClientMirror;
struct UniMicro;

// Client handlers: (entry, steps since the last frame; 0 refreshes only the sounds).
void ShipClientTick(ClientMirror* entry, int32_t steps);
void ProjectileClientTick(ClientMirror* entry, int32_t steps);
void MissileClientTick(ClientMirror* entry, int32_t steps);
void DebrisClientTick(ClientMirror* entry, int32_t steps);
void PuffTick(ClientMirror* entry, int32_t steps);
void SparkTick(ClientMirror* entry, int32_t steps);
void ImpactPieceTick(ClientMirror* entry, int32_t steps);
void BlastGlowTick(ClientMirror* entry, int32_t steps);
void FlashTick(ClientMirror* entry, int32_t steps);
void HitFlashClientTick(ClientMirror* entry, int32_t steps);
void JumpFieldClientTick(ClientMirror* entry, int32_t steps);
void ForceBeamClientTick(ClientMirror* entry, int32_t steps);
void MineBeamClientTick(ClientMirror* entry, int32_t steps);
void BeamSegmentTick(ClientMirror* entry, int32_t steps);

// Fills the client handler slots of the kind table with the handlers above (start-up).
void InstallClientEffectHandlers();

// A free-running effect of the kind at a position (client coordinates) with a velocity (1/256
// units per step): frames first..last shown period steps each, size value growing by change per
// frame, a random spin. The entry index, or -1 when the mirror has no free entry (the effect is
// dropped; an entry of a mirrored object is never taken).
int SpawnUniMicro(const int32_t position[3], const int32_t velocity[3], int16_t firstFrame, int16_t lastFrame,
                  uint8_t period, int32_t value, int8_t change, uint8_t kind);
// A spark (kind 23): life 100 falling 3 a step; flagged sparks carry fade 1.
int SpawnSpark(const int32_t position[3], const int32_t velocity[3], bool flag);
// The glow left by an ending entry of size 151 or more (kind 32, half its size).
void SpawnBlastDebris(const UniMicro& ended, const int32_t velocity[3]);
// The follow-up effect of an ending entry by its kind's impact byte.
void SpawnImpactEffects(const UniMicro& ended, const int32_t velocity[3]);
// Rows of the impact-piece table: 0..3 large, 4..6 small.
constexpr int kImpactPieceRows = 7;
void SpawnImpactPiece(int row, const UniMicro& ended, const int32_t velocity[3]);
// The flash of the server's effect message (kind 16, sprite 122) with its sound.
void SpawnKind16Effect(const int32_t position[3], int32_t value);
// 25 sparks from a model point of a mirrored object, with the burst sound; nothing when the
// object is not mirrored.
void SpawnPartBurstEffects(int32_t objectId, int32_t pointKey, const int32_t velocity[3]);

// The colour of blast glows (red, green, blue), grey at first.
void SetBlastColour(uint8_t red, uint8_t green, uint8_t blue);

// The client's own handling of the messages that carry effects: 8 (part burst), 9 (object blown
// up: moved to where it blew, the jolt, impact effects and the glow, then removed) and 10 (a
// flash at a packed position). 0, or -1 when the message does not fit.
struct COMM_HANDLE;
int ClientReceivePartBurst(COMM_HANDLE& link, uint8_t kind);
int ClientReceiveObjectBlownUp(COMM_HANDLE& link, uint8_t kind);
int ClientReceiveEffect(COMM_HANDLE& link, uint8_t kind);
