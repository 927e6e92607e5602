#pragma once
// What other subsystems may use of the story, contracts, characters and stations. For now: the
// game's news record, which the server frame sends to a player asking for the news.
#include <cstddef>
#include <cstdint>

// Headline slots of the news record.
constexpr int kNewsHeadlines = 211;

#pragma pack(push, 1)
// The news record (1,266 bytes): one per server game, saved whole; the client builds its own
// copy from message 124.
struct NewsRecord {
    uint8_t active[kNewsHeadlines];   // 0: 1 when the headline is posted
    int32_t postedAt[kNewsHeadlines]; // 211: game time of posting
    uint8_t factions[kNewsHeadlines]; // 1055: bit 0 Earth, bit 1 Mars, bit 2 everybody else
};
#pragma pack(pop)

static_assert(offsetof(NewsRecord, postedAt) == 211);
static_assert(offsetof(NewsRecord, factions) == 1055);
static_assert(sizeof(NewsRecord) == 1266);

// The running game's news record. Until the story keeps headlines, no headline is posted.
const NewsRecord& GetNewsRecord();
// Clears the active bytes and the faction bits; the times stay.
void ClearNewsHeadlines(NewsRecord& record);
