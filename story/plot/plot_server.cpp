// The plots of a server game: the story state and the event manager made at the start, the
// plots the game type opens, the frame's external events and plot tick, the hooks of the entry,
// of destruction and of cargo pick-up, and the end of the game.
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/scores.h"
#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/characters/characters.h"
#include "story/plot/external_events.h"
#include "story/plot/plot.h"
#include "story/plot/plot_internal.h"
#include "story/plot/plot_server.h"
#include "story/plot/story_state.h"
#include "universe/flight/collision.h"
#include "universe/services.h"

namespace {

// Ties the plots to a running server game. PlotServerStart resets the root plot, makes the story
// state and event manager, and installs the local functions in the hook tables of the server,
// tick, collision, damage and entry code; only then can OpenGamePlots choose plots from the
// settings. During play the hooks turn destruction and pick-ups into watch calls, and each frame
// handles queued world events before it ticks the root plot. PlotServerEnd closes the root,
// removes the hooks and deletes the manager and state last.
constexpr int16_t kMarines = 219;

bool HasGadget(const GalObj& o, int16_t type) {
    if (o.gadgetsHandle == 0 || o.gadgetCount == 0) return false;
    const int32_t size = DREXL_HandleSize(o.gadgetsHandle);
    int count = o.gadgetCount;
    // The count is cut to what the memory block can hold: a count of 5 in a block of three entries
    // becomes 3. A negative size gives no positive count, so the loop does not run.
    if (size < 0 || count > size / static_cast<int32_t>(sizeof(GadgetEntry))) count = size / static_cast<int32_t>(sizeof(GadgetEntry));
    const auto* g = static_cast<const GadgetEntry*>(DREXL_RequestHandle(o.gadgetsHandle, kDrexlMustExist));
    bool found = false;
    for (int i = 0; g && i < count && !found; ++i) found = g[i].type == type;
    // The loop ends on a match instead of returning, so each successful request is released here.
    if (g) DREXL_UnRequest(g);
    return found;
}

bool FiresRemovalWatches(uint8_t kind) {
    switch (kind) {
    case 0: case 1: case 31: case 41: case 44: case 45: case 47: case 49: case 56: return true;
    default: return false;
    }
}

void ObjectDestroyedWatches(GalObj& o) {
    ExternalEventManager* m = EventManager();
    if (!m) return;
    const uint32_t id = o.uniqueId;
    // Kind 43 is not among the removal kinds, so it reaches the branch below, which asks for
    // marines aboard and no earlier immobilisation.
    if (FiresRemovalWatches(o.kind)) m->FireRemovalWatches(id);
    // A marine shuttle lost with its marines aboard before it was immobilised.
    else if (o.kind == 43 && !o.immobilised && HasGadget(o, kMarines)) m->FireShuttleLossWatches(id);
}

void PickupWatches(GalObj& pod) {
    if (ExternalEventManager* m = EventManager()) m->DisarmPickupWatches(pod.uniqueId);
}

void QueueWorldEvent(int type, const GalObj& o) {
    if (ExternalEventManager* m = EventManager()) m->QueueEvent(type, o.uniqueId);
}

// A player ship that dies leaves the root plot's character slots (and its children's).
void ReleasePlotSlots(const GalObj& ship) { RootPlot().ReleaseCharacterSlots(ship.id); }

void SetRootObjectSlot(int slot, int32_t id) { RootPlot().SetObjectSlot(slot, id); }

void AfterTick() { PlotFrame(Sim().step); }

constexpr int32_t kRootPlotDeathmatch = 10191;
constexpr int32_t kRootPlotHockey = 10347;
constexpr int32_t kSetupPlotCareer = 10641;
constexpr int32_t kSetupPlotTraining = 10452;
constexpr int32_t kRootPlotStory = 14015;
constexpr int32_t kRootPlotFree = 10180;
constexpr int32_t kRootPlotGauntlet = 10181;
constexpr int32_t kRootPlotTraining = 10363;

// Runs event 1 of a plot in a temporary plot, then deletes it.
void RunSetupPlot(int32_t id) {
    auto* setup = new PLOT;
    if (setup->Open(id)) setup->GenerateEvent(1);
    // Disposed of even when opening failed, so only effects outside the temporary plot last.
    PLOT::Dispose(setup);
}

}  // namespace

void PlotServerStart() {
    PLOT& root = RootPlot();  // made first, so that its reset takes serial 1
    SetPlotSerialCounter(1);
    root.Reset();
    CreateStoryState();
    CreateEventManager();
    GetServerHooks().afterTick = &AfterTick;
    GetTickServices().objectDestroyedWatches = &ObjectDestroyedWatches;
    GetCollisionHooks().disarmPickupWatches = &PickupWatches;
    GetDamageServices().queueWorldEvent = &QueueWorldEvent;
    GetDamageServices().holdPlotEvents = &HoldPlotEvents;
    GetDamageServices().releasePlotSlots = &ReleasePlotSlots;
    GetEntryServices().setPlotObjectSlot = &SetRootObjectSlot;
    GetEntryServices().seedCharacterAttitudes = &SeedCharacterFactionAttitudes;
}

bool OpenGamePlots() {
    const SettingsBlock& s = LiveSettings();
    PLOT& root = RootPlot();
    // An override replaces just the root plot. The setup plots of types 1, 2 and 4 still run, but
    // the arena events and melee limits of type 0 are skipped.
    if (const int32_t override = PlotOverride()) {
        if (s.game_type == 1 || s.game_type == 2) RunSetupPlot(kSetupPlotCareer);
        else if (s.game_type == 4) RunSetupPlot(kSetupPlotTraining);
        return root.Open(override);
    }
    switch (s.game_type) {
    case 0:
        switch (s.game_melee_type) {
        case 0:
            if (!root.Open(kRootPlotDeathmatch)) return false;
            // Arena 0 runs events 2 and 4, arena 1 only 2, arena 2 only 3, and other values none.
            // The plot must be open first, since these are its events.
            if (s.game_deathmatch_arena == 0) {
                root.GenerateEvent(2);
                root.GenerateEvent(4);
            } else if (s.game_deathmatch_arena == 1) {
                root.GenerateEvent(2);
            } else if (s.game_deathmatch_arena == 2) {
                root.GenerateEvent(3);
            }
            break;
        case 1:
            if (!root.Open(kRootPlotHockey)) return false;
            break;
        case 2:
            if (!root.Open(kRootPlotMeleeVariant2)) return false;
            break;
        default: NetLog("Error 270: Unsupported game type! (melee type %d)", static_cast<int>(s.game_melee_type)); return false;
        }
        // Comes after Open, because opening a file clears the alarm block that the limits write
        // to.
        ApplyMeleePlotLimits();
        return true;
    // The setup plot runs its event before the root plot is opened.
    case 1: RunSetupPlot(kSetupPlotCareer); return root.Open(kRootPlotStory);
    case 2: RunSetupPlot(kSetupPlotCareer); return root.Open(kRootPlotFree);
    case 3: return root.Open(kRootPlotGauntlet);
    case 4: RunSetupPlot(kSetupPlotTraining); return root.Open(kRootPlotTraining);
    default: NetLog("Error 270: Unsupported game type! (%d)", static_cast<int>(s.game_type)); return false;
    }
}

void ApplyMeleePlotLimits() {
    const SettingsBlock& s = LiveSettings();
    PLOT& root = RootPlot();
    if (s.game_type != 0) return;
    if (s.game_melee_type == 0) {
        // A setting of 10 puts 14400 in the alarm; 0 means no time limit.
        if (s.game_deathmatch_time != 0) root.SetAlarm(AlarmEntry{17, 0, s.game_deathmatch_time * 1440, 5});
        if (s.game_deathmatch_points != 0) {
            // The points limit goes to the team manager if there is one, otherwise to the
            // free-for-all threshold, with event 5 in both cases.
            if (TeamManager* teams = GetTeamManager()) teams->SetThresholdEvent(s.game_deathmatch_points, 5);
            else FreeForAllThreshold() = ScoreThresholdEvent{s.game_deathmatch_points, 5};
        }
        const int n = s.game_deathmatch_ai_ships;
        // Switches off events n + 9 to 16. With 3 ships events 12 to 16 go off and 9 to 11 stay as
        // they were; with 0 all eight go off. Values outside 0 to 7 change nothing.
        if (n >= 0 && n <= 7)
            for (int e = n + 9; e <= 16; ++e) root.SetEventEnabled(e, false);
    } else if (s.game_melee_type == 1) {
        if (s.game_hockey_time != 0) root.SetAlarm(AlarmEntry{3, 0, s.game_hockey_time * 1440, 8});
        // There is no free-for-all fallback here: without a team manager the points limit is not
        // set.
        if (TeamManager* teams = GetTeamManager(); teams && s.game_hockey_points != 0)
            teams->SetThresholdEvent(s.game_hockey_points, 8);
    }
}

void RunRootStartEvent() { RootPlot().GenerateEvent(1); }

void PlotFrame(int32_t step) {
    // Handled before the tick, so what the queued events change is already in place when the root
    // plot ticks.
    if (ExternalEventManager* m = EventManager()) m->ProcessQueue();
    RootPlot().Tick(step);
}

void PlotServerEnd() {
    // The root is closed while the event manager and the story state still exist, as plot code
    // reaches for them.
    RootPlot().Close();
    RootPlot().Reset();
    // Each hook is cleared only if it still holds the function installed at the start, so one
    // replaced since then stays.
    if (GetServerHooks().afterTick == &AfterTick) GetServerHooks().afterTick = nullptr;
    if (GetTickServices().objectDestroyedWatches == &ObjectDestroyedWatches) GetTickServices().objectDestroyedWatches = nullptr;
    if (GetCollisionHooks().disarmPickupWatches == &PickupWatches) GetCollisionHooks().disarmPickupWatches = nullptr;
    if (GetDamageServices().queueWorldEvent == &QueueWorldEvent) GetDamageServices().queueWorldEvent = nullptr;
    if (GetDamageServices().holdPlotEvents == &HoldPlotEvents) GetDamageServices().holdPlotEvents = nullptr;
    if (GetDamageServices().releasePlotSlots == &ReleasePlotSlots) GetDamageServices().releasePlotSlots = nullptr;
    if (GetEntryServices().setPlotObjectSlot == &SetRootObjectSlot) GetEntryServices().setPlotObjectSlot = nullptr;
    if (GetEntryServices().seedCharacterAttitudes == &SeedCharacterFactionAttitudes) GetEntryServices().seedCharacterAttitudes = nullptr;
    DeleteEventManager();
    DeleteStoryState();
}

void FireDockWatches(const GalObj& ship) {
    // With no event manager, docking fires nothing.
    if (ExternalEventManager* m = EventManager()) m->FireDockWatches(ship.uniqueId);
}
