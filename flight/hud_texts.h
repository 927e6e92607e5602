#pragma once
// The HUD's words and messages: the three text tables held while a game or film runs (HUD words,
// gadget names, weapon names), the table of numbered HUD messages and the two scrolling message
// lists they go to, the nine alert words, and the number formats and colour ramps the cockpit
// elements and the navigation screen share.
#include <cstddef>
#include <cstdint>

// Text groups of the HUD's words, gadget names and weapon names.
constexpr uint32_t kHudWordsGroup = 673, kGadgetNamesGroup = 2, kWeaponNamesGroup = 675;
// Texts of the messages the HUD's target page borrows.
constexpr uint32_t kMessageTextsGroup = 10132;

constexpr int kHudMessageCount = 66;
constexpr int kHudListLines = 5;
constexpr int kHudLineTimer = 310;
constexpr int kAlertCount = 9;
constexpr uint32_t kAlertAlarmSound = 75;

struct HudMessageRow {
    int16_t sound;  // 0 silent
    uint8_t list;   // 0 left, 1 right
    const char* text;
};
extern const HudMessageRow kHudMessageTable[kHudMessageCount];

struct AlertWord {
    const char* text;
    int32_t period;  // ticks
};
extern const AlertWord kAlertWords[kAlertCount];

// Holds the three tables (and the gadget table the names are read through) until FreeHudTexts.
void LoadHudTexts();
void FreeHudTexts();
// A HUD word (fatal when the identifier is missing, as every text lookup); empty while the
// tables are not held.
const char* HudWord(const char* identifier);
// The name of a gadget type (its table row's name in the gadget names); empty for a type
// outside the gadget table.
const char* GadgetName(int type);
// The gadget kind of a type, -1 outside the table; its sub-index (weapon template, ammunition
// subtype), -1 outside.
int32_t GadgetKindOf(int type);
int32_t GadgetSubIndexOf(int type);
// The name of a weapon template; empty outside the templates.
const char* WeaponName(int weaponTemplate);
// The ammunition subtype a weapon template needs, 255 none.
uint8_t TemplateAmmunition(int weaponTemplate);

// Shows message n (0..65; others are ignored) with its argument (null or empty: the format
// alone) on its list, with its sound.
void ShowHudMessage(int n, const char* argument);
// The line ageing and the alert countdowns for a frame of that many ticks (alarm 75 when an
// alert re-arms).
void AgeHudMessageLines(int32_t ticks);
void StepAlertCountdowns(int32_t ticks);
// The nine alert bits of the own-ship record.
uint32_t OwnAlertBits();

// The HUD colour faded towards pure red as p falls from 100 to 0.
uint32_t ConditionColour(int32_t p);
// Speeds ("%d.%1dM", "%d.%1dK", "%dK"; padded: "% 5d.%1dM", "% 5d.%1dK", "% 7dK") and HUD
// distances ("% 7dM", "% 5d.%1dK", "% 7dK").
void FormatSpeed(char* out, size_t size, int32_t v, bool padded);
void FormatHudDistance(char* out, size_t size, int32_t v);
// Distances for the screens ("%dM", "%d.%1dK", "%dK").
void FormatDistance(char* out, size_t size, int32_t v);
// Red at 0 to blue at 8191 (clamped), the top byte of v kept.
uint32_t RedBlueRamp(int32_t v);

// Fills the client's handlers of server messages 3 (HUD message with text: byte n, byte
// length, the text) and 4 (HUD message: byte n), and the client frame's HUD message call.
void InstallHudMessageHandlers();
