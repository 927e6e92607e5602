#pragma once
// The cockpit's gauges and overlays: the centre gauges and read-outs, the four condition bars,
// energy and fuel, the radar, the speed streaks, the chat input line, the comm message panel (the
// front of the client's comm queue), the pager countdown, the voice meter and the floodlight
// indicator.
#include <cstdint>

constexpr uint32_t kGaugeSheetDim = 800, kGaugeSheetLit = 802;
constexpr uint32_t kRadarSheet = 10396, kCommSheet = 10397;
constexpr uint32_t kBlipImage = 42, kVoiceMeterImage = 626;
constexpr uint32_t kCountdownBeep = 10182;
constexpr int32_t kDustCell = 1320;

// The pager's countdown: a deadline on the game clock (0 none) and its caption.
struct HudCountdown {
    uint32_t deadline = 0;
    char caption[64] = {};
    uint8_t beepArmed = 0;
};
HudCountdown& HudCountdownState();

// The speed streaks' dust offset (three axes, kept modulo kDustCell x 256).
int32_t* DustOffset();

// Cockpit elements.
void DrawCentreGauges(float x, float y);
void DrawHeatBar(float x, float y);
void DrawStressBar(float x, float y);
void DrawRadiationBar(float x, float y);
void DrawOxygenBar(float x, float y);
void DrawEnergyReadout(float x, float y);
void DrawFuelReadout(float x, float y);
void DrawRadar(float x, float y);
void DrawSpeedStreaks(float x, float y);
void DrawChatInputLine(float x, float y);
void DrawCommMessagePanel(float x, float y);
void DrawCountdown(float x, float y);
void DrawVoiceMeter(float x, float y);
void DrawFloodlightIndicator(float x, float y);

// A w x h gauge from two sheets: the bottom (vertical) or right (horizontal) `fill` pixels from
// sheet b, the rest from sheet a, the texels (u, v)-(u + w, v + h) split at the same place.
void DrawVerticalBarGauge(int32_t w, int32_t h, int32_t u, int32_t v, float x, float y, int32_t sheetW,
                          int32_t sheetH, int32_t fill, uint32_t a, uint32_t b, uint32_t colour);
void DrawHorizontalBarGauge(int32_t w, int32_t h, int32_t u, int32_t v, float x, float y, int32_t sheetW,
                            int32_t sheetH, int32_t fill, uint32_t a, uint32_t b, uint32_t colour);
// A condition bar with its label: p percent of 64 pixels, untinted.
void DrawAlertBar(const char* label, int32_t p, float x, float y, bool mirrored);

// The voice meter from this frame's captured 8-bit samples; without image 626 no meter is made.
void BuildVoiceMeter(const uint8_t* samples, int32_t count);
// The meter's bytes (null while there is none) and its width.
const uint8_t* VoiceMeter(int32_t* width);
void FreeVoiceMeter();
