#pragma once
// The comm and sensor channels between server and client: the channel entries of an object as
// four relation groups (message 35), the reserved-channel flags (message 123), the client's
// edits of its free channels (messages 35 and 153), the comm screen (control action 53), and
// the allegiance services that the entry and the tick call.
#include <cstdint>

#include "universe/services.h"

struct COMM_HANDLE;

// One group of four entries as a relation group record, either way; the receiver answers 0,
// or -1 when the record ran past the message (the handle is then flagged).
void SendRelationGroup(const RelationEntry group[4], COMM_HANDLE& handle);
int ReceiveRelationGroup(RelationEntry group[4], COMM_HANDLE& handle);
// All 16 entries of an object, the four groups in order.
void SendAllegianceSlots(const GalObj& object, COMM_HANDLE& handle);
int ReceiveAllegianceSlots(GalObj& object, COMM_HANDLE& handle);

// Sends message 123 (the reserved-channel flags of the slot's ship) and message 35 (its
// channels); a slot without a ship is sent nothing.
void SendCommChannels(int slot, bool withFlags);

// Fills the message handlers 35, 123, 138 and 153, control action 53, the entry's allegiance
// services and the tick's point services, and zeroes the career frequencies (server start).
void InstallCommChannels();
