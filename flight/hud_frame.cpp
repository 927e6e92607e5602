/*
 * Prepares a frame's targeting state and draws the cockpit elements over the flight view. DrawHud
 * works out the weapon figures, aim point, target distance and lead point into g_hud, places the
 * table's elements from their screen anchors, then calls their draw functions in table order.
 * Those functions read g_hud and the client state, so that state must be complete before the first
 * call. Target and route-gate positions are relative to the own ship: markers project them to the
 * screen, and arrows turn them into the ship's frame when they lie out of view.
 */
#include "flight/hud_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/services.h"
#include "flight/hud_draw.h"
#include "flight/hud_gauges.h"
#include "flight/hud_markers.h"
#include "flight/hud_mfd.h"
#include "flight/hud_texts.h"
#include "flight/hud_trails.h"
#include "flight/hud_views.h"
#include "flight/universe_draw.h"
#include "foundation/fixed.h"
#include "netgame/client/client_state.h"
#include "universe/services.h"
#include "universe/system_points.h"

// Own-ship roles the 110-byte record does not carry read as: pilot skill 100 (every row
// passes) and no selected mount. The weapon mounts are the selected weapon's state bytes: the
// count, then the point keys of its first six bays.

namespace {

// Shared with the elements of other files through Hud(). DrawHud resets leadState and
// targetDistance at the start of a frame, but aim, lead, routeAnimation and bracketAngles carry
// over, so check the state that goes with a point before using it.
HudGlobals g_hud;

// Red is in the low byte and blue in the high one, as in kRouteYellow 0x00FFFF. Entries are kept
// at full strength here; HudPaletteColour hands them out halved.
constexpr uint32_t kPalette[kHudPaletteEntries] = {
    0xFF80FF, 0x38BE53, 0x3FD1FF, 0x2C2C7F, 0x00FF00, 0x8C468D, 0xFF2525, 0xFB8B74, 0x5374ED, 0x000000, 0xFF80FF,
    0x00FFFF, 0xFFFFFF, 0xFF80FF, 0xFF80FF, 0xFF80FF, 0xFF80FF, 0xFFFF00, 0x14B414, 0x14B414, 0x14FF14, 0x000000};
constexpr int32_t kPilotSkill = 100;
constexpr uint32_t kRouteYellow = 0x00FFFF, kRouteOlive = 0x008080;

Lu_RenderDevice* Device() { return GfxPipeline->device(); }

// Goes straight to the device and not through HudLine, with the same colour at both ends.
void Line(float x0, float y0, float x1, float y1, uint32_t colour) { Device()->drawLine2D(x0, y0, x1, y1, colour, colour, 0); }

// The markers are single maps, as every HUD icon: the device's tiled pictures would find no tile.
void Image(float x, float y, uint32_t id, uint32_t colour) { HudImage(x, y, id, colour); }

// worldToScreen reports success with 0, so a true result here means that out may be used.
bool Project(const int32_t p[3], Lu_Vector2& out) {
    return GfxPipeline->worldToScreen(Lu_Vector{float(p[0]), float(p[1]), float(p[2])}, &out, 1) == 0;
}

int TargetSlot() {
    const int16_t id = Client().ownShip.own.targetId;
    return id == -1 ? -1 : FindMirrorEntry(id);
}

int Viewport(int i) { return FlightView().viewport[i]; }

// A direction that does not project, such as a velocity pointing behind the view, is negated and
// projected again, so the marker shows the opposite point and takes the clamped image to tell the
// two apart. When both directions fail nothing is drawn. The free image is left for a point that
// projects inside the HUD box without being moved.
void DrawMarker(const int32_t v[3], uint32_t clampedImage, uint32_t freeImage) {
    Lu_Vector2 s;
    uint32_t image;
    if (GfxPipeline->worldToScreen(Lu_Vector{float(v[0]), float(v[1]), float(v[2])}, &s, 1) != 0) {
        if (GfxPipeline->worldToScreen(Lu_Vector{-float(v[0]), -float(v[1]), -float(v[2])}, &s, 1) != 0) return;
        ClampToHudBox(s.x, s.y);
        image = clampedImage;
    } else {
        image = ClampToHudBox(s.x, s.y) ? clampedImage : freeImage;
    }
    Image(float(int32_t(s.x) - 4), float(int32_t(s.y) - 4), image, g_hud.colour);
}

void DrawVelocityMarker(float, float) {
    int32_t v[3];
    std::memcpy(v, Client().ownShip.own.velocity, sizeof v);  // the record is packed
    // Velocities are in 256ths, so the marker appears just above 5 units (5 * 256 = 1280); below
    // that the direction would be too unsteady to point at.
    if (ApproxLength3D(v[0], v[1], v[2]) < 1281) return;
    DrawMarker(v, 210, 264);
}

void DrawFlightLockMarker(float, float) {
    const OwnShipState& own = Client().ownShip.own;
    if (!own.flightLock) return;
    int32_t v[3];
    std::memcpy(v, own.relativeVelocity, sizeof v);
    // The same kind of threshold, in 256ths: 26 is just over a tenth of a unit.
    if (ApproxLength3D(v[0], v[1], v[2]) < 26) return;
    DrawMarker(v, 211, 280);
}

// The tip lies at p from (x, y). The barbs start from the tip's own vector shortened to three
// quarters and turned 22.5 degrees to either side: a full turn is 32768 here, so 30720 is -2048. A
// tip at (0, -27) gives a barb base of (0, -20) before the turns.
void DrawArrow(float x, float y, Vector32 p, int32_t length, uint32_t colour) {
    const int32_t tipX = p.x, tipY = p.y;
    int32_t ax = tipX * 3 / 4, ay = tipY * 3 / 4, bx = ax, by = ay;
    RotatePairByAngle(ax, ay, 30720);
    RotatePairByAngle(bx, by, 2048);
    (void)length;
    Line(x + float(ax), y + float(ay), x + float(tipX), y + float(tipY), colour);
    Line(x + float(tipX), y + float(tipY), x + float(bx), y + float(by), colour);
}

void DrawTargetArrow(float x, float y) {
    const int slot = TargetSlot();
    if (slot < 0) return;
    Lu_Vector2 s;
    if (Project(g_hud.aim, s) && s.x >= float(Viewport(0)) && s.x < float(Viewport(2)) && s.y >= float(Viewport(1)) &&
        s.y < float(Viewport(3)))
        return;
    Vector32 p{g_hud.aim[0], g_hud.aim[1], g_hud.aim[2]};
    RotateVectorByAngles(p, Client().ownShip.own.orientation);
    uint32_t colour = 0x0000FF;
    // Behind the ship the arrow is stretched to a length of 27 whatever the angle, and it switches
    // between bright and dark every 16 frames. The l > 0 test avoids dividing by zero when the
    // target is straight astern.
    if (p.z <= 0) {
        const int32_t l = ApproxLength2D(p.x, p.y);
        if (l > 0) p.x = MulDiv(p.x, 27, l), p.y = MulDiv(p.y, 27, l);
        colour = (Client().frameCount & 16) ? 0x0000FF : 0x000080;
    } else if (g_hud.targetDistance > 0) {
        // Ahead of the ship the offset is divided by the full distance, so the arrow shortens as
        // the target nears the axis: p.x = 600 at a distance of 1000 gives 16 pixels.
        p.x = MulDiv(p.x, 27, g_hud.targetDistance), p.y = MulDiv(p.y, 27, g_hud.targetDistance);
    }
    // The ship frame's y grows downwards on the screen as the projection's does: no turn.
    DrawArrow(x, y, p, 27, colour);
}

void DrawGunSights(float, float) {
    const ClientGlobals& c = Client();
    if (!c.state || c.state->viewMode != kViewFront || !GfxPipeline) return;
    const OwnShipState& own = c.ownShip.own;
    if (own.weaponType >= kWeaponTemplateCount) return;
    const int32_t model = GetHullModelId(own.hullKind);
    if (model < 0) return;
    // Where the selected weapon's shots meet: half its range ahead, or at the target when nearer.
    const int32_t range = g_hud.weaponRange;
    // With a range of 4000 the reach is 2000 without a target distance, 2500 for a target at 2500,
    // and 4000 for one at 9000. The negative value meaning "no target" must therefore survive
    // until here.
    const int32_t reach = g_hud.targetDistance < 0 ? range / 2 : std::min(range, g_hud.targetDistance);
    // The count comes from the ship's record; the limit keeps the index 1 + i within the bays that
    // follow it.
    const int mounts = std::min<int>(own.weaponState[0], kOwnShipMounts);
    for (int i = 0; i < mounts; ++i) {
        const int32_t key = own.weaponState[1 + i];
        SystemPoint point;
        if (key == kNoMount || !FindSystemPoint(model, key, &point)) continue;
        int32_t p[3];
        GetSystemPointPositionById(model, key, p);
        Lu_Vector2 s;
        // The shot's point is the mount moved ahead by the reach along z, so sights of mounts set
        // apart draw closer together on the screen as the reach grows.
        const Lu_Vector at{float(p[0]), float(p[1]), float(p[2]) + float(reach)};
        if (GfxPipeline->worldToScreen(at, &s, 0) != 0) continue;
        // The record carries no selected mount: every sight is the plain one unless all fire.
        Image(float(int32_t(s.x) - 5), float(int32_t(s.y) - 5), own.multifire ? 286 : 284, g_hud.colour);
    }
}

void DrawLeadIndicator(float, float) {
    if (g_hud.leadState == 0 || Client().target.lockCounter >= 80) return;
    Lu_Vector2 l, a;
    if (!Project(g_hud.lead, l)) return;
    const uint32_t colour = TargetColour();
    Image(float(int32_t(l.x) - 9), float(int32_t(l.y) - 9), 266, colour);
    // The line from the lead point back to the target is drawn at half strength, with the mask
    // clearing bits shifted in from the next channel. It is left out when the target itself does
    // not project.
    if (Project(g_hud.aim, a)) Line(l.x, l.y, a.x, a.y, (colour >> 1) & 0x7F7F7F);
}

// a is half the side. A negative a, which h - g can give, yields the same square with its corners
// swapped. The index (i + 1) & 3 closes the outline from corner 3 back to 0.
void DrawBracketSquare(float cx, float cy, int32_t a, uint32_t angle) {
    int32_t px[4] = {-a, a, a, -a}, py[4] = {-a, -a, a, a};
    for (int i = 0; i < 4; ++i) RotatePairByAngle(px[i], py[i], angle);
    const uint32_t colour = TargetColour();
    for (int i = 0; i < 4; ++i)
        Line(cx + float(px[i]), cy + float(py[i]), cx + float(px[(i + 1) & 3]), cy + float(py[(i + 1) & 3]), colour);
    // The diagonals cross out the square when there is no lead solution or the lead point is
    // beyond the weapon's range.
    if (g_hud.leadState == 0 || g_hud.leadState == 3) {
        Line(cx + float(px[0]), cy + float(py[0]), cx + float(px[2]), cy + float(py[2]), colour);
        Line(cx + float(px[1]), cy + float(py[1]), cx + float(px[3]), cy + float(py[3]), colour);
    }
}

// The vertex is at (u + v, u + v) and its two arms run 2 * v back along the axes, before the turn.
// With u = 21 and v = 5 they go from 26 to 16.
void DrawBracketCorners(float cx, float cy, int32_t v, int32_t u, uint32_t angle) {
    const int32_t f = u + v, g = u - v;
    int32_t x[3] = {f, f, g}, y[3] = {f, g, f};
    for (int i = 0; i < 3; ++i) RotatePairByAngle(x[i], y[i], angle);
    const uint32_t colour = TargetColour();
    Line(cx + float(x[0]), cy + float(y[0]), cx + float(x[1]), cy + float(y[1]), colour);
    Line(cx + float(x[0]), cy + float(y[0]), cx + float(x[2]), cy + float(y[2]), colour);
}

// The lock counter drives the shape. Above 0 two squares part in size and turn opposite ways; at 0
// or below they coincide, and below 0 four corners close in on them. A target id without a mirror
// entry still gets brackets, at the last aim point and with a radius of 10.
void DrawTargetBrackets(float, float) {
    const int slot = TargetSlot();
    if (Client().ownShip.own.targetId == -1) return;
    Lu_Vector2 s;
    if (!Project(g_hud.aim, s)) return;
    float radius = slot >= 0 ? float(Client().mirror[slot].radius) : 10.0f;
    Lu_Vector2 size;
    GfxPipeline->projectSize(float(g_hud.targetDistance > 0 ? g_hud.targetDistance : 1), radius, &size);
    int32_t h = int32_t(size.x);
    if (h < 5) h = 5;
    if (h > 50) h = 50;
    const int32_t m = Client().target.lockCounter, g = m > 0 ? m : 0;
    // A full turn is 65536 here and is halved for RotatePairByAngle. A counter of 16 gives 4096,
    // or 22.5 degrees, with the squares at h + 16 and h - 16.
    const uint16_t A = uint16_t(g * 256);
    g_hud.bracketAngles[0] = int16_t(A);
    g_hud.bracketAngles[1] = int16_t(-A);
    DrawBracketSquare(s.x, s.y, h + g, uint16_t(A) / 2);
    DrawBracketSquare(s.x, s.y, h - g, uint16_t(-A) / 2);
    if (m < 0) {
        // As the counter falls from -1 to -48 the corners spiral inwards: at -1 u is h + 95 and B
        // is 12032, at -48 u is h + 1 and B is 0. They thus arrive upright at the square on the
        // same value that TargetColour takes as locked.
        const uint16_t B = uint16_t(m * 256 + 0x3000);
        const int32_t v = h / 4, u = h + 2 * m + 97;
        const uint16_t angles[4] = {B, uint16_t(B + 0x4000), uint16_t(B + 0x7FFF), uint16_t(B + 0xBFFF)};
        for (uint16_t a : angles) DrawBracketCorners(s.x, s.y, v, u, a / 2);
    }
}

// The route gate's chevrons: two strokes of a caret pointing outwards at the angle.
void DrawChevron(uint16_t angle, float cx, float cy, int32_t size) {
    // A size of 70 gives the points (-20, -50), (0, -70) and (20, -50), with up being negative y.
    // The 16-bit angle is halved to the units of RotatePairByAngle.
    int32_t x[3] = {-2 * size / 7, 0, 2 * size / 7}, y[3] = {-5 * size / 7, -size, -5 * size / 7};
    for (int i = 0; i < 3; ++i) RotatePairByAngle(x[i], y[i], angle / 2u);
    Line(cx + float(x[0]), cy + float(y[0]), cx + float(x[1]), cy + float(y[1]), kRouteYellow);
    Line(cx + float(x[1]), cy + float(y[1]), cx + float(x[2]), cy + float(y[2]), kRouteYellow);
}

// One chevron while the animation is at 0, then one more per quarter turn it has passed; at
// 0xC000 the four sit a quarter turn apart.
void DrawRouteGateChevrons(float cx, float cy, int32_t size) {
    // A new chevron starts on top of the previous one and turns twice as fast as a until it is a
    // quarter turn ahead, then keeps pace. At 0x2000 the first two are at 0x2000 and 0x4000. The
    // casts to 16 bits wrap full turns on purpose: at 0xC000 the angles are 0xC000, 0, 0x4000 and
    // 0x8000. A negative a draws none.
    const int32_t a = g_hud.routeAnimation;
    if (a >= 0) DrawChevron(uint16_t(a), cx, cy, size);
    if (a > 0) DrawChevron(uint16_t(a < 0x4000 ? 2 * a : a + 0x4000), cx, cy, size);
    if (a > 0x4000) DrawChevron(uint16_t(a < 0x8000 ? 2 * a : a + 0x8000), cx, cy, size);
    if (a > 0x8000) DrawChevron(uint16_t(a < 0xC000 ? 2 * a : a + 0xC000), cx, cy, size);
}

// The next gate of the navigation route: chevrons round it while it is on screen (they unfold
// over a few frames), else a yellow arrow from the centre towards it.
void DrawRouteGateMarker(float x, float y) {
    const ClientGlobals& c = Client();
    const int16_t gate = c.ownShip.own.nextGate;
    if (gate == -1) return;
    const int slot = FindMirrorEntry(gate);
    if (slot < 0) return;
    const UniMicro& e = c.mirror[slot];
    int32_t at[3];
    std::memcpy(at, e.position, sizeof at);
    int32_t distance = ApproxLength3D(at[0], at[1], at[2]);
    // The distance is a divisor below and the depth given to projectSize, so it must not be 0.
    if (distance < 1) distance = 1;
    Lu_Vector2 s;
    if (Project(at, s) && s.x >= float(Viewport(0)) && s.x < float(Viewport(2)) && s.y >= float(Viewport(1)) &&
        s.y < float(Viewport(3))) {
        // The step is per drawn frame, not per tick: from 0 the chevrons are fully unfolded after
        // 22 frames.
        if (g_hud.routeAnimation < 0xC000) g_hud.routeAnimation = std::min(g_hud.routeAnimation + 2250, 0xC000);
        Lu_Vector2 size;
        GfxPipeline->projectSize(float(distance), float(e.radius), &size);
        DrawRouteGateChevrons(s.x, s.y, int32_t(size.x));
        return;
    }
    // Folding takes 8 frames from 0xC000 and may end below 0 (2250 becomes -4250), which delays
    // the first chevron when the gate comes back into view.
    if (g_hud.routeAnimation > 0) g_hud.routeAnimation -= 6500;
    Vector32 p{at[0], at[1], at[2]};
    RotateVectorByAngles(p, c.ownShip.own.orientation);
    uint32_t colour = kRouteYellow;
    if (p.z < 1) {
        const int32_t l = ApproxLength2D(p.x, p.y);
        if (l > 0) p.x = MulDiv(p.x, 27, l), p.y = MulDiv(p.y, 27, l);
        colour = (c.frameCount & 16) ? kRouteYellow : kRouteOlive;
    } else {
        p.x = MulDiv(p.x, 27, distance), p.y = MulDiv(p.y, 27, distance);
    }
    DrawArrow(x, y, p, 27, colour);
}

}  // namespace

// A row's index is also its index in g_hud.elements, and the row order is the drawing order, so
// moving a row changes what lies on top. The columns are enabled, anchor, offset from the anchor,
// avionics level and draw function. On an 800 x 600 screen the radar row (anchor 5, -96, -93)
// lands at (304, 507).
const CockpitElement kCockpitElementTable[kCockpitElements] = {
    {1, 4, -42, -42, 1, DrawCentreGauges},     {1, 1, 160, -36, 5, DrawHeatBar},
    {1, 1, 160, -21, 20, DrawStressBar},        {1, 3, -221, -36, 35, DrawRadiationBar},
    {1, 3, -221, -21, 8, DrawOxygenBar},        {1, 0, 0, 0, 50, DrawSpeedStreaks},
    {1, 5, -96, -93, 12, DrawRadar},            {1, 0, 0, 0, 55, DrawVelocityMarker},
    {1, 0, 0, 0, 65, DrawFlightLockMarker},     {1, 4, 0, 0, 68, DrawTargetArrow},
    {1, 0, 0, 200, 22, DrawLeftMessageList},    {1, 2, -200, 200, 27, DrawRightMessageList},
    {1, 0, 0, 0, 0, DrawChatInputLine},         {1, 0, 0, 15, 7, DrawCommMessagePanel},
    {1, 0, 0, 0, 60, DrawGunSights},            {1, 1, 0, -108, 44, DrawMfd1},
    {1, 3, -228, -108, 47, DrawMfd2},           {1, 0, 0, 0, 62, DrawLeadIndicator},
    {1, 0, 0, 0, 28, DrawTargetBrackets},       {1, 1, 0, -115, 2, DrawAlertWords},
    {1, 2, -100, 100, 0, DrawViewLabel},        {1, 2, -100, 110, 0, DrawZoomFactor},
    {1, 2, -75, 125, 0, DrawVoiceMeter},        {1, 0, 0, 175, 42, DrawFloodlightIndicator},
    {1, 2, -230, 130, 2, DrawWingmanMenu},      {1, 4, 0, 0, 31, DrawRouteGateMarker},
    {1, 4, 0, 0, 0, DrawSpeakerMarker},         {1, 0, 0, 0, 50, DrawShipTrails},
    {1, 0, 10, 100, 0, DrawCountdown},          {1, 3, -192, -63, 19, DrawEnergyReadout},
    {1, 1, 160, -63, 18, DrawFuelReadout},      {0, 0, 0, 0, 0, nullptr},
    {0, 0, 0, 0, 0, nullptr},                   {0, 0, 0, 0, 0, nullptr},
};

HudGlobals& Hud() { return g_hud; }

// The mask drops the bit that the shift carries from one channel into the next: 0xFF80FF becomes
// 0x7F407F.
uint32_t HudPaletteColour(int index) {
    if (index < 0 || index >= kHudPaletteEntries) index = 0;
    return (kPalette[index] >> 1) & 0x7F7F7F;
}

// With the target marker on, the colour alternates between green and blue on successive frames.
// Otherwise blue means in range, yellow a target beyond range, and red no solution or a lead point
// beyond range; the colours stay at half strength until the lock counter reaches -48.
uint32_t TargetColour() {
    const ClientGlobals& c = Client();
    if (c.state && c.state->targetMarker) return (c.frameCount & 1) ? 0x00FF00 : 0xFF0000;
    const bool locked = c.target.lockCounter == -48;
    switch (g_hud.leadState) {
        case 1: return locked ? 0xFF0000 : 0x800000;
        case 2: return locked ? 0x00FFFF : 0x008080;
        default: return locked ? 0x0000FF : 0x000080;
    }
}

// An 800 x 600 viewport gives a box of 100 to 700 by 150 to 525. The exact comparison with the old
// values is enough, because a coordinate inside the box passes through unchanged.
bool ClampToHudBox(float& x, float& y) {
    const int32_t w = Viewport(2) - Viewport(0), h = Viewport(3) - Viewport(1);
    const float ox = x, oy = y;
    x = std::fmax(x, float(w / 8));
    y = std::fmax(y, float(h / 4));
    x = std::fmin(x, float(7 * w / 8));
    y = std::fmin(y, float(7 * h / 8));
    return x != ox || y != oy;
}

// Finds the time t at which a shot of speed s has covered the distance to the moving target: |P +
// d * t| = s * t, with d the target's velocity relative to the own ship. For a target 1000 ahead
// receding at 10 and a shot speed of 110, k is -12000, the roots are about -8.3 and 10, and the
// lead point is 1100 ahead.
void ComputeLeadPoint() {
    const ClientGlobals& c = Client();
    const double P[3] = {double(g_hud.aim[0]), double(g_hud.aim[1]), double(g_hud.aim[2])};
    double d[3];
    for (int a = 0; a < 3; ++a) d[a] = (double(c.target.velocity[a]) - double(c.ownShip.own.velocity[a])) / 256.0;
    double s = g_hud.weaponSpeed;
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double k = dd - s * s;
    // When the shot and the relative motion are almost equally fast, k nears 0 and the division
    // below would blow up. Moving s by 1 away from the balance gives a usable divisor: with dd =
    // 10000 and s = 100, s becomes 99 and k 199.
    if (std::fabs(k) < 1000) {
        s = dd >= s * s ? s - 1 : s + 1;
        k = dd - s * s;
    }
    const double pp = P[0] * P[0] + P[1] * P[1] + P[2] * P[2];
    const double cx = P[1] * d[2] - P[2] * d[1], cy = P[2] * d[0] - P[0] * d[2], cz = P[0] * d[1] - P[1] * d[0];
    const double disc = s * s * pp - (cx * cx + cy * cy + cz * cz);
    const double pd = P[0] * d[0] + P[1] * d[1] + P[2] * d[2];
    // Set before the early returns, so that each of them reports "no solution". The lead point
    // then keeps its old value.
    g_hud.leadState = 0;
    if (k == 0 || disc < 0) return;
    const double t1 = (-pd + std::sqrt(disc)) / k, t2 = (-pd - std::sqrt(disc)) / k;
    double t;
    // The earliest meeting in the future is wanted; a negative root lies in the past.
    if (t1 > 0 && t2 > 0) t = std::fmin(t1, t2);
    else if (t1 > 0) t = t1;
    else if (t2 > 0) t = t2;
    else return;
    // Converting a double outside the int32 range is undefined, so such a time counts as no
    // solution.
    if (!std::isfinite(t) || t >= 2147483647.0) return;
    const int32_t n = int32_t(t);
    for (int a = 0; a < 3; ++a)
        g_hud.lead[a] = g_hud.aim[a] + MulDiv(c.target.velocity[a], n, 256) - MulDiv(c.ownShip.own.velocity[a], n, 256);
    const int32_t L = ApproxLength3D(g_hud.lead[0], g_hud.lead[1], g_hud.lead[2]);
    const int32_t r = g_hud.weaponRange;
    // The lead point is tested first: with a range of 1000, a lead point at 1050 gives 3 even for
    // a target at 900, while a target at 1100 with its lead point at 950 gives 2.
    g_hud.leadState = L > r ? 3 : r < g_hud.targetDistance ? 2 : 1;
}

void DrawHud() {
    ClientGlobals& c = Client();
    Lu_RenderDevice* device = Device();
    // The message lines fade and the alert words blink by the frame's ticks.
    if (c.state) {
        const int32_t ticks = c.state->frameStep > 0 ? c.state->frameStep : 1;
        AgeHudMessageLines(ticks);
        StepAlertCountdowns(ticks);
    }
    g_hud.leadState = 0;
    g_hud.targetDistance = -1;
    device->beginImageQueue();
    const uint8_t avionics = c.ownShip.systems.avionicsRating;
    const uint8_t weapon = c.ownShip.own.weaponType;  // 255 (63 after its 6 bits travel): none
    g_hud.weaponSpeed = weapon < kWeaponTemplateCount ? kWeaponTemplates[weapon].speed : 0;
    g_hud.weaponRange = weapon < kWeaponTemplateCount ? kWeaponTemplates[weapon].range : 0;
    const int slot = TargetSlot();
    if (avionics != 0 && slot >= 0) {
        const UniMicro& t = c.mirror[slot];
        for (int a = 0; a < 3; ++a) g_hud.aim[a] = t.position[a];
        g_hud.targetDistance = ApproxLength3D(g_hud.aim[0], g_hud.aim[1], g_hud.aim[2]);
        if (g_hud.weaponSpeed > 0) ComputeLeadPoint();
    }
    // The unsigned comparison raises 0 to 9 to 10 but leaves -1 alone, since it turns into a huge
    // number; -1 must keep meaning "no target".
    if (uint32_t(g_hud.targetDistance) < 10u) g_hud.targetDistance = 10;
    g_hud.colour = HudPaletteColour(0);
    Lu_ClipRect saved;
    device->getClipRect(&saved);
    // Anchors are in whole-screen coordinates, so the clip is opened to the screen and the
    // caller's rectangle is put back at the end.
    device->setClipWindow(0, float(ScreenWidth), 0, float(ScreenHeight));
    const int32_t W = ScreenWidth, H = ScreenHeight;
    const int32_t anchors[6][2] = {{0, 0}, {0, H}, {W, 0}, {W, H}, {W / 2, H / 2}, {W / 2, H}};
    for (int i = 0; i < kCockpitElements; ++i) {
        const CockpitElement& e = kCockpitElementTable[i];
        HudElementRecord& r = g_hud.elements[i];
        r.shown = 0;
        // Level 0 shows even with an avionics rating of 0; other rows need a rating of at least
        // their level. A hidden element keeps its old x and y, so shown must be checked first.
        if (!e.enabled || !(avionics >= e.level || e.level == 0) || kPilotSkill < e.level) continue;
        r.x = int16_t(anchors[e.anchor][0] + e.x);
        r.y = int16_t(anchors[e.anchor][1] + e.y);
        r.shown = 1;
    }
    // Drawing waits until the records are placed, so a draw function sees this frame's positions
    // for the whole table.
    for (int i = 0; i < kCockpitElements; ++i)
        if (g_hud.elements[i].shown && kCockpitElementTable[i].draw)
            kCockpitElementTable[i].draw(float(g_hud.elements[i].x), float(g_hud.elements[i].y));
    device->flushImageQueue();
    device->setClipRect(saved);
}

// ---- lens flares ----

namespace {
// The accessors return a bare pointer without a count, so the row of zeros has to stay last as the
// end mark.
const Lu_FlareElement kGlare[] = {
    {1.0f, 0.06f, 0.1f, 593},
    {1.0f, 0.12f, 0.4f, 594},
    {0, 0, 0, 0},
};
const Lu_FlareElement kAxis[] = {
    {0.6f, 0.02f, 0.3f, 595}, {0.3f, 0.035f, 0.3f, 596}, {-0.2f, 0.025f, 0.3f, 597},
    {-0.5f, 0.05f, 0.3f, 3015}, {0, 0, 0, 0},
};
}  // namespace

const Lu_FlareElement* LensFlareGlareTable() { return kGlare; }
const Lu_FlareElement* LensFlareAxisTable() { return kAxis; }
