// A destruction as the clients see it: an object that dies in view leaves the mirror with 9 and
// its death kind, one that died inside a base (no blast, no death) with 7; the dead player's own client gets the death
// view (57) and its slot flies the marker; the death views that need a target; the red flash of
// a hit on a player.
#include <gtest/gtest.h>

#include <cstring>

#include "netgame/entry/entry.h"
#include "netgame/server/player_death.h"
#include "netgame/server/player_messages.h"
#include "netgame/tests/test_server_fixture.h"

namespace {

class PlayerDeath : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        InstallDamageServices();
        InstallPlayerDeath();
        Sim().outputs = &sink;
    }
    void TearDown() override {
        Sim().outputs = nullptr;
        ResetDamageServices();
        ResetTickServices();
        ResetPilotClientLink();
        ServerHarness::TearDown();
    }
    PlayerMessageOutputs sink;
};

TEST_F(PlayerDeath, ADeathInViewReachesTheClientAs9AndOneInsideABaseAs7) {
    GalObj* npc = Make(1, 2000, 0, 0);
    GalObj* other = Make(1, -2000, 0, 0);
    ScriptedClient client;
    JoinInProcess(client);
    ASSERT_EQ(client.mirror.count(static_cast<int16_t>(npc->id)), 1u);
    ASSERT_EQ(client.mirror.count(static_cast<int16_t>(other->id)), 1u);
    other->dockingState = kDockingLeaving;  // inside a base: no blast, no death to report
    DestroyObject(npc);
    DestroyObject(other);
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmObjectDied), 1);
    EXPECT_EQ(client.Count(kSmObjectGone), 1);
    ASSERT_FALSE(client.answers.empty());
    EXPECT_EQ(client.answers[0], kDeathKindDestroyed);
}

TEST_F(PlayerDeath, TheDeadPlayersClientGetsTheDeathViewAndItsSlotTheMarker) {
    ScriptedClient client;
    JoinInProcess(client);
    ClientSlot& slot = *GetClientSlot(0);
    GalObj* ship = SlotPlayerObject(slot);
    ASSERT_NE(ship, nullptr);
    const uint32_t shipId = ship->uniqueId;
    client.Clear();
    DestroyObject(ship);
    GalObj* marker = GetObjectByUniqueId(slot.playerObject);
    ASSERT_NE(marker, nullptr);
    EXPECT_NE(slot.playerObject, shipId);
    EXPECT_EQ(marker->kind, kDeadPlayerMarkerKind);
    EXPECT_EQ(slot.viewObject, +marker->uniqueId);
    EXPECT_EQ(slot.viewNumber, 1);
    client.Control();
    Frame(client);
    bool deathView = false;
    for (const auto& [kind, value] : client.bytes) deathView |= kind == kSmDeath && value == 1;
    EXPECT_TRUE(deathView);
    EXPECT_EQ(client.Count(kSmObjectDied), 1) << "the ship itself dies in view";
    // Without 96 steps and fire the marker only waits.
    for (int i = 0; i < 5; ++i) {
        client.Control();
        Frame(client);
    }
    EXPECT_EQ(GetObjectByUniqueId(slot.playerObject), marker);
}

TEST_F(PlayerDeath, TargetViewsAreSentOnlyWithATarget) {
    ScriptedClient client;
    JoinInProcess(client);
    ClientSlot& slot = *GetClientSlot(0);
    GalObj* ship = SlotPlayerObject(slot);
    GalObj* npc = Make(1, 3000, 0, 0);
    struct Case {
        int cause;
        bool target;
        bool sent;
    } cases[] = {{12, false, false}, {12, true, true}, {19, false, false}, {3, false, true}, {21, true, false}};
    for (const Case& c : cases) {
        PlayerPilotState* p = LockPlayerPilotState(ship);
        p->target = c.target ? npc->uniqueId : 0;
        ReleasePlayerPilotState(p);
        slot.viewNumber = 1;
        client.Clear();
        SendShipDeathToClient(0, c.cause);
        client.Control();
        Frame(client);
        bool seen = false;
        for (const auto& [kind, value] : client.bytes) seen |= kind == kSmDeath && value == c.cause;
        EXPECT_EQ(seen, c.sent) << c.cause;
        EXPECT_EQ(slot.viewNumber, c.sent ? c.cause : 1) << c.cause;
    }
}

TEST_F(PlayerDeath, AHitOnAPlayerShipFlashesItsClientRed) {
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    ASSERT_NE(ship, nullptr);
    GalObj* npc = Make(1, 3000, 0, 0);
    client.Clear();
    ApplyDamage(*npc, ship, npc->position, 512 * 4, 0, kUnlimitedDamageRange);  // not a player: no flash
    ApplyDamage(*ship, npc, ship->position, 512 * 4, 0, kUnlimitedDamageRange);
    ApplyDamage(*ship, npc, ship->position, 100, 0, kUnlimitedDamageRange);  // nothing left after the fall-off
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(kSmShipHit), 1);
}

}  // namespace
