// The three static key tables, the settings block with its two images, and the separate
// string settings.
#include "foundation/settings.h"

#include <cstring>

#include "foundation/scramble.h"

namespace {

// Binds the text keys of the settings to the memory they set. Each table row holds a key's limits,
// its default and a pointer into g_live or to a variable outside it, so code that walks the tables
// reads and writes the real settings with no further mapping. MakeDefaults turns the same pointers
// into offsets and fills a separate block with the defaults, which g_live and g_save both receive
// during static initialisation. Once quorvane.cfg has been read, g_save takes a copy of g_live,
// and at exit it stands in for g_live while the file is written.
SettingsBlock g_live{};
// No table row points here, so parsing never changes this image. A change made to g_live during
// the run reaches the file only if it is made here too.
SettingsBlock g_save{};
// These strings lie outside the block, so copying or resetting a SettingsBlock leaves them as they
// are. That is why the start-up empties several of them itself and the exit swaps the GameSpy ones
// separately.
SeparateSettingStrings g_separate{};

// Entry i of a values array belongs to entry i of the names array after it. Lookups compare the
// stored numbers, so the order of the pairs is free. The names are written to quorvane.cfg, and
// after a rename the old word in an existing file goes to the number parser, where it reads as 0.
constexpr int32_t kNoYesValues[] = {0, 1};
constexpr const char* kNoYesNames[] = {"no", "yes"};
// For game_deathmatch_arena the text solar_system matches index 2 and stores 2, and a stored 2 is
// written back as the same word.
constexpr int32_t kArenaValues[] = {0, 1, 2};
constexpr const char* kArenaNames[] = {"bounded", "not_bounded", "solar_system"};
constexpr int32_t kGameTypeValues[] = {0, 1, 2};
constexpr const char* kGameTypeNames[] = {"melee", "story", "free"};
constexpr int32_t kMeleeTypeValues[] = {0, 1};
constexpr const char* kMeleeTypeNames[] = {"deathmatch", "hockey"};
constexpr int32_t kRendererValues[] = {0, 1, 2};
constexpr const char* kRendererNames[] = {"glide", "d3d", "opengl"};
// The names stay tied to the constants if those are renumbered, but the limits 0 and 2 and the
// default 1 in the net_dedicatedserver row are plain numbers and then have to be adapted by hand.
constexpr int32_t kServerModeValues[] = {kServerInGame, kServerNo, kServerConsole};
constexpr const char* kServerModeNames[] = {"in_game", "no", "console"};

// Holds borrowed pointers that Named copies into the rows, so the arrays behind them must live as
// long as the tables do.
struct NamedSet {
    const int32_t* values;
    const char* const* names;
    // Has to equal the length of both arrays, because the name lookups use it as their only loop
    // bound.
    int32_t count;
};
// All the no/yes keys share this set, so changing a name here changes the text accepted and
// written for each of them.
constexpr NamedSet kNoYes{kNoYesValues, kNoYesNames, 2};
constexpr NamedSet kArena{kArenaValues, kArenaNames, 3};
constexpr NamedSet kGameType{kGameTypeValues, kGameTypeNames, 3};
constexpr NamedSet kMeleeType{kMeleeTypeValues, kMeleeTypeNames, 2};
constexpr NamedSet kRenderer{kRendererValues, kRendererNames, 3};
constexpr NamedSet kServerMode{kServerModeValues, kServerModeNames, 3};

// A key with named values is written quoted.
constexpr SettingDef Named(const char* name, int32_t lo, int32_t hi, NamedSet set, int32_t* target,
                           int32_t initial, uint8_t saved) {
    // The limits arrive low first, but SettingDef takes the maximum first. Both are int32_t, so a
    // swapped pair would compile and spoil the clamping. A matching name is stored without a range
    // check, while a number is held to the limits: for gfx_renderer the text 7 becomes 2 and is
    // later written as opengl.
    return SettingDef{1, saved, name, hi, lo, set.values, set.names, set.count, target, initial};
}
constexpr SettingDef Plain(const char* name, int32_t lo, int32_t hi, int32_t* target, int32_t initial,
                           uint8_t saved) {
    // A count of 0 keeps the name lookups from touching the two null pointers, so the text goes
    // straight to the number parser and the number is written without quotes. The limits apply to
    // parsed text; the initial value is stored as given.
    return SettingDef{0, saved, name, hi, lo, nullptr, nullptr, 0, target, initial};
}

// File order. `host` is a second, unsaved key for the game port (for the command line).
const SettingDef kIntegerDefs[] = {
    Plain("snd_dialog", 0, 64, &g_live.snd_dialog, 64, 1),
    Named("gfx_menu_animation", 0, 1, kNoYes, &g_live.gfx_menu_animation, 1, 1),
    Named("snd_music", 0, 1, kNoYes, &g_live.snd_music, 1, 1),
    Named("snd_sound", 0, 1, kNoYes, &g_live.snd_sound, 1, 1),
    Named("gfx_no_textures", 0, 1, kNoYes, &g_live.gfx_no_textures, 0, 1),
    Named("gfx_shading", 0, 1, kNoYes, &g_live.gfx_shading, 1, 1),
    Named("gfx_transparency", 0, 1, kNoYes, &g_live.gfx_transparency, 8, 1),
    Named("gfx_lensflares", 0, 1, kNoYes, &g_live.gfx_lensflares, 1, 1),
    Named("gfx_nebula", 0, 1, kNoYes, &g_live.gfx_nebula, 1, 1),
    Named("gfx_detailscannermodel", 0, 1, kNoYes, &g_live.gfx_detailscannermodel, 1, 1),
    Named("gfx_polyplanets", 0, 1, kNoYes, &g_live.gfx_polyplanets, 0, 1),
    Named("gfx_hudcentermarker", 0, 1, kNoYes, &g_live.gfx_hudcentermarker, 1, 1),
    Named("gfx_hudvelocitylines", 0, 1, kNoYes, &g_live.gfx_hudvelocitylines, 1, 1),
    Named("gfx_hudshiptrails", 0, 1, kNoYes, &g_live.gfx_hudshiptrails, 1, 1),
    Named("gfx_depth_buffer", 0, 1, kNoYes, &g_live.gfx_depth_buffer, 1, 1),
    Named("gfx_triple_buffer", 0, 1, kNoYes, &g_live.gfx_triple_buffer, 1, 1),
    Named("gfx_bilinear_filter", 0, 1, kNoYes, &g_live.gfx_bilinear_filter, 1, 1),
    Named("gfx_trilinear_filter", 0, 1, kNoYes, &g_live.gfx_trilinear_filter, 0, 1),
    Named("gfx_mipmap", 0, 1, kNoYes, &g_live.gfx_mipmap, 0, 1),
    Named("gfx_antialias", 0, 1, kNoYes, &g_live.gfx_antialias, 0, 1),
    Named("gfx_paltextures", 0, 1, kNoYes, &g_live.gfx_paltextures, 0, 1),
    Named("gfx_specular", 0, 1, kNoYes, &g_live.gfx_specular, 1, 1),
    Named("game_forcefeedback", 0, 1, kNoYes, &g_live.game_forcefeedback, 1, 1),
    Named("playtest", 0, 1, kNoYes, &g_live.playtest, 0, 1),
    Named("devplot", 0, 1, kNoYes, &g_live.devplot, 0, 1),
    Named("godmode", 0, 1, kNoYes, &g_live.godmode, 0, 1),
    Named("gfx_high_detail", 0, 1, kNoYes, &g_live.gfx_high_detail, 1, 1),
    Named("game_deathmatch_arena", 0, 3, kArena, &g_live.game_deathmatch_arena, 0, 1),
    Named("game_type", 0, 3, kGameType, &g_live.game_type, 0, 1),
    Named("game_melee_type", 0, 2, kMeleeType, &g_live.game_melee_type, 0, 1),
    Named("gfx_renderer", 0, 2, kRenderer, &g_live.gfx_renderer, 0, 1),
    Plain("snd_realtime_voice_amp", 16, 4112, &g_live.snd_realtime_voice_amp, 1080, 1),
    Plain("game_flightrecord_buffer", 524288, 4194304, &g_live.game_flightrecord_buffer, 4194304, 1),
    Plain("game_difficulty", 0, 100, &g_live.game_difficulty, 75, 1),
    Plain("game_max_stored_players", 0, 64, &g_live.game_max_stored_players, 4, 1),
    Plain("snd_music_vol", 0, 64, &g_live.snd_music_vol, 37, 1),
    Plain("snd_sound_vol", 0, 64, &g_live.snd_sound_vol, 51, 1),
    Plain("game_mouse_sens", 1, 64, &g_live.game_mouse_sens, 32, 1),
    Plain("game_forcefeedback_strength", 0, 32, &g_live.game_forcefeedback_strength, 8, 1),
    Plain("gfx_starfield", 0, 100, &g_live.gfx_starfield, 100, 1),
    Plain("gfx_shrapnel", 0, 100, &g_live.gfx_shrapnel, 100, 1),
    Plain("net_max_players", 0, 64, &g_live.net_max_players, 16, 1),
    Plain("net_game_port", 0, 65535, &g_live.net_game_port, 12287, 1),
    Plain("net_gamespy_port", 0, 65535, &g_live.net_gamespy_port, 12286, 1),
    Plain("net_gamespy_region", 0, 12, &g_live.net_gamespy_region, 0, 1),
    Plain("gfx_custom_color_red1", 0, 255, &g_live.gfx_custom_color_red1, 0, 1),
    Plain("gfx_custom_color_green1", 0, 255, &g_live.gfx_custom_color_green1, 0, 1),
    Plain("gfx_custom_color_blue1", 0, 255, &g_live.gfx_custom_color_blue1, 0, 1),
    Plain("gfx_custom_color_red2", 0, 255, &g_live.gfx_custom_color_red2, 0, 1),
    Plain("gfx_custom_color_green2", 0, 255, &g_live.gfx_custom_color_green2, 0, 1),
    Plain("gfx_custom_color_blue2", 0, 255, &g_live.gfx_custom_color_blue2, 0, 1),
    Plain("gfx_custom_color_red3", 0, 255, &g_live.gfx_custom_color_red3, 0, 1),
    Plain("gfx_custom_color_green3", 0, 255, &g_live.gfx_custom_color_green3, 0, 1),
    Plain("gfx_custom_color_blue3", 0, 255, &g_live.gfx_custom_color_blue3, 0, 1),
    Plain("game_ship", 0, 100, &g_live.game_ship, 0, 1),
    Plain("game_deathmatch_points", 0, 1000, &g_live.game_deathmatch_points, 0, 1),
    Plain("game_deathmatch_time", 0, 1000, &g_live.game_deathmatch_time, 0, 1),
    Plain("game_deathmatch_teams", 0, 8, &g_live.game_deathmatch_teams, 0, 1),
    Plain("game_hockey_points", 0, 1000, &g_live.game_hockey_points, 0, 1),
    Plain("game_hockey_time", 0, 1000, &g_live.game_hockey_time, 0, 1),
    Plain("game_deathmatch_ai_ships", 0, 8, &g_live.game_deathmatch_ai_ships, 2, 1),
    Plain("game_physics", 0, 100, &g_live.game_physics, 100, 1),
    Plain("game_stick_dead_zone", 0, 100, &g_live.game_stick_dead_zone, 10, 1),
    Plain("game_resolution_bitdepth", 0, 32, &g_live.game_resolution_bitdepth, 0, 1),
    Plain("game_max_ship_value", 0, 2000000000, &g_live.game_max_ship_value, 0, 1),
    Plain("host", 0, 65535, &g_live.net_game_port, 12287, 0),
    Plain("gfx_videocard", 0, 5, &g_live.gfx_videocard, 0, 1),
    Plain("snd_cd_title_start", 0, 32, &g_live.music_start_tracks[kMusicTitle], 2, 1),
    Plain("snd_cd_title_end", 0, 32, &g_live.music_end_tracks[kMusicTitle], 0, 1),
    Plain("snd_cd_pregame_start", 0, 32, &g_live.music_start_tracks[kMusicPregame], 2, 1),
    Plain("snd_cd_pregame_end", 0, 32, &g_live.music_end_tracks[kMusicPregame], 0, 1),
    Plain("snd_cd_ingame_start", 0, 32, &g_live.music_start_tracks[kMusicIngame], 3, 1),
    Plain("snd_cd_ingame_end", 0, 32, &g_live.music_end_tracks[kMusicIngame], 4, 1),
    Plain("snd_cd_commbase_start", 0, 32, &g_live.music_start_tracks[kMusicCommbase], 3, 1),
    Plain("snd_cd_commbase_end", 0, 32, &g_live.music_end_tracks[kMusicCommbase], 0, 1),
    Plain("snd_cd_milbase_start", 0, 32, &g_live.music_start_tracks[kMusicMilbase], 3, 1),
    Plain("snd_cd_milbase_end", 0, 32, &g_live.music_end_tracks[kMusicMilbase], 0, 1),
    Plain("snd_cd_cruiser_start", 0, 32, &g_live.music_start_tracks[kMusicCruiser], 3, 1),
    Plain("snd_cd_cruiser_end", 0, 32, &g_live.music_end_tracks[kMusicCruiser], 0, 1),
    Plain("snd_cd_pirate_start", 0, 32, &g_live.music_start_tracks[kMusicPirate], 3, 1),
    Plain("snd_cd_pirate_end", 0, 32, &g_live.music_end_tracks[kMusicPirate], 0, 1),
    Plain("snd_cd_trainbase_start", 0, 32, &g_live.music_start_tracks[kMusicTrainbase], 2, 1),
    Plain("snd_cd_trainbase_end", 0, 32, &g_live.music_end_tracks[kMusicTrainbase], 0, 1),
    Plain("snd_cd_credits_start", 0, 32, &g_live.music_start_tracks[kMusicCredits], 3, 1),
    Plain("snd_cd_credits_end", 0, 32, &g_live.music_end_tracks[kMusicCredits], 0, 1),
    Named("snd_disable", 0, 1, kNoYes, &g_live.snd_disable, 0, 1),
    Named("snd_force_softmix", 0, 1, kNoYes, &g_live.snd_force_softmix, 0, 1),
    Named("gfx_career_tinting", 0, 1, kNoYes, &g_live.gfx_career_tinting, 0, 1),
    Named("net_player_immobilize", 0, 1, kNoYes, &g_live.net_player_immobilize, 50, 1),
    Plain("game_foreground_priority", 0, 100, &g_live.game_foreground_priority, 1, 1),
    Named("game_introplayed", 0, 1, kNoYes, &g_live.game_introplayed, 5, 1),
    Named("game_mouse_dga", 0, 1, kNoYes, &g_live.game_mouse_dga, 0, 1),
    Named("net_dedicatedserver", 0, 2, kServerMode, &g_live.net_dedicatedserver, 1, 1),
};
// Adding or dropping a row stops the build until this number follows. Where two rows share a
// target, as net_game_port and host do, just one has the saved flag, so the value appears once in
// the file.
static_assert(sizeof(kIntegerDefs) / sizeof(kIntegerDefs[0]) == 93, "92 integer keys and the server mode");

// The maximum stands before the minimum here too. Both keys are held to 1.0 through 2.3: the text
// 3 is stored as 2.3, and a word that is no number reads as 0 and is raised to 1.0. The named
// columns are empty, so the name lookup finds nothing.
const FloatSettingDef kFloatDefs[] = {
    {0, 1, "gfx_gamma", 2.3f, 1.0f, nullptr, nullptr, 0, &g_live.gfx_gamma, 1.24f},
    {0, 1, "gfx_capture_gamma", 2.3f, 1.0f, nullptr, nullptr, 0, &g_live.gfx_capture_gamma, 1.226667f},
};

// `name` and `hostname` are unsaved second keys of the ship name and the server name.
const StringSettingDef kStringDefs[] = {
    {1, 1, "net_server_name", 40, g_live.net_server_name, "Unnamed server"},
    {1, 1, "game_player_character_name", 30, g_live.game_player_character_name, "Jax Orlen"},
    {1, 1, "game_player_ship_name", 30, g_live.game_player_ship_name, "Aurora"},
    {1, 0, "name", 30, g_live.game_player_ship_name, "Aurora"},
    {1, 0, "hostname", 40, g_live.net_server_name, "Unnamed server"},
    {1, 0, "config", 80, g_separate.config, ""},
    {1, 0, "connect", 25, g_separate.connect, ""},
    {1, 0, "control_file", 80, g_live.control_file, "quorvane.ctl"},
    {1, 0, "password", 8, g_separate.password, ""},
    {1, 0, "net_default_password", 8, g_DefaultLoginPassword, kDefaultLoginPasswordValue},
    {1, 1, "ip", 64, g_separate.ip, ""},
    {1, 0, "linux_sound_output", 64, g_live.linux_sound_output, "/dev/dsp"},
    {1, 0, "linux_sound_input", 64, g_live.linux_sound_input, "/dev/dsp"},
    {1, 0, "load_game", 100, g_separate.load_game, ""},
    // The GameSpy masters and key are saved as quorvane.cfg gave them (see WriteSettingsAtExit).
    {1, 1, "net_gamespy_master0", 64, g_separate.gamespy_masters[0], ""},
    {1, 1, "net_gamespy_master1", 64, g_separate.gamespy_masters[1], ""},
    {1, 1, "net_gamespy_master2", 64, g_separate.gamespy_masters[2], ""},
    {1, 1, "net_gamespy_master3", 64, g_separate.gamespy_masters[3], ""},
    {1, 1, "net_gamespy_master4", 64, g_separate.gamespy_masters[4], ""},
    {1, 1, "net_gamespy_master5", 64, g_separate.gamespy_masters[5], ""},
    {1, 1, "net_gamespy_master6", 64, g_separate.gamespy_masters[6], ""},
    {1, 1, "net_gamespy_master7", 64, g_separate.gamespy_masters[7], ""},
    {1, 1, "net_gamespy_master8", 64, g_separate.gamespy_masters[8], ""},
    {1, 1, "net_gamespy_master9", 64, g_separate.gamespy_masters[9], ""},
    {1, 1, "net_gamespy_master10", 64, g_separate.gamespy_masters[10], ""},
    {1, 1, "net_gamespy_master11", 64, g_separate.gamespy_masters[11], ""},
    {1, 1, "net_gamespy_master12", 64, g_separate.gamespy_masters[12], ""},
    {1, 1, "net_gamespy_key", 6, g_separate.gamespy_key, ""},
};
// The number in a string row is the longest text accepted, without its terminating zero, so the
// target needs one byte more: 64 for a GameSpy master goes with 65 bytes, and 6 for the key with
// 7.
static_assert(sizeof(kStringDefs) / sizeof(kStringDefs[0]) == 28, "28 string keys");

// Where a definition's target lies in the live block, or -1 for a separate variable.
ptrdiff_t OffsetInBlock(const void* target) {
    // The rows hold addresses inside g_live. Another SettingsBlock has the same layout, so the
    // distance from the start of g_live finds the same field there.
    const char* base = reinterpret_cast<const char*>(&g_live);
    const char* p = static_cast<const char*>(target);
    // The end is exclusive and the first field has offset 0, so callers must test for at >= 0 and
    // not for a nonzero result. A target in g_separate gives -1.
    if (p < base || p >= base + sizeof(SettingsBlock)) return -1;
    return p - base;
}

// Uses just the addresses and initial values in the rows, not what g_live holds at the time, so
// the result is the same even after the live settings have changed.
SettingsBlock MakeDefaults() {
    SettingsBlock d;
    // Fields that no row covers keep this zero, and so do any padding bytes.
    std::memset(&d, 0, sizeof d);
    char* base = reinterpret_cast<char*>(&d);
    for (const SettingDef& k : kIntegerDefs) {
        const ptrdiff_t at = OffsetInBlock(k.target);
        // The field may be unaligned in the packed block, so its bytes are copied instead of
        // assigned through an int32_t pointer. When rows share a field the later one wins: host
        // comes after net_game_port, and both give 12287, so the order makes no difference as long
        // as the two defaults agree.
        if (at >= 0) std::memcpy(base + at, &k.initial, sizeof k.initial);
    }
    for (const FloatSettingDef& k : kFloatDefs) {
        const ptrdiff_t at = OffsetInBlock(k.target);
        if (at >= 0) std::memcpy(base + at, &k.initial, sizeof k.initial);
    }
    // Rows that point into g_separate are passed over, so their initial text is not applied here.
    for (const StringSettingDef& k : kStringDefs) {
        const ptrdiff_t at = OffsetInBlock(k.target);
        // The extra byte is for the terminator, which strncpy adds only if the text is shorter
        // than the count, so an initial text may have at most maxLength characters. Aurora puts 6
        // characters and 25 zeros into the 31 bytes of the ship name.
        if (at >= 0) std::strncpy(base + at, k.initial, static_cast<size_t>(k.maxLength) + 1);
    }
    return d;
}

// The block is built on the first call and then shared. C++ runs the initialiser of a local static
// once, even if several threads arrive together.
const SettingsBlock& Defaults() {
    static const SettingsBlock defaults = MakeDefaults();
    return defaults;
}

// The live block and the save image hold the defaults until the start-up reads the files.
[[maybe_unused]] const bool g_initialised = [] {
    // This has to stay below the tables. Variables of one source file that need run-time
    // initialisation get it in order of definition, so placed higher up this could read rows that
    // are not filled yet.
    g_live = Defaults();
    g_save = Defaults();
    return true;
}();

}  // namespace

// Gives the very object the rows point into. A copy of it is a snapshot that later parsing does
// not touch, which WriteSettingsAtExit relies on to restore the run's values.
SettingsBlock& LiveSettings() { return g_live; }
// ReadSettingsAtStart overwrites the whole image, so a change meant for the file has to be made
// after that call.
SettingsBlock& SaveImage() { return g_save; }
const SettingsBlock& DefaultSettings() { return Defaults(); }
SeparateSettingStrings& SeparateSettings() { return g_separate; }

// `count` must point to an int. The rows are static, so the caller must not free them, and their
// order is the order of the lines in the saved file.
const SettingDef* IntegerSettingDefs(int* count) {
    *count = static_cast<int>(sizeof(kIntegerDefs) / sizeof(kIntegerDefs[0]));
    return kIntegerDefs;
}
// Same contract as for the integer rows; these lines follow the integer ones in the file.
const FloatSettingDef* FloatSettingDefs(int* count) {
    *count = static_cast<int>(sizeof(kFloatDefs) / sizeof(kFloatDefs[0]));
    return kFloatDefs;
}
// The string lines come last in the file. The targets are bare char pointers, so a reader has to
// keep to the row's maxLength.
const StringSettingDef* StringSettingDefs(int* count) {
    *count = static_cast<int>(sizeof(kStringDefs) / sizeof(kStringDefs[0]));
    return kStringDefs;
}
