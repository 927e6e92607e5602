#pragma once
// Moving an object through a gate: from the entry object (a gate or a jump field) to the exit.
#include <cstdint>

struct GalObj;

// Moves a ship that reached the entry object (a gate or a jump field) to the exit gate: the
// clamped offset it had within the entry, out along the exit's heading. Returns 0.
int TransferThroughGate(GalObj& object, GalObj& entry, GalObj& exit);

struct UniverseCharacter;

// The first gate (class 6) listening on this gate frequency, or null.
GalObj* FindGateByFrequency(int frequency);
// The fee of a jump between two gates (0 unless both are system gates), at most the money's range.
int32_t GetGateJumpFee(const GalObj& from, const GalObj& to);
// Opens a jump from the source gate to the destination: 0 opened, 1 a gate is closed or busy, 2 the
// character cannot pay.
int ActivateGateJump(UniverseCharacter& character, GalObj& source, GalObj& destination);
// As ActivateGateJump toward the gate listening on the frequency; 255 when none or the source itself.
int ActivateGateJumpTo(UniverseCharacter& character, GalObj& source, int frequency);
// Places an object at another, flying out along its heading (wingmen keep their offset).
void EmergeAtObject(GalObj& object, GalObj& other);
void EmergeAtObjectOffset(GalObj& object, GalObj& other, int32_t x, int32_t y, int32_t z);

// What makes the jump fields of a jump (CreateJumpField when null): tests see the requests.
using JumpFieldMaker = GalObj* (*)(GalObj& at, GalObj& linked, bool active, int kind);
void SetJumpFieldMaker(JumpFieldMaker maker);
