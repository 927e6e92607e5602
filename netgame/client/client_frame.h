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

// The client's frame work: quit, the dead or alive view, contact pruning, the control record
// (chat modes, wingman digits), the comm queue, the action keys, voice, step velocities, the
// kind handlers with own-motion compensation, drawing, force feedback and sound. 1 to go on, 0
// to quit.
int ClientFrameWork(int remote);

// Answers a waiting control request of the server during a long frame: once per tick, when a
// control record waits and the next message is the request (24), the record goes at once.
void ClientPumpControls();

// Turns the own velocity's fractions into whole movement: per axis the carry takes the low 8
// bits of the velocity, the movement is the velocity without them plus the carry's whole part,
// and the carry keeps its fraction.
void UpdateOwnMotionCarry(const int32_t velocity[3], int32_t carry[3], int32_t movement[3]);

// Shows HUD message n with an empty text on the client (the cockpit HUD fills it; null shows
// nothing).
using ClientHudMessageFn = void (*)(int message);
void SetClientHudMessage(ClientHudMessageFn show);
// The player's screenshot key (action 86) after its HUD message: set by the flight view.
using ClientScreenshotFn = void (*)();
void SetClientScreenshot(ClientScreenshotFn take);
// Shows HUD message n through the installed function (nothing while none is installed).
void ShowClientHudMessage(int message);

// Chat modes of the flight view.
enum ChatMode : uint8_t { kChatFlying = 0, kChatTyping = 1, kChatReleasing = 2, kChatWingman = 3 };

// Where the built-in frame work takes its control record from (null: the neutral record).
using ClientControlSource = void (*)(ControlRecord& record);
void SetClientControlSource(ClientControlSource source);
// The installed control source (null: the frame work polls the program's translator).
ClientControlSource GetClientControlSource();

// Why the last connection was ended by the client for a message it could not read ("" none).
const std::string& ClientProtocolError();
// Clears the protocol error text (at each connect).
void ClearClientProtocolError();

// Ticks without an end-of-frame message after which a remote game ends.
constexpr uint32_t kClientSilenceTicks = 1500;
// Outstanding and frame limits of the unasked control record.
constexpr int32_t kMaxUnaskedOutstanding = 20;
constexpr uint32_t kUnaskedFrameGap = 100;
