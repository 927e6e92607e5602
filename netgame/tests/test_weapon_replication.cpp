// What a player sees of its weapons: the own-ship record's selected weapon fields, and the
// shots it fires appearing in its mirror.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

// The selected weapon's state bytes reach the client as its mounts: how many bays carry it (the
// record holds six) and each bay's number, the key of its model point (63 for none).
TEST_F(WeaponReplication, TheOwnShipRecordCarriesTheSelectedWeaponsMounts) {
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    const struct {
        std::vector<uint8_t> bays;
        std::vector<int> state;
    } cases[] = {
        {{3, 7, 12}, {3, 3, 7, 12, 63, 63, 63}},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {6, 0, 1, 2, 3, 4, 5}},
        {{70, 5}, {2, 63, 5, 63, 63, 63, 63}},
        {{}, {0, 63, 63, 63, 63, 63, 63}},
    };
    for (const auto& c : cases) {
        Arm(ship, 0, 37);
        PlayerPilotState* p = LockPlayerPilotState(ship);
        ASSERT_NE(p, nullptr);
        std::memset(p->weapons[0].bays, 255, sizeof p->weapons[0].bays);
        p->weapons[0].bayCount = uint8_t(c.bays.size());
        for (size_t i = 0; i < c.bays.size(); ++i) p->weapons[0].bays[i] = c.bays[i];
        ReleasePlayerPilotState(p);
        client.Control();
        Frame(client);
        std::vector<int> state;
        for (uint8_t b : client.own.weaponState) state.push_back(b);
        EXPECT_EQ(state, c.state) << c.bays.size() << " bays";
    }
}

}  // namespace
