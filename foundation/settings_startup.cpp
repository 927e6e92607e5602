// The settings at start-up and at a normal exit, and the command line as a settings text.
#include "foundation/settings.h"

#include <cstring>

namespace {

bool HasBlank(const char* s) {
    for (; *s; ++s)
        if (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') return true;
    return false;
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
    if (!commandLine.empty()) table.Parse(commandLine);
    if (separate.config[0] != '\0') table.ReadFile(separate.config);
}

bool WriteSettingsAtExit() {
    const SettingsBlock kept = LiveSettings();
    LiveSettings() = SaveImage();
    bool written = false;
    {
        SettingsTable table;
        written = table.WriteFile(kSettingsFileName);
    }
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
