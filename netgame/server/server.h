#pragma once
// The server's half of a game frame and its client slots: ServerFrame reads every client's
// messages and dispatches them by kind, answers each control record with the client's picture
// of the universe (netgame/server/replication.h), drops clients whose link failed or went
// quiet, and then steps the universe.
//
// The handlers of message kinds and control actions that belong to other parts of the game are
// slots filled by their owners at start-up (SetClientMessageHandler, GetServerHooks); an empty
// slot reads its message whole, so the stream stays in step, and does nothing else.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "netgame/server/client_slot.h"

struct GalObj;

// A refused login waiting for its link to close.
struct PendingClose {
    int32_t slot;
    uint32_t frame;  // the game frame at which the link closes
};

// Frames between a refused login and the close of its link.
constexpr uint32_t kRefusedCloseDelay = 72;
// Steps without a control record after which a hosted client is dropped.
constexpr int32_t kClientTimeoutSteps = 360;
// Seconds of the frame-rate history.
constexpr int kRateHistorySeconds = 30;

struct ServerState {
    std::vector<std::unique_ptr<ClientSlot>> slots;
    int8_t rateHistory[kRateHistorySeconds];
    int32_t rateCounter = 0;        // frames counted in the current second
    uint32_t secondStart = 0;       // centiseconds at which the current second began
    bool rateStarted = false;
    uint8_t rateAverage = 25;
    bool rateClosedThisFrame = false;
    std::deque<PendingClose> pendingCloses;
    bool cutscene = false;          // a cut-scene runs: no login, no universe tick
    int32_t tickCounter = 0;        // the game clock's counter
    int32_t simStepTotal = 0;       // sum of every frame's step
    int32_t simStepBeforeTotal = 0; // sum of every frame's previous step
    int32_t hosting = 0;            // the flag of the frame that runs now
};

// The server of this program.
ServerState& Server();
// Makes count empty slots (at most kMaxClientSlots), the history filled with 25. Any slots of
// an earlier server are freed first (their links closed).
void ServerCreateSlots(int count);
// Frees every slot (links closed, mirrors freed) and the pending closes.
void ServerFreeSlots();
// The slot at an index, or null outside the table.
ClientSlot* GetClientSlot(int index);
// Index of the slot whose player object is this object, or -1.
int FindSlotOfObject(const GalObj* object);

// One server frame; hosting is 1 from the host loop (time-outs apply, refused and lost slots
// reopen for listening), 0 from the single-player loop. Returns 1.
int ServerFrame(int hosting);

// Fields that the frame reads of a message before its handler runs (in message order: the
// 32- and 16-bit integers into ints, bytes into bytes).
struct ClientMessageFields {
    int32_t ints[4] = {0, 0, 0, 0};
    uint8_t bytes[4] = {0, 0, 0, 0};
    const uint8_t* raw = nullptr;  // the raw block of kinds that carry one (125: news flags)
    int32_t rawLength = 0;
    const uint8_t* raw2 = nullptr;  // a second block (47: the repair list's GadgetPowerBlock)
    int32_t raw2Length = 0;
};

// A handler of a client message kind: reads the rest of its message (if any) from the slot's
// link and acts on it.
using ClientMessageHandler = void (*)(int slot, int kind, const ClientMessageFields& fields);
// Fills the handler slot of a message kind (null empties it).
void SetClientMessageHandler(uint8_t kind, ClientMessageHandler handler);
// The filled handler of a kind, or null.
ClientMessageHandler GetClientMessageHandler(uint8_t kind);

// A control action of an in-game player ship that the frame itself does not handle (51, 52, 53,
// 55, 60..66 ...), by action number; an empty entry does nothing.
using ControlActionHandler = void (*)(int slot, int action);
// Fills the entry of an action number 0..255 (null empties it; other numbers are ignored).
void SetControlActionHandler(int action, ControlActionHandler handler);
// The filled entry of an action number, or null (also for numbers outside 0..255).
ControlActionHandler GetControlActionHandler(int action);

// What the frame calls in other parts of the game. Every entry may stay null: the frame then
// does without (no login is taken, a leaving client's slot is simply freed, no listening slot
// is reopened, the default view update runs, no contacts, cut-scenes or plots).
struct ServerHooks {
    // The login after its version byte was read: reads the rest of message 15; 1 in game (state
    // kSlotInGame, player object set), 0 refused (the hook has sent 27 and its reason; call
    // ServerRefuseLogin), -1 the message was malformed.
    int (*clientEnter)(int slot, uint8_t version) = nullptr;
    // A client leaves: its player object and character are dealt with, then the slot is freed.
    void (*clientLeave)(int slot, int hosting) = nullptr;
    // Makes sure one slot listens for connections (hosting).
    void (*openListenSlot)() = nullptr;
    // Re-centres the view and sends every object the client sees (SendGalObjToClient).
    void (*updateClientView)(int slot) = nullptr;
    // Marks what the client sees in a frame without a picture.
    void (*markSeenObjects)(int slot) = nullptr;
    // Sends the navigation contacts while the navigation screen is open.
    void (*sendNavContacts)(int slot) = nullptr;
    // While a cut-scene runs: ends it when its film is over.
    void (*checkCutsceneEnd)() = nullptr;
    // After the universe tick: the external events and the plot tree.
    void (*afterTick)() = nullptr;
    // A line of the server message log (a text identifier of group 674 and a name).
    void (*serverLog)(const char* textId, const char* name) = nullptr;
};
ServerHooks& GetServerHooks();
// Empties every hook and message handler again (tests).
void ResetServerHooks();

// The frame's ClientLeave: the hook when filled, else the slot's links and mirror are freed
// and the slot becomes free. Safe to call for a free slot.
void ServerClientLeave(int slot);
// Queues a refused slot's close for the frame counter plus kRefusedCloseDelay.
void ServerRefuseLogin(int slot);
// The player object of a slot (null when none or gone).
GalObj* SlotPlayerObject(const ClientSlot& slot);
// The view object of a slot (null when none or gone).
GalObj* SlotViewObject(const ClientSlot& slot);
