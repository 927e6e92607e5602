// What characters remember (history, knowledge), how attacks, witnesses and grievances move
// attitudes, bounties and their requests, and conversations with the requests 101 and 102.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/services.h"
#include "universe/tests/support_harness.h"

namespace {

// The clock counts in steps that it reads through a pointer to this variable, so a test moves time
// by changing it. The variables below collect what the hooks report. They are globals because the
// hook lambdas capture nothing, and SetUp resets them so that one test's records don't reach the
// next.
uint32_t g_steps = 0;
std::vector<std::pair<int, int>> g_comm;  // (key, player)
std::vector<int> g_awol;
std::vector<std::pair<uint32_t, uint32_t>> g_hits;

// Runs the social code on a small server with two client slots, a hand-driven clock and recording
// hooks. Character makes a character, Ship gives it an object in the universe, and Seat ties it to
// a slot. Request then feeds a client message to its handler, and Answer drains what was sent
// back.
class Social : public UniverseHarness {
protected:
    // The order matters: the slots must exist before their links get queues, and the clock must
    // have its counter before a test reads the time.
    void SetUp() override {
        UniverseHarness::SetUp();
        StoryServerStart();
        ServerCreateSlots(2);
        for (int i = 0; i < 2; ++i) {
            COMM_HANDLE& h = GetClientSlot(i)->link;
            h.incoming.Init(8192);
            h.outgoing.Init(8192);
        }
        // Starts far from zero, so that an entry stamped 1000 is already old.
        g_steps = 1000000;
        GetGameClock().SetCounter(&g_steps);
        g_comm.clear();
        g_awol.clear();
        g_hits.clear();
        // Starts from empty hooks, so one that a single test installs, such as setHelpCommand,
        // doesn't stay for the next.
        GetSocialHooks() = SocialHooks{};
        GetSocialHooks().sendCommLines = [](int, int key, int player) { g_comm.push_back({key, player}); };
        GetSocialHooks().markCharacterAWOL = [](int c) { g_awol.push_back(c); };
        GetSocialHooks().fireHitWatches = [](uint32_t o, uint32_t a) { g_hits.push_back({o, a}); };
        // Detection succeeds for every pair, so the results for witnesses and helpers don't hang
        // on distance or sensors.
        SetSocialDetector([](const GalObj*, const GalObj*) { return true; });
        SetSocialGameType(2);
    }
    // Undoes SetUp backwards. The queues are freed while their slots still exist, and the clock
    // lets go of the test's counter before the harness ends.
    void TearDown() override {
        SetSocialDetector(nullptr);
        GetSocialHooks() = SocialHooks{};
        GetGameClock().SetCounter(nullptr);
        for (int i = 0; i < 2; ++i) {
            GetClientSlot(i)->link.incoming.Free();
            GetClientSlot(i)->link.outgoing.Free();
        }
        ServerFreeSlots();
        StoryServerEnd();
        UniverseHarness::TearDown();
    }
    // One step is 4 time units and the division drops a remainder, so use multiples of 4: 29996
    // gives 7499 steps, while 3 would give none.
    void Advance(uint32_t time) { g_steps += time / 4; }
    // A character of a state and career, with a pilot record for an NPC.
    int Character(uint8_t state, uint8_t career, const char* name = "Someone", int32_t id = -1) {
        // The index returned here is what the tests pass around. It differs from the character's
        // id and from its uniqueId, which some records and messages carry instead.
        const uint16_t i = NewCharacter(id);
        UniverseCharacter* c = CharacterAt(i);
        c->state = state;
        c->career = career;
        std::strncpy(c->name, name, sizeof c->name - 1);
        // The social code reaches an NPC's pilot record through auxHandle. The block is zeroed
        // while it is held and then released, so later locks start from a known state. A player of
        // state 4 gets no block here.
        if (state == 3) {
            uint16_t handle = 0;
            void* p = DREXL_NewHandle(&handle, sizeof(PilotRecord));
            std::memset(p, 0, sizeof(PilotRecord));
            DREXL_UnRequest(p);
            c->auxHandle = handle;
        }
        return i;
    }
    // Returns a copy, so the lock is already released when an expectation looks at the values.
    PilotRecord Pilot(int i) {
        PilotRecord* p = LockPilotRecord(*CharacterAt(i));
        PilotRecord copy = *p;
        ReleasePilotRecord(p);
        return copy;
    }
    // Edits the record in place between lock and release. The callback's reference must not be
    // kept after it returns.
    void SetPilot(int i, const std::function<void(PilotRecord&)>& f) {
        PilotRecord* p = LockPilotRecord(*CharacterAt(i));
        f(*p);
        ReleasePilotRecord(p);
    }
    // Links both ways: the object holds the character's index, the character the object's unique
    // id. A second call for the same character moves its link to the new object.
    GalObj* Ship(int character, int kind = 1, int64_t x = 0) {
        GalObj* o = Make(kind, x);
        o->characterIndex = static_cast<uint16_t>(character);
        CharacterAt(character)->ship = o->uniqueId;
        return o;
    }
    // Puts a player character in game on a slot, flying the ship.
    void Seat(int slot, int character, GalObj* ship) {
        // A null ship leaves playerObject at 0, which is enough for tests that need just the
        // player's link and character.
        ClientSlot* s = GetClientSlot(slot);
        s->state = kSlotInGame;
        s->characterIndex = character;
        s->playerObject = ship ? ship->uniqueId : 0;
    }
    EntryList& History(int i) { return *CharacterHistoryList(i); }
    // Takes the bytes out of the queue, so a later call returns only what was sent after this one.
    // That is how a test shows that a step sent nothing.
    std::vector<uint8_t> Answer(int slot) {
        ByteQueue& q = GetClientSlot(slot)->link.outgoing;
        std::vector<uint8_t> out(static_cast<size_t>(q.Count()));
        if (!out.empty()) q.Get(out.data(), static_cast<int32_t>(out.size()));
        return out;
    }
    // Encodes the fields into a scratch link, moves the bytes to the slot's incoming queue and
    // calls the handler directly, with no kind byte in the queue. Afterwards the handler must have
    // read exactly those fields, no more and no fewer. This holds for refused requests too, since
    // leftover bytes would be taken for the next message.
    void Request(int slot, uint8_t kind, const std::function<void(COMM_HANDLE&)>& fields) {
        COMM_HANDLE w;
        w.outgoing.Init(4096);
        fields(w);
        std::vector<uint8_t> in(static_cast<size_t>(w.outgoing.Count()));
        if (!in.empty()) w.outgoing.Get(in.data(), static_cast<int32_t>(in.size()));
        w.outgoing.Free();
        COMM_HANDLE& h = GetClientSlot(slot)->link;
        h.incoming.Put(in.data(), static_cast<int32_t>(in.size()));
        GetClientMessageHandler(kind)(slot, kind, ClientMessageFields{});
        EXPECT_FALSE(h.Overrun());
        EXPECT_EQ(h.incoming.Count(), 0);
    }
    // Copies in list order, so index 0 is the entry at the front of the list.
    std::vector<HistoryRecord> Records(int i) {
        std::vector<HistoryRecord> out;
        for (ListEntry* e = History(i).First(); e; e = e->next) out.push_back(*static_cast<HistoryRecord*>(e->Data()));
        return out;
    }
};

HistoryRecord Entry(uint8_t type, int32_t expiry, int32_t time) {
    HistoryRecord r{};
    r.type = type;
    r.expiry = expiry;
    r.time = time;
    return r;
}

// ---- History ----

TEST_F(Social, HistoryExpiryDropsMissionsAndOldEntriesButNeverPermanentOnes) {
    EntryList list;
    const uint32_t now = GetGameClock().Now();
    // Expiry equals the current time: the entry survives a pass at now and goes at now + 1, so the
    // comparison is strict.
    list.PushFront(new HistoryEntry(Entry(kHistoryMission, static_cast<int32_t>(now), static_cast<int32_t>(now))));
    ExpireHistory(list, now);
    EXPECT_EQ(list.Count(), 1);  // seen by evaluations in the same tick
    ExpireHistory(list, now + 1);
    EXPECT_EQ(list.Count(), 0);
    // Twelve permanent entries older than 30,000 and two ordinary old ones: the ordinary go,
    // the permanent stay although more than ten remain.
    for (int i = 0; i < 12; ++i) list.PushFront(new HistoryEntry(Entry(kHistoryKill, -1, 1000)));
    // Both ordinary entries expire at now + 999999, long after the pass at now + 40000. It is
    // their age that removes them: the second is exactly 40,000 old, beyond the 30,000 limit.
    list.PushFront(new HistoryEntry(Entry(kHistoryKill, static_cast<int32_t>(now + 999999), 1000)));
    list.PushFront(new HistoryEntry(Entry(kHistoryKill, static_cast<int32_t>(now + 999999), static_cast<int32_t>(now))));
    ExpireHistory(list, now + 40000);
    EXPECT_EQ(list.Count(), 12);
    for (ListEntry* e = list.First(); e; e = e->next) EXPECT_EQ(+static_cast<HistoryRecord*>(e->Data())->expiry, -1);
}

TEST_F(Social, AssaultsOfOneAttackerWithinTheWindowMakeOneEntry) {
    const int victim = Character(3, 1, "Victim"), attacker = Character(3, 8, "Raider");
    AddAssaultHistory(&History(victim), *CharacterAt(victim), *CharacterAt(attacker));
    // Four units short of the 30,000 window, so the second assault updates the first entry instead
    // of adding one.
    Advance(29996);
    AddAssaultHistory(&History(victim), *CharacterAt(victim), *CharacterAt(attacker));
    ASSERT_EQ(History(victim).Count(), 1);
    const HistoryRecord r = Records(victim)[0];
    // The merged entry carries the time of the later assault, and its expiry is counted from there
    // too.
    EXPECT_EQ(+r.time, static_cast<int32_t>(GetGameClock().Now()));
    EXPECT_EQ(+r.other, static_cast<int32_t>(CharacterAt(attacker)->uniqueId));
    EXPECT_EQ(r.detail[0], 8);
    EXPECT_EQ(+r.expiry, static_cast<int32_t>(GetGameClock().Now() + 270000));  // NPC owner, tally 0
    // Exactly 30,000 after the entry's refreshed time is already outside the window, so this
    // assault gets an entry of its own.
    Advance(30000);
    AddAssaultHistory(&History(victim), *CharacterAt(victim), *CharacterAt(attacker));
    EXPECT_EQ(History(victim).Count(), 2);
}

TEST_F(Social, KillNeedsARecentAssaultAndPaysTheBounty) {
    const int victim = Character(3, 1, "Victim"), killer = Character(4, 2, "Hunter");
    CharacterAt(victim)->bountyTotal = 700;
    AddAssaultHistory(&History(victim), *CharacterAt(victim), *CharacterAt(killer));
    // After 100 units the assault is too old for a kill: no entry and no bounty for the attacker.
    Advance(100);
    AddKillHistory(&History(victim), *CharacterAt(victim));
    EXPECT_EQ(History(killer).Count(), 0);
    EXPECT_EQ(+CharacterAt(killer)->money, 0);
    // This falls within the merge window, so it refreshes the existing entry. The kill below then
    // comes in the same tick as the assault.
    AddAssaultHistory(&History(victim), *CharacterAt(victim), *CharacterAt(killer));
    // Seated before the kill, because the one-liner needs a slot to be sent to.
    Seat(0, killer, nullptr);
    AddKillHistory(&History(victim), *CharacterAt(victim));
    ASSERT_EQ(History(killer).Count(), 1);
    EXPECT_EQ(Records(killer)[0].type, kHistoryKill);
    EXPECT_EQ(Records(killer)[0].detail[1], 1);
    EXPECT_EQ(+CharacterAt(killer)->money, 700);
    EXPECT_FALSE(Answer(0).empty());  // the one-liner
}

TEST_F(Social, CareerKillReactions) {
    // A mercenary player killing a mercenary starts nothing.
    const int merc = Character(4, 2, "Merc"), other = Character(3, 2, "Other merc");
    Character(3, 7, "Earth leader", 21003);
    AddAssaultHistory(&History(other), *CharacterAt(other), *CharacterAt(merc));
    AddKillHistory(&History(other), *CharacterAt(other));
    // An ordinary kill keeps a normal expiry. The Earth player's kills below get -1 and so become
    // permanent.
    EXPECT_NE(+Records(merc)[0].expiry, -1);
    EXPECT_TRUE(g_comm.empty());
    // An Earth player: the first Earth kill costs a reputation point with key 18, the second deserts.
    const int earth = Character(4, 7, "Earth pilot");
    CharacterAt(earth)->reputation = 4.0f;
    // Each round uses a new victim, killed in the tick of its assault, so both kills count against
    // the same player.
    for (int k = 0; k < 2; ++k) {
        const int npc = Character(3, 7, "Earth wing");
        AddAssaultHistory(&History(npc), *CharacterAt(npc), *CharacterAt(earth));
        AddKillHistory(&History(npc), *CharacterAt(npc));
        EXPECT_EQ(+Records(earth)[0].expiry, -1);
    }
    ASSERT_EQ(g_comm.size(), 2u);
    EXPECT_EQ(g_comm[0], std::make_pair(18, earth));
    EXPECT_EQ(g_comm[1], std::make_pair(19, earth));
    // 4.0 less one point: the second kill leads to desertion and takes no further reputation.
    EXPECT_EQ(+CharacterAt(earth)->reputation, 3.0f);
    EXPECT_EQ(g_awol, std::vector<int>{earth});
}

// ---- Knowledge ----

TEST_F(Social, KnowledgePurgeRunsOnEvery512thTickAndKeepsFutureStamps) {
    // Three stamps, 1000, 50000 and 30000, show when an entry goes: on a purge tick, once its
    // stamp plus 14,400 lies before the given time.
    EntryList list;
    KnowledgeRecord r{};
    r.stamp = 1000;
    AddKnowledge(list, r, 0);
    r.stamp = 50000;  // a predicted arrival
    AddKnowledge(list, r, 0);
    r.stamp = -1;     // now
    AddKnowledge(list, r, 30000);
    // The stamp 1000 is already stale here, but 513 is no multiple of 512, so nothing is purged.
    ExpireKnowledge(list, 513, 40000);
    EXPECT_EQ(list.Count(), 3);
    // The entry added with stamp -1 stays, which shows that it took the time passed to
    // AddKnowledge: 30000 + 14400 = 44400, still after 40000.
    ExpireKnowledge(list, 1024, 40000);
    EXPECT_EQ(list.Count(), 2);  // 1000 + 14,400 lies before 40,000
    // Drops the entry of 30000. The one of 50000 reaches exactly 64400, which is not yet before
    // the given time, so it goes one unit later.
    ExpireKnowledge(list, 1536, 64400);
    EXPECT_EQ(list.Count(), 1);
    ExpireKnowledge(list, 2048, 64401);
    EXPECT_EQ(list.Count(), 0);
    // The main base comes with the server and goes through the saved-game section whole.
    ASSERT_NE(MainKnowledgeBase(), nullptr);
    AddBlockadeKnowledge(0x10005, 8, 77);
    const std::string saved = SaveMainKnowledge();
    // The saved section is the bare records without a header, so one entry gives the size of one
    // record.
    EXPECT_EQ(saved.size(), sizeof(KnowledgeRecord));
    // A length one byte short of a whole record is refused.
    EXPECT_FALSE(LoadMainKnowledge(saved.data(), saved.size() - 1));
    EXPECT_TRUE(LoadMainKnowledge(saved.data(), saved.size()));
    EXPECT_NE(KnowledgeEntry::DumpList(*MainKnowledgeBase()).find("Type: Blockade\nTime: 77\n"), std::string::npos);
}

// ---- Attacks ----

TEST_F(Social, AttackDropsTheVictimsAttitudeToItsBand) {
    // The loss for damage comes first, then the result falls to the bottom of its band: 5 ends at
    // 0 and -98 at -100. The same 200,000 damage takes an NPC from 100 to 65 but a player only to
    // 80.
    struct Case {
        int victimKind;
        int before;
        int32_t damage;
        int after;
    } cases[] = {
        {1, 70, 8192, 50}, {1, 5, 8192, 0}, {1, 100, 200000, 65}, {1, -98, 8192, -100},
        {0, 100, 200000, 80},  // a player's attitude drops by 5 whatever the damage: 95 -> 80
        {0, 40, 200000, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // New characters for each case, so no earlier assault is in the history and the count
        // below is exactly one.
        const int victim = Character(c.victimKind == 0 ? 4 : 3, 1), attacker = Character(3, 8);
        GalObj* ship = Ship(victim, c.victimKind);
        Ship(attacker, 1, 100);
        SetCharacterAttitude(victim, attacker, c.before, -100, 100, 1);
        RecordCharacterAttack(1, attacker, c.damage, *ship);
        EXPECT_EQ(GetCharacterAttitude(victim, attacker), c.after);
        EXPECT_EQ(History(victim).Count(), 1);
    }
    // An NPC player ship victim of 100,000 drops by 12 first: 60 -> 48 -> 25.
    const int victim = Character(3, 1), attacker = Character(3, 8);
    GalObj* ship = Ship(victim);
    Ship(attacker, 1, 100);
    SetCharacterAttitude(victim, attacker, 60, -100, 100, 1);
    RecordCharacterAttack(1, attacker, 100000, *ship);
    EXPECT_EQ(GetCharacterAttitude(victim, attacker), 25);
}

TEST_F(Social, KindFiftyEightGoesToTheHitWatchesOnly) {
    const int victim = Character(3, 1), attacker = Character(3, 8);
    GalObj* ship = Ship(victim);
    GalObj* theirs = Ship(attacker, 1, 100);
    // A starting value well above zero, so that a drop would show at once.
    SetCharacterAttitude(victim, attacker, 70, -100, 100, 1);
    GalObj* mine = Make(58, 50);
    // The object belongs to the attacker through ownerCharacter. The watch is told of the
    // attacker's ship, not of the object that struck.
    mine->ownerCharacter = static_cast<uint16_t>(attacker);
    RecordCollisionAttack(*mine, *ship);
    EXPECT_EQ(GetCharacterAttitude(victim, attacker), 70);
    EXPECT_EQ(History(victim).Count(), 0);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0], std::make_pair(+ship->uniqueId, +theirs->uniqueId));
    // An attacker that is no live character changes nothing either.
    CharacterAt(attacker)->state = 2;
    RecordCharacterAttack(1, attacker, 8192, *ship);
    EXPECT_EQ(GetCharacterAttitude(victim, attacker), 70);
}

TEST_F(Social, DamageTallyAndFriendlyFireWarning) {
    const int victim = Character(3, 1), player = Character(4, 1);
    GalObj* ship = Ship(victim);
    ship->current.v[kSvMaxHull] = 1000;
    ship->base.v[kSvHull] = 250;  // factor (1000 - 250) / 250 = 3
    SetPilot(victim, [](PilotRecord& p) { p.hardness = 4; });
    GalObj* mine = Ship(player, 0, 100);
    // The player's ship needs a pilot state block for the attack. If the ship already has one it
    // is just released again, otherwise a zeroed block is made and attached.
    if (PlayerPilotState* pilot = LockPlayerPilotState(mine)) {
        ReleasePlayerPilotState(pilot);
    } else {
        uint16_t handle = 0;
        void* block = DREXL_NewHandle(&handle, kPlayerPilotStateSize);
        std::memset(block, 0, kPlayerPilotStateSize);
        DREXL_UnRequest(block);
        mine->auxHandle = handle;
    }
    Seat(0, player, mine);
    SetCharacterAttitude(victim, player, 100, -100, 100, 1);
    RecordCharacterAttack(1, player, 1000, *ship);
    // 3000 in all, with the hull factor of 3 as the last multiplier.
    EXPECT_EQ(+Pilot(victim).damageTally, 1000 * 2 / 2 * 3);
    EXPECT_EQ(Answer(0), (std::vector<uint8_t>{4, 59}));
    // No time passes between the two hits. The second still counts as an attack, but the player is
    // not warned again.
    RecordCharacterAttack(1, player, 1000, *ship);  // within the countdown: no second warning
    EXPECT_TRUE(Answer(0).empty());
    // A zero maximum hull does not divide by zero; the tally stops at 1,000,000.
    ship->current.v[kSvMaxHull] = 0;
    SetPilot(victim, [](PilotRecord& p) { p.hardness = 0; });
    RecordCharacterAttack(1, player, 900000, *ship);
    EXPECT_EQ(+Pilot(victim).damageTally, 1000000);
    // A further amount on a full tally leaves it at the limit.
    AddDamageTally(50, *ship);
    EXPECT_EQ(+Pilot(victim).damageTally, 1000000);
}

TEST_F(Social, WitnessesJudgeTheAttackerByTheirFeelingsForTheVictim) {
    const int victim = Character(3, 1), attacker = Character(3, 8);
    const int foe = Character(3, 2), friendOf = Character(3, 2), neutral = Character(3, 2);
    GalObj* vs = Ship(victim);
    GalObj* as = Ship(attacker, 1, 10);
    Ship(foe, 1, 20);
    Ship(friendOf, 1, 30);
    Ship(neutral, 1, 40);
    // Each witness starts at 0 toward the attacker and differs from the others in its feeling for
    // the victim: -50, 50 and 0. The values 1, -1 and 0 below are therefore the changes
    // themselves.
    SetCharacterAttitude(foe, victim, -50, -100, 100, 1);
    SetCharacterAttitude(foe, attacker, 0, -100, 100, 1);
    SetCharacterAttitude(friendOf, victim, 50, -100, 100, 1);
    SetCharacterAttitude(friendOf, attacker, 0, -100, 100, 1);
    SetCharacterAttitude(neutral, victim, 0, -100, 100, 1);
    SetCharacterAttitude(neutral, attacker, 0, -100, 100, 1);
    // Called directly instead of through an attack, so the expected changes come from the
    // witnesses' judgement alone.
    WitnessesJudgeAttacker(*vs, *as);
    EXPECT_EQ(GetCharacterAttitude(foe, attacker), 1);
    EXPECT_EQ(GetCharacterAttitude(friendOf, attacker), -1);
    EXPECT_EQ(GetCharacterAttitude(neutral, attacker), 0);
}

TEST_F(Social, GrievanceSpreadsAndStaysBounded) {
    const int aggrieved = Character(3, 2), offender = Character(3, 1), ally = Character(3, 2);
    Ship(aggrieved);
    Ship(offender, 1, 10);
    Ship(ally, 1, 20);
    SetCharacterFamiliarity(aggrieved, offender, 90);
    SetCharacterAttitude(ally, aggrieved, 90, -100, 100, 1);
    SetCharacterAttitude(ally, offender, 40, -100, 100, 1);
    SpreadGrievance(aggrieved, offender, 1);
    // 90 less 100. The second spread takes off as much again and stops at the floor of -100.
    EXPECT_EQ(GetCharacterFamiliarity(aggrieved, offender), -10);
    // An upper bound, not an exact value: the aggrieved must end at -15 or lower.
    EXPECT_LE(GetCharacterAttitude(aggrieved, offender), -15);
    EXPECT_EQ(GetCharacterAttitude(ally, offender), 40 - 6);  // |(1 + 40 - 90) / 8| = 6
    // A huge amount still costs the ally's opinion no more than 12 points: 34 goes to 22.
    SpreadGrievance(aggrieved, offender, 500);  // t held to 12
    EXPECT_EQ(GetCharacterAttitude(ally, offender), 34 - 12);
    EXPECT_EQ(GetCharacterFamiliarity(aggrieved, offender), -100);
}

TEST_F(Social, ContractGrievancesOfStrikeAndSpy) {
    for (int type : {2, 3}) {
        SCOPED_TRACE(type);
        const int employer = Character(3, 2), target = Character(3, 1);
        Ship(employer);
        GalObj* t = Ship(target, 1, 10);
        SetCharacterAttitude(target, employer, 50, -100, 100, 1);
        SetCharacterAttitude(employer, target, 20, -100, 100, 1);
        SetCharacterFamiliarity(target, employer, 0);
        ContractGrievance g;
        // The employer is named by the character's unique id, while the target below is named by
        // the unique id of its ship.
        g.employer = CharacterAt(employer)->uniqueId;
        g.type = type;
        g.targets[0] = static_cast<int32_t>(t->uniqueId);
        // The same contract is applied twice. While confidential it leaves the target's attitude
        // at 50, and once open it takes effect, so the flag alone makes the difference.
        g.confidential = true;
        ApplyContractGrievance(g);
        EXPECT_EQ(GetCharacterAttitude(target, employer), 50);
        g.confidential = false;
        ApplyContractGrievance(g);
        // Both types start from 20: a strike takes the employer down to -15, spying only to -5.
        EXPECT_EQ(GetCharacterAttitude(employer, target), type == 2 ? -15 : -5);
        // The spread of a negative amount raises toward the ceiling its bound allows.
        EXPECT_EQ(GetCharacterAttitude(target, employer), -15);
        EXPECT_EQ(GetCharacterFamiliarity(target, employer), -10);
    }
}

// Filled by the help hook, which captures nothing and so needs a global to write to.
std::vector<uint32_t> g_helpers;

TEST_F(Social, CallsForHelpReachWillingFriendsAndLikedPlayers) {
    const int caller = Character(3, 2), threat = Character(3, 1), willing = Character(3, 2), cold = Character(3, 2);
    const int player = Character(4, 2);
    GalObj* cs = Ship(caller);
    GalObj* ts = Ship(threat, 1, 10);
    GalObj* ws = Ship(willing, 1, 20);
    Ship(cold, 1, 30);
    Ship(player, 0, 40);
    // The caller likes both friends equally and both are neutral toward the threat. What separates
    // them is their own feeling for the caller, 60 against 0, so only the first comes to help.
    for (int f : {willing, cold}) {
        SetCharacterAttitude(caller, f, 50, -100, 100, 1);
        SetCharacterAttitude(f, threat, 0, -100, 100, 1);
    }
    SetCharacterAttitude(willing, caller, 60, -100, 100, 1);
    SetCharacterAttitude(cold, caller, 0, -100, 100, 1);
    SetCharacterAttitude(caller, player, 20, -100, 100, 1);
    g_helpers.clear();
    GetSocialHooks().setHelpCommand = [](GalObj& f, GalObj&) { g_helpers.push_back(+f.uniqueId); };
    PilotRecord pilot{};
    // Marks a call made just now, which keeps the players out of the first round while the NPC
    // friends are still asked.
    pilot.lastHelpCall = GetGameClock().Now();
    CallFriendsForHelp(caller, pilot, *cs, *ts);
    EXPECT_EQ(g_helpers, std::vector<uint32_t>{+ws->uniqueId});
    EXPECT_EQ(+pilot.lastHelpCall, GetGameClock().Now());  // the players heard it too lately
    // 8996 of the 9000 units a call to the players has to wait.
    Advance(8996);
    // Whether the players are called is partly chance, so a single quiet call would prove nothing.
    // Sixty-four calls without a new stamp show that the wait holds.
    for (int i = 0; i < 64; ++i) CallFriendsForHelp(caller, pilot, *cs, *ts);
    EXPECT_NE(+pilot.lastHelpCall, GetGameClock().Now());
    Advance(4);
    // With the full 9000 passed, up to 64 tries give chance its turn. The loop stops at the first
    // call that stamps the current time.
    for (int i = 0; i < 64 && pilot.lastHelpCall != GetGameClock().Now(); ++i) CallFriendsForHelp(caller, pilot, *cs, *ts);
    EXPECT_EQ(+pilot.lastHelpCall, GetGameClock().Now());
}

// ---- Bounties ----

TEST_F(Social, PlayersPlaceBountiesThatAreListedAndPaid) {
    const int a = Character(4, 2, "Alice"), b = Character(4, 2, "Bob");
    CharacterAt(a)->money = 5000;
    Seat(0, a, nullptr);
    Seat(1, b, nullptr);
    const int32_t bob = static_cast<int32_t>(CharacterAt(b)->uniqueId);
    // A request that succeeds gets no answer. The effect shows in two entries of 1000, a total of
    // 2000 and the placer's money down from 5000 to 3000.
    for (int i = 0; i < 2; ++i) Request(0, 127, [&](COMM_HANDLE& h) { SendInt(h, bob); SendInt(h, 1000); });
    EXPECT_EQ(+CharacterAt(b)->bountyTotal, 2000);
    EXPECT_EQ(CharacterBountyList(b)->Count(), 2);
    EXPECT_EQ(+CharacterAt(a)->money, 3000);
    EXPECT_TRUE(Answer(0).empty());
    Request(0, 128, [](COMM_HANDLE&) {});
    std::vector<uint8_t> list = Answer(0);
    // Builds the expected list with the same encoder: the kind byte, a count of 1 and one total.
    // Two entries against the same target thus appear as one line of 2000.
    COMM_HANDLE one;
    one.outgoing.Init(64);
    one.SendByte(128);
    SendInt(one, 1);
    EncodeBountyTotal(one, BountyTotal{bob, 2000});
    std::vector<uint8_t> expected(static_cast<size_t>(one.outgoing.Count()));
    one.outgoing.Get(expected.data(), static_cast<int32_t>(expected.size()));
    one.outgoing.Free();
    EXPECT_EQ(list, expected);
    Request(0, 129, [&](COMM_HANDLE& h) { SendInt(h, bob); });
    std::vector<uint8_t> placers = Answer(0);
    // A kind byte, a four-byte count with its low byte first, then two entries of 30 bytes, so the
    // first name starts at offset 5.
    ASSERT_EQ(placers.size(), 1u + 4 + 60);
    EXPECT_EQ(placers[1], 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(&placers[5]), "Alice");
    // A's killing blow: the bounty goes to A, B's list and total are gone, the list names no one.
    GalObj* bs = Ship(b, 0);
    // The attack records the assault that the removal below needs to credit the kill, and no time
    // passes between them.
    RecordCharacterAttack(1, a, 500, *bs);
    DNCRemoveCharacter(b);
    // 3000 left after placing, plus the 2000 paid out: placers can collect on their own bounty.
    EXPECT_EQ(+CharacterAt(a)->money, 5000);
    EXPECT_EQ(Records(a)[0].type, kHistoryKill);
    EXPECT_EQ(+CharacterAt(b)->bountyTotal, 0);
    EXPECT_EQ(CharacterBountyList(b)->Count(), 0);
    EXPECT_FALSE(Answer(0).empty());  // the bounty one-liners
    Request(0, 128, [](COMM_HANDLE&) {});
    // The list still answers with a count of zero, whereas the request for placers below sends
    // nothing at all.
    EXPECT_EQ(Answer(0), (std::vector<uint8_t>{128, 0, 0, 0, 0}));
    Request(0, 129, [&](COMM_HANDLE& h) { SendInt(h, bob); });
    EXPECT_TRUE(Answer(0).empty());
}

TEST_F(Social, BadBountyRequestsChangeNothing) {
    const int a = Character(4, 2, "Alice"), b = Character(4, 2, "Bob");
    CharacterAt(a)->money = 5000;
    Seat(0, a, nullptr);
    const int32_t bob = static_cast<int32_t>(CharacterAt(b)->uniqueId);
    // Only the unknown target gets a reply, the bare kind byte. The rest fail silently: no amount,
    // a negative one, one more than the 5000 the player has, a slot without a player, and a total
    // that would overflow, as INT32_MAX - 50 has no room for 100.
    struct Case {
        int slot;
        int32_t target, amount, total;
        std::vector<uint8_t> answer;
    } cases[] = {
        {0, 0x7FFF0000, 100, 0, {127}}, {0, bob, 0, 0, {}},      {0, bob, -50, 0, {}},
        {0, bob, 5001, 0, {}},          {1, bob, 100, 0, {}},    {0, bob, 100, INT32_MAX - 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // Set anew for each case, so the overflow case starts close to the limit and the others
        // from 0.
        CharacterAt(b)->bountyTotal = c.total;
        Request(c.slot, 127, [&](COMM_HANDLE& h) { SendInt(h, c.target); SendInt(h, c.amount); });
        EXPECT_EQ(Answer(c.slot), c.answer);
        EXPECT_EQ(+CharacterAt(a)->money, 5000);
        EXPECT_EQ(+CharacterAt(b)->bountyTotal, c.total);
        EXPECT_EQ(CharacterBountyList(b)->Count(), 0);
    }
    // A character without bounty: 129 sends nothing.
    CharacterAt(b)->bountyTotal = 0;
    Request(0, 129, [&](COMM_HANDLE& h) { SendInt(h, bob); });
    EXPECT_TRUE(Answer(0).empty());
    // A full list adds to the placer's own entry, or refuses.
    for (int i = 0; i < kMaxBountyEntries; ++i) EXPECT_TRUE(PlaceBounty(a, b, 1));
    const int late = Character(4, 1);
    CharacterAt(late)->money = 10;
    // The late player has no entry to add to, so the full list turns him away although he can pay.
    EXPECT_FALSE(PlaceBounty(late, b, 1));
    EXPECT_TRUE(PlaceBounty(a, b, 10));
    EXPECT_EQ(CharacterBountyList(b)->Count(), kMaxBountyEntries);
    // kMaxBountyEntries entries of 1 plus the 10 added to an existing one.
    EXPECT_EQ(+CharacterAt(b)->bountyTotal, kMaxBountyEntries + 10);
}

TEST_F(Social, AnNpcBountyKeepsOneEntryWithTheLatestAmount) {
    const int npc = Character(3, 8), target = Character(4, 1);
    GalObj* ship = Ship(target, 0);
    // The name links the ship to the tracking log entry added below. Until that entry exists, the
    // NPC places nothing.
    std::strcpy(ship->name, "Marked");
    SetCharacterAttitude(npc, target, -40, -100, 100, 1);
    SetCharacterFamiliarity(npc, target, 20);
    DNCPlaceBounty(npc, target);  // the tracking logs do not know the ship yet
    EXPECT_EQ(CharacterBountyList(target)->Count(), 0);
    TrackingLogEntry move{};
    move.time = 5;
    ServerTrackingInfo()->addLog("Marked", "", &move);
    DNCPlaceBounty(npc, target);
    // The attitude falls between the two calls, so the second works out a different amount for the
    // same target.
    SetCharacterAttitude(npc, target, -90, -100, 100, 1);
    DNCPlaceBounty(npc, target);
    ASSERT_EQ(CharacterBountyList(target)->Count(), 1);
    // Familiarity 20 and attitude -90 give 110 * 100 = 11000. The total matches this single
    // amount, so the second call replaced the first instead of adding to it.
    const int expected = (20 + 90) * 100;
    EXPECT_EQ(static_cast<BountyEntry*>(CharacterBountyList(target)->First())->record().amount, expected);
    EXPECT_EQ(+CharacterAt(target)->bountyTotal, expected);
    // An NPC's bounty isn't paid out of its own money: the balance stays at 0.
    EXPECT_EQ(+CharacterAt(npc)->money, 0);
}

// ---- Conversations ----

ConversationData Talk(const char* name, int number, int options) {
    ConversationData c;
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.number = number;
    c.options.resize(static_cast<size_t>(options));
    for (int i = 0; i < options; ++i) {
        ConversationOption& o = c.options[static_cast<size_t>(i)];
        std::snprintf(o.label, sizeof o.label, "Option %d", i);
        // Only option 0 starts open. The others have to be opened by attributes during the talk.
        o.open = i == 0;
        // Speaker value 0 with a text, the form an unvoiced line takes.
        o.lines.push_back({0, "Hello there."});
    }
    return c;
}

// Kind 1 tests the player's mission entry given by flag, kind 0 whether the named conversation is
// finished. join ties a condition to the one after it, 1 for and, 0 for or, so the join of the
// last has no effect.
ConversationCondition Condition(uint8_t kind, const char* name, uint8_t number, uint8_t flag, uint8_t join) {
    ConversationCondition k;
    k.kind = kind;
    std::strncpy(k.name, name, sizeof k.name - 1);
    k.number = number;
    k.flag = flag;
    k.join = join;
    return k;
}

TEST_F(Social, ConversationScriptIsParsedWholeOrRefused) {
    std::vector<ConversationData> all = {Talk("Host", 1, 3), Talk("X", 2, 1)};
    // Used further down by ApplyOption, with values large enough to pass both ends of a byte.
    all[0].options[1].plus[3] = 200;
    all[0].options[1].minus[0] = 50;
    const std::vector<uint8_t> bytes = ConversationScript::Serialise(all);
    ConversationScript script;
    ASSERT_TRUE(script.Parse(bytes.data(), bytes.size()));
    ASSERT_NE(script.Find("Host", 1), nullptr);
    EXPECT_EQ(script.Find("Host", 2), nullptr);
    // Cuts in the last byte, in the tail and near the start. A refused script leaves the object
    // empty, so conversations from the earlier successful parse are gone as well.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 5, size_t{8}, size_t{3}}) {
        std::vector<uint8_t> bad(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_FALSE(script.Parse(bad.data(), bad.size())) << cut;
        EXPECT_EQ(script.Count(), 0);
    }
    std::vector<uint8_t> longer = bytes;
    // Puts one stray byte before the last four, so the ending stays intact. The parser must
    // account for every byte, not just find a proper end.
    longer.insert(longer.end() - 4, 7);
    EXPECT_FALSE(script.Parse(longer.data(), longer.size()));
    std::vector<ConversationData> many = {Talk("Host", 1, kMaxConversationOptions + 1)};
    const std::vector<uint8_t> tooMany = ConversationScript::Serialise(many);
    EXPECT_FALSE(script.Parse(tooMany.data(), tooMany.size()));

    // The class on the loaded conversation.
    Conversation talk("Host", 1);
    talk.LoadFromScript(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(talk.OptionCount(), 3);
    EXPECT_STREQ(talk.LineText(0, 0), "Hello there.");
    EXPECT_STREQ(talk.LineText(0, 5), "");
    // Without a saved state the open option 0 passes a threshold of 10 but not 11, while the
    // closed option 1 fails even at 1.
    talk.ResetAttributes(nullptr);
    EXPECT_TRUE(talk.IsOptionAvailable(0, 10));
    EXPECT_FALSE(talk.IsOptionAvailable(0, 11));
    EXPECT_FALSE(talk.IsOptionAvailable(1, 1));
    uint8_t saved[32] = {};
    // Option 1 adds 200 to entry 3 and takes 50 from entry 0. 100 + 200 is held at 255 and 20 - 50
    // at 0, where a plain byte would wrap around.
    saved[3] = 100;
    saved[0] = 20;
    talk.ResetAttributes(saved);
    talk.ApplyOption(1);
    EXPECT_EQ(talk.Attributes()[3], 255);
    EXPECT_EQ(talk.Attributes()[0], 0);
    // A conversation the script lacks loads as one without options.
    Conversation missing("Nobody", 1);
    missing.LoadFromScript(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(missing.OptionCount(), 0);
}

// Adds a player on slot 0 and a host at the same base to the fixture above. A test installs its
// conversations with Use and then asks as a client would.
class Talking : public Social {
protected:
    void SetUp() override {
        Social::SetUp();
        player = Character(4, 2, "Pat");
        host = Character(3, 2, "Host");
        CharacterAt(player)->location = CharacterAt(host)->location = 0x20001;
        SetPilot(host, [](PilotRecord& p) { p.conversation = 2; });  // conversation 1
        Seat(0, player, nullptr);
    }
    // Sends the conversations through the binary form before installing them, so the server works
    // on what a script file would give it.
    void Use(std::vector<ConversationData> all) {
        ConversationScript script;
        const std::vector<uint8_t> bytes = ConversationScript::Serialise(all);
        ASSERT_TRUE(script.Parse(bytes.data(), bytes.size()));
        SetServerConversationScript(script);
    }
    // Names the host by its id, not by its index or uniqueId.
    std::vector<uint8_t> Ask(int id) {
        Request(0, 101, [&](COMM_HANDLE& h) { SendInt(h, id); });
        return Answer(0);
    }
    int player = 0, host = 0;
};

TEST_F(Talking, ConditionsCombineLeftToRight) {
    ConversationData c = Talk("Host", 1, 1);
    // Reads as (mission 5 and X finished) or mission 7. With mission 5 alone the result is false,
    // and mission 7 alone is enough.
    c.conditions = {Condition(1, "", 0, 5, 1), Condition(0, "X", 2, 0, 0), Condition(1, "", 0, 7, 0)};
    Use({c, Talk("X", 2, 1)});
    // A state of zeros counts as finished, so saving it makes the second condition true.
    uint8_t done[32] = {};
    struct Case {
        bool a, b, c, result;
    } cases[] = {{1, 1, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 0}};
    for (const Case& k : cases) {
        UniverseCharacter* p = CharacterAt(player);
        p->missions[5] = k.a;
        p->missions[7] = k.c;
        // The player's saved conversations last from one case to the next. Where X must be
        // unfinished, the block is freed and both handle and count are cleared, so that the next
        // save starts a new one.
        if (k.b) SaveConversationState(*p, "X", 2, done);
        else if (p->auxHandle) {
            DREXL_FreeHandle(p->auxHandle);
            p->auxHandle = 0;
            p->conversationCount = 0;
        }
        EXPECT_EQ(EvaluateConversation(player, "Host", 1), k.result ? 1 : 0) << k.a << k.b << k.c;
    }
}

TEST_F(Talking, TheHostOffersWhatThePlayerHasNotFinished) {
    ConversationData c = Talk("Host", 1, 2);
    // Mission entry 3 is not set for the new player, so the condition fails and the host falls
    // back on the redirect.
    c.conditions = {Condition(1, "", 0, 3, 0)};
    c.redirectFlag = 1;
    c.redirectNumber = 4;
    Use({c, Talk("Host", 4, 2)});
    // The flag is clear: the redirect, conversation 4, with zeros.
    std::vector<uint8_t> reply = Ask(CharacterAt(host)->id);
    // The kind byte and a found flag, two bytes of number, a 30-byte name, two more bytes and the
    // 32-byte state, 68 in all. Conversation 4 is sent as 5, one higher, just as the host's record
    // holds 2 for conversation 1.
    ASSERT_EQ(reply.size(), 2u + 2 + 30 + 2 + 32);
    EXPECT_EQ(reply[1], 1);
    EXPECT_EQ(reply[2], 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(&reply[4]), "Host");
    // The player saves his state twice: one record, the latest bytes.
    for (uint8_t v : {40, 30}) {
        Request(0, 102, [&](COMM_HANDLE& h) {
            ConversationState s{};
            std::strcpy(s.name, "Host");
            s.value = 4;
            std::memset(s.state, v, sizeof s.state);
            EncodeConversationState(h, s);
        });
    }
    // The second save overwrote the record with the same name and number.
    EXPECT_EQ(+CharacterAt(player)->conversationCount, 1);
    reply = Ask(CharacterAt(host)->id);
    ASSERT_EQ(reply.size(), 68u);
    // The state starts at 2 + 2 + 30 + 2 = 36. The 30 comes from the later save, not the 40 before
    // it.
    EXPECT_EQ(reply[36], 30);
    // A state for a conversation never offered is not kept.
    Request(0, 102, [&](COMM_HANDLE& h) {
        ConversationState s{};
        std::strcpy(s.name, "Host");
        // The script has no conversation 9 for this host. The handler still reads the whole
        // message, as Request checks.
        s.value = 9;
        EncodeConversationState(h, s);
    });
    EXPECT_EQ(+CharacterAt(player)->conversationCount, 1);
    // Completed (every byte at most 9): nothing more to say.
    uint8_t done[32] = {};
    SaveConversationState(*CharacterAt(player), "Host", 4, done);
    EXPECT_EQ(Ask(CharacterAt(host)->id), (std::vector<uint8_t>{101, 0}));
}

TEST_F(Talking, OnlyAStaticHostAtTheAskersBaseTalks) {
    Use({Talk("Host", 1, 1)});
    // Shows first that the host does talk. Each change after it breaks one condition and is put
    // back before the next, so every refusal has a single cause.
    EXPECT_EQ(Ask(CharacterAt(host)->id).size(), 68u);
    const auto none = std::vector<uint8_t>{101, 0};
    EXPECT_EQ(Ask(12345), none);
    CharacterAt(host)->location = 0x20002;
    EXPECT_EQ(Ask(CharacterAt(host)->id), none);
    CharacterAt(host)->location = 0x20001;
    CharacterAt(host)->career = 1;
    EXPECT_EQ(Ask(CharacterAt(host)->id), none);
    CharacterAt(host)->career = 2;
    SetPilot(host, [](PilotRecord& p) { p.dynamic = 1; });
    EXPECT_EQ(Ask(CharacterAt(host)->id), none);
    // Clears dynamic again, so the missing conversation is the one reason left for the refusal.
    SetPilot(host, [](PilotRecord& p) { p.dynamic = 0; p.conversation = 9; });  // not in the script
    EXPECT_EQ(Ask(CharacterAt(host)->id), none);
}

}  // namespace

namespace {

// The data set's script: every conversation reads back, offers an open option and speaks
// unvoiced lines; every condition names a conversation of the script.
TEST(ConversationData, TheDefaultScriptLoadsWhole) {
    FILE* f = std::fopen(QV_BINARY_DIR "/data-stage/language/10178", "rb");
    ASSERT_NE(f, nullptr);
    // Room for one megabyte, cut down to the bytes actually read. A larger file would arrive
    // truncated, and Parse refuses a truncated script.
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ConversationScript script;
    std::string error;
    ASSERT_TRUE(script.Parse(bytes.data(), bytes.size(), &error)) << error;
    ASSERT_GT(script.Count(), 0);
    int redirects = 0, conditions = 0;
    for (int i = 0; i < script.Count(); ++i) {
        const ConversationData& c = script.At(i);
        SCOPED_TRACE(c.name);
        Conversation talk(c.name, c.number);
        // Takes the script already parsed above instead of reading the bytes again for each
        // conversation.
        talk.LoadFromScript(script);
        talk.ResetAttributes(nullptr);
        ASSERT_GT(talk.OptionCount(), 0);
        // Without a saved state only an open option reaches 10, so a player can always begin with
        // the first one.
        EXPECT_TRUE(talk.IsOptionAvailable(0, 10));
        for (int o = 0; o < talk.OptionCount(); ++o)
            for (int l = 0; l < talk.LineCount(o); ++l) EXPECT_EQ(talk.LineValue(o, l), 0);
        for (const ConversationCondition& k : c.conditions) {
            // Conditions of the other kind test a mission entry and carry no conversation to look
            // up.
            if (k.kind == 0) {
                EXPECT_NE(script.Find(k.name, k.number), nullptr);
            }
        }
        conditions += static_cast<int>(c.conditions.size());
        if (c.redirectFlag & 1) {
            ++redirects;
            // A redirect keeps the host's name and changes the number, so the target must exist
            // under the same name.
            EXPECT_NE(script.Find(c.name, c.redirectNumber), nullptr);
        }
    }
    // The checks on redirects and conditions sit inside branches and loops. Without these counts,
    // a script that had neither would pass unexamined.
    EXPECT_GT(redirects, 0);
    EXPECT_GT(conditions, 0);
}

}  // namespace
