/*
 * Draws the cockpit's instruments: bar gauges, readouts, radar, dust streaks, the chat and message
 * panels, the countdown and the voice meter. DrawHud calls the elements through its table with
 * their anchored positions, after it has set the colour and target distance they read from Hud();
 * the other values come from the client state. The bar elements share helpers that split a
 * rectangle between two sheets. Dust offset, countdown and voice meter live here between frames,
 * and drawing them also advances or ends them.
 */
#include "flight/hud_gauges.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/services.h"
#include "flight/fonts.h"
#include "flight/hud_draw.h"
#include "flight/hud_frame.h"
#include "flight/hud_texts.h"
#include "flight/universe_draw.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "gui/services.h"
#include "media/aci.h"
#include "netgame/client/client_comm.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "universe/services.h"

// Mirror entry roles on the radar: signature = concealment, wingman number = sensorPercent,
// colour index = career; the surge charge is the own-ship record's charge percentage, the
// inertia-compensation flag its flightLock byte and flight lock its match countdown.

namespace {

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00;
constexpr uint32_t kAlertBarSheet = 10395;
// One lattice cell in the 256ths that velocities use.
constexpr int32_t kDustWrap = kDustCell * 256;

// A deadline of 0 means that no countdown runs.
HudCountdown g_countdown;
int32_t g_dust[3] = {0, 0, 0};
std::vector<uint8_t> g_voice;
// Tells whether BuildVoiceMeter has run since the meter was last drawn.
bool g_voiceBuilt = false;

int TargetEntry() {
    const int16_t id = Client().ownShip.own.targetId;
    return id == -1 ? -1 : FindMirrorEntry(id);
}

// Saturates instead of wrapping, so an extreme speed reads as very large and does not change sign:
// 100000000 * 24 gives 2147483647.
int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Turns a vector into the ship's frame and keeps the part along its nose, negative when it points
// backwards.
int32_t ShipFrameZ(int32_t x, int32_t y, int32_t z) {
    Vector32 p{x, y, z};
    RotateVectorByAngles(p, Client().ownShip.own.orientation);
    return p.z;
}

void Text(float x, float y, const char* text, uint32_t colour, int font = 0, int centre = 0) {
    HudText(int32_t(x), int32_t(y), text, colour, font, centre);
}

int32_t Percent100(int32_t p) { return p < 0 ? 0 : p > 100 ? 100 : p; }

}  // namespace

HudCountdown& HudCountdownState() { return g_countdown; }
int32_t* DustOffset() { return g_dust; }

// The fill is measured from the bottom: the upper h - fill rows come from sheet a and the rest
// from b. With h = 61 and a fill of 45, the top 16 rows are a's. Both parts use the same texel
// area, so the two sheets must have the same layout.
void DrawVerticalBarGauge(int32_t w, int32_t h, int32_t u, int32_t v, float x, float y, int32_t sheetW,
                          int32_t sheetH, int32_t fill, uint32_t a, uint32_t b, uint32_t colour) {
    fill = fill < 0 ? 0 : fill > h ? h : fill;
    const int32_t split = h - fill;
    HudSheet(a, float(u), float(v), float(u + w), float(v + split), x, y, x + float(w), y + float(split), &colour, sheetW,
             sheetH);
    HudSheet(b, float(u), float(v + split), float(u + w), float(v + h), x, y + float(split), x + float(w), y + float(h),
             &colour, sheetW, sheetH);
}

// The fill is measured from the right edge: the left w - fill columns come from sheet a, the
// others from b. A caller that wants a bar growing from the left passes the complement or swaps
// the sheets.
void DrawHorizontalBarGauge(int32_t w, int32_t h, int32_t u, int32_t v, float x, float y, int32_t sheetW,
                            int32_t sheetH, int32_t fill, uint32_t a, uint32_t b, uint32_t colour) {
    fill = fill < 0 ? 0 : fill > w ? w : fill;
    const int32_t split = w - fill;
    HudSheet(a, float(u), float(v), float(u + split), float(v + h), x, y, x + float(split), y + float(h), &colour, sheetW,
             sheetH);
    HudSheet(b, float(u + split), float(v), float(u + w), float(v + h), x + float(split), y, x + float(w), y + float(h),
             &colour, sheetW, sheetH);
}

// The sheet gauges belong to the front view, while the texts follow the centre-marker setting in
// whatever view is active. An alert on the own ship turns the HUD colour red for both.
void DrawCentreGauges(float x, float y) {
    const ClientGlobals& c = Client();
    const OwnShipState& own = c.ownShip.own;
    const bool marker = LiveSettings().gfx_hudcentermarker != 0;
    const uint32_t T = OwnAlertBits() ? kRed : Hud().colour;
    const int slot = TargetEntry();
    if (c.state && c.state->viewMode == kViewFront) {
        if (marker) {
            // The percentage is limited before scaling, so the fill stays within 0 to 61 rows; 75
            // percent gives 45.
            DrawVerticalBarGauge(22, 61, 0, 0, x, y + 16, 128, 64, Percent100(c.ownShip.systems.hullPercent) * 61 / 100,
                                 kGaugeSheetLit, kGaugeSheetDim, T);
            const int32_t target = own.targetId != -1 ? Percent100(c.target.hullPercent) : 0;
            DrawVerticalBarGauge(22, 61, 22, 0, x + 62, y + 16, 128, 64, target * 61 / 100, kGaugeSheetLit, kGaugeSheetDim, T);
        }
        HudSheet(kGaugeSheetLit, 45, 22, 63, 40, x + 33, y + 33, x + 51, y + 51, &T, 128, 64);
        if (own.flightLock) {
            HudSheet(kGaugeSheetLit, 63, 15, 68, 22, x + 40, y + 13, x + 45, y + 20, &T, 128, 64);
            HudSheet(kGaugeSheetLit, 45, 15, 53, 21, x + 14, y + 51, x + 22, y + 57, &T, 128, 64);
            HudSheet(kGaugeSheetLit, 55, 15, 62, 20, x + 63, y + 51, x + 70, y + 56, &T, 128, 64);
        }
        // The charge is shown by two mirrored halves that meet at x + 42. The left one takes the
        // complement and swapped sheets, so the kGaugeSheetDim part grows from both outer ends
        // towards the middle: at 50 percent it covers the outer 13 columns of each half.
        const int32_t p = Percent100(own.chargePercent);
        DrawHorizontalBarGauge(26, 14, 44, 0, x + 16, y, 128, 64, (100 - p) * 26 / 100, kGaugeSheetDim, kGaugeSheetLit, T);
        DrawHorizontalBarGauge(26, 14, 70, 0, x + 42, y, 128, 64, p * 26 / 100, kGaugeSheetLit, kGaugeSheetDim, T);
    }
    if (marker) {
        char text[32];
        int32_t v[3];
        // Copied out because the record is packed and its array may not be aligned for int32_t
        // access.
        std::memcpy(v, own.velocity, sizeof v);
        FormatSpeed(text, sizeof text, Clamp32(int64_t(ShipFrameZ(v[0], v[1], v[2])) * 24), true);
        Text(x - 51, y + 31, text, T);
        if (c.state) {
            // A frame step of 0 counts as 1; the product is taken in 64 bits (a gate jump
            // overflows 32).
            const int64_t step = c.state->frameStep > 0 ? c.state->frameStep : 1;
            int32_t a[3];
            // The change since the last stored velocity, divided by the frame's step: a change of
            // 10 over a step of 2 gives 2880. Each axis is limited to 32 bits before the vector is
            // turned into the ship's frame.
            for (int i = 0; i < 3; ++i) a[i] = Clamp32((int64_t(v[i]) - c.state->lastOwnVelocity[i]) * 576 / step);
            FormatSpeed(text, sizeof text, ShipFrameZ(a[0], a[1], a[2]), true);
            Text(x - 51, y + 39, text, T);
        }
        if (own.targetId != -1) {
            if (own.matchCountdown) {
                FormatSpeed(text, sizeof text, Clamp32(int64_t(own.forwardSpeed) * 24), true);
                Text(x - 51, y + 47, text, T);
            }
            FormatHudDistance(text, sizeof text, Hud().targetDistance);
            Text(x + 87, y + 43, text, T);
            // The closing speed needs the target's position, so it is left out when the mirror has
            // no entry for it, as well as when the defensive rating is 0.
            if (slot >= 0 && c.ownShip.systems.defensiveRating != 0) {
                int32_t pos[3], tv[3];
                std::memcpy(pos, c.mirror[slot].position, sizeof pos);
                std::memcpy(tv, c.target.velocity, sizeof tv);
                // 3/32 is 24/256, the factor 24 of the speeds above with the 256ths taken out: a
                // closing speed of 256 is passed on as 24.
                FormatHudDistance(text, sizeof text, Clamp32(int64_t(GetClosingSpeed(pos, v, tv)) * 3 / 32));
                Text(x + 87, y + 35, text, T);
            }
            // The name field can be full without a terminator, hence the extra byte.
            char name[sizeof c.target.name + 1];
            std::memcpy(name, c.target.name, sizeof c.target.name);
            name[sizeof c.target.name] = 0;
            Text(x - 23, y - 11, name, slot >= 0 ? HudPaletteColour(c.mirror[slot].career) : T, 0, 130);
        }
    }
    if (own.weaponType < kWeaponTemplateCount) {  // 255 (63 after its 6 bits travel): none
        Text(x - 23, y + 80, WeaponName(own.weaponType), T, 0, 130);
        // 0xFFFF leaves out the ammunition line, and a missilesLeft of 5 leaves out the second
        // number.
        if (own.ammunition != 0xFFFF) {
            char text[32];
            if (own.missilesLeft != 5) std::snprintf(text, sizeof text, "%d, %d", int(own.ammunition), int(own.missilesLeft));
            else std::snprintf(text, sizeof text, "%d", int(own.ammunition));
            Text(x, y + 71, text, T, 0, 84);
        }
    }
}

// The filled part is 4 pixels high and the remainder 2, together 64 wide. At 50 percent both are
// 32 wide, with texels 25 to 57 and 135 to 167. Mirrored bars run the texels backwards to flip the
// picture, but still fill from the left of the screen.
void DrawAlertBar(const char* label, int32_t p, float x, float y, bool mirrored) {
    Text(x + 14, y, HudWord(label), Hud().colour);
    // Values above 100 stop at 64 pixels; without the limit the remainder would get a negative
    // width.
    const int32_t f = p <= 0 ? 0 : p * 64 / 100 > 64 ? 64 : p * 64 / 100;
    const float ff = float(f);
    if (mirrored) {
        HudSheet(kAlertBarSheet, 89, 126, 89 - ff, 130, x, y + 9, x + ff, y + 13, nullptr);
        HudSheet(kAlertBarSheet, 167 - ff, 127, 103, 129, x + ff, y + 10, x + 64, y + 12, nullptr);
    } else {
        HudSheet(kAlertBarSheet, 25, 126, 25 + ff, 130, x, y + 9, x + ff, y + 13, nullptr);
        HudSheet(kAlertBarSheet, 103 + ff, 127, 167, 129, x + ff, y + 10, x + 64, y + 12, nullptr);
    }
}

void DrawHeatBar(float x, float y) { DrawAlertBar("AlertHeat", Client().ownShip.systems.heatPercent, x, y, false); }
void DrawStressBar(float x, float y) { DrawAlertBar("AlertStress", Client().ownShip.own.stressPercent, x, y, false); }
void DrawRadiationBar(float x, float y) {
    DrawAlertBar("AlertRadiation", Client().ownShip.own.radiationPercent, x, y, false);
}
void DrawOxygenBar(float x, float y) {
    DrawAlertBar("AlertOxygen", Client().ownShip.systems.lifeSupportPercent, x, y, true);
}

namespace {
// The number is padded to three digits (7 reads 007) in font 1. The label stands above it in font
// 0, so it is that font's cell height that lifts it.
void DrawReadout(const char* label, int32_t value, float x, float y) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", value);
    Text(x, y, text, kGreen, 1);
    int32_t cw = 0, ch = 0;
    GetFontCellSize(&cw, &ch, 0);
    Text(x, y - float(ch) - 1, HudWord(label), kGreen);
}
}  // namespace

void DrawEnergyReadout(float x, float y) { DrawReadout("Energy", Client().ownShip.systems.energyPercent, x, y); }
void DrawFuelReadout(float x, float y) { DrawReadout("Fuel", Client().ownShip.systems.fuelPercent, x, y); }

// Collects the visible mirror entries as blips first and then draws them kind by kind. The scope
// is a tilted disc: a blip's stem starts on the disc at the object's bearing and distance, and its
// length shows the height above or below.
void DrawRadar(float x, float y) {
    const ClientGlobals& c = Client();
    const uint32_t hud = Hud().colour;
    HudSheet(kRadarSheet, 30, 9, 222, 74, x, y, x + 192, y + 65, &hud);
    const int32_t R = c.ownShip.own.scanRange;
    char text[32];
    // Half the scan range is printed because that is the distance at which blips end.
    FormatHudDistance(text, sizeof text, R / 2);
    Text(x + 116, y + 74, text, hud);
    // The range is a divisor below, so without a positive one just the frame and label are drawn.
    if (R <= 0 || !c.mirror) return;
    const float cx = x + 96, dy = y - 33;
    const int16_t own = c.ownShip.own.shipId, target = c.ownShip.own.targetId;
    const bool colours = c.ownShip.systems.scannerRating > 49;
    struct Blip {
        float x, plane, y;
        uint32_t colour;
        uint8_t wingman;
        bool pulse, target;
    };
    // Static so that the storage is reused from frame to frame; it must be cleared on each call.
    static std::vector<Blip> blips;
    blips.clear();
    for (int i = 0; i < c.mirrorCount && i < kClientMirrorEntries; ++i) {
        const UniMicro& e = c.mirror[i];
        if (e.id < 0 || e.id == own) continue;
        const uint8_t kindClass = KindClassOf(e.kind);
        if (kindClass == 0 || e.radiusShift != 0 || e.modelId == 717) continue;
        const int32_t L = ApproxLength3D(e.position[0], e.position[1], e.position[2]);
        if (!(L < R / 2)) continue;
        // Classes below 5 must also be within the sensors' reach for their concealment; higher
        // ones show at any distance inside the scope.
        if (kindClass < 5 && L >= ComputeDetectionRange(c.ownShip.systems.sensorStrength, e.concealment)) continue;
        Vector32 p{e.position[0], e.position[1], e.position[2]};
        RotateVectorByAngles(p, c.ownShip.own.orientation);
        // Forward is up, so z is negated. The factor (o + 195) / 260 narrows the far side: 0.75 at
        // the centre, about 0.63 at o = -32. With R = 10000, an object at (2500, 1000, 2000) in
        // the ship's frame gives o = -13, q = 33 and t = 15, so its stem runs from dy + 52 to dy +
        // 67 at cx + 33.
        const int32_t o = MulDiv(-p.z, 65, R);
        const int32_t q = int32_t(int64_t(MulDiv(p.x, 192, R)) * (o + 195) / 260);
        const int32_t t = MulDiv(p.y, 150, R);
        // With a scanner rating above 49 a career picks the palette entry, and a career of 0 falls
        // back to the kind class plus 10. Poorer scanners show one colour for everything.
        blips.push_back(Blip{cx + float(q), dy + float(o + 65), dy + float(o + t + 65),
                             colours ? HudPaletteColour(e.career ? e.career : kindClass + 10) : 0xFF00FF, e.sensorPercent,
                             e.concealment <= 1, e.id == target});
    }
    // Drawn in passes of one kind each (lines, blips, boxes, numbers), so that the device keeps
    // one primitive open through each pass; the marks of the first three passes make one layer
    // (one image where the device draws them: thousands of tiny primitives cost the most).
    HudBeginLayer();
    for (const Blip& b : blips) HudLine(b.x, b.plane, b.x, b.y, 0x00FFFF, 0x008080);
    float size[2] = {0, 0};
    if (GfxPipeline) GfxPipeline->device()->getImageSize(kBlipImage, size);
    for (const Blip& b : blips) HudImage(b.x - 2, b.y - 1, kBlipImage, b.colour, size);
    // Steps through 5, 4, 3, 2 and holds each for four frames, so the red box shrinks from 10 to 4
    // pixels wide and starts again every 16 frames.
    const float n = float(5 - int32_t((c.frameCount / 4) % 4));
    const uint32_t tc = TargetColour();
    auto box = [](float x0, float y0, float x1, float y1, uint32_t colour) {
        HudLine(x0, y0, x1, y0, colour, colour);
        HudLine(x1, y0, x1, y1, colour, colour);
        HudLine(x1, y1, x0, y1, colour, colour);
        HudLine(x0, y1, x0, y0, colour, colour);
    };
    for (const Blip& b : blips) {
        if (b.pulse) box(b.x - n, b.y - n, b.x + n, b.y + n, kRed);
        if (b.target) box(b.x - 2, b.y - 1, b.x + 3, b.y + 4, tc);
    }
    HudEndLayer();
    for (const Blip& b : blips) {
        if (b.wingman == 0) continue;
        std::snprintf(text, sizeof text, "%d", b.wingman);
        Text(b.x + 2, b.y + 2, text, 0x404040);
    }
}

// Shows motion by a lattice of dust around the camera, drawn as points at low speed and as lines
// along the velocity at high speed. The lattice repeats after one cell, so shifting it by the
// wrapped offset looks like endless travel.
void DrawSpeedStreaks(float, float) {
    if (!LiveSettings().gfx_hudvelocitylines || !GfxPipeline) return;
    const OwnShipState& own = Client().ownShip.own;
    int32_t v[3];
    std::memcpy(v, own.velocity, sizeof v);
    int32_t cell[3];
    for (int a = 0; a < 3; ++a) {
        // Kept within one lattice cell of dust (it would overflow after a long fast flight).
        g_dust[a] = int32_t((int64_t(g_dust[a]) - v[a]) % kDustWrap);
        // Whole units within a cell. Division and remainder round towards zero, so a negative
        // offset stays negative, between -kDustCell and kDustCell.
        cell[a] = (g_dust[a] / 256) % kDustCell;
    }
    const bool streaks = ApproxLength3D(v[0], v[1], v[2]) > 10000;
    Lu_RenderDevice* device = GfxPipeline->device();
    const int32_t* vp = FlightView().viewport;
    // Keeps the dust inside the flight viewport. The window is set back to the whole screen at the
    // end, as DrawHud had it, or the elements drawn later would be cut off.
    device->setClipWindow(float(vp[0]), float(vp[2]), float(vp[1]), float(vp[3]));
    if (!streaks) device->beginPointBatch(343, 0);
    const Lu_Vector cam = GfxPipeline->cameraPosition();
    const uint32_t hud = Hud().colour;
    // The work grows with the cube of the lattice's width: halving kDustCell would mean eight
    // times as many projections.
    for (int32_t i = -4000; i < 4000; i += kDustCell)
        for (int32_t j = -4000; j < 4000; j += kDustCell)
            for (int32_t k = -4000; k < 4000; k += kDustCell) {
                const Lu_Vector P{cam.x + float(cell[0] + i), cam.y + float(cell[1] + j), cam.z + float(cell[2] + k)};
                Lu_Vector2 s;
                if (GfxPipeline->worldToScreen(P, &s, 1) != 0) continue;
                if (streaks) {
                    Lu_Vector2 e;
                    // The end point lies v / 512 away, so a velocity of 25600 on an axis gives 50
                    // units. A streak needs both its ends to project.
                    const Lu_Vector far{P.x + float(v[0] / 512), P.y + float(v[1] / 512), P.z + float(v[2] / 512)};
                    if (GfxPipeline->worldToScreen(far, &e, 1) == 0) HudLine(s.x, s.y, e.x, e.y, hud, hud);
                } else {
                    HudPoint(s.x, s.y, hud);
                }
            }
    if (!streaks) device->endPointBatch();
    device->setClipWindow(0, float(ScreenWidth), 0, float(ScreenHeight));
}

void DrawChatInputLine(float x, float y) {
    const ClientGlobals& c = Client();
    if (!c.state || c.state->chatMode != kChatTyping) return;
    const uint32_t hud = Hud().colour;
    // Two bytes more than the line: one for the cursor and one for the terminator.
    char text[sizeof c.state->chatLine + 2];
    std::memcpy(text, c.state->chatLine, sizeof c.state->chatLine);
    text[sizeof c.state->chatLine] = 0;
    int32_t cw = 0, ch = 0;
    GetFontCellSize(&cw, &ch, 0);
    // Columns that fit the screen less a margin of 20: 97 for a width of 800 and cells of 8. A
    // cell width of 0 is replaced by 1 to avoid dividing by it.
    const int32_t width = (ScreenWidth - 20) / (cw > 0 ? cw : 1);
    if (width > 0) WordWrapText(text, width, 0);
    // Appended after wrapping, so the blinking cursor cannot push a word to the next line. It
    // changes every 16 frames.
    if (c.frameCount & 16) std::strcat(text, "_");
    Text(x + 14, y + 3, text, hud);
    HudSheet(kRadarSheet, 7, 117, 255, 134, x, y, x + 248, y + 17, &hud);
    HudSheet(kRadarSheet, 7, 141, 255, 155, x + 248, y, x + 496, y + 14, &hud);
    HudSheet(kRadarSheet, 8, 167, 149, 183, x + 496, y, x + 637, y + 16, &hud);
}

void DrawCommMessagePanel(float x, float y) {
    const CommMessageItem* item = FrontCommMessage();
    if (!item || !item->text[0] || item->showTime == 0) return;
    const uint32_t hud = Hud().colour;
    // The server names the face: a picture the archives lack shows no face.
    const uint32_t face = item->portrait > 0 ? uint32_t(item->portrait) : 0;
    if (face != 0 && GfxPipeline && DREXL_ResourceExists(ResourceId(kArchive1555, ResourceEntry(face), true))) {
        HudSheet(kCommSheet, 11, 144, 89, 222, x, y, x + 78, y + 78, &hud);
        GfxPipeline->device()->drawImage(x, y + 1, face, 1, nullptr, 0);
    }
    char text[sizeof item->text];
    std::memcpy(text, item->text, sizeof text);
    // A message that fills the buffer loses its last character, but the text is certain to end.
    text[sizeof text - 1] = 0;
    int32_t cw = 0, ch = 0;
    GetFontCellSize(&cw, &ch, 0);
    // Counts one pixel of spacing per character: cells of 7 give 65 columns in 527 pixels.
    WordWrapText(text, 527 / (cw + 1), 0);
    Text(x + 82, y + 7, text, hud);
    HudSheet(kCommSheet, 3, 3, 255, 76, x + 77, y, x + 329, y + 73, &hud);
    HudSheet(kCommSheet, 4, 84, 255, 140, x + 329, y, x + 580, y + 56, &hud);
    HudSheet(kCommSheet, 183, 147, 215, 211, x + 580, y, x + 612, y + 64, &hud);
}

// The deadline is in game-clock units, shown in hundreds and rounded so that the last count is 1:
// 1234 left reads 13. Once it has passed, the deadline is cleared and the element stays silent
// until a new one is set.
void DrawCountdown(float x, float y) {
    HudCountdown& d = g_countdown;
    if (d.deadline == 0) return;
    const uint32_t now = GetGameClock().Now();
    if (now >= d.deadline) {
        d.deadline = 0;
        d.beepArmed = 0;
        return;
    }
    const uint32_t r = d.deadline - now;
    uint32_t colour = Hud().colour;
    if (r >= 1500) {
        d.beepArmed = 0;
    } else {
        colour = kRed;
        // In the last 1500 units the text vanishes for the final 25 of each hundred and the beep
        // is armed. The first frame that shows the text again beeps once: 1324 left is hidden,
        // 1299 shows 13 and sounds. Without the flag the beep would repeat on each visible frame.
        if (r % 100 < 25) {
            d.beepArmed = 1;
            return;
        }
        if (d.beepArmed) {
            ACIPlaySound(kCountdownBeep, 22050, 128, 0, 128, 0xFFFFFFFFu, 0);
            d.beepArmed = 0;
        }
    }
    char caption[sizeof d.caption];
    std::memcpy(caption, d.caption, sizeof caption);
    caption[sizeof caption - 1] = 0;
    char text[96];
    std::snprintf(text, sizeof text, "%s %u", caption, r / 100 + 1);
    Text(x, y, text, colour);
}

// Makes one height per column of the meter's image, picking samples evenly over the buffer and
// scaling 0 to 255 to the image's height: 128 gives 20 when the height is 40. Without samples the
// line is flat at 0; without an image width the meter is dropped.
void BuildVoiceMeter(const uint8_t* samples, int32_t count) {
    float size[2] = {0, 0};
    if (GfxPipeline) GfxPipeline->device()->getImageSize(kVoiceMeterImage, size);
    const int32_t w = int32_t(size[0]), h = int32_t(size[1]);
    if (w <= 0) {
        FreeVoiceMeter();
        return;
    }
    g_voice.assign(size_t(w), 0);
    if (samples && count > 0)
        for (int32_t i = 0; i < w; ++i) g_voice[size_t(i)] = uint8_t(samples[int64_t(i) * count / w] * h / 255);
    g_voiceBuilt = true;
}

// The pointer leads into the meter's own storage and holds until the next build or free. An empty
// meter gives null and a width of 0.
const uint8_t* VoiceMeter(int32_t* width) {
    if (width) *width = int32_t(g_voice.size());
    return g_voice.empty() ? nullptr : g_voice.data();
}

void FreeVoiceMeter() {
    g_voice.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    g_voice.shrink_to_fit();
    g_voiceBuilt = false;
}

void DrawVoiceMeter(float x, float y) {
    if (g_voice.empty()) return;
    HudImage(x, y, kVoiceMeterImage, Hud().colour);
    for (size_t i = 0; i < g_voice.size(); ++i) HudPoint(x + float(i), y + float(g_voice[i]), 0xFFFF00);
    // The capture builds the meter every frame it sends voice; a frame without it ends the meter.
    if (!g_voiceBuilt) FreeVoiceMeter();
    // Cleared after drawing, so a meter that is not rebuilt before the next draw is shown that one
    // more time and then freed.
    g_voiceBuilt = false;
}

void DrawFloodlightIndicator(float x, float y) {
    const ShipSystems& sys = Client().ownShip.systems;
    // The gadget count is limited to the slots the record holds before it bounds the loop.
    const int n = sys.gadgetCount < kSystemsGadgetSlots ? sys.gadgetCount : kSystemsGadgetSlots;
    for (int i = 0; i < n; ++i)
        if (GadgetKindOf(sys.gadgetType[i]) == kGkSpecial && GadgetSubIndexOf(sys.gadgetType[i]) == 0 &&
            (sys.gadgetState[i] & 1)) {
            // Returns after the first lit gadget of this kind, so that several do not draw the
            // word over itself.
            Text(x, y, HudWord("INDFloodlights"), Hud().colour);
            return;
        }
}
