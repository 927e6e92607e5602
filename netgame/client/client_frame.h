#pragma once
// The client's frame: GameClient applies every message the server has sent, in order, until
// the end-of-frame message, and then runs the client's own frame work (input into the control
// record, motion of the mirrored objects, drawing). A message the client cannot read (a kind it
// has no handler for, an id outside its mirror, a record that does not fit) ends the
// connection with a log line; it never writes outside the mirror.
#include <cstdint>
#include <string>

#include "media/services.h"

// One client frame; remote is 0 from the single-player loop, 1 from the host and client loops.
// 1 to go on; 0 when the game is to end (link closed, server's goodbye, silence on a remote
// link, a protocol error, or the frame work asked to quit).
int GameClient(int remote);

// The client's own frame work after message 14; 1 to go on, 0 to quit.
using ClientFrameWorkFn = int (*)(int remote);
// Installs the frame work (null puts the basic one back).
void SetClientFrameWork(ClientFrameWorkFn work);
// The basic frame work, until the full one is installed: ends on QuitGameFlag; builds the control record (neutral, or from
// the installed control source) unless one waits; sends it on the in-process link or leaves it
// waiting for the server's request on a remote one; turns each mirror entry's movement into
// its step velocity.
int BasicClientFrameWork(int remote);

// Answers a waiting control request of the server during a long frame (the full frame work
// fills it; nothing waits in the basic one).
void ClientPumpControls();

// Where the built-in frame work takes its control record from (null: the neutral record).
using ClientControlSource = void (*)(ControlRecord& record);
void SetClientControlSource(ClientControlSource source);

// Why the last connection was ended by the client for a message it could not read ("" none).
const std::string& ClientProtocolError();
// Clears the protocol error text (at each connect).
void ClearClientProtocolError();

// Ticks without an end-of-frame message after which a remote game ends.
constexpr uint32_t kClientSilenceTicks = 1500;
// Outstanding and frame limits of the unasked control record.
constexpr int32_t kMaxUnaskedOutstanding = 20;
constexpr uint32_t kUnaskedFrameGap = 100;
