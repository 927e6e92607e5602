#pragma once
// Scores, teams, player lists and the server's description of itself.
//
// Server side: the score list of the in-game players (kind byte 142 and message 108 to every
// subscriber, 109 for one change), the TeamManager of a team game (members, fixed members,
// team scores, the threshold event), the colours of teams, the player list (48), the NPCs at a
// base (103), the server information (40) and the tracking entries of ships' moves.
// Client side: the received player list and the sorted score list the scoreboard shows.
#include <cstdint>
#include <vector>

#include "netgame/records/base_records.h"
#include "netgame/records/story_records.h"

struct GalObj;
struct COMM_HANDLE;

// ---- Teams ----

constexpr int kMaxTeams = 8;
constexpr uint8_t kNoTeam = 255;

struct TeamRecord {
    int32_t members = 0;
    int32_t fixedMembers = 0;
};

struct TeamMember {
    int32_t team = 0;
    int32_t score = 0;
    int32_t key = 0;     // the member's object id (a player's is 32000 + slot)
    uint8_t fixed = 0;   // counted apart, left out of team awards
};

class TeamManager {
public:
    explicit TeamManager(int teams);
    // The member's team when the key is a member already; else the key joins the end of the
    // list with score 0. A team outside 0..count-1 is refused: -1, nothing changes.
    int AddMember(int32_t key, int team, bool fixed);
    // Joins the team with the fewest members (the first of equals), not fixed.
    int AddToSmallestTeam(int32_t key);
    void RemoveMember(int32_t key);
    // The member's team or score, -1 when the key is not a member.
    int GetTeam(int32_t key) const;
    int32_t GetScore(int32_t key) const;
    // Members minus fixed members; -1 for a team outside the table.
    int GetFreeCount(int team) const;
    // Every non-fixed member of the team gains the points, the threshold is checked and the
    // score list broadcast: 0, or -1 for a team outside the table.
    int AddTeamScore(int team, int32_t points);
    // The first non-fixed node of the key gains the points (the threshold is checked): true
    // when there was one.
    bool AddMemberScore(int32_t key, int32_t points);
    void ResetScores();
    void SetThresholdEvent(int32_t threshold, int32_t event);
    // For every team with members whose summed score (fixed members included) is at least the
    // threshold, the event fires on the root plot (once per such team).
    void CheckThreshold();

    int TeamCount() const { return static_cast<int>(teams_.size()); }
    int MemberCount() const { return static_cast<int>(members_.size()); }
    const TeamRecord& Team(int team) const { return teams_[static_cast<size_t>(team)]; }
    const std::vector<TeamMember>& Members() const { return members_; }
    int32_t Threshold() const { return threshold_; }
    int32_t Event() const { return event_; }

private:
    std::vector<TeamRecord> teams_;
    std::vector<TeamMember> members_;  // in joining order
    int32_t threshold_ = -1;
    int32_t event_ = -1;
};

// The game's team manager (null without teams).
TeamManager* GetTeamManager();
// Makes the manager of a game with this many teams (none below 2), replacing any earlier one.
void CreateTeamManager(int teams);
void DeleteTeamManager();
// The team count the game's settings ask for: 2 in hockey, game_deathmatch_teams in a
// deathmatch when above 1, else 0.
int SettingsTeamCount();

// The colour word of a team (red in the low byte, then green, blue); 0 outside 0..7.
uint32_t GetTeamColor(int team);
// The team colour's wording (language group 674), "None" outside 0..7; returns out.
char* GetTeamColorName(int team, char* out, int size);

// The free-for-all score limit (threshold -1: none) and its plot event.
struct ScoreThresholdEvent {
    int32_t threshold = -1;
    int32_t event = -1;
};
ScoreThresholdEvent& FreeForAllThreshold();

// Where threshold events go: the root plot unless a test puts its own sink.
using ScoreEventSink = void (*)(int32_t event);
void SetScoreEventSink(ScoreEventSink sink);

// ---- The score list (server) ----

// The sorting order of score lists on both ends: higher score first, equal scores by name
// byte by byte (unsigned), the smaller first. True when a goes before b.
bool CompareScoreEntries(const ScoreEntry& a, const ScoreEntry& b);
void SortScoreList(std::vector<ScoreEntry>& list);

// One entry per in-game slot whose player object is not a spectator, in slot order.
std::vector<ScoreEntry> BuildScoreList();
// 142, 108, the flag, the count and the entries to the slot; flag 1 also opens its scoreboard.
void SendScoreList(int slot, const std::vector<ScoreEntry>& list, uint8_t flag);
// Adds (to the front) or removes (the first of that slot) a subscriber; an added one is sent
// the list at once.
void SubscribeScoreList(int slot, bool add);
// Removes every subscription of the slot.
void RemoveScoreSubscriptions(int slot);
// The subscribers' slots, newest first.
const std::vector<int>& ScoreSubscribers();
void ClearScoreSubscribers();
void BroadcastScoreList();
// 109 with the sorted index of the first entry of exactly that name, to every subscriber;
// nothing when the name is not listed.
void UpdateScoreListEntry(const char* name, int32_t points);
// A player object scores: the list entry's change goes out, then the team member (team game)
// or the character gains the points, with the threshold checks.
void AddObjectScore(const GalObj& object, int32_t points);
// The end of a melee round: the scores to every player whose scoreboard is not open (it opens),
// the living player ships destroyed, every score back to 0 and the limits set again.
void EndScoreRound();
// 1 when both objects are members of teams and their teams are equal.
int IsSameTeam(const GalObj* a, const GalObj* b);
// The slot index when that slot is in game, else -1.
int FindSlotIndex(int slot);

// Fills the entry services' team and score entries, the pilot link's subscription and
// tracking entries and the frame's slots 40, 48 and 103.
void InstallScoreServices();
void RemoveScoreServices();

// ---- Server information, player lists, tracking ----

// The game mode's wording: story, free, or melee with its type; other types leave out
// unchanged. Returns out.
char* GetGameModeText(char* out, int size);
// Message 40's answer to the slot: the player name is read (bounded) from its link first.
void ServerSendServerInfo(int slot);
// Message 48's answer: the non-spectator players with their flags.
void ServerSendPlayerList(int slot);
// Message 103's answer (its byte b is read first): the NPCs at the asker's base that have a
// conversation for the player. b = 0, or an asker not at a base, is ignored.
void ServerSendLocalNPCNames(int slot);
// Logs a ship's move (0 jump, 1 dock, 2 undock) at a place in its tracking record, unless an
// active log concealer hides it (an even roll).
void AddShipTrackingLog(GalObj& ship, GalObj* place, int kind);
// Whether the slot's player may use tracking (career above 6 or a tracking device aboard).
bool CanUseTracking(int slot);

// ---- The client's lists ----

constexpr int kMaxListedPlayers = 64;

struct ClientPlayerList {
    uint8_t arrived = 0;
    int16_t count = 0;
    NameRecord names[kMaxListedPlayers] = {};
    uint8_t personalFlags[kMaxListedPlayers] = {};
    uint8_t blockFlags[kMaxListedPlayers] = {};
    uint8_t ownPersonal = 0;
    uint8_t ownNews = 0;
};
ClientPlayerList& ClientPlayers();

// The client's score list: present from the first 108 until the scoreboard frees it; sorted.
struct ClientScoreList {
    bool present = false;
    uint8_t flag = 0;
    uint32_t version = 0;  // grows with every list and change received
    std::vector<ScoreEntry> entries;
};
ClientScoreList& ClientScores();
void FreeClientScoreList();

// The readers of 48, 108 and 109 (after the kind byte): 0, or -1 for a protocol error (a
// count or an index outside the list; the connection ends).
int ClientReceivePlayerList(COMM_HANDLE& link);
int ClientReceiveScoreList(COMM_HANDLE& link);
int ClientApplyScoreChange(COMM_HANDLE& link);
// Forgets both lists (the end of a client game).
void ResetClientLists();
