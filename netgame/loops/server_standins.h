#pragma once
// ADAPTER (stand-ins until their owners land): the least of a player's entry into the game
// (message 15) and of the universe's end, so that a game can start, be joined and end before
// those parts are built. ServerInit installs the entry stand-in only into an empty hook slot and
// CloseServerGame takes it out again;
// DestroyGameUniverse is to be replaced by the universe builder's DestroyUniverse.
#include <cstdint>

// Installs the entry stand-in where its slot is empty, and the entry's listening slot.
void InstallServerStandIns();
// Takes out the stand-ins that are still installed.
void RemoveServerStandIns();

// Entry stand-in: reads the login record (and, from a remote client, its password), makes the
// player's ship (kind 0, id 32000 + slot) at the centre and puts the slot in the game: 1, or -1
// for a malformed login.
int StandInClientEnter(int slot, uint8_t version);

// Frees every object of the universe, then the registry and the generation table.
void DestroyGameUniverse();
