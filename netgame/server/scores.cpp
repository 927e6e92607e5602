// Scores and teams on the server: the TeamManager, the score list and its subscribers, the
// points of player objects and the threshold events.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/entry/entry.h"
#include "netgame/scores.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

constexpr uint8_t kKindScoreOpen = 142;
constexpr uint8_t kKindScoreList = 108;
constexpr uint8_t kKindScoreChange = 109;
constexpr uint32_t kPromptGroup = 674;

// Null means play without teams, and scores then live in the characters' frags.
std::unique_ptr<TeamManager> g_teams;
std::vector<int> g_subscribers;  // newest first
ScoreThresholdEvent g_freeForAll;
ScoreEventSink g_eventSink = nullptr;

// A sink, once set, takes the events instead of the root plot; setting it to null gives them back
// to the plot.
void FireEvent(int32_t event) {
    if (g_eventSink) g_eventSink(event);
    else RootPlot().GenerateEvent(event);
}

// Adds in 64 bits and clamps, so a score stops at the limit instead of wrapping: 2147483600 plus
// 100 gives 2147483647.
int32_t AddSaturated(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

bool SlotInGame(const ClientSlot* s) { return s && s->state == kSlotInGame; }

}  // namespace

// ---- TeamManager ----

TeamManager::TeamManager(int teams) : teams_(static_cast<size_t>(std::clamp(teams, 0, kMaxTeams))) {}

// The key is looked up first, so adding a member twice returns the team it already has, ignores
// the new arguments and leaves the counts alone. A team out of range gives -1.
int TeamManager::AddMember(int32_t key, int team, bool fixed) {
    for (const TeamMember& m : members_)
        if (m.key == key) return m.team;
    if (team < 0 || team >= TeamCount()) return -1;
    members_.push_back(TeamMember{team, 0, key, static_cast<uint8_t>(fixed ? 1 : 0)});
    TeamRecord& t = teams_[static_cast<size_t>(team)];
    ++t.members;
    if (fixed) ++t.fixedMembers;
    return team;
}

// Fixed members count towards a team's size, and a tie goes to the lowest index: sizes 3, 2, 2
// choose team 1. A key that is already a member stays in its team, since AddMember returns that
// one.
int TeamManager::AddToSmallestTeam(int32_t key) {
    if (teams_.empty()) return -1;
    int best = 0;
    for (int t = 1; t < TeamCount(); ++t)
        if (teams_[static_cast<size_t>(t)].members < teams_[static_cast<size_t>(best)].members) best = t;
    return AddMember(key, best, false);
}

// Keeps both counters of the team in step with the list. It returns straight after the erase,
// which invalidates the iterator; an unknown key changes nothing.
void TeamManager::RemoveMember(int32_t key) {
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it->key != key) continue;
        TeamRecord& t = teams_[static_cast<size_t>(it->team)];
        --t.members;
        if (it->fixed) --t.fixedMembers;
        members_.erase(it);
        return;
    }
}

int TeamManager::GetTeam(int32_t key) const {
    for (const TeamMember& m : members_)
        if (m.key == key) return m.team;
    return -1;
}

// An unknown key gives -1, which a member can also reach through negative points; GetTeam tells
// the two apart.
int32_t TeamManager::GetScore(int32_t key) const {
    for (const TeamMember& m : members_)
        if (m.key == key) return m.score;
    return -1;
}

int TeamManager::GetFreeCount(int team) const {
    if (team < 0 || team >= TeamCount()) return -1;
    const TeamRecord& t = teams_[static_cast<size_t>(team)];
    return t.members - t.fixedMembers;
}

// Each member that is not fixed receives the full points, so the team's sum grows by more than
// points: 10 points with three such members add 30.
int TeamManager::AddTeamScore(int team, int32_t points) {
    if (team < 0 || team >= TeamCount()) return -1;
    for (TeamMember& m : members_)
        if (m.team == team && !m.fixed) m.score = AddSaturated(m.score, points);
    if (threshold_ != -1) CheckThreshold();
    BroadcastScoreList();
    return 0;
}

// Returns false both for an unknown key and for a fixed member, whose score does not change.
// Unlike AddTeamScore, it sends no list to the subscribers.
bool TeamManager::AddMemberScore(int32_t key, int32_t points) {
    for (TeamMember& m : members_) {
        if (m.key != key || m.fixed) continue;
        m.score = AddSaturated(m.score, points);
        if (threshold_ != -1) CheckThreshold();
        return true;
    }
    return false;
}

void TeamManager::ResetScores() {
    for (TeamMember& m : members_) m.score = 0;
}

// A threshold of -1 turns the check off. Scores already above a new threshold fire nothing until
// points are next added.
void TeamManager::SetThresholdEvent(int32_t threshold, int32_t event) {
    threshold_ = threshold;
    event_ = event;
}

// Sums in 64 bits, as several saturated scores can exceed 32. The event carries no team and fires
// once for each team at or above the threshold, and again on later checks while the sum stays
// there. Teams without members are skipped, so a threshold of 0 does not fire for them.
void TeamManager::CheckThreshold() {
    for (int t = 0; t < TeamCount(); ++t) {
        if (teams_[static_cast<size_t>(t)].members == 0) continue;
        int64_t sum = 0;
        for (const TeamMember& m : members_)
            if (m.team == t) sum += m.score;
        if (sum >= threshold_) FireEvent(event_);
    }
}

TeamManager* GetTeamManager() { return g_teams.get(); }

// The old manager goes first, along with its members and scores, even when fewer than two teams
// are asked for and none replaces it.
void CreateTeamManager(int teams) {
    g_teams.reset();
    if (teams >= 2) g_teams = std::make_unique<TeamManager>(teams);
}

void DeleteTeamManager() { g_teams.reset(); }

// Gives 0 for play without teams, the value for which CreateTeamManager makes no manager. A
// deathmatch set to one team also counts as 0, and larger settings are capped at kMaxTeams.
int SettingsTeamCount() {
    const SettingsBlock& s = LiveSettings();
    if (s.game_type != 0) return 0;
    if (s.game_melee_type == 1) return 2;
    if (s.game_melee_type == 0 && s.game_deathmatch_teams > 1) return std::min<int>(s.game_deathmatch_teams, kMaxTeams);
    return 0;
}

// ---- Colours ----

namespace {

struct TeamColour {
    uint8_t r, g, b;
    const char* text;
};
constexpr TeamColour kTeamColours[kMaxTeams] = {
    {255, 0, 0, "COLORRed"},     {0, 0, 255, "COLORBlue"},     {0, 255, 0, "COLORGreen"},
    {0, 255, 255, "COLORCyan"},  {170, 50, 80, "COLORDkOrange"}, {240, 128, 30, "COLORLtOrange"},
    {255, 0, 255, "COLORPurple"}, {255, 255, 0, "COLORYellow"},
};

void CopyText(char* out, int size, const char* text) {
    if (!out || size <= 0) return;
    // strncpy leaves no terminator when the text fills the space, so the last byte is set by hand.
    std::strncpy(out, text ? text : "", static_cast<size_t>(size - 1));
    out[size - 1] = 0;
}

}  // namespace

uint32_t GetTeamColor(int team) {
    if (team < 0 || team >= kMaxTeams) return 0;
    const TeamColour& c = kTeamColours[team];
    // Red goes in the low byte: team 4 with 170, 50, 80 gives 0x5032AA.
    return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16;
}

char* GetTeamColorName(int team, char* out, int size) {
    const char* id = team >= 0 && team < kMaxTeams ? kTeamColours[team].text : "None";
    // Without the text group or the text itself, the identifier is copied out as the name. A text
    // that was found belongs to this function and is freed after the copy.
    char* text = DREXL_ResourceExists(TextGroupResource(kPromptGroup)) ? GetLanguageText(kPromptGroup, id) : nullptr;
    CopyText(out, size, text ? text : id);
    if (text) DREXL_Free(text);
    return out;
}

ScoreThresholdEvent& FreeForAllThreshold() { return g_freeForAll; }
void SetScoreEventSink(ScoreEventSink sink) { g_eventSink = sink; }

// ---- The score list ----

bool CompareScoreEntries(const ScoreEntry& a, const ScoreEntry& b) {
    // Higher scores come first, then names in byte order. Entries equal in both compare false
    // either way, as the sort requires, and the stable sort leaves them in the order they were
    // listed.
    if (a.score != b.score) return a.score > b.score;
    const int order = std::memcmp(a.name, b.name, sizeof a.name);
    return order < 0;
}

void SortScoreList(std::vector<ScoreEntry>& list) { std::stable_sort(list.begin(), list.end(), CompareScoreEntries); }

std::vector<ScoreEntry> BuildScoreList() {
    std::vector<ScoreEntry> list;
    // The first null slot ends the walk, while slots not in the game are passed over.
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (!SlotInGame(s)) continue;
        const GalObj* player = SlotPlayerObject(*s);
        if (!player || player->kind == kSpectatorKind) continue;
        ScoreEntry e{};
        std::memcpy(e.name, player->name, sizeof e.name);
        e.name[sizeof e.name - 1] = 0;
        e.slot = static_cast<int16_t>(i);
        // Members are looked up here by base plus slot, but by object id in AddObjectScore and
        // IsSameTeam, so the two must agree for a player's points to appear. A player in no team
        // is listed with score -1 and kNoTeam.
        const int32_t key = kPlayerCharacterKeyBase + i;
        if (g_teams) {
            e.score = g_teams->GetScore(key);
            const int team = g_teams->GetTeam(key);
            e.team = team >= 0 ? static_cast<uint8_t>(team) : kNoTeam;
        } else {
            const UniverseCharacter* c = s->characterIndex != kNoCharacter ? CharacterAt(s->characterIndex) : nullptr;
            e.score = c ? c->frags : 0;
            e.team = kNoTeam;
        }
        list.push_back(e);
    }
    return list;
}

// The receiver must read in this order: two kind bytes, the flag, the count, then the entries.
// Flag 1 also puts the slot into the scoreboard interface, which EndScoreRound uses to skip slots
// already there.
void SendScoreList(int slot, const std::vector<ScoreEntry>& list, uint8_t flag) {
    ClientSlot* s = GetClientSlot(slot);
    if (!SlotInGame(s)) return;
    COMM_HANDLE& h = s->link;
    h.SendByte(kKindScoreOpen);
    h.SendByte(kKindScoreList);
    h.SendByte(flag);
    SendInt(h, static_cast<int32_t>(list.size()));
    for (const ScoreEntry& e : list) EncodeScoreEntry(h, e);
    if (flag == 1) s->interface = kIfScoreboard;
}

// A slot can be entered more than once and then gets each message as often; removing here takes
// out one entry, while RemoveScoreSubscriptions takes out all of them. A new subscriber gets the
// whole list at once.
void SubscribeScoreList(int slot, bool add) {
    if (add) {
        g_subscribers.insert(g_subscribers.begin(), slot);
        SendScoreList(slot, BuildScoreList(), 0);
        return;
    }
    const auto it = std::find(g_subscribers.begin(), g_subscribers.end(), slot);
    if (it != g_subscribers.end()) g_subscribers.erase(it);
}

void RemoveScoreSubscriptions(int slot) { std::erase(g_subscribers, slot); }

const std::vector<int>& ScoreSubscribers() { return g_subscribers; }
void ClearScoreSubscribers() { g_subscribers.clear(); }

void BroadcastScoreList() {
    if (g_subscribers.empty()) return;
    const std::vector<ScoreEntry> list = BuildScoreList();
    for (int slot : g_subscribers) SendScoreList(slot, list, 0);
}

// Sends the player's index in the sorted list and the points added, not the new total. The search
// ends at the first matching name.
void UpdateScoreListEntry(const char* name, int32_t points) {
    if (!name || g_subscribers.empty()) return;
    std::vector<ScoreEntry> list = BuildScoreList();
    SortScoreList(list);
    for (size_t i = 0; i < list.size(); ++i) {
        if (std::strncmp(list[i].name, name, sizeof list[i].name) != 0) continue;
        for (int slot : g_subscribers) {
            ClientSlot* s = GetClientSlot(slot);
            if (!SlotInGame(s)) continue;
            s->link.SendByte(kKindScoreChange);
            SendInt(s->link, static_cast<int32_t>(i));
            SendInt(s->link, points);
        }
        return;
    }
}

void AddObjectScore(const GalObj& object, int32_t points) {
    // The extra zero byte ends the name even when it fills the whole field.
    char name[sizeof object.name + 1] = {};
    std::memcpy(name, object.name, sizeof object.name);
    // This runs before the points are added, so the index sent is the place the old score gives.
    UpdateScoreListEntry(name, points);
    if (g_teams) {
        // With teams, the character's frags and the free-for-all threshold are left alone.
        g_teams->AddMemberScore(object.id, points);
        return;
    }
    UniverseCharacter* c = object.characterIndex != kNoCharacter ? CharacterAt(object.characterIndex) : nullptr;
    if (!c) return;
    c->frags = AddSaturated(c->frags, points);
    if (g_freeForAll.threshold != -1 && c->frags >= g_freeForAll.threshold) FireEvent(g_freeForAll.event);
}

int IsSameTeam(const GalObj* a, const GalObj* b) {
    if (!g_teams || !a || !b) return 0;
    // Objects in no team both give -1, so the test for ta >= 0 keeps them from counting as
    // teammates.
    const int ta = g_teams->GetTeam(a->id);
    const int tb = g_teams->GetTeam(b->id);
    return ta >= 0 && ta == tb ? 1 : 0;
}

int FindSlotIndex(int slot) { return SlotInGame(GetClientSlot(slot)) ? slot : -1; }

void EndScoreRound() {
    // The list is built before anything is destroyed or reset, so the scoreboard shows the final
    // scores.
    const std::vector<ScoreEntry> list = BuildScoreList();
    if (!list.empty()) {
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
            if (!SlotInGame(s) || s->interface == kIfScoreboard) continue;
            SendScoreList(i, list, 1);
            s->respawnByte = 2;  // waits for the scoreboard to close
        }
    }
    if (ObjectRegistry* universe = UniverseRegistry()) {
        // Objects are gathered first and destroyed after the walk, so that destroying them cannot
        // disturb the iterator.
        std::vector<GalObj*> alive;
        ObjectIterator it(universe, kGroupAll);
        while (GalObj* o = it.Next())
            if (o->kind == 0 && o->current.v[kSvHull] > 0) alive.push_back(o);
        const auto destroy = GetTickServices().destroyObject;
        for (GalObj* o : alive) {
            // Cleared before the destroy call, which therefore no longer sees who last hit the
            // object.
            o->lastAttacker = 0;
            if (destroy) destroy(*o);
        }
    }
    // Scores and frags are zeroed after the destruction, so points added during it do not carry
    // into the next round.
    if (g_teams) g_teams->ResetScores();
    ApplyMeleePlotLimits();
    for (int i = 0; i < CharacterCount(); ++i)
        if (UniverseCharacter* c = CharacterAt(i)) c->frags = 0;
}
