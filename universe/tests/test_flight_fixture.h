/*
 * Lets a test fly a player ship one tick at a time: the test writes `control`, calls Tick and
 * reads the ship or a copy of its pilot state. The gadget table bytes are registered in the
 * constructor. MakePlayerShip then puts the pilot state, the bays and the gadget list into DREXL
 * blocks and stores their handles in the ship. The callback in the pilot client link has no
 * captures, so it reaches the running fixture through the static `current`, which is valid only
 * between SetUp and TearDown. The physics level is a live setting outside the fixture, so it is
 * saved and put back.
 */
#pragma once
// Fixture of the flight tests (header only): the tick harness with the player handler installed,
// a small gadget table (avionics, thrusters, an engine, a weapon) and a player ship built with
// bays, gadgets and a pilot state, flown by a control record the test sets.
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "universe/data_records.h"
#include "universe/flight/flight.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_client.h"
#include "universe/tests/test_tick_fixture.h"

// Gadget types of the fixture table.
enum FixtureGadget : int16_t { kFgAvionics = 0, kFgThruster = 1, kFgEngine = 2, kFgWeapon = 3, kFgWeakAvionics = 4 };

// Thruster sums of the fixture types (per entry at condition 100).
constexpr int32_t kThrusterMain = 1000;
constexpr int32_t kThrusterLateral = 500;
constexpr int32_t kEngineMain = 2000;
// Zero, so fitting an engine beside the thrusters leaves the lateral sums to the thrusters alone.
constexpr int32_t kEngineLateral = 0;

// What a fixture ship carries.
struct ShipSetup {
    bool avionics = true;
    bool thrusters = true;
    bool engine = false;
    // Used together with `avionics`: MakePlayerShip wears down the first list entry, which is the
    // avionics only when one was added.
    bool weakAvionics = false;
    int32_t mass = 16384;         // acceleration = force
    int32_t forwardThrust = 800;  // status value 6
    int32_t lateralThrust = 400;  // status value 7
    int32_t turningForce = 512;   // status value 8
    int32_t maxTurnRate = 1000;   // status value 9
    int32_t maxSafeSpeed = 100000;
};

class FlightHarness : public TickHarness {
protected:
    // Done in the constructor because googletest runs it before SetUp, so the table is registered
    // before the base class sets anything up.
    FlightHarness() { fixtureResources[kGadgetTableResource] = BuildGadgetTable(); }

    void SetUp() override {
        TickHarness::SetUp();
        InstallFlightHandlers();
        ResetPilotClientLink();
        control = EmptyControlRecord();
        current = this;
        // The argument is ignored, so each caller gets the same record. The pointer goes to the
        // member itself, which is why a later change to `control` takes effect without installing
        // the callback again.
        GetPilotClientLink().controlRecord = [](int16_t) -> const ControlRecord* { return &current->control; };
        // Must be read before SetPhysics overwrites the setting, otherwise TearDown would restore
        // 100 and not the earlier level.
        savedPhysics_ = LiveSettings().game_physics;
        SetPhysics(100);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the link is reset before `current` is cleared, so the callback
        // cannot be left pointing at a null fixture.
        LiveSettings().game_physics = savedPhysics_;
        ResetPilotClientLink();
        current = nullptr;
        TickHarness::TearDown();
    }

    static void SetPhysics(int32_t level) { LiveSettings().game_physics = level; }

    static std::vector<uint8_t> BuildGadgetTable() {
        std::vector<GadgetType> t(5);
        // The table is handed on as raw bytes, so unset fields have to be zero. The two avionics
        // types differ only in id here; the weak one gets its weakness from its entry's condition.
        std::memset(t.data(), 0, t.size() * sizeof(GadgetType));
        for (int i = 0; i < 5; ++i) {
            t[i].id = static_cast<int16_t>(i);
            t[i].packSize = 1;
            t[i].volume = 1;
        }
        t[kFgAvionics].kind = kGkAvionics;
        t[kFgWeakAvionics].kind = kGkAvionics;
        t[kFgThruster].kind = kGkThruster;
        t[kFgThruster].perUnit[kSvForwardThrust] = kThrusterMain;
        t[kFgThruster].perUnit[kSvLateralThrust] = kThrusterLateral;
        t[kFgEngine].kind = kGkEngine;
        t[kFgEngine].perUnit[kSvForwardThrust] = kEngineMain;
        t[kFgEngine].perUnit[kSvLateralThrust] = kEngineLateral;
        t[kFgEngine].power[kSvFuel] = -1;  // burns fuel
        t[kFgWeapon].kind = kGkWeapon;
        t[kFgWeapon].subIndex = 3;
        t[kFgWeapon].power[kSvEnergy] = -1;  // draws energy
        std::vector<uint8_t> bytes(t.size() * sizeof(GadgetType));
        std::memcpy(bytes.data(), t.data(), bytes.size());
        return bytes;
    }

    // A player ship at x with the gadgets of the setup, full status and a fresh pilot state.
    GalObj* MakePlayerShip(const ShipSetup& setup = {}, int64_t x = 0) {
        GalObj* s = MakeShip(0, x, 10000);
        ShipStatus& b = s->base;
        b.v[kSvMass] = setup.mass;
        b.v[kSvForwardThrust] = setup.forwardThrust;
        b.v[kSvLateralThrust] = setup.lateralThrust;
        b.v[kSvTurningForce] = setup.turningForce;
        b.v[kSvMaxTurnRate] = setup.maxTurnRate;
        b.v[kSvMaxSafeSpeed] = setup.maxSafeSpeed;
        b.v[kSvFuel] = b.v[kSvFuelCapacity] = 100000;
        b.v[kSvEnergy] = b.v[kSvEnergyCapacity] = 100000;
        b.v[kSvStressLimit] = 1000000;
        b.v[kSvHeatLimit] = 1000000;
        b.v[kSvRadiationLimit] = 1000000;
        b.v[kSvLifeSupport] = kLifeSupportFull;
        // Both status blocks start equal, so the first tick begins with full fuel and energy and
        // with the thrust values of the setup.
        s->current = b;

        uint16_t handle = 0;
        // NewHandle returns the block locked and writes its number to `handle`. The variable is
        // reused for the bays and the gadgets, so each number must be stored in the ship before
        // the next allocation.
        auto* pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&handle, kPlayerPilotStateSize));
        std::memset(pilot, 0, kPlayerPilotStateSize);
        InitPlayerPilotState(*pilot, 0);
        DREXL_UnRequest(pilot);
        s->auxHandle = handle;

        // The order fixes the bay numbers passed to `add` below: avionics go to bay 0, thrusters
        // to 1, an engine to 2. Bay 3 is for weapons and starts empty.
        const uint8_t classes[4] = {kBayAvionics, kBayThruster, kBayEngine, kBayWeapon};
        auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&handle, 4 * sizeof(BayRecord)));
        std::memset(bays, 0, 4 * sizeof(BayRecord));
        for (int i = 0; i < 4; ++i) {
            bays[i].bayClass = classes[i];
            bays[i].enabled = 1;
            bays[i].capacity = bays[i].freeCapacity = 10;
        }
        DREXL_UnRequest(bays);
        s->baysHandle = handle;
        s->bayCount = 4;

        std::vector<GadgetEntry> entries;
        // Builds the entry directly, without the installation routine, so neither the ship's mass
        // nor the free room of the bay changes.
        auto add = [&](int16_t type, int32_t kind, uint8_t bay, int8_t sub) {
            GadgetEntry e{};
            e.type = type;
            e.kind = kind;
            e.bay = bay;
            e.subIndex = sub;
            e.amount = 1;
            e.condition = 100;
            e.power = 100;
            e.on = 1;
            entries.push_back(e);
        };
        if (setup.avionics) add(setup.weakAvionics ? kFgWeakAvionics : kFgAvionics, kGkAvionics, 0, 0);
        if (setup.thrusters) add(kFgThruster, kGkThruster, 1, 0);
        if (setup.engine) add(kFgEngine, kGkEngine, 2, 0);
        if (setup.weakAvionics) entries.front().condition = 25;
        // Room for 16 entries while a setup fills at most three, which leaves space for more
        // gadgets. The unused rest is zeroed.
        auto* gadgets = static_cast<GadgetEntry*>(DREXL_NewHandle(&handle, 16 * sizeof(GadgetEntry)));
        std::memset(gadgets, 0, 16 * sizeof(GadgetEntry));
        if (!entries.empty()) std::memcpy(gadgets, entries.data(), entries.size() * sizeof(GadgetEntry));
        DREXL_UnRequest(gadgets);
        s->gadgetsHandle = handle;
        s->gadgetCount = static_cast<uint8_t>(entries.size());
        return s;
    }

    // Runs a function on the ship's locked pilot state.
    template <class F>
    void WithPilot(GalObj* ship, F f) {
        // On a null pointer ASSERT_NE records a failure and returns, so `f` does not run. Pilot
        // then hands back its zeroed copy.
        PlayerPilotState* p = LockPlayerPilotState(ship);
        ASSERT_NE(p, nullptr);
        f(*p);
        ReleasePlayerPilotState(p);
    }
    PlayerPilotState Pilot(GalObj* ship) {
        PlayerPilotState copy{};
        WithPilot(ship, [&](PlayerPilotState& p) { copy = p; });
        return copy;
    }
    // A record with these axes (pitch, yaw, roll, forward, lateral, vertical) and no throttle.
    static ControlRecord Stick(int p, int y, int r, int f, int l, int v, int32_t action = 0) {
        // Axes are narrowed to int8_t, so arguments must lie within -128 to 127.
        ControlRecord c = EmptyControlRecord();
        c.pitch = static_cast<int8_t>(p);
        c.yaw = static_cast<int8_t>(y);
        c.roll = static_cast<int8_t>(r);
        c.thrustForward = static_cast<int8_t>(f);
        c.thrustSideways = static_cast<int8_t>(l);
        c.thrustVertical = static_cast<int8_t>(v);
        c.action = action;
        return c;
    }
    // One tick with this action and otherwise the current record.
    void Act(int32_t action) {
        // The whole record is kept and restored, so the action is seen by exactly one tick and
        // does not repeat in the next.
        const ControlRecord keep = control;
        control.action = action;
        Tick();
        control = keep;
    }
    static Vector32 Velocity(const GalObj* s) { return {s->velocity[0], s->velocity[1], s->velocity[2]}; }
    int HudCount(int message) const {
        int n = 0;
        for (const auto& e : outputs.Of("hud")) n += e.value == message;
        return n;
    }

    ControlRecord control{};
    static inline FlightHarness* current = nullptr;

private:
    int32_t savedPhysics_ = 0;
};
