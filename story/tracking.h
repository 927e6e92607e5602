#pragma once
// Tracking logs: where ships have been. Every jump, docking and undocking is logged under the
// ship's name, ten moves per ship in a ring, unless a concealment device hides the move. The
// server answers the tracking screen's questions (the targets it may pick, one target's log);
// the client's screen model lists the targets and shows a log.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/entrylist.h"

struct GalObj;
class ObjectRegistry;
class Random15;

constexpr int kTrackingRingSize = 10;
constexpr int kTrackingNameLength = 30;
// Targets of one message 135 at most.
constexpr int kTrackingTargetsPerMessage = 32;
// Moves older than this many game-time hundreds (30 minutes of the screen's clock) are purged.
constexpr int32_t kTrackingMaxAge = 1800;

#pragma pack(push, 1)
// One logged move (68 bytes; also the wire record of message 86).
struct TrackingLogEntry {
    uint32_t time;                           // 0: game time / 100 (at least 1); 0 empty
    char place[kTrackingNameLength];         // 4: the place left by a jump, else empty
    char secondPlace[kTrackingNameLength];   // 34: the base or gate
    int32_t kind;                            // 64: 0 jump, 1 dock, 2 undock
};
// One pickable target (62 bytes; message 135).
struct TrackingListEntry {
    char name[kTrackingNameLength];        // 0
    char commander[kTrackingNameLength];   // 30
    int16_t modelId;                       // 60
};
// The saved fields of a ship's log (742 bytes).
struct TrackingRecordFields {
    TrackingLogEntry log[kTrackingRingSize];  // 0
    char shipName[kTrackingNameLength];       // 680
    char secondName[kTrackingNameLength];     // 710: the commander
    uint8_t ringIndex;                        // 740: next slot to write
    uint8_t concealment;                      // 741: 1 concealed, 0 not, 255 undecided
};
#pragma pack(pop)
static_assert(sizeof(TrackingLogEntry) == 68);
static_assert(offsetof(TrackingLogEntry, secondPlace) == 34);
static_assert(offsetof(TrackingLogEntry, kind) == 64);
static_assert(sizeof(TrackingListEntry) == 62);
static_assert(offsetof(TrackingListEntry, modelId) == 60);
static_assert(sizeof(TrackingRecordFields) == 742);
static_assert(offsetof(TrackingRecordFields, ringIndex) == 740);

enum TrackingMoveKind : int32_t { kTrackJump = 0, kTrackDock = 1, kTrackUndock = 2 };
constexpr uint8_t kConcealUndecided = 255;

// A ship's log: an entry that matches only itself.
class trackingRecord : public ListEntry {
public:
    trackingRecord(const char* shipName, const char* secondName);
    void* Data() override { return &fields; }
    bool Matches(const void* key) override { return key == this; }
    void Dump() override {}
    TrackingRecordFields fields;
};

// The server game's tracking database.
class trackingInfo {
public:
    // Appends a move to the ship's ring, creating its record at the front; nothing without a
    // ship name or an entry.
    void addLog(const char* shipName, const char* secondName, const TrackingLogEntry* entry);
    // Empties every move older than the bound and drops records left empty. now is the game
    // time (0 counts as 1).
    void purge(uint32_t now);
    // Decides afresh whether the ship's next move is hidden (a draw 0..99 of 50 or more);
    // creates the record when there is none. Returns the flag.
    int rollConcealed(const char* shipName, const char* secondName, Random15& random);
    // 1 concealed, 0 logged, -1 undecided or no record.
    int getConcealed(const char* shipName) const;
    void clearConcealed(const char* shipName);
    // Puts the flag back to undecided.
    void resetConcealed(const char* shipName);
    trackingRecord* FindTrackingRecord(const char* shipName) const;
    // The number of moves of a ship's record, copied oldest first; 0 when there is none.
    int FindTrackingLogByName(const char* shipName, TrackingLogEntry out[kTrackingRingSize]) const;
    // Records in list order (newest first), for saved games.
    std::vector<trackingRecord*> Records() const;
    // Deletes every record and takes these over in this order (a loaded game).
    void ReplaceAll(const std::vector<trackingRecord*>& records);
    int Count() const { return list_.Count(); }

private:
    EntryList list_;
};

// The moves of a record, oldest first; returns their number.
int GetTrackingLog(const trackingRecord& record, TrackingLogEntry out[kTrackingRingSize]);
// Logs one move of a ship as the jump and docking code does: moves of or to kind 47 are not
// logged; an active concealment device rolls afresh, none clears the flag; the move is added
// unless concealed; then the flag is undecided again.
void LogShipMove(trackingInfo& info, const char* shipName, const char* commander, const TrackingLogEntry& entry,
                 bool concealerActive, bool involvesKind47, Random15& random);

// The server game's database (null outside a server game).
trackingInfo* ServerTrackingInfo();
void CreateServerTrackingInfo();
void DeleteServerTrackingInfo();

// Whether a player may track ships: career above 6 or a tracking device aboard.
bool PlayerMayTrack(int career, bool hasTrackingDevice);

// The answer to message 86: the moves (none for a player who may not track) and the two names.
struct TrackingLogReply {
    int32_t count = 0;
    TrackingLogEntry entries[kTrackingRingSize] = {};
    char shipName[kTrackingNameLength + 1] = {};
    char secondName[kTrackingNameLength + 1] = {};
};
// The asked name is the message's 30-byte field, ended within it before use. commanderOf gives
// the name of the character whose ship bears a name ("" when none).
TrackingLogReply BuildTrackingLogReply(const trackingInfo& info, const uint8_t asked[kTrackingNameLength], bool mayTrack,
                                       const std::function<std::string(const char* shipName)>& commanderOf);

// Whether an object of this kind is a tracking target at all, and whether it is a base.
bool IsTrackingTargetKind(uint8_t kind);
bool IsTrackingBaseKind(uint8_t kind);
// The targets of message 135 in registry order: bases always, other target kinds only for a
// player who may track and whose name has logged moves; split into messages of at most 32
// (the last may hold fewer, or none when the count is a multiple of 32).
std::vector<std::vector<TrackingListEntry>> BuildTrackingTargets(ObjectRegistry* registry, const trackingInfo& info,
                                                              bool mayTrack);
