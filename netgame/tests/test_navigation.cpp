// The navigation map a client receives while its navigation screen is open, its selection and
// navigation lock, the side's allies, and a journey through two gates to a locked base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/client/client_nav.h"
#include "netgame/client/client_state.h"
#include "netgame/server/navigation.h"
#include "netgame/server/player_messages.h"
#include "netgame/tests/test_server_fixture.h"
#include "universe/system_points.h"

namespace {

// Drives the server's navigation code through a scripted client in slot 0 and checks both ends:
// the slot and pilot state on the server, and the header, contacts, names and lock messages the
// client decodes. Message 96 opens the navigation screen; after that each call of Picture sends
// raw messages and a control record and runs one frame, so a change on the server may need a
// further picture before the client shows it. Gates and devices are built by hand as DREXL blocks.
// Gate jumps only leave an entry in g_fields, and the journey test moves the ship itself.
constexpr int64_t kCoarse = int64_t(1) << 32;

struct FieldRequest {
    uint32_t at, linked;
};
std::vector<FieldRequest> g_fields;
// Records what a jump asks of the munitions' field maker; the test moves the ship through
// itself, as the field's tick would.
GalObj* RecordField(GalObj& at, GalObj& linked, bool, int) {
    // Entries stay in call order, which the journey test relies on: a jump asks first for the
    // field at the departure gate, then for the one at the arrival gate.
    g_fields.push_back({at.uniqueId, linked.uniqueId});
    return nullptr;
}

class Navigation : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        InstallNavigationHandlers();
        SetJumpFieldMaker(&RecordField);
        // The list is a global and outlives each fixture, so entries of an earlier test would
        // spoil the count of two that the journey expects.
        g_fields.clear();
        JoinInProcess(client);
        slot = GetClientSlot(0);
        ship = SlotPlayerObject(*slot);
        // Both copies of the value are raised, so the ship sees far whichever one is read. Against
        // this 1000000 the tests set a concealment of 1000 for ships that must be seen and
        // 2000000000 for ships that must not.
        ship->base.v[kSvSensor] = ship->current.v[kSvSensor] = 1000000;
    }
    void TearDown() override {
        // The hooks and services outlive the fixture, so they are taken out here, before the
        // harness goes, and the next test starts without them.
        SetJumpFieldMaker(nullptr);
        SetGateHopCounter(nullptr);
        ResetTickServices();
        ServerHarness::TearDown();
    }
    // One picture after the given messages.
    void Picture(const std::vector<uint8_t>& messages = {}) {
        if (!messages.empty()) client.Raw(messages);
        client.Control();
        Frame(client);
        // A fatal assertion inside a helper leaves only the helper: the calling test is marked as
        // failed but runs on.
        ASSERT_FALSE(client.broken);
    }
    static std::vector<uint8_t> Select(int16_t id) {
        // The id follows the message number low byte first: 201 goes as 31, 201, 0 and -5 as 31,
        // 0xFB, 0xFF.
        return {31, static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>((id >> 8) & 0xFF)};
    }
    static void GiveDevice(GalObj* o, int32_t kind, uint8_t rating) {
        // The new entry replaces the whole gadget list. The old block has to be freed before the
        // handle is overwritten below, or nothing would refer to it any more.
        if (o->gadgetsHandle) DREXL_FreeHandle(o->gadgetsHandle);
        uint16_t h = 0;
        auto* e = static_cast<GadgetEntry*>(DREXL_NewHandle(&h, sizeof(GadgetEntry)));
        std::memset(static_cast<void*>(e), 0, sizeof(GadgetEntry));
        e->kind = kind;
        e->on = 1;
        e->condition = 100;
        e->power = rating;
        e->type = 9999;
        // The pointer is given back here and must not be used afterwards; the object keeps the
        // block through its handle.
        DREXL_UnRequest(e);
        o->gadgetsHandle = h;
        o->gadgetCount = 1;
    }
    // A station (always on the map) with a name.
    GalObj* Station(int64_t x, const char* name, int id = -1) {
        // A test that needs a certain id passes it, as the names test does to reuse a freed one;
        // otherwise -1 goes on to Make.
        GalObj* o = Make(2, x, 0, 0, id);
        std::strcpy(o->name, name);
        o->radius = 5000;
        return o;
    }
    GalObj* Gate(int kind, int64_t x, int id) {
        GalObj* g = Make(kind, x, 0, 0, id);
        // The gate's record hangs on auxHandle and starts as all zeros; the name is made from the
        // id, so gate 201 is "Gate 201".
        void* record = DREXL_NewHandle(&g->auxHandle, kGateRecordSize);
        std::memset(record, 0, kGateRecordSize);
        DREXL_UnRequest(record);
        g->radius = 20000;
        std::snprintf(g->name, sizeof g->name, "Gate %d", id);
        return g;
    }
    PlayerPilotState Pilot() {
        PlayerPilotState out;
        PlayerPilotState* p = LockPlayerPilotState(ship);
        // The state is copied out while locked and released at once. The result is a snapshot, so
        // the tests call Pilot again after each step instead of keeping one.
        std::memcpy(static_cast<void*>(&out), p, sizeof out);
        ReleasePlayerPilotState(p);
        return out;
    }
    static int RouteHops(const PlayerPilotState& p) { return p.route[2]; }

    ScriptedClient client;
    // Both pointers are looked up once in SetUp, after the join has filled slot 0, and belong to
    // the server.
    ClientSlot* slot = nullptr;
    GalObj* ship = nullptr;
};

TEST_F(Navigation, RangeSteps) {
    struct Case {
        int32_t range;
        uint8_t message;
        int32_t after;
    };
    // Message 29 takes the range to about two thirds and 30 to about one and a half times: 25
    // gives 17 (from 16.67) or 37 (from 37.5). The ends hold: 2 stays 2, and 800000000 would grow
    // to 1200000000 but stops at 1098632812.
    const Case cases[] = {
        {2, 29, 2}, {3, 29, 2}, {25, 29, 17}, {25, 30, 37},
        {800000000, 30, 1098632812}, {1098632812, 30, 1098632812}, {1098632812, 29, 732421875},
    };
    for (const Case& c : cases) {
        slot->navHeader.range = c.range;
        Picture({c.message});
        // The unary plus hands EXPECT_EQ a copy of the value, since the macro takes its arguments
        // by reference. The cast to int prints the message as a number, where a uint8_t would
        // print as a character.
        EXPECT_EQ(+slot->navHeader.range, +c.after) << c.range << " after " << int(c.message);
    }
}

TEST_F(Navigation, HeaderNeedsAvionicsAndADeadSelectionGivesWayToTheOwnShip) {
    GalObj* station = Station(20000, "Halden Yard");
    Picture({96});
    EXPECT_EQ(+slot->interface, kIfNavigation);
    EXPECT_EQ(+client.navHeader.range, 25);
    // Opening the screen reports the lock at once: with nothing locked that is code 1 with an
    // empty name.
    ASSERT_EQ(client.locks.size(), 1u);
    EXPECT_EQ(client.locks[0], (std::pair<int, std::string>{1, ""}));
    // Without avionics the header carries only the range (and the selected id).
    EXPECT_EQ(+client.navSelected, +static_cast<int16_t>(ship->id));
    EXPECT_STREQ(client.navHeader.name, "");
    EXPECT_EQ(+client.navHeader.distance, 0);

    GiveDevice(ship, kGkAvionics, 100);
    Picture(Select(static_cast<int16_t>(station->id)));
    // The request is handled in the picture before; this one brings a header made with the new
    // selection.
    Picture();
    EXPECT_EQ(+client.navSelected, +static_cast<int16_t>(station->id));
    EXPECT_STREQ(client.navHeader.name, "Halden Yard");
    EXPECT_GT(+client.navHeader.distance, 19000);
    EXPECT_EQ(+client.navHeader.farFlag, 0);

    RemoveObject(station);
    Picture();
    // The first picture after the removal puts the slot's selection back to the own ship; the
    // client's header is checked one picture later.
    EXPECT_EQ(+slot->selectedObject, +ship->uniqueId);
    Picture();
    EXPECT_EQ(+client.navSelected, +static_cast<int16_t>(ship->id));
    EXPECT_STREQ(client.navHeader.name, "Pilot");
}

TEST_F(Navigation, IconsByKindCareerAndClass) {
    struct Case {
        int kind;
        int career;     // of the object's character; -1 none
        int16_t model;
        int16_t icon;
    };
    // For kind 1 the career decides: 7 gives 10330, while 3 and no character at all both give
    // 10329. For kind 41 the model decides: 4509 gives 10139 and 4510 gives 608. Kinds 16 and 22
    // fall back to the object's own frame, 777.
    const Case cases[] = {
        {0, 1, 1, 10328}, {1, 7, 1, 10330}, {47, 8, 1, 10327}, {1, 3, 1, 10329}, {1, -1, 1, 10329},
        {2, -1, 1, 10332}, {3, -1, 1, 614}, {18, -1, 1, 10331}, {55, -1, 1, 10333}, {61, -1, 1, 10333},
        {41, -1, 4509, 10139}, {41, -1, 4510, 608}, {43, -1, 1, 608}, {4, -1, 1, 283}, {19, -1, 1, 613},
        {40, -1, 1, 613}, {16, -1, 1, 777}, {22, -1, 1, 777},
    };
    for (const Case& c : cases) {
        GalObj* o = Make(c.kind, 1000, 0, 0);
        o->modelId = c.model;
        o->frame = 777;  // the object's own picture
        if (c.career >= 0) {
            const uint16_t index = NewCharacter(-1);
            CharacterAt(index)->career = static_cast<uint8_t>(c.career);
            o->characterIndex = index;
        }
        EXPECT_EQ(NavIconOf(*o), c.icon) << "kind " << c.kind << " career " << c.career;
        RemoveObject(o);
    }
}

TEST_F(Navigation, SelectionTakesOnlyWhatTheMapShows) {
    GiveDevice(ship, kGkAvionics, 100);
    GalObj* near = Station(20000, "Near");
    GalObj* far = Station(900000000, "Far Away");       // beyond the map at range 25
    GalObj* hidden = Make(1, 3000, 0, 0);               // a ship no sensor of the side sees
    hidden->base.v[kSvConcealment] = hidden->current.v[kSvConcealment] = 2000000000;
    GalObj* shot = Make(4, 1000, 0, 0);                 // a munition
    Picture({96});
    struct Case {
        const GalObj* object;
        bool taken;
    };
    // The first request is taken, so the refused one after it shows that a refusal does not keep
    // the old selection: the slot goes back to the own ship.
    const Case cases[] = {{near, true}, {far, false}, {hidden, false}, {shot, false}, {ship, true}};
    for (const Case& c : cases) {
        Picture(Select(static_cast<int16_t>(c.object->id)));
        EXPECT_EQ(+slot->selectedObject, (c.taken ? uint32_t{c.object->uniqueId} : uint32_t{ship->uniqueId})) << c.object->name;
    }
    // An id that no object carries ends like a refused object, with the own ship selected.
    Picture(Select(-5));
    EXPECT_EQ(+slot->selectedObject, +ship->uniqueId);
}

TEST_F(Navigation, NamesOneAPictureAndWithdrawnWhenTheObjectLeaves) {
    GalObj* a = Station(20000, "Alpha");
    GalObj* b = Station(30000, "Beta");
    GalObj* c = Make(1, 5000, 0, 0);
    std::strcpy(c->name, "Courier");
    c->base.v[kSvConcealment] = c->current.v[kSvConcealment] = 1000;
    Picture({96});
    EXPECT_EQ(client.names.size(), 1u);
    // With the first picture that makes six, yet only four names are told below: an object named
    // once is not named again while it stays on the map.
    for (int i = 0; i < 5; ++i) Picture();
    std::vector<std::string> told;
    for (const ObjectNameRecord& r : client.names) told.emplace_back(r.name);
    EXPECT_EQ(told.size(), 4u) << "the own ship, two stations and the courier, one a picture";
    EXPECT_TRUE(client.navContacts.count(static_cast<int16_t>(a->id)));
    EXPECT_TRUE(client.navContacts.count(static_cast<int16_t>(c->id)));

    // The courier docks, Beta is removed: both names are withdrawn and their ids freed.
    c->dockingState = 6;
    // The id is read before the removal, because b must not be used afterwards. The courier still
    // exists after docking, so its id can be read in the loop.
    const int16_t bId = static_cast<int16_t>(b->id);
    RemoveObject(b);
    Picture();
    EXPECT_EQ(client.namesGone.size(), 2u);
    for (int16_t id : slot->nameList) {
        EXPECT_NE(id, bId);
        EXPECT_NE(id, +static_cast<int16_t>(c->id));
    }
    // A new object under the freed id is named again.
    GalObj* again = Station(25000, "Beta Two", bId);
    // Without this the names told earlier would be counted too. A single new record shows that the
    // id had left the slot's name list; one still listed would pass as already named.
    client.names.clear();
    Picture();
    ASSERT_EQ(client.names.size(), 1u);
    EXPECT_EQ(+client.names[0].objectId, +static_cast<int16_t>(again->id));
}

TEST_F(Navigation, TheScreensRequestsSelectLockAndZoom) {
    GiveDevice(ship, kGkAvionics, 100);
    // Nothing below refers to this gate, but the station's system needs one: in a system without a
    // gate the lock is refused with code 2.
    Gate(19, 100000, 201);
    GalObj* station = Station(20000, "Halden Yard");
    Picture({96});
    // What the screen queues on the client's link goes to the server as it stands.
    ByteQueue& out = Client().link.outgoing;
    // The Send functions write into this queue, so it needs its room before they are called; it is
    // freed once the bytes have been taken out.
    ASSERT_EQ(+out.Init(256), 0);
    SendNavTargetRequest(static_cast<int16_t>(station->id));
    // The lock request carries no id and locks what is selected, so it has to follow the target
    // request.
    SendNavlockRequest();
    SendNavZoomRequest(1);
    // The final range of 17 is a single step in from 25, so the value 3 adds no step: a second
    // step in would end lower, and a step out would lead back to about 25.
    SendNavZoomRequest(3);
    std::vector<uint8_t> bytes(static_cast<size_t>(out.Count()));
    out.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
    out.Free();
    client.locks.clear();
    Picture(bytes);
    EXPECT_EQ(+slot->selectedObject, +station->uniqueId);
    EXPECT_EQ(+Pilot().navigationLock, +station->uniqueId);
    ASSERT_EQ(client.locks.size(), 1u);
    EXPECT_EQ(client.locks[0], (std::pair<int, std::string>{1, "Halden Yard"}));
    EXPECT_EQ(+slot->navHeader.range, 17);
}

TEST_F(Navigation, AFullMapLeavesTheSurplusOffAndAFullNameListTakesNoMore) {
    std::vector<int16_t> buoys;
    // The buoys stand from 10000 to 25900, all within the map at its opening range, so only the
    // limit of 127 contacts keeps 33 of them off.
    for (int i = 0; i < 160; ++i) buoys.push_back(static_cast<int16_t>(Station(10000 + 100 * i, "Buoy")->id));
    Picture({96});
    for (int i = 0; i < 3; ++i) Picture();
    EXPECT_LE(+slot->navCount, 127);
    EXPECT_EQ(client.navContacts.size(), 127u);

    // Every place of the name list taken by the buoys: a new station is not named.
    for (int i = 0; i < kNameListSlots; ++i) slot->nameList[i] = buoys[static_cast<size_t>(i) % buoys.size()];
    Station(9000, "Lighthouse");
    client.names.clear();
    Picture();
    EXPECT_TRUE(client.names.empty());
    EXPECT_TRUE(client.namesGone.empty());
}

TEST_F(Navigation, AlliesStopAtTheirLimit) {
    ship->channels[kSensorReceive].frequency = 4321;
    ship->channels[kSensorReceive].on = 1;
    GiveDevice(ship, kGkDevice, 100);
    // The 600 stations match in two slots each and would give 1200 entries, far more than the list
    // may hold; it stops at exactly kMaxAllies with the asking ship first.
    for (int i = 0; i < 600; ++i) {
        GalObj* o = Make(2, 100000 + i * 10, 0, 0);
        for (int k = 0; k < 2; ++k) {  // two matching slots: listed twice
            o->channels[kSensorReceive + k].frequency = 4321;
            o->channels[kSensorReceive + k].on = 1;
        }
    }
    GalObj* deaf = Make(1, 500, 0, 0);  // a ship that shares the slot but hears badly
    deaf->channels[kSensorReceive].frequency = 4321;
    deaf->channels[kSensorReceive].on = 1;
    const std::vector<GalObj*> allies = CollectAllies(*ship);
    EXPECT_EQ(allies.size(), static_cast<size_t>(kMaxAllies));
    EXPECT_EQ(allies[0], ship);
    EXPECT_EQ(+(std::count(allies.begin(), allies.end(), deaf)), 0);

    GiveDevice(ship, kGkDevice, 10);  // hearing badly: only itself
    EXPECT_EQ(+CollectAllies(*ship).size(), 1u);

    GalObj* seen = Make(1, 2000, 0, 0);
    seen->base.v[kSvConcealment] = seen->current.v[kSvConcealment] = 1000;
    GalObj* unseen = Make(1, 2000, 0, 0);
    unseen->base.v[kSvConcealment] = unseen->current.v[kSvConcealment] = 2000000000;
    // Both ships stand at the same distance, so only concealment differs: 1000 lies far below the
    // ship's sensor value of 1000000, 2000000000 far above it.
    EXPECT_TRUE(IsDetectedByAllies({ship}, *seen));
    EXPECT_FALSE(IsDetectedByAllies({ship}, *unseen));
}

TEST_F(Navigation, ALockInTheSameSystemIsZeroHopsAndTargetsOnArrival) {
    GalObj* gate = Gate(19, 100000, 201);
    GalObj* base = Station(200000, "Harbour");
    ServerSetNavlock(0, *base);
    EXPECT_EQ(+Pilot().navigationLock, +base->uniqueId);
    EXPECT_EQ(RouteHops(Pilot()), 0);
    EXPECT_EQ(GetGateHopCount(ship, base), 0);
    // With no hops left the lock turns into the target: the base becomes the target with subsystem
    // -1, and the lock is cleared to 0.
    ServerUpdateNavlock(*ship);
    EXPECT_EQ(+Pilot().target, +base->uniqueId);
    EXPECT_EQ(+Pilot().targetSubsystem, -1);
    EXPECT_EQ(+Pilot().navigationLock, 0u);

    // A system without a gate answers 2 and holds no lock.
    GalObj* lonely = Station(50 * kCoarse, "Lonely");
    // No picture has run since Harbour was locked, so that message is still on its way. It arrives
    // after this clear, ahead of the refusal, which makes two.
    client.locks.clear();
    ServerSetNavlock(0, *lonely);
    EXPECT_EQ(+Pilot().navigationLock, 0u);
    EXPECT_EQ(GetGateHopCount(ship, lonely), -1);
    Picture();
    ASSERT_EQ(client.locks.size(), 2u);
    EXPECT_EQ(client.locks[0], (std::pair<int, std::string>{1, "Harbour"}));
    EXPECT_EQ(client.locks[1].first, 2);
    (void)gate;
}

TEST_F(Navigation, JourneyThroughTwoGatesToALockedBase) {
    // Three systems: A -jump- B1 -flight- B2 -jump- C, the base beside C.
    GalObj* a = Gate(40, 200000, 201);
    GalObj* b1 = Gate(40, 3 * kCoarse, 202);
    GalObj* b2 = Gate(40, 3 * kCoarse + 3000000, 203);
    GalObj* c = Gate(40, 6 * kCoarse, 204);
    GalObj* base = Station(6 * kCoarse + 300000, "Far Harbour");
    {
        // The links are added first and the paths worked out once all are known. The builder can
        // go at the end of the block, as the later route queries do not take it.
        GATE_PATH_BUILDER builder;
        GetGateDist(builder, 201, 202, kLinkJump);
        GetGateDist(builder, 202, 203, kLinkFlight);
        GetGateDist(builder, 203, 204, kLinkJump);
        CalculateAllGatePaths(builder);
    }
    // The jump is paid by a character, so the slot, the character and the ship are tied together
    // here, with 1000 to pay from.
    const uint16_t index = NewCharacter(-1);
    UniverseCharacter* pilot = CharacterAt(index);
    pilot->state = 4;
    pilot->career = 2;
    pilot->money = 1000;
    pilot->ship = ship->uniqueId;
    slot->characterIndex = index;

    Picture({96});
    GiveDevice(ship, kGkAvionics, 100);
    ServerSetNavlock(0, *base);
    // The count matches the four gates on the way, 201 to 204, not the three links between them.
    EXPECT_EQ(GetGateHopCount(ship, base), 4);
    Picture();
    EXPECT_EQ(+client.own.nextGate, 201) << "the route's first gate";

    const int32_t fee1 = GetGateJumpFee(*a, *b1), fee2 = GetGateJumpFee(*b2, *c);
    EXPECT_EQ(fee1, 45);
    ASSERT_EQ(ActivateGateJump(*pilot, *a, *b1), 0);
    ASSERT_EQ(g_fields.size(), 2u);
    EXPECT_EQ(+g_fields[0].at, +a->uniqueId);
    EXPECT_EQ(+g_fields[1].at, +b1->uniqueId);
    // Drops what was received before, so the flash, jolt and HUD message found below belong to
    // this jump.
    client.Clear();
    TransferThroughGate(*ship, *a, *b1);
    Picture();
    EXPECT_EQ(+client.own.nextGate, 203) << "flying on to the second gate";
    // The jump as its pilot sees it: the white flash, the jolt, the models dropped, the node.
    EXPECT_NE(std::find(client.bytes.begin(), client.bytes.end(), std::pair<int, int>{13, 0}), client.bytes.end());
    EXPECT_NE(std::find(client.bytes.begin(), client.bytes.end(), std::pair<int, int>{18, 2}), client.bytes.end());
    EXPECT_GE(client.Count(kSmFlushModels), 1);
    ASSERT_FALSE(client.huds.empty());
    EXPECT_EQ(client.huds.back().first, 63);
    // The lock outlives a jump that ends short of the base; only the arrival in the base's system
    // turns it into the target.
    EXPECT_EQ(+Pilot().navigationLock, +base->uniqueId);

    // Stands in for the flight from B1 to B2, which are 3000000 apart in the same system.
    ship->position = b2->position;
    ASSERT_EQ(ActivateGateJump(*pilot, *b2, *c), 0);
    TransferThroughGate(*ship, *b2, *c);
    Picture();
    // Each jump is charged once, when it is activated; the first costs 45.
    EXPECT_EQ(+pilot->money, 1000 - fee1 - fee2);
    EXPECT_EQ(+Pilot().target, +base->uniqueId);
    EXPECT_EQ(+Pilot().navigationLock, 0u);
    EXPECT_EQ(+client.own.nextGate, -1);
    EXPECT_STREQ(client.target.name, "Far Harbour");
}

}  // namespace
