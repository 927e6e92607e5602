#pragma once
// The external event manager: eight lists of watches that plots set on objects (removal, dock,
// immobilised, towed, boarded, hit by an attacker, a marine shuttle lost or immobilised) and the
// queue of events the world reports, drained once per server frame before the plot tree ticks.
// Watches hold the plot's serial and the objects' unique ids, so a watch outliving its plot or
// its object never fires for another.
#include <cstdint>

#include "foundation/entrylist.h"
#include "foundation/pointer_queue.h"

constexpr int kWatchLists = 8;
enum WatchList : int {
    kWatchRemoved = 0,
    kWatchDocked = 1,
    kWatchImmobilised = 2,
    kWatchTowed = 3,
    kWatchBoarded = 4,
    kWatchHit = 5,
    kWatchShuttleLost = 6,
    kWatchShuttleImmobilised = 7,
};

struct EventWatchRecord {
    int32_t plotSerial;  // 0 none
    uint32_t object;     // unique id
    uint32_t second;     // unique id, 0 none
    int32_t event;
};

class EventWatch : public ListEntry {
public:
    explicit EventWatch(const EventWatchRecord& r) : record(r) {}
    void* Data() override { return &record; }
    // Plot, object, second and event equal the key's (an EventWatchRecord).
    bool Matches(const void* key) override;
    void Dump() override {}
    EventWatchRecord record;
    uint8_t active = 1;
};

struct ExternalEvent {
    int32_t type;     // 0..7, the list
    uint32_t object;  // unique id
    int32_t value;    // type 5: the attacker's unique id
};

class ExternalEventManager {
public:
    ExternalEventManager() = default;
    ExternalEventManager(const ExternalEventManager&) = delete;
    ExternalEventManager& operator=(const ExternalEventManager&) = delete;
    // Drains the queue and deletes every watch.
    ~ExternalEventManager();

    // Marks the matching active watch (same plot, object and second) inactive and puts a new one
    // at the front. A list outside 0..7 adds nothing.
    void AddWatch(int list, const EventWatchRecord& watch);
    void QueueEvent(int type, uint32_t object, int32_t value = 0);
    void FireRemovalWatches(uint32_t object);
    void FireDockWatches(uint32_t ship);
    void FireHitWatches(uint32_t object, uint32_t attacker);
    void FireShuttleLossWatches(uint32_t shuttle);
    void DisarmWatchesOn(uint32_t object);
    void DisarmPickupWatches(uint32_t object);
    void DisarmListWatches(int list, uint32_t object);
    void DisarmPlotWatches(int32_t plotSerial);
    // Every queued event in order (those queued meanwhile too), then the purge of inactive watches.
    void ProcessQueue();

    // Fires a list for (object, second), clearing the flags first when asked.
    void FireList(int list, uint32_t object, uint32_t second, bool disarm);
    EntryList& List(int list) { return lists_[list]; }
    int ActiveWatches(int list) const;
    PointerQueue& Queue() { return queue_; }

private:
    void Purge();
    // The ship of the character that owns the shuttle (0 none).
    static uint32_t ShuttleOwnerShip(uint32_t shuttle);

    EntryList lists_[kWatchLists];
    PointerQueue queue_;
};

// The manager of the running server game, or null between games.
ExternalEventManager* EventManager();
void CreateEventManager();
void DeleteEventManager();
