// What a player sees of its weapons: the own-ship record's selected weapon fields, and the
// shots it fires appearing in its mirror.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/drexl.h"
#include "netgame/tests/test_server_fixture.h"
#include "universe/services.h"

namespace {

// A copy of a value, so that checks never bind a reference to a packed record field.
template <class T>
T V(T v) {
    return v;
}

class WeaponReplication : public ServerHarness {};

void Arm(GalObj* ship, int row, int32_t ammunition) {
    PlayerPilotState* p = LockPlayerPilotState(ship);
    ASSERT_NE(p, nullptr);
    p->weapons[0] = kWeaponTemplates[row];
    p->weapons[0].bayCount = 1;
    p->weapons[0].bays[0] = 0;
    p->weapons[0].ammunition = ammunition;
    p->weaponCount = 1;
    p->selectedWeapon = 0;
    ReleasePlayerPilotState(p);
}

TEST_F(WeaponReplication, TheOwnShipRecordCarriesTheSelectedWeaponAndShotsReachTheMirror) {
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    client.Control();
    Frame(client);
    EXPECT_EQ(V(+client.own.missilesLeft), 5) << "no weapon list";

    Arm(ship, 0, 37);
    client.Control();
    Frame(client);
    EXPECT_EQ(V(+client.own.weaponType), 0);
    EXPECT_EQ(V(+client.own.ammunition), 37);
    EXPECT_EQ(V(+client.own.ammunitionSubtype), 0);
    EXPECT_EQ(V(+client.own.missilesLeft), 5);

    // A torpedo without a launcher: none left to launch.
    Arm(ship, 4, 3);
    client.Control();
    Frame(client);
    EXPECT_EQ(V(+client.own.weaponType), 4);
    EXPECT_EQ(V(+client.own.ammunitionSubtype), 4);
    EXPECT_EQ(V(+client.own.missilesLeft), 0);

    FireRequest shot;
    shot.firePointKey = -1;
    shot.charge = 300;
    ASSERT_EQ(FireWeaponShot(ship, kWeaponTemplates[0], shot), 206);
    client.Control();
    Frame(client);
    int bolts = 0;
    for (const auto& [id, entry] : client.mirror) bolts += entry.kind == 5;
    EXPECT_EQ(bolts, 1) << "the shot is in the mirror";
}

}  // namespace
