/*
 * Carries texts, sounds, flashes, radio speech and ship calls to the clients, and takes the voice,
 * comm line and ship call messages they send. Radio traffic leaves on a ship's channels 0 to 3 and
 * is heard on channels 4 to 7. A comm text passes from SendCommToPlayers through SendCommMessage,
 * which tests reception and adds the sender's tag, to SendNpcCommMessage, which writes it to the
 * slot. The senders ask HasRoom for the whole message before its first byte, so a full queue drops
 * a message instead of cutting it. The hop counter and the order sink are set from outside and may
 * be null.
 */
#include "netgame/server/player_messages.h"

#include "netgame/scores.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/langtext.h"
#include "netgame/codec.h"
#include "netgame/net_log.h"
#include "netgame/scores.h"
#include "netgame/server/replication.h"
#include "netgame/server_log.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// The row index is the sound number that message 11 carries, so moving a row changes which sound a
// client is told to play.
constexpr PositionalSoundEntry kSoundTable[kPositionalSounds + 1] = {
    {61, 22050, 64, 128, 100000},    {62, 22050, 64, 128, 100000},    {63, 22050, 64, 128, 100000},
    {84, 22050, 64, 128, 20000},     {83, 22050, 64, 128, 20000},     {150, 22050, 64, 128, 20000},
    {3002, 22050, 64, 128, 20000},   {3004, 22050, 64, 128, 20000},   {8000, 22050, 64, 128, 20000},
    {8001, 22050, 64, 128, 20000},   {8002, 22050, 64, 128, 20000},   {8003, 22050, 64, 128, 20000},
    {8004, 22050, 64, 128, 20000},   {8005, 22050, 64, 128, 20000},   {8006, 22050, 64, 128, 20000},
    {8007, 22050, 64, 128, 20000},   {8009, 22050, 64, 128, 20000},   {8010, 22050, 64, 128, 20000},
    {8027, 22050, 64, 128, 20000},   {104, 22050, 64, 128, 200000},   {0xFFFF, 0, 0, 0, 0},
};

// The row index is the call number used by ShipCallTextId, FormatShipCall and ApplyShipCallToNpc.
// Fifteen bytes just hold the longest name, the 14 letters of COMMDestroySys, and its closing
// zero.
constexpr char kShipCallIds[kShipCallCount][15] = {"COMMDestroy", "COMMDestroySys", "COMMDisable", "COMMCover",
                                                    "COMMCoverTgt", "COMMHijack",    "COMMIgnore"};

// Kind of a spectator's player object.
constexpr uint8_t kSpectatorKind = 50;
// Text groups of the server's own texts.
constexpr uint32_t kCommTextGroup = 1;
constexpr uint32_t kPromptGroup = 674;
// Reach of a radio call among the NPCs around the caller.
constexpr int32_t kShipCallReach = 1000000;

// While null, GetGateHopCount falls back to comparing positions.
GateHopCounter g_hopCounter = nullptr;
// While null, no call becomes an order and ApplyShipCallToNpc returns false.
NpcOrderSink g_orderSink = nullptr;

// Message bytes a slot must have free in its outgoing queue; false drops the message.
bool HasRoom(ClientSlot& s, int32_t bytes) {
    if (s.state != kSlotInGame || s.link.outputOverflow || !s.link.outgoing.buffer) return false;
    // The comparison is strict, so one byte stays free: with 100 bytes of queue and 90 used, a
    // message of 9 passes and one of 10 is dropped.
    return s.link.outgoing.size - s.link.outgoing.Count() > bytes;
}

// Copies a text into a field of size bytes, cut to fit.
void CopyCut(char* out, int size, const char* text) {
    std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : "");
}

// The approximate distance between two objects' positions, or -1 when they are farther apart
// than a 32-bit vector holds.
int32_t DistanceBetween(const UniversePosition& a, const UniversePosition& b) {
    int32_t v[3];
    // Callers must test for the negative result as well as for their upper limit, or an object out
    // of reach would pass as a very near one.
    if (!RelativeVector(v, a, b)) return -1;
    return ApproxLength3D(v[0], v[1], v[2]);
}

UniverseCharacter* CharacterOfObject(const GalObj* object) {
    if (!object || object->characterIndex == kNoCharacter) return nullptr;
    return CharacterAt(object->characterIndex);
}

UniverseCharacter* CharacterOfSlot(const ClientSlot& s) {
    if (s.characterIndex < 0 || s.characterIndex >= 0xFFFF) return nullptr;
    return CharacterAt(s.characterIndex);
}

bool AtBase(const UniverseCharacter* c) { return c && c->location != 0; }

// A language text copied into out; the identifier itself when the data set lacks the text
// (the server goes on with a readable stand-in).
void LanguageText(uint32_t group, const char* id, char* out, int size) {
    const uint32_t table = ResourceId(1, group);
    const char* found = nullptr;
    const void* block = nullptr;
    if (DREXL_ResourceExists(table)) {
        block = DREXL_RequestResource(table);
        if (block) found = FindTextInTable(block, static_cast<size_t>(DREXL_ResourceSize(table)), id).text;
    }
    // The found text points into the resource block, so it is copied before the block is given
    // back.
    CopyCut(out, size, found ? found : id);
    if (block) DREXL_UnRequestResource(table);
}

// The caller's pilot state values a call needs: target, targeted subsystem.
struct CallerPilot {
    // The defaults mean no target and no subsystem; they are also what a ship without a lockable
    // pilot state yields.
    uint32_t target = 0;
    int16_t subsystem = -1;
};

CallerPilot ReadCallerPilot(const GalObj* ship) {
    CallerPilot c;
    if (ship->kind != 0) return c;  // an NPC leader's targets live in the AI record
    if (const PlayerPilotState* p = LockPlayerPilotState(ship)) {
        c.target = p->target;
        c.subsystem = p->targetSubsystem;
        ReleasePlayerPilotState(p);
    }
    return c;
}

// Shared by the plot and the ordinary character lines. A plot line skips the radio test and takes
// its portrait from the ship; an ordinary one needs a character at a base or a ship that is not
// mute, and shows the character's own portrait.
void SendCommLineOfCharacter(const CommLine* lines, int n, int character, int hopRange, bool plot) {
    if (!lines || n < 0) return;
    UniverseCharacter* c = CharacterAt(character);
    if (!c || c->state != 3) return;
    GalObj* ship = GetObjectByUniqueId(c->ship);
    if (!plot && !AtBase(c) && CommRating(ship) < kCommRatingMute + 1) return;
    int16_t frequencies[4];
    const int count = ship ? CollectTransmitFrequencies(ship, frequencies) : 0;
    const int32_t group = CommLineGroup(lines[n].name);
    // A name without a readable number has no text group, so nothing is sent, not even the
    // identifier.
    if (group < 0) return;
    char text[kCommTextMax];
    LanguageText(static_cast<uint32_t>(group), lines[n].name, text, sizeof text);
    const int picture = plot ? GetCommPortraitId(ship) : c->portrait;
    SendCommToPlayers(text, ship, frequencies, count, lines[n].voice, picture, hopRange);
}

// Message 20 of a client: the block the frame read.
void OnVoiceBlock(int slot, int, const ClientMessageFields& f) { ServerRelayVoice(slot, f.raw, f.rawLength); }

// Message 121 of a client: the call is always the slot's own ship's.
void OnShipCall(int slot, int, const ClientMessageFields& f) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s || s->state != kSlotInGame) return;
    const GalObj* ship = SlotPlayerObject(*s);
    if (!ship || ship->kind != 0) return;
    // The client chooses only the call number; BroadcastShipCall checks its range.
    BroadcastShipCall(f.bytes[0], ship->id);
}

// Message 37 of a client: a plain comm line goes out on the ship's transmit frequencies. A
// line beginning with "/" is a command, answered by the comm commands.
void OnCommLine(int slot, int, const ClientMessageFields& f) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s || s->state != kSlotInGame || !f.raw || f.rawLength < 1) return;
    const char* text = reinterpret_cast<const char*>(f.raw);
    if (text[0] == '/' || text[0] == 0) return;
    GalObj* ship = SlotPlayerObject(*s);
    if (!ship || ship->kind != 0) return;
    // A mute ship may still speak while its character is at a base.
    if (CommRating(ship) < kCommRatingMute + 1 && !AtBase(CharacterOfSlot(*s))) return;
    int16_t frequencies[4];
    const int count = CollectTransmitFrequencies(ship, frequencies);
    // The three -1 values mean no voice, no picture and no limit in gate hops.
    SendCommToPlayers(text, ship, frequencies, count, -1, -1, -1);
}

void OnCallAction(int slot, int action) {
    ClientSlot* s = GetClientSlot(slot);
    const GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    // Actions 60 to 66 map to calls 0 to 6, so action 63 is call 3.
    if (ship) BroadcastShipCall(action - 60, ship->id);
}

}  // namespace

const PositionalSoundEntry* PositionalSoundTable() { return kSoundTable; }

// A slot counts only while it is in game; in any other state the ship yields -1, which the senders
// treat as nobody to send to.
int SlotOfShip(const GalObj* ship) {
    if (!ship) return -1;
    const int slot = FindSlotOfObject(ship);
    ClientSlot* s = GetClientSlot(slot);
    return s && s->state == kSlotInGame ? slot : -1;
}

// A null object rates 0. Callers take ratings up to and including kCommRatingMute as unable to use
// the radio.
int32_t CommRating(const GalObj* object) {
    return object ? GetGadgetKindRating(kGkDevice, object, kAnyGadget, kAnyGadget) : 0;
}

// The flags belong to the receiver and are indexed by the sender's slot. A sender without a slot,
// such as an NPC, comes in as -1 and is never blocked.
bool IsPlayerSlotBlocked(int receiverSlot, int senderSlot) {
    const ClientSlot* r = GetClientSlot(receiverSlot);
    if (!r || senderSlot < 0 || senderSlot >= kMaxClientSlots) return false;
    return r->blockFlags[senderSlot] != 0;
}

bool IsShipPlayerBlocked(const GalObj* receiver, const GalObj* sender) {
    if (!receiver || !sender || sender->kind != 0) return false;
    return IsPlayerSlotBlocked(SlotOfShip(receiver), SlotOfShip(sender));
}

// Two forms share the message number. With a text, message 3 carries the number, a length byte and
// the characters without a closing zero, so "Hi" takes 5 bytes; with a null or empty text, message
// 4 carries the number alone.
void SendHudMessageToClient(int message, const char* text, const GalObj* ship) {
    ClientSlot* s = GetClientSlot(SlotOfShip(ship));
    if (!s) return;
    if (text && text[0]) {
        // The length is cut before it is used for the room test, the length byte and the copy, so
        // the three agree.
        const size_t n = std::min<size_t>(std::strlen(text), kHudTextMax);
        if (!HasRoom(*s, static_cast<int32_t>(n) + 3)) return;
        s->link.SendByte(3);
        s->link.SendByte(static_cast<uint8_t>(message));
        s->link.SendByte(static_cast<uint8_t>(n));
        s->link.Send(text, static_cast<int32_t>(n));
    } else {
        if (!HasRoom(*s, 2)) return;
        s->link.SendByte(4);
        s->link.SendByte(static_cast<uint8_t>(message));
    }
}

void SendIncomingWarningToClient(const GalObj* ship) {
    if (ship && ship->kind == 0) SendHudMessageToClient(8, nullptr, ship);
}

void SendForceFeedbackToClient(const GalObj* ship, int waveform) {
    if (!ship || ship->kind != 0) return;
    ClientSlot* s = GetClientSlot(SlotOfShip(ship));
    if (!s || !HasRoom(*s, 2)) return;
    s->link.SendByte(18);
    s->link.SendByte(static_cast<uint8_t>(waveform));
}

void SendObjectSoundToClients(const GalObj* object, int systemIndex) {
    if (!object) return;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        const GalObj* player = SlotPlayerObject(*s);
        if (!player) continue;
        const int32_t d = DistanceBetween(object->position, player->position);
        // A distance of 0 leaves out the object's own pilot, and -1 a player too far away to
        // measure. The four bytes are the message number, the two-byte object id and the system
        // index.
        if (d <= 0 || d >= 50000 || !HasRoom(*s, 4)) continue;
        s->link.SendByte(8);
        SendShort(s->link, static_cast<int16_t>(object->id));
        s->link.SendByte(static_cast<uint8_t>(systemIndex));
    }
}

// The position is worked out anew for each client, relative to that player's ship. A player whose
// character is at a base hears nothing.
void SendEffectToClients(const UniversePosition& position, int soundNumber) {
    if (soundNumber < 0 || soundNumber >= kPositionalSounds) return;
    const int32_t range = kSoundTable[soundNumber].range;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        if (AtBase(CharacterOfSlot(*s))) continue;
        const GalObj* player = SlotPlayerObject(*s);
        if (!player) continue;
        int32_t v[3];
        if (!RelativeVector(v, position, player->position)) continue;
        // The limit is strict: with a range of 20000, a player at 19999 gets the sound and one at
        // 20000 does not.
        if (ApproxLength3D(v[0], v[1], v[2]) >= range || !HasRoom(*s, 8)) continue;
        s->link.SendByte(11);
        EncodeLogVector(s->link, v);
        s->link.SendByte(static_cast<uint8_t>(soundNumber));
    }
}

void SendFlashEffectToClients(const GalObj* object) {
    if (!object) return;
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        const GalObj* player = SlotPlayerObject(*s);
        if (!player) continue;
        int32_t v[3];
        if (!RelativeVector(v, object->position, player->position)) continue;
        const int64_t d = ApproxLength3D(v[0], v[1], v[2]);
        // Sends the flash only where it would look larger than about one unit, and a distance of 0
        // is settled first to avoid dividing by it. With a radius of 100 the quotient is 1280000 /
        // (2 * d), which must reach 2, so the flash is sent up to a distance of 320000. The 64-bit
        // product keeps a large radius from overflowing.
        const bool seen = d == 0 || (static_cast<int64_t>(object->radius) + 900) * 1280 / (2 * d) > 1;
        if (!seen || !HasRoom(*s, 8)) continue;
        s->link.SendByte(10);
        EncodeLogVector(s->link, v);
        // The radius travels in hundreds, rounded down: 1250 is sent as 12.
        s->link.SendByte(static_cast<uint8_t>(object->radius / 100));
    }
}

void SendOneLinerToClient(int slot, const char* text) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    char cut[kCommTextMax];
    CopyCut(cut, sizeof cut, text);
    // The room is measured on the cut text, which is what is sent.
    if (!HasRoom(*s, static_cast<int32_t>(std::strlen(cut)) + 4)) return;
    s->link.SendByte(37);
    SendString(s->link, cut);
}

void BroadcastServerMessage(const char* text) {
    char heading[kCommTextMax];
    LanguageText(kPromptGroup, "ServerMessage", heading, sizeof heading);
    char line[kCommTextMax];
    // Heading and text are joined before the cut, so an overlong message loses its end and keeps
    // its heading.
    CopyCut(line, sizeof line, (std::string(heading) + " " + (text ? text : "")).c_str());
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        const GalObj* player = SlotPlayerObject(*s);
        if (!player || player->kind == kSpectatorKind) continue;
        SendOneLinerToClient(i, line);
    }
}

// The last step of a comm text: it applies the receiver's block list and writes message 65 with
// voice, picture, text and sender id. An id of 0 or less means no sender, which skips the block
// test.
void SendNpcCommMessage(int slot, int voice, int picture, const char* text, int senderId) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    GalObj* sender = UniverseRegistry() && senderId > 0 ? UniverseRegistry()->Find(static_cast<uint16_t>(senderId))
                                                        : nullptr;
    if (sender && IsPlayerSlotBlocked(slot, SlotOfShip(sender))) return;
    char cut[kCommTextMax];
    CopyCut(cut, sizeof cut, text);
    if (!HasRoom(*s, static_cast<int32_t>(std::strlen(cut)) + 9)) return;
    s->link.SendByte(65);
    SendShort(s->link, static_cast<int16_t>(voice));
    SendShort(s->link, static_cast<int16_t>(picture));
    SendString(s->link, cut);
    SendShort(s->link, static_cast<int16_t>(senderId));
}

// Walks the four listening channels in order and returns the first open one that matches, or -1.
// With channel 4 off, channel 5 on 120 and a list of 300 and 120, the result is 120. A count of -1
// accepts the first open channel whatever its frequency; a count of 0 matches nothing.
int FindMatchingFrequency(const GalObj* ship, const int16_t* frequencies, int count) {
    if (!ship) return -1;
    for (int c = 4; c < 8; ++c) {
        const RelationEntry& e = ship->channels[c];
        if (!e.on) continue;
        if (count == -1) return e.frequency;
        for (int i = 0; i < count && frequencies; ++i)
            if (frequencies[i] == e.frequency) return e.frequency;
    }
    return -1;
}

// Packs the frequencies of the open transmit channels to the front and returns how many there are.
// The rest of the array is left unwritten, so callers must pass the count along with it.
int CollectTransmitFrequencies(const GalObj* object, int16_t out[4]) {
    int n = 0;
    for (int c = 0; c < 4; ++c)
        if (object->channels[c].on) out[n++] = object->channels[c].frequency;
    return n;
}

// Delivers one comm text to one ship. With a frequency list the ship must listen on a matching
// channel and not be mute; a null list means a direct message that skips both tests. NPC ships
// have no client slot, so for them nothing is sent.
void SendCommMessage(GalObj* ship, const char* text, const GalObj* sender, const int16_t* frequencies, int count,
                     int voice, int picture) {
    if (!ship) return;
    int frequency = -1;
    if (frequencies) {
        frequency = FindMatchingFrequency(ship, frequencies, count);
        if (frequency < 0 || CommRating(ship) <= kCommRatingMute) return;
    }
    // The echo of a caller's own call comes through here with sender and ship the same, and must
    // not make the pilot its own last caller.
    if (sender && sender != ship) {
        if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
            p->lastCaller = sender->uniqueId;
            ReleasePlayerPilotState(p);
        }
    }
    char line[kCommTextMax];
    char tag[48];
    // A sender Ann heard on frequency 120 gives "Ann [0120]: ". A direct message has no frequency,
    // so the -1 shows as [-001]. A name is cut to 30 characters, which keeps the tag within its 48
    // bytes.
    if (sender) std::snprintf(tag, sizeof tag, "%.30s [%04d]: ", sender->name, frequency);
    else if (frequencies) std::snprintf(tag, sizeof tag, "[%04d]: ", frequency);
    else tag[0] = 0;
    CopyCut(line, sizeof line, (std::string(tag) + (text ? text : "")).c_str());
    if (IsShipPlayerBlocked(ship, sender)) return;
    const int slot = SlotOfShip(ship);
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    // A client with its voice flag off gets the text without the voice number, and a missing
    // picture goes out as 0.
    SendNpcCommMessage(slot, s->voiceFlag ? voice : -1, picture == -1 ? 0 : picture, line, sender ? sender->id : 0);
}

// Offers a text to the player ships one by one; SendCommMessage decides whether each can hear it.
// The line of a player is logged once, before delivery, whether or not anyone receives it.
void SendCommToPlayers(const char* text, const GalObj* sender, const int16_t* frequencies, int count, int voice,
                       int picture, int hopRange) {
    if (sender && sender->kind == 0) {
        // A player's line goes to the server message log (the console and statistics window).
        char line[kServerLogLineBytes];
        std::snprintf(line, sizeof line, "%.30s: %s", sender->name, text ? text : "");
        LogServerText(line);
    }
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    ObjectIterator it(universe, kGroupO);
    while (GalObj* o = it.Next()) {
        if (hopRange != -1 && sender) {
            int hops = GetGateHopCount(sender, o);
            // Hops are halved with the remainder dropped before the comparison: a range of 1
            // reaches ships 3 hops away (3 / 2 is 1) but not 4. An unknown route counts as 0 hops,
            // so those ships still get the text. Without a sender the range has no effect.
            if (hops < 0) hops = 0;
            if (hopRange < hops / 2) continue;
        }
        if (o->kind == 0) SendCommMessage(o, text, sender, frequencies, count, voice, picture);
    }
}

void BroadcastCommMessage(const char* text) {
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        GalObj* player = SlotPlayerObject(*s);
        if (!player || player->kind == kSpectatorKind) continue;
        // With neither sender nor frequencies the text needs no radio, carries no tag and passes
        // the block lists.
        SendCommMessage(player, text, nullptr, nullptr, 0, -1, -1);
    }
}

// The picture is a base number plus the character's career: career 3 gives 10627 for the station
// kinds and 10635 for other objects. The bases lie 8 apart, so a career of 8 on a station would
// run into the other range. An object without a character gets the base itself.
int GetCommPortraitId(const GalObj* object) {
    if (!object) return -1;
    const uint8_t k = object->kind;
    const bool station = k == 2 || k == 3 || k == 18 || k == 47 || k == 61;
    int id = station ? 10624 : 10632;
    if (const UniverseCharacter* c = CharacterOfObject(object)) id += c->career;
    return id;
}

// Reads the number that starts at the fourth character and drops its last three digits to find the
// group. A number of 12345 gives 12 and so group 10213; one below 1000 gives group 1. The values
// 106 and 107 have groups outside the regular run and are tested before the sum. A short name or a
// missing digit gives -1.
int32_t CommLineGroup(const char* name) {
    if (!name || std::strlen(name) < 4) return -1;
    const char* digits = name + 3;
    if (*digits < '0' || *digits > '9') return -1;
    const long n = std::strtol(digits, nullptr, 10) / 1000;
    if (n == 0) return 1;
    if (n == 106) return 10460;
    if (n == 107) return 10461;
    return static_cast<int32_t>(n + 10201);
}

void SendPlotCommLine(const CommLine* lines, int n, int character, int hopRange) {
    SendCommLineOfCharacter(lines, n, character, hopRange, true);
}

void SendCharacterCommLine(const CommLine* lines, int n, int character, int hopRange) {
    SendCommLineOfCharacter(lines, n, character, hopRange, false);
}

// Passes one voice block to the player ships that listen on a frequency the speaker transmits on.
// Both ships must have a working radio, and the receiver must have voice switched on and not have
// blocked the speaker's slot.
void ServerRelayVoice(int slot, const uint8_t* bytes, int32_t length) {
    if (!bytes || length < 1 || length > kMaxVoiceBlockBytes) return;
    ClientSlot* from = GetClientSlot(slot);
    if (!from || from->state != kSlotInGame) return;
    const GalObj* sender = SlotPlayerObject(*from);
    if (!sender || CommRating(sender) <= kCommRatingMute) return;
    int16_t frequencies[4];
    const int count = CollectTransmitFrequencies(sender, frequencies);
    if (count == 0 || !UniverseRegistry()) return;
    ObjectIterator it(UniverseRegistry(), kGroupO);
    // The speaker is not left out of the walk: a ship that also listens on its own transmit
    // frequency can get its block back.
    while (GalObj* o = it.Next()) {
        if (o->kind != 0 || CommRating(o) <= kCommRatingMute) continue;
        if (FindMatchingFrequency(o, frequencies, count) < 0) continue;
        const int to = SlotOfShip(o);
        ClientSlot* r = GetClientSlot(to);
        // The four extra bytes are the message number, the speaker's slot and the two-byte length.
        if (!r || !r->voiceFlag || IsPlayerSlotBlocked(to, slot) || !HasRoom(*r, length + 4)) continue;
        r->link.SendByte(20);
        r->link.SendByte(static_cast<uint8_t>(slot));
        SendShort(r->link, static_cast<int16_t>(length));
        r->link.Send(bytes, length);
    }
}

void SetGateHopCounter(GateHopCounter counter) { g_hopCounter = counter; }

// Without an installed counter the answer is only 0 or -1: 0 when the offset between the two
// objects fits a 32-bit vector, else -1. Callers must therefore accept a negative count.
int GetGateHopCount(const GalObj* a, const GalObj* b) {
    if (!a || !b) return -1;
    if (g_hopCounter) return g_hopCounter(a, b);
    int32_t v[3];
    return RelativeVector(v, a->position, b->position) ? 0 : -1;
}

const char* ShipCallTextId(int call) { return call >= 0 && call < kShipCallCount ? kShipCallIds[call] : nullptr; }

void SetNpcOrderSink(NpcOrderSink sink) { g_orderSink = sink; }

// Builds the text of a call from the language data. The loaded text serves as a format only after
// its placeholders have been counted; otherwise it is copied unchanged. An unknown call leaves the
// output empty.
void FormatShipCall(int call, const GalObj* caller, const GalObj* target, int16_t subsystem, char* out, int size) {
    (void)caller;
    (void)subsystem;
    out[0] = 0;
    const char* id = ShipCallTextId(call);
    if (!id) return;
    char format[kCommTextMax];
    LanguageText(kCommTextGroup, id, format, sizeof format);
    const char* name = target ? target->name : "";
    char targetName[31];
    CopyCut(targetName, sizeof targetName, name);
    // Each call's text takes its names in a known order; a text with another count of "%s"
    // is shown as it stands.
    int wanted = 0;
    // Call 1 names a part and a target, calls 0, 2 and 4 a target only, and calls 3, 5 and 6
    // nothing. These counts must match the arguments handed to snprintf below.
    if (call == 1) wanted = 2;
    else if (call == 0 || call == 2 || call == 4) wanted = 1;
    // Counts the "%s" marks and steps over "%%". Any other conversion throws the count far below
    // zero, because it would make snprintf read an argument that is not passed.
    int found = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] != '%') continue;
        if (p[1] == 's') ++found;
        else if (p[1] == '%') ++p;
        else found = -100;
    }
    // On a mismatch the text is shown with its percent signs as they are, which loses the names
    // but never reads a missing argument.
    if (found != wanted) {
        CopyCut(out, size, format);
        return;
    }
    // The subsystem's point name (an empty name while the model points carry no names).
    const char* part = "";
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    if (wanted == 2) std::snprintf(out, static_cast<size_t>(size), format, part, targetName);
    else if (wanted == 1) std::snprintf(out, static_cast<size_t>(size), format, targetName);
    else CopyCut(out, size, format);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

// Turns a heard call into an order for one NPC and returns what the sink answers. The NPC must
// listen on one of the frequencies, and anything but a station needs a working radio as well.
bool ApplyShipCallToNpc(GalObj* npc, int call, const GalObj* caller, const GalObj* target, int16_t subsystem,
                        const int16_t* frequencies, int count) {
    if (!npc || !caller || call < 0 || call >= kShipCallCount) return false;
    // Call 5 goes straight to its target, so it does not depend on a shared frequency.
    if (call != 5 && FindMatchingFrequency(npc, frequencies, count) < 0) return false;
    const bool station = RegistryGroupOfKind(npc->kind) == 1;
    if (!station && CommRating(npc) <= kCommRatingMute) return false;
    ShipCallOrder order{};
    order.commander = caller->uniqueId;
    order.call = call;
    order.orderFlag = 1;
    order.orderState = 3;
    order.subsystem = -1;
    // The caller's target is the default; call 3 and the last case of the switch replace it.
    order.target = target ? target->uniqueId : 0;
    // Calls 0 and 1 give the same order 8, and call 1 adds the subsystem. Calls 3 and 4 share
    // order 19 but differ in its target: the caller itself for 3, the caller's target for 4. Call
    // 6 falls to the default and clears both order and target.
    switch (call) {
        case 0: order.order = 8; break;
        case 1: order.order = 8; order.subsystem = subsystem; break;
        case 2: order.order = 24; break;
        case 3: order.order = 19; order.target = caller->uniqueId; break;
        case 4: order.order = 19; break;
        case 5: order.order = 27; break;
        default: order.order = 0; order.target = 0; break;
    }
    return g_orderSink ? g_orderSink(npc, order) : false;
}

// Carries out a call: it reads the caller's target, formats the text, shows it to the players and
// hands the order to the NPCs around. A caller with a mute radio gets nothing sent.
void BroadcastShipCall(int call, int shipId) {
    if (call < 0 || call >= kShipCallCount || !UniverseRegistry() || shipId < 0 || shipId > 0xFFFF) return;
    GalObj* ship = UniverseRegistry()->Find(static_cast<uint16_t>(shipId));
    if (!ship || CommRating(ship) <= kCommRatingMute) return;
    int16_t frequencies[4];
    const int count = CollectTransmitFrequencies(ship, frequencies);
    const CallerPilot pilot = ReadCallerPilot(ship);
    GalObj* target = GetObjectByUniqueId(pilot.target);
    // Calls 3 and 6 work without a target. ReadCallerPilot gives an NPC caller no target, so only
    // these two calls go through for one.
    if ((call == 0 || call == 2 || call == 4 || call == 5) && !target) return;
    if (call == 1 && (!target || pilot.subsystem < 0)) return;
    char text[kCommTextMax];
    FormatShipCall(call, ship, target, pilot.subsystem, text, sizeof text);
    // Call 5 is private: only the target hears it, as a text for a player or as an order for an
    // NPC of kind 1, and a player caller gets a copy of the text. The null frequency list makes
    // both texts direct.
    if (call == 5) {
        if (target->kind == 0) SendCommMessage(target, text, ship, nullptr, 0, -1, -1);
        else if (target->kind == 1) ApplyShipCallToNpc(target, call, ship, target, pilot.subsystem, frequencies, count);
        if (ship->kind == 0) SendCommMessage(ship, text, ship, nullptr, 0, -1, -1);
        return;
    }
    SendCommToPlayers(text, ship, frequencies, count, -1, -1, -1);
    ObjectIterator it(UniverseRegistry(), kGroupS | kGroupO);
    while (GalObj* o = it.Next()) {
        // The caller is in the groups being walked and must not take its own order.
        if (o == ship) continue;
        const bool station = RegistryGroupOfKind(o->kind) == 1;
        const bool npcShip = o->kind == 1 || o->kind == 47 || o->kind == 56;
        if (!station && !npcShip) continue;
        const int32_t d = DistanceBetween(o->position, ship->position);
        // The negative test drops objects too far away to measure, which would otherwise pass the
        // upper limit.
        if (d < 0 || d > kShipCallReach) continue;
        // An object hostile to the caller ignores the call; a neutral attitude of 0 is enough to
        // obey.
        if (GetObjectAttitude(o, ship) < 0) continue;
        ApplyShipCallToNpc(o, call, ship, target, pilot.subsystem, frequencies, count);
    }
}

void SendTrailResetToClients(const UniversePosition& position, int32_t distance) {
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (s->state != kSlotInGame) continue;
        const GalObj* player = SlotPlayerObject(*s);
        if (!player) continue;
        const int32_t d = DistanceBetween(position, player->position);
        // A player exactly at the position, or exactly at the distance, is included; only an
        // unmeasurable or greater distance is left out.
        if (d < 0 || d > distance || !HasRoom(*s, 1)) continue;
        s->link.SendByte(13);
    }
}

void SendGadgetNameToClient(const GalObj* ship, int gadgetType) {
    if (!ship || ship->kind != 0) return;
    ClientSlot* s = GetClientSlot(SlotOfShip(ship));
    if (!s || !HasRoom(*s, 2)) return;
    s->link.SendByte(145);
    s->link.SendByte(static_cast<uint8_t>(gadgetType));
}

// Until this has run, the voice, comm line and ship call messages and control actions 60 to 66 do
// not reach the handlers above.
void InstallPlayerMessageHandlers() {
    SetClientMessageHandler(20, &OnVoiceBlock);
    SetClientMessageHandler(37, &OnCommLine);
    SetClientMessageHandler(121, &OnShipCall);
    for (int a = 60; a <= 66; ++a) SetControlActionHandler(a, &OnCallAction);
}

void PlayerMessageOutputs::HudMessage(const GalObj& ship, int message, const char* text) {
    SendHudMessageToClient(message, text, &ship);
}

void PlayerMessageOutputs::CommToPlayers(const GalObj&, const char* text) {
    // The ship is not passed on: with no sender and no frequencies the text reaches the player
    // ships directly, untagged and without a radio test.
    SendCommToPlayers(text, nullptr, nullptr, 0, -1, -1, -1);
}

void PlayerMessageOutputs::ObjectSound(const GalObj& object, int systemIndex) {
    SendObjectSoundToClients(&object, systemIndex);
}

void PlayerMessageOutputs::Effect(const GalObj&, int kind, const UniversePosition& at, int32_t) {
    // The effect kind is used directly as the sound number, so kinds outside the sound table are
    // dropped.
    if (kind >= 0 && kind < kPositionalSounds) SendEffectToClients(at, kind);
}

void PlayerMessageOutputs::Death(const GalObj& victim, uint32_t) {
    MarkGalObjChanged(&victim);
    AddDeadShipData(&victim, kDeathKindDestroyed);
}

// A kill or self-kill scores through the character's ship (the score list, teams and limits);
// a character without a ship keeps only its tally.
void PlayerMessageOutputs::Score(uint16_t character, int32_t delta) {
    UniverseCharacter* c = CharacterAt(character);
    if (!c) return;
    const GalObj* ship = GetObjectByUniqueId(c->ship);
    // The ship must still carry this character, or the points would go to whoever has it now.
    if (ship && ship->characterIndex == character) {
        AddObjectScore(*ship, delta);
        return;
    }
    c->frags += delta;
}

void PlayerMessageOutputs::ShipHit(const GalObj& ship) {
    if (ship.kind != 0) return;
    ClientSlot* s = GetClientSlot(SlotOfShip(&ship));
    // The message is a single byte without fields, so the client learns that it was hit but not by
    // whom or how hard.
    if (s && HasRoom(*s, 1)) s->link.SendByte(kSmShipHit);
}
