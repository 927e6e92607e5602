/*
 * Turns attacks, kills, contracts and bounties into history entries, attitude and familiarity
 * changes, money and messages. An attack enters through RecordCharacterAttack, which writes an
 * assault entry into the victim's history, may let nearby ships judge it and lowers the victim's
 * attitude. On a death, DNCRemoveCharacter has AddKillHistory find the killer through that entry,
 * then settles the bounties and clears the lists, so the order matters. History and bounty lists
 * hang on the characters, while the knowledge base, hooks, game type and detector are shared here.
 * Each hook may be empty and is tested before its call.
 */
#include "story/social.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/clocks.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/tracking.h"
#include "universe/services.h"

namespace {

constexpr int32_t kTallyCap = 1000000;
// Serves two rules: a new assault or encounter entry replaces one about the same character younger
// than this, and ExpireHistory trims a long list only of entries older than this.
constexpr uint32_t kReplaceWindow = 30000;
// How old an assault may be, on the game clock, for its attacker still to count as the killer.
constexpr uint32_t kKillWindow = 100;
constexpr uint32_t kKnowledgeLife = 14400;
constexpr int kKeptHistory = 10;
constexpr int16_t kFriendlyFireWait = 720;
constexpr int kFriendlyFireHud = 59;

SocialHooks g_hooks;
int g_gameType = 2;
std::unique_ptr<EntryList> g_knowledge;

uint32_t Now() { return GetGameClock().Now(); }

int Index(const UniverseCharacter& c) { return c.index; }

UniverseCharacter* ShipCharacter(const GalObj& ship) {
    return ship.characterIndex == kNoCharacter ? nullptr : CharacterAt(ship.characterIndex);
}

std::string Name(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

// The expiry of a new Assault or Kill entry in the history of this owner.
int32_t FightExpiry(const UniverseCharacter& owner) {
    // An owner in state 3 with a pilot record remembers longer the more damage it took: a tally of
    // 500000 gives 320000 from now, and one at kTallyCap gives 370000. Others get a flat 360000.
    int64_t t = int64_t{Now()} + 360000;
    if (owner.state == 3) {
        if (PilotRecord* p = LockPilotRecord(owner)) {
            t = int64_t{Now()} + p->damageTally / 10 + 270000;
            ReleasePilotRecord(p);
        }
    }
    return static_cast<int32_t>(static_cast<uint32_t>(t));
}

// The name is copied, so the entry can still be shown once the character is gone. other.name must
// be at least as long as r.name, and the last byte is forced to zero in case the source fills the
// field.
HistoryRecord NewRecord(uint8_t type, const UniverseCharacter& other, int32_t expiry) {
    HistoryRecord r{};
    r.type = type;
    r.expiry = expiry;
    r.time = static_cast<int32_t>(Now());
    std::memcpy(r.name, other.name, sizeof r.name);
    r.name[sizeof r.name - 1] = 0;
    r.other = static_cast<int32_t>(other.uniqueId);
    return r;
}

// Removes the first entry of a type about this other character younger than the window.
void RemoveRecent(EntryList& list, uint8_t type, int32_t other) {
    for (ListEntry* e = list.First(); e; e = e->next) {
        const HistoryRecord& r = static_cast<HistoryEntry*>(e)->record();
        if (r.type == type && r.other == other && Now() - static_cast<uint32_t>(r.time) < kReplaceWindow) {
            // Returning right after the removal keeps the loop from reading e->next of an entry
            // that has left the list.
            list.RemoveEntry(e);
            return;
        }
    }
}

int SlotOfCharacter(int index) {
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
        if (s->state == kSlotInGame && s->characterIndex == index) return i;
    return -1;
}

// A text of group 1, or the identifier while the archive lacks it.
std::string GroupOneText(const char* id) {
    if (!DREXL_IsStarted() || !DREXL_ResourceExists(TextGroupResource(1))) return id;
    const void* table = DREXL_RequestResource(TextGroupResource(1));
    const int32_t size = DREXL_ResourceSize(TextGroupResource(1));
    std::string text = id;
    if (table && size > 0) {
        const TextLookupResult r = FindTextInTable(table, static_cast<size_t>(size), id);
        // The text is copied into the string here, before the table is released below.
        if (r.status == TextLookupStatus::kFound) text = r.text;
    }
    if (table) DREXL_UnRequest(table);
    return text;
}

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// detailIndex picks the byte to compare, as AddKillHistory writes them: 0 is the victim's object
// kind, 1 its career. A null list counts as no kills.
int CountKills(EntryList* list, int detailIndex, int value) {
    int k = 0;
    for (ListEntry* e = list ? list->First() : nullptr; e; e = e->next) {
        const HistoryRecord& r = static_cast<HistoryEntry*>(e)->record();
        if (r.type == kHistoryKill && r.detail[detailIndex] == value) ++k;
    }
    return k;
}

void LowerReputation(UniverseCharacter& c) { c.reputation = std::max(0.0f, c.reputation - 1.0f); }

// The line goes out through the first character with this id and a state above 2; without one, or
// without the hook, nothing is sent.
void Speak(uint16_t leaderId, int key, const UniverseCharacter& player) {
    if (!g_hooks.sendCommLines) return;
    for (int i = 0; i < CharacterCount(); ++i)
        if (CharacterAt(i)->state > 2 && CharacterAt(i)->id == leaderId) {
            g_hooks.sendCommLines(i, key, Index(player));
            return;
        }
}

void Desert(const UniverseCharacter& c) {
    if (g_hooks.markCharacterAWOL) g_hooks.markCharacterAWOL(Index(c));
}

// Kind 0 is left out on purpose of the callers' tests: CallFriendsForHelp treats it separately as
// a possible player.
bool IsShip(const GalObj& o) { return o.kind == 1 || o.kind == 47 || o.kind == 56; }

// Not null at any time, since SetSocialDetector puts CanDetectObject back when handed null; the
// caller therefore needs no test.
bool (*g_canDetect)(const GalObj*, const GalObj*) = &CanDetectObject;

}  // namespace

SocialHooks& GetSocialHooks() { return g_hooks; }
void SetSocialGameType(int type) { g_gameType = type; }
void SetSocialDetector(bool (*detect)(const GalObj*, const GalObj*)) { g_canDetect = detect ? detect : &CanDetectObject; }

// Copies bytes instead of casting the pointer, because entries keep integers at odd offsets such
// as 1 and 5.
int32_t DetailInt(const uint8_t* detail, int offset) {
    int32_t v;
    std::memcpy(&v, detail + offset, 4);
    return v;
}

void SetDetailInt(uint8_t* detail, int offset, int32_t value) { std::memcpy(detail + offset, &value, 4); }

// Compares the whole record byte by byte, so key must point to a full one; entries that differ
// just in their time don't match.
bool HistoryEntry::Matches(const void* key) { return std::memcmp(key, &record_, sizeof record_) == 0; }
bool KnowledgeEntry::Matches(const void* key) { return std::memcmp(key, &record_, sizeof record_) == 0; }

namespace {

std::string UidName(int32_t uid) {
    if (uid == -1 || !GetObjectByUniqueId(static_cast<uint32_t>(uid))) return "None";
    char buffer[64] = {};
    GetNameByUniqueId(static_cast<uint32_t>(uid), buffer, sizeof buffer);
    return buffer;
}

}  // namespace

std::string HistoryEntry::DumpList(EntryList& list) {
    static const char* const kTypes[] = {"Type: Kill", "Type: Assault", "Type: Encounter", "Type: Death", "Type: Mission"};
    std::string out = "History\n-------\n";
    char line[256];
    for (ListEntry* e = list.First(); e; e = e->next) {
        const HistoryRecord& r = static_cast<HistoryEntry*>(e)->record();
        // Has to come before kTypes is indexed, as a larger type would read past the table.
        if (r.type > kHistoryMission) {
            out += "  INVALID\n\n";
            continue;
        }
        std::snprintf(line, sizeof line, "%s\nTime: %d\nName: %s\n", kTypes[r.type], r.expiry, Name(r.name, 30).c_str());
        out += line;
        switch (r.type) {
            // The place follows the small bytes in front of it: a kill stores kind and career
            // first, so its uid starts at 2, while assault and death store just the career and
            // start at 1.
            case kHistoryKill: std::snprintf(line, sizeof line, "Location: %s\n\n", UidName(DetailInt(r.detail, 2)).c_str()); break;
            case kHistoryAssault:
            case kHistoryDeath: std::snprintf(line, sizeof line, "Location: %s\n\n", UidName(DetailInt(r.detail, 1)).c_str()); break;
            case kHistoryEncounter:
                std::snprintf(line, sizeof line, "Location: %s\nTarget: %s\n\n", UidName(DetailInt(r.detail, 0)).c_str(),
                              UidName(DetailInt(r.detail, 4)).c_str());
                break;
            default:
                std::snprintf(line, sizeof line, "Type: %d\nResult: %s\n\n", DetailInt(r.detail, 0),
                              r.detail[4] ? "Success" : "Failure");
        }
        out += line;
    }
    return out;
}

std::string KnowledgeEntry::DumpList(EntryList& list) {
    std::string out = "Knowledge Base\n-------------\n";
    char line[256];
    for (ListEntry* e = list.First(); e; e = e->next) {
        const KnowledgeRecord& r = static_cast<KnowledgeEntry*>(e)->record();
        const char* type = r.type == 0 ? "Type: Transport" : r.type == 1 ? "Type: Patrol" : r.type == 3 ? "Type: Blockade" : nullptr;
        if (!type) {
            out += "  INVALID\n\n";
            continue;
        }
        std::snprintf(line, sizeof line, "%s\nTime: %d\n", type, r.stamp);
        out += line;
        int16_t items[4];
        std::memcpy(items, r.detail + 10, sizeof items);
        if (r.type == 0)
            std::snprintf(line, sizeof line, "Cargo: %d %d %d %d\nWaypoint: %s %s\n\n", items[0], items[1], items[2], items[3],
                          UidName(DetailInt(r.detail, 2)).c_str(), UidName(DetailInt(r.detail, 6)).c_str());
        else if (r.type == 1)
            std::snprintf(line, sizeof line, "Waypoint: %s %s %s %s\n\n", UidName(DetailInt(r.detail, 12)).c_str(),
                          UidName(DetailInt(r.detail, 16)).c_str(), UidName(DetailInt(r.detail, 20)).c_str(),
                          UidName(DetailInt(r.detail, 24)).c_str());
        else
            std::snprintf(line, sizeof line, "Location: %s\nCareer: %d\n\n", UidName(DetailInt(r.detail, 0)).c_str(), r.detail[4]);
        out += line;
    }
    return out;
}

// ---- History ----

void AddAssaultHistory(EntryList* history, UniverseCharacter& victim, const UniverseCharacter& attacker) {
    if (!history) return;
    // Repeated hits refresh one entry instead of filling the list: a second hit 500 later replaces
    // the first, one 30000 later is added beside it. The refreshed time is also what
    // AddKillHistory looks at.
    RemoveRecent(*history, kHistoryAssault, static_cast<int32_t>(attacker.uniqueId));
    // The history belongs to the victim, so the victim's damage tally sets how long the entry
    // lasts.
    HistoryRecord r = NewRecord(kHistoryAssault, attacker, FightExpiry(victim));
    r.detail[0] = attacker.career;
    // No place is recorded; -1 is shown as "None" by DumpList.
    SetDetailInt(r.detail, 1, -1);
    const GalObj* ship = attacker.ship ? GetObjectByUniqueId(attacker.ship) : nullptr;
    SetDetailInt(r.detail, 5, ship && g_hooks.rateWeaponCondition ? g_hooks.rateWeaponCondition(*ship) : 0);
    history->PushFront(new HistoryEntry(r));
}

void AddEncounterHistory(EntryList* history, const UniverseCharacter& character, const UniverseCharacter& other) {
    if (!history) return;
    RemoveRecent(*history, kHistoryEncounter, static_cast<int32_t>(other.uniqueId));
    HistoryRecord r = NewRecord(kHistoryEncounter, other, static_cast<int32_t>(Now() + 360000));
    SetDetailInt(r.detail, 0, character.location ? static_cast<int32_t>(character.location) : -1);
    SetDetailInt(r.detail, 4, -1);
    history->PushFront(new HistoryEntry(r));
}

// Unlike assaults and encounters, deaths replace no earlier entry.
void AddDeathHistory(EntryList* history, const UniverseCharacter&, const UniverseCharacter& dead) {
    if (!history) return;
    HistoryRecord r = NewRecord(kHistoryDeath, dead, static_cast<int32_t>(Now() + 360000));
    r.detail[0] = dead.career;
    SetDetailInt(r.detail, 1, -1);
    history->PushFront(new HistoryEntry(r));
}

void AddMissionHistory(EntryList* history, const UniverseCharacter& employer, int32_t contractType, bool success) {
    if (!history) return;
    HistoryRecord r = NewRecord(kHistoryMission, employer, static_cast<int32_t>(Now()));
    SetDetailInt(r.detail, 0, contractType);
    r.detail[4] = success ? 1 : 0;
    history->PushFront(new HistoryEntry(r));
}

void AddKillHistory(EntryList* history, UniverseCharacter& victim) {
    if (!history) return;
    UniverseCharacter* killer = nullptr;
    for (ListEntry* e = history->First(); e && !killer; e = e->next) {
        const HistoryRecord& r = static_cast<HistoryEntry*>(e)->record();
        // New entries go to the front, so the first match is the latest attacker. An assault 99
        // old counts, one 100 old doesn't. If its attacker can no longer be found, the search goes
        // on to older entries.
        if (r.type == kHistoryAssault && Now() - static_cast<uint32_t>(r.time) < kKillWindow)
            killer = FindCharacterByUniqueId(static_cast<uint32_t>(r.other));
    }
    // Without a killer no bounty is paid and no kill is recorded.
    if (!killer) return;
    if (victim.bountyTotal != 0) {
        // The placers' money was taken when PlaceBounty ran, and the total goes to the killer
        // here. PayOutBounties sets the total to 0, so it must run after this.
        killer->money = Saturate(int64_t{killer->money} + victim.bountyTotal);
        if (killer->state == 4) {
            const int slot = SlotOfCharacter(Index(*killer));
            if (slot >= 0) {
                char line[160];
                std::snprintf(line, sizeof line, "%s: %d", GroupOneText("BountyKill").c_str(), victim.bountyTotal);
                SendOneLinerToClient(slot, line);
            }
        }
    }
    const GalObj* object = victim.ship ? GetObjectByUniqueId(victim.ship) : nullptr;
    HistoryRecord r = NewRecord(kHistoryKill, victim, FightExpiry(*killer));
    r.detail[0] = object ? object->kind : 0;
    r.detail[1] = victim.career;
    SetDetailInt(r.detail, 2, -1);
    if (killer->state == 4) {
        if (killer->career != 2 && killer->career == victim.career && (g_gameType == 1 || g_gameType == 2)) {
            // An expiry of -1 exempts the entry from both passes of ExpireHistory, so kills of the
            // killer's own career keep counting against it.
            r.expiry = -1;
            // Runs before this kill is pushed below, so it sees earlier kills only: the first one
            // finds a count of 0 and brings a warning, the second finds 1 and brings desertion.
            CareerOutcomeForCareerKills(*killer);
        }
        if (killer->career == 7 && object && object->kind == 43) {
            r.expiry = -1;
            // Counts earlier kills too, as the entry isn't in the list yet. A victim of career 7
            // and kind 43 can trigger both outcomes for one kill.
            CareerOutcomeForShuttleKills(*killer);
        }
    }
    // Pushed into the killer's history, not the victim's, and last, because the outcome calls
    // above count on it being absent.
    if (EntryList* list = CharacterList(killer->historyList)) list->PushFront(new HistoryEntry(r));
}

// Gives 0 for careers other than 1, 7 and 8, when no character of state above 2 has the id, or
// when the one found has changed career. The outcome methods then do nothing.
uint16_t GetCareerLeaderId(int career) {
    const uint16_t id = career == 1 ? 21018 : career == 7 ? 21003 : career == 8 ? 21007 : 0;
    if (!id) return 0;
    for (int i = 0; i < CharacterCount(); ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        if (c->state > 2 && c->id == id) return c->career == career ? id : 0;
    }
    return 0;
}

void CareerOutcomeForCareerKills(UniverseCharacter& player) {
    const uint16_t leader = GetCareerLeaderId(player.career);
    if (!leader) return;
    const int k = CountKills(CharacterList(player.historyList), 1, player.career);
    const int c = player.career;
    if (k >= 1) {
        // The last choice serves career 8: GetCareerLeaderId has already returned 0 for careers
        // other than 1, 7 and 8.
        Speak(leader, c == 1 ? 23 : c == 7 ? 19 : 21, player);
        Desert(player);
    } else {
        Speak(leader, c == 1 ? 22 : c == 7 ? 18 : 20, player);
        LowerReputation(player);
    }
}

void CareerOutcomeForShuttleKills(UniverseCharacter& player) {
    const uint16_t leader = GetCareerLeaderId(player.career);
    if (!leader) return;
    // The current kill isn't counted yet, so kills one to seven each cost reputation and the
    // eighth, with seven behind it, brings desertion.
    if (CountKills(CharacterList(player.historyList), 0, 43) > 6) {
        Desert(player);
        Speak(leader, 9, player);
    } else {
        LowerReputation(player);
        Speak(leader, 8, player);
    }
}

void ExpireHistory(EntryList& history, uint32_t now) {
    for (ListEntry* e = history.First(); e;) {
        // Taken before the entry may be removed, since the loop can't go on from a removed one.
        ListEntry* next = e->next;
        const HistoryRecord& r = static_cast<HistoryEntry*>(e)->record();
        if (r.expiry != -1 && static_cast<uint32_t>(r.expiry) < now) history.RemoveEntry(e);
        e = next;
    }
    int count = history.Count();
    for (ListEntry* e = history.First(); e && count > kKeptHistory;) {
        ListEntry* next = e->next;
        const HistoryRecord& r = static_cast<HistoryEntry*>(e)->record();
        // Trims toward kKeptHistory, sparing permanent and recent entries. With 14 entries, 6 of
        // them spared, 4 of the other 8 go and 10 stay; with 12 spared entries the list stays at
        // 12.
        if (r.expiry != -1 && static_cast<uint32_t>(r.time) + kReplaceWindow < now) {
            history.RemoveEntry(e);
            --count;
        }
        e = next;
    }
}

void ExpireKnowledge(EntryList& knowledge, uint32_t tick, uint32_t stamp) {
    // The sweep runs on ticks that are multiples of 512 and returns at once on the others.
    if (tick & 511u) return;
    for (ListEntry* e = knowledge.First(); e;) {
        ListEntry* next = e->next;
        if (static_cast<uint32_t>(static_cast<KnowledgeEntry*>(e)->record().stamp) + kKnowledgeLife < stamp)
            knowledge.RemoveEntry(e);
        e = next;
    }
}

// ---- The main knowledge base ----

void CreateMainKnowledgeBase() { g_knowledge = std::make_unique<EntryList>(); }
void FreeMainKnowledgeBase() { g_knowledge.reset(); }
// Null before creation or loading and after the base is freed, so callers must test it.
EntryList* MainKnowledgeBase() { return g_knowledge.get(); }

void AddKnowledge(EntryList& list, KnowledgeRecord record, int32_t now) {
    // A stamp of -1 asks for the current time; other stamps are kept, which lets a caller record
    // older knowledge.
    if (record.stamp == -1) record.stamp = now;
    list.PushFront(new KnowledgeEntry(record));
}

void AddBlockadeKnowledge(uint32_t objectUid, uint8_t career, int32_t stamp) {
    if (!g_knowledge) return;
    KnowledgeRecord r{};
    r.type = 3;
    r.stamp = stamp;
    SetDetailInt(r.detail, 0, static_cast<int32_t>(objectUid));
    r.detail[4] = career;
    AddKnowledge(*g_knowledge, r, stamp);
}

std::string SaveMainKnowledge() {
    std::string out;
    if (!g_knowledge) return out;
    // Oldest first, so that loading by pushing to the front gives the same order back.
    std::vector<const KnowledgeRecord*> records;
    for (ListEntry* e = g_knowledge->First(); e; e = e->next) records.push_back(&static_cast<KnowledgeEntry*>(e)->record());
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        out.append(reinterpret_cast<const char*>(*it), sizeof(KnowledgeRecord));
    return out;
}

bool LoadMainKnowledge(const void* bytes, size_t size) {
    // A size that isn't a whole number of records is refused before anything changes. Size 0 is
    // accepted, even with null bytes, and gives an empty base.
    if (size % sizeof(KnowledgeRecord) != 0 || (size && !bytes)) return false;
    auto list = std::make_unique<EntryList>();
    for (size_t at = 0; at < size; at += sizeof(KnowledgeRecord)) {
        KnowledgeRecord r;
        std::memcpy(&r, static_cast<const uint8_t*>(bytes) + at, sizeof r);
        list->PushFront(new KnowledgeEntry(r));
    }
    // The old base is replaced once the new list is complete, so pointers from MainKnowledgeBase()
    // taken earlier go stale.
    g_knowledge = std::move(list);
    return true;
}

// ---- Attacks, witnesses, grievances ----

int AttackBand(int a) {
    // Drops a positive attitude to the floor of its band, so one hit costs more than its points:
    // 95 becomes 80, 66 becomes 65, 65 becomes 50 and 10 becomes 0. Zero and negative values pass
    // unchanged.
    if (a > 80) return 80;
    if (a >= 66) return 65;
    if (a >= 51) return 50;
    if (a >= 26) return 25;
    if (a >= 11) return 10;
    if (a >= 1) return 0;
    return a;
}

void RecordCharacterAttack(int kind, int attackerIndex, int32_t damage, GalObj& victimShip) {
    UniverseCharacter* attacker = attackerIndex == kNoCharacter ? nullptr : CharacterAt(attackerIndex);
    // Kind 58 fires the hit watches and ends here: no history, tally or attitude changes.
    if (kind == 58) {
        if (attacker && g_hooks.fireHitWatches) g_hooks.fireHitWatches(victimShip.uniqueId, attacker->ship);
        return;
    }
    if (!attacker || (attacker->state != 3 && attacker->state != 4)) return;
    UniverseCharacter* victim = ShipCharacter(victimShip);
    if (!victim || victim == attacker) return;
    // Written on each hit, fatal or not, because AddKillHistory later names the killer from this
    // entry.
    AddAssaultHistory(CharacterList(victim->historyList), *victim, *attacker);
    GalObj* attackerShip = attacker->ship ? GetObjectByUniqueId(attacker->ship) : nullptr;
    // The heavier the hit, the likelier nearby ships are to judge it; above 32767 they do so
    // without a draw.
    if (attackerShip && (damage > 32767 || SimRandom().Next() < damage)) WitnessesJudgeAttacker(victimShip, *attackerShip);
    int32_t drop = damage;
    if (victimShip.kind != 0) {
        if (PilotRecord* p = LockPilotRecord(*victim)) {
            int64_t add = int64_t{std::max(damage, 0)} * 2;
            // Hardness 0 and 1 skip the division, as their half is 0 in integers. With damage 300
            // and hardness 6 the doubled 600 is divided by 3 and gives 200.
            if (p->hardness > 1) add /= p->hardness / 2;
            const int32_t maxHull = victimShip.current.v[kSvMaxHull];
            const int64_t quarter = std::max<int64_t>(1, maxHull / 4);
            // Hits count more on a worn hull: with a maximum of 400 and 150 left, 250 / 100
            // multiplies the addition by 2. Both lower limits of 1 matter: one avoids dividing by
            // zero for a maximum below 4, the other keeps hits on a full hull counting.
            add *= std::max<int64_t>(1, (int64_t{maxHull} - victimShip.base.v[kSvHull]) / quarter);
            p->damageTally = static_cast<int32_t>(std::min<int64_t>(kTallyCap, int64_t{p->damageTally} + add));
            ReleasePilotRecord(p);
        }
        // Reads the attitude before it is lowered below, so the warning depends on how the victim
        // felt before this hit: 10 or more brings it.
        if (attacker->state == 4 && attackerShip && GetCharacterAttitude(Index(*victim), attackerIndex) > 9) {
            if (PlayerPilotState* pilot = LockPlayerPilotState(attackerShip)) {
                // The countdown doubles as a lock: while it isn't 0, further hits send no warning.
                // The result is kept in a local so the message can go out after the state is
                // released.
                const bool warn = pilot->friendlyFireCountdown == 0;
                if (warn) pilot->friendlyFireCountdown = kFriendlyFireWait;
                ReleasePlayerPilotState(pilot);
                if (warn) SendHudMessageToClient(kFriendlyFireHud, nullptr, attackerShip);
            }
        }
    } else {
        // For a victim ship of kind 0 the damage doesn't matter: the attitude falls by the
        // minimum.
        drop = 1;
    }
    const int a = Index(*victim);
    // The loss is at least 40960 / 8192 = 5 points, and damage of 81920 takes 10. The band is
    // applied to the result: 70 with a light hit becomes 65, then 50.
    const int dropped = SetCharacterAttitude(a, attackerIndex, GetCharacterAttitude(a, attackerIndex) - std::max(drop, 40960) / 8192,
                                             -100, 100, 1);
    SetCharacterAttitude(a, attackerIndex, AttackBand(dropped), -100, 100, 1);
}

// ship counts as the attacker and other as the victim. Even with damage 0 the victim gets an
// assault entry and loses at least the minimum attitude.
void RecordCollisionAttack(GalObj& ship, GalObj& other) {
    // The impact's damage is not handed over by the collision: the attack counts at its least.
    RecordCharacterAttack(ship.kind, ship.ownerCharacter, 0, other);
}

void AddDamageTally(int32_t damage, GalObj& ship) {
    UniverseCharacter* c = ShipCharacter(ship);
    PilotRecord* p = c ? LockPilotRecord(*c) : nullptr;
    if (!p) return;
    // Hardness 0 takes the damage whole, which avoids dividing by zero. Negative damage lowers the
    // tally, as kTallyCap limits it from above only.
    const int64_t add = p->hardness ? damage / p->hardness : damage;
    p->damageTally = static_cast<int32_t>(std::clamp<int64_t>(int64_t{p->damageTally} + add, INT32_MIN, kTallyCap));
    ReleasePilotRecord(p);
}

void WitnessesJudgeAttacker(GalObj& victimShip, GalObj& attackerShip) {
    const UniverseCharacter* victim = ShipCharacter(victimShip);
    const UniverseCharacter* attacker = ShipCharacter(attackerShip);
    ObjectRegistry* near = NeighbourRegistryOf(&attackerShip);
    if (!victim || !attacker || !near) return;
    ObjectIterator it(near, kGroupAll);
    while (GalObj* o = it.Next()) {
        // A witness must be a ship with a character that can detect the attacker; the victim has
        // already reacted in RecordCharacterAttack.
        if (o == &victimShip || !IsShip(*o) || !ShipCharacter(*o) || !g_canDetect(o, &attackerShip)) continue;
        const int w = o->characterIndex;
        const int b = GetCharacterAttitude(w, victim->index);
        const int c = GetCharacterAttitude(w, attacker->index);
        // Witnesses side by their view of the victim: below -10 they warm to the attacker by 1,
        // above 10 they cool by 1, and between these they stay out. The limits of 50 and -50 stop
        // small steps from building extreme views.
        if (b < -10 && c < 50) AddCharacterAttitude(w, attacker->index, 1, -100, 100, 0);
        else if (b > 10 && c > -50) AddCharacterAttitude(w, attacker->index, -1, -100, 100, 0);
    }
}

void ReactToWitnessedEvent(GalObj& ship, GalObj& requester, int commandType, GalObj* object) {
    const UniverseCharacter* self = ShipCharacter(ship);
    const UniverseCharacter* asker = ShipCharacter(requester);
    if (!self || !asker) return;
    const int s = self->index, r = asker->index;
    const int b = GetCharacterAttitude(s, r);
    const int c = GetCharacterFamiliarity(s, r);
    if (commandType == 8 && object) {
        const bool me = object == &ship;
        // A ship that is itself the object skips the lookup and is handled by the me test in the
        // next condition.
        const int toward = me ? 0 : GetObjectAttitude(&ship, object);
        if (me || toward > 20) {
            // The test is made before the step, so -19 still falls to -29 while -20 stays as it
            // is.
            if (b >= -19) AddCharacterAttitude(s, r, -10, -100, 100, me ? 1 : 0);
            if (c >= -49) AddCharacterFamiliarity(s, r, -5, -100, 100);
        } else if (toward < -20 && b < 30) {
            // A command against something this ship dislikes earns favour, until the attitude
            // reaches 30.
            AddCharacterAttitude(s, r, 5, -100, 100, 0);
        }
    } else if (commandType == 19 && object == &ship) {
        int confidence = 0;
        if (PilotRecord* p = LockPilotRecord(*self)) {
            confidence = p->confidence;
            ReleasePilotRecord(p);
        }
        // Only a pilot whose confidence is below -50 warms to the asker. Without a pilot record
        // the value stays 0 and nothing changes.
        if (confidence < -50) {
            if (b < 30) AddCharacterAttitude(s, r, 10, -100, 100, 0);
            if (c < 50) AddCharacterFamiliarity(s, r, 5, -100, 100);
        }
    }
}

void CallFriendsForHelp(int character, PilotRecord& pilot, GalObj& ship, GalObj& threat) {
    ObjectRegistry* near = NeighbourRegistryOf(&ship);
    if (!near || !CharacterAt(character) || threat.characterIndex == kNoCharacter) return;
    const int t = threat.characterIndex;
    bool likedPlayerNear = false;
    ObjectIterator it(near, kGroupAll);
    while (GalObj* o = it.Next()) {
        const UniverseCharacter* f = ShipCharacter(*o);
        if (!f || o == &ship) continue;
        if (o->kind == 0) {
            // A liked player isn't given a command; it just permits the spoken call after the
            // loop.
            likedPlayerNear = likedPlayerNear || (f->state == 4 && GetCharacterAttitude(character, f->index) >= 11);
            continue;
        }
        if (!IsShip(*o) || f->state != 3 || GetCharacterAttitude(character, f->index) <= 0) continue;
        const int fa = GetCharacterAttitude(f->index, t);
        const int g = GetCharacterAttitude(f->index, character);
        PilotRecord* fp = LockPilotRecord(*f);
        // The friend must like the caller clearly more than the threat, unless it has no liking
        // for the threat: 60 against 5 is enough, 40 against 5 isn't, and 40 against 0 is. Its
        // liking must also exceed both pilot values.
        const bool willing = fp && g > 0 && (fa < 1 || g - fa > 50) && g > fp->helpfulness && g > fp->valueC;
        ReleasePilotRecord(fp);
        if (!willing) continue;
        int32_t v[3];
        // Friends without a usable relative vector, or more than 1000000 away, are passed over.
        if (!RelativeVector(v, o->position, ship.position) || ApproxLength3D(v[0], v[1], v[2]) > 1000000) continue;
        if (g_hooks.setHelpCommand) g_hooks.setHelpCommand(*o, ship);
    }
    // The spoken call needs a liked player nearby, 9000 since the last call and a lucky draw. A
    // failed draw leaves lastHelpCall alone, so the next attempt needn't wait again.
    if (!likedPlayerNear || Now() - pilot.lastHelpCall < 9000 || SimRandom().Next() >= 8192) return;
    pilot.lastHelpCall = Now();
    // The call is a text of group 1 by name (comm-line tables pick their group by number).
    int16_t frequencies[4];
    const int count = CollectTransmitFrequencies(&ship, frequencies);
    SendCommToPlayers(GroupOneText("OL_FriendHelp").c_str(), &ship, frequencies, count, -1, CharacterAt(character)->portrait, -1);
}

void SpreadGrievance(int aggrieved, int offender, int amount) {
    if (!CharacterAt(aggrieved) || !CharacterAt(offender)) return;
    // The upper limit of -15 makes the grievance bite whatever the amount: an attitude of 60 with
    // an amount of 1 still ends at -15.
    SetCharacterAttitude(aggrieved, offender, GetCharacterAttitude(aggrieved, offender) - amount, -100, -15, 0);
    SetCharacterFamiliarity(aggrieved, offender, ClampValue(GetCharacterFamiliarity(aggrieved, offender) - amount, -100, -10));
    ObjectRegistry* all = UniverseRegistry();
    if (!all) return;
    ObjectIterator it(all, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (o->characterIndex == kNoCharacter || !CharacterAt(o->characterIndex)) continue;
        const int f = o->characterIndex;
        const int h = GetCharacterAttitude(f, aggrieved);
        const int m = GetCharacterAttitude(f, offender);
        // The step grows with the gap between the two attitudes and stops at 12. With amount 10, m
        // -20 and h 50, |10 - 20 - 50| / 8 gives 7.
        const int t = std::min(12, std::abs((amount + m - h) / 8));
        // Those who dislike the aggrieved side with the offender, and its friends turn against the
        // offender by the same step.
        if (h < -10 && m < 50) AddCharacterAttitude(f, offender, t, -100, 100, 0);
        else if (h > 10 && m > -50) AddCharacterAttitude(f, offender, -t, -100, 100, 0);
    }
}

// One point per full 10000: 25000 gives 2. Below 10000 the amount is 0, yet the target's attitude
// toward the placer is still capped at -15.
void BountyGrievance(int target, int placer, int32_t amount) { SpreadGrievance(target, placer, amount / 10000); }

void ApplyContractGrievance(const ContractGrievance& contract) {
    const UniverseCharacter* employer = FindCharacterByUniqueId(contract.employer);
    // Confidential contracts, and those whose employer doesn't match the mask, cause no grievance.
    if (!employer || !contract.employerMatchesMask || contract.confidential) return;
    if (contract.type != 2 && contract.type != 3) return;
    const int e = employer->index;
    // Type 2 can name six targets and type 3 uses just the first; a slot of -1 is empty.
    const int targets = contract.type == 2 ? 6 : 1;
    for (int i = 0; i < targets; ++i) {
        if (contract.targets[i] == -1) continue;
        const GalObj* o = GetObjectByUniqueId(static_cast<uint32_t>(contract.targets[i]));
        if (!o || o->characterIndex == kNoCharacter || !CharacterAt(o->characterIndex)) continue;
        const int t = o->characterIndex;
        const int ceiling = contract.type == 2 ? -10 : 0;
        // Lowers the target's view to the ceiling but doesn't raise one that is already worse.
        if (GetCharacterAttitude(t, e) > ceiling) SetCharacterAttitude(t, e, ceiling, -100, 100, 0);
        // The employer's view of the target loses 5 and is capped too: for type 2 an attitude of
        // 30 becomes 25 and then -15.
        SetCharacterAttitude(e, t, GetCharacterAttitude(e, t) - 5, -100, contract.type == 2 ? -15 : -5, 0);
        SpreadGrievance(t, e, contract.type == 2 ? -10 : -5);
    }
}

// ---- Bounties ----

namespace {

// New bounties go to the front, so this finds the placer's newest entry.
BountyEntry* PlacerEntry(EntryList& list, int32_t placer) {
    for (ListEntry* e = list.First(); e; e = e->next) {
        auto* b = static_cast<BountyEntry*>(e);
        if (b->record().placer == placer) return b;
    }
    return nullptr;
}

}  // namespace

bool PlaceBounty(int placerIndex, int targetIndex, int32_t amount) {
    UniverseCharacter* placer = CharacterAt(placerIndex);
    UniverseCharacter* target = CharacterAt(targetIndex);
    EntryList* list = target ? CharacterList(target->bountyList) : nullptr;
    // The tests come before any change, so a false result leaves money, list and total as they
    // were.
    if (!placer || !list || placer->state < 3 || amount < 1 || amount > placer->money) return false;
    if (int64_t{target->bountyTotal} + amount > INT32_MAX) return false;
    const int32_t uid = static_cast<int32_t>(placer->uniqueId);
    // While there is room, each placement gets its own entry, even from the same placer. In a full
    // list a placer can only add to its newest entry, and a newcomer is refused.
    if (list->Count() >= kMaxBountyEntries) {
        BountyEntry* newest = PlacerEntry(*list, uid);
        if (!newest) return false;
        auto* r = static_cast<BountyEntry::Record*>(newest->Data());
        if (int64_t{r->amount} + amount > INT32_MAX) return false;
        r->amount += amount;
    } else {
        list->PushFront(new BountyEntry(uid, amount));
    }
    BountyGrievance(targetIndex, placerIndex, amount);
    // The total must stay the sum of the list's amounts, since AddKillHistory pays from the total
    // without reading the entries.
    target->bountyTotal += amount;
    placer->money -= amount;
    return true;
}

void DNCPlaceBounty(int placerIndex, int targetIndex) {
    UniverseCharacter* placer = CharacterAt(placerIndex);
    UniverseCharacter* target = CharacterAt(targetIndex);
    EntryList* list = target ? CharacterList(target->bountyList) : nullptr;
    if (!placer || !list) return;
    const GalObj* ship = target->ship ? GetObjectByUniqueId(target->ship) : nullptr;
    trackingInfo* tracking = ServerTrackingInfo();
    TrackingLogEntry log[kTrackingRingSize];
    // The bounty needs a ship for the target and at least one tracking log under that ship's name.
    if (!ship || !tracking || tracking->FindTrackingLogByName(ship->name, log) == 0) return;
    // Both values are read before SpreadGrievance lowers them; read later, they would change the
    // amount.
    const int b = GetCharacterAttitude(placerIndex, targetIndex);
    const int c = GetCharacterFamiliarity(placerIndex, targetIndex);
    SpreadGrievance(targetIndex, placerIndex, (c - b) / 100);
    // Familiarity 40 and attitude -60 give a bounty of 10000, and the grievance above an amount of
    // 1. No money is taken from the placer.
    const int32_t amount = (c - b) * 100;
    const int32_t uid = static_cast<int32_t>(placer->uniqueId);
    if (BountyEntry* e = PlacerEntry(*list, uid)) {
        auto* r = static_cast<BountyEntry::Record*>(e->Data());
        // A placer's earlier bounty is replaced, not added to: a total of 30000 with an old amount
        // of 10000 and a new one of 15000 becomes 35000.
        target->bountyTotal = Saturate(int64_t{target->bountyTotal} + amount - r->amount);
        r->amount = amount;
    } else if (list->Count() < kMaxBountyEntries) {
        list->PushFront(new BountyEntry(uid, amount));
        target->bountyTotal = Saturate(int64_t{target->bountyTotal} + amount);
    }
}

// Moves no money, as AddKillHistory has already credited the killer. It tells the placers and
// empties the list.
void PayOutBounties(UniverseCharacter& character) {
    EntryList* list = CharacterList(character.bountyList);
    if (list) {
        const std::string dead = Name(character.name, sizeof character.name);
        // The text's one %s takes the name; it is never used as a format of its own.
        std::string line = GroupOneText("BountyDead");
        const size_t at = line.find("%s");
        // When the text lacks the marker, for instance because GroupOneText fell back to the
        // identifier, the line is sent as it is.
        if (at != std::string::npos) line.replace(at, 2, dead);
        for (ListEntry* e = list->First(); e; e = e->next) {
            const UniverseCharacter* placer = FindCharacterByUniqueId(static_cast<uint32_t>(static_cast<BountyEntry*>(e)->record().placer));
            // Placers who are gone or not in state 4 get no message. One with several entries gets
            // a line for each.
            if (!placer || placer->state != 4) continue;
            const int slot = SlotOfCharacter(placer->index);
            if (slot >= 0) SendOneLinerToClient(slot, line.c_str());
        }
        list->DeleteAll();
    }
    // Done even without a list, so the total can't outlive the entries it sums up.
    character.bountyTotal = 0;
}

void DNCRemoveCharacter(int index) {
    UniverseCharacter* c = CharacterAt(index);
    // An NPC already removed has state 0, so a second call does nothing.
    if (!c || c->state < 3) return;
    // Must come first: it needs the assault entries and the bounty total, which the steps below
    // clear.
    AddKillHistory(CharacterList(c->historyList), *c);
    PayOutBounties(*c);
    if (c->state == 4) {
        // The player's record stays: its lists are emptied, not freed.
        if (EntryList* l = CharacterList(c->historyList)) l->DeleteAll();
        if (EntryList* l = CharacterList(c->contractList)) l->DeleteAll();
        return;
    }
    // The index can pass to a new character, which would otherwise inherit the feelings others had
    // toward this one.
    for (int i = 0; i < CharacterCount(); ++i)
        if (i != index && CharacterAt(i)->state > 2) SetCharacterAttitude(i, index, 0, -100, 100, 1);
    // The NPC's record is free again: its lists and pilot record go, and the table may reuse it.
    FreeCharacterLists(*c);
    // State 0 fails the tests for states above 2, so leader searches and later removals pass over
    // the slot.
    c->state = 0;
}
