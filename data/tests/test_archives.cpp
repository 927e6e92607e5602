// The built archives open, every entry unpacks, and every resource the code requires is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "data/tests/data_set.h"
#include "engine/texture.h"
#include "foundation/fixed.h"
#include "platform/files.h"
#include "tools/datagen/action_names.h"
#include "media/services.h"

using namespace datacheck;

// The loader stops an archive at its first bad entry, so the problem text names one failure even
// when several entries are damaged.
TEST(DataArchives, AllSixOpenAndEveryEntryUnpacks) {
    for (int a = 0; a < 6; ++a) {
        const LoadedArchive& arc = TheDataSet().archives[a];
        EXPECT_TRUE(arc.opened) << kArchiveNames[a];
        EXPECT_EQ(arc.problem, "") << kArchiveNames[a];
        EXPECT_FALSE(arc.entries.empty()) << kArchiveNames[a];
    }
}

TEST(DataArchives, EveryRequiredResourceExists) {
    const auto lines = ReadListFile("required_ids.txt");
    // A missing list file reads as no lines, and the loop below would then pass without checking
    // anything.
    ASSERT_GT(lines.size(), 20u);
    for (const auto& w : lines) {
        ASSERT_GE(w.size(), 2u);
        const uint32_t entry = uint32_t(std::stoul(w[1]));
        // The first word is T for a texture or else an archive number; the second is the entry
        // number. A texture found in archive 3 meets both conditions, while one found only in
        // archive 5 must also be in 2 or 4.
        if (w[0] == "T") {
            const auto& s = TheDataSet();
            EXPECT_TRUE(s.Find(3, entry) || s.Find(5, entry)) << "texture " << entry << " for OpenGL / Direct3D";
            EXPECT_TRUE(s.Find(2, entry) || s.Find(3, entry) || s.Find(4, entry)) << "texture " << entry << " for Glide";
            continue;
        }
        const int archive = std::stoi(w[0]);
        const Bytes* b = TheDataSet().Find(archive, entry);
        // A missing entry ends the test here, because the next line reads through the pointer; an
        // empty one is reported and the loop goes on.
        ASSERT_NE(b, nullptr) << "archive " << archive << " entry " << entry;
        EXPECT_FALSE(b->empty()) << "archive " << archive << " entry " << entry << " is empty (answered as null)";
    }
}

TEST(DataArchives, TrigTablesAreTheGeneratedOnes) {
    // The tables are generated again and compared byte for byte, so a change to the generator
    // without rebuilt data fails here.
    for (bool cosine : {false, true}) {
        const Bytes* b = TheDataSet().Find(0, cosine ? kCosineTableResource : kSineTableResource);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->size(), size_t(kTrigTableBytes));
        Bytes expected(kTrigTableBytes);
        GenerateTrigTableBytes(cosine, expected.data());
        EXPECT_EQ(*b, expected) << (cosine ? "cosine" : "sine");
    }
}

TEST(DataArchives, FixedSizeTablesHaveTheirSizes) {
    struct Case { uint32_t entry; size_t size; bool atLeast; };
    // Sizes are exact byte counts, such as 60 * 720 = 43,200 for entry 620. Only entry 3000 is
    // given a minimum and may be longer.
    const Case cases[] = {{620, 60 * 720, false}, {621, 60 * 65, false}, {3000, 1031, true},
                          {10145, 8 * 73, false}, {10146, 9 * 948, false}, {10147, 8 * 45, false}};
    for (const Case& c : cases) {
        const Bytes* b = TheDataSet().Find(0, c.entry);
        ASSERT_NE(b, nullptr) << c.entry;
        if (c.atLeast) {
            EXPECT_GE(b->size(), c.size) << c.entry;
        } else {
            EXPECT_EQ(b->size(), c.size) << c.entry;
        }
    }
}

TEST(DataArchives, ScrambleTableIsNotDegenerate) {
    const Bytes* b = TheDataSet().Find(0, 3000);
    ASSERT_NE(b, nullptr);
    // Each byte value that occurs sets its flag to 1, so the sum is the number of different
    // values, at most 256. A constant table would give 1.
    int distinct[256] = {};
    for (uint8_t x : *b) distinct[x] = 1;
    int n = 0;
    for (int d : distinct) n += d;
    EXPECT_GT(n, 200);  // random bytes, not a constant or a short cycle
}

class DefaultBindings : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test sees an unread file.
    // The size is not checked here, so the tests that index the table assert it first.
    void SetUp() override {
        auto file = plat::ReadWholeFile(std::string(QV_DATA_DIR) + "/quorvane.ctl");
        ASSERT_TRUE(file.has_value());
        ctl_ = *file;
    }
    // Binding slot of an action: {modifier device, modifier input, device, input, invert}.
    const uint8_t* Binding(int action, int slot) const { return &ctl_[size_t(action * 4 + slot) * 5]; }
    // Looks in all four slots, so the order of an action's bindings does not matter. A key that
    // needs a modifier does not count, since the modifier device must be 0.
    bool HasKey(int action, uint8_t code) const {
        for (int s = 0; s < 4; ++s)
            if (Binding(action, s)[2] == 253 && Binding(action, s)[3] == code && Binding(action, s)[0] == 0) return true;
        return false;
    }
    std::vector<uint8_t> ctl_;
};

TEST_F(DefaultBindings, IsExactlyTheBindingTable) {
    // 1,900 bytes are 95 actions of four slots of five bytes each.
    EXPECT_EQ(ctl_.size(), 1900u);
}

TEST_F(DefaultBindings, BindingsArePackedAtTheFrontOfEachAction) {
    ASSERT_EQ(ctl_.size(), 1900u);
    for (int a = 0; a < kActionCount; ++a) {
        bool ended = false;
        for (int s = 0; s < 4; ++s) {
            const uint8_t* b = Binding(a, s);
            // Device 0 marks an empty slot. Once one is seen, the later slots of the action must
            // be empty too: used, used, empty, empty passes, while used, empty, used fails at slot
            // 2.
            if (b[2] == 0) ended = true;
            else EXPECT_FALSE(ended) << "action " << a << " slot " << s << " follows an empty slot";
            EXPECT_NE(b[0], 254) << "device code 254 would be rewritten on load";
        }
    }
}

TEST_F(DefaultBindings, UsualKeysDriveTheShip) {
    ASSERT_EQ(ctl_.size(), 1900u);
    struct Case { const char* action; uint8_t code; };
    // An action listed twice must have both keys among its slots, not just one of them.
    const Case cases[] = {{"PitchDown", 0xC8}, {"PitchUp", 0xD0}, {"YawLeft", 0xCB}, {"YawRight", 0xCD},
                          {"PitchDown", 0x48}, {"PitchUp", 0x50}, {"YawLeft", 0x4B}, {"YawRight", 0x4D},
                          {"FireWeapon", 0x39}, {"Escape", 0x01}, {"SelectWeapon", 0x1C},
                          {"IncThrust", 0x0D}, {"IncThrust", 0x4E}, {"DecThrust", 0x0C}, {"DecThrust", 0x4A},
                          {"ThrusterForward", 0x11}, {"StopShip", 0x0E}, {"ClosestTarget", 0x15}};
    for (const Case& c : cases) {
        // Stays -1 when no action has the name, which the assertion below catches before Binding
        // could be given a negative index.
        int action = -1;
        for (int a = 1; a < kActionCount; ++a)
            if (std::strcmp(ActionName(a), c.action) == 0) action = a;
        ASSERT_GT(action, 0) << c.action;
        EXPECT_TRUE(HasKey(action, c.code)) << c.action << " on key " << int(c.code);
    }
}

// An absolute throttle axis is read every frame, and an absent stick reads as its middle: bound by
// default it would hold the throttle there against the throttle keys.
TEST_F(DefaultBindings, TheThrottleAxisIsLeftToTheKeys) {
    ASSERT_EQ(ctl_.size(), 1900u);
    int action = -1;
    for (int a = 1; a < kActionCount; ++a)
        if (std::strcmp(ActionName(a), "ThrustLevel") == 0) action = a;
    ASSERT_GT(action, 0);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(Binding(action, s)[2], 0) << "slot " << s;
}

TEST(DefaultBindingsSource, ActionNamesMatchTheGamesTable) {
    // Fatal, because the loop indexes the generator's names up to the game's count and could run
    // past their end if the two differed.
    ASSERT_EQ(datagen::kBindingActions, kActionCount);
    for (int a = 0; a < kActionCount; ++a) EXPECT_STREQ(datagen::kActionNames[a], ActionName(a)) << a;
}

namespace {

// The maps of a texture resource: the resource itself, or each map of a multi-map resource.
std::vector<const Lu_TextureMap*> MapsOf(const Bytes& b) {
    std::vector<const Lu_TextureMap*> maps;
    // The size test comes first so that a short resource is never read past its end. A resource
    // with this mark is itself one map and is asked for with id 0.
    if (b.size() >= 8 && std::memcmp(b.data(), "LTX0", 4) == 0) {
        if (const Lu_TextureMap* m = FindTextureMap(b.data(), b.size(), 0)) maps.push_back(m);
        return maps;
    }
    // Map numbers start at 1 and sit in the upper 16 bits of the id: 0x10000, then 0x20000. The
    // bound keeps the shift within 32 bits. The first number without a map ends the list, so maps
    // after a gap would not be seen.
    for (uint32_t n = 1; n < 0x10000; ++n) {
        const Lu_TextureMap* m = FindTextureMap(b.data(), b.size(), n << 16);
        if (!m) break;
        maps.push_back(m);
    }
    return maps;
}

// v & (v - 1) clears the lowest set bit, leaving 0 for 64 but 64 for 96. The lower bound is needed
// because 0 would pass that test as well.
bool PowerOfTwoUpTo256(int32_t v) { return v >= 1 && v <= 256 && (v & (v - 1)) == 0; }

}  // namespace

// The archives the Glide device reads hold only shapes and formats it can download, and every
// palettized map names its palette by an id derived from it.
TEST(DataArchives, GlideArchivesHoldDownloadableMapsWithPaletteIds) {
    const auto& s = TheDataSet();
    // Kept in both directions, so that one id cannot name two palettes and one palette cannot go
    // under two ids, across all three archives together.
    std::map<int32_t, std::vector<uint8_t>> palettes;
    std::map<std::vector<uint8_t>, int32_t> ids;
    for (int archive : {2, 3, 4}) {
        ASSERT_TRUE(s.archives[archive].opened) << kArchiveNames[archive];
        for (const auto& [entry, bytes] : s.archives[archive].entries) {
            const auto maps = MapsOf(bytes);
            EXPECT_FALSE(maps.empty()) << kArchiveNames[archive] << " " << entry;
            for (const Lu_TextureMap* m : maps) {
                const int32_t w = m->width, h = m->height, large = std::max(w, h);
                // Only the larger side is tested as a power of two; a ratio of 1, 2, 4 or 8 then
                // makes the smaller side one too. 256x32 passes, 256x16 does not.
                const bool ratio = w == h || w == 2 * h || w == 4 * h || w == 8 * h || h == 2 * w || h == 4 * w ||
                                   h == 8 * w;
                EXPECT_TRUE(PowerOfTwoUpTo256(large) && ratio)
                    << kArchiveNames[archive] << " " << entry << ": " << w << "x" << h;
                EXPECT_TRUE(m->pixelFormat == kLuPixel8 || m->pixelFormat == kLuPixel565)
                    << kArchiveNames[archive] << " " << entry;
                if (m->pixelFormat != kLuPixel8) continue;
                EXPECT_NE(m->paletteId, 0) << kArchiveNames[archive] << " " << entry;
                // Copied out so that palettes are compared by content rather than by address.
                const std::vector<uint8_t> palette(m->palette(), m->palette() + 1024);
                // emplace leaves an existing element alone and returns it, so a repeated id is
                // compared with the palette first seen under it.
                auto [it, fresh] = palettes.emplace(m->paletteId, palette);
                EXPECT_TRUE(fresh || it->second == palette) << "palette id " << m->paletteId << " names two palettes";
                auto [at, first] = ids.emplace(palette, m->paletteId);
                EXPECT_TRUE(first || at->second == m->paletteId) << "one palette under two ids";
            }
        }
    }
    // Counts distinct palette ids, not maps: any number of maps sharing a palette add one.
    EXPECT_LT(palettes.size(), 1279u);
}
