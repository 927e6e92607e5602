// The settings at start-up and at a normal exit, and the command line as a settings text.
#include "foundation/settings.h"

#include <cstring>

namespace {

bool HasBlank(const char* s) {
    for (; *s; ++s)
        if (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') return true;
    return false;
}

// The GameSpy masters and key as quorvane.cfg gave them: they lie outside the block and its save
// image, so the ones the command line or the `config` file set for a run are not saved.
struct SavedGameSpyStrings {
    char masters[13][65];
    char key[7];
};
SavedGameSpyStrings g_savedGameSpy{};
static_assert(sizeof g_savedGameSpy.masters == sizeof SeparateSettingStrings::gamespy_masters);
static_assert(sizeof g_savedGameSpy.key == sizeof SeparateSettingStrings::gamespy_key);

void SwapGameSpyStrings(SeparateSettingStrings& live) {
    SavedGameSpyStrings kept;
    std::memcpy(kept.masters, live.gamespy_masters, sizeof kept.masters);
    std::memcpy(kept.key, live.gamespy_key, sizeof kept.key);
    std::memcpy(live.gamespy_masters, g_savedGameSpy.masters, sizeof kept.masters);
    std::memcpy(live.gamespy_key, g_savedGameSpy.key, sizeof kept.key);
    g_savedGameSpy = kept;
}

}  // namespace

void ReadSettingsAtStart(std::string_view commandLine) {
    SeparateSettingStrings& separate = SeparateSettings();
    separate.load_game[0] = '\0';
    separate.config[0] = '\0';
    separate.ip[0] = '\0';
    for (auto& master : separate.gamespy_masters) master[0] = '\0';
    separate.gamespy_key[0] = '\0';
    LiveSettings() = DefaultSettings();

    SettingsTable table;
    table.ReadFile(kSettingsFileName);
    // What is saved at exit is fixed here: the command line and the config file are for this run.
    SaveImage() = LiveSettings();
    std::memcpy(g_savedGameSpy.masters, separate.gamespy_masters, sizeof g_savedGameSpy.masters);
    std::memcpy(g_savedGameSpy.key, separate.gamespy_key, sizeof g_savedGameSpy.key);
    if (!commandLine.empty()) table.Parse(commandLine);
    if (separate.config[0] != '\0') table.ReadFile(separate.config);
}

bool WriteSettingsAtExit() {
    const SettingsBlock kept = LiveSettings();
    LiveSettings() = SaveImage();
    SwapGameSpyStrings(SeparateSettings());
    bool written = false;
    {
        SettingsTable table;
        written = table.WriteFile(kSettingsFileName);
    }
    SwapGameSpyStrings(SeparateSettings());
    LiveSettings() = kept;
    return written;
}

std::string BuildCommandLineText(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (!text.empty()) text += (arg[0] == '+') ? '\n' : ' ';
        const bool quote = arg[0] == '\0' || HasBlank(arg);
        if (quote) text += '"';
        text += arg;
        if (quote) text += '"';
    }
    return text;
}
