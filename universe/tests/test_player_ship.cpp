// Player ships built from designs over the default data set: hull values, bays, gadgets and
// armour, placement in space and on the launch points of a base, and the design check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "platform/msgbox.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/services.h"
#include "universe/system_points.h"
#include "universe/ship/ship_services.h"
#include "universe/ship/systems_block.h"
#include "universe/testing/game_context.h"
#include "universe/testing/preset_designs.h"

namespace {

// Builds player ships with CreatePlayerShipFromDesign inside a started game and compares them with
// the records and tables they come from. Bays, gadgets and systems live behind handles, so a test
// requests the block, reads it and gives it back; hull records and pilot states are locked and
// released in the same way. A fatal error is turned into an exception by the hook, while its text
// is read from the recorded message boxes. The repair and weapon lists are worked out a second
// time from gadgets and bays, and the design check is fed a preset with one value spoiled at a
// time.
struct FatalSeen {
    std::string text;
};
std::string g_lastFatal;
// Throwing unwinds out of the code that raised the fatal error, so a test can catch it and carry
// on with its checks.
void ThrowOnFatal(int) { throw FatalSeen{g_lastFatal}; }

class PlayerShip : public ::testing::Test {
protected:
    void SetUp() override {
        GameContextOptions options;
        options.archives = kGameArchiveList;
        options.fatalHook = ThrowOnFatal;
        game.emplace(options);
        ASSERT_TRUE(game->Started());
        universe = game->Universe();
        // The setting is reached through LiveSettings rather than owned by the fixture, so a test
        // that changes it relies on TearDown to put the old value back.
        savedType = LiveSettings().game_type;
    }
    void TearDown() override {
        LiveSettings().game_type = savedType;
        game.reset();
    }
    // The default position lies away from the origin, so a ship placed at the launch offset alone,
    // without the base's own position, fails the position checks. The model is stored as 16 bits
    // and has to fit.
    GalObj* MakeBase(int32_t model, int64_t x = 1000000, uint16_t id = 100) {
        UniversePosition p = MakePosition(x, 0, 0);
        GalObj* base = NewObject(&p, 2, id);
        base->modelId = static_cast<int16_t>(model);
        return base;
    }
    static ShipDescription Preset(int index) { return PresetDesign(index); }
    // Optional, so the context can be built once the options are filled in and destroyed at a
    // chosen point in TearDown.
    std::optional<GameContext> game;
    ObjectRegistry* universe = nullptr;
    int32_t savedType = 0;
};

// Gives the newest box's text, or an empty string when no box was recorded, since back() on an
// empty list is undefined.
std::string RecordedFatalText() {
    const auto boxes = plat::RecordedBoxes();
    return boxes.empty() ? std::string() : boxes.back().text;
}

// Joins the signed high word and the 32-bit unit word into one count of units and drops the
// fraction. A high word of -1 with a unit word of 0xFFFFFFFF gives -1.
int64_t AxisUnits(const PositionAxis& a) { return (int64_t(a.high) << 32) + a.unit; }

TEST_F(PlayerShip, BuiltFromADesignAtItsBase) {
    GalObj* base = MakeBase(5702);
    const ShipDescription design = Preset(0);
    // The ship is registered without a position; building it from the design has to supply one.
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    const int hullByte = CreatePlayerShipFromDesign(ship, "Aurora", 3, base->id, design, 2);

    const int32_t model = GetHullModelId(design.hullKind);
    const HullRecord* hull = LockHullRecord(ShipModelToHullModel(model));
    ASSERT_NE(hull, nullptr);
    // The unary plus hands the macro a temporary instead of a reference to the member, and widens
    // narrow members to int so that a failure prints a number.
    EXPECT_EQ(hullByte, +hull->hullByte);
    EXPECT_EQ(+ship->modelId, kHullModelTable[hull->hullByte]);
    EXPECT_EQ(+ship->base.v[kSvMaxHull], +hull->hull);
    EXPECT_EQ(+ship->base.v[kSvMaxTurnRate], +hull->maxTurnRate);
    EXPECT_GE(+ship->base.v[kSvLifeSupport], kLifeSupportFull);  // full, plus what gadgets add
    EXPECT_EQ(ship->bayCount, +hull->bayCount);
    UnlockHullRecord(hull);
    EXPECT_STREQ(ship->name, "Aurora");
    EXPECT_EQ(ship->gadgetCount, +design.gadgetCount);
    // Compares raw bytes: on a new ship every current value, including what gadgets added, must
    // start out equal to its base value.
    EXPECT_EQ(std::memcmp(&ship->current, &ship->base, sizeof ship->base), 0);

    // Every bay lies on the hull model's point of its class and index, with its text name.
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
    for (int i = 0; i < ship->bayCount; ++i) {
        SystemPoint p;
        ASSERT_TRUE(FindSystemPoint(ship->modelId, i, &p)) << i;
        EXPECT_EQ(p.type, bays[i].bayClass) << i;
        EXPECT_EQ(p.value, bays[i].classIndex) << i;
        // rfind with position 0 can match only at the very start, so the check fails just for
        // names that still begin with BAY.
        EXPECT_NE(std::string(bays[i].name).rfind("BAY", 0), 0u) << "untranslated bay name " << bays[i].name;
    }
    DREXL_UnRequest(bays);

    const auto* systems = static_cast<const uint8_t*>(DREXL_RequestHandle(ship->systemsHandle, kDrexlMustExist));
    SystemsBlockHeader header;
    // Copying the header out avoids reading a struct through a raw byte pointer, whatever the
    // block's alignment.
    std::memcpy(&header, systems, sizeof header);
    EXPECT_EQ(header.count, +ship->bayCount);
    for (int slot = 0; slot < kArmourSlots; ++slot) {
        int32_t kinetic, energy;
        ASSERT_TRUE(GetArmourCapacity(design.armour[slot], &kinetic, &energy));
        EXPECT_EQ(header.armourKind[slot], +design.armour[slot]);
        // The stored total is one figure for both armour capacities, kinetic and energy added
        // together.
        EXPECT_EQ(+header.total[slot], kinetic + energy);
    }
    // System entries start at byte 261 and are four bytes each, with the condition in the second
    // byte: system 0 is read at 262, system 1 at 266.
    for (int i = 0; i < header.count; ++i) EXPECT_EQ(systems[261 + 4 * i + 1], 100) << "condition of system " << i;
    DREXL_UnRequest(systems);

    PlayerPilotState* pilot = LockPlayerPilotState(ship);
    ASSERT_NE(pilot, nullptr);
    EXPECT_EQ(+pilot->clientSlot, 3);
    EXPECT_EQ(+pilot->condition, 100);
    EXPECT_EQ(+pilot->throttle, 100);
    EXPECT_EQ(+pilot->scanRange, 2660000);
    // The link to the base is kept as its uniqueId, although the build call was given its id; the
    // two are not interchangeable.
    EXPECT_EQ(+pilot->target, +base->uniqueId);
    EXPECT_EQ(+pilot->launchPointKind, 1);
    EXPECT_GT(+pilot->repairCount, 0);
    ReleasePlayerPilotState(pilot);

    // Launched from a type-137 hardpoint: leaving, at the point, facing its partner point.
    EXPECT_EQ(ship->dockingState, 6);
    EXPECT_EQ(+ship->dockedAt, +base->uniqueId);
    SystemPoint hard;
    ASSERT_TRUE(FindSystemPoint(base->modelId, ship->dockingPointKey, &hard));
    EXPECT_EQ(hard.type, 137);
    int32_t offset[3];
    // The offset already includes the base's orientation, so adding it to the base's position
    // gives the world position of the point.
    GetSystemPointWorldOffset(base->modelId, ship->dockingPointKey, base->orientation, offset);
    EXPECT_EQ(AxisUnits(ship->position.x), AxisUnits(base->position.x) + offset[0]);
    EXPECT_EQ(AxisUnits(ship->position.z), AxisUnits(base->position.z) + offset[2]);
    const int32_t partner = FindPartnerSystemPoint(ship->dockingPointKey, base, 137);
    int32_t partnerOffset[3];
    GetSystemPointWorldOffset(base->modelId, partner, base->orientation, partnerOffset);
    Vector32 forward{0, 0, 16384};
    UnrotateVectorByAngles(forward, ship->orientation);
    // The expected heading is the line from the launch point to its partner. Dividing by its
    // length makes it comparable with the forward axis over 16384; 0.02 allows an error of about
    // one degree.
    const double want[3] = {double(partnerOffset[0] - offset[0]), double(partnerOffset[1] - offset[1]),
                            double(partnerOffset[2] - offset[2])};
    const double len = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
    EXPECT_NEAR(forward.x / 16384.0, want[0] / len, 0.02);
    EXPECT_NEAR(forward.y / 16384.0, want[1] / len, 0.02);
    EXPECT_NEAR(forward.z / 16384.0, want[2] / len, 0.02);
    // A different previous position would look like a movement the ship never made.
    EXPECT_EQ(std::memcmp(&ship->prevPosition, &ship->position, sizeof ship->position), 0);
}

TEST_F(PlayerShip, RepairListFollowsTheKindOrderAndSkipsCargo) {
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    CreatePlayerShipFromDesign(ship, "R", 0, -1, Preset(0), 2);
    PlayerPilotState* pilot = LockPlayerPilotState(ship);
    const auto* entries = static_cast<const GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
    // The outer loop runs over kinds and the inner over entries, so a kind 8 gadget in entry 3
    // comes before a kind 7 gadget in entry 0, while gadgets of one kind keep their entry order. A
    // kind missing from this list, such as 1, is not expected in the repair list at all.
    const int order[] = {8, 7, 4, 6, 2, 0, 10, 9, 5, 3, 11, 12};
    std::vector<int16_t> expected;
    for (int kind : order)
        for (int i = 0; i < ship->gadgetCount; ++i)
            if (entries[i].kind == kind && bays[entries[i].bay].bayClass != kBayCargo) expected.push_back(entries[i].type);
    // The sizes must match before the loop below, which indexes the repair list by the expected
    // count.
    ASSERT_EQ(pilot->repairCount, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(+pilot->repairList[i].gadgetType, expected[i]) << i;
        EXPECT_EQ(+pilot->repairList[i].wantedCondition, 100);
    }
    DREXL_UnRequest(bays);
    DREXL_UnRequest(entries);
    ReleasePlayerPilotState(pilot);
}

TEST_F(PlayerShip, EveryLaunchHardpointIsChosen) {
    GalObj* base = MakeBase(5702);
    std::map<int32_t, int> seen;
    // An even choice among four points gives about 100 picks each with a standard deviation near
    // 8.7, so the limit of 60 lies more than four deviations below the mean.
    for (int i = 0; i < 400; ++i) ++seen[PickLaunchPoint(base, 137)];
    ASSERT_EQ(seen.size(), 4u);  // the station model has four type-137 points
    for (const auto& [key, count] : seen) {
        SystemPoint p;
        ASSERT_TRUE(FindSystemPoint(5702, key, &p));
        EXPECT_EQ(p.type, 137);
        EXPECT_GT(count, 60) << key;
    }
    // A type the model has no point for yields -1, which callers must tell apart from a key.
    EXPECT_EQ(PickLaunchPoint(base, 99), -1);
}

TEST_F(PlayerShip, ABaseWithOnlyItsDockingPortLaunchesDocked) {
    GalObj* base = MakeBase(10);
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    CreatePlayerShipFromDesign(ship, "R", 0, base->id, Preset(0), 2);
    // With no type-137 point to use, the ship starts in docking state 5 with launch point kind 0,
    // against state 6 and kind 1 for a hardpoint launch.
    EXPECT_EQ(ship->dockingState, 5);
    PlayerPilotState* pilot = LockPlayerPilotState(ship);
    EXPECT_EQ(+pilot->launchPointKind, 0);
    ReleasePlayerPilotState(pilot);
}

TEST_F(PlayerShip, ABaseWithoutLaunchPointsIsFatal) {
    GalObj* base = MakeBase(717);  // a model with no launch point
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    bool fatal = false;
    try {
        CreatePlayerShipFromDesign(ship, "R", 0, base->id, Preset(0), 2);
    } catch (const FatalSeen&) {
        fatal = true;
    }
    EXPECT_TRUE(fatal);
    // The exception only shows that the hook ran; the recorded box pins down which error it was.
    EXPECT_EQ(RecordedFatalText(), "Error 274: Unable to start ship in base.");
}

TEST_F(PlayerShip, InSpaceBesideTheReferenceOfTheGameType) {
    // The game type and the centre object must both be in place before the ship is built, because
    // its position is chosen during that call.
    LiveSettings().game_type = 3;
    UniversePosition centre = MakePosition(5000, 6000, 7000);
    NewObject(&centre, 21, kArenaCentreId);
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    CreatePlayerShipFromDesign(ship, "R", 0, -1, Preset(0), 2);
    // The ship stands 100000 units from the centre along x only: 5000 + 100000 = 105000.
    EXPECT_EQ(AxisUnits(ship->position.x), 105000);
    EXPECT_EQ(AxisUnits(ship->position.y), 6000);
    EXPECT_EQ(AxisUnits(ship->position.z), 7000);
    EXPECT_EQ(ship->dockingState, 0);
}

TEST_F(PlayerShip, AnUnknownHullKindBuildsNothing) {
    ShipDescription d = Preset(0);
    // Kind 8 has no hull model: GetHullModelId gives -1 for it.
    d.hullKind = 8;
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase);
    EXPECT_EQ(CreatePlayerShipFromDesign(ship, "R", 0, -1, d, 2), -1);
    // A refused design must leave the object without an auxiliary handle, not half built.
    EXPECT_EQ(+ship->auxHandle, 0);
}

TEST_F(PlayerShip, HullTables) {
    EXPECT_EQ(GetHullModelId(0), 144);
    EXPECT_EQ(GetHullModelId(8), -1);
    EXPECT_EQ(GetHullModelId(-1), -1);
    EXPECT_EQ(GetHullKindIndex(146), 1);
    // The two lookups are not inverses everywhere: model 4501 has kind index 8, yet kind 8 maps to
    // no hull model.
    EXPECT_EQ(GetHullKindIndex(4501), 8);
    EXPECT_STREQ(GetHullKindName(5702), "Commercial Station");
    // An unknown model gives a null name, so callers have to check before using it as a string.
    EXPECT_EQ(GetHullKindName(5), nullptr);
    int32_t k, e;
    EXPECT_FALSE(GetArmourCapacity(8, &k, &e));
}

TEST_F(PlayerShip, DesignCheck) {
    // The presets have to pass unaltered, otherwise a rejection in the cases below would prove
    // nothing.
    for (int i = 0; i < kPresetDesignCount; ++i) EXPECT_TRUE(ValidateShipDesign(Preset(i))) << "preset " << i;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(ShipDescription&);
    };
    // The spoiled values fall below the valid range (0, -1, -5) as well as above it (129, 5000,
    // 2000000000), so both ends of the checks are exercised.
    const Case cases[] = {
        {"no gadgets", [](ShipDescription& d) { d.gadgetCount = 0; }},
        {"too many gadgets", [](ShipDescription& d) { d.gadgetCount = 129; }},
        {"hull kind with no hull", [](ShipDescription& d) { d.hullKind = 8; }},
        {"hull kind far outside", [](ShipDescription& d) { d.hullKind = 200; }},
        {"unended name", [](ShipDescription& d) { std::memset(d.name, 'x', sizeof d.name); }},
        {"armour kind outside the table", [](ShipDescription& d) { d.armour[19] = 8; }},
        {"gadget type outside the table", [](ShipDescription& d) { d.gadgets[0].type = 5000; }},
        {"negative gadget type", [](ShipDescription& d) { d.gadgets[0].type = -1; }},
        {"bay beyond the hull's bays", [](ShipDescription& d) { d.gadgets[0].bay = 40; }},
        {"zero amount", [](ShipDescription& d) { d.gadgets[0].amount = 0; }},
        {"negative amount", [](ShipDescription& d) { d.gadgets[0].amount = -5; }},
        {"bay over its capacity", [](ShipDescription& d) { d.gadgets[0].amount = 2000000000; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so its single change is the only possible cause of
        // the rejection.
        ShipDescription d = Preset(0);
        c.spoil(d);
        EXPECT_FALSE(ValidateShipDesign(d)) << c.what;
    }
}

}  // namespace

// Every preset design's new ship lists one entry per weapon type in its weapon bays, each with
// the bays that are fed (or need no feeding) and the ammunition those bays hold.
TEST_F(PlayerShip, PresetShipsCarryTheWeaponListTheirBaysGive) {
    for (int d = 0; d < kPresetDesignCount; ++d) {
        SCOPED_TRACE(d);
        GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase + d);
        ASSERT_GE(CreatePlayerShipFromDesign(ship, "R", 0, -1, Preset(d), 2), 0);
        std::vector<GadgetEntry> g(128);
        // The buffer is made large enough for 128 entries first, then cut to the number actually
        // copied.
        g.resize(size_t(CopyGadgetEntries(ship, g.data(), 128)));
        std::vector<BayRecord> bays(ship->bayCount);
        const auto* block = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
        // The bays are copied out so the block can be given back before any assertion might leave
        // the test.
        std::memcpy(bays.data(), block, bays.size() * sizeof(BayRecord));
        DREXL_UnRequest(block);
        // What the bays give: weapon type -> {bay -> fed}, and the ammunition per type.
        std::map<int, std::map<int, bool>> want;
        for (const GadgetEntry& w : g) {
            // The bounds test must come before the lookup in bays, because the bay number is used
            // as an index.
            if (w.kind != kGkWeapon || w.bay >= bays.size() || bays[w.bay].bayClass != kBayWeapon) continue;
            // 255 marks a weapon that needs no ammunition, which counts as fed from the start.
            // Otherwise the same bay must hold a nonzero amount of the matching ammunition.
            const uint8_t sub = kTemplateAmmunition[static_cast<uint8_t>(w.subIndex)];
            bool fed = sub == 255;
            for (const GadgetEntry& a : g)
                fed = fed || (a.kind == kGkAmmunition && a.bay == w.bay && static_cast<uint8_t>(a.subIndex) == sub && a.amount);
            // Two weapons of one type in the same bay fall on the same key, so they count once.
            want[static_cast<uint8_t>(w.subIndex)][w.bay] = fed;
        }
        const PlayerPilotState* p = LockPlayerPilotState(ship);
        ASSERT_NE(p, nullptr);
        // A type whose bays are all unfed still counts here: it keeps its entry, with an empty bay
        // list.
        ASSERT_EQ(size_t(p->weaponCount), want.size());
        EXPECT_FALSE(want.empty()) << "every preset carries a weapon";
        int i = 0;
        // The map runs in ascending key order, so the ship's weapon list must be sorted by weapon
        // type for the entries to line up.
        for (const auto& [type, bayFed] : want) {
            const WeaponEntry& e = p->weapons[i++];
            EXPECT_EQ(int(e.weaponType), type);
            uint8_t bayList[16];
            std::memcpy(bayList, e.bays, sizeof bayList);
            // Sets are compared, so the order of bays within an entry does not matter.
            std::set<int> listed(bayList, bayList + e.bayCount), fed;
            for (const auto& [bay, ok] : bayFed)
                if (ok) fed.insert(bay);
            EXPECT_EQ(listed, fed) << "type " << type;
            // -1 stands for a type that uses no ammunition. For the others the amounts in fed bays
            // are added up, so bays with 10 and 20 rounds give 30.
            int32_t ammunition = kWeaponTemplates[type].ammunition == -1 ? -1 : 0;
            if (ammunition == 0)
                for (const GadgetEntry& a : g)
                    if (a.kind == kGkAmmunition && static_cast<uint8_t>(a.subIndex) == e.ammunitionSubIndex && fed.count(a.bay))
                        ammunition += a.amount;
            EXPECT_EQ(int32_t(e.ammunition), ammunition) << "type " << type;
        }
        ReleasePlayerPilotState(p);
        // The ship is removed before the next design is built, so the ships do not pile up in the
        // registry.
        RemoveObject(ship);
    }
}
