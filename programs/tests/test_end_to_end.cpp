// The game run as the program runs it, headless: the block cache over the built archives, the
// settings, the start-up handlers, a real universe, a single-player game over the in-process
// link, and a hosted game joined by a remote client in a second process on loopback TCP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "media/services.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/server/docking_server.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/testing/child_process.h"
#include "programs/quorvane/spine.h"
#include "story/services.h"
#include "universe/flight/collision.h"
#include "universe/flight/damage.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/flight.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/galobj.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/ship/launch.h"
#include "universe/sim_context.h"
#include "universe/solar/solar.h"
#include "universe/solar/stations.h"
#include "universe/system_points.h"
#include "universe/flight/docking_autopilot.h"
#include "programs/tests/support_game.h"

// The archive reader's close (foundation/archive.h clashes with the bit packer in one unit).
void CloseArchives();

namespace {

constexpr int32_t kStoryGame = 1;
constexpr int32_t kFreeGame = 2;
constexpr char kChildPortVariable[] = "QV_E2E_CHILD_PORT";
// Passes a side may run while it waits for something; every wait is bounded.
constexpr int kPassLimit = 3000;

// A new player ship has energy and forward thrust, so the movement checks apply.
constexpr bool kShipsHaveThrust = true;

// The pilot state of a player ship (a copy).
PlayerPilotState PilotOf(const GalObj* ship) {
    PlayerPilotState copy{};
    auto* p = static_cast<PlayerPilotState*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
    std::memcpy(&copy, p, sizeof copy);
    DREXL_UnRequest(p);
    return copy;
}

// Full forward thrust, nothing else.
void ThrustForward(ControlRecord& record) { record.thrustForward = 63; }

// One process of the game: folders on the built data and a fresh home, the settings, the
// cache over the real archives, the trig tables and the start-up's handlers.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        MakeTestHome("/tmp/qv-e2e-XXXXXX", home_);
        LoadHostTestSettings(saved_, kStoryGame);
        OpenGameResources(true);
    }

    void TearDown() override {
        SetClientControlSource(nullptr);
        if (Client().state) CloseClientGame();
        if (UniverseRegistry()) CloseServerGame(0);
        CloseGameResources(saved_, home_);
    }

    // The slot whose player is in the game, or -1.
    static int InGameSlot() {
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
            if (s->state == kSlotInGame) return i;
        return -1;
    }
    // The client's own ship is in its mirror and its own-ship record names it.
    static bool OwnShipMirrored() {
        const int32_t id = Client().ownShip.own.shipId;
        return Client().state && id >= kPlayerObjectIdBase && FindMirrorEntry(id) >= 0;
    }

    // Runs the started single-player game until the client mirrors its own ship and, given a
    // base's id, that base too.
    static void EnterGame(int32_t baseId = -1) {
        BeginSinglePlayerLoop();
        int passes = 0;
        while (passes < kPassLimit && !(OwnShipMirrored() && (baseId < 0 || FindMirrorEntry(baseId) >= 0))) {
            ASSERT_EQ(RunSinglePlayerPass(), 1) << "pass " << passes;
            ++passes;
        }
        ASSERT_TRUE(OwnShipMirrored()) << "the client never saw its own ship";
    }
    // The full universe built and a single-player game started in it.
    static void StartFullGame() {
        BuildFullUniverse();
        ASSERT_EQ(StartSinglePlayerGame(), 0);
    }
    // Runs the started game until the client mirrors its own ship, and finds that ship.
    static void EnterGameShip(GalObj*& ship) {
        ASSERT_NO_FATAL_FAILURE(EnterGame());
        ship = SlotPlayerObject(*GetClientSlot(0));
        ASSERT_NE(ship, nullptr);
    }
    // Runs the started game until the client mirrors its own ship and the base, and finds both.
    static void EnterGameBy(uint16_t baseId, GalObj*& ship, GalObj*& base) {
        ASSERT_NO_FATAL_FAILURE(EnterGame(baseId));
        ship = SlotPlayerObject(*GetClientSlot(0));
        base = UniverseRegistry()->Find(baseId);
        ASSERT_NE(ship, nullptr);
        ASSERT_NE(base, nullptr);
    }

    // The player quits: the pass that sees it ends the game, and the loop closes.
    static void QuitGame() {
        QuitGameFlag = 1;
        EXPECT_EQ(RunSinglePlayerPass(), 0);
        EndSinglePlayerLoop();
        QuitGameFlag = 0;
    }

    std::string home_;
    SettingsBlock saved_{};
};

// --- One process, in-process link ---------------------------------------------------------------

TEST_F(EndToEnd, SinglePlayerShipStartsByItsBaseAndFliesByItsControlRecord) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(StartFullGame());
    ASSERT_NO_FATAL_FAILURE(EnterGame());

    const ClientSlot& slot = *GetClientSlot(0);
    ASSERT_EQ(slot.state, kSlotInGame);
    GalObj* ship = SlotPlayerObject(slot);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->kind, 0);
    EXPECT_EQ(+ship->id, kPlayerObjectIdBase);
    EXPECT_STREQ(ship->name, "Probe");
    EXPECT_EQ(Client().ownShip.own.shipId, kPlayerObjectIdBase);
    // A new story pilot starts in space by its career's base; the client sees that base too.
    const GalObj* base = UniverseRegistry()->Find(kDefaultReferenceId);
    ASSERT_NE(base, nullptr);
    EXPECT_LT(PositionDistance(ship->position, base->position), 200000.0);
    EXPECT_GE(FindMirrorEntry(kDefaultReferenceId), 0);
    EXPECT_GT(CountMirroredObjects(), 2);

    const UniversePosition before = ship->position;
    SetClientControlSource(ThrustForward);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    SetClientControlSource(nullptr);
    ship = SlotPlayerObject(*GetClientSlot(0));
    ASSERT_NE(ship, nullptr);
    // The record reached the pilot: it has flown by its client's control, not the empty one.
    EXPECT_EQ(GetClientSlot(0)->control.thrustForward, 63);
    const int32_t noControl = PilotOf(ship).noControlCounter;  // packed field: copied out
    EXPECT_EQ(noControl, 0);
    if (kShipsHaveThrust) {
        EXPECT_GT(PositionDistance(ship->position, before), 0.0) << "thrust did not move the ship";
        EXPECT_NE(ship->velocity[0] | ship->velocity[1] | ship->velocity[2], 0);
    }

    QuitGame();
    EXPECT_EQ(UniverseRegistry(), nullptr);
    EXPECT_EQ(Client().state, nullptr);
}

// A pilot beside his base presses Dock: the hatch opens, the autopilot flies in and the client
// gets the base record; asking to launch flies him out through the hatch under the docking
// camera, leaving inertia compensation on above the base's speed.
TEST_F(EndToEnd, DockingAutopilotFliesInAndTheLaunchFliesOut) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    InstallStationHandlers();
    ASSERT_NO_FATAL_FAILURE(StartFullGame());
    GalObj* ship = nullptr;
    GalObj* base = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterGameBy(kDefaultReferenceId, ship, base));
    int passes = 0;
    ASSERT_TRUE(HasDockingHatches(*base));
    const uint32_t shipId = ship->uniqueId;
    // At rest on the line of one docking pair, beyond its outer point.
    const int32_t pairKey = FindSystemPointKeyOfType(base->modelId, kPointApproach2);
    ASSERT_NE(pairKey, -1);
    int32_t off[3];
    GetSystemPointWorldOffset(base->modelId, pairKey, base->orientation, off);
    for (int32_t& v : off) v = v * 8 / 5;
    ship->position = base->position;
    AddUnitsToPosition(ship->position, off);
    ship->prevPosition = ship->position;
    ship->velocity[0] = ship->velocity[1] = ship->velocity[2] = 0;
    UpdateNeighbours(ship);

    SetClientControlSource([](ControlRecord& r) { r.action = kActDock; });
    ASSERT_EQ(RunSinglePlayerPass(), 1);
    SetClientControlSource([](ControlRecord& r) { r.action = 0; });
    bool hatchOpened = false, sawCamera = false;
    for (passes = 0; passes < 6000 && Client().state->dockedBase.baseId != base->id; ++passes) {
        ASSERT_EQ(RunSinglePlayerPass(), 1) << "pass " << passes;
        ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr) << "the ship died on its way in";
        // The ship slips in while the doors part (the way in does not wait for them).
        for (int point = 0; point < 4; ++point) hatchOpened |= GetDockingHatchState(*base, point) != 0;
        sawCamera |= GetClientSlot(0)->viewNumber == kDockingCameraViewNumber;
        if (ship->dockingState == 0 && PilotOf(ship).autopilotOn == 0) break;  // the autopilot gave up
    }
    ASSERT_EQ(+Client().state->dockedBase.baseId, +base->id) << "no base record after " << passes << " passes";
    EXPECT_EQ(+ship->dockingState, 5);
    EXPECT_TRUE(hatchOpened);
    EXPECT_TRUE(sawCamera);
    EXPECT_EQ(+GetClientSlot(0)->interface, kIfBase);

    // Launch: message 58 from the client.
    SendLaunchRequest(Client().link);
    sawCamera = false;
    bool hatchFullyOpen = false;
    for (passes = 0; passes < 6000; ++passes) {
        ASSERT_EQ(RunSinglePlayerPass(), 1) << "pass " << passes;
        ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr) << "the ship died on its way out";
        sawCamera |= GetClientSlot(0)->viewNumber == kDockingCameraViewNumber;
        for (int point = 0; point < 4; ++point) hatchFullyOpen |= GetDockingHatchState(*base, point) == 2;
        if (ship->dockingState == 0 && PilotOf(ship).autopilotOn == 0) break;
    }
    EXPECT_TRUE(sawCamera);
    EXPECT_TRUE(hatchFullyOpen) << "the way out waits for the doors";
    EXPECT_EQ(+ship->dockedAt, 0u);
    const PlayerPilotState pilot = PilotOf(ship);
    EXPECT_EQ(+pilot.inertiaOn, 1);
    EXPECT_EQ(+pilot.setSpeed, ApproxLength3D(base->velocity[0], base->velocity[1], base->velocity[2]) + kLaunchCruiseSpeed);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    EXPECT_NE(+GetClientSlot(0)->viewNumber, kDockingCameraViewNumber);  // back in the cockpit

    QuitGame();
}

// Where a pilot of the default ship presses Dock beside the default base: a direction in base
// axes (scaled to the distance) and the distance as a share of the docking range.
constexpr uint16_t kTrainingBaseId = 115;  // the training universe's base
constexpr int32_t kTrainingGameType = 4;

struct DockStart {
    int32_t x, y, z;
    int32_t rangePercent;
    bool facingBase = false;  // pointing at the base's centre, as a player who flew there
    int32_t lateMs = 0;       // each frame this much late, as in a program short of time
    int32_t dockPasses = 1;   // Dock held for this many frames
    uint16_t roll = 0;        // the roll a hand-flown ship ends with
    bool drifting = false;    // still creeping (under 1 unit a step) and turning a little
    const char* knownStall = nullptr;  // why the case is skipped for now
};

class DefaultShipDocking : public EndToEnd, public ::testing::WithParamInterface<DockStart> {
protected:
    // Places the ship at rest at the start about the base (a direction in the base's frame, a
    // share of three base radii), presses Dock once and runs until the client holds the base
    // record or the autopilot gives up; the ship must end docked.
    void DockFrom(const DockStart& start, uint32_t shipId, const GalObj& base) {
        GalObj* ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr);
        const double range = 3.0 * base.radius + ship->radius;
        Vector32 dir{start.x * 16384, start.y * 16384, start.z * 16384};  // large enough to turn exactly
        UnrotateVectorByAngles(dir, base.orientation);
        const double length = std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z);
        const double scale = range * start.rangePercent / 100.0 / length;
        const int32_t off[3] = {int32_t(dir.x * scale), int32_t(dir.y * scale), int32_t(dir.z * scale)};
        ship->position = base.position;
        AddUnitsToPosition(ship->position, off);
        ship->prevPosition = ship->position;
        ship->velocity[0] = ship->velocity[1] = ship->velocity[2] = 0;
        if (start.facingBase) {
            VectorToAngles(Vector32{-off[0], -off[1], -off[2]}, ship->orientation, start.roll);
            ship->yawRate = ship->pitchRate = ship->rollRate = 0;
            if (start.drifting) {
                ship->yawRate = 7, ship->pitchRate = -5, ship->rollRate = 3;
                ship->velocity[0] = 300, ship->velocity[1] = -200, ship->velocity[2] = 250;
            }
        }
        ship->dockedAt = 0;
        ship->dockingState = 0;
        ship->dockingPointKey = -1;
        UpdateNeighbours(ship);

        const int32_t hullBefore = ship->current.v[kSvHull];
        SetClientControlSource([](ControlRecord& r) { r.action = kActDock; });
        for (int k = 0; k < start.dockPasses; ++k) ASSERT_EQ(RunSinglePlayerPass(), 1);
        SetClientControlSource([](ControlRecord& r) { r.action = 0; });
        int lastState = -1;
        std::string states;
        int passes = 0;
        auto* clock = dynamic_cast<plat::FakeClock*>(&plat::GetClock());
        for (; passes < 4000 && Client().state->dockedBase.baseId != base.id; ++passes) {
            if (clock && start.lateMs > 0) clock->Advance(uint32_t(start.lateMs));
            ASSERT_EQ(RunSinglePlayerPass(), 1) << "pass " << passes;
            ship = GetObjectByUniqueId(shipId);
            ASSERT_NE(ship, nullptr) << "the ship died on its way in";
            if (ship->dockingState != lastState) {
                lastState = ship->dockingState;
                states += std::to_string(lastState) + "@" + std::to_string(passes) + " ";
            }
            if (ship->dockingState == 0 && PilotOf(ship).autopilotOn == 0) break;  // the autopilot gave up
        }
        EXPECT_EQ(+ship->dockingState, 5) << "mass " << ship->current.v[kSvMass] << ", range " << range << ", states "
                                          << states << "after " << passes << " passes";
        EXPECT_EQ(+Client().state->dockedBase.baseId, +base.id);
        if (start.facingBase) {
            EXPECT_EQ(+ship->current.v[kSvHull], hullBefore) << "the ship struck its base on the way in";
        }
    }
};

// The default ship as the game builds it, at rest at the start, docks under the autopilot: the
// approach settles on the docking point (within its 50-unit window, at the base's speed) and the
// ship flies in.
TEST_P(DefaultShipDocking, TheAutopilotDocksTheDefaultShip) {
    const DockStart start = GetParam();
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    InstallStationHandlers();
    ASSERT_NO_FATAL_FAILURE(StartFullGame());
    GalObj* ship = nullptr;
    GalObj* base = nullptr;
    EnterGameBy(kDefaultReferenceId, ship, base);
    if (HasFatalFailure()) return;
    const uint32_t shipId = ship->uniqueId;
    DockFrom(start, shipId, *base);
    if (HasFatalFailure()) return;

    QuitGame();
}

// The Training Base (model 707) takes in the ship a training game gives the player, from near and
// far, its ends, sides and corners, and from starts that all but touch its hull, where a player
// who stops by hand ends up.
class TrainingShipDocking : public DefaultShipDocking {};

TEST_P(TrainingShipDocking, TheAutopilotDocksTheTrainingShipAtTheTrainingBase) {
    const DockStart start = GetParam();
    if (start.knownStall) GTEST_SKIP() << start.knownStall;
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    InstallStationHandlers();
    // As the program runs: the ship collides with its base on the way in.
    InstallCollisionServices();
    InstallGadgetTickServices();
    LiveSettings().game_type = kTrainingGameType;
    BuildTrainingUniverse();
    ASSERT_EQ(StartSinglePlayerGame(), 0);
    GalObj* ship = nullptr;
    GalObj* base = nullptr;
    EnterGameBy(kTrainingBaseId, ship, base);
    if (HasFatalFailure()) return;
    const uint32_t shipId = ship->uniqueId;
    DockFrom(start, shipId, *base);
    if (HasFatalFailure()) return;
    ship = GetObjectByUniqueId(shipId);
    ASSERT_NE(ship, nullptr);
    int passes = 0;

    // Docked, the ship rests: ten seconds at the base cost it no hull, and its air is full.
    const int32_t hullDocked = ship->current.v[kSvHull];
    for (int k = 0; k < 250; ++k) {
        ASSERT_EQ(RunSinglePlayerPass(), 1) << "docked pass " << k;
        ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr) << "the ship died at the base";
    }
    EXPECT_EQ(+ship->dockingState, 5);
    EXPECT_LE(+ship->current.v[kSvStress], +ship->current.v[kSvStressLimit]);
    EXPECT_EQ(+ship->current.v[kSvHull], hullDocked);
    EXPECT_EQ(+ship->current.v[kSvLifeSupport], kLifeSupportFull);

    // With no base screen yet, Dock again is the pilot's way out: the ship flies out and is free.
    SetClientControlSource([](ControlRecord& r) { r.action = kActDock; });
    ASSERT_EQ(RunSinglePlayerPass(), 1);
    SetClientControlSource([](ControlRecord& r) { r.action = 0; });
    for (passes = 0; passes < 4000; ++passes) {
        ASSERT_EQ(RunSinglePlayerPass(), 1) << "leaving pass " << passes;
        ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr) << "the ship died on its way out";
        if (ship->dockingState == 0 && PilotOf(ship).autopilotOn == 0) break;
    }
    EXPECT_EQ(+ship->dockingState, 0);
    EXPECT_EQ(+ship->dockedAt, 0u);
    EXPECT_EQ(+ship->current.v[kSvHull], hullDocked);

    QuitGame();
}

INSTANTIATE_TEST_SUITE_P(AroundTheTrainingBase, TrainingShipDocking,
                         ::testing::Values(DockStart{0, 0, -1, 60}, DockStart{0, 0, 1, 80}, DockStart{0, 0, -1, 36},
                                           DockStart{0, 0, 1, 36}, DockStart{1, 0, 0, 36}, DockStart{-1, 0, 0, 36},
                                           DockStart{0, 1, 0, 36}, DockStart{0, -1, 0, 36}, DockStart{1, 1, 1, 36},
                                           DockStart{-1, -1, 1, 36}));

// A player who stops by hand near the Training Base points at it, 600 to 1,400 units from its
// centre on any side (a face, an edge, a corner), with any roll, Dock held for some frames, the
// program perhaps short of time (frames late, so steps of 2): every such start docks.
INSTANTIATE_TEST_SUITE_P(
    StoppedByHandFacingTheTrainingBase, TrainingShipDocking,
    ::testing::Values(
        // The six faces, near (about 600 units from the centre) and far (about 1,400).
        DockStart{1, 0, 0, 33, true}, DockStart{-1, 0, 0, 33, true}, DockStart{0, 1, 0, 33, true},
        DockStart{0, -1, 0, 33, true}, DockStart{0, 0, 1, 33, true}, DockStart{0, 0, -1, 33, true},
        DockStart{1, 0, 0, 77, true}, DockStart{-1, 0, 0, 77, true}, DockStart{0, 1, 0, 77, true},
        DockStart{0, -1, 0, 77, true}, DockStart{0, 0, 1, 77, true}, DockStart{0, 0, -1, 77, true},
        // Just outside the hull's reach, where the straight way to the nearer docking point
        // grazes it.
        DockStart{1, 0, 0, 36, true}, DockStart{1, 1, 0, 37, true}, DockStart{1, -1, 0, 38, true},
        DockStart{2, 1, 0, 36, true}, DockStart{0, 1, 0, 37, true}, DockStart{-1, 1, 0, 38, true},
        // Edges and corners between.
        DockStart{1, 1, 1, 40, true}, DockStart{-1, 1, -1, 55, true}, DockStart{1, -1, 0, 55, true},
        DockStart{0, 1, -1, 40, true}, DockStart{-1, -1, 1, 77, true}, DockStart{1, 0, 1, 55, true},
        // Frames late: steps of 2 (40 ms) and of 1 and 2 mixed (20 ms).
        DockStart{1, 0, 0, 55, true, 40}, DockStart{0, 1, 0, 33, true, 40}, DockStart{1, 1, 1, 40, true, 40},
        DockStart{0, 0, -1, 77, true, 40}, DockStart{-1, 0, 0, 55, true, 20}, DockStart{0, -1, 0, 33, true, 20},
        // Dock held for some frames, as a key is.
        DockStart{1, 0, 0, 55, true, 0, 3}, DockStart{0, 1, 0, 33, true, 0, 6}, DockStart{0, 0, 1, 77, true, 0, 5},
        // Rolled.
        DockStart{1, 0, 0, 55, true, 0, 1, 16384}, DockStart{0, 1, 0, 33, true, 0, 1, 30000},
        DockStart{1, 1, 1, 40, true, 0, 1, 50000}, DockStart{-1, 0, -1, 55, true, 0, 1, 9000},
        DockStart{0, 0, -1, 40, true, 0, 1, 32768}, DockStart{0, -1, 1, 77, true, 20, 5, 40000}));

// Stopped by hand, a ship still creeps and turns a little. Beside an edge of the Training Base
// the straight approach pressed it against the hull, where it rubbed in state 0 for ever, the
// nearer docking point changing from one end pair to the other; it must back off and dock.
INSTANTIATE_TEST_SUITE_P(
    CreepingBesideTheTrainingBase, TrainingShipDocking,
    ::testing::Values(DockStart{1, 0, 0, 55, true, 0, 1, 0, true}, DockStart{0, 1, 0, 77, true, 0, 1, 0, true},
                      DockStart{-1, 1, 0, 38, true, 0, 1, 0, true}));

// The default base's preferred docking pairs face its -z end; a start straight off the far end
// (+z) is left out, since the way to them passes through the base.
INSTANTIATE_TEST_SUITE_P(FromAroundTheBase, DefaultShipDocking,
                         ::testing::Values(DockStart{0, 0, -1, 95}, DockStart{0, 0, -1, 60}, DockStart{1, 0, -1, 90},
                                           DockStart{-1, 0, -1, 90}, DockStart{0, 1, -1, 90}, DockStart{0, -1, -1, 90},
                                           DockStart{1, 1, -2, 80}, DockStart{-1, -1, -2, 80}, DockStart{1, 0, 0, 90},
                                           DockStart{-1, 0, 0, 90}, DockStart{-1, 1, 1, 80}, DockStart{1, -1, 0, 70}, DockStart{0, 1, 0, 90},
                                           DockStart{0, -1, 0, 90}, DockStart{1, 1, 1, 90},
                                           DockStart{0, 0, 1, 95}, DockStart{0, 0, 1, 60}, DockStart{1, -1, 2, 80}, DockStart{0, 0, -1, 40}, DockStart{0, 0, -1, 30}, DockStart{1, 0, 0, 40}, DockStart{0, 1, 0, 40}, DockStart{0, 0, 1, 40}));

// The default ship at full throttle with forward thrust held takes seconds, not a tick, to reach
// its safe speed (25 steps a second), and takes no overspeed damage on the way.
TEST_F(EndToEnd, HeldThrustTakesTheDefaultShipToItsSafeSpeedInSeconds) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(StartFullGame());
    GalObj* ship = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterGameShip(ship));
    int passes = 0;
    const uint32_t shipId = ship->uniqueId;
    ASSERT_EQ(+PilotOf(ship).throttle, 100);
    ASSERT_EQ(+PilotOf(ship).inertiaOn, 1);
    ship->velocity[0] = ship->velocity[1] = ship->velocity[2] = 0;
    const int32_t hull = ship->base.v[kSvHull];
    const int32_t safe = ship->current.v[kSvMaxSafeSpeed];
    ASSERT_GT(safe, 0);

    SetClientControlSource(ThrustForward);
    int64_t steps = 0;
    int32_t speed = 0;
    for (passes = 0; passes < 4000 && speed < safe; ++passes) {
        ASSERT_EQ(RunSinglePlayerPass(), 1) << "pass " << passes;
        ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr);
        steps += Sim().step;
        speed = ApproxLength3D(ship->velocity[0], ship->velocity[1], ship->velocity[2]);
        if (speed < safe) {
            ASSERT_EQ(+ship->base.v[kSvHull], hull) << "damaged below the safe speed, step " << steps;
        }
    }
    SetClientControlSource(nullptr);
    EXPECT_GE(speed, safe) << "never reached the safe speed in " << steps << " steps";
    EXPECT_GE(steps, 2 * 25) << "safe speed " << safe << " reached at once";
    EXPECT_LE(steps, 10 * 25);

    QuitGame();
}

// The default ship's working life-support unit keeps the pilot breathing in flight well past the
// under-five-minutes that the air alone would last: no life-support warning, the pilot unhurt.
TEST_F(EndToEnd, LifeSupportHoldsInFlightPastTheAirAlone) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(StartFullGame());
    GalObj* ship = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterGameShip(ship));
    int passes = 0;
    const uint32_t shipId = ship->uniqueId;
    ASSERT_LT(+ship->dockingState, 5);

    // 115,200 units at 16 a step last 7,200 steps; fly 9,000.
    int64_t steps = 0;
    for (passes = 0; passes < 20000 && steps < 9000; ++passes) {
        ASSERT_EQ(RunSinglePlayerPass(), 1) << "pass " << passes;
        steps += Sim().step;
    }
    ASSERT_GE(steps, 9000);
    ship = GetObjectByUniqueId(shipId);
    ASSERT_NE(ship, nullptr) << "the ship died";
    const PlayerPilotState pilot = PilotOf(ship);
    EXPECT_GE(+ship->current.v[kSvLifeSupport], kLifeSupportFull / 2) << "after " << steps << " steps";
    EXPECT_EQ(pilot.warnings & kWarnLifeSupport, 0);
    EXPECT_EQ(+pilot.condition, 100);

    QuitGame();
}

// A ship flown into its base bounces off it with hull lost, and its client sees it clear of it.
TEST_F(EndToEnd, ShipFlownIntoItsBaseBouncesOffLosingHull) {
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(StartFullGame());
    GalObj* ship = nullptr;
    GalObj* base = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterGameBy(kDefaultReferenceId, ship, base));
    const uint32_t shipId = ship->uniqueId;
    const int32_t hullBefore = ship->base.v[kSvHull];
    const double touching = double(base->radius) + ship->radius;

    // Just off the base on x, coming straight at it fast.
    ship->position = base->position;
    const int32_t off[3] = {base->radius + ship->radius + 1500, 0, 0};
    AddUnitsToPosition(ship->position, off);
    ship->prevPosition = ship->position;
    UpdateNeighbours(ship);
    bool hit = false;
    for (int i = 0; i < 40 && !hit; ++i) {
        ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr) << "the ship died";
        ship->velocity[0] = -256 * 2000;
        ship->velocity[1] = ship->velocity[2] = 0;
        ASSERT_EQ(RunSinglePlayerPass(), 1);
        ship = GetObjectByUniqueId(shipId);
        ASSERT_NE(ship, nullptr) << "the ship died";
        hit = ship->base.v[kSvHull] < hullBefore;
        EXPECT_GE(PositionDistance(ship->position, base->position), touching * 0.98) << "pass " << i << ": inside the base";
    }
    ASSERT_TRUE(hit) << "the ship never struck the base";
    EXPECT_GT(+ship->base.v[kSvHull], 0);
    // The strike took the approach speed away (a heavy ship may creep on; the separation holds it off).
    EXPECT_GT(+ship->velocity[0], -256 * 2000 / 100) << "still flying into the base";
    for (int i = 0; i < 10; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    ship = GetObjectByUniqueId(shipId);
    ASSERT_NE(ship, nullptr);
    EXPECT_GE(PositionDistance(ship->position, base->position), touching);

    // The client's mirror: the own ship and the base apart by more than their radii.
    const int s = FindMirrorEntry(ship->id), b = FindMirrorEntry(kDefaultReferenceId);
    ASSERT_GE(s, 0);
    ASSERT_GE(b, 0);
    const UniMicro& ms = Client().mirror[s];
    const UniMicro& mb = Client().mirror[b];
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = double(ms.position[i]) - double(mb.position[i]);
        sum += d * d;
    }
    EXPECT_GE(std::sqrt(sum), touching) << "the client shows the ship inside the base";

    QuitGame();
}

// A ship shot down leaves a dead-player marker and a score for its killer; its client changes to
// the death view; fire brings a new ship once the marker has waited its 96 steps (a free game:
// fire respawns there as in melee).
TEST_F(EndToEnd, AShipShotDownLeavesAMarkerAndRespawnsAfterItsWaitAndFire) {
    LiveSettings().game_type = kFreeGame;
    InstallDamageServices();
    plat::FakeClock clock{5000000};
    plat::ScopedClock scoped{clock};
    ASSERT_NO_FATAL_FAILURE(StartFullGame());
    ASSERT_NO_FATAL_FAILURE(EnterGame());
    const ClientSlot& slot = *GetClientSlot(0);
    GalObj* ship = SlotPlayerObject(slot);
    ASSERT_NE(ship, nullptr);
    const uint16_t pilotCharacter = ship->characterIndex;

    UniversePosition near = ship->position;
    const int32_t away[3] = {400000, 0, 0};
    AddUnitsToPosition(near, away);
    GalObj* killer = NewObject(&near, 1, -1);
    ASSERT_NE(killer, nullptr);
    std::strcpy(killer->name, "Raider");
    killer->base.v[kSvHull] = killer->base.v[kSvMaxHull] = 1000;
    killer->current = killer->base;
    const uint16_t killerCharacter = NewCharacter(-1);
    ASSERT_NE(killerCharacter, kNoCharacter);
    killer->characterIndex = killerCharacter;
    CharacterAt(killerCharacter)->state = 3;
    ship->lastAttacker = killer->uniqueId;
    ship->base.v[kSvHull] = 0;

    GalObj* marker = nullptr;
    for (int i = 0; i < 10 && !marker; ++i) {
        ASSERT_EQ(RunSinglePlayerPass(), 1);
        GalObj* o = SlotPlayerObject(slot);
        if (o && o->kind == kDeadPlayerMarkerKind) marker = o;
    }
    ASSERT_NE(marker, nullptr) << "no marker took the ship's place";
    ASSERT_NE(CharacterAt(killerCharacter), nullptr);
    EXPECT_EQ(+CharacterAt(killerCharacter)->frags, 1);
    EXPECT_EQ(CharacterAt(pilotCharacter)->state, 1) << "a player without a ship";
    EXPECT_EQ(Client().state->viewMode, 1) << "the client shows the death view";

    // Without fire the marker only waits.
    for (int i = 0; i < 120; ++i) ASSERT_EQ(RunSinglePlayerPass(), 1);
    EXPECT_LT(FindMirrorEntry(kPlayerObjectIdBase), 0) << "the dead ship left the client's mirror";
    marker = SlotPlayerObject(slot);
    ASSERT_NE(marker, nullptr);
    ASSERT_EQ(marker->kind, kDeadPlayerMarkerKind);
    const PlayerPilotState* waiting = LockMarkerPilotState(marker);
    ASSERT_NE(waiting, nullptr);
    EXPECT_GE(+waiting->repairTimer, kRespawnSteps);
    ReleasePlayerPilotState(waiting);

    SetClientControlSource([](ControlRecord& record) { record.fire = 1; });
    GalObj* reborn = nullptr;
    for (int i = 0; i < 50 && !reborn; ++i) {
        ASSERT_EQ(RunSinglePlayerPass(), 1);
        GalObj* o = SlotPlayerObject(slot);
        if (o && o->kind == 0) reborn = o;
    }
    SetClientControlSource(nullptr);
    ASSERT_NE(reborn, nullptr) << "fire brought no new ship";
    EXPECT_STREQ(reborn->name, "Probe");
    EXPECT_EQ(+reborn->characterIndex, pilotCharacter);
    EXPECT_EQ(CharacterAt(pilotCharacter)->state, 4);
    ObjectIterator it(UniverseRegistry(), kGroupO);
    while (GalObj* o = it.Next()) EXPECT_NE(o->kind, kDeadPlayerMarkerKind) << "the marker stayed";

    QuitGame();
}

// --- Two processes, loopback TCP ----------------------------------------------------------------

// The child: joins the host, waits for its ship and the objects by its base, thrusts until its
// own-ship record shows the ship moving, then leaves.
TEST_F(EndToEnd, RemoteClientChild) {
    const char* port = std::getenv(kChildPortVariable);
    if (!port) GTEST_SKIP() << "run by the two-process test";
    plat::SetClock(nullptr);  // the client loop waits on real ticks
    std::strcpy(LiveSettings().game_player_character_name, "Remote");
    std::strcpy(LiveSettings().game_player_ship_name, "Farer");
    ASSERT_EQ(JoinRemoteGame(kLinkTcp, ResolveHostAddress("127.0.0.1"), static_cast<uint16_t>(std::atoi(port)), "pw", 0), 0);
    BeginClientLoop();
    int passes = 0;
    while (passes < kPassLimit && !(OwnShipMirrored() && FindMirrorEntry(kDefaultReferenceId) >= 0)) {
        ASSERT_EQ(RunClientPass(), 1) << "pass " << passes;
        ++passes;
    }
    ASSERT_TRUE(OwnShipMirrored()) << "the client never saw its own ship";
    EXPECT_GE(FindMirrorEntry(kDefaultReferenceId), 0) << "the base by the ship was not sent";
    EXPECT_GT(CountMirroredObjects(), 2);

    int32_t start[3];
    std::memcpy(start, Client().ownShip.own.position, sizeof start);
    SetClientControlSource(ThrustForward);
    bool moved = false;
    for (passes = 0; passes < (kShipsHaveThrust ? kPassLimit : 60) && !moved; ++passes) {
        ASSERT_EQ(RunClientPass(), 1);
        moved = kShipsHaveThrust && std::memcmp(start, Client().ownShip.own.position, sizeof start) != 0;
    }
    // A few more so that the server sees the ship under thrust for a while.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(RunClientPass(), 1);
    SetClientControlSource(nullptr);
    if (kShipsHaveThrust) {
        EXPECT_TRUE(moved) << "the own-ship record never showed the ship moving";
    }

    QuitGameFlag = 1;
    EXPECT_EQ(RunClientPass(), 0);
    EndClientLoop();
    QuitGameFlag = 0;
    EXPECT_EQ(Client().state, nullptr);
}

TEST_F(EndToEnd, HostedGameJoinedOverTcpCarriesTheRemoteThrustAndSeesTheLeave) {
    plat::SetClock(nullptr);  // both processes run on real time
    LiveSettings().net_dedicatedserver = kServerConsole;  // the host has no client of its own
    BuildFullUniverse();
    ASSERT_EQ(StartHostGame(), 0);
    const uint16_t port = HostGamePort();
    ASSERT_NE(port, 0);
    BeginHostLoop();

    plat::ChildProcess child(plat::ChildProcess::ThisProgramTest("EndToEnd.RemoteClientChild"),
                             {{kChildPortVariable, std::to_string(port)}});
    ASSERT_TRUE(child.Started());

    int slot = -1;
    uint32_t shipId = 0;
    UniversePosition start{};
    double farthest = 0;
    bool thrustArrived = false, left = false, exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(RunHostPass(), 1);
        if (slot < 0 && (slot = InGameSlot()) >= 0) {
            const GalObj* ship = SlotPlayerObject(*GetClientSlot(slot));
            ASSERT_NE(ship, nullptr);
            EXPECT_EQ(ship->kind, 0);
            EXPECT_STREQ(ship->name, "Farer");
            shipId = ship->uniqueId;
            start = ship->position;
        }
        if (slot >= 0 && !left) {
            const ClientSlot& s = *GetClientSlot(slot);
            if (s.state == kSlotInGame && s.playerObject == shipId) {
                thrustArrived |= s.control.thrustForward == 63;
                if (const GalObj* ship = GetObjectByUniqueId(shipId))
                    farthest = std::max(farthest, PositionDistance(ship->position, start));
            } else {
                left = true;
            }
        }
        if (!exited) exited = child.Exited();
        if (exited && (left || slot < 0)) break;
    }
    child.Stop();
    EXPECT_TRUE(exited) << "the client did not finish in time";
    EXPECT_TRUE(child.Succeeded()) << "client status " << child.Status();
    ASSERT_GE(slot, 0) << "the client never entered the game";
    EXPECT_TRUE(thrustArrived) << "the remote client's thrust never reached its slot";
    if (kShipsHaveThrust) {
        EXPECT_GT(farthest, 0.0) << "the remote ship never moved on the server";
    }
    EXPECT_TRUE(left) << "the server did not see the client leave";
    EXPECT_NE(GetClientSlot(slot)->state, kSlotInGame);
    EXPECT_EQ(GetObjectByUniqueId(shipId), nullptr) << "the leaving player's ship stayed";
    QuitGameFlag = 1;
    EXPECT_EQ(RunHostPass(), 0);
    EndHostLoop();
    QuitGameFlag = 0;
    EXPECT_EQ(UniverseRegistry(), nullptr);
}

}  // namespace
