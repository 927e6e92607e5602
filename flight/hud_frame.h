#pragma once
// The cockpit HUD's frame: the element table and its anchors, the aim point and lead point on
// the current target, and the targeting elements (velocity and flight-lock markers, target
// arrow, gun sights, lead indicator, brackets, route-gate marker, speaker marker). The message
// lists, alert words, MFDs, gauges, radar, trails and overlays are elements of the same table
// (hud_texts.h, hud_mfd.h, hud_gauges.h, hud_trails.h, hud_views.h).
#include <cstdint>

struct Lu_FlareElement;

constexpr int kCockpitElements = 34;
constexpr int kHudPaletteEntries = 22;

struct CockpitElement {
    uint8_t enabled;
    int32_t anchor;  // 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right, 4 centre, 5 bottom centre
    int16_t x, y;
    uint8_t level;
    void (*draw)(float x, float y);
};
extern const CockpitElement kCockpitElementTable[kCockpitElements];

struct HudElementRecord {
    uint8_t shown;
    int16_t x, y;
};

struct HudGlobals {
    int32_t aim[3] = {0, 0, 0};
    int32_t targetDistance = -1;
    int32_t lead[3] = {0, 0, 0};
    int32_t leadState = 0;  // 0 none, 1 in range, 2 the target beyond range, 3 the lead point beyond
    uint32_t colour = 0;
    int32_t routeAnimation = 0;
    int16_t bracketAngles[2] = {0, 0};
    HudElementRecord elements[kCockpitElements] = {};
    // The current weapon's munition speed and range (0 when the ship has no weapon list).
    int32_t weaponSpeed = 0, weaponRange = 0;
};
HudGlobals& Hud();

// Draws the HUD over the flight view (the view and projection of the scene are in place).
void DrawHud();
// The lead point and lead state from the aim point and the weapon's speed and range.
void ComputeLeadPoint();
// The colour of the targeting marks.
uint32_t TargetColour();
// Moves a screen point into the HUD box (w/8..7w/8, h/4..7h/8 of the viewport); true when moved.
bool ClampToHudBox(float& x, float& y);
// A palette entry halved per channel (entry 0 for an index outside the palette).
uint32_t HudPaletteColour(int index);

// The two lens-flare tables the flight view passes to the pipeline.
const Lu_FlareElement* LensFlareGlareTable();
const Lu_FlareElement* LensFlareAxisTable();
