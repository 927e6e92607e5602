/*
 * Sets up a small fixture world for AI tests and flies scripted NPC ships through it. The
 * constructor registers made-up gadget and model resources; SetUp then installs the AI services
 * and makes Driver the handler for NPC ships. MakeNpc adds a Control entry for its ship, which
 * SetSeen and Script change, DriveTick reads for the seen flag and Driver reads for the script.
 * Being static, Driver finds the running harness through current_. DriveTick appends a trace line
 * for each surviving ship after the tick, so that two runs can be compared line by line.
 */
#include "ai/tests/support_ai.h"

#include <cstring>

#include "ai/testing/npc_traffic.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"

// Static because the trace sink is a plain function without a harness pointer. SetUp empties it,
// so that lines do not carry over from one test to the next.
std::vector<std::string> AIHarness::traces;

// Compares raw bytes, padding included, so a line must be zeroed before it is filled, as DriveTick
// does.
bool AiTraceLine::operator==(const AiTraceLine& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

// Starts with the same plain device in every slot, its id equal to its index, and then changes
// only the types that need a role. The table is returned as raw bytes, the form in which the
// fixture resources are stored.
std::vector<uint8_t> AiGadgetTableBytes() {
    std::vector<GadgetType> t(kAgTypeCount);
    std::memset(static_cast<void*>(t.data()), 0, t.size() * sizeof(GadgetType));
    for (int i = 0; i < kAgTypeCount; ++i) {
        t[i].id = static_cast<int16_t>(i);
        t[i].packSize = 1;
        t[i].volume = 1;
        t[i].kind = kGkDevice;
        t[i].initialOn = 1;
        t[i].alwaysOn = 100;
        std::snprintf(t[i].name, sizeof t[i].name, "A%d", i);
    }
    t[kAgAvionics].kind = kGkAvionics;
    t[kAgThruster].kind = kGkThruster;
    t[kAgThruster].perUnit[kSvForwardThrust] = kAiForwardThrust;
    t[kAgThruster].perUnit[kSvLateralThrust] = kAiLateralThrust;
    t[kAgThruster].power[21] = 300;  // power demanded at full thrust
    t[kAgEngine].kind = kGkEngine;
    // The engine adds forward thrust only, while the thruster gives forward and lateral. A ship
    // with both has twice kAiForwardThrust but a single kAiLateralThrust, the totals MakeNpc fills
    // in.
    t[kAgEngine].perUnit[kSvForwardThrust] = kAiForwardThrust;
    t[kAgEngine].power[21] = 700;
    t[kAgEngine].damage[21] = 100;  // a worn engine demands more
    t[kAgGun].kind = kGkWeapon;
    t[kAgGun].subIndex = kAiGunTemplate;
    t[kAgGunAmmo].kind = kGkAmmunition;
    // Ammunition carries the same template number as its weapon, here and for the launcher below.
    t[kAgGunAmmo].subIndex = kAiGunTemplate;
    t[kAgLauncher].kind = kGkWeapon;
    t[kAgLauncher].subIndex = kAiLauncherTemplate;
    t[kAgLauncherAmmo].kind = kGkAmmunition;
    t[kAgLauncherAmmo].subIndex = kAiLauncherTemplate;
    t[kAgJump].kind = kGkWeapon;
    t[kAgJump].subIndex = 15;
    t[kAgSensor].kind = kGkScanner;
    std::vector<uint8_t> bytes(t.size() * sizeof(GadgetType));
    std::memcpy(bytes.data(), t.data(), bytes.size());
    return bytes;
}

namespace {

// Copies the text, so the caller's buffer may be reused afterwards.
void CaptureTrace(const char* text) { AIHarness::traces.emplace_back(text); }

}  // namespace

std::vector<uint8_t> AiHullModelBytes() {
    // The gun and launcher bays sit on the nose, left and right of the centre line.
    return BuildPointModelFixture(50, {{kBayWeapon, 0, kAbGun, {-10, 0, 40}, {0, 0, 0}},
                                       {kBayWeapon, 1, kAbLauncher, {10, 0, 40}, {0, 0, 0}},
                                       {kBayEngine, 0, kAbEngine, {0, 0, -40}, {0, 0, 0}}});
}

std::vector<uint8_t> AiStationModelBytes() { return BuildPointModelFixture(20000, {}); }

AIHarness::AIHarness() {
    fixtureResources[kGadgetTableResource] = AiGadgetTableBytes();
    fixtureResources[kAiHullModel] = AiHullModelBytes();
    fixtureResources[kAiStationModel] = AiStationModelBytes();
    fixtureResources[100] = BuildModelFixture({57});
    for (int model : {3013, 3011, 94, 95, 80, 721, 8, 9, 10}) fixtureResources[model] = BuildModelFixture({5});
}

void AIHarness::SetUp() {
    TickHarness::SetUp();
    // Has to be set before the first tick, because Driver does nothing while it is null.
    current_ = this;
    traces.clear();
    SetDebugTraceSink(CaptureTrace);
    ClearAIProcedures();
    AI_EXECUTE::SetSeenMovementStage(nullptr);
    AI_EXECUTE::Init();
    InstallAIServices();
    // Comes after InstallAIServices, so that Driver is the last handler set for NPC ships.
    SetServerKindHandler(kShNpcShip, Driver);
    // The difficulty is a global setting; the old value is kept here and put back in TearDown.
    savedDifficulty_ = LiveSettings().game_difficulty;
    LiveSettings().game_difficulty = 0;
    Sim().frame = 0;
}

// Detaches the sink, the services and the harness pointer before the base class takes its world
// down, so none of them outlives the world it works on.
void AIHarness::TearDown() {
    LiveSettings().game_difficulty = savedDifficulty_;
    SetDebugTraceSink(nullptr);
    ClearAIProcedures();
    ShutdownAIServices();
    controls_.clear();
    current_ = nullptr;
    TickHarness::TearDown();
}

// Builds the ship in dependent steps: status values, AI record, bays, gadgets, weapon list, then
// its character. The bays and the gadget list must exist before anything is mounted, and the
// weapon list is built once the weapons are in.
GalObj* AIHarness::MakeNpc(const NpcSetup& setup, int64_t x, int64_t y, int64_t z) {
    GalObj* s = Make(1, x, y, z, setup.id);
    s->modelId = kAiHullModel;
    s->radius = 50;
    s->characterIndex = kNoCharacter;
    s->ownerCharacter = kNoCharacter;
    ShipStatus& b = s->base;
    b.v[kSvHull] = b.v[kSvMaxHull] = 100000;
    b.v[kSvMass] = setup.mass;
    b.v[kSvSensor] = setup.sensor;
    b.v[kSvConcealment] = 100;
    // Thrust comes from the gadgets (the status update adds it to the base).
    b.v[kSvForwardThrust] = 0;
    b.v[kSvLateralThrust] = 0;
    b.v[kSvTurningForce] = setup.turningForce;
    b.v[kSvMaxTurnRate] = setup.maxTurnRate;
    b.v[kSvMaxSafeSpeed] = setup.speedLimit;
    b.v[kSvFuel] = b.v[kSvFuelCapacity] = 1000000;
    b.v[kSvEnergy] = b.v[kSvEnergyCapacity] = 1000000;
    b.v[kSvWeaponCharge] = b.v[kSvMaxWeaponCharge] = 1000000;
    b.v[kSvStressLimit] = 1000000;
    b.v[kSvHeatLimit] = 1000000;
    b.v[kSvRadiationLimit] = 1000000;
    b.v[kSvLifeSupport] = kLifeSupportFull;
    b.v[20] = 0;       // power in use
    b.v[21] = 100000;  // power output

    uint16_t handle = 0;
    auto* record = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
    InitAIRecord(*record);
    DREXL_UnRequest(record);
    s->auxHandle = handle;

    // Listed in the order of the kAb bay indices, since the loop uses one counter for both. A new
    // bay index needs its class in the same place here.
    const uint8_t classes[kAbCount] = {kBayAvionics, kBayThruster, kBayEngine, kBayWeapon, kBayWeapon, kBaySystems};
    auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&handle, kAbCount * sizeof(BayRecord)));
    std::memset(static_cast<void*>(bays), 0, kAbCount * sizeof(BayRecord));
    for (int i = 0; i < kAbCount; ++i) {
        bays[i].bayClass = classes[i];
        bays[i].enabled = 1;
        bays[i].capacity = bays[i].freeCapacity = 1000;
        // Gun and launcher bays share one class, so this number tells them apart: 0 and 1, as in
        // AiHullModelBytes.
        bays[i].classIndex = static_cast<uint8_t>(i == kAbLauncher ? 1 : 0);
    }
    DREXL_UnRequest(bays);
    s->baysHandle = handle;
    s->bayCount = kAbCount;
    // Has room for 32 entries, of which at most 8 are filled below when gun, launcher and jump are
    // all requested.
    auto* list = static_cast<GadgetEntry*>(DREXL_NewHandle(&handle, 32 * sizeof(GadgetEntry)));
    std::memset(static_cast<void*>(list), 0, 32 * sizeof(GadgetEntry));
    DREXL_UnRequest(list);
    s->gadgetsHandle = handle;
    s->gadgetCount = 0;
    s->current = s->base;
    EXPECT_EQ(AddGadgetOfType(s, kAgAvionics, kAbAvionics, 1, 100), 0);
    EXPECT_EQ(AddGadgetOfType(s, kAgThruster, kAbThruster, 1, 100), 0);
    EXPECT_EQ(AddGadgetOfType(s, kAgEngine, kAbEngine, 1, 100), 0);
    if (setup.gun) {
        EXPECT_EQ(AddGadgetOfType(s, kAgGun, kAbGun, 1, 100), 0);
        EXPECT_EQ(AddGadgetOfType(s, kAgGunAmmo, kAbGun, 500, 100), 0);
    }
    if (setup.launcher) {
        EXPECT_EQ(AddGadgetOfType(s, kAgLauncher, kAbLauncher, 1, 100), 0);
        EXPECT_EQ(AddGadgetOfType(s, kAgLauncherAmmo, kAbLauncher, 20, 100), 0);
    }
    if (setup.jump) {
        EXPECT_EQ(AddGadgetOfType(s, kAgJump, kAbSystems, 1, setup.jumpCondition), 0);
    }
    WithRecord(s, [&](AIRecord& r) { BuildWeaponList(s, PilotBlockOf(r)); });
    // Mounting gadgets may have changed the current values, so they start again from the base. The
    // base has no thrust, so the sums of thruster and engine are written in by hand and the ship
    // can accelerate before its first status update.
    s->current = s->base;
    s->current.v[kSvForwardThrust] = 2 * kAiForwardThrust;
    s->current.v[kSvLateralThrust] = kAiLateralThrust;

    // Its character, with a pilot record.
    const int index = MakeNpcCharacter(0, setup.priorities, setup.skill);
    EXPECT_GE(index, 0);
    // The link runs both ways: the character names the ship's unique id and the ship holds the
    // character's index.
    CharacterAt(index)->ship = s->uniqueId;
    s->characterIndex = static_cast<uint16_t>(index);

    // A new ship counts as seen and has no script. Until Script is called, Driver only queues its
    // priorities and executes.
    controls_.push_back(Control{s->uniqueId, SeenMode::Always, {}, 0, nullptr});
    return s;
}

// Gets no Control entry, so a station is neither scripted nor traced, and SetSeen and Script have
// no effect on it.
GalObj* AIHarness::MakeStation(int64_t x, int64_t y, int64_t z, int32_t radius) {
    GalObj* o = Make(2, x, y, z);
    o->modelId = kAiStationModel;
    o->radius = radius;
    o->characterIndex = kNoCharacter;
    o->ownerCharacter = kNoCharacter;
    o->base.v[kSvHull] = o->base.v[kSvMaxHull] = 1000000;
    o->base.v[kSvMass] = 1000000;
    o->current = o->base;
    return o;
}

// Returns null for an object that MakeNpc did not make, and the callers test for that.
AIHarness::Control* AIHarness::ControlOf(uint32_t ship) {
    for (Control& c : controls_)
        if (c.ship == ship) return &c;
    return nullptr;
}

// The observer and range matter only in InRange mode; DriveTick ignores them otherwise.
void AIHarness::SetSeen(GalObj* ship, SeenMode mode, UniversePosition observer, int32_t range) {
    if (Control* c = ControlOf(ship->uniqueId)) {
        c->mode = mode;
        c->observer = observer;
        c->range = range;
    }
}

// Replaces any earlier script of the ship. The step runs inside Driver, after the priorities are
// queued and before the commands are executed.
void AIHarness::Script(GalObj* ship, std::function<void(GalObj&, AIRecord&)> step) {
    if (Control* c = ControlOf(ship->uniqueId)) {
        c->step = std::move(step);
    }
}

// The goal is copied into the script, but the vector is worked out anew on each run, because it is
// relative to a ship that moves and turns. It must be in the ship's own axes before it goes into
// the command.
void AIHarness::ScriptGoTo(GalObj* ship, const UniversePosition& goal) {
    Script(ship, [goal](GalObj& s, AIRecord&) {
        int32_t v[3];
        RelativeVector(v, goal, s.position);
        ToShipAxes(s, v);
        AICommand go = MakeAICommand(s, kCmdGoTo, kIssuerNavigate);
        SetCommandVector(go, 1, v);
        AI_ASSESS::PassCommand(go);
    });
}

// Passes the object's id instead of a vector, so the script itself does no position arithmetic and
// holds no pointer to the target.
void AIHarness::ScriptFlyTo(GalObj* ship, uint32_t objectId) {
    Script(ship, [objectId](GalObj& s, AIRecord&) {
        AICommand go = MakeAICommand(s, kCmdGoTo, kIssuerOrderFlyTo);
        SetCommandObject(go, 1, objectId);
        AI_ASSESS::PassCommand(go);
    });
}

// Stands in for the pilot's own decisions for one ship: it clears the execution layer, queues the
// priorities, lets the script add commands and executes them last. It returns false on every path.
bool AIHarness::Driver(GalObj* ship, void* aux) {
    if (!current_ || !aux) return false;
    Control* c = current_->ControlOf(ship->uniqueId);
    if (!c) return false;
    AIRecord& r = *static_cast<AIRecord*>(aux);
    // Moves the finished tick's draw aside before the counter restarts. In the other order the
    // last value would be lost.
    r.energyDrawLastTick = r.energyDrawThisTick;
    r.energyDrawThisTick = 0;
    AI_EXECUTE::ResetForShip();
    PilotRecord* p = LockShipPilotRecord(ship);
    AICommand turning = MakeAICommand(*ship, kCmdSetPriorities, kIssuerSetPriorities);
    turning.dataKind1 = kDataPriorities;
    // Copied after the data kind is set, so both commands carry it. With priorities {1, 2, 3, 4,
    // 5}, turning gets 1 and 2 and moving gets 3, 4 and 5.
    AICommand moving = turning;
    if (p) {
        turning.data1[0] = p->preferences[5];
        turning.data1[1] = p->preferences[6];
        moving.data1[0] = p->preferences[7];
        moving.data1[1] = p->preferences[8];
        moving.data1[2] = p->preferences[9];
    }
    ReleaseShipPilotRecord(p);
    AI_EXECUTE::PointQueue(turning);
    AI_EXECUTE::GoQueue(moving);
    if (c->step) c->step(*ship, r);
    AI_EXECUTE::Execute(*ship);
    return false;
}

// Flags are set for all ships before the tick and traces taken after it, so no ship sees a
// half-updated set. The frame advances last, so a trace line bears the number of the frame just
// run.
void AIHarness::DriveTick(int n) {
    for (int k = 0; k < n; ++k) {
        for (const Control& c : controls_) {
            GalObj* s = GetObjectByUniqueId(c.ship);
            if (!s) continue;
            bool seen = c.mode == SeenMode::Always;
            if (c.mode == SeenMode::InRange) {
                int32_t v[3];
                seen = RelativeVector(v, s->position, c.observer) == 1 && ApproxLength3D(v[0], v[1], v[2]) < c.range;
            }
            // The old bit 0 moves up to bit 1. A ship in view for two ticks reads 3, then 2 on the
            // first tick out of view and 0 on the next.
            s->seen = static_cast<uint8_t>(((s->seen & 1) << 1) | (seen ? 1 : 0));
        }
        UniverseTick();
        for (const Control& c : controls_) {
            GalObj* s = GetObjectByUniqueId(c.ship);
            // A lost ship adds no line: two ships over ten ticks give 20 lines only if both
            // survive.
            if (!s) continue;
            AiTraceLine line;
            std::memset(&line, 0, sizeof line);
            line.frame = Sim().frame;
            line.ship = s->uniqueId;
            line.position = s->position;
            std::memcpy(line.velocity, s->velocity, sizeof line.velocity);
            line.orientation = s->orientation;
            line.rates[0] = s->yawRate;
            line.rates[1] = s->pitchRate;
            line.rates[2] = s->rollRate;
            line.dockingState = s->dockingState;
            const AIRecord r = Record(s);
            line.stallState = r.stallState;
            line.stallTimer = r.stallTimer;
            line.headingCounter = r.headingCounter;
            line.fireStage = r.fireStage;
            trace.push_back(line);
        }
        ++Sim().frame;
    }
}

// A ship without a record fails the test and f is not run; the assertion leaves only this helper,
// so the test itself goes on. The reference given to f is good only during the call, as the lock
// is released afterwards.
void AIHarness::WithRecord(GalObj* ship, const std::function<void(AIRecord&)>& f) {
    AIRecord* r = LockAIRecord(ship);
    ASSERT_NE(r, nullptr);
    f(*r);
    ReleaseAIRecord(r);
}

void AIHarness::WithPilotRecord(GalObj* ship, const std::function<void(PilotRecord&)>& f) {
    PilotRecord* p = LockShipPilotRecord(ship);
    ASSERT_NE(p, nullptr);
    f(*p);
    ReleaseShipPilotRecord(p);
}

// Returns a copy, so no lock stays open. Without a record the copy is all zero, which looks the
// same as a record full of zeros.
AIRecord AIHarness::Record(GalObj* ship) {
    AIRecord copy;
    std::memset(&copy, 0, sizeof copy);
    if (AIRecord* r = LockAIRecord(ship)) {
        copy = *r;
        ReleaseAIRecord(r);
    }
    return copy;
}

// Continues the universe hash with the bytes of the ships' AI records, taken in the order the
// ships were made. Two runs must therefore create their ships in the same order to match.
uint64_t AIHarness::Hash() {
    uint64_t h = HashUniverse(universe);
    for (const Control& c : controls_) {
        GalObj* s = GetObjectByUniqueId(c.ship);
        if (!s) continue;
        const AIRecord r = Record(s);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
        for (size_t i = 0; i < sizeof r; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// Counts one exact kind over all objects, while CountClass below groups kinds by their class.
int AIHarness::CountKind(uint8_t kind) {
    int n = 0;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) n += o->kind == kind;
    return n;
}

int AIHarness::CountClass(uint8_t kindClass) {
    int n = 0;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) n += KindClassOf(o->kind) == kindClass;
    return n;
}
