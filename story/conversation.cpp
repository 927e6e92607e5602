// Conversations on both sides, what an NPC offers a player, and the server's requests of
// conversations (101, 102) and bounties (127, 128, 129).
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/contracts.h"
#include "story/plot/external_events.h"
#include "story/plot/plot.h"
#include "story/social.h"
#include "universe/services.h"

// ---- Conversation ----

Conversation::Conversation(const char* name, int number) : name_(name ? name : ""), number_(number) {}
// The loaded options and the name are held by value, so their members free them and nothing is
// given back by hand.
Conversation::~Conversation() = default;

// The script parsed here lives only for this call. The other overload copies the conversation it
// finds into data_, so nothing points back into the script or the resource bytes afterwards.
void Conversation::LoadFromScript(const void* records, int count) {
    FreeOptions();
    ConversationScript script;
    if (records && count > 0 && script.Parse(records, static_cast<size_t>(count))) LoadFromScript(script);
}

void Conversation::LoadFromScript(const ConversationScript& script) {
    FreeOptions();
    if (const ConversationData* d = script.Find(name_.c_str(), number_)) data_ = *d;
}

// A saved state replaces all 32 bytes whatever options are loaded. Without one, the options have
// to be loaded first, because their open flags decide which bytes get 10; on an empty conversation
// the bytes all stay at zero.
void Conversation::ResetAttributes(const uint8_t* saved) {
    if (saved) {
        std::memcpy(attributes_, saved, sizeof attributes_);
        return;
    }
    std::memset(attributes_, 0, sizeof attributes_);
    for (int i = 0; i < OptionCount() && i < kConversationAttributes; ++i)
        if (data_.options[static_cast<size_t>(i)].open) attributes_[i] = static_cast<uint8_t>(std::min(255, attributes_[i] + 10));
}

// Each option is gated by the attribute byte of its own index: an option at the starting value 10
// passes at level 10 and fails at level 11. An option past the 32 attributes is reported as
// unavailable, not read out of bounds.
bool Conversation::IsOptionAvailable(int option, int level) const {
    return Valid(option) && option < kConversationAttributes && attributes_[option] >= level;
}

int Conversation::GetOptionKind(int option) const { return Valid(option) ? data_.options[static_cast<size_t>(option)].kind : 0; }

int Conversation::LineCount(int option) const {
    return Valid(option) ? static_cast<int>(data_.options[static_cast<size_t>(option)].lines.size()) : 0;
}

// LineCount gives 0 for an option out of range, so the single check on line also keeps a bad
// option from being indexed.
int Conversation::LineValue(int option, int line) const {
    if (line < 0 || line >= LineCount(option)) return 0;
    return data_.options[static_cast<size_t>(option)].lines[static_cast<size_t>(line)].value;
}

// The pointer leads into data_ and holds only until the next load or FreeOptions.
const char* Conversation::LineText(int option, int line) const {
    if (line < 0 || line >= LineCount(option)) return "";
    return data_.options[static_cast<size_t>(option)].lines[static_cast<size_t>(line)].text.c_str();
}

const char* Conversation::OptionLabel(int option) const {
    return Valid(option) ? data_.options[static_cast<size_t>(option)].label : "";
}

void Conversation::ApplyOption(int option) {
    if (!Valid(option) || option >= kConversationAttributes) return;
    // Cleared before the plus bytes are added, so an option can open itself again: with 10 in its
    // own plus byte and 0 in its minus byte it ends at 10, not at its old value plus 10.
    attributes_[option] = 0;
    const ConversationOption& o = data_.options[static_cast<size_t>(option)];
    for (int i = 0; i < kConversationAttributes; ++i) {
        // The sum is held to 255 before the minus byte comes off, so the order matters: 250 plus
        // 20 is held at 255, and minus 10 gives 245, where a single clamp at the end would give
        // 255.
        int v = attributes_[i] + o.plus[i];
        v = v > 255 ? 255 : v;
        v -= o.minus[i];
        attributes_[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
}

// Only the script data goes; the name, number and attribute bytes stay, so a reload finds the same
// conversation again.
void Conversation::FreeOptions() { data_ = ConversationData{}; }

// ---- What an NPC offers ----

namespace {

// Conversations offered to each player character in this game, by (name, number).
std::set<std::pair<int, std::pair<std::string, int32_t>>> g_offered;

// Cuts a fixed-width name at its first zero or at the field's end, so a field without a closing
// zero is not read past and stray bytes after the zero do not spoil a comparison.
std::string Key(const char* name) { return std::string(name, strnlen(name, kConversationNameBytes)); }

// Null states go with a count of 0, so loops over the block simply do not run and Release does
// nothing; callers need no separate check.
struct StateBlock {
    ConversationState* states = nullptr;
    int count = 0;
};

// The player's conversation states (locked; give back with Release).
StateBlock LockStates(const UniverseCharacter& player) {
    StateBlock b;
    if (player.state != 4 || player.auxHandle == 0 || player.conversationCount <= 0) return b;
    const int32_t size = DREXL_HandleSize(player.auxHandle);
    int count = player.conversationCount;
    // The stored count is not relied on beyond the block's real size: if the character claims 5
    // states but the block has room for 3, only 3 are visited. A negative size leaves no positive
    // count and ends in an empty block.
    if (size < 0 || count > size / kConversationStateSize) count = size / kConversationStateSize;
    if (count <= 0) return b;
    b.states = static_cast<ConversationState*>(DREXL_RequestHandle(player.auxHandle, kDrexlMustExist));
    b.count = b.states ? count : 0;
    return b;
}

void Release(const StateBlock& b) {
    if (b.states) DREXL_UnRequest(b.states);
}

// A conversation counts as completed when a saved state exists and none of its 32 bytes is above
// 9. One byte of 10, the value ResetAttributes gives an open option, keeps it unfinished, and a
// conversation with no saved state is not completed.
bool Completed(const UniverseCharacter& player, const char* name, int number) {
    StateBlock b = LockStates(player);
    bool done = false;
    for (int i = 0; i < b.count && !done; ++i) {
        const ConversationState& s = b.states[i];
        if (s.value != number || Key(s.name) != Key(name)) continue;
        done = true;
        for (uint8_t v : s.state) done = done && v <= 9;
    }
    Release(b);
    return done;
}

COMM_HANDLE* SlotLink(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    return s ? &s->link : nullptr;
}

// Gives a character only while the slot is in the game and the character itself is in state 4;
// handlers take null as a request without a player.
UniverseCharacter* SlotCharacter(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s || s->state != kSlotInGame || s->characterIndex == kNoCharacter) return nullptr;
    UniverseCharacter* c = CharacterAt(s->characterIndex);
    return c && c->state == 4 ? c : nullptr;
}

}  // namespace

// Leaves out untouched when no state matches, so the caller has to fill it in that case.
bool FindConversationState(const UniverseCharacter& player, const char* name, int number, uint8_t out[32]) {
    StateBlock b = LockStates(player);
    bool found = false;
    for (int i = 0; i < b.count && !found; ++i)
        if (b.states[i].value == number && Key(b.states[i].name) == Key(name)) {
            std::memcpy(out, b.states[i].state, 32);
            found = true;
        }
    Release(b);
    return found;
}

// An existing state is overwritten in place. A new one needs a block one entry longer, since the
// states sit back to back; until that block is complete the character keeps the old one, so a
// failed allocation returns false and loses nothing.
bool SaveConversationState(UniverseCharacter& player, const char* name, int number, const uint8_t bytes[32]) {
    if (player.state != 4) return false;
    StateBlock b = LockStates(player);
    for (int i = 0; i < b.count; ++i)
        if (b.states[i].value == number && Key(b.states[i].name) == Key(name)) {
            std::memcpy(b.states[i].state, bytes, 32);
            Release(b);
            return true;
        }
    const int count = b.count;
    uint16_t handle = 0;
    auto* grown = static_cast<ConversationState*>(DREXL_NewHandle(&handle, (count + 1) * kConversationStateSize));
    if (!grown) {
        Release(b);
        return false;
    }
    if (count) std::memcpy(grown, b.states, static_cast<size_t>(count) * kConversationStateSize);
    // The old block is unlocked only after its entries are copied, and has to be unlocked before
    // its handle is freed below.
    Release(b);
    ConversationState& s = grown[count];
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.name, Key(name).c_str(), Key(name).size());
    s.value = number;
    std::memcpy(s.state, bytes, 32);
    DREXL_UnRequest(grown);
    if (player.auxHandle) DREXL_FreeHandle(player.auxHandle);
    player.auxHandle = handle;
    // Counts from the entries actually copied, not from the character's former count, so the count
    // matches the new block even where LockStates had cut it down.
    player.conversationCount = count + 1;
    return true;
}

// Returns -1 when the script has no such conversation or it has no options, 0 when its conditions
// fail and 1 when they hold or there are none. Callers must keep -1 apart from 0, because only 0
// guarantees that the conversation can be looked up again.
int EvaluateConversation(int playerIndex, const char* npcName, int number) {
    const ConversationData* c = ServerConversationScript().Find(npcName, number);
    const UniverseCharacter* player = CharacterAt(playerIndex);
    if (!c || c->options.empty()) {
        NetLog("no conversation %s %d in the script", npcName ? npcName : "", number);
        return -1;
    }
    if (c->conditions.empty()) return 1;
    bool result = false;
    // Conditions are folded strictly left to right, each joined by the join byte of the one before
    // it, with no precedence of "and" over "or". True or false and false becomes (true or false)
    // and false, which is false. A kind other than 0 or 1 counts as false.
    for (size_t i = 0; i < c->conditions.size(); ++i) {
        const ConversationCondition& k = c->conditions[i];
        bool v = false;
        if (k.kind == 0) v = player && Completed(*player, k.name, k.number);
        else if (k.kind == 1) v = player && k.flag < kMissionBytes && player->missions[k.flag] != 0;
        if (i == 0) result = v;
        else result = c->conditions[i - 1].join ? (result && v) : (result || v);
    }
    return result ? 1 : 0;
}

// Here d is a conversation number plus one, so that 0 can mean nothing to offer; the script and
// the saved states use d - 1. The NPC must be in state 3 and share the player's career. On a
// nonzero return out holds the state to resume from.
int FindNextConversationLine(int playerIndex, const UniverseCharacter& npc, int d, uint8_t out[32]) {
    const UniverseCharacter* player = CharacterAt(playerIndex);
    if (!player || npc.state != 3 || d == 0 || d == -1 || npc.career != player->career) return 0;
    PilotRecord* p = LockPilotRecord(npc);
    // An NPC without a pilot record is treated like a dynamic one and offers nothing.
    const bool dynamic = !p || p->dynamic;
    ReleasePilotRecord(p);
    if (dynamic) return 0;
    const int result = EvaluateConversation(playerIndex, npc.name, d - 1);
    if (result < 0) return 0;
    if (result == 0) {
        const ConversationData* c = ServerConversationScript().Find(npc.name, d - 1);
        // A result of 0 means the conversation was found, so c is not null here. Without bit 0 of
        // the flag, failed conditions end the offer; with it and a redirect number of 7, d becomes
        // 8 and the state of conversation 7 is looked up below.
        if (!(c->redirectFlag & 1)) return 0;
        d = c->redirectNumber + 1;
    }
    if (FindConversationState(*player, npc.name, d - 1, out)) {
        bool done = true;
        for (int i = 0; i < 32; ++i) done = done && out[i] <= 9;
        if (done) return 0;
    } else {
        // A conversation with no saved state is offered with 32 zero bytes. Only a saved state
        // with every byte at 9 or below counts as finished, so these zeros do not withdraw the
        // offer.
        std::memset(out, 0, 32);
    }
    return d;
}

// ---- Requests ----

namespace {

// 101: the character id; answers what that NPC at the asker's base offers.
void ServerSendConversationLine(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    int32_t id = 0;
    ReceiveInt(*h, &id);
    if (h->Overrun()) return;
    UniverseCharacter* player = SlotCharacter(slot);
    const UniverseCharacter* npc = nullptr;
    for (int i = 0; i < CharacterCount(); ++i)
        if (CharacterAt(i)->state > 2 && CharacterAt(i)->id == id) npc = CharacterAt(i);
    uint8_t bytes[32] = {};
    int d = 0;
    // Both must be at the same nonzero location. If not, or if the player or NPC is missing, d
    // stays 0 and the client still gets an answer, the short one with a zero byte.
    if (player && npc && player->location != 0 && npc->location == player->location) {
        int16_t number = 0;
        if (PilotRecord* p = LockPilotRecord(*npc)) {
            number = p->conversation;
            ReleasePilotRecord(p);
        }
        d = FindNextConversationLine(player->index, *npc, number, bytes);
    }
    h->SendByte(101);
    if (d == 0) {
        h->SendByte(0);
        return;
    }
    // Stored under d - 1, the real conversation number, because request 102 looks it up by the
    // number in the saved state. Without this entry the player's later save would be dropped.
    g_offered.insert({int{player->index}, {Key(npc->name), d - 1}});
    h->SendByte(1);
    SendShort(*h, static_cast<int16_t>(d));
    // At most one byte less than the field is copied into a zeroed buffer, so the name sent has a
    // closing zero.
    char name[kConversationNameBytes] = {};
    std::memcpy(name, npc->name, sizeof name - 1);
    h->Send(name, sizeof name);
    SendShort(*h, npc->portrait);
    h->Send(bytes, sizeof bytes);
}

// 102: a conversation state, kept only for a conversation offered to this player.
void ServerSaveConversationState(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    ConversationState state{};
    // The message is decoded before any check on the player, so a state that is then dropped has
    // still been taken off the stream.
    if (DecodeConversationState(*h, state) != 0) return;
    UniverseCharacter* player = SlotCharacter(slot);
    if (!player || !g_offered.count({int{player->index}, {Key(state.name), int32_t{state.value}}})) return;
    SaveConversationState(*player, state.name, state.value, state.state);
}

// 127: target unique id and amount.
void ServerPlaceBounty(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    int32_t uid = 0, amount = 0;
    ReceiveInt(*h, &uid);
    ReceiveInt(*h, &amount);
    if (h->Overrun()) return;
    int target = -1;
    for (int i = 0; i < CharacterCount() && target < 0; ++i)
        if (CharacterAt(i)->state >= 3 && CharacterAt(i)->uniqueId == static_cast<uint32_t>(uid)) target = i;
    // An unknown target is answered with the bare kind byte; for a known one this handler sends
    // nothing itself and leaves the rest to PlaceBounty.
    if (target < 0) {
        h->SendByte(127);
        return;
    }
    if (UniverseCharacter* placer = SlotCharacter(slot)) PlaceBounty(placer->index, target, amount);
}

// 128: every active character with a bounty.
void ServerSendBountyList(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    // Gathered first because the count goes out ahead of the entries.
    std::vector<BountyTotal> totals;
    for (int i = 0; i < CharacterCount(); ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        if (c->state > 2 && c->bountyTotal != 0) totals.push_back({static_cast<int32_t>(c->uniqueId), c->bountyTotal});
    }
    h->SendByte(128);
    SendInt(*h, static_cast<int32_t>(totals.size()));
    for (const BountyTotal& t : totals) EncodeBountyTotal(*h, t);
}

// 129: the placers' names of one character's bounty.
void ServerSendBountyPlacers(int slot, int, const ClientMessageFields&) {
    COMM_HANDLE* h = SlotLink(slot);
    if (!h) return;
    int32_t uid = 0;
    ReceiveInt(*h, &uid);
    if (h->Overrun()) return;
    const UniverseCharacter* target = nullptr;
    for (int i = 0; i < CharacterCount() && !target; ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        if (c->state > 2 && c->uniqueId == static_cast<uint32_t>(uid) && c->bountyTotal != 0) target = c;
    }
    EntryList* list = target ? CharacterList(target->bountyList) : nullptr;
    if (!list) return;
    std::vector<std::string> names;
    // The walk stops at the size of the character table, which bounds the reply. Placers who can
    // no longer be found are left out, so the count sent is that of the names that follow.
    for (ListEntry* e = list->First(); e && names.size() < static_cast<size_t>(kCharacterTableSize); e = e->next) {
        const auto* b = static_cast<BountyEntry*>(e);
        if (const UniverseCharacter* p = FindCharacterByUniqueId(static_cast<uint32_t>(b->record().placer)))
            names.emplace_back(p->name, strnlen(p->name, sizeof p->name));
    }
    if (names.empty()) return;
    h->SendByte(129);
    SendInt(*h, static_cast<int32_t>(names.size()));
    for (const std::string& n : names) {
        char field[30] = {};
        std::memcpy(field, n.data(), std::min<size_t>(n.size(), sizeof field - 1));
        h->Send(field, sizeof field);
    }
}

void PlotHitWatches(uint32_t object, uint32_t attacker) {
    if (ExternalEventManager* events = EventManager()) events->FireHitWatches(object, attacker);
}

// The argument is unused; the expiry runs on the simulation's current frame and the game clock's
// stamp.
void PurgeMainKnowledge(uint32_t) {
    if (EntryList* k = MainKnowledgeBase()) ExpireKnowledge(*k, Sim().frame, GetGameClock().Stamp());
}

struct SocialHandler {
    uint8_t kind;
    ClientMessageHandler handler;
};
constexpr SocialHandler kHandlers[] = {
    {101, &ServerSendConversationLine}, {102, &ServerSaveConversationState}, {127, &ServerPlaceBounty},
    {128, &ServerSendBountyList},       {129, &ServerSendBountyPlacers},
};

}  // namespace

// Handlers and the purge service replace whatever was set, while the two social hooks are filled
// only if empty. Offers are cleared because they are keyed by character index, which could mean
// another player in a new game.
void InstallSocialServices() {
    for (const SocialHandler& r : kHandlers) SetClientMessageHandler(r.kind, r.handler);
    GetTickServices().purgeKnowledge = &PurgeMainKnowledge;
    // The plots take the kind-58 attacks and a deserting player (tests put their own in place).
    if (!GetSocialHooks().fireHitWatches) GetSocialHooks().fireHitWatches = &PlotHitWatches;
    if (!GetSocialHooks().markCharacterAWOL) GetSocialHooks().markCharacterAWOL = &MarkCharacterAWOL;
    g_offered.clear();
    CreateMainKnowledgeBase();
    LoadServerConversationScript();
}

// Each entry is taken back only if it still holds the function installed here, so a replacement
// put in later survives.
void RemoveSocialServices() {
    for (const SocialHandler& r : kHandlers)
        if (GetClientMessageHandler(r.kind) == r.handler) SetClientMessageHandler(r.kind, nullptr);
    if (GetTickServices().purgeKnowledge == &PurgeMainKnowledge) GetTickServices().purgeKnowledge = nullptr;
    if (GetSocialHooks().fireHitWatches == &PlotHitWatches) GetSocialHooks().fireHitWatches = nullptr;
    if (GetSocialHooks().markCharacterAWOL == &MarkCharacterAWOL) GetSocialHooks().markCharacterAWOL = nullptr;
    g_offered.clear();
    FreeMainKnowledgeBase();
    ClearServerConversationScript();
}
