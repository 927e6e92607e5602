/*
 * Turns the story's part of a saved game into pieces and reads it back, section by section,
 * through WriteStorySection and ReadStorySection. A piece is raw bytes or a block, and each reader
 * must ask for the same kinds in the same order as its writer made them. Watches and invitation
 * rooms refer to plots by serial, and a serial is kept only when its plot is already loaded, so
 * the contracts and the plot tree have to be read before them. A reader that returns false may
 * already have replaced part of the live state.
 */
#include "story/story_save.h"

#include <climits>
#include <cstring>
#include <memory>

#include "netgame/services.h"
#include "story/characters/names.h"
#include "story/characters/story_tables.h"
#include "story/contract_database.h"
#include "story/news.h"
#include "story/plot/external_events.h"
#include "story/plot/plot.h"
#include "story/plot/plot_image.h"
#include "story/plot/story_state.h"
#include "story/social.h"
#include "story/story_server.h"
#include "story/tracking.h"

namespace {

// The four bytes go out in the machine's own order, and GetI32 copies them back the same way.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

bool GetI32(const uint8_t* data, size_t size, size_t& at, int32_t& v) {
    // The test for a size under 4 comes first because size - 4 would wrap around in unsigned
    // arithmetic. With a size of 10, a read at 6 takes bytes 6 to 9 and a read at 7 is refused;
    // the position moves only on success.
    if (size < 4 || at > size - 4) return false;
    std::memcpy(&v, data + at, 4);
    at += 4;
    return true;
}

// A tracking record from its 742 saved bytes, its names ended and its ring index inside the ring.
trackingRecord* MakeTrackingRecord(const uint8_t* bytes) {
    auto* r = new trackingRecord("", "");
    std::memcpy(&r->fields, bytes, sizeof r->fields);
    r->fields.shipName[kTrackingNameLength - 1] = 0;
    r->fields.secondName[kTrackingNameLength - 1] = 0;
    if (r->fields.ringIndex >= kTrackingRingSize) r->fields.ringIndex = 0;
    return r;
}

}  // namespace

void SaveNewsSection(const NewsRecord& record, std::vector<uint8_t>& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), p, p + sizeof record);
}

// The exact size is the one check made; the record is then overwritten as a whole.
bool LoadNewsSection(const uint8_t* data, size_t size, NewsRecord& record) {
    if (!data || size != sizeof record) return false;
    std::memcpy(&record, data, sizeof record);
    return true;
}

void SaveTrackingSection(const trackingInfo& info, std::vector<uint8_t>& out) {
    const std::vector<trackingRecord*> records = info.Records();
    PutI32(out, static_cast<int32_t>(records.size()));
    for (const trackingRecord* r : records) {
        const auto* p = reinterpret_cast<const uint8_t*>(&r->fields);
        out.insert(out.end(), p, p + sizeof r->fields);
    }
}

bool LoadTrackingSection(const uint8_t* data, size_t size, trackingInfo& info) {
    size_t at = 0;
    int32_t count;
    if (!data || !GetI32(data, size, at, count) || count < 0) return false;
    // The product is taken in 64 bits so that a large count cannot wrap to a matching size.
    // Because the sizes must be equal, the loop below needs no bounds tests and no bytes are left
    // over: two records of 742 bytes need 1488 bytes in all, with the count.
    if (static_cast<uint64_t>(count) * sizeof(TrackingRecordFields) != size - at) return false;
    std::vector<trackingRecord*> loaded;
    for (int32_t i = 0; i < count; ++i) {
        loaded.push_back(MakeTrackingRecord(data + at));
        at += sizeof(TrackingRecordFields);
    }
    // Reached only after all checks, so refused data leaves the old records in place. The records
    // are passed in saved order here, while ReadStoryState passes them in reverse.
    info.ReplaceAll(loaded);
    return true;
}

// Each pool is its count, its cursor and then its names, each name at the full kShipNameLength
// bytes whatever its text length. LoadShipNamePools relies on that fixed width.
void SaveShipNamePools(std::vector<uint8_t>& out) {
    const ShipNamePool* pools = ShipNamePools();
    for (int p = 0; p < kShipNamePools; ++p) {
        PutI32(out, pools[p].count);
        PutI32(out, pools[p].cursor);
        for (int i = 0; i < pools[p].count; ++i) {
            const auto* name = reinterpret_cast<const uint8_t*>(pools[p].names[i]);
            out.insert(out.end(), name, name + kShipNameLength);
        }
    }
}

bool LoadShipNamePools(const uint8_t* data, size_t size) {
    if (!data) return false;
    // The pools are filled in a separate copy, so a fault in the last one still leaves the live
    // pools unchanged.
    auto loaded = std::make_unique<ShipNamePool[]>(kShipNamePools);
    size_t at = 0;
    for (int p = 0; p < kShipNamePools; ++p) {
        int32_t count, cursor;
        if (!GetI32(data, size, at, count) || !GetI32(data, size, at, cursor)) return false;
        // The cursor must point at an existing name: with 5 names it may be 0 to 4, and an empty
        // pool allows only 0.
        if (count < 0 || count > kMaxPoolNames || cursor < 0 || (count > 0 && cursor >= count) || (count == 0 && cursor != 0))
            return false;
        // The reads above succeeded, so the position is not past the size and the subtraction
        // cannot wrap.
        if (static_cast<uint64_t>(count) * kShipNameLength > size - at) return false;
        loaded[p].count = count;
        loaded[p].cursor = cursor;
        for (int i = 0; i < count; ++i) {
            std::memcpy(loaded[p].names[i], data + at, kShipNameLength);
            // A saved name may fill its whole width, so the last byte is forced to zero to end the
            // string.
            loaded[p].names[i][kShipNameLength - 1] = 0;
            at += kShipNameLength;
        }
    }
    if (at != size) return false;
    for (int p = 0; p < kShipNamePools; ++p) ShipNamePools()[p] = loaded[p];
    return true;
}

// ---- The story's sections of a saved game ----

namespace {

// Both functions must be set for section 9 to exist. With either one empty, writing adds no piece
// and reading asks for none, and both report success; so a game saved with the pair set has to be
// read with it set too.
EconomySaveFunction g_economySave = nullptr;
EconomyLoadFunction g_economyLoad = nullptr;

constexpr int kContractPlotSections = kPlotImageSections;

#pragma pack(push, 1)
// A contract entry as section 2 holds it.
struct SavedContract {
    uint8_t record[kContractRecordBytes];  // 0
    int32_t created;         // 88
    uint32_t deadline;       // 92
    int32_t localPeriodEnd;  // 96
    uint8_t state;           // 100
    uint8_t takers;          // 101
    int32_t applicant;       // 102
    uint8_t employed[9];     // 106: employee, progress and the four unused bytes
    uint8_t copies;          // 115
    uint8_t failed;          // 116
    int32_t serialCounter;   // 117: the database's counter, the same in every record
    int32_t plotWord;        // 121: not 0 when a plot image follows
};
// A watch as section 12 holds it.
struct SavedWatch {
    EventWatchRecord record;
    uint8_t active;
};
// An invitation room as section 13 holds it, after its presence byte.
struct SavedRoom {
    int32_t roomDeadline;
    int16_t key;
    int32_t ownerPlot;
};
#pragma pack(pop)
static_assert(sizeof(SavedContract) == 125);
static_assert(offsetof(SavedContract, applicant) == 102);
static_assert(offsetof(SavedContract, copies) == 115);
static_assert(offsetof(SavedContract, plotWord) == 121);
static_assert(sizeof(SavedWatch) == 17);
static_assert(sizeof(SavedRoom) == 10);
// The nine bytes from the employee up to the applicant are copied as one run in both directions.
// This check stops the build if a change to the fields moves them apart.
static_assert(offsetof(ContractEntryFields, employee) + 9 == offsetof(ContractEntryFields, applicant));

// The story state's bytes in the order section 13 holds them: {offset, size}.
struct StateRun {
    size_t offset, size;
};
// The order is that of the saved bytes, not of memory: byte 33 comes after bytes 34 and 35. The
// sizes add up to 1 + 2 + 1 + 608 + 1 = 613. Bytes of the state outside these runs are not saved.
constexpr StateRun kStateRuns[] = {{32, 1}, {34, 2}, {33, 1}, {36, 608}, {644, 1}};
constexpr size_t StateRunBytes() {
    size_t n = 0;
    for (const StateRun& r : kStateRuns) n += r.size;
    return n;
}
constexpr size_t kStateBytes = StateRunBytes();
static_assert(kStateBytes == 613);

// The flag marks how a piece is read back: true for ReadBlock, false for ReadRaw.
SavePiece Raw(std::vector<uint8_t> bytes) { return SavePiece{false, std::move(bytes)}; }
SavePiece Block(std::vector<uint8_t> bytes) { return SavePiece{true, std::move(bytes)}; }
SavePiece RawCount(size_t count) {
    SavePiece p;
    PutI32(p.bytes, static_cast<int32_t>(count));
    return p;
}

template <class T>
void PutRecord(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// Takes the pointers from the head of the list onward; the entries still belong to the list. A
// null list counts as empty.
std::vector<ListEntry*> Entries(EntryList* list) {
    std::vector<ListEntry*> out;
    if (list)
        for (ListEntry* e = list->First(); e; e = e->next) out.push_back(e);
    return out;
}

// A count read raw: false for a short read or a count of more than `most`.
bool ReadCount(SavePieceSource& in, uint64_t most, uint32_t& count) {
    // The count is read as unsigned, so a saved -1 appears as 4294967295 and the one upper limit
    // covers negative counts as well.
    return in.ReadRaw(&count, 4) && count <= most;
}

// Holds a plot's file while its image is written (a closed plot has none to hold).
class PlotFileHold {
public:
    // Whether the file was requested is remembered here, so the destructor gives back exactly what
    // was taken, also when a failed write returns early. Copying is barred because a copy would
    // give it back a second time.
    explicit PlotFileHold(PLOT& plot) : plot_(plot), held_(plot.HasFile()) {
        if (held_) plot_.RequestPlotFile();
    }
    ~PlotFileHold() {
        if (held_) plot_.UnRequestPlotFile();
    }
    PlotFileHold(const PlotFileHold&) = delete;
    PlotFileHold& operator=(const PlotFileHold&) = delete;

private:
    PLOT& plot_;
    bool held_;
};

// Searches depth first, a plot before its children, and stops at the first match.
PLOT* FindInTree(PLOT* plot, int32_t serial) {
    if (!plot) return nullptr;
    if (plot->serial == serial) return plot;
    for (PLOT* child : plot->children)
        if (PLOT* found = FindInTree(child, serial)) return found;
    return nullptr;
}

// Reading plot images makes working plots, each taking a serial. Afterwards the counter goes
// back to where it stood before the read, or just above the highest loaded plot, so that a load
// leaves the counter as the saved game had it.
void SettleSerialCounter(int32_t before) {
    int32_t next = before;
    // The lambda receives itself as an argument, since it cannot name itself to recurse.
    auto visit = [&next](auto&& self, const PLOT* plot) -> void {
        if (!plot) return;
        // With the counter at 40 before the read and a loaded plot of serial 52, the counter ends
        // at 53; if the highest is 12, it stays 40. A serial of INT32_MAX is kept as it is,
        // because adding 1 would overflow.
        if (plot->serial >= next) next = plot->serial == INT32_MAX ? INT32_MAX : plot->serial + 1;
        for (const PLOT* child : plot->children) self(self, child);
    };
    visit(visit, &RootPlot());
    for (ListEntry* e : Entries(ContractDatabase())) visit(visit, static_cast<ContractEntry*>(e)->Plot());
    SetPlotSerialCounter(next);
}

// ---- 2: contracts ----

bool WriteContracts(SavePieces& out) {
    const std::vector<ListEntry*> entries = Entries(ContractDatabase());
    // The count is a raw piece of its own, and the block follows only when the count is not 0.
    // ReadContractEntries makes the same distinction.
    out.push_back(RawCount(entries.size()));
    if (entries.empty()) return true;
    // The size is worked out ahead from PlotImageSize and compared with the bytes really written,
    // so a disagreement between that function and WritePlotImage fails the save. Two contracts
    // without plots give 250.
    int64_t expected = 0;
    for (ListEntry* e : entries) {
        PLOT* plot = static_cast<ContractEntry*>(e)->Plot();
        expected += sizeof(SavedContract) + (plot ? PlotImageSize(*plot, kContractPlotSections) : 0);
    }
    SavePiece block = Block({});
    for (ListEntry* e : entries) {
        const auto* c = static_cast<ContractEntry*>(e);
        const ContractEntryFields& f = c->fields;
        SavedContract s{};
        std::memcpy(s.record, f.record, sizeof s.record);
        s.created = f.created;
        s.deadline = f.deadline;
        s.localPeriodEnd = f.localPeriodEnd;
        s.state = f.state;
        s.takers = f.takers;
        s.applicant = f.applicant;
        std::memcpy(s.employed, reinterpret_cast<const uint8_t*>(&f) + offsetof(ContractEntryFields, employee), sizeof s.employed);
        s.copies = f.copies;
        s.failed = f.failed;
        s.serialCounter = ContractSerialCounter();
        // The reader tests this word only for being nonzero, to learn whether a plot image
        // follows. A plot whose serial is 0 is therefore written as -1, or its image would be
        // taken for the next contract.
        s.plotWord = c->Plot() ? (c->Plot()->serial != 0 ? c->Plot()->serial : -1) : 0;
        PutRecord(block.bytes, s);
        if (c->Plot()) {
            const PlotFileHold hold(*c->Plot());
            if (!WritePlotImage(*c->Plot(), kContractPlotSections, block.bytes)) return false;
        }
    }
    if (static_cast<int64_t>(block.bytes.size()) != expected) {
        NetLog("Error 229: Data size error!");
        return false;
    }
    out.push_back(std::move(block));
    return true;
}

bool ReadContractEntries(SavePieceSource& in);

bool ReadContracts(SavePieceSource& in) {
    const int32_t before = PlotSerialCounter();
    const bool ok = ReadContractEntries(in);
    // Runs after a failed read too, because the plots read up to then have already moved the
    // counter.
    SettleSerialCounter(before);
    return ok;
}

bool ReadContractEntries(SavePieceSource& in) {
    EntryList* database = ContractDatabase();
    if (!database) {
        CreateContractDatabase();
        database = ContractDatabase();
    }
    // The old contracts go before anything is read, so a save with a count of 0 empties the
    // database, and a failed read leaves it with only the entries loaded so far.
    database->DeleteAll();
    uint32_t count = 0;
    // Each contract takes at least one fixed record, so a count above what the largest block could
    // hold is refused before the block is read.
    if (!ReadCount(in, kMaxStoryBlock / sizeof(SavedContract), count)) return false;
    if (count == 0) return true;
    std::vector<uint8_t> block;
    if (!in.ReadBlock(block, kMaxStoryBlock)) return false;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SavedContract s;
        if (block.size() - at < sizeof s) return false;
        std::memcpy(&s, block.data() + at, sizeof s);
        at += sizeof s;
        // The pointer owns the entry until release() hands it to the list, so a bad plot image on
        // the way out deletes it.
        auto entry = std::make_unique<ContractEntry>();
        ContractEntryFields& f = entry->fields;
        std::memcpy(f.record, s.record, sizeof f.record);
        f.created = s.created;
        f.deadline = s.deadline;
        f.localPeriodEnd = s.localPeriodEnd;
        f.state = s.state;
        f.takers = s.takers;
        f.applicant = s.applicant;
        std::memcpy(reinterpret_cast<uint8_t*>(&f) + offsetof(ContractEntryFields, employee), s.employed, sizeof s.employed);
        f.copies = s.copies;
        f.failed = s.failed;
        // Every record carries the same counter, so setting it repeatedly does no harm. A save
        // without contracts has no record to carry it and leaves the counter alone.
        ContractSerialCounter() = s.serialCounter;
        if (s.plotWord != 0) {
            auto* plot = new PLOT;
            entry->SetPlot(plot);
            size_t used = 0;
            if (!ReadPlotImage(*plot, kContractPlotSections, block.data() + at, block.size() - at, used)) return false;
            // The length of an image is not stored in the contract record; the next record can be
            // found only through the number of bytes ReadPlotImage reports as used.
            at += used;
        }
        // Pushing to the front reverses the order: contracts saved as A, B, C stand in the list as
        // C, B, A.
        database->PushFront(entry.release());
    }
    return at == block.size();
}

// ---- 8: news ----

constexpr size_t kNewsPieces[] = {211, 844, 211};
static_assert(211 + 844 + 211 == sizeof(NewsRecord));

void WriteNews(SavePieces& out) {
    std::vector<uint8_t> bytes;
    SaveNewsSection(ServerNewsRecord(), bytes);
    size_t at = 0;
    for (const size_t n : kNewsPieces) {
        out.push_back(Raw(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(at + n))));
        at += n;
    }
}

bool ReadNews(SavePieceSource& in) {
    // All pieces are gathered here first, so a short read leaves the server's news record
    // unchanged.
    std::vector<uint8_t> bytes(sizeof(NewsRecord));
    size_t at = 0;
    for (const size_t n : kNewsPieces) {
        if (!in.ReadRaw(bytes.data() + at, n)) return false;
        at += n;
    }
    return LoadNewsSection(bytes.data(), bytes.size(), ServerNewsRecord());
}

// ---- 9: economy ----

bool WriteEconomy(SavePieces& out) {
    if (!g_economySave || !g_economyLoad) return true;
    SavePiece block = Block({});
    if (!g_economySave(block.bytes)) return false;
    out.push_back(std::move(block));
    return true;
}

bool ReadEconomy(SavePieceSource& in) {
    if (!g_economySave || !g_economyLoad) return true;
    std::vector<uint8_t> block;
    return in.ReadBlock(block, kMaxStoryBlock) && g_economyLoad(block.data(), block.size());
}

// ---- 10: the plot tree ----

bool WritePlotTree(SavePieces& out) {
    SavePiece block = Block({});
    const PlotFileHold hold(RootPlot());
    // The section argument is 0 here and in ReadPlotTree, while contracts pass
    // kContractPlotSections on both sides; each pair has to be changed together.
    if (!WritePlotImage(RootPlot(), 0, block.bytes)) return false;
    out.push_back(std::move(block));
    return true;
}

bool ReadPlotTree(SavePieceSource& in) {
    std::vector<uint8_t> block;
    if (!in.ReadBlock(block, kMaxStoryBlock)) return false;
    size_t used = 0;
    const int32_t before = PlotSerialCounter();
    const bool ok = ReadPlotImage(RootPlot(), 0, block.data(), block.size(), used);
    SettleSerialCounter(before);
    // An image that ends before the block does is refused, even if it was read without error.
    return ok && used == block.size();
}

// ---- 11: knowledge ----

void WriteKnowledge(SavePieces& out) {
    const std::vector<ListEntry*> entries = Entries(MainKnowledgeBase());
    out.push_back(RawCount(entries.size()));
    if (entries.empty()) return;
    SavePiece block = Block({});
    for (ListEntry* e : entries) PutRecord(block.bytes, static_cast<KnowledgeEntry*>(e)->record());
    out.push_back(std::move(block));
}

bool ReadKnowledge(SavePieceSource& in) {
    uint32_t count = 0;
    if (!ReadCount(in, kMaxStoryBlock / sizeof(KnowledgeRecord), count)) return false;
    // An empty base was written as a count alone, so no block may be asked for here.
    if (count == 0) return LoadMainKnowledge(nullptr, 0);
    const size_t bytes = static_cast<size_t>(count) * sizeof(KnowledgeRecord);
    std::vector<uint8_t> block;
    // The expected size serves as the upper limit, and the comparison then refuses a shorter block
    // as well. Three records need exactly 123 bytes.
    if (!in.ReadBlock(block, bytes) || block.size() != bytes) return false;
    return LoadMainKnowledge(block.data(), block.size());
}

// ---- 12: watch lists ----

bool WriteWatches(SavePieces& out) {
    ExternalEventManager* manager = EventManager();
    SavePiece raw;
    for (int l = 0; l < kWatchLists; ++l) {
        // Without a manager every list is written as a count of 0, which keeps the section's
        // layout the same.
        const std::vector<ListEntry*> watches = manager ? Entries(&manager->List(l)) : std::vector<ListEntry*>{};
        PutI32(raw.bytes, static_cast<int32_t>(watches.size()));
        for (ListEntry* e : watches) {
            const auto* w = static_cast<EventWatch*>(e);
            PutRecord(raw.bytes, SavedWatch{w->record, w->active});
        }
    }
    out.push_back(std::move(raw));
    return true;
}

bool ReadWatches(SavePieceSource& in) {
    ExternalEventManager* manager = EventManager();
    if (!manager) return false;
    for (int l = 0; l < kWatchLists; ++l) {
        uint32_t count = 0;
        // Limits the count by the bytes that remain, before the vector is allocated: with 100
        // bytes left, at 17 bytes a watch, at most 5 are accepted. The bytes of the count itself
        // are still included in that figure, so ReadRaw below has the final say.
        if (!ReadCount(in, in.BytesLeft() / sizeof(SavedWatch), count)) return false;
        std::vector<SavedWatch> watches(count);
        if (count && !in.ReadRaw(watches.data(), watches.size() * sizeof(SavedWatch))) return false;
        EntryList& list = manager->List(l);
        // Each list is replaced as soon as its own records are read. A failure in a later list
        // does not bring back the earlier ones.
        list.DeleteAll();
        for (const SavedWatch& s : watches) {
            EventWatchRecord r = s.record;
            // The saved plot may not have been loaded; its watch is still kept, with a serial of
            // 0.
            r.plotSerial = ResolveSavedPlotSerial(r.plotSerial);
            auto* w = new EventWatch(r);
            w->active = s.active ? 1 : 0;
            list.PushFront(w);
        }
    }
    return true;
}

// ---- 13: the story state, tracking and invitation rooms ----

bool WriteStoryState(SavePieces& out) {
    std::vector<uint8_t> image;
    WriteStoryStateImage(image);
    // The runs below index into the image by fixed offsets, so its size must be that of the state.
    if (image.size() != sizeof(ServerStoryState)) return false;
    SavePiece raw;
    for (const StateRun& r : kStateRuns)
        raw.bytes.insert(raw.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(r.offset),
                         image.begin() + static_cast<std::ptrdiff_t>(r.offset + r.size));
    // Without tracking information the section says 0 records, just as for an empty list.
    std::vector<trackingRecord*> records;
    if (const trackingInfo* info = ServerTrackingInfo()) records = info->Records();
    PutI32(raw.bytes, static_cast<int32_t>(records.size()));
    out.push_back(std::move(raw));
    if (!records.empty()) {
        SavePiece block = Block({});
        for (const trackingRecord* r : records) PutRecord(block.bytes, r->fields);
        if (block.bytes.size() != records.size() * sizeof(TrackingRecordFields)) {
            NetLog("Error 233: Data size error!");
            return false;
        }
        out.push_back(std::move(block));
    }
    SavePiece rooms;
    for (int p = 0; p < kRSVPPlaces; ++p) {
        const RSVPManager* room = RSVPPlace(p);
        // Each place takes 1 byte when empty and 11 when it has a room, so the reader must look at
        // this byte before it can find the next place.
        rooms.bytes.push_back(room ? 1 : 0);
        if (room) PutRecord(rooms.bytes, SavedRoom{room->roomDeadline, room->key, room->ownerPlot});
    }
    out.push_back(std::move(rooms));
    return true;
}

bool ReadStoryState(SavePieceSource& in) {
    const ServerStoryState* state = StoryState();
    if (!state) return false;
    uint8_t fields[kStateBytes];
    if (!in.ReadRaw(fields, sizeof fields)) return false;
    std::vector<uint8_t> image(sizeof(ServerStoryState));
    // Starts from the live state, so the bytes outside the saved runs keep their present values
    // when the image is read back.
    std::memcpy(image.data(), state, image.size());
    size_t at = 0;
    for (const StateRun& r : kStateRuns) {
        std::memcpy(image.data() + r.offset, fields + at, r.size);
        at += r.size;
    }
    if (!ReadStoryStateImage(image.data(), image.size())) return false;

    uint32_t count = 0;
    if (!ReadCount(in, kMaxStoryBlock / sizeof(TrackingRecordFields), count)) return false;
    if (!ServerTrackingInfo()) CreateServerTrackingInfo();
    std::vector<uint8_t> block;
    const size_t bytes = static_cast<size_t>(count) * sizeof(TrackingRecordFields);
    if (count && (!in.ReadBlock(block, bytes) || block.size() != bytes)) return false;
    // Each record goes to the front: the list holds them last read first.
    std::vector<trackingRecord*> records;
    // The test comes before the decrement, so three records are visited as 2, 1, 0, and a count of
    // 0 ends at once without the unsigned index wrapping into the loop.
    for (size_t i = count; i-- > 0;) records.push_back(MakeTrackingRecord(block.data() + i * sizeof(TrackingRecordFields)));
    ServerTrackingInfo()->ReplaceAll(records);

    for (int p = 0; p < kRSVPPlaces; ++p) {
        uint8_t present = 0;
        // Only 0 and 1 are written, so another value means that the reader is no longer in step
        // with the data.
        if (!in.ReadRaw(&present, 1) || present > 1) return false;
        if (!present) {
            SetRSVPPlace(p, nullptr);
            continue;
        }
        SavedRoom s;
        if (!in.ReadRaw(&s, sizeof s)) return false;
        auto* room = new RSVPManager;
        room->roomDeadline = s.roomDeadline;
        room->key = s.key;
        room->ownerPlot = ResolveSavedPlotSerial(s.ownerPlot);
        SetRSVPPlace(p, room);
    }
    return true;
}

// ---- 14: ship-name pools ----

bool ReadNamePools(SavePieceSource& in) {
    // Per pool a count and a cursor, then the names.
    std::vector<uint8_t> bytes;
    for (int p = 0; p < kShipNamePools; ++p) {
        int32_t head[2];
        if (!in.ReadRaw(head, sizeof head)) return false;
        // Must come before the resize, which takes its length from this count. The cursor is left
        // to LoadShipNamePools.
        if (head[0] < 0 || head[0] > kMaxPoolNames) return false;
        const size_t at = bytes.size();
        const size_t names = static_cast<size_t>(head[0]) * kShipNameLength;
        bytes.resize(at + sizeof head + names);
        std::memcpy(bytes.data() + at, head, sizeof head);
        if (names && !in.ReadRaw(bytes.data() + at + sizeof head, names)) return false;
    }
    // The loop only rebuilds the byte layout of SaveShipNamePools. The remaining checks and the
    // all-or-nothing replacement happen in this call.
    return LoadShipNamePools(bytes.data(), bytes.size());
}

}  // namespace

bool WriteStorySection(StorySection section, SavePieces& out) {
    switch (section) {
        case StorySection::Contracts: return WriteContracts(out);
        case StorySection::News: WriteNews(out); return true;
        case StorySection::Economy: return WriteEconomy(out);
        case StorySection::PlotTree: return WritePlotTree(out);
        case StorySection::Knowledge: WriteKnowledge(out); return true;
        case StorySection::WatchLists: return WriteWatches(out);
        case StorySection::StoryState: return WriteStoryState(out);
        case StorySection::NamePools: {
            SavePiece pools;
            SaveShipNamePools(pools.bytes);
            out.push_back(std::move(pools));
            return true;
        }
    }
    // Reached only for a section value that none of the cases name.
    return false;
}

bool ReadStorySection(StorySection section, SavePieceSource& in) {
    switch (section) {
        case StorySection::Contracts: return ReadContracts(in);
        case StorySection::News: return ReadNews(in);
        case StorySection::Economy: return ReadEconomy(in);
        case StorySection::PlotTree: return ReadPlotTree(in);
        case StorySection::Knowledge: return ReadKnowledge(in);
        case StorySection::WatchLists: return ReadWatches(in);
        case StorySection::StoryState: return ReadStoryState(in);
        case StorySection::NamePools: return ReadNamePools(in);
    }
    return false;
}

PLOT* FindSavedPlot(int32_t serial) {
    // 0 stands for no plot, so it must not match a plot whose serial happens to be 0.
    if (serial == 0) return nullptr;
    if (PLOT* found = FindInTree(&RootPlot(), serial)) return found;
    for (ListEntry* e : Entries(ContractDatabase()))
        if (PLOT* found = FindInTree(static_cast<ContractEntry*>(e)->Plot(), serial)) return found;
    return nullptr;
}

// A reference to plot 17 stays 17 if that plot is in the tree or under a contract, and becomes 0
// otherwise. The answer depends on what is loaded at the time of the call.
int32_t ResolveSavedPlotSerial(int32_t serial) { return FindSavedPlot(serial) ? serial : 0; }

void SetEconomySaveFunctions(EconomySaveFunction save, EconomyLoadFunction load) {
    g_economySave = save;
    g_economyLoad = load;
}
