#pragma once
// The client's handlers of the engineering data (41) and of docking at a base (45): each reads
// the rest of its message into the client state and opens its interface. -1 when the message
// is malformed (the link is then ended by the dispatch).
#include <cstdint>

struct COMM_HANDLE;

int ClientReceiveEngineeringData(COMM_HANDLE& link, uint8_t kind);
int ClientDockedAtBase(COMM_HANDLE& link, uint8_t kind);
