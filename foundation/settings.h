#pragma once
// The program's options: one packed block of settings variables ending in the key binding table,
// its defaults image and save image, the key tables that name every variable, and the reader and
// writer of settings texts (quorvane.cfg, a further file named by `config`, the command line).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Key binding table: 95 actions x 4 bindings x 5 bytes, at the end of the settings block.
constexpr int kBindingActions = 95;
constexpr int kBindingsPerAction = 4;
constexpr int kBindingBytes = 5;
constexpr int kBindingCount = kBindingActions * kBindingsPerAction;   // 380
constexpr int kBindingTableBytes = kBindingCount * kBindingBytes;     // 1,900

// Music groups, the index into the start and end track arrays of the block.
enum MusicGroup : int {
    kMusicTitle = 0,
    kMusicPregame,
    kMusicIngame,
    kMusicCommbase,
    kMusicMilbase,
    kMusicCruiser,
    kMusicPirate,
    kMusicTrainbase,
    kMusicCredits,
    kMusicGroupCount  // 9
};
constexpr int kMusicTrackSlots = 32;

// Server modes held by `net_dedicatedserver`.
enum ServerMode : int32_t { kServerInGame = 0, kServerNo = 1, kServerConsole = 2 };

#pragma pack(push, 1)
// Every settings variable, in its fixed order and without gaps; integers and floats are
// little-endian 4-byte values, strings zero-terminated arrays of their maximum length plus one.
struct SettingsBlock {
    int32_t snd_dialog;
    int32_t snd_realtime_voice_amp;
    int32_t game_flightrecord_buffer;
    int32_t game_difficulty;
    int32_t game_max_stored_players;
    int32_t gfx_menu_animation;
    int32_t snd_disable;
    int32_t snd_force_softmix;
    int32_t snd_music;
    int32_t snd_music_vol;
    int32_t snd_sound;
    int32_t snd_sound_vol;
    int32_t game_mouse_sens;
    int32_t game_forcefeedback_strength;
    int32_t gfx_no_textures;
    int32_t gfx_shading;
    int32_t gfx_transparency;
    float gfx_gamma;
    int32_t gfx_lensflares;
    int32_t gfx_nebula;
    int32_t gfx_detailscannermodel;
    int32_t gfx_polyplanets;
    int32_t gfx_starfield;
    int32_t gfx_shrapnel;
    int32_t gfx_high_detail;
    char net_server_name[41];
    int32_t net_dedicatedserver;  // the server mode (ServerMode)
    int32_t net_max_players;
    int32_t net_game_port;
    int32_t net_gamespy_port;
    int32_t net_gamespy_region;
    char game_player_character_name[31];
    int32_t gfx_custom_color_red1;
    int32_t gfx_custom_color_green1;
    int32_t gfx_custom_color_blue1;
    int32_t gfx_custom_color_red2;
    int32_t gfx_custom_color_green2;
    int32_t gfx_custom_color_blue2;
    int32_t gfx_custom_color_red3;
    int32_t gfx_custom_color_green3;
    int32_t gfx_custom_color_blue3;
    int32_t game_ship;
    char game_player_ship_name[31];
    int32_t game_deathmatch_points;
    int32_t game_deathmatch_time;
    int32_t game_deathmatch_arena;
    int32_t game_deathmatch_teams;
    int32_t game_hockey_points;
    int32_t game_hockey_time;
    int32_t game_melee_type;
    int32_t game_deathmatch_ai_ships;
    int32_t game_type;
    int32_t game_physics;
    int32_t gfx_hudcentermarker;
    int32_t gfx_hudvelocitylines;
    int32_t gfx_hudshiptrails;
    int32_t game_stick_dead_zone;
    int32_t gfx_depth_buffer;
    int32_t gfx_triple_buffer;
    int32_t gfx_bilinear_filter;
    int32_t gfx_trilinear_filter;
    int32_t gfx_mipmap;
    int32_t gfx_antialias;
    int32_t gfx_paltextures;
    int32_t game_resolution_bitdepth;
    int32_t gfx_specular;
    int32_t game_max_ship_value;
    int32_t gfx_renderer;
    int32_t game_forcefeedback;
    int32_t gfx_videocard;
    int32_t playtest;
    int32_t devplot;
    int32_t godmode;
    char control_file[81];
    // Start and end track of each music group (MusicGroup index; slots 9..31 have no key).
    int32_t music_start_tracks[kMusicTrackSlots];
    int32_t music_end_tracks[kMusicTrackSlots];
    // Used by the network start-up for the local bind address; no key reaches it.
    uint32_t net_bind_address;
    char linux_sound_output[65];
    char linux_sound_input[65];
    int32_t gfx_career_tinting;
    int32_t net_player_immobilize;
    int32_t game_foreground_priority;
    float gfx_capture_gamma;
    int32_t game_introplayed;
    int32_t game_mouse_dga;
    // 95 actions x 4 bindings of 5 bytes; its meaning belongs to the controls code.
    uint8_t bindings[kBindingTableBytes];
};
#pragma pack(pop)

// Size of the variables before the binding table, and of the whole block.
constexpr size_t kSettingsVariablesBytes = 878;
constexpr size_t kSettingsBlockBytes = kSettingsVariablesBytes + kBindingTableBytes;  // 2,778
static_assert(sizeof(SettingsBlock) == kSettingsBlockBytes, "settings block layout");
static_assert(offsetof(SettingsBlock, bindings) == kSettingsVariablesBytes, "bindings end the block");
static_assert(offsetof(SettingsBlock, net_server_name) == 100, "settings block layout");
static_assert(offsetof(SettingsBlock, control_file) == 383, "settings block layout");
static_assert(offsetof(SettingsBlock, net_bind_address) == 720, "settings block layout");

// The string settings kept outside the block (neither image covers them); they start empty.
struct SeparateSettingStrings {
    char load_game[101];
    char ip[65];
    char connect[26];
    char config[81];
    char password[9];
    // The GameSpy master server's host name of each region (net_gamespy_region) and the
    // validation key that answers a master's challenge; empty: no heartbeat is sent.
    char gamespy_masters[13][65];
    char gamespy_key[7];
};

// The live block: what the program uses.
SettingsBlock& LiveSettings();
// The save image: what is written to quorvane.cfg at a normal exit. Screens that change a
// setting for good write it here as well as into the live block.
SettingsBlock& SaveImage();
// The defaults image: every variable's default and an all-zero binding table.
const SettingsBlock& DefaultSettings();
// The separate string settings (load_game, ip, connect, config, password).
SeparateSettingStrings& SeparateSettings();
// The binding table of the live block (kBindingTableBytes bytes).
inline uint8_t* LiveBindingTable() { return LiveSettings().bindings; }

// Static definition of an integer (T = int32_t) or float (T = float) key.
template <typename T>
struct BasicSettingDef {
    uint8_t quote;                  // 1: the value is written in double quotes
    uint8_t saved;                  // 1: written to quorvane.cfg
    const char* name;
    T maximum;
    T minimum;
    const int32_t* namedValues;     // values of the named values
    const char* const* valueNames;  // their names
    int32_t namedCount;
    T* target;                      // the variable
    T initial;                      // the default (copied into the defaults image)
};
using SettingDef = BasicSettingDef<int32_t>;
using FloatSettingDef = BasicSettingDef<float>;

// Static definition of a string key.
struct StringSettingDef {
    uint8_t quote;
    uint8_t saved;
    const char* name;
    int32_t maxLength;  // characters, without the closing zero byte
    char* target;       // array of maxLength + 1 bytes
    const char* initial;
};

// The static key tables, in file order (integer keys end with `net_dedicatedserver`).
const SettingDef* IntegerSettingDefs(int* count);
const FloatSettingDef* FloatSettingDefs(int* count);
const StringSettingDef* StringSettingDefs(int* count);

// Run-time entry of an integer or float key.
template <typename T>
struct BasicSettingEntry {
    uint8_t quote;
    char name[32];  // empty when the static name has 32 or more characters
    uint8_t saved;
    T maximum;
    T minimum;
    T* target;
    int32_t namedCount;
    const int32_t* namedValues;
    const char* const* valueNames;
};
using SettingEntry = BasicSettingEntry<int32_t>;
using FloatSettingEntry = BasicSettingEntry<float>;

// Run-time entry of a string key.
struct StringSettingEntry {
    uint8_t quote;
    char name[32];
    uint8_t saved;
    uint32_t maxLength;
    char* target;
};

// Longest key and value token the parser takes.
constexpr size_t kSettingKeyMax = 32;
constexpr size_t kSettingValueMax = 256;

// The key tables at run time, pointing into the live block; reads and writes settings texts.
// Made for one job (start-up or exit) and deleted again.
class SettingsTable {
public:
    // Builds the entries from the static definitions (names copied).
    SettingsTable();
    ~SettingsTable();
    SettingsTable(const SettingsTable&) = delete;
    SettingsTable& operator=(const SettingsTable&) = delete;

    // Applies a settings text (white-space separated key/value pairs, keys may carry a leading
    // '+'). A malformed pair (stray double quote, over-long token) is skipped to the end of its
    // line without disturbing the following keys. Always true.
    bool Parse(std::string_view text);
    // Reads and parses a settings file (bare names are in the user folder): 1 when read, 0 when
    // it cannot be read.
    int ReadFile(const char* fileName);
    // Writes every saved key, one line each, replacing the file atomically; false on failure
    // (the previous file is then left whole).
    bool WriteFile(const char* fileName);
    // The text WriteFile writes.
    std::string FormatSavedKeys() const;

    // The parser's value reader: the next value at the cursor into buffer (kSettingValueMax + 1
    // bytes); false at the end of the text. Sets the malformed flag on a bad value.
    bool ReadValue(char* buffer);

    int IntegerCount() const { return intCount_; }
    int FloatCount() const { return floatCount_; }
    int StringCount() const { return stringCount_; }
    const SettingEntry* IntegerEntries() const { return ints_.get(); }
    const FloatSettingEntry* FloatEntries() const { return floats_.get(); }
    const StringSettingEntry* StringEntries() const { return strings_.get(); }

private:
    bool ReadKey(char* buffer);
    void SkipLine();
    void ApplyValue(const char* key, const char* value);

    int intCount_ = 0;
    int floatCount_ = 0;
    int stringCount_ = 0;
    std::unique_ptr<SettingEntry[]> ints_;
    std::unique_ptr<FloatSettingEntry[]> floats_;
    std::unique_ptr<StringSettingEntry[]> strings_;
    // Parser cursor into the text being read.
    const char* cursor_ = nullptr;
    const char* end_ = nullptr;
    bool malformed_ = false;
};

// Start-up: clears load_game, config and ip; copies the defaults image over the live block;
// reads quorvane.cfg; copies the live block into the save image; then applies the command line
// and the file named by `config` (neither of which is saved).
void ReadSettingsAtStart(std::string_view commandLine);
// Exit: writes quorvane.cfg from the save image (the live block is left as it was). False
// when the file could not be written.
bool WriteSettingsAtExit();
// The command line as one settings text: arguments holding white space (or empty ones) are
// put in double quotes, and every argument that starts with '+' begins a new line so that a
// malformed pair costs only itself.
std::string BuildCommandLineText(int argc, const char* const* argv);

// Settings file name.
constexpr const char* kSettingsFileName = "quorvane.cfg";
