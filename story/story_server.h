#pragma once
// What a server game holds of the story code, from its start to its end: the character
// database, the shuffled ship-name pools, the cleared news record and the tracking database,
// the hooks of the universe tick and of player-ship creation that the story code fills, the
// posting of headlines and the story call sign of a new player ship.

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

// The least of the invitation manager that ship creation needs.
struct RSVPManager {
    // The call sign for a new player ship of the client slot and career (255: none).
    static int FindClientPseudoIndex(int slot, int career);
};
