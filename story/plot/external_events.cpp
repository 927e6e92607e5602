// The external event manager.
#include "story/plot/external_events.h"

#include <cstring>
#include <memory>

#include "foundation/errors.h"
#include "netgame/services.h"
#include "story/characters/characters.h"
#include "story/plot/plot.h"
#include "universe/services.h"

namespace {

std::unique_ptr<ExternalEventManager> g_manager;

// The lists that a removed object's watches are disarmed in, in order (list 4 keeps them).
constexpr int kDisarmOrder[] = {0, 2, 3, 1, 5, 6, 7};

// The queue stores void pointers, so the type must be restored before the delete.
void DeleteEvent(void* item) { delete static_cast<ExternalEvent*>(item); }

}  // namespace

bool EventWatch::Matches(const void* key) {
    if (!key) return false;
    const auto* k = static_cast<const EventWatchRecord*>(key);
    return k->plotSerial == record.plotSerial && k->object == record.object && k->second == record.second &&
           k->event == record.event;
}

ExternalEventManager::~ExternalEventManager() {
    // Events still waiting are freed without being fired; the queue owns what QueueEvent
    // allocated.
    queue_.Clear(&DeleteEvent);
    for (EntryList& l : lists_) l.DeleteAll();
}

void ExternalEventManager::AddWatch(int list, const EventWatchRecord& watch) {
    if (list < 0 || list >= kWatchLists) return;
    // The older watch is only marked: a walk may stand on it; the purge deletes it.
    for (ListEntry* e = lists_[list].First(); e; e = e->next) {
        auto* w = static_cast<EventWatch*>(e);
        // The event number is left out of the comparison, unlike in Matches. Setting event 9 on an
        // object that this plot already watches for event 5 therefore replaces the 5, and one
        // firing runs just event 9.
        if (w->active && w->record.plotSerial == watch.plotSerial && w->record.object == watch.object &&
            w->record.second == watch.second) {
            w->active = 0;
            break;
        }
    }
    lists_[list].PushFront(new EventWatch(watch));
}

void ExternalEventManager::QueueEvent(int type, uint32_t object, int32_t value) {
    // The queue owns the event until ProcessQueue pops it or the destructor clears the queue. The
    // type is not checked before the drain.
    queue_.Append(new ExternalEvent{type, object, value});
}

void ExternalEventManager::FireList(int list, uint32_t object, uint32_t second, bool disarm) {
    if (list < 0 || list >= kWatchLists || object == 0) return;
    // New watches go to the front, so the walk does not reach them; none is deleted before the
    // purge, so the walk's node stays valid while the fired events run.
    for (ListEntry* e = lists_[list].First(); e; e = e->next) {
        auto* w = static_cast<EventWatch*>(e);
        // Both ids must be equal: a hit watch for attacker 12 ignores a hit by 13, and lists
        // without a second object pass 0.
        if (!w->active || w->record.object != object || w->record.second != second) continue;
        // Cleared before the event runs, so an event that leads back to this list cannot fire the
        // same watch again.
        if (disarm) w->active = 0;
        // The plot is looked up by serial for each watch, because an earlier event in this walk
        // may have deleted it.
        if (PLOT* plot = FindPlotBySerial(w->record.plotSerial)) plot->GenerateEvent(w->record.event);
    }
}

void ExternalEventManager::DisarmListWatches(int list, uint32_t object) {
    if (list < 0 || list >= kWatchLists || object == 0) return;
    for (ListEntry* e = lists_[list].First(); e; e = e->next) {
        auto* w = static_cast<EventWatch*>(e);
        // Either end counts, so a hit watch also goes when its attacker does.
        if (w->record.object == object || w->record.second == object) w->active = 0;
    }
}

void ExternalEventManager::DisarmWatchesOn(uint32_t object) {
    for (int list : kDisarmOrder) DisarmListWatches(list, object);
}

void ExternalEventManager::DisarmPickupWatches(uint32_t object) { DisarmListWatches(kWatchRemoved, object); }

void ExternalEventManager::DisarmPlotWatches(int32_t plotSerial) {
    for (EntryList& l : lists_)
        for (ListEntry* e = l.First(); e; e = e->next) {
            auto* w = static_cast<EventWatch*>(e);
            // Marks without deleting, so a plot that closes inside a fired event leaves FireList's
            // walk intact.
            if (w->record.plotSerial == plotSerial) w->active = 0;
        }
}

void ExternalEventManager::FireRemovalWatches(uint32_t object) {
    // Firing must come first: disarming clears the flags that FireList checks, and the removal
    // event would be lost.
    FireList(kWatchRemoved, object, 0, true);
    DisarmWatchesOn(object);
}

void ExternalEventManager::FireDockWatches(uint32_t ship) { FireList(kWatchDocked, ship, 0, true); }

// The watch stays armed, so it fires again on later hits until something disarms it.
void ExternalEventManager::FireHitWatches(uint32_t object, uint32_t attacker) { FireList(kWatchHit, object, attacker, false); }

uint32_t ExternalEventManager::ShuttleOwnerShip(uint32_t shuttle) {
    const GalObj* o = GetObjectByUniqueId(shuttle);
    // 0xFFFF means that no character owns the object.
    if (!o || o->ownerCharacter == 0xFFFF) return 0;
    const UniverseCharacter* c = CharacterAt(o->ownerCharacter);
    return c ? c->ship : 0;
}

void ExternalEventManager::FireShuttleLossWatches(uint32_t shuttle) {
    // Plots set this watch on the owner's ship, so the shuttle's id is translated first. Without
    // an owner or ship nothing fires.
    if (const uint32_t ship = ShuttleOwnerShip(shuttle)) FireList(kWatchShuttleLost, ship, 0, false);
}

void ExternalEventManager::ProcessQueue() {
    void* item = nullptr;
    // Events queued by the fired plot events join the end and are drained in the same pass.
    while (queue_.Pop(&item)) {
        std::unique_ptr<ExternalEvent> ev(static_cast<ExternalEvent*>(item));
        switch (ev->type) {
        case 0:
            FireList(kWatchRemoved, ev->object, 0, true);
            DisarmWatchesOn(ev->object);
            break;
        case 1:
        case 2:
        case 3:
        // For these types the event number is also the list number.
        case 4: FireList(ev->type, ev->object, 0, true); break;
        // The attacker's unique id travels in the signed value field; the cast gives back its
        // unsigned form.
        case 5: FireList(kWatchHit, ev->object, static_cast<uint32_t>(ev->value), false); break;
        case 6:
        case 7:
            if (const uint32_t ship = ShuttleOwnerShip(ev->object)) FireList(ev->type, ship, 0, false);
            break;
        default: FatalError("Invalid Event Type!", "ExternalEventManager::ProcessQueue");
        }
    }
    // Waits until the queue is empty, when the walks of this pass have ended and nodes can be
    // deleted.
    Purge();
}

void ExternalEventManager::Purge() {
    for (EntryList& l : lists_) {
        // The list head is itself a link, so removing the first node needs no special case. The
        // link advances just over watches that stay; after a removal it holds still, so two
        // inactive neighbours are both deleted.
        EntryLink* prev = &l;
        while (ListEntry* e = prev->next) {
            if (static_cast<EventWatch*>(e)->active) {
                prev = e;
                continue;
            }
            prev->next = e->next;
            delete e;
        }
    }
}

int ExternalEventManager::ActiveWatches(int list) const {
    if (list < 0 || list >= kWatchLists) return 0;
    int n = 0;
    // The flag is 0 or 1, so the sum is the count.
    for (const ListEntry* e = lists_[list].First(); e; e = e->next) n += static_cast<const EventWatch*>(e)->active;
    return n;
}

ExternalEventManager* EventManager() { return g_manager.get(); }
// A manager that already exists is destroyed here, along with its watches and queued events.
void CreateEventManager() { g_manager = std::make_unique<ExternalEventManager>(); }
void DeleteEventManager() { g_manager.reset(); }
