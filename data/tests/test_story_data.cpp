// The story texts and tables of the data set: every headline slot has its text, the tracking
// texts take the fields the log rows fill, and the keyed record table reads back whole with
// every entry naming a mission note.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "data/tests/data_set.h"
#include "foundation/langtext.h"
#include "story/services.h"

using namespace datacheck;

namespace {

std::string Text(uint32_t group, const char* id) {
    const Bytes* table = TheDataSet().Find(1, group);
    if (!table) return "";
    const TextLookupResult r = FindTextInTable(table->data(), table->size(), id);
    return r.status == TextLookupStatus::kFound && r.text ? r.text : "";
}

int Fields(const std::string& text) {
    int n = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%') {
            if (text[i + 1] != 's') return -1;  // only %s is filled
            ++n;
            ++i;
        }
    return n;
}

TEST(StoryData, EveryHeadlineSlotHasItsText) {
    for (int slot = 0; slot < kHeadlineSlots; ++slot) {
        char id[16];
        std::snprintf(id, sizeof id, "Headline%03d", slot);
        const std::string t = Text(kHeadlineTextGroup, id);
        EXPECT_FALSE(t.empty()) << id;
        EXPECT_NE(t, id) << "headline " << id << " is its own identifier";
        EXPECT_EQ(Fields(t), 0) << id;
    }
}

TEST(StoryData, TrackingTextsTakeTheirFields) {
    struct Case {
        const char* id;
        int fields;
    };
    for (const Case& c : {Case{"VSShip", 0}, Case{"Commander", 0}, Case{"NoTrackInfo", 0}, Case{"JumpLog", 3},
                          Case{"DockLog", 2}, Case{"UndockLog", 2}}) {
        const std::string t = Text(kTrackingTextGroup, c.id);
        EXPECT_FALSE(t.empty()) << c.id;
        EXPECT_EQ(Fields(t), c.fields) << c.id << ": " << t;
    }
}

TEST(StoryData, KeyedRecordsNameMissionNotes) {
    const Bytes* table = TheDataSet().Find(0, kKeyedRecordResource);
    ASSERT_NE(table, nullptr);
    int32_t count = 0;
    ASSERT_GE(table->size(), 4u);
    std::memcpy(&count, table->data(), 4);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t key;
        std::memcpy(&key, table->data() + 4 + 8 * i, 4);
        KeyedEntryList out;
        ASSERT_EQ(LoadKeyedEntryList(table->data(), table->size(), key, out), 0) << key;
        ASSERT_GT(out.count(), 0);
        EXPECT_EQ(out.values[1], out.count());
        for (int e = 0; e < out.count(); ++e) {
            char id[kKeyedEntrySize + 1] = {};
            std::memcpy(id, out.entries.data() + e * kKeyedEntrySize, kKeyedEntrySize);
            EXPECT_TRUE(TextExists(10433, id)) << key << " names " << id;
        }
    }
}

}  // namespace

namespace {

// Every plot of the built archive disassembles, assembles back to the same bytes and opens
// through the validation the game uses; the plots the game start opens are among them.
TEST(StoryData, PlotsOfTheArchiveRoundTripAndOpen) {
    int plots = 0;
    for (const auto& [entry, bytes] : TheDataSet().archives[0].entries) {
        if (bytes.size() < 6 || std::memcmp(bytes.data(), "QVPLOT", 6) != 0) continue;
        std::string text, error;
        ASSERT_TRUE(DisassemblePlot(bytes.data(), bytes.size(), text, &error)) << entry << ": " << error;
        std::vector<uint8_t> again;
        ASSERT_TRUE(AssemblePlot(text, std::to_string(entry), again, &error)) << error;
        EXPECT_EQ(again, bytes) << entry;
        PLOT plot;
        EXPECT_TRUE(plot.OpenBytes(static_cast<int32_t>(entry), bytes.data(), bytes.size(), &error)) << entry << ": " << error;
        ++plots;
    }
    for (uint32_t id : {10191u, 10347u, 10184u, 10181u, 14015u, 10180u, 10363u, 10641u, 10452u, 10195u, 10196u, 10197u,
                        10198u, 10350u})
        EXPECT_NE(TheDataSet().Find(0, id), nullptr) << id;
    EXPECT_GE(plots, 14);
}

}  // namespace
