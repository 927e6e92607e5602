#include "story/story_save.h"

#include <cstring>
#include <memory>

#include "story/characters/names.h"
#include "story/characters/story_tables.h"
#include "story/news.h"
#include "story/tracking.h"

namespace {

void PutI32(std::vector<uint8_t>& out, int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

bool GetI32(const uint8_t* data, size_t size, size_t& at, int32_t& v) {
    if (size < 4 || at > size - 4) return false;
    std::memcpy(&v, data + at, 4);
    at += 4;
    return true;
}

}  // namespace

void SaveNewsSection(const NewsRecord& record, std::vector<uint8_t>& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), p, p + sizeof record);
}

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
    if (static_cast<uint64_t>(count) * sizeof(TrackingRecordFields) != size - at) return false;
    std::vector<trackingRecord*> loaded;
    for (int32_t i = 0; i < count; ++i) {
        auto* r = new trackingRecord("", "");
        std::memcpy(&r->fields, data + at, sizeof r->fields);
        at += sizeof r->fields;
        r->fields.shipName[kTrackingNameLength - 1] = 0;
        r->fields.secondName[kTrackingNameLength - 1] = 0;
        if (r->fields.ringIndex >= kTrackingRingSize) r->fields.ringIndex = 0;
        loaded.push_back(r);
    }
    info.ReplaceAll(loaded);
    return true;
}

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
    auto loaded = std::make_unique<ShipNamePool[]>(kShipNamePools);
    size_t at = 0;
    for (int p = 0; p < kShipNamePools; ++p) {
        int32_t count, cursor;
        if (!GetI32(data, size, at, count) || !GetI32(data, size, at, cursor)) return false;
        if (count < 0 || count > kMaxPoolNames || cursor < 0 || (count > 0 && cursor >= count) || (count == 0 && cursor != 0))
            return false;
        if (static_cast<uint64_t>(count) * kShipNameLength > size - at) return false;
        loaded[p].count = count;
        loaded[p].cursor = cursor;
        for (int i = 0; i < count; ++i) {
            std::memcpy(loaded[p].names[i], data + at, kShipNameLength);
            loaded[p].names[i][kShipNameLength - 1] = 0;
            at += kShipNameLength;
        }
    }
    if (at != size) return false;
    for (int p = 0; p < kShipNamePools; ++p) ShipNamePools()[p] = loaded[p];
    return true;
}

// The least form of the story's sections: what the running story holds of news and ship names,
// the counted sections as an empty count, the rest absent. Reading mirrors it.
bool WriteStorySection(StorySection section, SavePieces& out) {
    switch (section) {
        case StorySection::Contracts:
        case StorySection::Knowledge: {
            SavePiece count;
            PutI32(count.bytes, 0);
            out.push_back(std::move(count));
            return true;
        }
        case StorySection::News: {
            SavePiece news;
            SaveNewsSection(ServerNewsRecord(), news.bytes);
            out.push_back(std::move(news));
            return true;
        }
        case StorySection::NamePools: {
            SavePiece pools;
            SaveShipNamePools(pools.bytes);
            out.push_back(std::move(pools));
            return true;
        }
        default:
            return true;
    }
}

bool ReadStorySection(StorySection section, SavePieceSource& in) {
    switch (section) {
        case StorySection::Contracts:
        case StorySection::Knowledge: {
            int32_t count = -1;
            return in.ReadRaw(&count, 4) && count == 0;
        }
        case StorySection::News: {
            std::vector<uint8_t> bytes(sizeof(NewsRecord));
            return in.ReadRaw(bytes.data(), bytes.size()) && LoadNewsSection(bytes.data(), bytes.size(), ServerNewsRecord());
        }
        case StorySection::NamePools: {
            // Per pool a count and a cursor, then the names.
            std::vector<uint8_t> bytes;
            for (int p = 0; p < kShipNamePools; ++p) {
                int32_t head[2];
                if (!in.ReadRaw(head, sizeof head)) return false;
                if (head[0] < 0 || head[0] > kMaxPoolNames) return false;
                const size_t at = bytes.size();
                bytes.resize(at + sizeof head + static_cast<size_t>(head[0]) * kShipNameLength);
                std::memcpy(bytes.data() + at, head, sizeof head);
                if (!in.ReadRaw(bytes.data() + at + sizeof head, static_cast<size_t>(head[0]) * kShipNameLength)) return false;
            }
            return LoadShipNamePools(bytes.data(), bytes.size());
        }
        default:
            return true;
    }
}
