#pragma once
// The client's handlers of the engineering data (41) and of docking at a base (45): each reads
// the rest of its message into the client state and opens its interface. -1 when the message
// is malformed (the link is then ended by the dispatch).
#include <cstdint>

struct COMM_HANDLE;

int ClientReceiveEngineeringData(COMM_HANDLE& link, uint8_t kind);
int ClientDockedAtBase(COMM_HANDLE& link, uint8_t kind);

struct ClientMirror;
// The client handler of the station kinds: the sliding sound of each moving hatch (8025, keyed,
// following it every frame) and the stop sound (8026) when a hatch comes to rest shut, or open
// after moving. The last state of each hatch lives in the entry's side record.
void StationHatchSounds(ClientMirror* entry, int32_t step);
// Fills the station kinds' client handler slot (start-up).
void InstallClientDockingHandlers();
