// The game's news record. Headlines are posted by the plots; until they run, the record holds
// none.
#include "story/services.h"

#include <cstring>

namespace {
NewsRecord g_news{};
}  // namespace

const NewsRecord& GetNewsRecord() { return g_news; }

void ClearNewsHeadlines(NewsRecord& record) {
    std::memset(record.active, 0, sizeof record.active);
    std::memset(record.factions, 0, sizeof record.factions);
}
