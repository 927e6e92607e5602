#pragma once
// The AI test harness over the universe tick harness: NPC ships of a small design (a hull model
// with weapon-bay points, thrusters, an engine, a gun, a missile launcher and a jump device) with
// an AIRecord and a character whose PilotRecord carries the queue priorities; per-tick seen
// control; a command driver installed as the NPC kind handler (each tick: ResetForShip, the two
// priority offers, the scripted step, Execute); a per-tick trace; a universe hash that folds each
// NPC's record; and a capture of the developer traces.
#include <functional>
#include <string>
#include <vector>

#include "ai/services.h"
#include "universe/tests/test_tick_fixture.h"

// Gadget types of the harness table.
enum AiGadget : int16_t {
    kAgAvionics = 0, kAgThruster = 1, kAgEngine = 2, kAgGun = 3, kAgGunAmmo = 4, kAgLauncher = 5,
    kAgLauncherAmmo = 6, kAgJump = 7, kAgSensor = 8, kAgTypeCount = 9,
};
// Bays of the harness ship.
enum AiBay : uint8_t { kAbAvionics = 0, kAbThruster = 1, kAbEngine = 2, kAbGun = 3, kAbLauncher = 4, kAbSystems = 5, kAbCount = 6 };
// Models of the harness: the ship's hull (bay points on its nose) and a large station.
constexpr int kAiHullModel = 950;
constexpr int kAiStationModel = 951;
// Status values of a harness ship.
constexpr int32_t kAiMass = 16384;
constexpr int32_t kAiForwardThrust = 4000;
constexpr int32_t kAiLateralThrust = 2000;
constexpr int32_t kAiSpeedLimit = 400000;
// Weapon templates the harness fits.
constexpr int kAiGunTemplate = 0;
constexpr int kAiLauncherTemplate = 4;

struct NpcSetup {
    bool gun = true;
    bool launcher = false;
    bool jump = true;
    int jumpCondition = 100;
    int32_t sensor = 100000;
    int32_t mass = kAiMass;
    int32_t speedLimit = kAiSpeedLimit;
    int32_t turningForce = 2000;
    int32_t maxTurnRate = 2000;
    uint8_t priorities[5] = {1, 2, 3, 4, 5};  // PilotRecord 83..87
    uint8_t skill = 100;                       // PilotRecord 27
    int32_t id = -1;                           // object id, -1 any free one
};

// How a ship's seen flags are set before each tick.
enum class SeenMode { Always, Never, InRange };

// One line of the per-tick trace.
struct AiTraceLine {
    uint32_t frame;
    uint32_t ship;
    UniversePosition position;
    int32_t velocity[3];
    Orientation orientation;
    int16_t rates[3];
    uint8_t dockingState;
    uint8_t stallState;
    int32_t stallTimer;
    int16_t headingCounter;
    uint8_t fireStage;
    bool operator==(const AiTraceLine& o) const;
};

class AIHarness : public TickHarness {
protected:
    AIHarness();
    void SetUp() override;
    void TearDown() override;

    // An NPC ship (kind 1) at whole-unit coordinates, facing +z, at rest.
    GalObj* MakeNpc(const NpcSetup& setup = {}, int64_t x = 0, int64_t y = 0, int64_t z = 0);
    // A large station (kind of class 5) with the station model.
    GalObj* MakeStation(int64_t x, int64_t y, int64_t z, int32_t radius);

    // The seen rule of a ship (InRange: within range of the observer point).
    void SetSeen(GalObj* ship, SeenMode mode, UniversePosition observer = {}, int32_t range = 0);
    // The scripted step of a ship, run by the driver after the priorities each tick.
    void Script(GalObj* ship, std::function<void(GalObj& ship, AIRecord& record)> step);
    // Scripts a navigation GoTo toward the position each tick, in the ship's axes.
    void ScriptGoTo(GalObj* ship, const UniversePosition& goal);
    // Scripts an ordered GoTo to the object each tick.
    void ScriptFlyTo(GalObj* ship, uint32_t objectId);
    // One driven tick: the seen flags, then UniverseTick (which runs the driver for each NPC),
    // the trace, and the frame counter.
    void DriveTick(int n = 1);

    // Runs f on a ship's locked AIRecord / PilotRecord.
    void WithRecord(GalObj* ship, const std::function<void(AIRecord&)>& f);
    void WithPilotRecord(GalObj* ship, const std::function<void(PilotRecord&)>& f);
    AIRecord Record(GalObj* ship);

    // The universe hash with every NPC's AIRecord folded in.
    uint64_t Hash();
    int CountKind(uint8_t kind);
    int CountClass(uint8_t kindClass);

    std::vector<AiTraceLine> trace;

public:
    // The developer traces captured since the test began.
    static std::vector<std::string> traces;

protected:

private:
    struct Control {
        uint32_t ship;
        SeenMode mode;
        UniversePosition observer;
        int32_t range;
        std::function<void(GalObj&, AIRecord&)> step;
    };
    static bool Driver(GalObj* ship, void* aux);
    Control* ControlOf(uint32_t ship);
    std::vector<Control> controls_;
    static inline AIHarness* current_ = nullptr;
    int32_t savedDifficulty_ = 0;
};

// The universe tick harness with the AI's procedure table and trace capture, for tests that
// need no ships of the design.
std::vector<uint8_t> AiGadgetTableBytes();
std::vector<uint8_t> AiHullModelBytes();
std::vector<uint8_t> AiStationModelBytes();
