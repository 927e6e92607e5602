// The running plot: opening and closing, references, the tick, the plot tree and its start queue.
#include "story/plot/plot.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/services.h"
#include "story/characters/characters.h"
#include "story/characters/names.h"
#include "story/plot/external_events.h"
#include "story/plot/plot_internal.h"
#include "story/plot/story_state.h"
#include "universe/services.h"

namespace {

// Starts at 1 because serial 0 stands for no plot in FindPlotBySerial.
int32_t g_serialCounter = 1;
int g_nesting = 0;
// Records one outermost event may run, its nested events included; a runaway script (events
// that fan out into each other) is abandoned with a log line instead of stalling the server.
int64_t g_recordBudget = 4000000;
int64_t g_recordsLeft = 0;
// Keeps the log to one line per outermost event, since the nested loops each run into the spent
// budget as they unwind.
bool g_budgetLogged = false;
int32_t g_storyMark = 0;
int32_t g_plotOverride = 0;
// Events raised while plot events are held: (plot serial, event), run in order at the release.
int g_holdDepth = 0;
// Holds serials instead of pointers, because a plot may be deleted before the release.
std::vector<std::pair<int32_t, int32_t>> g_heldEvents;

std::unordered_map<int32_t, PLOT*>& Registry() {
    // A local static is built on first use. The root plot's constructor registers itself here, so
    // the map is complete before the root is and outlives it at exit, when the root's destructor
    // still unregisters.
    static std::unordered_map<int32_t, PLOT*> registry;
    return registry;
}

void Register(PLOT* plot) { Registry()[plot->serial] = plot; }
void Unregister(PLOT* plot) {
    auto it = Registry().find(plot->serial);
    // SetSerial can give a plot a number that another one holds; the entry then belongs to the
    // newcomer and must survive the older plot's removal.
    if (it != Registry().end() && it->second == plot) Registry().erase(it);
}

// One bit per event, with a spare byte at multiples of eight: 7 events take 1 byte, 8 take 2 and 9
// take 2. Zero events still get one byte.
int32_t EnableBytes(int32_t events) { return events % 8 == 0 ? events / 8 + 1 : (events + 7) / 8; }

// Names of the player ships a team-career plot binds, with their careers.
struct NamedShip {
    const char* name;
    uint8_t career;
};
// The position is also the object slot, so Merc1 at index 2 is what a script reaches as reference
// 3.
constexpr NamedShip kNamedShips[kPlotSlots] = {{"Pirate1", 1}, {"Pirate2", 1}, {"Merc1", 2}, {"Merc2", 2},
                                                {"UEL1", 7},    {"UEL2", 7},    {"Mars1", 8}, {"Mars2", 8}};

}  // namespace

// Counts a plot as running while one of its events or its tick is on the stack; a plot disposed
// meanwhile is deleted when the outermost one returns. Constructed first in the function, so
// nothing touches the plot after the deletion.
struct PlotRun {
    explicit PlotRun(PLOT* p) : plot(p) { ++plot->runDepth_; }
    ~PlotRun() {
        if (--plot->runDepth_ == 0 && plot->disposed_) delete plot;
    }
    PLOT* plot;
};

bool PlotRampItem::Matches(const void* key) { return key && std::memcmp(key, &payload_, sizeof payload_) == 0; }

PLOT::PLOT() {
    serial = g_serialCounter++;
    Register(this);
    // An empty slot holds its own marker, the base plus its index. Code that empties a slot later
    // must put the same value back.
    for (int i = 0; i < kPlotSlots; ++i) objectSlots[i] = characterSlots[i] = static_cast<uint16_t>(kPlotEmptySlotBase + i);
}

PLOT::~PLOT() {
    // Closing needs the serial to disarm the plot's watches, so it comes before the number is
    // given up.
    Close();
    for (int i = 0; i < kPlotChildren; ++i) DeleteChild(i);
    Unregister(this);
}

void PLOT::Reset() {
    if (HasFile()) Close();
    for (int i = 0; i < kPlotChildren; ++i) DeleteChild(i);
    std::memset(careerToggles, 0, sizeof careerToggles);
    std::memset(startQueue, 0, sizeof startQueue);
    Unregister(this);
    // With a new number, watches and held events that still carry the old one find no plot.
    serial = g_serialCounter++;
    Register(this);
    clock = active = 0;
    finished = 0;
    returnEvent = 0;
}

void PLOT::Dispose(PLOT* plot) {
    // The root is a static object and must not be deleted.
    if (!plot || plot == &RootPlot()) return;
    plot->parent = nullptr;
    if (plot->runDepth_ > 0) {
        // An event or tick of this plot is still on the stack. Closing makes its loops stop, while
        // the memory stays until the outermost PlotRun ends.
        plot->Close();
        plot->disposed_ = true;
        return;
    }
    delete plot;
}

void PLOT::DeleteChild(int slot) {
    PLOT* child = children[slot];
    // Emptied before the disposal, so code that walks the children meanwhile does not meet the
    // dying plot.
    children[slot] = nullptr;
    Dispose(child);
}

bool PLOT::Open(int32_t id) {
    const uint32_t res = ResourceId(0, static_cast<uint32_t>(id) & 0xFFFF, true);
    if (id <= 0 || id > 0xFFFF || !DREXL_IsStarted() || !DREXL_ResourceExists(res)) {
        NetLog("plot %d: no such resource", static_cast<int>(id));
        // A failed open leaves the plot closed instead of running its former file.
        if (HasFile()) Close();
        return false;
    }
    const int32_t size = DREXL_ResourceSize(res);
    const auto* data = static_cast<const uint8_t*>(DREXL_RequestResource(res));
    std::string error;
    const bool ok = data && size > 0 && OpenBytes(id, data, static_cast<size_t>(size), &error);
    // Can be released at once, because OpenBytes works on its own copy.
    if (data) DREXL_UnRequest(data);
    if (!ok) NetLog("plot %d refused: %s", static_cast<int>(id), error.c_str());
    return ok;
}

bool PLOT::OpenBytes(int32_t id, const uint8_t* data, size_t size, std::string* error) {
    if (HasFile()) Close();
    PlotFileLayout layout;
    // Validated into a local layout, so a refused file leaves the plot in the closed state set
    // just above.
    if (!ValidatePlotFile(data, size, layout, error)) return false;
    std::memset(alarms, 0, sizeof alarms);
    std::memset(counters, 0, sizeof counters);
    std::memset(variables, 0, sizeof variables);
    std::memset(pointers, 0, sizeof pointers);
    std::memset(postedContracts, 0, sizeof postedContracts);
    resourceId = static_cast<uint16_t>(id);
    clock = 0;
    active = 0;
    finished = 0;
    lockCount = 0;
    copy_.assign(data, data + size);  // the private copy: operations patch it, never the archive's
    layout_ = layout;
    // This call also fills in recordCount and eventCount, which size the arrays below, so it
    // cannot move down.
    RequestPlotFile();
    enableBits.assign(static_cast<size_t>(EnableBytes(eventCount)), 0xFF);
    // Events count from 1, hence the extra entry; 0xFFFF marks an event without records.
    eventIndex.assign(static_cast<size_t>(eventCount) + 1, 0xFFFF);
    for (int32_t i = 0; i < recordCount; ++i) {
        PlotEventRecord r;
        // Records are 17 bytes long and so lie at unaligned addresses; memcpy reads them where a
        // cast pointer could not.
        std::memcpy(&r, copy_.data() + layout_.offset[0] + i * 17, sizeof r);
        // Keeps the first record of an event. If records 4, 5 and 6 belong to event 3, entry 3
        // becomes 4 and GenerateEvent runs on from there until the event number changes.
        if (eventIndex[static_cast<size_t>(r.event)] == 0xFFFF) eventIndex[static_cast<size_t>(r.event)] = static_cast<uint16_t>(i);
    }
    UnRequestPlotFile();
    CountDesignPools();
    for (int i = 0; i < kPlotSlots; ++i) objectSlots[i] = characterSlots[i] = static_cast<uint16_t>(kPlotEmptySlotBase + i);
    DebugTrace("Plot %d, type %d, initialized.", static_cast<int>(resourceId), 0);
    return true;
}

void PLOT::Close() {
    // Remembered here because the file copy is dropped before the watches are disarmed.
    const bool had = HasFile();
    active = 0;
    std::memset(alarms, 0, sizeof alarms);
    std::memset(counters, 0, sizeof counters);
    std::memset(variables, 0, sizeof variables);
    std::memset(pointers, 0, sizeof pointers);
    enableBits.clear();
    eventIndex.clear();
    if (lockCount < 0) {
        FatalError("Error 1042:  Extra unrequest for plot file", "PLOT::UnRequestPlotFile");
    }
    lockCount = 0;
    copy_.clear();
    copy_.shrink_to_fit();
    layout_ = PlotFileLayout{};
    recordCount = eventCount = 0;
    FreeDesignPoolCounts();
    if (had)
        if (ExternalEventManager* m = EventManager()) m->DisarmPlotWatches(serial);
    ramps.DeleteAll();
    for (int32_t& c : postedContracts) {
        if (c) RemovePostedContract(c);
        // Close can run more than once, for instance again from the destructor, so a removed
        // contract must not be left to be removed twice.
        c = 0;
    }
    if (had) DebugTrace("Plot %d, type %d, closed.", static_cast<int>(resourceId), 0);
}

void PLOT::RequestPlotFile() {
    if (!HasFile()) return;
    ++lockCount;
    recordCount = layout_.recordCount;
    eventCount = layout_.eventCount;
}

// Each call pairs with one RequestPlotFile. With all set, the whole count is dropped at once.
void PLOT::UnRequestPlotFile(bool all) {
    if (lockCount <= 0) FatalError("Error 1042:  Extra unrequest for plot file", "PLOT::UnRequestPlotFile");
    lockCount = all ? 0 : lockCount - 1;
}

int32_t PLOT::SectionSize(int section) const {
    return HasFile() && section >= 0 && section < kPlotSections ? layout_.size[section] : 0;
}

int32_t PLOT::SectionCount(int section) const {
    return HasFile() && section >= 0 && section < kPlotSections ? layout_.Count(section) : 0;
}

// The pointer leads into the plot's private copy, so writes through it change this running plot
// alone. It must not be kept across Close or TakeOver, which free or move that copy.
uint8_t* PLOT::SectionRecord(int section, int32_t index) {
    if (index < 0 || index >= SectionCount(section)) return nullptr;
    return copy_.data() + layout_.offset[section] + index * kPlotRecordSize[section];
}

void PLOT::SetSerial(int32_t value) {
    // The map is keyed by serial, so the old entry has to go before the field changes.
    Unregister(this);
    serial = value;
    Register(this);
    // A serial at the top of the range (a damaged file) holds the counter there.
    if (g_serialCounter <= value) g_serialCounter = value == INT32_MAX ? value : value + 1;
}

// Moves the other plot's whole state into this one, children and serial included. The source ends
// up without file, children, ramps, contracts or serial, so destroying it later does not disturb
// what was moved.
void PLOT::TakeOver(PLOT& o) {
    if (HasFile()) Close();
    for (int i = 0; i < kPlotChildren; ++i) DeleteChild(i);
    ramps.DeleteAll();
    resourceId = o.resourceId;
    clock = o.clock;
    active = o.active;
    recordCount = o.recordCount;
    eventCount = o.eventCount;
    std::memcpy(alarms, o.alarms, sizeof alarms);
    std::memcpy(counters, o.counters, sizeof counters);
    std::memcpy(variables, o.variables, sizeof variables);
    std::memcpy(pointers, o.pointers, sizeof pointers);
    enableBits = std::move(o.enableBits);
    eventIndex = std::move(o.eventIndex);
    ramps.next = o.ramps.next;
    // Both lists would otherwise own the same ramp items and delete them twice.
    o.ramps.next = nullptr;
    for (int i = 0; i < kPlotChildren; ++i) {
        children[i] = o.children[i];
        o.children[i] = nullptr;
        if (children[i]) children[i]->parent = this;
    }
    std::memcpy(objectSlots, o.objectSlots, sizeof objectSlots);
    std::memcpy(characterSlots, o.characterSlots, sizeof characterSlots);
    std::memcpy(careerToggles, o.careerToggles, sizeof careerToggles);
    returnEvent = o.returnEvent;
    finished = o.finished;
    std::memcpy(startQueue, o.startQueue, sizeof startQueue);
    poolCount = o.poolCount;
    poolLengths = std::move(o.poolLengths);
    std::memcpy(postedContracts, o.postedContracts, sizeof postedContracts);
    // Without this, closing the source would remove contracts that now belong to this plot.
    std::memset(o.postedContracts, 0, sizeof o.postedContracts);
    lockCount = 0;
    copy_ = std::move(o.copy_);
    o.copy_.clear();
    layout_ = o.layout_;
    const int32_t s = o.serial;
    Unregister(&o);
    // Serial 0 has no registry entry, so the source's destructor cannot take out the entry made
    // next. Watches and held events carrying the moved serial now reach this plot.
    o.serial = 0;
    SetSerial(s);
    o.active = 0;
}

int PLOT::Nesting() { return g_nesting; }
void PLOT::SetRecordBudget(int64_t records) { g_recordBudget = records; }

void HoldPlotEvents(bool hold) {
    if (hold) {
        ++g_holdDepth;
        return;
    }
    // Holds nest, and just the release that brings the depth back to 0 runs the events. A release
    // without a hold does nothing.
    if (g_holdDepth == 0 || --g_holdDepth != 0) return;
    // Held events run now; those they raise run at once. A plot gone meanwhile runs nothing.
    std::vector<std::pair<int32_t, int32_t>> events;
    // Taken out first, because an event run below may start a new hold and append to the global
    // list during the loop.
    events.swap(g_heldEvents);
    for (const auto& [serial, event] : events)
        if (PLOT* plot = FindPlotBySerial(serial)) plot->GenerateEvent(event);
}

void PLOT::GenerateEvent(int32_t event) {
    // A closed plot (no file copy) runs nothing and stays closed.
    if (!HasFile()) return;
    if (g_holdDepth > 0) {
        g_heldEvents.emplace_back(serial, event);
        return;
    }
    PlotRun run(this);
    // Set before the event is looked up, so even an event without records activates the plot.
    // StartChild relies on this to make a new plot tick.
    active = 1;
    if (event < 0) {
        NetLog("Error 259: Trying to generate a negative event! (plot %d, event %d)", static_cast<int>(resourceId), static_cast<int>(event));
        return;
    }
    if (g_nesting >= kPlotMaxNesting) {
        NetLog("plot %d: event %d abandoned, events nested deeper than %d", static_cast<int>(resourceId), static_cast<int>(event), kPlotMaxNesting);
        return;
    }
    RequestPlotFile();
    // Event 0 is how an operand says "no event", so it ends here without a log line.
    if (event == 0 || event > eventCount || eventIndex[static_cast<size_t>(event)] == 0xFFFF) {
        UnRequestPlotFile();
        return;
    }
    if (g_nesting == 0) {
        // Refilled for the outermost event alone; nested ones draw on what is left, otherwise a
        // fan-out would get a full budget at each level.
        g_recordsLeft = g_recordBudget;
        g_budgetLogged = false;
    }
    struct Nest {
        // A destructor does the counting down, so the depth is right however the function is left.
        Nest() { ++g_nesting; }
        ~Nest() { --g_nesting; }
    } nest;
    // An operation may close this plot or have it disposed, so the active flag, the file and the
    // count are read again for each record.
    for (int32_t i = eventIndex[static_cast<size_t>(event)]; active && HasFile() && i < recordCount; ++i) {
        if (--g_recordsLeft < 0) {
            if (!g_budgetLogged)
                NetLog("plot %d: event %d abandoned after %lld records", static_cast<int>(resourceId), static_cast<int>(event),
                       static_cast<long long>(g_recordBudget));
            g_budgetLogged = true;
            break;
        }
        PlotEventRecord r;
        std::memcpy(&r, copy_.data() + layout_.offset[0] + i * 17, sizeof r);
        // The enable bit is tested per record: an operation that disables its own event stops the
        // records after it.
        if (r.event != event || !IsEventEnabled(event)) break;
        PlotExecute(*this, r);
    }
    // Close has already set the lock count to 0 if it ran meanwhile, and one more release would be
    // a fatal error.
    if (active && HasFile() && lockCount > 0) UnRequestPlotFile();
}

void PLOT::SetObjectSlot(int index, int32_t id) {
    if (index >= 0 && index < kPlotSlots) objectSlots[index] = static_cast<uint16_t>(id);
}

void PLOT::SetEventEnabled(int32_t event, bool on) {
    if (event < 1 || event > eventCount) return;
    // Event 1 is bit 0 of byte 0, so event 10 is bit 1 of byte 1.
    const size_t byte = static_cast<size_t>(event - 1) >> 3;
    if (byte >= enableBits.size()) return;
    const uint8_t bit = static_cast<uint8_t>(1u << ((event - 1) & 7));
    if (on) enableBits[byte] |= bit;
    else enableBits[byte] &= static_cast<uint8_t>(~bit);
}

bool PLOT::IsEventEnabled(int32_t event) const {
    if (event < 1) return false;
    const size_t byte = static_cast<size_t>(event - 1) >> 3;
    return byte < enableBits.size() && (enableBits[byte] >> ((event - 1) & 7) & 1);
}

bool PLOT::SetAlarm(const AlarmEntry& alarm, bool lengthen) {
    AlarmEntry* slot = nullptr;
    // An alarm with the same key is replaced and starts over. Otherwise the first free entry is
    // taken, and false means that the block is full.
    for (AlarmEntry& a : alarms)
        if (a.key == alarm.key && a.key != 0) { slot = &a; break; }
    if (!slot)
        for (AlarmEntry& a : alarms)
            if (a.key == 0) { slot = &a; break; }
    if (!slot) return false;
    slot->key = alarm.key;
    slot->elapsed = alarm.elapsed;
    slot->event = alarm.event;
    // Adds 15 percent and cuts off the fraction: a duration of 10 becomes 11.
    slot->duration = lengthen ? static_cast<int32_t>(alarm.duration * 1.15) : alarm.duration;
    DebugTrace("Set alarm %d for event %d\n", static_cast<int>(alarm.key), static_cast<int>(alarm.event));
    return true;
}

void PLOT::CopyObjectSlots() { std::memcpy(characterSlots, objectSlots, sizeof objectSlots); }

void PLOT::ReleaseCharacterSlots(int32_t shipId) {
    for (int i = 0; i < kPlotSlots; ++i)
        if (objectSlots[i] == static_cast<uint16_t>(shipId)) objectSlots[i] = static_cast<uint16_t>(kPlotEmptySlotBase + i);
    // Goes down the whole subtree, as descendants hold the ship in slots of their own.
    for (PLOT* c : children)
        if (c) c->ReleaseCharacterSlots(shipId);
}

void PLOT::FireOperationEvents(int32_t key) {
    if (!HasFile()) return;
    PlotRun run(this);
    RequestPlotFile();
    // Events are collected first and fired afterwards, because firing one may close the plot and
    // free the records being read. An event with two matching records is fired twice.
    std::vector<int32_t> events;
    for (int32_t i = 0; i < recordCount; ++i) {
        PlotEventRecord r;
        std::memcpy(&r, copy_.data() + layout_.offset[0] + i * 17, sizeof r);
        if (r.opcode == 51 && r.p1 == key) events.push_back(r.event);
    }
    UnRequestPlotFile();
    for (int32_t e : events) GenerateEvent(e);
}

GalObj* PLOT::ResolveObject(int32_t reference, bool characterSlots_) const {
    if (reference == 0xFFFF || reference <= 0) return nullptr;
    int32_t value = reference;
    // References 1 to 8 go through a slot table, so 3 reads entry 2. The next line shifts 9 to 61
    // down by 8, so reference 12 looks for id or tag 4.
    if (value >= 1 && value <= kPlotSlots) value = characterSlots_ ? characterSlots[value - 1] : objectSlots[value - 1];
    if (value >= 9 && value <= 61) value -= 8;
    ObjectRegistry* registry = UniverseRegistry();
    if (!registry) return nullptr;
    ObjectIterator it(registry, kGroupAll);
    while (GalObj* o = it.Next()) {
        const int32_t tag = o->plotEvent;  // the object's plot tag
        // The upper bound keeps a large tag from being cut to 16 bits: 65541 would otherwise match
        // id 5. The first object that matches by id or tag wins.
        if (o->id == static_cast<uint16_t>(value) && value <= 0xFFFF) return o;
        if (tag == value) return o;
    }
    return nullptr;
}

int PLOT::ResolveCharacter(int32_t reference) const {
    if (reference == 0xFFFF || reference <= 0) return -1;
    int32_t value = reference;
    if (value >= 1 && value <= kPlotSlots) value = characterSlots[value - 1];
    for (int i = 0; i < CharacterCount(); ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        // Characters in states 0 to 2 cannot be referenced. Unlike ResolveObject, this lookup does
        // not shift values above 8.
        if (!c || c->state <= 2) continue;
        if (c->id == static_cast<uint16_t>(value) && value <= 0xFFFF) return i;
        if (c->alias == value) return i;
    }
    return -1;
}

void PLOT::CountDesignPools() {
    // Clears the old lengths first, since the loop appends.
    FreeDesignPoolCounts();
    for (int p = 0; p < DesignPoolCount(); ++p) poolLengths.push_back(DesignPoolLength(p));
    poolCount = static_cast<int32_t>(poolLengths.size());
}

void PLOT::FreeDesignPoolCounts() {
    poolLengths.clear();
    poolCount = 0;
}

// ---- the tick --------------------------------------------------------------------------------

void PLOT::Tick(int32_t step) {
    // A tick runs alarms, children, ramps, cleanup and queued starts, in that order. Scripts run
    // in the first two, so the active flag is tested again before going on.
    PlotRun run(this);
    clock += step;
    for (int i = 0; i < kPlotBlockEntries && active; ++i) {
        AlarmEntry& a = alarms[i];
        if (a.key == 0) continue;
        a.elapsed += step;
        if (a.elapsed >= a.duration) {
            // The entry is freed before its event runs, so the event can set the same alarm again;
            // freeing it afterwards would wipe the new one.
            a.key = 0;
            GenerateEvent(a.event);
        }
    }
    if (!active) return;
    for (int i = 0; i < kPlotChildren && active; ++i)
        if (PLOT* c = children[i]) c->Tick(step);
    if (!active) return;
    RunRamps(step);
    // True on the tick in which the clock passes a multiple of the period. With a period of 1000
    // and a step of 30, clock 1010 leaves 10 and cleans up, while 1040 leaves 40 and does not.
    if (step > 0 && clock % kPlotCleanupPeriod < step) Cleanup();
    if (startQueue[0].resourceId != 0) {
        PlotStartRequest copy[kPlotChildren];
        std::memcpy(copy, startQueue, sizeof copy);
        // Emptied before the starts, because QueuePlot puts a request that still overlaps back
        // into this queue. The queue fills from the front, so the first empty entry ends the loop.
        std::memset(startQueue, 0, sizeof startQueue);
        for (const PlotStartRequest& r : copy) {
            if (r.resourceId == 0 || !active) break;
            QueuePlot(r.resourceId, r.type, r.returnEvent);
        }
    }
}

void PLOT::RunRamps(int32_t step) {
    EntryIterator it(ramps);
    while (void* data = it.Next()) {
        auto* p = static_cast<PlotRampPayload*>(data);
        // The ramp keeps an id and looks the object up on each tick, so an object that is gone
        // ends the ramp.
        GalObj* o = UniverseRegistry() ? UniverseRegistry()->Find(static_cast<uint16_t>(p->objectId)) : nullptr;
        bool done = !o || o->kind == 28;
        if (!done) done = AdvanceModelPartAngle(*o, p->part, p->step * step, p->target, p->step);
        if (done) {
            // Step back onto the predecessor, then unlink the item after it.
            it.StepBack(data);
            ListEntry* victim = it.current->next;
            it.current->next = victim->next;
            delete victim;
        }
    }
}

void PLOT::Cleanup() {
    for (int i = 0; i < kPlotChildren; ++i) {
        PLOT* c = children[i];
        // A finished child stays while NPC ships still name its serial; a later cleanup tries
        // again.
        if (!c || !c->finished || NpcShipsNamePlot(c->serial, false)) continue;
        c->Close();
        // Needs the child's serial, so it comes before the deletion.
        ClearNpcShipPlots(c->serial);
        DeleteChild(i);
    }
}

void PLOT::BindShipIds(std::vector<int32_t>& ids) {
    if (!HasFile()) return;
    for (int32_t i = 0; i < layout_.recordCount; ++i) {
        PlotEventRecord r;
        std::memcpy(&r, copy_.data() + layout_.offset[0] + i * 17, sizeof r);
        // Reads the ships a plot binds straight from its records, without running an event.
        if (r.opcode != 100) continue;
        for (int32_t id : {r.p1, r.p2, r.p3})
            if (id) ids.push_back(id);
    }
}

bool PLOT::CheckOverlap(int32_t id) {
    std::vector<int32_t> mine;
    {
        // A temporary plot reads the candidate's file. No event is generated, so it starts
        // nothing, and the inner block destroys it before the children are compared. If the file
        // cannot be opened there is no overlap to report.
        PLOT probe;
        if (!probe.Open(id)) return false;
        probe.BindShipIds(mine);
    }
    if (mine.empty()) return false;
    bool conflict = false;
    for (PLOT* c : children) {
        if (!c) continue;
        std::vector<int32_t> theirs;
        c->BindShipIds(theirs);
        if (!theirs.empty() && CheckPlotShipConflict(mine.data(), static_cast<int32_t>(mine.size()), theirs.data(),
                                                     static_cast<int32_t>(theirs.size())))
            conflict = true;
    }
    return conflict;
}

void PLOT::StartChild(int slot, int32_t id, int32_t ret, bool bindNamedShips) {
    DeleteChild(slot);
    auto* plot = new PLOT;
    plot->parent = this;
    // Linked into the tree before event 1 runs, so the child can already be found there.
    children[slot] = plot;
    plot->Open(id);
    plot->returnEvent = ret;
    // Must precede event 1, whose records may refer to the object slots.
    if (bindNamedShips) BindNamedPlayerShips(*plot);
    plot->GenerateEvent(1);
}

void PLOT::QueuePlot(int32_t id, int32_t type, int32_t ret) {
    if (type == -1) {
        // Type -1 skips the overlap check and replaces whatever runs in child slot 0.
        StartChild(0, id, ret, false);
        DebugTrace("Started plot %d", static_cast<int>(id));
        return;
    }
    int k = -1;
    switch (type) {
    case 1: k = 0; break;
    case 2: k = 1; break;
    case 7: k = 2; break;
    case 8: k = 3; break;
    default: break;
    }
    if (k < 0) {
        NetLog("plot %d: plot type %d has no child slot; plot %d not started", static_cast<int>(resourceId), static_cast<int>(type), static_cast<int>(id));
        return;
    }
    // A plot that binds ships in conflict with a running child waits in the queue, and Tick tries
    // it again.
    if (CheckOverlap(id)) {
        for (PlotStartRequest& r : startQueue) {
            if (r.resourceId != 0) continue;
            r = PlotStartRequest{id, type, ret};
            DebugTrace("Queued plot %d", static_cast<int>(id));
            DebugTrace("Prevented overlap for %d", static_cast<int>(id));
            return;
        }
        NetLog("Error 254: Tried to queue too many plots! (plot %d dropped)", static_cast<int>(id));
        return;
    }
    // Starts of one type alternate between two slots: type 7 has k = 2 and uses slots 3 and 7 in
    // turn. The previous plot of that type keeps running, and the one before it is replaced.
    const int slot = careerToggles[k] == 0 ? 1 + k : 5 + k;
    careerToggles[k] = static_cast<uint8_t>(careerToggles[k] ? 0 : 1);
    StartChild(slot, id, ret, PlotOverride() == kCareerTeamsRootPlot);
}

void AddPlotRampItem(PLOT& plot, const PlotRampPayload& payload) {
    // Appended at the end of the list.
    auto* item = new PlotRampItem(payload);
    // Begins at the head link, so an empty list needs no special case.
    EntryLink* last = &plot.ramps;
    while (last->next) last = last->next;
    last->next = item;
    item->next = nullptr;
}

// ---- the registry and globals ---------------------------------------------------------------

PLOT& RootPlot() {
    static PLOT root;
    return root;
}

PLOT* FindPlotBySerial(int32_t serial) {
    if (serial == 0) return nullptr;
    auto it = Registry().find(serial);
    return it == Registry().end() ? nullptr : it->second;
}

void SetPlotSerialCounter(int32_t value) { g_serialCounter = value; }
int32_t PlotSerialCounter() { return g_serialCounter; }
int32_t& PlotStoryMark() { return g_storyMark; }
int32_t& PlotOverride() { return g_plotOverride; }

// ---- the team-career binding and the characters ------------------------------------------------

void BindNamedPlayerShips(PLOT& plot) {
    ObjectRegistry* registry = UniverseRegistry();
    if (!registry) return;
    ObjectIterator it(registry, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (o->kind != 0) continue;
        for (int n = 0; n < kPlotSlots; ++n) {
            // The length limit keeps the comparison inside the name field even if no terminator
            // fits in it.
            if (std::strncmp(o->name, kNamedShips[n].name, sizeof o->name) != 0) continue;
            UniverseCharacter* c = CharacterAt(o->characterIndex);
            // Set before the calls below, because the seeding reads the career from the character.
            if (c) c->career = kNamedShips[n].career;
            plot.objectSlots[n] = o->id;
            SetPlayerTeamIndex(*o, n);
            if (c) SeedCharacterFactionAttitudes(o->characterIndex);
            InitObjectAllegiance(*o, c);
            if (LiveSettings().game_type == 4) SetCareerHostility(*o);
            break;
        }
    }
    // Gives ResolveCharacter the same ids for references 1 to 8.
    plot.CopyObjectSlots();
}

void SeedCharacterFactionAttitudes(int ci) {
    const UniverseCharacter* c = CharacterAt(ci);
    if (!c || c->career == 0) return;
    const int career = c->career;
    // The first pass sets the values from this character to the others, the second those from
    // characters in state 3 back to it. FactionValue takes its arguments in the matching order, so
    // the two directions may differ.
    for (int j = 0; j < CharacterCount(); ++j) {
        const UniverseCharacter* o = CharacterAt(j);
        if (!o || o->state <= 2 || j == ci || o->career < 1 || o->career > 8) continue;
        SetCharacterAttitude(ci, j, FactionValue(career, o->career), -100, 100, 1);
    }
    for (int j = 0; j < CharacterCount(); ++j) {
        const UniverseCharacter* o = CharacterAt(j);
        if (!o || o->state != 3 || j == ci) continue;
        SetCharacterAttitude(j, ci, FactionValue(o->career, career), -100, 100, 1);
    }
}

void MarkCharacterAWOL(int ci) {
    UniverseCharacter* c = CharacterAt(ci);
    if (!c) return;
    // Saved for the comparison with former colleagues, as the field is overwritten below.
    const int former = c->career;
    for (int j = 0; j < CharacterCount(); ++j) {
        const UniverseCharacter* o = CharacterAt(j);
        if (!o || o->state <= 2 || j == ci || o->career != former) continue;
        SetCharacterAttitude(j, ci, -100, -100, 100, 1);
    }
    c->career = 2;
    // Costs 15 points but stops at zero: 40 becomes 25 and 10 becomes 0.
    c->reputation = std::max(0.0f, c->reputation - 15.0f);
    c->deserted = 1;
    if (GalObj* ship = GetObjectByUniqueId(c->ship)) {
        PLOT& root = RootPlot();
        // The root's slots are emptied here and each child clears its own subtree, so scripts no
        // longer reach the deserter's ship through a slot reference.
        for (int i = 0; i < kPlotSlots; ++i)
            if (root.objectSlots[i] == ship->id) root.objectSlots[i] = static_cast<uint16_t>(kPlotEmptySlotBase + i);
        for (PLOT* child : root.children)
            if (child) child->ReleaseCharacterSlots(ship->id);
        // Comes after the career change, since the allegiance is worked out again with the
        // character passed in.
        ReapplyObjectAllegiance(*ship, c);
    }
    DebugTrace("Character %s now AWOL", c->name);
}
