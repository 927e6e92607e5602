// The audio options and the number edit box the page table opens.
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "frontend/game_start.h"

// Written only when the edit box is accepted; cancelling leaves the previous number in place.
int32_t ChosenFileNumber = 0;

namespace {

constexpr int32_t kAudioSlideX = 307, kAudioSlideY = 481;
constexpr int kVolumeScale = 64;
constexpr int kRecordScale = 4096;
constexpr int kRecordFloor = 16;
constexpr int32_t kFileNumberCharacters = 20;

// Turns a stored value into a whole percentage held to 0..100. A volume of 32 on the scale of 64
// shows as 50. The clamp matters for the record level, whose floor lifts its top to 4112, just
// over the scale of 4096.
void SetSlider(Window* w, const char* id, int value, int scale) {
    const int percent = value < 0 ? 0 : value * 100 / scale;
    uint8_t p = uint8_t(percent > 100 ? 100 : percent);
    w->SendMessage(id, GUIM_SETPOS, &p, nullptr);
}

// A position in percent as the stored value: the volumes keep their low 8 bits.
int32_t VolumeOf(int p) { return int32_t(p * 0.01 * kVolumeScale) & 0xFF; }
// The floor keeps the level above zero at the left end: position 0 stores 16, 50 stores 2064 and
// 100 stores 4112. SetSlider does not subtract the floor, but its integer division still brings
// 2064 back to 50.
int32_t RecordLevelOf(int p) { return int32_t(p * 0.01 * kRecordScale) + kRecordFloor; }

// The settings block is packed: its fields are written by name, never through references.
#define STORE_SETTING(field, value)          \
    do {                                     \
        const int32_t stored = (value);      \
        LiveSettings().field = stored;       \
        SaveImage().field = stored;          \
    } while (0)

}  // namespace

MainAudio::MainAudio() { SeekWindowEntry(kWindowDefinitions, "IDD_MAIN_AUDIO", true); }

// The sliders are placed from the live settings before the window starts to slide in, and it
// slides only when menu animation is on.
void MainAudio::OnInit() {
    const SettingsBlock& s = LiveSettings();
    SetSlider(this, "IDC_SOUND", s.snd_sound_vol, kVolumeScale);
    SetSlider(this, "IDC_MUSIC", s.snd_music_vol, kVolumeScale);
    SetSlider(this, "IDC_RECORD", s.snd_realtime_voice_amp, kRecordScale);
    SetSlider(this, "IDC_COMM", s.snd_dialog, kVolumeScale);
    if (s.gfx_menu_animation) SlideIn(kAudioSlideX, kAudioSlideY, true);
}

// Each slider movement is written to the live settings and the save image at once, and sound and
// music changes also reach the audio calls immediately. OK therefore has nothing left to store and
// only closes the window.
void MainAudio::OnCommand(const char* controlId, int code) {
    const GameStartCalls& calls = CurrentGameStartCalls();
    if (code == GUIN_SCROLLED) {
        const int p = SendMessage(controlId, GUIM_GETPOS, nullptr, nullptr);
        if (std::strcmp(controlId, "IDC_SOUND") == 0) {
            STORE_SETTING(snd_sound_vol, VolumeOf(p));
            // Moving the sound slider switches sound back on if it was off, before the volume is
            // passed on. Unlike music, a volume of 0 does not switch sound off.
            if (LiveSettings().snd_sound == 0) {
                STORE_SETTING(snd_sound, 1);
                calls.enableSound();
            }
            calls.setSoundVolume(LiveSettings().snd_sound_vol);
        } else if (std::strcmp(controlId, "IDC_MUSIC") == 0) {
            const int32_t volume = VolumeOf(p);
            STORE_SETTING(snd_music_vol, volume);
            // Music follows its volume: 0 switches it off, and the first nonzero volume switches
            // it on again. Position 1 also counts as off, since 0.64 is cut to 0.
            if (volume == 0) {
                STORE_SETTING(snd_music, 0);
                calls.musicOff();
            } else if (LiveSettings().snd_music == 0) {
                STORE_SETTING(snd_music, 1);
                calls.musicOn();
            }
            calls.setMusicVolume(volume);
        } else if (std::strcmp(controlId, "IDC_RECORD") == 0) {
            STORE_SETTING(snd_realtime_voice_amp, RecordLevelOf(p));
        } else if (std::strcmp(controlId, "IDC_COMM") == 0) {
            STORE_SETTING(snd_dialog, VolumeOf(p));
        }
    } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_OK") == 0) {
        Close(CLOSE_ACCEPT);
    }
    Window::OnCommand(controlId, code);
}

// Reads the leading digits and stops at the first other character: "12a" gives 12, while null, an
// empty text or "-5" gives 0. The limit is tested after each digit, so the 64-bit value cannot
// overflow however long the text is, and larger numbers come back as INT32_MAX.
int32_t ParseFileNumber(const char* text) {
    int64_t value = 0;
    for (const char* c = text; c && *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + (*c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return int32_t(value);
}

MainEditBox::MainEditBox() { SeekWindowEntry(kWindowDefinitions, "IDD_GEN_EDITBOX", true); }

void MainEditBox::OnInit() {
    SendMessage("IDC_TEXT", GUIM_SETTEXT, const_cast<char*>("File:"), nullptr);
    // The text always fits the buffer OK reads it into.
    int32_t limit = kFileNumberCharacters;
    SendMessage("IDC_EDIT", GUIM_SETMAXLENGTH, &limit, nullptr);
}

void MainEditBox::OnCommand(const char* controlId, int code) {
    if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_OK") == 0) {
        char text[kFileNumberCharacters + 1] = {};
        int32_t size = sizeof text;
        // A failed read is treated as an empty text, so the chosen number becomes 0.
        if (SendMessage("IDC_EDIT", GUIM_GETTEXT, text, &size) != GUIM_HANDLED) text[0] = 0;
        ChosenFileNumber = ParseFileNumber(text);
        Close(CLOSE_ACCEPT);
    } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N16IDC_CANCEL") == 0) {
        Close(CLOSE_CANCEL);
    }
    Window::OnCommand(controlId, code);
}
