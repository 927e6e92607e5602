// quorvane.cfg: the exact text written, the round trip, the start-up and exit order (command
// line and config file used for the run but not saved), atomic replacement and the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/settings.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Order, quoting, six decimals and the final line break are all part of the comparison, so a new
// saved key or a changed default must be entered here too. Keys with named values show the name,
// as in net_dedicatedserver "no". A value that has no name is written as its number but keeps the
// quotes, as 8, 50 and 5 do. Of the separate strings ip appears, while password, load_game,
// connect and config do not.
const char kDefaultFile[] =
    "snd_dialog 64\n"
    "gfx_menu_animation \"yes\"\n"
    "snd_music \"yes\"\n"
    "snd_sound \"yes\"\n"
    "gfx_no_textures \"no\"\n"
    "gfx_shading \"yes\"\n"
    "gfx_transparency \"8\"\n"
    "gfx_lensflares \"yes\"\n"
    "gfx_nebula \"yes\"\n"
    "gfx_detailscannermodel \"yes\"\n"
    "gfx_polyplanets \"no\"\n"
    "gfx_hudcentermarker \"yes\"\n"
    "gfx_hudvelocitylines \"yes\"\n"
    "gfx_hudshiptrails \"yes\"\n"
    "gfx_depth_buffer \"yes\"\n"
    "gfx_triple_buffer \"yes\"\n"
    "gfx_bilinear_filter \"yes\"\n"
    "gfx_trilinear_filter \"no\"\n"
    "gfx_mipmap \"no\"\n"
    "gfx_antialias \"no\"\n"
    "gfx_paltextures \"no\"\n"
    "gfx_specular \"yes\"\n"
    "game_forcefeedback \"yes\"\n"
    "playtest \"no\"\n"
    "devplot \"no\"\n"
    "godmode \"no\"\n"
    "gfx_high_detail \"yes\"\n"
    "game_deathmatch_arena \"bounded\"\n"
    "game_type \"melee\"\n"
    "game_melee_type \"deathmatch\"\n"
    "gfx_renderer \"glide\"\n"
    "snd_realtime_voice_amp 1080\n"
    "game_flightrecord_buffer 4194304\n"
    "game_difficulty 75\n"
    "game_max_stored_players 4\n"
    "snd_music_vol 37\n"
    "snd_sound_vol 51\n"
    "game_mouse_sens 32\n"
    "game_forcefeedback_strength 8\n"
    "gfx_starfield 100\n"
    "gfx_shrapnel 100\n"
    "net_max_players 16\n"
    "net_game_port 12287\n"
    "net_gamespy_port 12286\n"
    "net_gamespy_region 0\n"
    "gfx_custom_color_red1 0\n"
    "gfx_custom_color_green1 0\n"
    "gfx_custom_color_blue1 0\n"
    "gfx_custom_color_red2 0\n"
    "gfx_custom_color_green2 0\n"
    "gfx_custom_color_blue2 0\n"
    "gfx_custom_color_red3 0\n"
    "gfx_custom_color_green3 0\n"
    "gfx_custom_color_blue3 0\n"
    "game_ship 0\n"
    "game_deathmatch_points 0\n"
    "game_deathmatch_time 0\n"
    "game_deathmatch_teams 0\n"
    "game_hockey_points 0\n"
    "game_hockey_time 0\n"
    "game_deathmatch_ai_ships 2\n"
    "game_physics 100\n"
    "game_stick_dead_zone 10\n"
    "game_resolution_bitdepth 0\n"
    "game_max_ship_value 0\n"
    "gfx_videocard 0\n"
    "snd_cd_title_start 2\n"
    "snd_cd_title_end 0\n"
    "snd_cd_pregame_start 2\n"
    "snd_cd_pregame_end 0\n"
    "snd_cd_ingame_start 3\n"
    "snd_cd_ingame_end 4\n"
    "snd_cd_commbase_start 3\n"
    "snd_cd_commbase_end 0\n"
    "snd_cd_milbase_start 3\n"
    "snd_cd_milbase_end 0\n"
    "snd_cd_cruiser_start 3\n"
    "snd_cd_cruiser_end 0\n"
    "snd_cd_pirate_start 3\n"
    "snd_cd_pirate_end 0\n"
    "snd_cd_trainbase_start 2\n"
    "snd_cd_trainbase_end 0\n"
    "snd_cd_credits_start 3\n"
    "snd_cd_credits_end 0\n"
    "snd_disable \"no\"\n"
    "snd_force_softmix \"no\"\n"
    "gfx_career_tinting \"no\"\n"
    "net_player_immobilize \"50\"\n"
    "game_foreground_priority 1\n"
    "game_introplayed \"5\"\n"
    "game_mouse_dga \"no\"\n"
    "net_dedicatedserver \"no\"\n"
    "gfx_gamma 1.240000\n"
    "gfx_capture_gamma 1.226667\n"
    "net_server_name \"Unnamed server\"\n"
    "game_player_character_name \"Jax Orlen\"\n"
    "game_player_ship_name \"Aurora\"\n"
    "ip \"\"\n"
    "net_gamespy_master0 \"\"\n"
    "net_gamespy_master1 \"\"\n"
    "net_gamespy_master2 \"\"\n"
    "net_gamespy_master3 \"\"\n"
    "net_gamespy_master4 \"\"\n"
    "net_gamespy_master5 \"\"\n"
    "net_gamespy_master6 \"\"\n"
    "net_gamespy_master7 \"\"\n"
    "net_gamespy_master8 \"\"\n"
    "net_gamespy_master9 \"\"\n"
    "net_gamespy_master10 \"\"\n"
    "net_gamespy_master11 \"\"\n"
    "net_gamespy_master12 \"\"\n"
    "net_gamespy_key \"\"\n";

// Changes the first match only. A text that is not found is a test failure, so an expected file
// cannot silently stay unedited; the second check is needed because std::string::replace throws
// when given npos as its position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each test gets an empty home folder of its own and fresh settings blocks. Plain file names given
// to the settings functions resolve into that folder through QUORVANE_HOME, and ReadText and
// WriteText reach the same files through home_.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qv-settings-XXXXXX";
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to write
        // settings files without its temporary folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // The variable is set before ResetFolders is called, so that folders looked up afterwards
        // can follow the new home.
        setenv("QUORVANE_HOME", home_.c_str(), 1);
        plat::ResetFolders();
        LiveSettings() = DefaultSettings();
        SaveImage() = DefaultSettings();
        std::memset(&SeparateSettings(), 0, sizeof(SeparateSettingStrings));
    }
    void TearDown() override {
        // With an error code remove_all reports a failure there and does not throw out of the
        // tear-down.
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    std::string PathOf(const std::string& name) const { return home_ + "/" + name; }
    // Binary mode keeps the bytes as they are for the exact comparisons. A file that cannot be
    // opened gives an empty string, so the caller's check on the content fails.
    std::string ReadText(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteText(const std::string& name, const std::string& text) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the code under test opens the file.
        std::ofstream(PathOf(name), std::ios::binary) << text;
    }
    // Writes the live values directly, without the exchange with the save image that
    // WriteSettingsAtExit makes, and returns what reached the disk.
    std::string WriteLive() const {
        SettingsTable table;
        EXPECT_TRUE(table.WriteFile(kSettingsFileName));
        return ReadText(kSettingsFileName);
    }
    std::string home_;
};

TEST_F(SettingsFile, DefaultsAreWrittenAsExactText) { EXPECT_EQ(WriteLive(), kDefaultFile); }

// Writing does not clamp but reading does. The defaults 8, 50 and 5 therefore go out as numbers,
// come back as 1 and are written as "yes" the next time. From then on the file must reproduce
// itself exactly.
TEST_F(SettingsFile, RoundTripClampsTheOutOfRangeDefaults) {
    const std::string first = WriteLive();
    LiveSettings() = DefaultSettings();
    SettingsTable table;
    ASSERT_EQ(table.ReadFile(kSettingsFileName), 1);
    EXPECT_EQ(+LiveSettings().gfx_transparency, 1);
    EXPECT_EQ(+LiveSettings().net_player_immobilize, 1);
    EXPECT_EQ(+LiveSettings().game_introplayed, 1);
    EXPECT_FLOAT_EQ(+LiveSettings().gfx_gamma, 1.24f);

    std::string expected = Replace(kDefaultFile, "gfx_transparency \"8\"", "gfx_transparency \"yes\"");
    expected = Replace(expected, "net_player_immobilize \"50\"", "net_player_immobilize \"yes\"");
    expected = Replace(expected, "game_introplayed \"5\"", "game_introplayed \"yes\"");
    const std::string second = WriteLive();
    EXPECT_EQ(second, expected);
    ASSERT_EQ(table.ReadFile(kSettingsFileName), 1);
    EXPECT_EQ(WriteLive(), second);
}

// One value of each kind is changed: named value, number, track array, decimal, string and
// separate string. The whole block is then compared, which covers the variables not set here as
// well.
TEST_F(SettingsFile, EveryVariableSurvivesTheRoundTrip) {
    SettingsBlock& s = LiveSettings();
    s.gfx_transparency = 0;  // the out-of-range defaults would come back clamped
    s.net_player_immobilize = 1;
    s.game_introplayed = 1;
    s.snd_dialog = 5;
    s.game_max_ship_value = 2000000000;
    s.gfx_renderer = 2;
    s.music_end_tracks[kMusicCredits] = 32;
    // 2.25 is exact both in binary and in six decimals, so 2.250000 reads back to the same bits,
    // as memcmp demands.
    s.gfx_capture_gamma = 2.25f;
    std::strcpy(s.net_server_name, "Two  blanks");
    std::strcpy(SeparateSettings().ip, "192.168.1.9");
    const SettingsBlock written = s;
    WriteLive();
    LiveSettings() = DefaultSettings();
    // Without this the check on ip would pass on the value stored before the write.
    std::memset(&SeparateSettings(), 0, sizeof(SeparateSettingStrings));
    SettingsTable table;
    ASSERT_EQ(table.ReadFile(kSettingsFileName), 1);
    // The comparison includes the bytes behind each string's terminator. "Two  blanks" is shorter
    // than "Unnamed server" and leaves that default's last two letters behind it, so the reading
    // must also start from the defaults and leave those bytes alone.
    EXPECT_EQ(std::memcmp(&LiveSettings(), &written, sizeof written), 0);
    EXPECT_STREQ(SeparateSettings().ip, "192.168.1.9");
}

TEST_F(SettingsFile, AliasIsReadButOnlyTheMainKeyIsWritten) {
    SettingsTable table;
    table.Parse("+host 20000");
    const std::string text = table.FormatSavedKeys();
    // The leading line break ties the match to the start of a line, so a longer key that merely
    // ends in net_game_port would not satisfy it.
    EXPECT_NE(text.find("\nnet_game_port 20000\n"), std::string::npos);
    EXPECT_EQ(text.find("host "), std::string::npos);
    EXPECT_EQ(text.find("hostname"), std::string::npos);
}

// ReadFile answers 0 for a missing file and 1 for one it has read. The caller keeps the block it
// had, here the defaults.
TEST_F(SettingsFile, MissingFileReadsAsZeroAndChangesNothing) {
    SettingsTable table;
    EXPECT_EQ(table.ReadFile("absent.cfg"), 0);
    EXPECT_EQ(std::memcmp(&LiveSettings(), &DefaultSettings(), sizeof(SettingsBlock)), 0);
}

// The save image holds the state after quorvane.cfg, and the later sources change the live block
// only. snd_dialog goes from the default 64 to 40 by the settings file and to 10 by extra.cfg: the
// run uses 10, the exit writes 40.
TEST_F(SettingsFile, CommandLineAndConfigFileAreUsedButNotSaved) {
    WriteText(kSettingsFileName, "snd_music \"yes\"\nnet_game_port 12000\nsnd_dialog 40\n");
    WriteText("extra.cfg", "snd_dialog 10\ngame_physics 30\n");
    // The name of the config file arrives in the command line itself, so that text has to be
    // parsed before extra.cfg can be opened. Pairs may be separated by a line break or a blank.
    ReadSettingsAtStart("+snd_music no\n+net_game_port 20000 +config extra.cfg");

    EXPECT_EQ(+LiveSettings().snd_music, 0);
    EXPECT_EQ(+LiveSettings().net_game_port, 20000);
    EXPECT_EQ(+LiveSettings().snd_dialog, 10);
    EXPECT_EQ(+LiveSettings().game_physics, 30);
    EXPECT_EQ(+SaveImage().snd_music, 1);
    EXPECT_EQ(+SaveImage().net_game_port, 12000);
    EXPECT_EQ(+SaveImage().snd_dialog, 40);

    ASSERT_TRUE(WriteSettingsAtExit());
    const std::string text = ReadText(kSettingsFileName);
    EXPECT_NE(text.find("snd_music \"yes\"\n"), std::string::npos);
    EXPECT_NE(text.find("net_game_port 12000\n"), std::string::npos);
    EXPECT_NE(text.find("snd_dialog 40\n"), std::string::npos);
    // The settings file never mentioned game_physics, so the default 100 is written and not the 30
    // from extra.cfg.
    EXPECT_NE(text.find("game_physics 100\n"), std::string::npos);
    // The live block is put back after the write.
    EXPECT_EQ(+LiveSettings().snd_music, 0);
    EXPECT_EQ(+LiveSettings().net_game_port, 20000);
}

// Start-up must reset everything first. A config name left over from before would pull in
// stale.cfg and give 3, and a block that was not reset would keep 1; the expected 64 rules out
// both.
TEST_F(SettingsFile, StartUpClearsLeftoversAndWritesIpWithItsLiveValue) {
    WriteText("stale.cfg", "snd_dialog 3\n");
    std::strcpy(SeparateSettings().config, "stale.cfg");
    std::strcpy(SeparateSettings().load_game, "old");
    LiveSettings().snd_dialog = 1;
    ReadSettingsAtStart("");
    EXPECT_EQ(+LiveSettings().snd_dialog, 64);
    EXPECT_STREQ(SeparateSettings().load_game, "");

    // The save image is a SettingsBlock and has no place for ip, which is a separate string. A
    // command line ip is therefore written to the file, unlike net_game_port or snd_music.
    ReadSettingsAtStart("+ip 10.1.2.3");
    ASSERT_TRUE(WriteSettingsAtExit());
    EXPECT_NE(ReadText(kSettingsFileName).find("ip \"10.1.2.3\"\n"), std::string::npos);
}

// These strings are in the separate block like ip, yet they follow the rule of the save image, so
// the settings file's values must be kept aside during the run. Master 5 comes from the command
// line and is written empty; the key is zzzzzz for the run and Ab3dE6 in the file.
TEST_F(SettingsFile, GameSpyMastersAndKeyAreSavedAsTheSettingsFileGaveThem) {
    WriteText(kSettingsFileName, "net_gamespy_master3 \"master.example.net\"\nnet_gamespy_key \"Ab3dE6\"\n");
    WriteText("extra.cfg", "net_gamespy_key \"zzzzzz\"\n");
    ReadSettingsAtStart("+net_gamespy_master5 other.example.net +config extra.cfg");
    EXPECT_STREQ(SeparateSettings().gamespy_masters[3], "master.example.net");
    EXPECT_STREQ(SeparateSettings().gamespy_masters[5], "other.example.net");
    EXPECT_STREQ(SeparateSettings().gamespy_key, "zzzzzz");

    ASSERT_TRUE(WriteSettingsAtExit());
    const std::string text = ReadText(kSettingsFileName);
    EXPECT_NE(text.find("net_gamespy_master3 \"master.example.net\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("net_gamespy_master5 \"\"\n"), std::string::npos) << "the command line's is for the run";
    EXPECT_NE(text.find("net_gamespy_key \"Ab3dE6\"\n"), std::string::npos) << "the config file's is for the run";
    // The run's values are put back after the write, and the saved file reads back the same.
    EXPECT_STREQ(SeparateSettings().gamespy_masters[5], "other.example.net");
    EXPECT_STREQ(SeparateSettings().gamespy_key, "zzzzzz");
    ReadSettingsAtStart("");
    EXPECT_STREQ(SeparateSettings().gamespy_masters[3], "master.example.net");
    EXPECT_STREQ(SeparateSettings().gamespy_masters[5], "");
    EXPECT_STREQ(SeparateSettings().gamespy_key, "Ab3dE6");
}

// A change that should last has to be made in both blocks: the live one for the run and the save
// image for the file. game_difficulty is set in both and is saved as 10; game_physics is set in
// the live block only, and the file keeps 100.
TEST_F(SettingsFile, ScreenChangesInTheSaveImageAreWritten) {
    ReadSettingsAtStart("");
    LiveSettings().game_difficulty = 10;
    SaveImage().game_difficulty = 10;
    LiveSettings().game_physics = 5;  // live only: not saved
    ASSERT_TRUE(WriteSettingsAtExit());
    const std::string text = ReadText(kSettingsFileName);
    EXPECT_NE(text.find("game_difficulty 10\n"), std::string::npos);
    EXPECT_NE(text.find("game_physics 100\n"), std::string::npos);
}

TEST_F(SettingsFile, ReplacingKeepsNoTailOfTheOldFile) {
    // The old content is longer than the new text, so writing over it without cutting the file
    // would leave # characters at the end.
    WriteText(kSettingsFileName, std::string(10000, '#'));
    EXPECT_EQ(WriteLive(), kDefaultFile);
}

TEST_F(SettingsFile, FailedWriteIsReportedAndLeavesTheOldFile) {
    SettingsTable table;
    EXPECT_FALSE(table.WriteFile((home_ + "/no-such-folder/quorvane.cfg").c_str()));
    // A folder in the file's place cannot be replaced; it stays as it was.
    fs::create_directory(PathOf("blocked.cfg"));
    // The file inside keeps the folder from being empty, and reading it back shows that the failed
    // replacement removed nothing.
    WriteText("blocked.cfg/inside", "keep");
    EXPECT_FALSE(table.WriteFile("blocked.cfg"));
    EXPECT_EQ(ReadText("blocked.cfg/inside"), "keep");
}

// The program name is dropped, each argument with a leading plus starts a new line, and other
// arguments follow their key after a blank, quoted when empty or holding a blank. "+5" lands on a
// line of its own too, yet it still becomes the value of snd_dialog, because the parser takes a
// line break between key and value as white space.
TEST_F(SettingsFile, CommandLineArgumentsBecomeOneTextPerKey) {
    const char* argv[] = {"quorvane", "+net_dedicatedserver", "console", "+load_game", "",
                          "+net_server_name", "My Server", "+snd_dialog", "+5"};
    const std::string text = BuildCommandLineText(9, argv);
    EXPECT_EQ(text, "+net_dedicatedserver console\n+load_game \"\"\n+net_server_name \"My Server\"\n+snd_dialog\n+5");
    // Gives the empty value something to clear; otherwise the check on load_game could pass
    // without the key being read.
    std::strcpy(SeparateSettings().load_game, "x");
    SettingsTable table;
    table.Parse(text);
    EXPECT_EQ(+LiveSettings().net_dedicatedserver, kServerConsole);
    EXPECT_STREQ(SeparateSettings().load_game, "");
    EXPECT_STREQ(LiveSettings().net_server_name, "My Server");
    EXPECT_EQ(+LiveSettings().snd_dialog, 5);
}

// The quote inside the value spoils its line, and the parser resumes at the next one. That is why
// keys must start on lines of their own: joined by blanks, +snd_dialog 5 would be skipped along
// with the bad pair.
TEST_F(SettingsFile, BadCommandLineArgumentCostsOnlyItsPair) {
    const char* argv[] = {"quorvane", "+net_server_name", "a\"b", "+snd_dialog", "5"};
    SettingsTable table;
    table.Parse(BuildCommandLineText(5, argv));
    EXPECT_STREQ(LiveSettings().net_server_name, "Unnamed server");
    EXPECT_EQ(+LiveSettings().snd_dialog, 5);
}

// A locale whose decimal separator is a comma; built into a temporary folder when the system
// has none installed.
bool UseCommaLocale(const std::string& folder) {
    // setlocale returns null for a locale that is not installed. The first success stays active
    // for the whole process, so the caller has to restore the C locale.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name)) return true;
    // The locale is built in the test's home folder, which TearDown deletes. The output is
    // discarded because the exit status is enough: on failure the caller skips the test.
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    // The C library searches LOCPATH while loading a locale. It is needed for the next call only,
    // so it is removed again whether or not that call succeeds.
    setenv("LOCPATH", folder.c_str(), 1);
    const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

// Both directions run under the comma locale: writing must give 1.240000 and not 1,240000, and
// reading must not stop at the point and turn 1.5 into 1.
TEST_F(SettingsFile, NumbersUseThePointWhateverTheLocale) {
    if (!UseCommaLocale(home_)) GTEST_SKIP() << "no locale with a decimal comma";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const std::string text = WriteLive();
    SettingsTable table;
    table.Parse("gfx_gamma 1.5");
    const float gamma = LiveSettings().gfx_gamma;
    // The results are stored first and the C locale restored before they are checked, so that
    // later tests in the process do not inherit the comma.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, kDefaultFile);
    EXPECT_FLOAT_EQ(gamma, 1.5f);
}

}  // namespace
