// What the server tells a client of its ship's gadgets: the systems record's ratings, gadget
// list and cargo capacity, the cargo scan of the target, and the switching message 46.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/server/gadget_messages.h"
#include "netgame/tests/test_server_fixture.h"
#include "universe/services.h"

namespace {

class GadgetReplication : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        InstallGadgetMessageHandlers();
    }
    // The handlers are registered outside the fixture, so 46 and 110 are cleared here and do not
    // stay set for later tests.
    void TearDown() override {
        SetClientMessageHandler(46, nullptr);
        SetClientMessageHandler(110, nullptr);
        ServerHarness::TearDown();
    }

    // Bays (a cargo bay of 70 and one of 40, a systems bay) and entries on an object.
    static void Fit(GalObj* o, const std::vector<GadgetEntry>& entries) {
        // DREXL_NewHandle returns a pointer for filling and puts the handle in `h`. Since `h` is
        // used for both blocks, the bays' handle must be stored on the object before the list is
        // made.
        uint16_t h = 0;
        auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&h, 3 * sizeof(BayRecord)));
        std::memset(bays, 0, 3 * sizeof(BayRecord));
        const uint8_t classes[3] = {kBayCargo, kBaySystems, kBayCargo};
        const int16_t capacity[3] = {70, 100, 40};
        for (int i = 0; i < 3; ++i) {
            bays[i].bayClass = classes[i];
            bays[i].enabled = 1;
            // Free capacity starts equal to capacity: cargo entries in the list are not taken off
            // it.
            bays[i].capacity = bays[i].freeCapacity = capacity[i];
        }
        DREXL_UnRequest(bays);
        o->baysHandle = h;
        o->bayCount = 3;
        auto* list = static_cast<GadgetEntry*>(DREXL_NewHandle(&h, kGadgetBlockSize));
        // Entries past the count stay zero. The caller must pass no more entries than the block
        // holds, and the count must fit a byte.
        std::memset(list, 0, kGadgetBlockSize);
        for (size_t i = 0; i < entries.size(); ++i) list[i] = entries[i];
        DREXL_UnRequest(list);
        o->gadgetsHandle = h;
        o->gadgetCount = static_cast<uint8_t>(entries.size());
    }
    // The defaults suit a fitted gadget: an amount of 1 in bay 1, the systems bay. Cargo entries
    // name bay 0 or 2 and their own amount.
    static GadgetEntry Gadget(int16_t type, int32_t kind, int8_t sub, uint8_t condition, uint8_t power, uint8_t on,
                              int16_t amount = 1, uint8_t bay = 1) {
        GadgetEntry e{};
        e.type = type;
        e.kind = kind;
        e.subIndex = sub;
        e.condition = condition;
        e.power = power;
        e.on = on;
        e.amount = amount;
        e.bay = bay;
        return e;
    }
    // Sets the target and the flag together under one lock, standing in for the sensor that would
    // set the flag in play.
    static void SetScan(GalObj* ship, uint32_t target, uint8_t flag) {
        PlayerPilotState* p = LockPlayerPilotState(ship);
        ASSERT_NE(p, nullptr);
        p->target = target;
        p->proximityFlag = flag;
        ReleasePlayerPilotState(p);
    }
    static uint8_t ScanFlag(GalObj* ship) {
        const PlayerPilotState* p = LockPlayerPilotState(ship);
        // A ship without pilot state reads as 0, the same as a cleared flag.
        const uint8_t f = p ? p->proximityFlag : 0;
        ReleasePlayerPilotState(p);
        return f;
    }
};

TEST_F(GadgetReplication, SystemsRecordCarriesRatingsGadgetsAndCargoCapacity) {
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    Fit(ship, {Gadget(300, kGkAvionics, 0, 80, 50, 1), Gadget(7, kGkScanner, 0, 100, 100, 1),
               Gadget(8, kGkDefensiveScanner, 0, 90, 100, 0), Gadget(14, kGkCargo, 0, 100, 0, 0, 12, 0),
               Gadget(66, kGkSpecial, 2, 100, 100, 1)});
    // Eight steps cover a full period of six, so a record made after Fit reaches the client.
    for (int i = 0; i < 8; ++i) {  // the systems record goes every sixth step
        client.Control();
        Frame(client);
    }
    const ShipSystems& r = client.systems;
    // Condition 80 at power 50 gives 80 * 50 / 100 = 40. The scanner, at 100 and 100, keeps its
    // full rating.
    EXPECT_EQ(+r.avionicsRating, 40);
    EXPECT_EQ(+r.scannerRating, 100);
    EXPECT_EQ(+r.defensiveRating, 0) << "switched off";
    EXPECT_EQ(+r.gadgetCount, 5);
    // Types travel as their low byte, so 300 arrives as 44.
    const uint8_t types[5] = {300 & 0xFF, 7, 8, 14, 66};
    const uint8_t power[5] = {50, 100, 100, 0, 100};
    // A switched-on gadget reads 3; the switched-off defensive scanner and the cargo read 0.
    const uint8_t state[5] = {3, 3, 0, 0, 3};
    const uint16_t amount[5] = {1, 1, 1, 12, 1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(+r.gadgetType[i], +types[i]);
        EXPECT_EQ(+r.gadgetPower[i], +power[i]);
        EXPECT_EQ(+r.gadgetState[i], +state[i]);
        EXPECT_EQ(+r.gadgetAmount[i], +amount[i]);
    }
    EXPECT_EQ(+r.gadgetType[5], 0);
    // The two cargo bays give 70 + 40. The systems bay's 100 is left out, and the 12 units of
    // cargo aboard do not lower the figure.
    EXPECT_EQ(+r.cargoCapacity, 110);
}

TEST_F(GadgetReplication, CargoScanNeedsTheScannerTheFlagAndTheTarget) {
    GalObj* target = Make(1, 500, 0, 0);
    Fit(target, {Gadget(91, kGkCargo, 0, 100, 0, 0, 5, 0), Gadget(300, kGkEngine, 0, 100, 100, 1),
                 Gadget(14, kGkCargo, 0, 100, 0, 0, 3, 2)});
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    // The scanner is fitted but off, so the first step has the right target and flag and lacks
    // just the working scanner.
    Fit(ship, {Gadget(66, kGkSpecial, 2, 100, 100, 0)});
    SetScan(ship, target->uniqueId, 1);
    client.Clear();
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(131), 0) << "a switched-off scanner sends no scan";

    // Entry 0 is the scanner, the one gadget on the ship.
    ToggleGadget(ship, 0);  // switching on clears the flag: the sensor sets it again as it sees
    SetScan(ship, target->uniqueId, 1);
    client.Control();
    Frame(client);
    EXPECT_EQ(client.Count(131), 1);
    // The scan has 128 places, one type byte per entry in list order, with 255 in the unused ones.
    // The engine is listed as well as the cargo, again by its low byte 44.
    std::vector<uint8_t> expected(128, 255);
    expected[0] = 91;
    expected[1] = 300 & 0xFF;
    expected[2] = 14;
    EXPECT_EQ(std::vector<uint8_t>(client.cargo.types, client.cargo.types + 128), expected);

    SetScan(ship, target->uniqueId, 0);
    client.Control();
    Frame(client);
    // The client still held the earlier types, so finding 255 throughout shows that a blank scan
    // replaced them when the flag went off.
    EXPECT_EQ(std::vector<uint8_t>(client.cargo.types, client.cargo.types + 128), std::vector<uint8_t>(128, 255));
    SetScan(ship, target->uniqueId, 1);
    // The pilot state still names the removed object's id, so the server's next step has to find
    // out that the target no longer exists.
    RemoveObject(target);
    client.Control();
    Frame(client);
    EXPECT_EQ(ScanFlag(ship), 0) << "the flag clears when the target is gone";
}

TEST_F(GadgetReplication, ToggleMessageTakesOnlyAnEntryOfTheList) {
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    Fit(ship, {Gadget(1, kGkAvionics, 0, 100, 100, 1)});
    // Two messages back to back, for entries 200 and 1. The list holds just entry 0, so 1 is the
    // first index past its end, and both must leave the gadget alone.
    client.Raw({46, 200, 46, 1});
    client.Control();
    Frame(client);
    // Returns a copy, so the block is released again before a check runs and no pointer is kept
    // across a step.
    auto entry = [&] {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        const GadgetEntry copy = e[0];
        DREXL_UnRequest(e);
        return copy;
    };
    EXPECT_EQ(+entry().on, 1);
    EXPECT_EQ(+ship->gadgetCount, 1);
    client.Raw({46, 0});
    client.Control();
    Frame(client);
    EXPECT_EQ(+entry().on, 0);
    // Switching off also drops the power from 100 to 0.
    EXPECT_EQ(+entry().power, 0);
    // A ship without a gadget block ignores the message.
    const uint16_t list = ship->gadgetsHandle;
    ship->gadgetsHandle = 0;
    // The 110 is a second message behind the toggle, so both handlers meet the ship without its
    // block.
    client.Raw({46, 0, 110});
    client.Control();
    Frame(client);
    EXPECT_FALSE(client.broken);
    // Puts the handle back, so the ship has its block again at tear-down.
    ship->gadgetsHandle = list;
}

}  // namespace
