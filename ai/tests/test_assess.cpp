// The situation measures: contact scores, the greatest threat, the threat level and the nearest
// friendly base.
#include <gtest/gtest.h>

#include <cstring>

#include "ai/tests/support_pilot.h"
#include "foundation/drexl.h"

namespace {

// Helpers that each set the property one of the measures turns on: an attitude, a munition's
// target, a weapon value or a base's restriction.
class Assess : public PilotHarness {
protected:
    // The attitude is the one a holds towards b. Despite the name, a positive value makes b a
    // friend, as 40 does in the test of friends.
    void Hostile(GalObj* a, GalObj* b, int attitude) { SetObjectAttitude(a, b, attitude, -100, 100, 1); }
    GalObj* Missile(int64_t z, uint32_t target) {
        GalObj* m = MakePlain(4, 0, 0, z);
        m->current.v[kSvConcealment] = m->base.v[kSvConcealment] = 100;
        SetTailU32(*m, kTailTarget, target);
        return m;
    }
    // The threat search passes over a ship without this value however hostile it is, as the
    // unarmed ship at attitude -100 shows.
    GalObj* Armed(GalObj* ship) {
        ship->current.v[kSvWeaponRecharge] = 100;
        return ship;
    }
    // The block is zeroed first, so the quarantine flag is the one field set in it.
    void Restrict(GalObj* base) {
        uint16_t handle = 0;
        auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
        std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
        block->quarantine = 1;
        DREXL_UnRequest(block);
        base->baseBlockHandle = handle;
    }
};

}  // namespace

// Each row builds its own ships and munition and removes them at the end, so no contact of one row
// is scored in the next.
TEST_F(Assess, MunitionsCountAsFoesOnlyAboveThresholdZeroAndOnlyWhenAimedAtTheShip) {
    struct Row {
        int32_t threshold;
        bool aimedHere;
        bool counted;
    };
    const Row rows[] = {{0, true, false}, {5, true, true}, {5, false, false}, {8, true, true}};
    for (const Row& row : rows) {
        GalObj* ship = MakeNpc();
        GalObj* other = MakeNpc({}, 0, 0, 400000);
        GalObj* m = Missile(20000, row.aimedHere ? ship->uniqueId : other->uniqueId);
        GalObj* foe = nullptr;
        // Starts at -1 so that the 0 expected of uncounted rows proves the call wrote it.
        int32_t average = -1;
        ContactScores outs;
        outs.bestFoe = &foe;
        outs.averageFoe = &average;
        ScoreSystemContacts(*ship, outs, row.threshold, [](const GalObj&) { return false; });
        EXPECT_EQ(foe, row.counted ? m : nullptr) << row.threshold << " " << row.aimedHere;
        // (100,000 - 20,000) / 1000 = 80.
        EXPECT_EQ(average, row.counted ? 80 : 0);
        RemoveObject(ship);
        RemoveObject(other);
        RemoveObject(m);
    }
}

// The two foes stand 200,000 away on either side with the same attitude, so their scores tie and
// the order of the walk decides.
TEST_F(Assess, FriendsNeedTheAverageOutAndTiesKeepTheFirst) {
    GalObj* ship = MakeNpc();
    GalObj* friendly = MakeNpc({}, 0, 0, 100000);
    GalObj* foeA = MakeNpc({}, 0, 0, 200000);
    GalObj* foeB = MakeNpc({}, 0, 0, -200000);
    Hostile(ship, friendly, 40);
    Hostile(ship, foeA, -40);
    Hostile(ship, foeB, -40);
    GalObj* bestFriend = nullptr;
    GalObj* bestFoe = nullptr;
    ContactScores outs;
    outs.bestFriend = &bestFriend;
    outs.bestFoe = &bestFoe;
    int32_t averageFoe = 0;
    outs.averageFoe = &averageFoe;
    ScoreSystemContacts(*ship, outs, 5, [](const GalObj&) { return false; });
    EXPECT_EQ(bestFriend, nullptr);  // no average-friend out: friends are skipped
    EXPECT_EQ(bestFoe, foeA);
    int32_t averageFriend = 0;
    outs.averageFriend = &averageFriend;
    // The predicate names contacts to leave out: with foeA gone, the tie falls to foeB. The
    // average-friend out is now set as well, so the friend is scored.
    ScoreSystemContacts(*ship, outs, 5, [&](const GalObj& o) { return &o == foeA; });
    EXPECT_EQ(bestFriend, friendly);
    EXPECT_EQ(bestFoe, foeB);
    EXPECT_GT(averageFriend, 0);
    // Attitudes below the threshold count nowhere.
    ScoreSystemContacts(*ship, outs, 41, [](const GalObj&) { return false; });
    // Both pointers still held ships from the call before, so null here also shows that the call
    // clears them.
    EXPECT_EQ(bestFriend, nullptr);
    EXPECT_EQ(bestFoe, nullptr);
}

// The strong ship scores 42 and the near one 32, yet the near one is chosen: at 50,000 it is
// urgent, while the strong one at 90,000 is not.
TEST_F(Assess, AnUrgentThreatBeatsAnEarlierHigherScore) {
    GalObj* defended = MakeNpc();
    GalObj* strong = Armed(MakeNpc({}, 0, 0, 90000));
    GalObj* near = Armed(MakeNpc({}, 0, 0, -50000));
    Hostile(defended, strong, -100);
    Hostile(defended, near, -10);
    GalObj* threat = nullptr;
    int32_t score = 0;
    FindGreatestThreat(*defended, 100000, &threat, &score);
    EXPECT_EQ(threat, near);
    // (10 + 50 + 0 + 0 + 100 + 0) / 5
    EXPECT_EQ(score, 32);
    // Without the urgent one, the strong one: (100 + 10 + 0 + 0 + 100 + 0) / 5.
    near->position = MakePosition(0, 0, -99999);
    FindGreatestThreat(*defended, 100000, &threat, &score);
    EXPECT_EQ(threat, strong);
    EXPECT_EQ(score, 42);
}

// The one hostile ship is 10,000 from the defended ship but has no weapon value, so no threat is
// left to find.
TEST_F(Assess, NoThreatClearsTheDefendTarget) {
    GalObj* defender = MakeNpc();
    GalObj* defended = MakeNpc({}, 0, 0, 50000);
    GalObj* unarmed = MakeNpc({}, 0, 0, 60000);
    Hostile(defended, unarmed, -100);
    WithRecord(defender, [](AIRecord& r) { r.defendTarget = 1234; });
    // The outs start at a real ship and 7, so null and 0 can only come from the call.
    GalObj* threat = defender;
    int32_t score = 7;
    FindGreatestThreat(*defended, 100000, &threat, &score);
    EXPECT_EQ(threat, nullptr);
    EXPECT_EQ(score, 0);
    // The stale target 1234 must be overwritten with 0 when the search finds nothing.
    UpdateDefendTarget(*defender, *defended);
    EXPECT_EQ(Record(defender).defendTarget, 0u);
}

TEST_F(Assess, TheThreatLevelCountsOnlyHostileShipsInFlight) {
    GalObj* ship = MakeNpc();
    EXPECT_EQ(AssessThreatLevel(*ship), 0);
    GalObj* docked = MakeNpc({}, 0, 0, 100000);
    GalObj* base = MakeStation(0, 0, 200000, 20000);
    // Docking is what keeps this ship out: in flight, at the same distance and attitude as the
    // ship added below, it would raise the level to 40.
    docked->dockedAt = base->uniqueId;
    Hostile(ship, docked, -50);
    EXPECT_EQ(AssessThreatLevel(*ship), 0);
    GalObj* flying = MakeNpc({}, 0, 0, -100000);
    Hostile(ship, flying, -50);
    // ((500,000 - 100,000) / 5000 + 0) / 2
    EXPECT_EQ(AssessThreatLevel(*ship), 40);
}

// The closed station is the nearer, at 100,000 against 300,000, so getting the open one shows the
// restriction at work and not the distance. No attitude is set towards either, and both still
// qualify.
TEST_F(Assess, RestrictedBasesAreForNpcsAllowedThemOnly) {
    GalObj* closed = MakeStation(0, 0, 100000, 20000);
    GalObj* open = MakeStation(0, 0, 300000, 20000);
    Restrict(closed);
    GalObj* npc = MakeNpc();
    uint32_t d = 0;
    EXPECT_EQ(FindNearestFriendlyBase(*npc, &d, 1), open);
    EXPECT_EQ(FindNearestFriendlyBaseInSystem(*npc, &d, 1), open);
    WithRecord(npc, [](AIRecord& r) { r.mayUseClosedBases = 1; });
    EXPECT_EQ(FindNearestFriendlyBase(*npc, &d, 1), closed);
    EXPECT_EQ(FindNearestFriendlyBaseInSystem(*npc, &d, 1), closed);
    // The distance runs from centre to centre; the station's radius of 20,000 is not taken off.
    EXPECT_EQ(d, 100000u - 0u);
    // A player ship never has the allowance, whatever its block holds.
    GalObj* player = MakePlain(0, 0, 0, 0);
    EXPECT_EQ(FindNearestFriendlyBase(*player, &d, 1), open);
    EXPECT_EQ(FindNearestFriendlyBaseInSystem(*player, &d, 1), open);
    RemoveObject(open);
    RemoveObject(closed);
    // With both stations gone the search returns null and sets the distance to the largest value,
    // so d must not be read as a real distance without checking the result.
    EXPECT_EQ(FindNearestFriendlyBaseInSystem(*player, &d, 1), nullptr);
    EXPECT_EQ(d, UINT32_MAX);
}
