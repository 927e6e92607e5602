// The saved-game images of plots, watch lists and the story state.
#include "story/plot/plot_image.h"

#include <cstring>

#include "netgame/services.h"
#include "story/plot/external_events.h"
#include "story/plot/plot.h"
#include "story/plot/story_state.h"
#include "universe/services.h"

namespace {

// Turns plots, watch lists and the story state into byte images and back again. The size
// computation, the writer and the reader of a plot walk the same fields in the same order, so a
// change to one needs the same change in the other two. Readers collect a plot or the watch lists
// in temporaries and replace the live data only after the last check, while the story state is
// copied straight over once its size is known to suffice. Child plots are handled by recursion,
// each as a nested image without file sections.
constexpr int32_t kFixedImageBytes = 1462;
constexpr int kMaxImageDepth = 32;

// Appends the value's bytes as they lie in memory, so the argument's type fixes the width of the
// field in the image. That is why counts are cast to int32_t at the calls.
template <class T>
void Put(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

// A bounds-checked reader.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Once false it stays false and later reads copy nothing, so a run of reads can be tested once
    // at its end.
    bool ok = true;
    bool Bytes(void* out, size_t n) {
        // Compares with the bytes left instead of adding to `at`, because at + n could wrap. With
        // size 10 and at 8, two bytes pass and three are refused; `at` never passes `size`.
        if (!ok || n > size - at) return ok = false;
        if (n) std::memcpy(out, data + at, n);  // a closed plot has no blocks to fill
        at += n;
        return true;
    }
    template <class T>
    bool Get(T& v) {
        return Bytes(&v, sizeof v);
    }
};

}  // namespace

int32_t PLOT::ImageSize(int flags) const {
    // The fixed part has to cover everything that does not vary in length, including the count
    // fields and the one presence byte per child slot, since none of these is added below.
    int64_t size = kFixedImageBytes + static_cast<int64_t>(enableBits.size()) + static_cast<int64_t>(eventIndex.size()) * 2;
    for (const ListEntry* e = ramps.First(); e; e = e->next) size += sizeof(PlotRampPayload);
    // A carried section costs one presence byte, an int32_t length and its data, hence 5 + size. A
    // plot without a file writes only the presence byte.
    for (int s = 0; s < 4; ++s)
        if (flags & (1 << s)) size += HasFile() ? 5 + SectionSize(s) : 1;
    // Children are sized, written and read with flags 0, so their file sections are not in the
    // image and come from the archive on reading.
    for (const PLOT* c : children)
        if (c) size += c->ImageSize(0);
    return static_cast<int32_t>(size);
}

bool PLOT::WriteImage(int flags, std::vector<uint8_t>& out) const {
    // `out` may already hold other data, so the final check measures only the growth from here.
    const size_t start = out.size();
    const int32_t expected = ImageSize(flags);
    Put(out, resourceId);
    Put(out, static_cast<uint8_t>(active));
    Put(out, serial);
    PutBytes(out, alarms, sizeof alarms);
    PutBytes(out, counters, sizeof counters);
    PutBytes(out, variables, sizeof variables);
    PutBytes(out, pointers, sizeof pointers);
    Put(out, clock);
    // Written a second time; the reader restores `active` from this byte and only steps over the
    // first.
    Put(out, static_cast<uint8_t>(active));
    PutBytes(out, objectSlots, sizeof objectSlots);
    PutBytes(out, characterSlots, sizeof characterSlots);
    PutBytes(out, careerToggles, sizeof careerToggles);
    Put(out, static_cast<int32_t>(enableBits.size()));
    PutBytes(out, enableBits.data(), enableBits.size());
    // The length is in bytes, not entries: 10 entries of two bytes give 20.
    Put(out, static_cast<int32_t>(eventIndex.size() * 2));
    PutBytes(out, eventIndex.data(), eventIndex.size() * 2);
    Put(out, returnEvent);
    Put(out, finished);
    PutBytes(out, startQueue, sizeof startQueue);
    int32_t k = 0;
    for (const ListEntry* e = ramps.First(); e; e = e->next) ++k;
    Put(out, k);
    for (ListEntry* e = ramps.First(); e; e = e->next) PutBytes(out, e->Data(), sizeof(PlotRampPayload));
    for (int s = 0; s < 4; ++s) {
        if (!(flags & (1 << s))) continue;
        Put(out, static_cast<uint8_t>(HasFile() ? 1 : 0));
        if (!HasFile()) continue;
        Put(out, SectionSize(s));
        PutBytes(out, copy_.data() + layout_.offset[s], static_cast<size_t>(SectionSize(s)));
    }
    for (const PLOT* c : children) {
        // Empty slots are written too, so that each child returns to the slot it had.
        Put(out, static_cast<uint8_t>(c ? 1 : 0));
        // The child's result is not tested here, but its size is part of `expected`, so a surplus
        // or shortfall in it carries into the total checked below.
        if (c) c->WriteImage(0, out);
    }
    if (static_cast<int64_t>(out.size() - start) != expected) {
        NetLog("Error 227: Data size error! (plot %d image)", static_cast<int>(resourceId));
        return false;
    }
    return true;
}

bool PLOT::ReadImage(int flags, const uint8_t* data, size_t size, size_t& used) {
    // Plots nest a few levels (the root's children and theirs); an image deeper than 32 levels is
    // a damaged file, refused rather than read by ever deeper recursion.
    static int depth = 0;
    if (depth >= kMaxImageDepth) return false;
    // The destructor lowers the depth on every return path, so a refused image does not use up
    // levels for the next read.
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } nested;
    Reader r{data, size};
    PLOT fresh;
    uint16_t id = 0;
    uint8_t active1 = 0, active2 = 0;
    int32_t savedSerial = 0;
    r.Get(id);
    r.Get(active1);
    r.Get(savedSerial);
    // Read aside: opening the file clears the blocks.
    AlarmEntry savedAlarms[kPlotBlockEntries];
    CounterEntry savedCounters[kPlotBlockEntries];
    int32_t savedVariables[kPlotBlockEntries], savedPointers[kPlotBlockEntries];
    r.Bytes(savedAlarms, sizeof savedAlarms);
    r.Bytes(savedCounters, sizeof savedCounters);
    r.Bytes(savedVariables, sizeof savedVariables);
    r.Bytes(savedPointers, sizeof savedPointers);
    int32_t savedClock = 0;
    r.Get(savedClock);
    r.Get(active2);
    uint16_t objects[kPlotSlots], characters[kPlotSlots];
    r.Bytes(objects, sizeof objects);
    r.Bytes(characters, sizeof characters);
    r.Bytes(fresh.careerToggles, sizeof careerToggles);
    // One test covers all the reads so far and stops a short image before the archive is asked for
    // a file.
    if (!r.ok) return false;
    // The file comes from the archive again; the image must fit it.
    if (id != 0 && !fresh.Open(id)) return false;
    int32_t n = 0, m = 0;
    if (!r.Get(n)) return false;
    if (n == 0) fresh.Close();  // saved closed: it stays closed
    // The size comes from the newly opened file, so a difference means the image belongs to
    // another form of it. Passing also proves that n is not negative before the cast below.
    if (n != static_cast<int32_t>(fresh.enableBits.size())) return false;
    r.Bytes(fresh.enableBits.data(), static_cast<size_t>(n));
    if (!r.Get(m) || m != static_cast<int32_t>(fresh.eventIndex.size() * 2)) return false;
    std::vector<uint16_t> index(fresh.eventIndex.size());
    r.Bytes(index.data(), static_cast<size_t>(m));
    // The index is compared, not restored: the events must lie where the archive's file puts them.
    if (!r.ok || index != fresh.eventIndex) return false;
    r.Get(fresh.returnEvent);
    r.Get(fresh.finished);
    r.Bytes(fresh.startQueue, sizeof startQueue);
    int32_t k = 0;
    // Bounds the count by the bytes left before the loop starts, so a damaged count cannot drive
    // it.
    if (!r.Get(k) || k < 0 || static_cast<size_t>(k) > (size - r.at) / sizeof(PlotRampPayload)) return false;
    for (int32_t i = 0; i < k; ++i) {
        PlotRampPayload p;
        r.Get(p);
        AddPlotRampItem(fresh, p);
    }
    for (int s = 0; s < 4; ++s) {
        // The image does not record its flags. The caller must pass the ones used for writing, or
        // section bytes and child bytes are taken for each other.
        if (!(flags & (1 << s))) continue;
        uint8_t present = 0;
        if (!r.Get(present) || present > 1) return false;
        if (!present) continue;
        int32_t bytes = 0;
        // The exact length match keeps the copy below inside this section of the file copy.
        if (!r.Get(bytes) || !fresh.HasFile() || bytes != fresh.SectionSize(s)) return false;
        if (!r.Bytes(fresh.copy_.data() + fresh.layout_.offset[s], static_cast<size_t>(bytes))) return false;
    }
    // Section 0 carries patched arguments: the records must still describe the same events.
    if (fresh.HasFile()) {
        PlotFileLayout check;
        if (!ValidatePlotFile(fresh.copy_.data(), fresh.copy_.size(), check, nullptr)) return false;
    }
    for (int i = 0; i < kPlotChildren; ++i) {
        uint8_t present = 0;
        if (!r.Get(present) || present > 1) return false;
        if (!present) continue;
        auto* child = new PLOT;
        size_t childUsed = 0;
        if (!child->ReadImage(0, data + r.at, size - r.at, childUsed)) {
            delete child;
            return false;
        }
        // The child read from the rest of the data only, so this cannot move past `size`.
        r.at += childUsed;
        child->parent = &fresh;
        fresh.children[i] = child;
    }
    if (!r.ok) return false;
    std::memcpy(fresh.alarms, savedAlarms, sizeof savedAlarms);
    std::memcpy(fresh.counters, savedCounters, sizeof savedCounters);
    std::memcpy(fresh.variables, savedVariables, sizeof savedVariables);
    std::memcpy(fresh.pointers, savedPointers, sizeof savedPointers);
    std::memcpy(fresh.objectSlots, objects, sizeof objects);
    std::memcpy(fresh.characterSlots, characters, sizeof characters);
    fresh.clock = savedClock;
    fresh.active = active2 ? 1 : 0;
    fresh.resourceId = id;
    // Watch records hold the serial of their plot, so restored watches match this plot only if it
    // gets its saved serial back.
    fresh.SetSerial(savedSerial);
    // Up to here only `fresh` was filled, so each refusal above leaves this plot's own fields as
    // they were.
    TakeOver(fresh);
    used = r.at;
    return true;
}

int32_t PlotImageSize(PLOT& plot, int flags) { return plot.ImageSize(flags); }
bool WritePlotImage(PLOT& plot, int flags, std::vector<uint8_t>& out) { return plot.WriteImage(flags, out); }
bool ReadPlotImage(PLOT& plot, int flags, const uint8_t* data, size_t size, size_t& used) {
    return plot.ReadImage(flags, data, size, used);
}

void WriteWatchLists(ExternalEventManager& m, std::vector<uint8_t>& out) {
    for (int l = 0; l < kWatchLists; ++l) {
        Put(out, static_cast<int32_t>(m.List(l).Count()));
        // Written last to first, so that reading (each to the front) gives the same order.
        std::vector<EventWatch*> watches;
        for (ListEntry* e = m.List(l).First(); e; e = e->next) watches.push_back(static_cast<EventWatch*>(e));
        // A list A, B, C is written C, B, A; pushing each to the front on reading yields A, B, C
        // again.
        for (auto it = watches.rbegin(); it != watches.rend(); ++it) {
            Put(out, (*it)->record);
            Put(out, (*it)->active);
        }
    }
}

bool ReadWatchLists(ExternalEventManager& m, const uint8_t* data, size_t size, size_t& used) {
    Reader r{data, size};
    std::vector<std::vector<std::pair<EventWatchRecord, uint8_t>>> lists(kWatchLists);
    constexpr size_t kWatchBytes = sizeof(EventWatchRecord) + 1;
    for (int l = 0; l < kWatchLists; ++l) {
        int32_t count = 0;
        // A record of 16 bytes and its active byte take 17, so with 50 bytes left a count of 2
        // passes and 3 is refused.
        if (!r.Get(count) || count < 0 || static_cast<size_t>(count) > (size - r.at) / kWatchBytes) return false;
        for (int32_t i = 0; i < count; ++i) {
            EventWatchRecord w;
            uint8_t active = 0;
            r.Get(w);
            r.Get(active);
            lists[static_cast<size_t>(l)].emplace_back(w, active ? 1 : 0);
        }
    }
    if (!r.ok) return false;
    for (int l = 0; l < kWatchLists; ++l) {
        // The old watches go only after all lists have been read, so a bad image leaves them in
        // place.
        m.List(l).DeleteAll();
        for (const auto& [w, active] : lists[static_cast<size_t>(l)]) {
            auto* watch = new EventWatch(w);
            watch->active = active;
            m.List(l).PushFront(watch);
        }
    }
    used = r.at;
    return true;
}

void WriteStoryStateImage(std::vector<uint8_t>& out) {
    // Without a story state the image is all zeros apart from the field values filled in below.
    ServerStoryState image{};
    if (const ServerStoryState* s = StoryState()) image = *s;
    std::memset(image.heads, 0, sizeof image.heads);
    // The story field is the universe tick's radiation source.
    const RadiationSource& field = ServerRadiationSource();
    // An id of 40000 is stored as -25536, and the reader's cast to uint16_t gives 40000 again.
    image.fieldObject = static_cast<int16_t>(field.objectId);
    // The fraction is dropped: a strength of 2.7 is saved as 2.
    image.fieldStrength = static_cast<int32_t>(field.strength);
    image.fieldRadius = field.range;
    Put(out, image);
}

bool ReadStoryStateImage(const uint8_t* data, size_t size) {
    ServerStoryState* s = StoryState();
    if (!s || !data || size < sizeof(ServerStoryState)) return false;
    // The image holds zeros for the heads, so the live ones are set aside and put back around the
    // copy.
    uint8_t heads[sizeof s->heads];
    std::memcpy(heads, s->heads, sizeof heads);
    std::memcpy(s, data, sizeof(ServerStoryState));
    std::memcpy(s->heads, heads, sizeof heads);
    // The writer takes these three values from the source and not from the state, so the source
    // must be restored too.
    RadiationSource& field = ServerRadiationSource();
    field.objectId = static_cast<uint16_t>(s->fieldObject);
    field.strength = static_cast<float>(s->fieldStrength);
    field.range = s->fieldRadius;
    return true;
}
