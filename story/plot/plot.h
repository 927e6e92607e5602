#pragma once
// PLOT: one running instance of a plot file, with its alarms, counters, variables, pointer slots,
// object and character slots, its children and its start queue. All running plots form a tree
// under the root plot, which the server opens at game start and ticks once per frame after the
// external events. Other records refer to a plot by its serial (FindPlotBySerial), so a plot
// that is gone resolves to none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/entrylist.h"
#include "story/plot/plot_file.h"

struct GalObj;

constexpr int kPlotChildren = 9;
constexpr int kPlotBlockEntries = 32;
constexpr int kPlotSlots = 8;
constexpr int32_t kPlotEmptySlotBase = 22000;
constexpr int32_t kPlotPlayerShipId = 32000;
// Deepest nesting of events (an event calling events); deeper calls are abandoned with a log line.
constexpr int kPlotMaxNesting = 64;
// The clean-up of finished children runs once in this many time units.
constexpr int32_t kPlotCleanupPeriod = 7200;
// The root-plot number of the team-career game, whose child plots bind the named player ships.
constexpr int32_t kCareerTeamsRootPlot = 10464;

// The payload of a ramp item: a model part turned by a step each tick until it reaches a target.
#pragma pack(push, 1)
struct PlotRampPayload {
    int32_t objectId;
    int32_t part;
    double target;
    double step;
};
struct PlotStartRequest {
    int32_t resourceId;  // 0 free
    int32_t type;
    int32_t returnEvent;
};
#pragma pack(pop)
static_assert(sizeof(PlotRampPayload) == 24);
static_assert(sizeof(PlotStartRequest) == 12);

class PlotRampItem : public ListEntry {
public:
    explicit PlotRampItem(const PlotRampPayload& payload) : payload_(payload) {}
    void* Data() override { return &payload_; }
    // The 24 payload bytes equal the key's.
    bool Matches(const void* key) override;
    void Dump() override {}
    PlotRampPayload& payload() { return payload_; }

private:
    PlotRampPayload payload_;
};

class PLOT {
public:
    PLOT();
    // Closes and deletes every child, recursively.
    ~PLOT();
    PLOT(const PLOT&) = delete;
    PLOT& operator=(const PLOT&) = delete;

    // Cleared state, children and start queue empty, a new serial (the ramp list is kept).
    void Reset();
    // Opens the plot file resource (entry of archive 0); false when it is missing or refused by
    // the validation, the plot then stays closed.
    bool Open(int32_t resourceId);
    // The same from the bytes of a file (the data check, tests and tools).
    bool OpenBytes(int32_t resourceId, const uint8_t* data, size_t size, std::string* error = nullptr);
    void Close();
    void RequestPlotFile();
    void UnRequestPlotFile(bool all = false);

    // Runs every record of the event in file order.
    void GenerateEvent(int32_t event);
    // One frame: the clock, the alarms, the children, the ramps, the clean-up, the start queue.
    void Tick(int32_t step);
    // Starts a plot of the resource under this plot (type -1 into slot 0; careers 1, 2, 7, 8 into
    // alternating slots), or queues it while it would bind a ship a running child binds.
    void QueuePlot(int32_t resourceId, int32_t type, int32_t returnEvent);

    void SetObjectSlot(int index, int32_t id);  // index 0..7
    void SetEventEnabled(int32_t event, bool on);
    bool IsEventEnabled(int32_t event) const;
    // Starts an alarm from a record (the running alarm with its key, else the first free one);
    // the duration x 1.15 when lengthened. False when none is free.
    bool SetAlarm(const AlarmEntry& alarm, bool lengthen = false);
    void CopyObjectSlots();
    // In this plot and every descendant: object slots holding the ship's id get their empty value.
    void ReleaseCharacterSlots(int32_t shipId);
    // Runs the event of every opcode-51 marker record whose P1 is the key.
    void FireOperationEvents(int32_t key);

    // The object or character a plot reference names (null / -1 when none).
    GalObj* ResolveObject(int32_t reference, bool characterSlots = false) const;
    int ResolveCharacter(int32_t reference) const;

    int32_t GetEventRecordsSize() const { return SectionSize(0); }
    int32_t GetAlarmTemplatesSize() const { return SectionSize(1); }
    int32_t GetCounterTemplatesSize() const { return SectionSize(2); }
    int32_t GetPositionRecordsSize() const { return SectionSize(3); }
    int32_t SectionSize(int section) const;
    int32_t SectionCount(int section) const;
    // A record of a section of the private copy (null outside it).
    uint8_t* SectionRecord(int section, int32_t index);

    void CountDesignPools();
    void FreeDesignPoolCounts();

    // Deletes a child plot (or a plot the caller owns) safely: a plot that is running now is closed
    // at once and deleted when its outermost running event or tick returns.
    static void Dispose(PLOT* plot);

    // The state, read by the saved game, the operations and the tests.
    int32_t serial = 0;
    uint16_t resourceId = 0;
    int32_t clock = 0;
    int32_t active = 0;
    int32_t recordCount = 0;
    int32_t eventCount = 0;
    AlarmEntry alarms[kPlotBlockEntries] = {};
    CounterEntry counters[kPlotBlockEntries] = {};
    int32_t variables[kPlotBlockEntries] = {};
    int32_t pointers[kPlotBlockEntries] = {};
    std::vector<uint8_t> enableBits;
    std::vector<uint16_t> eventIndex;
    EntryList ramps;
    PLOT* children[kPlotChildren] = {};
    uint16_t objectSlots[kPlotSlots] = {};
    uint16_t characterSlots[kPlotSlots] = {};
    uint8_t careerToggles[4] = {};
    int32_t returnEvent = 0;
    uint8_t finished = 0;
    PlotStartRequest startQueue[kPlotChildren] = {};
    int32_t poolCount = 0;
    std::vector<int32_t> poolLengths;
    int32_t postedContracts[4] = {};
    int32_t lockCount = 0;
    PLOT* parent = nullptr;

    bool HasFile() const { return !copy_.empty(); }
    const std::vector<uint8_t>& FileCopy() const { return copy_; }
    // The saved-game image (plot_image.h): its size, writing, and reading into a fresh plot.
    int32_t ImageSize(int sectionFlags) const;
    bool WriteImage(int sectionFlags, std::vector<uint8_t>& out) const;
    bool ReadImage(int sectionFlags, const uint8_t* data, size_t size, size_t& used);
    // Takes over every field, the file copy, the ramps and the children of another plot (a plot
    // read from an image), which is left empty; the serial too.
    void TakeOver(PLOT& other);
    // Gives the plot another serial (a loaded plot keeps its saved one); the counter stays above.
    void SetSerial(int32_t value);

    // Whether one of its events or its tick is running now.
    bool Running() const { return runDepth_ > 0; }
    // Event nesting across every plot (the depth bound).
    static int Nesting();
    // Records one outermost event may run with its nested events (4,000,000 by default).
    static void SetRecordBudget(int64_t records);

private:
    friend struct PlotRun;
    friend void PlotExecute(PLOT& plot, const PlotEventRecord& record);
    bool CheckOverlap(int32_t resourceId);
    void BindShipIds(std::vector<int32_t>& ids);
    void DeleteChild(int slot);
    void StartChild(int slot, int32_t resourceId, int32_t returnEvent, bool bindNamedShips);
    void Cleanup();
    void RunRamps(int32_t step);

    std::vector<uint8_t> copy_;
    PlotFileLayout layout_;
    int runDepth_ = 0;
    bool disposed_ = false;
};

// The root of the tree (one for the program).
PLOT& RootPlot();
// The plot with this serial, or null.
PLOT* FindPlotBySerial(int32_t serial);
// While held (holds nest), GenerateEvent only notes the plot and event; letting go of the last
// hold runs the noted events in order.
void HoldPlotEvents(bool hold);
// The global counter that gives new plots their serials.
void SetPlotSerialCounter(int32_t value);
int32_t PlotSerialCounter();
void AddPlotRampItem(PLOT& plot, const PlotRampPayload& payload);
// Attitudes of a character toward each faction and of the NPCs toward it, from the faction table.
void SeedCharacterFactionAttitudes(int characterIndex);
// The deserter's former career turns against it; it becomes a mercenary, loses reputation, is
// marked deserted and is taken out of the root plot's slots.
void MarkCharacterAWOL(int characterIndex);
// Fills the interpreter's entry of an opcode (the operation groups that later code builds).
void SetPlotOperation(int opcode, void (*op)(PLOT& plot, const PlotEventRecord& record));
// The story mark that SetStoryMark sets.
int32_t& PlotStoryMark();
// The plot override: a root-plot number chosen before the game (0 none).
int32_t& PlotOverride();
