/*
 * Holds the server's headline record in one static object and turns a headline record into the
 * rows of a news list. A posting enters through MarkHeadlinePosted, which sets the active byte,
 * stamps the time and adds a faction bit. For display, BuildNewsRows sorts the slots by time,
 * drops those that are inactive or lack the reader's faction bit, and formats the rest.
 * NewsListMessages then turns the rows into commands for the list control.
 */
#include "story/news.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/langtext.h"
#include "story/characters/characters.h"

namespace {

NewsRecord g_serverNews{};

std::string DefaultHeadlineText(int slot) {
    char id[16];
    std::snprintf(id, sizeof id, "Headline%03d", slot);
    // Slot 7 asks for "Headline007". A missing text comes back null and must become "", since a
    // std::string cannot be built from null.
    const char* text = GetLanguageText(kHeadlineTextGroup, id);
    return text ? text : "";
}

}  // namespace

NewsRecord& ServerNewsRecord() { return g_serverNews; }

const NewsRecord& GetNewsRecord() { return g_serverNews; }

void ClearNewsHeadlines(NewsRecord& record) {
    std::memset(record.active, 0, sizeof record.active);
    std::memset(record.factions, 0, sizeof record.factions);
}

uint8_t HeadlineFactionBit(int career) {
    if (career == 7) return 1;
    if (career == 8) return 2;
    return 4;
}

void SetHeadlineFaction(NewsRecord& record, int slot, int career) {
    if (slot < 0 || slot >= kHeadlineSlots) return;
    // Bits add up: postings for careers 7 and 8 leave 1 | 2 = 3, so both factions read the slot
    // until ClearNewsHeadlines.
    record.factions[slot] = static_cast<uint8_t>(record.factions[slot] | HeadlineFactionBit(career));
}

bool MarkHeadlinePosted(NewsRecord& record, int slot, int career, int32_t now) {
    if (slot < 0 || slot >= kHeadlineSlots) return false;
    record.active[slot] = 1;
    record.postedAt[slot] = now;
    SetHeadlineFaction(record, slot, career);
    return true;
}

bool WantsHeadlineNotice(const UniverseCharacter& c, int postingCareer) {
    if (c.state != 4 || !c.newsNotices) return false;
    return c.career == postingCareer || (postingCareer == 2 && c.career == 1);
}

bool CompareNewsEntries(const NewsEntry& a, const NewsEntry& b) {
    // Halves first, so that times of opposite signs compare without an overflowing difference.
    const int32_t ha = a.time / 2, hb = b.time / 2;
    if (ha != hb) return ha > hb;
    // Needed because halving drops the last bit: 7 and 6 both halve to 3. Equal halves mean close
    // times, so nothing overflows here.
    if (a.time != b.time) return a.time > b.time;
    return a.slot < b.slot;
}

std::vector<NewsEntry> SortedNewsEntries(const NewsRecord& record) {
    std::vector<NewsEntry> entries(kHeadlineSlots);
    for (int s = 0; s < kHeadlineSlots; ++s) entries[s] = {record.active[s], record.postedAt[s], record.factions[s], s};
    std::sort(entries.begin(), entries.end(), CompareNewsEntries);
    return entries;
}

NewsRow MakeNewsRow(int slot, int32_t time, int32_t epoch, bool read, const HeadlineText& text) {
    const std::time_t at = static_cast<std::time_t>(time / 100) + epoch;
    std::tm local{};
    char clock[31] = "";
    // If the conversion fails, clock stays empty and the format pads it to seven blanks, which
    // keeps the headline column aligned.
    if (localtime_r(&at, &local)) std::strftime(clock, sizeof clock, "%H:%M", &local);
    const std::string headline = text ? text(slot) : DefaultHeadlineText(slot);
    char row[512];
    std::snprintf(row, sizeof row, "        %-7.7s %s", clock, headline.c_str());
    // Overwrites one of the eight leading blanks, so read and unread rows line up.
    if (!read) row[1] = '*';
    return {row, slot};
}

std::vector<NewsRow> BuildNewsRows(const NewsRecord& record, const uint8_t readFlags[kHeadlineSlots], int career,
                                   int32_t epoch, const HeadlineText& text) {
    std::vector<NewsRow> rows;
    const uint8_t bit = HeadlineFactionBit(career);
    for (const NewsEntry& e : SortedNewsEntries(record)) {
        if (!e.active || !(e.factions & bit)) continue;
        // The read flag is looked up by slot, because sorting has changed the positions.
        rows.push_back(MakeNewsRow(e.slot, e.time, epoch, readFlags[e.slot] != 0, text));
    }
    return rows;
}

std::vector<ListControlMessage> NewsListMessages(const std::vector<NewsRow>& rows) {
    std::vector<ListControlMessage> out;
    out.push_back({39, 0, "", 0});
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        out.push_back({27, row, rows[i].text, 0});
        // The slot travels as row data because the row number says nothing about which headline it
        // shows.
        out.push_back({69, row, "", rows[i].slot});
    }
    return out;
}
