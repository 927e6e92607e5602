/*
 * Handles hails, slash commands, docking, launches, gate jump requests, AUX key and repair edits,
 * and cut-scenes on the server. InstallDockingServer registers thin handlers for the client's
 * messages and control actions; these call the public functions, which look the slot up, change
 * the ship, its pilot state and its character, and answer on the slot's link. Docking ends by
 * beginning a trade session and launching ends it. When a cut-scene is over, the players in it go
 * through the same docking path at their career's home base. Story rules are reached through the
 * replaceable calls in g_story.
 */
#include "netgame/server/docking_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_state.h"
#include "netgame/net_log.h"
#include "netgame/server/comm_channels.h"
#include "netgame/server/navigation.h"
#include "netgame/server/player_death.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/replication_budget.h"
#include "netgame/server/server.h"
#include "netgame/server/trade_session.h"
#include "netgame/server/ship_services.h"
#include "platform/clock.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

constexpr uint32_t kPromptGroup = 674;
constexpr uint8_t kCmHail = 36, kCmCommLine = 37, kCmHailAck = 38, kCmAuxKeys = 47, kCmLaunch = 58;
constexpr uint8_t kSmEngineering = 41, kSmDocked = 45, kSmView = 57, kSmLaunched = 59, kSmFilm = 134;
constexpr int kActionCargoBays = 52, kActionGateJump = 55;
constexpr int32_t kTargetScanRange = 4488717;
constexpr int kTargetModeGiven = 7;
constexpr int kGauntletGameType = 3;
constexpr int kTrainingGameType = 4;
constexpr int32_t kCommRatingTalk = 25;
constexpr uint8_t kFilmEnd = 255;
constexpr int kAuxKeys = 5;

// The position of a word is its command number, so a word inserted near the front shifts the kCmd
// constants below. The number of words has to match kCommCommandCount: with fewer, the rest would
// be null pointers that FindCommCommand hands to strlen.
constexpr const char* kCommands[kCommCommandCount] = {
    "gate", "target", "superdock", "givemoney", "killgadget", "navlock", "hull", "capture", "immobilize",
    "assist", "genevent", "killturrets", "go", "globalmessage", "removemarines", "save", "counter++", "dist",
    "warp", "estatus", "statmod", "repair", "statusdump", "togglefastmode", "counter", "togglefastcontractmode",
    "hear", "gadgetcount", "affinity", "quit", "orbifunk", "offset", "showrep", "nexttrain", "assert",
    "setcareeroutcome", "getcareeroutcome", "checkpoint", "minisave", "miniload", "allnews", "saveecon",
    "scancheat", "runningplots", "allconv", "setvar", "getvar", "convcheat", "ignoreconvsave",
    "setmissionoutcome", "getmissionoutcome", "skipplotlog",
};
constexpr int kCmdTarget = 1, kCmdNavlock = 5, kCmdGlobalMessage = 13;

// Filled on first use by GetDockingStoryCalls, which takes a null tolerates call as the sign that
// the table is still empty.
DockingStoryCalls g_story;
// Tick at which the latest film began. There is one for the whole server, so a film started for
// another slot restarts the timeout for the slots already watching.
uint32_t g_cutsceneStart = 0;

UniverseCharacter* CharacterOf(const ClientSlot& s) {
    // An index outside 0 to 0xFFFE means that the slot has no character; callers must cope with
    // null.
    if (s.characterIndex < 0 || s.characterIndex >= 0xFFFF) return nullptr;
    return CharacterAt(s.characterIndex);
}

// Most requests pass through here, so that one arriving before the slot is in the game, or after
// it has left, is dropped without an answer.
ClientSlot* InGame(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    return s && s->state == kSlotInGame ? s : nullptr;
}

// True when the client runs in the server's own process. It decides who may send a global message
// and which flag a store point gets.
bool IsLoopBack(const ClientSlot& s) { return s.link.GetLinkKind() == kLinkInProcess; }

// Compares at most n characters and ends early at a common terminator. Equality over n is no more
// than a prefix match, so callers compare the lengths first.
bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The casts matter because tolower is undefined for negative values, which a plain char
        // above 127 can have.
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
        if (x == 0) return true;
    }
    return true;
}

// The name of an object as a bounded string.
std::string NameOf(const GalObj& o) { return std::string(o.name, strnlen(o.name, sizeof o.name)); }

// A language text of group 674; the identifier itself when the data set lacks it.
std::string PromptText(const char* id) {
    const uint32_t table = ResourceId(1, kPromptGroup);
    std::string out = id;
    if (DREXL_ResourceExists(table)) {
        if (const void* block = DREXL_RequestResource(table)) {
            const char* found = FindTextInTable(block, static_cast<size_t>(DREXL_ResourceSize(table)), id).text;
            // The text is copied while the resource is still held, as the pointer found must not
            // be used after the release below.
            if (found) out = found;
            DREXL_UnRequestResource(table);
        }
    }
    return out;
}

std::string FormatWithWord(const std::string& format, const char* word, size_t wordLength) {
    return FormatCommText(format.c_str(), word, wordLength);
}


void Answer(int slot, const char* id, const char* word = nullptr, size_t length = 0) {
    // Without a word the text skips the formatter, so a doubled percent sign in it is not reduced
    // to one.
    const std::string text = word ? FormatWithWord(PromptText(id), word, length) : PromptText(id);
    SendOneLinerToClient(slot, text.c_str());
}

// Holds the slot's pilot state for the holder's life.
class HeldPilot {
public:
    // Holds null when there is no ship or the lock gives nothing, so get() has to be tested before
    // the arrow is used.
    explicit HeldPilot(const GalObj* ship) : p_(ship ? LockPlayerPilotState(ship) : nullptr) {}
    ~HeldPilot() {
        if (p_) ReleasePlayerPilotState(p_);
    }
    // A copy would release the same pilot state a second time when it is destroyed.
    HeldPilot(const HeldPilot&) = delete;
    HeldPilot& operator=(const HeldPilot&) = delete;
    PlayerPilotState* get() const { return p_; }
    PlayerPilotState* operator->() const { return p_; }

private:
    PlayerPilotState* p_;
};

bool HiddenStoryObject(const GalObj& o) {
    // These two objects cannot be found by name while the story's hiddenBases is set. Without a
    // story state they count as visible.
    if (o.id != 116 && o.id != 117) return false;
    const ServerStoryState* story = StoryState();
    return story && story->hiddenBases != 0;
}

// Locks on to the first object in collection order whose whole name matches, ignoring case. When
// nothing matches the player gets no answer, unlike in ServerTargetByName.
void Navlock(int slot, ClientSlot& s, const char* name, size_t length) {
    if (!UniverseRegistry()) return;
    std::vector<GalObj*> all;
    CollectObjects(UniverseRegistry(), kGroupAll, all);
    for (GalObj* o : all) {
        if (HiddenStoryObject(*o)) continue;
        const std::string n = NameOf(*o);
        if (n.size() != length || !EqualNoCase(n.c_str(), name, length)) continue;
        // The selection and the name header must be in the slot before ServerNavlockSelected runs,
        // since it is given nothing but the slot number.
        s.selectedObject = o->uniqueId;
        // Clearing the field first and copying one byte less than its size keeps the name
        // terminated, however long it is.
        std::memset(s.navHeader.name, 0, sizeof s.navHeader.name);
        std::memcpy(s.navHeader.name, o->name, std::min(sizeof s.navHeader.name - 1, n.size()));
        ServerNavlockSelected(slot);
        return;
    }
}

// ---- message handlers ---------------------------------------------------------------------

void OnCommLine(int slot, int, const ClientMessageFields& f) {
    if (!f.raw || f.rawLength < 1) return;
    // The raw bytes need not end in a zero, so the length is bounded by what arrived.
    std::string text(reinterpret_cast<const char*>(f.raw), strnlen(reinterpret_cast<const char*>(f.raw),
                                                                     static_cast<size_t>(f.rawLength)));
    ServerCommCommand(slot, text.c_str());
}

void OnHail(int slot, int, const ClientMessageFields&) { ServerHandleHail(slot); }
void OnHailAck(int slot, int, const ClientMessageFields&) { ServerAckHail(slot); }
void OnLaunch(int slot, int, const ClientMessageFields&) { ServerLaunchShip(slot); }

void OnAuxKeys(int slot, int, const ClientMessageFields& f) {
    ClientSlot* s = InGame(slot);
    if (!s || !f.raw || f.rawLength < kAuxKeys) return;
    GalObj* ship = SlotPlayerObject(*s);
    if (!ship || ship->kind != 0) return;
    // The second block is optional: when it is absent or too short the repair list stays as it is
    // and the keys are still stored. A block that is refused drops the keys of the same message
    // too.
    if (f.raw2 && f.raw2Length >= static_cast<int32_t>(sizeof(GadgetPowerBlock))) {
        GadgetPowerBlock queue;
        // Copied out because raw message bytes need not be aligned for the structure.
        std::memcpy(&queue, f.raw2, sizeof queue);
        if (!ApplyRepairQueue(*ship, queue)) {
            NetLog("client slot %d: message 47 refused (repair list does not match the ship)", slot);
            return;
        }
    }
    ServerStoreAuxKeys(ship, f.raw, slot);
}

void OnCargoBays(int slot, int) { ServerSendCargoBayList(slot); }
void OnGateJump(int slot, int) { ServerRequestGateJump(slot); }

void DockAtBaseOfShip(GalObj& ship, GalObj& base) {
    // A ship that no client slot flies gives a negative slot and does not go through the player
    // docking.
    const int slot = SlotOfShip(&ship);
    if (slot >= 0) ServerDockAtBase(slot, &base);
}

void DockAtEntry(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    // When the base no longer resolves, ServerDockAtBase gets null and does nothing.
    if (ship) ServerDockAtBase(slot, GetObjectByUniqueId(ship->dockedAt));
}

GalObj* CameraViewer(const GalObj& camera) {
    // Works backwards from the camera to the ship being watched, through the viewObject that
    // MakeCameraObject stored in the slot.
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
        if (s->state == kSlotInGame && s->viewObject == camera.uniqueId) return SlotPlayerObject(*s);
    return nullptr;
}

// The death message's least form while the death path is not installed: cause 21 makes the
// docking camera, any other cause becomes the view with the player object in view.
void DeathViewStandIn(GalObj& ship, int32_t view) {
    const int slot = SlotOfShip(&ship);
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    if (view == kDockingCameraViewNumber) return SendDockingCameraView(slot);
    s->viewNumber = view;
    s->viewObject = s->playerObject;
    if (!HasRoom(*s, 2)) return;
    s->link.SendByte(kSmView);
    s->link.SendByte(static_cast<uint8_t>(view));
}

}  // namespace

// ---- comm lines and hails ------------------------------------------------------------------

std::string FormatCommText(const char* format, const char* word, size_t wordLength) {
    // Replaces the first %s by the word and %% by a single percent sign in one pass. The inserted
    // word is not scanned again, so percent signs in a player's text stay as typed. With the word
    // "abc", "No %s at 100%%" becomes "No abc at 100%". A second %s or a lone percent sign at the
    // end is copied unchanged.
    const std::string f = format ? format : "";
    // The word ends at its terminator, at wordLength or at kCommWordMax, whichever comes first, so
    // it may point into the middle of a longer line.
    const std::string w(word ? word : "", word ? std::min<size_t>(strnlen(word, wordLength), kCommWordMax) : 0);
    std::string out;
    bool used = false;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '%' && i + 1 < f.size()) {
            if (f[i + 1] == 's' && !used) {
                out += w;
                used = true;
                ++i;
                continue;
            }
            if (f[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += f[i];
    }
    // Leaves one byte for the terminator, so that the result fits a buffer of kCommTextMax bytes.
    if (out.size() >= static_cast<size_t>(kCommTextMax)) out.resize(kCommTextMax - 1);
    return out;
}

const char* CommCommandWord(int index) { return index >= 0 && index < kCommCommandCount ? kCommands[index] : nullptr; }

// Needs the exact length as well as the letters. Otherwise "counter" would match the first seven
// letters of "counter++", which stands earlier in the table.
int FindCommCommand(const char* word, int length) {
    if (!word || length <= 0) return -1;
    for (int i = 0; i < kCommCommandCount; ++i)
        if (std::strlen(kCommands[i]) == static_cast<size_t>(length) && EqualNoCase(kCommands[i], word, length)) return i;
    return -1;
}

void ServerCommCommand(int slot, const char* text) {
    ClientSlot* s = InGame(slot);
    if (!s || !text || !text[0]) return;
    // A line that starts with a slash is handled as a command and does not go out as talk, even
    // when its word is unknown.
    if (text[0] == '/') {
        const char* word = text + 1;
        const char* blank = std::strchr(word, ' ');
        // The word ends at the first blank and the rest is one argument, blanks included: "/target
        // Red Star" gives a word of length 6 and the argument "Red Star".
        const size_t wordLength = blank ? static_cast<size_t>(blank - word) : std::strlen(word);
        const int command = FindCommCommand(word, static_cast<int>(std::min<size_t>(wordLength, 1000)));
        if (command < 0) return Answer(slot, "NoKnownCommand", word, wordLength);
        const char* arg = blank ? blank + 1 : nullptr;
        const bool hasArg = arg && arg[0];
        switch (command) {
        case kCmdTarget:
            if (!hasArg) return Answer(slot, "NeedArgs");
            return ServerTargetByName(slot, arg);
        case kCmdNavlock:
            if (!hasArg) return Answer(slot, "NeedArgs");
            return Navlock(slot, *s, arg, std::strlen(arg));
        case kCmdGlobalMessage:
            // A client outside the server's process gets the same answer as one that gave no text.
            if (!hasArg || !IsLoopBack(*s)) return Answer(slot, "NeedArgs");
            return BroadcastServerMessage(arg);
        // The other words in the table are recognised but do nothing here, and they do not get the
        // unknown command answer either.
        default: return;
        }
    }
    GalObj* ship = SlotPlayerObject(*s);
    if (!ship || ship->kind != 0) return;
    const UniverseCharacter* c = CharacterOf(*s);
    // Talk needs a comm rating of at least 25 or a character with a location set, as docking does.
    // With a rating of 24 and location 0 the line is dropped silently; at a base the same ship can
    // talk.
    if (CommRating(ship) < kCommRatingTalk && !(c && c->location != 0)) return;
    int16_t frequencies[4];
    const int count = CollectTransmitFrequencies(ship, frequencies);
    SendCommToPlayers(text, ship, frequencies, count, -1, -1, -1);
}

void ServerTargetByName(int slot, const char* name) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship || ship->kind != 0 || !name) return;
    const size_t length = strnlen(name, 1000);
    SensorScan scan;
    // The scan carries the position from one call to the next, and the search covers just what
    // lies in sensor range. The first object with the full name wins.
    while (GalObj* o = NextObjectInSensorRange(ship, scan, kTargetScanRange)) {
        const std::string n = NameOf(*o);
        if (n.size() != length || !EqualNoCase(n.c_str(), name, length)) continue;
        // The pilot state is taken after a match is found and given back when the function
        // returns, so it is not held during the scan.
        HeldPilot pilot(ship);
        if (pilot.get()) SelectTargetByMode(ship, *pilot.get(), kTargetModeGiven, o);
        return;
    }
    Answer(slot, "NoTargetMatch", name, length);
}

void ServerHandleHail(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    ObjectNameRecord hailed{};
    // The record is read before the slot's state is tested, so that its bytes leave the link even
    // when the hail is then dropped.
    if (DecodeObjectName(s->link, hailed) != 0) return;
    ServerHandleHail(slot, hailed);
}

void ServerHandleHail(int slot, const ObjectNameRecord& hailed) {
    ClientSlot* s = InGame(slot);
    GalObj* hailer = s ? SlotPlayerObject(*s) : nullptr;
    if (!hailer || !UniverseRegistry()) return;
    GalObj* target = UniverseRegistry()->Find(static_cast<uint16_t>(hailed.objectId));
    if (!target || target->kind != 0 || target->characterIndex == kNoCharacter) return;
    // The hailed player must accept personal messages (the character's byte 291, which the comm
    // filters and the player list read as that switch).
    const UniverseCharacter* hailedCharacter = CharacterAt(target->characterIndex);
    if (!hailedCharacter || hailedCharacter->personalMessages == 0) return;
    // A name that fills its field has no terminator, hence the bounded length.
    const size_t sent = strnlen(hailed.name, sizeof hailed.name);
    // The number and the name must both fit. If the number has passed to another ship since the
    // client saw it, the hail is dropped instead of reaching the wrong player.
    if (NameOf(*target) != std::string(hailed.name, sent)) return;
    // 2: the hailer's first receive and transmit channels go on.
    hailer->channels[4].on = 1;
    hailer->channels[0].on = 1;
    const UniverseCharacter* c = CharacterOf(*s);
    // The two channels switched on above stay on even when the hail ends here or at the block list
    // below.
    if (CommRating(hailer) < kCommRatingTalk && !(c && c->location != 0)) return;
    const int targetSlot = SlotOfShip(target);
    ClientSlot* t = GetClientSlot(targetSlot);
    if (!t || IsPlayerSlotBlocked(targetSlot, slot)) return;
    // The pair is crossed for ServerAckHail, which puts entry 0 into channel 0 and entry 1 into
    // channel 4. If the hailer has 300 on channel 4 and 200 on channel 0, the hailed ship ends
    // with 300 on channel 0 and 200 on channel 4. A later hail overwrites the pair.
    t->hailFrequencies[0] = hailer->channels[4].frequency;
    t->hailFrequencies[1] = hailer->channels[0].frequency;
    HailRecord record{};
    std::memcpy(record.name, hailer->name, sizeof record.name);
    record.name[sizeof record.name - 1] = 0;
    record.frequencies[0] = static_cast<uint16_t>(t->hailFrequencies[0]);
    record.frequencies[1] = static_cast<uint16_t>(t->hailFrequencies[1]);
    // Room is tested for the type byte, the record and some slack together, so that the message
    // goes out whole or not at all.
    if (!HasRoom(*t, 1 + static_cast<int32_t>(sizeof record) + 8)) return;
    t->link.SendByte(kCmHail);
    EncodeHailRecord(t->link, record);
}

void ServerAckHail(int slot) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship) return;
    // Takes over the pair that the last hail left in this slot; the client's message carries no
    // frequencies of its own.
    ship->channels[0].frequency = s->hailFrequencies[0];
    ship->channels[0].on = 1;
    ship->channels[4].frequency = s->hailFrequencies[1];
    ship->channels[4].on = 1;
    // An open comm screen still shows the old channels, so they are sent again.
    if (s->interface == kIfComm && HasRoom(*s, 64)) {
        s->link.SendByte(35);
        SendAllegianceSlots(*ship, s->link);
    }
    const std::string name = NameOf(*ship);
    const std::string text = FormatWithWord(PromptText("AckHailMessage"), name.c_str(), name.size());
    // The reply goes out on the frequency just put on channel 0, which is the one the hailer had
    // on channel 4.
    const int16_t frequency = s->hailFrequencies[0];
    SendCommToPlayers(text.c_str(), ship, &frequency, 1, -1, -1, -1);
}

// ---- docking and launch ------------------------------------------------------------------

DockingStoryCalls& GetDockingStoryCalls() {
    // Setting tolerates to null brings back the whole default set on the next call, including any
    // other call that was replaced.
    if (!g_story.tolerates) ResetDockingStoryCalls();
    return g_story;
}

void ResetDockingStoryCalls() {
    // Overwrites replaced calls too. InstallDockingServer runs this, so replacements have to be
    // made after it.
    g_story.tolerates = BaseToleratesRestrictedCargo;
    g_story.confiscate = ConfiscateRestrictedCargo;
    g_story.reportContractCargo = ReportContractCargoOnDock;
    g_story.refit = RefitShipFromCustomRecord;
    g_story.baseFlags = GetStoryBaseFlags;
    g_story.itemPrice = GetItemPriceAtBase;
}

void ServerDockAtBase(int slot, GalObj* base) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    // Both the ship and the base are needed; without either, nothing of the docking takes place.
    if (!ship || !base) return;
    DockingStoryCalls& story = GetDockingStoryCalls();
    UniverseCharacter* c = CharacterOf(*s);

    // 1: the dock watches and the tracking log.
    if (ExternalEventManager* events = EventManager()) events->FireDockWatches(ship->uniqueId);
    if (const auto log = GetPilotClientLink().addShipTrackingLog) log(*ship, base, 1);
    // 2: a store point.
    const EntryServices& entry = GetEntryServices();
    // Stores the player just at objects of the base class, and only if the ship's dockedAt still
    // resolves. The last argument is 0 for a client in the server's process and 1 for the others.
    if (KindClassOf(base->kind) == kClassBase && GetObjectByUniqueId(ship->dockedAt) && entry.storePlayer)
        entry.storePlayer(ship, s->characterIndex, s->password, IsLoopBack(*s) ? 0 : 1);
    // 3: the base screen; the character is at the base.
    s->interface = kIfBase;
    // A location other than 0 also lets the player talk and hail with a weak comm rating.
    if (c) c->location = base->uniqueId;
    // 4: the base record.
    BaseEntry record{};
    record.baseId = base->id;
    std::memcpy(record.name, base->name, sizeof record.name);
    record.name[sizeof record.name - 1] = 0;
    record.baseTime = Server().tickCounter;
    record.baseKind = base->kind;
    const UniverseCharacter* baseCharacter =
        base->characterIndex != kNoCharacter ? CharacterAt(base->characterIndex) : nullptr;
    record.faction = baseCharacter ? baseCharacter->career : 0;
    story.baseFlags(record.flags);
    // 255 stands for no pending item, both in this record and in the pilot state.
    record.pendingItem = 255;
    {
        // The hold ends with this block, before the gauntlet branch below calls ServerLaunchShip,
        // which takes the pilot state itself.
        HeldPilot pilot(ship);
        if (pilot.get()) {
            pilot->flightLock = 0;
            // A pending item is handed over once and only at the base it belongs to; clearing it
            // to 255 keeps the next docking from offering it again.
            if (pilot->pendingItemBase == static_cast<int16_t>(base->id) && pilot->pendingItem != 255) {
                record.pendingItem = pilot->pendingItem;
                record.pendingItemPrice = story.itemPrice(*base, pilot->pendingItem);
                pilot->pendingItem = 255;
            }
            // 6: the pilot's condition.
            pilot->condition = 100;
        }
    }
    // 5: restricted goods.
    record.toleratesRestricted = story.tolerates(*base) ? 1 : 0;
    if (!record.toleratesRestricted) {
        // A negative answer from the call counts as nothing confiscated.
        const int32_t units = std::max<int32_t>(story.confiscate(*ship), 0);
        record.unitsConfiscated = units;
        // Worked out in 64 bits so that units times the fine cannot overflow, then held at 0: a
        // player who owes more than he has is left with no money, not with a debt.
        if (c) c->money = static_cast<int32_t>(std::max<int64_t>(int64_t{c->money} - int64_t{units} * kConfiscationFine, 0));
    }
    // 7: the gauntlet launches at once; elsewhere the base screen opens.
    if (LiveSettings().game_type == kGauntletGameType) {
        // The location and the interface are set after the launch, undoing the docked state that
        // step 3 gave them.
        ServerLaunchShip(slot);
        if (c) c->location = 0;
        s->interface = kIfFlight;
    } else if (HasRoom(*s, 80)) {
        s->link.SendByte(kSmDocked);
        EncodeBaseEntry(s->link, record);
        SendInt(s->link, c ? c->money : 0);
        s->link.SendByte(c ? c->career : 0);
    }
    // 8 to 10: the air is refilled (not the stress: 115,200 there is far past any stress limit, and
    // the docked ship would be shaken apart), contract cargo and the refit of careers 7 and 8.
    ship->base.v[kSvLifeSupport] = kLifeSupportFull;
    story.reportContractCargo(slot);
    const bool ownCareer = c && (c->career == 7 || c->career == 8);
    const bool baseCareer = baseCharacter && (baseCharacter->career == 7 || baseCharacter->career == 8);
    // Both sides must have career 7 or 8, but not the same one: a player of career 7 is refitted
    // at a base of career 8.
    if (ownCareer && baseCareer) story.refit(*ship, s->customShip);
    // 11: the trade session at this base, counted from the ship as it now stands.
    BeginTradeSession(slot);
}

void ServerLaunchShip(int slot) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship || ship->kind != 0) return;
    // Comes before any change, so a refused launch leaves the trade session open and the client on
    // its screen.
    if (!CanProceedDocking(*ship)) return;
    EndTradeSession(slot);
    if (HasRoom(*s, 1)) s->link.SendByte(kSmLaunched);
    if (LiveSettings().game_type == kTrainingGameType) CountTrainingLaunch();
    GalObj* base = GetObjectByUniqueId(ship->dockedAt);
    {
        HeldPilot pilot(ship);
        if (pilot.get()) {
            if (LiveSettings().game_type != kTrainingGameType) {
                pilot->autopilotOn = 1;
                // A target the pilot already has is kept; the base is filled in only when there is
                // none.
                if (pilot->target == 0 && base) pilot->target = base->uniqueId;
            }
            pilot->mainPower = 1;
        }
        ReapplyGadgetToggles(ship);
        if (base) {
            // The ship claims its place and enters the flying out state before the stage point is
            // chosen, and the placement comes last because it depends on that choice.
            ClaimDockingSlot(*base, ship->id);
            ship->dockingState = kDockFlyingOut;
            if (pilot.get()) {
                uint8_t family = pilot->launchPointKind;
                SelectDockingStagePoint(*ship, *base, family);
                // Written back so that a change the selection makes to the launch point kind is
                // kept.
                pilot->launchPointKind = family;
            }
            PlaceShipAtDockingPoint(*ship, *base);
        }
    }
    // A slot already in the docking camera view keeps its camera; otherwise a second object would
    // be made for it.
    if (s->viewNumber != kDockingCameraViewNumber) MakeCameraObject(slot);
}

GalObj* MakeCameraObject(int slot) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship) return nullptr;
    GalObj* camera = NewObject(&ship->position, 57, -1);
    if (!camera) return nullptr;
    std::memcpy(camera->name, ship->name, sizeof camera->name);
    // The previous position and orientation start equal to the current ones, so the new camera
    // shows no movement in its first step.
    camera->prevPosition = ship->position;
    camera->orientation = camera->prevOrientation = ship->orientation;
    camera->radius = ship->radius;
    camera->resendFlag = 1;
    camera->characterIndex = kNoCharacter;
    camera->ownerCharacter = kNoCharacter;
    // With neither a model nor a frame, IsVisibleAtDistance does not judge the camera by its
    // radius. Its own client is still sent it, because the view object counts as fully visible.
    camera->modelId = -1;
    camera->frame = -1;
    for (ShipStatus* st : {&camera->base, &camera->current}) {
        st->v[kSvHull] = 255;
        st->v[kSvMaxHull] = 100;
    }
    camera->velocity[0] = camera->velocity[1] = camera->velocity[2] = 0;
    camera->yawRate = camera->pitchRate = camera->rollRate = 0;
    // CameraViewer finds the camera's player through this field, and the next
    // ServerUpdateClientView sees the changed view object and flushes the client's models.
    s->viewObject = camera->uniqueId;
    s->viewNumber = kDockingCameraViewNumber;
    if (HasRoom(*s, 2)) {
        s->link.SendByte(kSmView);
        s->link.SendByte(kDockingCameraViewNumber);
    }
    return camera;
}

void SendDockingCameraView(int slot) { MakeCameraObject(slot); }

// ---- gate jump, engineering, AUX keys --------------------------------------------------------

int GateJumpHudCode(const GateJumpFindings& f) {
    // The first finding that fails picks the message, so the order is part of the rule: later
    // findings mean nothing until the earlier ones hold. -1 means that there is nothing to tell
    // the player.
    if (!f.navLock) return 14;
    if (!f.gateNearLock) return 10;
    if (!f.gateNearShip) return 9;
    if (f.sameOrShortRoute) return 11;
    if (f.activateResult == 1) return 12;
    if (f.activateResult == 2) return 40;
    return -1;
}

void ServerRequestGateJump(int slot) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship || ship->kind != 0) return;
    GateJumpFindings f;
    GalObj* lock = nullptr;
    GatePathRecord route{};
    {
        HeldPilot pilot(ship);
        if (pilot.get()) {
            lock = GetObjectByUniqueId(pilot->navigationLock);
            std::memcpy(&route, pilot->route, sizeof route);  // the route the lock planned
        }
    }
    f.navLock = lock != nullptr;
    GalObj* lockGate = lock ? FindNearestGate(*lock) : nullptr;
    f.gateNearLock = lockGate != nullptr;
    // Not looked up when the lock has no gate. gateNearShip is then false as well, but
    // GateJumpHudCode tests the lock's gate first and answers 10, not 9.
    GalObj* shipGate = f.gateNearLock ? FindNearestGate(*ship) : nullptr;
    f.gateNearShip = shipGate != nullptr;
    if (shipGate && lockGate) {
        // A route of one hop or none counts as too short, which also ensures that hops[0] and
        // hops[1] are both part of the route when they are read below.
        f.sameOrShortRoute = shipGate == lockGate || route.hopCount <= 1;
        if (!f.sameOrShortRoute && UniverseRegistry()) {
            GalObj* first = UniverseRegistry()->Find(static_cast<uint16_t>(route.hops[0].gate));
            GalObj* second = UniverseRegistry()->Find(static_cast<uint16_t>(route.hops[1].gate));
            UniverseCharacter* c = CharacterOf(*s);
            if (first && second && c) f.activateResult = ActivateGateJump(*c, *first, *second);
        }
    }
    const int n = GateJumpHudCode(f);
    if (n >= 0) SendHudMessageToClient(n, nullptr, ship);
}

void ServerSendCargoBayList(int slot) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship) return;
    s->interface = kIfEngineering;
    GadgetEntry entries[kGadgetBlockEntries];
    const int count = CopyGadgetEntries(ship, entries, kGadgetBlockEntries);
    std::vector<uint8_t> bays;
    if (ship->baysHandle && ship->bayCount) {
        // Bounded by the ship's count and by what the handle really holds: a count of 5 over a
        // block of 3 records gives 3.
        const int32_t n = std::min<int32_t>(ship->bayCount, DREXL_HandleSize(ship->baysHandle) / int32_t(sizeof(BayRecord)));
        const auto* b = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
        // The list holds positions in the gadget list, not bay numbers; a gadget is listed when
        // its bay is of the cargo class.
        for (int i = 0; i < count; ++i)
            if (b && entries[i].bay < n && b[entries[i].bay].bayClass == kBayCargo) bays.push_back(static_cast<uint8_t>(i));
        if (b) DREXL_UnRequest(b);
    }
    AuxKeyBlock aux{};
    GadgetPowerBlock repair{};
    {
        HeldPilot pilot(ship);
        if (pilot.get()) {
            std::memcpy(aux.keys, pilot->auxDevices, sizeof aux.keys);
            // The plus sign passes a copy of the field to clamp, which takes its arguments by
            // reference. The clamp keeps the loop inside the entries of the block.
            const int32_t n = std::clamp<int32_t>(+pilot->repairCount, 0, kPowerEntrySlots);
            repair.count = n;
            for (int i = 0; i < n; ++i) {
                repair.entries[i].index = pilot->repairList[i].gadgetType;
                repair.entries[i].power = pilot->repairList[i].wantedCondition;
            }
        }
    }
    // Counts the whole message before the first byte goes out. With 4 bays and 2 repair entries
    // that is 2 + 4 + 16 + 4 + 6 + 64 = 96 bytes.
    if (!HasRoom(*s, 2 + static_cast<int32_t>(bays.size()) + 16 + 4 + 3 * repair.count + 64)) return;
    s->link.SendByte(kSmEngineering);
    s->link.SendByte(static_cast<uint8_t>(bays.size()));
    if (!bays.empty()) s->link.Send(bays.data(), static_cast<int32_t>(bays.size()));
    EncodeAuxKeys(s->link, aux);
    EncodeGadgetPowerStates(s->link, repair);
}

void ServerStoreAuxKeys(GalObj* ship, const uint8_t bindings[5], int slot) {
    if (!ship || !bindings) return;
    ClientSlot* s = GetClientSlot(slot);
    GadgetEntry entries[kGadgetBlockEntries];
    const int count = CopyGadgetEntries(ship, entries, kGadgetBlockEntries);
    uint8_t keys[kAuxKeys];
    // A key holds a position in the ship's gadget list, and anything past its end becomes 255,
    // unbound. With 12 gadgets, 11 is kept and 12 turns into 255.
    for (int k = 0; k < kAuxKeys; ++k) keys[k] = bindings[k] < count ? bindings[k] : 255;
    // Keys are positions, so they fit the custom design only if its gadgets have the same types in
    // the same places. The design may have more gadgets after those; one gadget that differs
    // leaves nextAuxDevices alone.
    bool sameDesign = s != nullptr;
    if (s) {
        const int designCount = std::min<int>(s->customShip.gadgetCount, 128);
        for (int i = 0; i < count && sameDesign; ++i)
            sameDesign = i < designCount && s->customShip.gadgets[i].type == entries[i].type;
    }
    HeldPilot pilot(ship);
    if (!pilot.get()) return;
    std::memcpy(pilot->auxDevices, keys, sizeof keys);
    if (sameDesign) std::memcpy(pilot->nextAuxDevices, keys, sizeof keys);
}

bool ApplyRepairQueue(GalObj& ship, const GadgetPowerBlock& queue) {
    // The whole queue is checked before anything is written, so a refusal leaves the pilot's list
    // untouched. An empty queue passes and empties the list.
    if (queue.count < 0 || queue.count > kRepairQueueMax) return false;
    HeldPilot pilot(&ship);
    if (!pilot.get()) return false;
    const int32_t own = std::clamp<int32_t>(+pilot->repairCount, 0, 128);
    for (int32_t i = 0; i < queue.count; ++i) {
        const GadgetPowerEntry& e = queue.entries[i];
        if (e.power > 100) return false;
        bool known = false;
        // The client may reorder or drop entries but not add a gadget type that is not in the
        // pilot's list.
        for (int32_t j = 0; j < own && !known; ++j) known = pilot->repairList[j].gadgetType == e.index;
        if (!known) return false;
    }
    // With types 4, 7 and 9 in the list and a queue of 9 and 4, the list becomes 9 and 4 with a
    // count of 2, and 7 drops out.
    for (int32_t i = 0; i < queue.count; ++i) {
        pilot->repairList[i].gadgetType = queue.entries[i].index;
        pilot->repairList[i].wantedCondition = queue.entries[i].power;
    }
    pilot->repairCount = queue.count;
    BuildWeaponList(&ship, *pilot.get());
    return true;
}

// ---- cut-scenes ------------------------------------------------------------------------------

void ServerStartCutscene(int slot, int film) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    // A player object of kind 28 is replaced by a ship first, as CheckCutsceneEnd docks only
    // characters whose ship is of kind 0.
    if (GalObj* player = SlotPlayerObject(*s); player && player->kind == 28) {
        s->respawnByte = 1;
        RespawnPlayerShip(*player);
    }
    // This value marks the slot as watching. CheckCutsceneEnd waits until no slot in the game has
    // it any more.
    s->interface = kIfFilm;
    if (HasRoom(*s, 2)) {
        s->link.SendByte(kSmFilm);
        s->link.SendByte(static_cast<uint8_t>(film));
    }
    Server().cutscene = true;
    CutsceneStepFlag = 1;  // the loops step 1 and do not wait while the film runs
    g_cutsceneStart = plat::CentisecondTicks();
}

void CheckCutsceneEnd() {
    // Ends the film for the whole server once no slot watches, or at the timeout. It does not test
    // whether a film is running, so it must be called only during one: otherwise it would go
    // straight on to docking the players.
    const bool timedOut = plat::CentisecondTicks() - g_cutsceneStart >= kCutsceneTimeout;
    bool watching = false;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame || s->interface != kIfFilm) continue;
        if (timedOut) {
            NetLog("client slot %d: cut-scene timed out", i);
            // Taking the slot off the film screen lets the pass go on to the ending below in the
            // same call.
            s->interface = kIfFlight;
        } else {
            watching = true;
        }
    }
    if (watching) return;
    Server().cutscene = false;
    CutsceneStepFlag = 0;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        UniverseCharacter* c = CharacterOf(*s);
        // From here on it no longer matters who watched: each in-game slot whose character is past
        // state 2 gets the end message and, if its ship and home base are found, is docked.
        if (!c || c->state <= 2) continue;
        if (HasRoom(*s, 2)) {
            s->link.SendByte(kSmFilm);
            s->link.SendByte(kFilmEnd);
        }
        GalObj* ship = GetObjectByUniqueId(c->ship);
        if (!ship || ship->kind != 0) continue;
        const int32_t home = FindCareerHomeBase(c->career);
        {
            // Given back before the docking, which takes the pilot state itself.
            HeldPilot pilot(ship);
            if (!pilot.get()) continue;
            SetPlayerLocation(ship, *pilot.get(), home, c->career);
        }
        // A career without a home base gives a negative number; the player then keeps the location
        // set above and is not docked.
        GalObj* base = home >= 0 && UniverseRegistry() ? UniverseRegistry()->Find(static_cast<uint16_t>(home)) : nullptr;
        if (base) ServerDockAtBase(i, base);
    }
}

// ---- installation and the client's requests ---------------------------------------------------

void InstallDockingServer() {
    ResetDockingStoryCalls();
    SetClientMessageHandler(kCmHail, OnHail);
    SetClientMessageHandler(kCmCommLine, OnCommLine);
    SetClientMessageHandler(kCmHailAck, OnHailAck);
    SetClientMessageHandler(kCmAuxKeys, OnAuxKeys);
    SetClientMessageHandler(kCmLaunch, OnLaunch);
    SetControlActionHandler(kActionCargoBays, OnCargoBays);
    SetControlActionHandler(kActionGateJump, OnGateJump);
    GetServerHooks().checkCutsceneEnd = CheckCutsceneEnd;
    GetEntryServices().serverDockAtBase = DockAtEntry;
    PilotClientLink& link = GetPilotClientLink();
    link.dockAtBase = DockAtBaseOfShip;
    link.cameraViewer = CameraViewer;
    // Fills the place only when it is empty, so a death path installed earlier is kept.
    if (!link.sendShipDeath) link.sendShipDeath = DeathViewStandIn;
    SetDockingCameraMaker(SendDockingCameraView);
}

void SendHailRequest(COMM_HANDLE& link, const ObjectNameRecord& hailed) {
    // The same message number serves both ways with different contents: the client sends the name
    // and number of the hailed object, the server sends the hailer's name and two frequencies.
    link.SendByte(kCmHail);
    EncodeObjectName(link, hailed);
}

void SendHailAck(COMM_HANDLE& link) { link.SendByte(kCmHailAck); }

void SendCommCommand(COMM_HANDLE& link, const char* text) {
    link.SendByte(kCmCommLine);
    // Null goes out as an empty line, which ServerCommCommand ignores.
    SendString(link, text ? text : "");
}

void SendLaunchRequest(COMM_HANDLE& link) { link.SendByte(kCmLaunch); }
