#pragma once
// The client's handlers of server messages, one slot per kind. The kinds whose effect is the
// client frame's own (own ship, object updates and removals, target, resets, pings, control
// requests, views, cargo scan, frame rate, ship systems, model changes) are handled here; the
// slots of kinds whose effect belongs to the screens, sound, effects and stations are filled
// by their owners. Until then a kind whose wire form is fixed here is read whole and ignored,
// so the stream stays in step; a kind that no client handler reads (message_kinds.h) is
// consumed alone; a kind with fields but no reader yet cannot be read past and ends the
// connection (logged).
#include <cstdint>

#include "media/services.h"

struct COMM_HANDLE;

// Reads the rest of one message of the kind from the link and applies it. 0, or -1 when the
// message does not fit what the client holds (the connection is then ended).
using ServerMessageHandler = int (*)(COMM_HANDLE& link, uint8_t kind);

// Fills the handler slot of a kind; null puts the client's own handler (or none) back.
void SetServerMessageHandler(uint8_t kind, ServerMessageHandler handler);
// The handler of a kind: the filled slot, else the client's own, else null.
ServerMessageHandler GetServerMessageHandler(uint8_t kind);
// Empties every filled slot again (tests).
void ResetServerMessageHandlers();

// Sends message 1 with the record and flushes; counts it as an outstanding control record.
void SendClientControlRecord(COMM_HANDLE& link, const ControlRecord& record);
