#pragma once
// The game's copies of the asteroid field cell: the field objects (resource 620), the drawing
// template (621) and an 8 KB work block. Both ends of a game need them (the server's collision,
// the client's drawing); in single player both ends run in one process, so the copies are
// shared: each end takes them once at its start and gives them back once at its end, and the
// last to give them back frees them, so the next game copies them anew.
#include <cstdint>

// Bytes of the work block.
constexpr int32_t kFieldWorkBytes = 8192;

// Takes the copies, making them when no end holds them yet (a missing resource is fatal).
void AcquireFieldObjects();
// Gives the copies back; the last holder frees them. Giving back more than was taken does
// nothing.
void ReleaseFieldObjects();
// Number of ends holding the copies now.
int FieldObjectHolders();

// Handles of the three blocks (0 while no end holds them).
uint16_t FieldObjectsHandle();
uint16_t FieldTemplateHandle();
uint16_t FieldWorkHandle();
