#pragma once
// What a server game holds of the story code, from its start to its end: the character
// database, the shuffled ship-name pools, the cleared news record and the tracking database,
// the hooks of the universe tick and of player-ship creation that the story code fills, the
// posting of headlines, the story call sign of a new player ship and the invitation rooms.
#include <cstdint>

// Server start (new or loaded game): builds the records above and fills the hooks.
void StoryServerStart();
// Server end: frees them and empties the hooks it filled.
void StoryServerEnd();

// Posts headline slot 0..210 for a career: active, stamped now, the career's faction bit, then
// message 88 to every in-game player whose character wants the notice. False for a bad slot.
bool PostNewsHeadline(int slot, int career);

// Whether the player of a client slot may track ships: its career above 6, or its ship carries a
// tracking device (gadget type 222).
bool PlayerSlotMayTrack(int slot);
// Server handlers of message 86 (one ship's log for the 30-byte name that follows) and 135 (the
// targets, in messages of at most 32).
void ServerSendTrackingLog(int slot);
void ServerSendTrackingTargets(int slot);

// An invitation waiting room: up to eight invited players, the room's deadline, its key and the
// plot that posted it (by serial). The server holds four places for rooms.
#pragma pack(push, 1)
struct RSVPSlot {
    int32_t value;     // the invitation value
    int32_t deadline;  // game time
    int32_t state;     // 1 invited .. 4 arrived
    int32_t player;    // client slot
    uint8_t used;
};
#pragma pack(pop)
static_assert(sizeof(RSVPSlot) == 17);
constexpr int kRSVPSlots = 8;
constexpr int kRSVPPlaces = 4;

struct RSVPManager {
    RSVPSlot slots[kRSVPSlots] = {};
    int32_t roomDeadline = 0;
    int16_t key = 0;
    int32_t ownerPlot = 0;  // serial, 0 none

    // The call sign for a new player ship of the client slot and career (255: none).
    static int FindClientPseudoIndex(int slot, int career);
};
static_assert(sizeof(RSVPManager::slots) == 136);

// The room in place 0..3 (null when the place is free or outside 0..3); Set takes the room over,
// deleting the one there before.
RSVPManager* RSVPPlace(int place);
void SetRSVPPlace(int place, RSVPManager* room);
// Deletes every room (the server game's end).
void FreeRSVPPlaces();
