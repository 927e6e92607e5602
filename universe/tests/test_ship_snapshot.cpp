// Ship snapshots and descriptions over the default data set: the room a gadget gives back, the
// snapshot of a ship, the design round trip, the rebuild of a ship from a snapshot, the value and
// the sale of a stored ship against a fixed-price economy, and the owner of a stored ship.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/drexl.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"
#include "universe/ship/ship_services.h"
#include "universe/ship/systems_block.h"
#include "universe/testing/game_context.h"
#include "universe/testing/preset_designs.h"

namespace {

// The round-trip test walks preset indexes 0 to 8 by this count, so a preset past that range stays
// unchecked until the number is raised.
constexpr int kPresetCount = 9;
constexpr int kAmmoPack4 = 143;  // packs of 4, volume 20
constexpr int kGoodsPack10 = 14; // cargo goods, packs of 10, volume 10

// Gives a test a started game over the real archives, plus helpers that copy bays and gadgets out
// of their DREXL blocks so that no lock is held while expectations run.
class ShipSnapshots : public ::testing::Test {
protected:
    // The ship economy is reached through a global accessor and outlives a test, so it is emptied
    // here as well as in TearDown; a price or stock hook left by another test would otherwise
    // change the values measured.
    void SetUp() override {
        GameContextOptions options;
        options.archives = kGameArchiveList;
        game.emplace(options);
        ASSERT_TRUE(game->Started());
        GetShipEconomy() = ShipEconomy{};
    }
    void TearDown() override {
        GetShipEconomy() = ShipEconomy{};
        game.reset();
    }
    static ShipDescription Preset(int index) { return PresetDesign(index); }
    // A failed build is reported but the ship is still returned, so the caller carries on with it.
    // Two ships alive together need different object ids, which is why tests with a second ship
    // pass kPlayerObjectIdBase + 1.
    GalObj* BuildShip(int preset, const char* name, int slot = 0, uint16_t id = kPlayerObjectIdBase) {
        GalObj* ship = NewObject(nullptr, 0, id);
        EXPECT_GE(CreatePlayerShipFromDesign(ship, name, slot, -1, Preset(preset), 2), 0);
        return ship;
    }
    // Gives the index of the first bay of the class, or -1 when the ship has none. The loop stops
    // through its condition instead of returning, so that the lock on the bay block is given back
    // on both outcomes.
    static int BayOfClass(const GalObj* ship, uint8_t bayClass) {
        const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
        int found = -1;
        for (int i = 0; i < ship->bayCount && found < 0; ++i)
            if (bays[i].bayClass == bayClass) found = i;
        DREXL_UnRequest(bays);
        return found;
    }
    // Returns a copy because the record may not be read through the block once the lock is
    // released. The index is not checked: it must lie below the ship's bayCount.
    static BayRecord Bay(const GalObj* ship, int index) {
        const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
        BayRecord b = bays[index];
        DREXL_UnRequest(bays);
        return b;
    }
    // A ship without gadgets gives an empty vector and its gadget block is not touched.
    static std::vector<GadgetEntry> Gadgets(const GalObj* ship) {
        std::vector<GadgetEntry> out(ship->gadgetCount);
        if (!out.empty()) CopyGadgetEntries(ship, out.data(), ship->gadgetCount);
        return out;
    }
    std::optional<GameContext> game;
};

// The room is the number of packs, rounded up, times the volume of one pack. 7 in packs of 5 is
// two packs, so 2 x 30 = 60, while 10 is also two packs and gives the same 60. An amount or a pack
// size of zero or less gives 0, which also keeps the division away from zero.
TEST(GadgetRoom, WholePacksPlusAPartFilledOne) {
    struct Case {
        int32_t amount, pack, volume, room;
    } cases[] = {
        {7, 5, 30, 60},   // one whole pack and a part-filled one
        {10, 5, 30, 60},  // exactly two packs
        {5, 5, 30, 30},
        {1, 1, 40, 40},
        {0, 5, 30, 0},
        {7, 0, 30, 0},    // no pack size: nothing comes back
        {-3, 5, 30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GadgetRoomOfAmount(c.amount, c.pack, c.volume), c.room) << c.amount << " of " << c.pack;
}

TEST_F(ShipSnapshots, ASnapshotCopiesTheShipAndGivesTheBaysTheirRoomBack) {
    GalObj* ship = BuildShip(0, "Aurora", 3);
    const int cargo = BayOfClass(ship, kBayCargo);
    ASSERT_GE(cargo, 0);
    // Seven in packs of 4 leaves the second pack part filled, so the expected room at the end
    // covers the rounding up: 2 x 20 and not 1 x 20.
    ASSERT_EQ(AddGadgetOfType(ship, kAmmoPack4, cargo, 7, 80), 0);
    ASSERT_EQ(AddGadgetOfType(ship, kGoodsPack10, cargo, 10, 100), 0);
    // The hull, one addition and the tail are moved off their freshly built values, so that a
    // snapshot made from the design instead of the live ship would fail the comparisons below.
    ship->base.v[kSvHull] -= 5;
    ship->additions.v[kSvEnergy] = 77;
    SetTailU32(*ship, kTailTarget, 0xABCD);

    ShipSnapshot snap;
    // Filled with a non-zero pattern so that a field the snapshot fails to write, or a string it
    // fails to end, shows up in the checks instead of passing as zero.
    std::memset(&snap, 0xEE, sizeof snap);
    // The owner name has 40 characters, more than the field holds; 29 are kept and the string is
    // still ended.
    MakeShipSnapshotOfShip(*ship, "A very long owner name that does not fit", 1234, 5, snap);

    EXPECT_EQ(snap.inUse, 1);
    EXPECT_STREQ(snap.shipName, "Aurora");
    EXPECT_EQ(std::strlen(snap.ownerName), 29u) << "cut within its field";
    // The unary plus makes a plain copy of the value. The expectation macros bind their arguments
    // by reference, which a field of a packed record does not allow.
    EXPECT_EQ(+snap.location, 1234u);
    EXPECT_EQ(+snap.hullValue, 5);
    EXPECT_EQ(+snap.modelId, +ship->modelId);
    EXPECT_EQ(std::memcmp(&snap.base, &ship->base, sizeof snap.base), 0);
    // The ship's additions are stored in the snapshot under the name second.
    EXPECT_EQ(+snap.second.v[kSvEnergy], 77);
    EXPECT_EQ(std::memcmp(snap.extra, ship->tail, sizeof snap.extra), 0);
    const PlayerPilotState* pilot = LockPlayerPilotState(ship);
    EXPECT_EQ(std::memcmp(&snap.pilot, pilot, sizeof snap.pilot), 0);
    ReleasePlayerPilotState(pilot);

    const auto* systems = static_cast<const uint8_t*>(DREXL_RequestHandle(ship->systemsHandle, kDrexlMustExist));
    SystemsBlockHeader header;
    std::memcpy(&header, systems, sizeof header);
    EXPECT_EQ(snap.systemCount, header.count);
    // The block is a header followed by header.count words of 4 bytes, so the words start right
    // after the header and their number comes from it.
    EXPECT_EQ(std::memcmp(snap.systems, systems + sizeof header, 4u * header.count), 0);
    EXPECT_EQ(std::memcmp(snap.armourKind, header.armourKind, sizeof snap.armourKind), 0);
    EXPECT_EQ(std::memcmp(snap.total, header.total, sizeof snap.total), 0);
    DREXL_UnRequest(systems);

    const std::vector<GadgetEntry> gadgets = Gadgets(ship);
    // These two counts are asserted and not just expected, because the loop below indexes both
    // gadget lists and the last check indexes the bays.
    ASSERT_EQ(snap.gadgetCount, gadgets.size());
    ASSERT_EQ(snap.bayCount, ship->bayCount);
    for (size_t i = 0; i < gadgets.size(); ++i) {
        EXPECT_EQ(+snap.gadgets[i].type, +gadgets[i].type) << i;
        EXPECT_EQ(+snap.gadgets[i].amount, +gadgets[i].amount) << i;
        EXPECT_EQ(snap.gadgets[i].condition, gadgets[i].condition) << i;
        EXPECT_EQ(snap.gadgets[i].on, gadgets[i].on) << i;
    }
    // The cargo bay gets back what its own two additions took: 2 x 20 and 1 x 10.
    EXPECT_EQ(+snap.bays[cargo].freeCapacity, Bay(ship, cargo).freeCapacity + 2 * 20 + 10);
}

// Takes a design to a snapshot and back, then builds a real ship from the same design and compares
// it with both. The snapshot path and the ship builder must therefore agree on hull values and
// model, not only undo each other.
TEST_F(ShipSnapshots, DescriptionSnapshotDescriptionKeepsTheDesign) {
    for (int preset = 0; preset < kPresetCount; ++preset) {
        SCOPED_TRACE(preset);
        const ShipDescription design = Preset(preset);
        ShipSnapshot snap;
        ASSERT_TRUE(SnapshotFromDescription(design, snap));
        EXPECT_EQ(snap.inUse, 1);
        EXPECT_EQ(snap.systemCount, snap.bayCount);
        // The condition of a system sits in bits 8 to 15 of its word; a ship made from a design
        // starts with 100 there.
        for (int i = 0; i < snap.systemCount; ++i) EXPECT_EQ((snap.systems[i] >> 8) & 0xFF, 100u) << "system " << i;
        for (int i = 0; i < snap.gadgetCount; ++i) EXPECT_EQ(snap.gadgets[i].condition, 100);
        ShipDescription back;
        DescriptionFromSnapshot(snap, back);
        EXPECT_STREQ(back.name, design.name);
        EXPECT_EQ(back.hullKind, design.hullKind);
        EXPECT_EQ(std::memcmp(back.armour, design.armour, sizeof back.armour), 0);
        ASSERT_EQ(back.gadgetCount, design.gadgetCount);
        // Only the entries in use are compared; what lies beyond gadgetCount carries no meaning.
        EXPECT_EQ(std::memcmp(back.gadgets, design.gadgets, sizeof(CompactGadgetEntry) * design.gadgetCount), 0);

        // A ship built to the design describes itself the same way.
        GalObj* ship = BuildShip(preset, design.name, 0, static_cast<uint16_t>(kPlayerObjectIdBase + preset));
        ShipDescription fromShip;
        MakeShipDescription(*ship, fromShip);
        EXPECT_EQ(fromShip.hullKind, design.hullKind);
        EXPECT_EQ(fromShip.gadgetCount, design.gadgetCount);
        EXPECT_EQ(std::memcmp(fromShip.armour, design.armour, sizeof fromShip.armour), 0);
        EXPECT_STREQ(fromShip.name, design.name);
        // Built the same way, the snapshot's hull values are those of the ship.
        EXPECT_EQ(std::memcmp(&snap.base, &ship->base, sizeof snap.base), 0);
        EXPECT_EQ(+snap.modelId, +ship->modelId);
    }
    ShipDescription bad = Preset(0);
    // A hull kind outside the known ones must be refused, with the snapshot marked as not in use
    // so that it cannot pass for a stored ship.
    bad.hullKind = 9;
    ShipSnapshot snap;
    EXPECT_FALSE(SnapshotFromDescription(bad, snap));
    EXPECT_EQ(snap.inUse, 0);
}

// The rebuilt ship mixes two pilot states. Slot, target and subsystem come from the ship that is
// switched, the last caller comes from the snapshot, and the autopilot and power settings are set
// afresh. References from either side are dropped when their object is gone.
TEST_F(ShipSnapshots, SwitchingShipsKeepsTheSlotAndTheObjectAndReaddsEveryGadget) {
    UniversePosition p = MakePosition(50000, 0, 0);
    GalObj* target = NewObject(&p, 1, 400);
    GalObj* caller = NewObject(&p, 1, 401);
    GalObj* gone = NewObject(&p, 1, 402);
    // The id is read before the removal, since the object may not be used afterwards. It then
    // serves as a reference that leads to nothing.
    const uint32_t goneId = gone->uniqueId;
    RemoveObject(gone);

    GalObj* other = BuildShip(1, "Hauler", 6, kPlayerObjectIdBase + 1);
    if (PlayerPilotState* pilot = LockPlayerPilotState(other)) {
        // These go into the snapshot: one reference to a gone object, one to a live object, and a
        // running autopilot that must not start by itself on the rebuilt ship.
        pilot->lastMunition = goneId;
        pilot->lastCaller = caller->uniqueId;
        pilot->autopilotOn = 1;
        pilot->autopilotState[0] = 9;
        ReleasePlayerPilotState(pilot);
    }
    ShipSnapshot snap;
    MakeShipSnapshotOfShip(*other, "Owner", 0, 1, snap);
    const std::vector<GadgetEntry> wanted = Gadgets(other);

    GalObj* ship = BuildShip(0, "Aurora", 3);
    if (PlayerPilotState* pilot = LockPlayerPilotState(ship)) {
        pilot->target = target->uniqueId;
        pilot->targetSubsystem = 4;
        pilot->navigationLock = goneId;
        ReleasePlayerPilotState(pilot);
    }
    const uint16_t id = ship->id;
    const uint32_t uniqueId = ship->uniqueId;
    const uint32_t neighbours = ship->neighbourRegistry;
    // Counted before the switch so that a rebuild which creates a second neighbour registry, or
    // frees the ship's own, is noticed.
    const int registries = LiveNeighbourRegistries();

    EXPECT_EQ(ServerSwitchShips(ship, snap), 0);
    EXPECT_EQ(+ship->id, id);
    EXPECT_EQ(+ship->uniqueId, uniqueId);
    EXPECT_EQ(+ship->neighbourRegistry, neighbours);
    EXPECT_EQ(LiveNeighbourRegistries(), registries);
    EXPECT_STREQ(ship->name, "Hauler");
    EXPECT_EQ(+ship->modelId, +other->modelId);
    EXPECT_EQ(ship->bayCount, other->bayCount);
    EXPECT_EQ(std::memcmp(&ship->base, &other->base, sizeof ship->base), 0);
    const std::vector<GadgetEntry> got = Gadgets(ship);
    ASSERT_EQ(got.size(), wanted.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(+got[i].type, +wanted[i].type) << i;
        EXPECT_EQ(got[i].bay, wanted[i].bay) << i;
        EXPECT_EQ(+got[i].amount, +wanted[i].amount) << i;
        EXPECT_EQ(got[i].condition, wanted[i].condition) << i;
    }
    PlayerPilotState* pilot = LockPlayerPilotState(ship);
    ASSERT_NE(pilot, nullptr);
    // Slot 3 belongs to the client that flies this ship; taking slot 6 from the snapshot would tie
    // the ship to another client.
    EXPECT_EQ(+pilot->clientSlot, 3);
    EXPECT_EQ(+pilot->target, +target->uniqueId);
    EXPECT_EQ(+pilot->targetSubsystem, 4);
    EXPECT_EQ(+pilot->navigationLock, 0u) << "a lock on a gone object is cleared";
    EXPECT_EQ(+pilot->lastMunition, 0u);
    EXPECT_EQ(+pilot->lastCaller, +caller->uniqueId);
    EXPECT_EQ(pilot->autopilotOn, 0);
    EXPECT_EQ(pilot->autopilotState[0], 0);
    EXPECT_EQ(+pilot->powerLevel, 100);
    EXPECT_EQ(pilot->mainPower, 1);
    const PlayerPilotState* otherPilot = LockPlayerPilotState(other);
    EXPECT_EQ(pilot->weaponCount, otherPilot->weaponCount);
    EXPECT_EQ(+pilot->repairCount, +otherPilot->repairCount);
    ReleasePlayerPilotState(otherPilot);
    ReleasePlayerPilotState(pilot);

    // A gadget that no longer fits is left out; the ship is rebuilt without it.
    ShipSnapshot broken = snap;
    // No bay has this index, so the first gadget cannot be put back. The result goes from 0 to 1
    // for the one gadget left out, and the others are still added.
    broken.gadgets[0].bay = 200;
    EXPECT_EQ(ServerSwitchShips(ship, broken), 1);
    EXPECT_EQ(ship->gadgetCount, snap.gadgetCount - 1);
}

// A fixed-price economy that records the stock changes.
std::vector<std::pair<char, std::pair<int, int32_t>>> g_stock;
// The prices depend on type or kind so that a mix-up changes the sum: a gadget of type 143 costs
// 1143 and armour of kind 2 costs 1000. The recording hooks append to the file-wide g_stock, so a
// test clears it before each sale it looks at.
void FixedPriceEconomy() {
    ShipEconomy& e = GetShipEconomy();
    e.hullCost = [](int32_t, const GalObj&) -> int32_t { return 100000; };
    e.gadgetPrice = [](int type, const GalObj&) -> int32_t { return 1000 + type; };
    e.armourPrice = [](int kind, const GalObj&) -> int32_t { return 500 * kind; };
    e.changeGadgetStock = [](GalObj&, int type, int32_t n) { g_stock.push_back({'g', {type, n}}); };
    e.changeArmourStock = [](GalObj&, int kind, int32_t n) { g_stock.push_back({'a', {kind, n}}); };
    e.changeHullStock = [](GalObj&, int kind, int32_t n) { g_stock.push_back({'h', {kind, n}}); };
}

// Builds a snapshot by hand with one example of each pricing rule. Amounts that are not whole
// packs, half-worn gadgets and worn armour make the value differ from the stock handed over in a
// sale.
ShipSnapshot SmallSnapshot(int32_t modelId) {
    ShipSnapshot s;
    std::memset(&s, 0, sizeof s);
    s.modelId = static_cast<int16_t>(modelId);
    s.base.v[kSvHull] = s.base.v[kSvMaxHull] = 2000;
    s.gadgetCount = 3;
    s.gadgets[0] = SnapshotGadget{kAmmoPack4, 2, 9, 0, 0, 0, 50};     // 2 whole packs at half condition
    s.gadgets[1] = SnapshotGadget{kGoodsPack10, 2, 300, 0, 0, 0, 100}; // 30 packs
    s.gadgets[2] = SnapshotGadget{kAmmoPack4, 3, 4, 0, 0, 0, 100};    // 1 pack
    s.armourKind[0] = 2;
    // Mechanical and energy together reach the total of 100, so this side is unworn and is priced
    // at 500 x 2 = 1000.
    s.mechanical[0] = s.energy[0] = 50;
    s.total[0] = 100;
    s.armourKind[1] = 2;
    s.mechanical[1] = 10;
    s.total[1] = 100;  // worn: counts nothing
    s.armourKind[2] = 3;
    s.total[2] = 0;    // no total: counts nothing
    s.inUse = 1;
    return s;
}

TEST_F(ShipSnapshots, APilotStateHeldAcrossTheSwitchStaysLiveAndHoldsTheNewPilot) {
    // The ship's own tick holds its pilot state while a docking refits the ship.
    GalObj* other = BuildShip(1, "Hauler", 6, kPlayerObjectIdBase + 1);
    ShipSnapshot snap;
    MakeShipSnapshotOfShip(*other, "Owner", 0, 1, snap);
    GalObj* ship = BuildShip(0, "Aurora", 3);
    const uint16_t handle = ship->auxHandle;
    PlayerPilotState* held = LockPlayerPilotState(ship);
    ASSERT_NE(held, nullptr);
    held->autopilotOn = 1;
    EXPECT_EQ(ServerSwitchShips(ship, snap), 0);
    EXPECT_EQ(+ship->auxHandle, +handle);
    // This takes a second hold on the same block; the next line gives back just that one, so held
    // can still be read through the first.
    EXPECT_EQ(held, LockPlayerPilotState(ship));  // the same block
    ReleasePlayerPilotState(held);
    EXPECT_EQ(+held->clientSlot, 3);
    EXPECT_EQ(held->autopilotOn, 0);
    EXPECT_EQ(held->weaponCount, snap.pilot.weaponCount);
    ReleasePlayerPilotState(held);  // the tick's own hold, given back to a live block
}

TEST_F(ShipSnapshots, ValueAndSaleAgainstAFixedPriceEconomy) {
    FixedPriceEconomy();
    UniversePosition p = MakePosition(0, 0, 0);
    GalObj* base = NewObject(&p, 2, 90);
    // The half-worn packs are priced first and then multiplied: 1143 x 50 / 100 is 571 in whole
    // numbers, twice that is 1142. With 1014 x 30 = 30420, one pack at 1143 and the armour at 1000
    // the parts come to 33705. Multiplying before dividing would give 1143 for the first term.
    const int32_t parts = (1000 + kAmmoPack4) * 50 / 100 * 2 + (1000 + kGoodsPack10) * 30 + (1000 + kAmmoPack4) * 1 + 1000;
    struct Case {
        const char* what;
        int32_t hull, maxHull, value;
    } cases[] = {
        {"undamaged", 2000, 2000, 100000 + parts},
        {"damaged hull adds nothing", 1999, 2000, parts},
        {"no maximum hull", 0, 0, parts},
    };
    // The hull price is all or nothing: with hull equal to a non-zero maximum the value is 133705,
    // and one point of damage brings it down to the 33705 of the parts.
    for (const Case& c : cases) {
        ShipSnapshot s = SmallSnapshot(686);
        s.base.v[kSvHull] = c.hull;
        s.base.v[kSvMaxHull] = c.maxHull;
        EXPECT_EQ(GetShipSnapshotValue(s, *base), c.value) << c.what;
    }

    g_stock.clear();
    SellSnapshotToBaseStock(SmallSnapshot(686), *base);
    using Change = std::pair<char, std::pair<int, int32_t>>;
    // The two entries of one type are joined, 9 + 4 = 13, part-filled packs included. Armour goes
    // back by kind whatever its wear, so the two sides that add no value are still handed over.
    // The vectors are compared in order: gadgets, armour, then the hull.
    const std::vector<Change> sold = {
        {'g', {kAmmoPack4, 13}}, {'g', {kGoodsPack10, 300}},  // full amounts, not 8-bit counts
        {'a', {2, 2}}, {'a', {3, 1}}, {'h', {GetHullKindIndex(686), 1}},
    };
    EXPECT_EQ(g_stock, sold);
    g_stock.clear();
    SellSnapshotToBaseStock(SmallSnapshot(5702), *base);  // no hull kind of its own
    for (const Change& c : g_stock) EXPECT_NE(c.first, 'h');

    GetShipEconomy() = ShipEconomy{};
    EXPECT_EQ(GetShipSnapshotValue(SmallSnapshot(686), *base), 0) << "an empty economy prices nothing";
}

TEST_F(ShipSnapshots, TheOwnerOfAShipStoredAtABase) {
    UniversePosition p = MakePosition(0, 0, 0);
    GalObj* base = NewObject(&p, 2, 90);
    char owner[31] = {};
    EXPECT_FALSE(FindStoredShipOwner(*base, "Aurora", owner)) << "no stored ships";
    ShipSnapshot ships[3];
    std::memset(ships, 0, sizeof ships);
    std::strcpy(ships[0].shipName, "Aurora");
    // This slot has the same name as the live one and comes first, so a search that ignores inUse
    // would answer with the wrong owner.
    std::strcpy(ships[0].ownerName, "Old");  // freed slot
    std::strcpy(ships[1].shipName, "Aurora");
    std::strcpy(ships[1].ownerName, "Jax");
    ships[1].inUse = 1;
    std::memset(ships[2].shipName, 'B', sizeof ships[2].shipName);  // not ended: read within its field
    std::memset(ships[2].ownerName, 'O', sizeof ships[2].ownerName);
    ships[2].inUse = 1;
    uint16_t handle = 0;  // the record's field is unaligned: the handle comes back here
    // A new block comes back locked, so it can be filled at once and is then released before the
    // base refers to it.
    void* block = DREXL_NewHandle(&handle, sizeof ships);
    std::memcpy(block, ships, sizeof ships);
    DREXL_UnRequest(block);
    base->storedShipHandle = handle;
    base->storedShipCount = 3;

    ASSERT_TRUE(FindStoredShipOwner(*base, "Aurora", owner));
    EXPECT_STREQ(owner, "Jax");
    EXPECT_FALSE(FindStoredShipOwner(*base, "Nobody", owner));
    // The unended owner field yields 29 characters and a terminator, which fit the buffer of 31.
    ASSERT_TRUE(FindStoredShipOwner(*base, std::string(30, 'B').c_str(), owner));
    EXPECT_EQ(std::string(owner), std::string(29, 'O'));
    // The count no longer matches the block's size, so the search gives up as a whole, although
    // the slot that matched before is still there.
    base->storedShipCount = 4;  // more than the block holds
    EXPECT_FALSE(FindStoredShipOwner(*base, "Aurora", owner));
}

}  // namespace
