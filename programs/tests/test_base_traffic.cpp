// A base of the default data in a running game: the server's own start (the base stock read
// from the default data), the single-player loop, the real pilot. NPC ships docked at the
// player's start base are built from its stock, then told to fly to a gate, and leave under
// their own engines with their systems powered and their weapons listed; and the base's turrets
// answer a ship that fired on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/services.h"
#include "ai/testing/npc_traffic.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "netgame/loops/game_loops.h"
#include "netgame/server/server.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "programs/tests/support_game.h"
#include "story/services.h"
#include "universe/flight/damage.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/turrets.h"
#include "universe/flight/weapon_templates.h"
#include "universe/services.h"
#include "universe/ship/launch.h"
#include "universe/system_points.h"

// The archive reader's close (foundation/archive.h clashes with the bit packer in one unit).
void CloseArchives();

namespace {

constexpr int32_t kStoryGame = 1;
constexpr int kPassLimit = 3000;
constexpr uint32_t kStartBase = kDefaultReferenceId;  // the pilot starts by it, so the NPCs are seen
constexpr uint32_t kDestinationGate = 85;

double Distance(const GalObj& a, const GalObj& b) {
    int32_t v[3];
    if (RelativeVector(v, a.position, b.position) != 1) return 1e18;
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

// The hull with every armour slot's protection left: what a hit takes from.
int64_t Protection(const GalObj& ship) {
    int64_t sum = ship.current.v[kSvHull];
    if (ship.systemsHandle == 0) return sum;
    // The systems block starts with the 20 slots' kinetic, then their energy protection.
    int32_t slots[40];
    const void* block = DREXL_RequestHandle(ship.systemsHandle, kDrexlMustExist);
    std::memcpy(slots, block, sizeof slots);
    DREXL_UnRequest(block);
    for (int32_t v : slots) sum += v;
    return sum;
}

std::vector<GadgetEntry> Gadgets(const GalObj& ship) {
    std::vector<GadgetEntry> out(ship.gadgetCount);
    if (!out.empty()) CopyGadgetEntries(&ship, out.data(), int(out.size()));
    return out;
}

// The weapon list in the NPC's AI record (a copy).
std::vector<WeaponEntry> WeaponList(const GalObj& ship) {
    std::vector<WeaponEntry> out;
    const AIRecord* r = LockAIRecord(&ship);
    if (!r) return out;
    const int n = std::min<int>(r->weaponCount, 16);
    for (int i = 0; i < n; ++i) {
        WeaponEntry e;
        std::memcpy(&e, &r->weapons[i], sizeof e);
        out.push_back(e);
    }
    ReleaseAIRecord(r);
    return out;
}

class BaseTraffic : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        MakeTestHome("/tmp/qv-npc-XXXXXX", home_);
        LoadHostTestSettings(saved_, kStoryGame);
        OpenGameResources(true);
        // What the program's start-up installs beyond the flight: the pilots, damage, munitions
        // and the stations' hatches.
        InstallAIServices();
        InstallDamageServices();
        InstallMunitionHandlers();
        InstallStationHandlers();
    }
    void TearDown() override {
        if (Client().state) CloseClientGame();
        if (UniverseRegistry()) CloseServerGame(0);
        ShutdownAIServices();
        CloseGameResources(saved_, home_);
    }

    // An NPC of career 1 with money, docked at a docking point of the base in a bare ship of
    // kind 1 (no hull yet) with a fresh AI record.
    GalObj* DockedNpc(GalObj& base, int n) {
        static constexpr uint8_t kPriorities[5] = {1, 2, 3, 4, 5};
        const int index = MakeNpcCharacter(1, kPriorities, 100);
        if (index < 0) return nullptr;
        UniverseCharacter* c = CharacterAt(index);
        std::snprintf(c->name, sizeof c->name, "Outfitted %d", n);
        c->money = 500000;
        c->location = base.uniqueId;
        GalObj* ship = NewObject(&base.position, 1, -1);
        if (!ship) return nullptr;
        std::snprintf(ship->name, sizeof ship->name, "Outfitted %d", n);
        GiveNpcRecord(ship);
        ship->characterIndex = static_cast<uint16_t>(index);
        ship->ownerCharacter = kNoCharacter;
        c->ship = ship->uniqueId;
        // A docking point of its own: keys 2 (family 8), 8 and 10 (family 4) of the base; the hatch
        // of a point is found by its index among the docking points, never by its key.
        static constexpr int32_t kKeys[3] = {2, 10, 8};
        const int32_t key = kKeys[n % 3];
        SystemPoint point;
        if (!FindSystemPoint(base.modelId, key, &point) || (point.type != kPointDockFamily1 && point.type != kPointDockFamily2))
            return nullptr;
        int32_t offset[3];
        GetSystemPointWorldOffset(base.modelId, key, base.orientation, offset);
        ship->position = base.position;
        AddUnitsToPosition(ship->position, offset);
        ship->prevPosition = ship->position;
        std::memcpy(ship->velocity, base.velocity, sizeof ship->velocity);
        ship->orientation = base.orientation;
        ship->dockedAt = base.uniqueId;
        ship->dockingPointKey = static_cast<int16_t>(key);
        ship->dockingState = 5;
        UpdateNeighbours(ship);
        return ship;
    }

    // The single-player game started, its pilot's ship seen by its client.
    void StartGame() {
        BuildFullUniverse();
        ASSERT_EQ(StartSinglePlayerGame(), 0);
        BeginSinglePlayerLoop();
        for (int passes = 0; passes < kPassLimit && !OwnShipMirrored(); ++passes) ASSERT_EQ(RunSinglePlayerPass(), 1);
        ASSERT_TRUE(OwnShipMirrored());
    }
    void EndGame() {
        QuitGameFlag = 1;
        EXPECT_EQ(RunSinglePlayerPass(), 0);
        EndSinglePlayerLoop();
        QuitGameFlag = 0;
    }

    bool OwnShipMirrored() {
        const int32_t id = Client().ownShip.own.shipId;
        return Client().state && id >= kPlayerObjectIdBase && FindMirrorEntry(id) >= 0;
    }

    std::string home_;
    SettingsBlock saved_{};
};

TEST_F(BaseTraffic, ShipsBuiltAtABaseLaunchAndFlyOffWithWorkingGadgets) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    StartGame();
    GalObj* base = UniverseRegistry()->Find(kStartBase);
    GalObj* gate = UniverseRegistry()->Find(kDestinationGate);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(gate, nullptr);

    // Three builds, each with its own preference: the default, a fast one (then refitted), an
    // armed one (then worn and repaired).
    BuilderProfile fast = DefaultRepairProfile(500000);
    fast.propulsion = 250;
    BuilderProfile armed = DefaultRepairProfile(500000);
    armed.weapons = 250;
    const BuilderProfile* profiles[] = {nullptr, &fast, &armed};
    std::vector<uint32_t> ships;
    for (int n = 0; n < 3; ++n) {
        GalObj* ship = DockedNpc(*base, n);
        ASSERT_NE(ship, nullptr) << n;
        UniverseCharacter* c = CharacterAt(ship->characterIndex);
        shipBuilder builder;
        ASSERT_EQ(builder.build(profiles[n], c), 0) << n;
        EXPECT_EQ(+(c->money), 500000 - builder.total) << n;
        EXPECT_GE(GetHullKindIndex(ship->modelId), 0) << n;
        // The weapon list is the one the pilot fires from: every entry a weapon aboard.
        const std::vector<WeaponEntry> weapons = WeaponList(*ship);
        EXPECT_FALSE(weapons.empty()) << n;
        for (const WeaponEntry& w : weapons) {
            bool aboard = false;
            for (const GadgetEntry& g : Gadgets(*ship)) aboard = aboard || (g.kind == kGkWeapon && g.subIndex == w.weaponType);
            EXPECT_TRUE(aboard) << n << " weapon " << int(w.weaponType);
        }
        if (n == 1) {
            // Refitted with a cargo load before it leaves.
            BuilderProfile load = fast;
            load.specialLoads = kSpecialCargoLoad;
            load.cargoType = 90;
            load.cargoMultiplier = 1;
            const int32_t aboard = GetGadgetTypeAmount(90, ship);
            shipBuilder refit;
            ASSERT_EQ(refit.upgrade(&load, c), 0);
            EXPECT_GT(GetGadgetTypeAmount(90, ship), aboard);
        }
        if (n == 2) {
            // Worn, half empty and repaired before it leaves: every gadget whole, the tanks full.
            auto* list = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
            for (int i = 0; i < ship->gadgetCount; ++i) list[i].condition = 40;
            DREXL_UnRequest(list);
            const int32_t fuel = ship->base.v[kSvFuel];
            ship->base.v[kSvFuel] = fuel / 2;
            const int32_t money = c->money;
            shipBuilder mend;
            ASSERT_EQ(mend.repair(c), 0);
            EXPECT_LT(+(c->money), money);
            for (const GadgetEntry& g : Gadgets(*ship)) EXPECT_EQ(+(g.condition), 100) << g.type;
            EXPECT_GE(+(ship->base.v[kSvFuel]), fuel);
        }
        AIRecord* r = LockAIRecord(ship);
        ASSERT_NE(r, nullptr);
        PushStandingOrder(*r, MakeStandingOrder(1, gate->uniqueId));
        ReleaseAIRecord(r);
        ships.push_back(+ship->uniqueId);
    }

    // They leave their docking points and the base behind.
    auto allAway = [&] {
        for (uint32_t id : ships) {
            const GalObj* s = GetObjectByUniqueId(id);
            if (!s || s->dockingState != 0 || Distance(*s, *base) < 4.0 * base->radius) return false;
        }
        return true;
    };
    int passes = 0;
    for (; passes < kPassLimit && !allAway(); ++passes) ASSERT_EQ(RunSinglePlayerPass(), 1);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    for (size_t n = 0; n < ships.size(); ++n) {
        const GalObj* s = GetObjectByUniqueId(ships[n]);
        ASSERT_NE(s, nullptr) << n;
        EXPECT_EQ(+(s->dockingState), 0) << n << " after " << passes << " passes";
        EXPECT_EQ(+(s->dockedAt), 0u) << n;
        EXPECT_GT(Distance(*s, *base), 4.0 * base->radius) << n;
        // Under power: the engines are on and push, the generator runs, energy and fuel are held.
        int32_t forward = 0, lateral = 0;
        SumGadgetKindStats(kGkEngine, s, forward, lateral);
        EXPECT_GT(forward, 0) << n;
        EXPECT_GT(GetGadgetKindRating(kGkEngine, s, kAnyGadget, kAnyGadget), 0) << n;
        EXPECT_GT(GetGadgetKindRating(kGkGenerator, s, kAnyGadget, kAnyGadget), 0) << n;
        const int32_t energy = s->current.v[kSvEnergy], fuel = s->current.v[kSvFuel];
        EXPECT_GT(energy, 0) << n;
        EXPECT_GT(fuel, 0) << n;
        EXPECT_NE(s->velocity[0] | s->velocity[1] | s->velocity[2], 0) << n;
        EXPECT_FALSE(WeaponList(*s).empty()) << n;
        // The player sees them go.
        EXPECT_GE(FindMirrorEntry(s->id), 0) << n;
    }

    EndGame();
}

// The pilot hangs 8,000 units off his start base, which he has just hit: its turrets open fire
// on him (and only on him), and he takes damage.
TEST_F(BaseTraffic, ABaseTurnsItsTurretsOnTheShipThatHitIt) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    StartGame();
    GalObj* base = UniverseRegistry()->Find(kStartBase);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(+(base->turretFlag), 4);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    ASSERT_NE(ship, nullptr);
    const int32_t off[3] = {0, 8000, 0};
    ship->position = base->position;
    AddUnitsToPosition(ship->position, off);
    ship->prevPosition = ship->position;
    std::memcpy(ship->velocity, base->velocity, sizeof ship->velocity);
    UpdateNeighbours(ship);
    const uint8_t bolt = kWeaponTemplates[0].munitionKind;
    auto bolts = [&] {
        int n = 0;
        ObjectIterator it(UniverseRegistry(), kGroupAll);
        while (GalObj* o = it.Next()) n += o->kind == bolt;
        return n;
    };
    // Unprovoked, the base holds its fire.
    for (int i = 0; i < 120; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    EXPECT_EQ(bolts(), 0);
    const int64_t before = Protection(*ship);
    base->lastAttacker = ship->uniqueId;
    int most = 0;
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(RunSinglePlayerPass(), 1);
        most = std::max(most, bolts());
    }
    EXPECT_GT(most, 0);
    ship = SlotPlayerObject(*GetClientSlot(0));
    ASSERT_NE(ship, nullptr);
    EXPECT_LT(Protection(*ship), before);
    EndGame();
}

}  // namespace
