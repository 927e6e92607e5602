/*
 * Keeps a short history of moves for each ship and answers questions about it. LogShipMove settles
 * the concealment flag first, then writes through addLog into the ship's ring, which
 * GetTrackingLog reads back oldest first. The log reply and the target list rest on one
 * convention: a slot whose time is 0 is empty. purge creates such slots and removes records that
 * hold nothing else. Records are found by name and belong to the list, so a pointer to one lasts
 * only until purge or ReplaceAll removes it.
 */
#include "story/tracking.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "foundation/random.h"
#include "story/characters/characters.h"
#include "universe/services.h"

namespace {

// Sole owner of the server's database; other code gets a plain pointer that dies with the next
// create or delete.
std::unique_ptr<trackingInfo> g_serverTracking;

// Clears the whole field first, so no stale bytes follow the name, and copies at most 29
// characters so that the last byte stays zero. Null gives an empty name.
void CopyName(char* to, const char* from) {
    std::memset(to, 0, kTrackingNameLength);
    if (from) std::strncpy(to, from, kTrackingNameLength - 1);
}

// Compares at most the 30 bytes of a field, so a stored name without a zero byte isn't read past
// its end. Upper and lower case differ.
bool SameName(const char* stored, const char* name) {
    return std::strncmp(stored, name, kTrackingNameLength) == 0;
}

// The time is the only usable mark of an empty slot: kind 0 is a valid jump, and a place may be
// blank.
bool HasEntries(const trackingRecord& r) {
    for (const TrackingLogEntry& e : r.fields.log)
        if (e.time != 0) return true;
    return false;
}

}  // namespace

trackingRecord::trackingRecord(const char* shipName, const char* secondName) {
    std::memset(&fields, 0, sizeof fields);
    CopyName(fields.shipName, shipName);
    CopyName(fields.secondName, secondName);
    // Zeroing the fields would leave the flag at 0, a decided "not concealed", so undecided has to
    // be set explicitly.
    fields.concealment = kConcealUndecided;
}

// Walks the list from the front and returns the first match. The cast relies on the list holding
// nothing but trackingRecord entries.
trackingRecord* trackingInfo::FindTrackingRecord(const char* shipName) const {
    if (!shipName) return nullptr;
    for (ListEntry* e = list_.First(); e; e = e->next) {
        auto* r = static_cast<trackingRecord*>(e);
        if (SameName(r->fields.shipName, shipName)) return r;
    }
    return nullptr;
}

void trackingInfo::addLog(const char* shipName, const char* secondName, const TrackingLogEntry* entry) {
    if (!shipName || !shipName[0] || !entry) return;
    trackingRecord* r = FindTrackingRecord(shipName);
    if (!r) {
        // The second name is taken only here; later moves of the same ship leave the stored one as
        // it is.
        r = new trackingRecord(shipName, secondName);
        list_.PushFront(r);
    }
    uint8_t& ring = r->fields.ringIndex;
    // A record can also come in through ReplaceAll with any byte as its index. Starting again at 0
    // keeps the write inside the ten slots.
    if (ring >= kTrackingRingSize) ring = 0;
    r->fields.log[ring] = *entry;
    ring = static_cast<uint8_t>((ring + 1) % kTrackingRingSize);
}

void trackingInfo::purge(uint32_t now) {
    // Brings the game time to the log's clock, so 210,000 becomes 2,100. The signed 64-bit type
    // lets a move later than the present give a negative age, which is kept, instead of wrapping
    // to a huge one.
    const int64_t present = static_cast<int64_t>(now == 0 ? 1 : now) / 100;
    EntryIterator it(list_);
    while (void* data = it.Next()) {
        auto* fields = static_cast<TrackingRecordFields*>(data);
        auto* record = static_cast<trackingRecord*>(static_cast<ListEntry*>(it.current));
        // Emptied slots stay where they are and the write index doesn't move; readers skip the
        // holes, so the order of the remaining moves holds.
        for (TrackingLogEntry& e : fields->log)
            if (e.time != 0 && present - e.time > kTrackingMaxAge) std::memset(&e, 0, sizeof e);
        // This also drops a record that a concealment roll created and that never received a move.
        if (!HasEntries(*record)) {
            // The iterator has to leave the record while it is still in the list; after the
            // removal there would be nothing to step back from.
            it.StepBack(data);
            list_.RemoveEntry(record);
        }
    }
}

int trackingInfo::rollConcealed(const char* shipName, const char* secondName, Random15& random) {
    if (!shipName || !shipName[0]) return 0;
    trackingRecord* r = FindTrackingRecord(shipName);
    if (!r) {
        r = new trackingRecord(shipName, secondName);
        list_.PushFront(r);
    }
    // Draws 50 to 99 conceal and 0 to 49 do not, replacing any earlier decision.
    r->fields.concealment = (random.Next() % 100) >= 50 ? 1 : 0;
    return r->fields.concealment;
}

int trackingInfo::getConcealed(const char* shipName) const {
    const trackingRecord* r = FindTrackingRecord(shipName);
    if (!r || r->fields.concealment == kConcealUndecided) return -1;
    return r->fields.concealment;
}

void trackingInfo::clearConcealed(const char* shipName) {
    if (trackingRecord* r = FindTrackingRecord(shipName)) r->fields.concealment = 0;
}

void trackingInfo::resetConcealed(const char* shipName) {
    if (trackingRecord* r = FindTrackingRecord(shipName)) r->fields.concealment = kConcealUndecided;
}

int trackingInfo::FindTrackingLogByName(const char* shipName, TrackingLogEntry out[kTrackingRingSize]) const {
    const trackingRecord* r = FindTrackingRecord(shipName);
    return r ? GetTrackingLog(*r, out) : 0;
}

std::vector<trackingRecord*> trackingInfo::Records() const {
    std::vector<trackingRecord*> out;
    for (ListEntry* e = list_.First(); e; e = e->next) out.push_back(static_cast<trackingRecord*>(e));
    return out;
}

// The old records are deleted first, so the new pointers must not be ones this list already holds.
// Pushing from the back keeps the order: for A, B, C it pushes C, B, A, and A ends up in front.
void trackingInfo::ReplaceAll(const std::vector<trackingRecord*>& records) {
    list_.DeleteAll();
    for (auto it = records.rbegin(); it != records.rend(); ++it) list_.PushFront(*it);
}

int GetTrackingLog(const trackingRecord& record, TrackingLogEntry out[kTrackingRingSize]) {
    int n = 0;
    // In a full ring the next slot to write is also the oldest. After 11 moves the index is 1, so
    // the slots are read 1 to 9 and then 0. In a ring not yet full the empty slots come first and
    // are skipped.
    const int start = record.fields.ringIndex < kTrackingRingSize ? record.fields.ringIndex : 0;
    for (int k = 0; k < kTrackingRingSize; ++k) {
        const TrackingLogEntry& e = record.fields.log[(start + k) % kTrackingRingSize];
        if (e.time != 0) out[n++] = e;
    }
    return n;
}

void LogShipMove(trackingInfo& info, const char* shipName, const char* commander, const TrackingLogEntry& entry,
                 bool concealerActive, bool involvesKind47, Random15& random) {
    if (involvesKind47) return;
    if (concealerActive) info.rollConcealed(shipName, commander, random);
    else info.clearConcealed(shipName);
    // Below 1 covers both 0 and -1. The latter occurs when no device is active and the ship has no
    // record yet, so its first move is logged and creates one.
    if (info.getConcealed(shipName) < 1) info.addLog(shipName, commander, &entry);
    info.resetConcealed(shipName);
}

trackingInfo* ServerTrackingInfo() { return g_serverTracking.get(); }

// Replaces and destroys an existing database, which invalidates pointers handed out before.
void CreateServerTrackingInfo() { g_serverTracking = std::make_unique<trackingInfo>(); }

void DeleteServerTrackingInfo() { g_serverTracking.reset(); }

bool PlayerMayTrack(int career, bool hasTrackingDevice) { return career > 6 || hasTrackingDevice; }

TrackingLogReply BuildTrackingLogReply(const trackingInfo& info, const uint8_t asked[kTrackingNameLength], bool mayTrack,
                                       const std::function<std::string(const char* shipName)>& commanderOf) {
    TrackingLogReply reply;
    char name[kTrackingNameLength + 1] = {};
    std::memcpy(name, asked, kTrackingNameLength);  // the last byte stays 0: ended within the field
    name[kTrackingNameLength - 1] = 0;
    const trackingRecord* r = info.FindTrackingRecord(name);
    // Only the moves depend on the right to track; the names below are filled in either way.
    if (mayTrack && r) reply.count = GetTrackingLog(*r, reply.entries);
    if (r) {
        std::memcpy(reply.shipName, r->fields.shipName, kTrackingNameLength);
        std::memcpy(reply.secondName, r->fields.secondName, kTrackingNameLength);
        reply.shipName[kTrackingNameLength - 1] = reply.secondName[kTrackingNameLength - 1] = 0;
    } else {
        std::memcpy(reply.shipName, name, kTrackingNameLength);
        // Calling an empty std::function would throw, so it is tested first.
        const std::string commander = commanderOf ? commanderOf(name) : std::string();
        std::snprintf(reply.secondName, kTrackingNameLength, "%s", commander.c_str());
    }
    return reply;
}

bool IsTrackingBaseKind(uint8_t kind) { return kind == 2 || kind == 3 || kind == 18 || kind == 61; }

// Compared with the base kinds this adds 0, 1 and 47, the ones that also need logged moves to be
// listed.
bool IsTrackingTargetKind(uint8_t kind) { return kind <= 3 || kind == 18 || kind == 47 || kind == 61; }

std::vector<std::vector<TrackingListEntry>> BuildTrackingTargets(ObjectRegistry* registry, const trackingInfo& info,
                                                              bool mayTrack) {
    // Starting with one message keeps back() valid and gives a null registry or an empty universe
    // a single empty message.
    std::vector<std::vector<TrackingListEntry>> messages(1);
    if (registry) {
        // Names with logged moves, looked up once per object.
        std::unordered_set<std::string_view> logged;
        if (mayTrack)
            for (const trackingRecord* r : info.Records())
                if (HasEntries(*r)) logged.insert(std::string_view(r->fields.shipName, strnlen(r->fields.shipName, kTrackingNameLength)));
        ObjectIterator it(registry, kGroupAll);
        while (GalObj* o = it.Next()) {
            if (!IsTrackingTargetKind(o->kind)) continue;
            if (!IsTrackingBaseKind(o->kind)) {
                // The set holds views into the records' own name fields, so the records must stay
                // in place until the loop ends.
                if (!mayTrack || !logged.count(std::string_view(o->name, strnlen(o->name, kTrackingNameLength)))) continue;
            }
            TrackingListEntry t{};
            std::memcpy(t.name, o->name, kTrackingNameLength);
            t.name[kTrackingNameLength - 1] = 0;
            // Without a character the commander stays empty, as the entry starts zeroed.
            if (const UniverseCharacter* c = CharacterAt(o->characterIndex))
                std::snprintf(t.commander, kTrackingNameLength, "%s", c->name);
            t.modelId = o->modelId;
            // Tested before adding, so a new message opens only when a 33rd target really exists.
            if (messages.back().size() == kTrackingTargetsPerMessage) messages.emplace_back();
            messages.back().push_back(t);
        }
    }
    // A full last message is followed by an empty one, so the count of the last is below 32.
    if (messages.back().size() == kTrackingTargetsPerMessage) messages.emplace_back();
    return messages;
}
