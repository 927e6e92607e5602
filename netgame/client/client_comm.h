#pragma once
// The client's radio: the queue of comm messages shown one after another (with the speaker's
// voice and portrait), the one-liner log of short texts, the chat line typed in flight, and the
// push-to-talk voice capture.
#include <cstdint>

#include "netgame/client/client_dispatch.h"

struct COMM_HANDLE;

constexpr int kCommItemChars = 300;
constexpr int kChatLineChars = 59;
// Frame steps a comm message without voice stays.
constexpr int32_t kCommShowSteps = 125;
// Frame steps a one-liner stays.
constexpr int32_t kOneLinerShowSteps = 240;
// The comm message sound.
constexpr uint32_t kCommSound = 8018;
// The most compressed voice bytes sent in one frame.
constexpr int kVoiceSendMax = 3000;

// One queued comm message.
struct CommMessageItem {
    int32_t voice;      // voice resource number, -1 none
    int32_t portrait;
    int32_t showTime;   // frame steps left
    char text[kCommItemChars];
    int16_t speaker;    // object id of the speaking ship
};
struct CommQueueNode {
    CommMessageItem* item;
    CommQueueNode* next;
};

// Frame steps a message stays: with a voice, its decoded size / 320 + 12; else 125.
int32_t CommShowTime(int32_t voice);
// Queues a comm message; an empty queue shows it at once.
void ClientQueueCommMessage(int voice, int portrait, const char* text, int speaker);
// Shows an item now: its voice starts, its portrait and text show, the sound plays.
void ShowCommMessage(const CommMessageItem& item);
// The front item's time runs down by steps; when it falls below 0 it is freed and the next one
// shown.
void AdvanceCommQueue(int32_t steps);
// The front item, or null.
const CommMessageItem* FrontCommMessage();
// Items in the queue.
int CommQueueLength();
// Frees every item.
void ClearCommQueue();

// The one-liner log scrolls up, the text becomes the newest line (shown), the sound plays.
void ClientAddOneLiner(const char* text);
// Starts the spoken one-liner id (its chunks are streamed by the status sounds).
void ClientStartOneLiner(int id);

// Takes the typed characters into the chat line: Backspace removes one, Enter sends the line
// (message 37) and Esc ends typing (chat mode 2), others are kept up to 59 characters.
void ClientTypeChatLine(COMM_HANDLE& link);

// Push-to-talk: capture runs while transmit is set; what it holds is scaled, metered, coded
// and sent as message 20.
void ClientSendVoice(COMM_HANDLE& link, int transmit);

// The client's own handlers of messages 20 (voice), 36 (hail), 37 (one-line text) and 65
// (comm message); null for other kinds.
ServerMessageHandler ClientCommHandler(uint8_t kind);
