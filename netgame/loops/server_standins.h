#pragma once
// ADAPTER (stand-ins until their owners land): the least of a player's entry into the game
// (message 15) and of the universe's end, so that a game can start, be joined and end before
// those parts are built. ServerInit installs the entry stand-in only into an empty hook slot and
// CloseServerGame takes it out again;
// DestroyGameUniverse is to be replaced by the universe builder's DestroyUniverse.
#include <cstdint>

// Installs the entry and listening stand-ins where the slots are empty.
void InstallServerStandIns();
// Takes out the stand-ins that are still installed.
void RemoveServerStandIns();

// Entry stand-in: reads the login record (and, from a remote client, its password), makes the
// player's ship (kind 0, id 32000 + slot) at the centre and puts the slot in the game: 1, or -1
// for a malformed login.
int StandInClientEnter(int slot, uint8_t version);

// Listening stand-in: makes sure one free slot listens on the host's game port (the port of
// the first listening slot is kept when net_game_port is 0): 0, or -1.
int StandInOpenListenSlot();
// The port the listening slots use (0 before the first one opened).
uint16_t StandInListenPort();
// Forgets the port (at the end of a hosted game).
void ResetStandInListenPort();

// Frees every object of the universe, then the registry and the generation table.
void DestroyGameUniverse();
