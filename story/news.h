#pragma once
// News headlines: 211 fixed headline slots that the plots switch on, each stamped with the game
// time of its posting and marked for the factions that may read it, and the client's list of a
// faction's headlines, newest first, unread ones marked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct UniverseCharacter;

constexpr int kNewsHeadlines = 211;
constexpr int kHeadlineSlots = kNewsHeadlines;
constexpr uint32_t kHeadlineTextGroup = 10042;

#pragma pack(push, 1)
// The game's headlines (1,266 bytes, saved whole; the client builds its own from message 124).
struct NewsRecord {
    uint8_t active[kHeadlineSlots];   // 0: 1 posted
    int32_t postedAt[kHeadlineSlots]; // 211: game time of the posting
    uint8_t factions[kHeadlineSlots]; // 1055: bit 0 Earth, bit 1 Mars, bit 2 everybody else
};
#pragma pack(pop)
static_assert(sizeof(NewsRecord) == 1266);
static_assert(offsetof(NewsRecord, postedAt) == 211);
static_assert(offsetof(NewsRecord, factions) == 1055);

// The server game's record (GetNewsRecord for readers).
NewsRecord& ServerNewsRecord();
const NewsRecord& GetNewsRecord();
// Clears the active bytes and faction bits; the times stay.
void ClearNewsHeadlines(NewsRecord& record);
// The faction bit of a career: 7 bit 0, 8 bit 1, any other bit 2.
uint8_t HeadlineFactionBit(int career);
// Adds the career's faction bit to a slot (slots outside 0..210 are ignored).
void SetHeadlineFaction(NewsRecord& record, int slot, int career);
// Marks the slot posted now for the career; false for a slot outside 0..210.
bool MarkHeadlinePosted(NewsRecord& record, int slot, int career, int32_t now);
// Whether a player character is told of a posting for the career: state 4, notices on, and
// the same career (a posting for mercenaries reaches pirates too).
bool WantsHeadlineNotice(const UniverseCharacter& c, int postingCareer);

// One sorted headline of the client's list.
struct NewsEntry {
    uint8_t active;
    int32_t time;
    uint8_t factions;
    int slot;
};
// Newest first, equal times by slot: true when a goes before b.
bool CompareNewsEntries(const NewsEntry& a, const NewsEntry& b);
// The 211 entries of a record in display order.
std::vector<NewsEntry> SortedNewsEntries(const NewsRecord& record);
// One row of the news list and the slot stored with it.
struct NewsRow {
    std::string text;
    int slot;
};
// The headline text of a slot ("Headline%03d" of group 10042 by default).
using HeadlineText = std::function<std::string(int slot)>;
// The row of a slot: "        %-7.7s %s" of the posting's time of day ("%H:%M" of time / 100 +
// epoch as local time) and the headline; the second character "*" while unread.
NewsRow MakeNewsRow(int slot, int32_t time, int32_t epoch, bool read, const HeadlineText& text);
// The rows a client of the career sees: active headlines carrying its faction bit, in order.
std::vector<NewsRow> BuildNewsRows(const NewsRecord& record, const uint8_t readFlags[kHeadlineSlots], int career,
                                   int32_t epoch, const HeadlineText& text = {});

// What the news window's list control "IDC_LIST" is sent to show the rows: 39 (clear), then per
// row 27 (insert the text at the row) and 69 (the slot as the row's data). The toolkit's list
// box takes these once it is built.
struct ListControlMessage {
    int message;
    int row;
    std::string text;
    int data;
};
std::vector<ListControlMessage> NewsListMessages(const std::vector<NewsRow>& rows);
