#pragma once
// The client's handler of the dead-player marker (kind 28): while the marker is mirrored the
// client forgets what belonged to the lost ship's flight.
#include <cstdint>

struct ClientMirror;

// Empties the client's contract listing, clears the flag byte (18) of the ten HUD lines and
// frees every comm message waiting in the queue.
void ClearClientOnDeath(ClientMirror* entry, int32_t step);
// Fills the marker kind's client handler slot (start-up).
void InstallClientDeathHandlers();
