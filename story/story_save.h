#pragma once
// The story records of a saved game, as the saved-game sections hold them: the news record
// (section 8), the tracking records (section 13: a count, then 742 bytes each, in list order)
// and the six ship-name pools (section 14: per pool its count, cursor and names of 30 bytes).
// The character table, its count and the relations matrix are written by the saved-game code
// through CharacterTable, CharacterCount and CharacterRelations.
#include <cstddef>
#include <cstdint>
#include <vector>

struct NewsRecord;
class trackingInfo;

void SaveNewsSection(const NewsRecord& record, std::vector<uint8_t>& out);
// false when the section is not exactly one record (nothing changed).
bool LoadNewsSection(const uint8_t* data, size_t size, NewsRecord& record);

void SaveTrackingSection(const trackingInfo& info, std::vector<uint8_t>& out);
// Replaces the database's records; false (nothing changed) for a bad count or size.
bool LoadTrackingSection(const uint8_t* data, size_t size, trackingInfo& info);

void SaveShipNamePools(std::vector<uint8_t>& out);
// false (nothing changed) when a count or cursor is outside its pool or the size is wrong.
bool LoadShipNamePools(const uint8_t* data, size_t size);
