// The settings text parser: named values, clamping, numbers, quoting, over-long tokens, unknown
// keys, and the shape of the key tables and the defaults image.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "foundation/settings.h"

namespace {

// Parsing writes into the shared blocks that LiveSettings() and SeparateSettings() return, so each
// test must begin from the defaults or it would see values left by the test before. A test hands
// its text to Apply and reads the same blocks back.
class SettingsParse : public ::testing::Test {
protected:
    // The table-driven tests also call this by hand inside their loops, because gtest runs it once
    // per test and not once per case.
    void SetUp() override {
        LiveSettings() = DefaultSettings();
        SaveImage() = DefaultSettings();
        std::memset(&SeparateSettings(), 0, sizeof(SeparateSettingStrings));
    }
    // Each call builds a new table, so what one call leaves for the next within a test sits in the
    // settings blocks. Parse has to return true for malformed text as well: the tests with bad
    // lines come through here too.
    static void Apply(const std::string& text) {
        SettingsTable table;
        EXPECT_TRUE(table.Parse(text));
    }
};

// The reader is a function pointer, so the value is fetched after the parse and not when the table
// is built.
struct IntCase {
    const char* text;
    int32_t (*read)();
    int32_t expected;
};

int32_t Renderer() { return LiveSettings().gfx_renderer; }
int32_t Music() { return LiveSettings().snd_music; }
int32_t Dialog() { return LiveSettings().snd_dialog; }
int32_t VoiceAmp() { return LiveSettings().snd_realtime_voice_amp; }
int32_t MaxShipValue() { return LiveSettings().game_max_ship_value; }
int32_t Transparency() { return LiveSettings().gfx_transparency; }
int32_t GamePort() { return LiveSettings().net_game_port; }
int32_t Physics() { return LiveSettings().game_physics; }
int32_t GameType() { return LiveSettings().game_type; }
int32_t Arena() { return LiveSettings().game_deathmatch_arena; }
int32_t ServerModeValue() { return LiveSettings().net_dedicatedserver; }
// Track numbers sit in arrays indexed by music group, so this key fills one array element and has
// no member of its own.
int32_t IngameEnd() { return LiveSettings().music_end_tracks[kMusicIngame]; }

// 4294967297 is 2^32 + 1; cut to 32 bits it would be 1, a legal snd_dialog, so the expected 64
// means saturation comes first. In "snd_dialog+ 3" the plus is not a leading one, the key is
// unknown and the default 64 stays. In "unknown_key snd_dialog snd_dialog 7" the first snd_dialog
// is swallowed as the unknown key's value and the second is the key.
const IntCase kIntCases[] = {
    // Named values, in any case; a name of another key is not a number.
    {"gfx_renderer OPENGL", Renderer, 2},
    {"gfx_renderer d3d", Renderer, 1},
    {"gfx_renderer yes", Renderer, 0},
    {"SND_MUSIC no", Music, 0},
    {"+snd_music No", Music, 0},
    {"game_type FREE", GameType, 2},
    {"game_deathmatch_arena Solar_System", Arena, 2},
    {"net_dedicatedserver console", ServerModeValue, 2},
    // Numbers are clamped to the key's range.
    {"gfx_renderer 7", Renderer, 2},
    {"gfx_renderer -5", Renderer, 0},
    {"snd_realtime_voice_amp 5", VoiceAmp, 16},
    {"gfx_transparency \"8\"", Transparency, 1},
    {"snd_dialog \"20\"", Dialog, 20},
    // Saturation: a huge number must not wrap before the clamp.
    {"snd_dialog 99999999999999999999999", Dialog, 64},
    {"snd_dialog -99999999999999999999999", Dialog, 0},
    {"snd_dialog 4294967297", Dialog, 64},
    {"game_max_ship_value 99999999999", MaxShipValue, 2000000000},
    // Bad numbers: digits up to the first other character; none gives 0.
    {"gfx_renderer x", Renderer, 0},
    {"snd_dialog 12abc", Dialog, 12},
    {"snd_dialog +12", Dialog, 12},
    {"snd_dialog 0x30", Dialog, 0},
    {"snd_dialog abc", Dialog, 0},
    {"snd_dialog \"\"", Dialog, 0},
    // Key forms: leading plus signs, line breaks as white space, aliases, track arrays.
    {"+++snd_dialog 3", Dialog, 3},
    {"snd_dialog\n\n\t 9", Dialog, 9},
    {"snd_dialog+ 3", Dialog, 64},
    {"host 20000", GamePort, 20000},
    {"snd_cd_ingame_end 31", IngameEnd, 31},
    // A missing value leaves the variable; the last of several settings wins.
    {"game_physics", Physics, 100},
    {"game_physics   \n", Physics, 100},
    {"game_physics 50 game_physics", Physics, 50},
    {"game_physics 50 game_physics 20", Physics, 20},
    // Unknown keys are ignored together with their value.
    {"unknown_key 5 snd_dialog 7", Dialog, 7},
    {"unknown_key snd_dialog snd_dialog 7", Dialog, 7},
};

TEST_F(SettingsParse, IntegerKeysTakeNamedValuesOrClampedNumbers) {
    for (const IntCase& c : kIntCases) {
        // Without this reset the "snd_dialog+ 3" case, which expects the default 64, would read
        // the 9 stored by the case before it.
        SetUp();
        Apply(c.text);
        EXPECT_EQ(c.read(), c.expected) << c.text;
    }
}

struct FloatCase {
    const char* text;
    float expected;
};

// The results show a range of 1.0 to 2.3, and text that gives no number ends at the lower limit.
// 1e999 overflows towards its sign: plus gives 2.3, minus gives 1.0. In 1,9 the comma ends the
// number, so 1 is read. None of the expected values is the default 1.24, so each case shows that
// the variable was written.
const FloatCase kFloatCases[] = {
    {"gfx_gamma 2.0", 2.0f},       {"gfx_gamma 1.5e0", 1.5f},     {"gfx_gamma 9", 2.3f},
    {"gfx_gamma 0.5", 1.0f},       {"gfx_gamma abc", 1.0f},        {"gfx_gamma nan", 1.0f},
    {"gfx_gamma 1e999", 2.3f},     {"gfx_gamma -1e999", 1.0f},     {"GFX_GAMMA \"1.75\"", 1.75f},
    {"gfx_gamma 1,9", 1.0f},
};

TEST_F(SettingsParse, FloatKeysAreClampedDecimals) {
    for (const FloatCase& c : kFloatCases) {
        SetUp();
        Apply(c.text);
        // The unary plus makes a temporary value, so the macro's reference parameter binds to that
        // and not to the member inside the block.
        EXPECT_FLOAT_EQ(+LiveSettings().gfx_gamma, c.expected) << c.text;
    }
}

// Both blanks must survive, and the closing quote must end the value so that the next key on the
// same line is still found.
TEST_F(SettingsParse, QuotedStringsKeepBlanks) {
    Apply("net_server_name \"My  Server\" game_player_character_name Bob");
    EXPECT_STREQ(LiveSettings().net_server_name, "My  Server");
    EXPECT_STREQ(LiveSettings().game_player_character_name, "Bob");
}

TEST_F(SettingsParse, StringsLongerThanTheirMaximumAreIgnored) {
    const std::string forty(40, 'a'), fortyOne(41, 'b');
    Apply("net_server_name " + forty);
    EXPECT_EQ(std::string(LiveSettings().net_server_name), forty);
    Apply("net_server_name \"" + fortyOne + "\"");
    // A string one character too long is dropped whole: had it been cut to fit, forty times b
    // would stand here.
    EXPECT_EQ(std::string(LiveSettings().net_server_name), forty);

    // The limit belongs to the key: password takes 8 characters and refuses 9, where
    // net_server_name takes 40 and refuses 41.
    Apply("password 12345678");
    EXPECT_STREQ(SeparateSettings().password, "12345678");
    Apply("password 123456789");
    EXPECT_STREQ(SeparateSettings().password, "12345678");
}

TEST_F(SettingsParse, AliasesAndSeparateStringsReachTheirVariables) {
    Apply("name Zed HOSTNAME \"Host X\" load_game \"my game\" ip 10.0.0.1 connect host:1 config x.cfg");
    EXPECT_STREQ(LiveSettings().game_player_ship_name, "Zed");
    EXPECT_STREQ(LiveSettings().net_server_name, "Host X");
    EXPECT_STREQ(SeparateSettings().load_game, "my game");
    EXPECT_STREQ(SeparateSettings().ip, "10.0.0.1");
    EXPECT_STREQ(SeparateSettings().connect, "host:1");
    EXPECT_STREQ(SeparateSettings().config, "x.cfg");
    // An empty pair of quotes is a value and clears the string, unlike a missing value, which
    // leaves the variable alone.
    Apply("ip \"\"");
    EXPECT_STREQ(SeparateSettings().ip, "");
}

// The length of the view is the only end the text has. It covers the 12 characters of "snd_dialog
// 7"; a parser that read on would take 77 and clamp it to 64.
TEST_F(SettingsParse, TextNeedNotEndInZero) {
    const char text[] = {'s', 'n', 'd', '_', 'd', 'i', 'a', 'l', 'o', 'g', ' ', '7', '7'};
    SettingsTable table;
    table.Parse(std::string_view(text, 12));  // the second 7 lies beyond the text
    EXPECT_EQ(+LiveSettings().snd_dialog, 7);
}

// A stray quote or an over-long token costs only its own line.
struct MalformedCase {
    // Printed on failure in place of the text, which can hold a zero byte or hundreds of
    // characters.
    const char* what;
    // A std::string, because one case contains a zero byte that would end a C string early.
    std::string text;
};

// The two good lines after each bad one use values other than the defaults 64 and 100. If the
// parser lost its place by one token, keys would be taken for values and at least one default
// would remain.
TEST_F(SettingsParse, MalformedLineIsSkippedWithoutShiftingLaterKeys) {
    // The length 51 counts every character of the zero-byte text, so the part behind the zero is
    // kept. The over-long quoted value is two runs of 150 with a blank between them, 301
    // characters that are too long only when taken as one token.
    const MalformedCase cases[] = {
        {"quote inside a quoted value", "net_server_name \"My \"best\" server\"\nsnd_dialog 7\ngame_physics 20\n"},
        {"unterminated quote", "net_server_name \"unterminated\nsnd_dialog 7\ngame_physics 20\n"},
        {"quote inside a bare value", "net_server_name ab\"c d\"\nsnd_dialog 7\ngame_physics 20\n"},
        {"zero byte in a value", std::string("net_server_name ab\0cd\nsnd_dialog 7\ngame_physics 20\n", 51)},
        {"over-long key", std::string(40, 'k') + " 5\nsnd_dialog 7\ngame_physics 20\n"},
        {"over-long bare value", "net_server_name " + std::string(300, 'v') + "\nsnd_dialog 7\ngame_physics 20\n"},
        {"over-long quoted value",
         "net_server_name \"" + std::string(150, 'v') + " " + std::string(150, 'w') + "\"\nsnd_dialog 7\ngame_physics 20\n"},
    };
    for (const MalformedCase& c : cases) {
        SetUp();
        Apply(c.text);
        EXPECT_STREQ(LiveSettings().net_server_name, "Unnamed server") << c.what;
        EXPECT_EQ(+LiveSettings().snd_dialog, 7) << c.what;
        EXPECT_EQ(+LiveSettings().game_physics, 20) << c.what;
    }
}

// The open quote has no later line break at which parsing could resume, so the end of the text
// must end the bad line, and Parse still returns true.
TEST_F(SettingsParse, MalformedLastLineEndsQuietly) {
    Apply("snd_dialog 7\nnet_server_name \"open");
    EXPECT_EQ(+LiveSettings().snd_dialog, 7);
    EXPECT_STREQ(LiveSettings().net_server_name, "Unnamed server");
}

TEST(SettingsTables, HaveTheDocumentedKeys) {
    SettingsTable table;
    // The counts are literal numbers, so adding or removing a key fails here until they are
    // changed as well.
    ASSERT_EQ(table.IntegerCount(), 93);  // 92 keys and the server mode
    ASSERT_EQ(table.FloatCount(), 2);
    ASSERT_EQ(table.StringCount(), 28);  // 14 and the GameSpy masters and key
    std::set<std::string> names;
    // Names from all three tables go into one set, folded to lower case, because keys match in any
    // case: an integer key and a string key with the same name would clash. The cast is needed
    // because tolower is undefined for negative character values.
    auto add = [&](const char* name) {
        std::string lower(name);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_FALSE(lower.empty());
        EXPECT_TRUE(names.insert(lower).second) << "duplicate key " << name;
    };
    for (int i = 0; i < table.IntegerCount(); ++i) {
        const SettingEntry& e = table.IntegerEntries()[i];
        add(e.name);
        // Keys with named values are written in quotes, plain numbers without. The key host is a
        // second name for net_game_port; leaving it unsaved keeps the port from being written
        // twice.
        EXPECT_EQ(e.quote, e.namedCount > 0 ? 1 : 0) << e.name;
        EXPECT_EQ(e.saved, std::string(e.name) == "host" ? 0 : 1) << e.name;
    }
    for (int i = 0; i < table.FloatCount(); ++i) {
        add(table.FloatEntries()[i].name);
        EXPECT_EQ(table.FloatEntries()[i].quote, 0);
    }
    for (int i = 0; i < table.StringCount(); ++i) {
        add(table.StringEntries()[i].name);
        EXPECT_EQ(table.StringEntries()[i].quote, 1);
    }
}

// The defaults are not passed through the parser's clamp: gfx_transparency is 8 here, while the
// text "8" parses to 1.
TEST(SettingsTables, DefaultsImage) {
    const SettingsBlock& d = DefaultSettings();
    EXPECT_EQ(+d.gfx_transparency, 8);  // outside its range on purpose
    EXPECT_EQ(+d.net_player_immobilize, 50);
    EXPECT_EQ(+d.game_introplayed, 5);
    EXPECT_EQ(+d.net_dedicatedserver, kServerNo);
    EXPECT_EQ(+d.net_game_port, 12287);
    EXPECT_FLOAT_EQ(+d.gfx_capture_gamma, 1.226667f);
    EXPECT_STREQ(d.control_file, "quorvane.ctl");
    EXPECT_STREQ(d.linux_sound_input, "/dev/dsp");
    EXPECT_STREQ(d.game_player_ship_name, "Aurora");
    const int32_t starts[kMusicGroupCount] = {2, 2, 3, 3, 3, 3, 3, 2, 3};
    const int32_t ends[kMusicGroupCount] = {0, 0, 4, 0, 0, 0, 0, 0, 0};
    for (int g = 0; g < kMusicGroupCount; ++g) {
        EXPECT_EQ(+d.music_start_tracks[g], starts[g]) << g;
        EXPECT_EQ(+d.music_end_tracks[g], ends[g]) << g;
    }
    // The arrays are sized by kMusicTrackSlots and not by the number of groups, and slots past the
    // last group must hold zero.
    for (int s = kMusicGroupCount; s < kMusicTrackSlots; ++s) {
        EXPECT_EQ(+d.music_start_tracks[s], 0);
        EXPECT_EQ(+d.music_end_tracks[s], 0);
    }
    EXPECT_EQ(+d.net_bind_address, 0u);
    // ASSERT stops at the first byte that is not zero, so a wrong table gives one message and not
    // one for each byte.
    for (int i = 0; i < kBindingTableBytes; ++i) ASSERT_EQ(d.bindings[i], 0) << i;
}

}  // namespace
