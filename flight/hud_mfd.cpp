/*
 * Fills the cockpit's two MFD frames with one of six pages, each picked by the low four bits of an
 * own-ship page byte, and draws the fading message lists and the alert words. The pages read the
 * client's state afresh at every draw; what lasts between frames is one record of scroll positions
 * and timers, shared by both frames and moved on by the draw calls themselves. The scores page
 * reads a list that must be handed in beforehand. The target page can also render the target's
 * model through a temporary pipeline on the same device, after which the clip window has to be
 * restored.
 */
#include "flight/hud_mfd.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/services.h"
#include "flight/hud_draw.h"
#include "flight/hud_frame.h"
#include "flight/hud_texts.h"
#include "flight/universe_draw.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "netgame/services.h"
#include "universe/services.h"

// Roles of the own-ship and systems records on the pages: the gadget's condition percentage is
// the systems record's per-gadget percentage byte (gadgetPower), the 32 system conditions its
// last 32 bytes (systemTypes), the free cargo space its cargo byte count, flight lock the
// match-velocity countdown, the flight-lock speed the forward speed, the current weapon the
// weapon template (255 none), the ammunition count 0xFFFF for none.

namespace {

// Scroll positions and timers of the pages. There is one set per page kind, not per frame, and
// each draw of a scrolling page takes one step from its timer.
MfdPageState g_pages;
// Borrowed, not owned: the array handed to SetHudScoreList must stay alive until another list or
// null replaces it.
const ScoreEntry* g_scores = nullptr;
int g_scoreCount = 0;

// Colours hold red in the lowest byte and blue in the third, so 0x0000FF is red.
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
constexpr uint32_t kTeamColours[kTeamCount] = {0x0000FF, 0xFF0000, 0x00FF00, 0xFFFF00,
                                              0x0060E0, 0x40A0FF, 0xFF00A0, 0x00FFFF};
// Indexed by the low two bits of a gadget's state; the last two image numbers are not in rising
// order, so the index can't be replaced by adding it to 583.
constexpr uint32_t kStateIcons[4] = {583, 584, 586, 585};
// Names of the targeted system point by its type.
constexpr const char* kPointNames[8] = {"Avionics", "Propulsion", "Cargo",  "CentralEq",
                                        "Thruster", "DockingBay", "Turret", "Bridge"};

// Time step for the page timers. It is at least 1, so pages keep turning even without a client
// state or with a zero frame step.
int32_t Step() {
    const ClientState* s = Client().state;
    return s && s->frameStep > 0 ? s->frameStep : 1;
}

// Scales each of the three colour bytes by num/den on its own, so no channel spills into the next.
// With 1/2, 0x00FF80 becomes 0x007F40: 255 gives 127 and 128 gives 64.
uint32_t Scaled(uint32_t colour, int32_t num, int32_t den) {
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) out |= ((colour >> (8 * k) & 0xFF) * uint32_t(num) / uint32_t(den)) << (8 * k);
    return out;
}

void Text(float x, float y, const char* text, uint32_t colour, int font = 0, int centre = 0) {
    HudText(int32_t(x), int32_t(y), text, colour, font, centre);
}

// Mirror slot of the current target. A negative result covers both having no target and having one
// that isn't mirrored, so callers that must tell these apart test targetId first.
int TargetEntry() {
    const int16_t id = Client().ownShip.own.targetId;
    return id == -1 ? -1 : FindMirrorEntry(id);
}

// Forward speed: the own velocity turned into the ship's frame, its z component.
int32_t ForwardComponent(const int32_t v[3]) {
    Vector32 p{v[0], v[1], v[2]};
    RotateVectorByAngles(p, Client().ownShip.own.orientation);
    return p.z;
}

// The product is formed in 64 bits and held to the 32-bit range: 100,000,000 x 24 would pass
// INT32_MAX, so it returns INT32_MAX instead of wrapping to a negative speed.
int32_t Times24(int32_t v) {
    const int64_t r = int64_t(v) * 24;
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : int32_t(r);
}

// Both lists lie one after the other in the same text and time arrays, kHudListLines entries each.
// With newestOnTop, entry 0 sits at y + 50 and each later entry 10 pixels higher; otherwise entry
// 0 is at y and the rest follow downwards.
void DrawMessageList(int list, float x, float y, bool newestOnTop) {
    const ClientState* s = Client().state;
    if (!s) return;
    for (int k = 0; k < kHudListLines; ++k) {
        const int i = list * kHudListLines + k;
        if (!s->hudText[i][0]) continue;
        // The remaining time sets the brightness, so it is held to 0..kHudLineTimer: a larger
        // value would push colour bytes past 255, and a negative one would turn huge as unsigned.
        int32_t t = s->hudTime[i];
        t = t < 0 ? 0 : t > kHudLineTimer ? kHudLineTimer : t;
        const float ly = newestOnTop ? y + 50 - 10 * k : y + 10 * k;
        char line[kHudLineChars];
        std::memcpy(line, s->hudText[i], kHudLineChars);
        // Ends the copy even when the stored text fills its whole slot.
        line[kHudLineChars - 1] = 0;
        Text(x, ly, line, Scaled(Hud().colour, t, kHudLineTimer));
    }
}

// The next weapon gadget index from i (wrapping), or -1.
bool NeedsAmmunitionMissing(const ShipSystems& sys, int type) {
    // The weapon's template names the ammunition subtype it uses, with 255 for a weapon that needs
    // none. The ship lacks it when no fitted gadget is of the ammunition kind with that same
    // subtype.
    const uint8_t ammo = TemplateAmmunition(GadgetSubIndexOf(type));
    if (ammo == 255) return false;
    // gadgetCount is capped at the array's slots before it bounds a loop; the pages below do the
    // same.
    const int n = sys.gadgetCount < kSystemsGadgetSlots ? sys.gadgetCount : kSystemsGadgetSlots;
    for (int i = 0; i < n; ++i)
        if (GadgetKindOf(sys.gadgetType[i]) == kGkAmmunition && GadgetSubIndexOf(sys.gadgetType[i]) == ammo)
            return false;
    return true;
}

}  // namespace

MfdPageState& MfdPages() { return g_pages; }
void ResetMfdPages() { g_pages = MfdPageState{}; }

// Keeps the pointer without copying the entries. A null list or a count below 1 gives a count of
// 0, which stops the scores page before it touches the pointer.
void SetHudScoreList(const ScoreEntry* entries, int count) {
    g_scores = entries;
    g_scoreCount = entries && count > 0 ? count : 0;
}

uint32_t TeamColour(int team) { return team >= 0 && team < kTeamCount ? kTeamColours[team] : kWhite; }

void DrawLeftMessageList(float x, float y) { DrawMessageList(0, x, y, true); }
void DrawRightMessageList(float x, float y) { DrawMessageList(1, x, y, false); }

void DrawAlertWords(float x, float y) {
    const ClientState* s = Client().state;
    if (!s) return;
    // A word shows while its timer is above half its period: with a period of 30, from 16 up. Each
    // alert has its own 70-pixel column, so one going dark doesn't move the others.
    for (int i = 0; i < kAlertCount; ++i)
        if (s->warningTimers[i] > kAlertWords[i].period / 2) Text(x + 70.0f * float(i), y, HudWord(kAlertWords[i].text), kRed);
}

void DrawMfd1(float x, float y) {
    const uint32_t c = Hud().colour;
    // The frame goes down first so that the page's text lies on top of it.
    HudSheet(kMfdSheet, 3, 145, 230, 253, x, y, x + 227, y + 108, &c);
    DrawMfdPage(Client().ownShip.own.mfdPages[0] & 15, x, y);
}

void DrawMfd2(float x, float y) {
    const uint32_t c = Hud().colour;
    HudSheet(kMfdSheet, 26, 2, 254, 110, x, y, x + 228, y + 108, &c);
    // The page starts 70 pixels in from the left edge of this frame, where DrawMfd1 starts its
    // page at the edge itself.
    DrawMfdPage(Client().ownShip.own.mfdPages[1] & 15, x + 70, y);
}

// Page numbers 6 to 15 fit in the four bits but have no page, so the frame stays empty.
void DrawMfdPage(int page, float x, float y) {
    switch (page) {
        case 0: DrawSystemsPage(x, y); break;
        case 1: DrawFlightPage(x, y); break;
        case 2: DrawTargetPage(x, y); break;
        case 3: DrawWeaponsPage(x, y); break;
        case 4: DrawSnifferPage(x, y); break;
        case 5: DrawScoresPage(x, y); break;
        default: break;
    }
}

void DrawSystemsPage(float x, float y) {
    const ShipSystems& sys = Client().ownShip.systems;
    const int n = sys.gadgetCount < kSystemsGadgetSlots ? sys.gadgetCount : kSystemsGadgetSlots;
    if (n > 0) {
        // The gadget count can shrink between frames, so a scroll position past the end starts
        // again at the top.
        if (g_pages.systemsScroll >= n || g_pages.systemsScroll < 0) g_pages.systemsScroll = 0;
        const int rows = n < 9 ? n : 9;
        for (int r = 0; r < rows; ++r) {
            // Rows wrap past the last gadget: with 12 gadgets and a scroll of 7, the nine rows
            // show 7 to 11 and then 0 to 3.
            const int i = (g_pages.systemsScroll + r) % n;
            const float row = y + 13 + 9.0f * float(r);
            const int32_t condition = sys.gadgetPower[i];
            const uint32_t colour = ConditionColour(condition);
            HudImage(x + 12, row + 2, kStateIcons[sys.gadgetState[i] & 3], colour);
            Text(x + 20, row, GadgetName(sys.gadgetType[i]), colour);
            char text[16];
            std::snprintf(text, sizeof text, "%3d%%", condition);
            Text(x + 120, row, text, colour);
        }
    }
    g_pages.systemsTimer -= Step();
    if (g_pages.systemsTimer < 0) {
        g_pages.systemsTimer = 120;
        // Moves on by 7 although up to 9 rows show, so two rows of a long list carry over to the
        // next view. With 20 gadgets the starts are 0, 7, 14 and, as 21 is past the end, 0 again.
        // With no gadgets the test below puts it back to 0.
        g_pages.systemsScroll += 7;
        if (g_pages.systemsScroll >= n) g_pages.systemsScroll = 0;
    }
}

void DrawFlightPage(float x, float y) {
    const ClientGlobals& c = Client();
    const OwnShipState& own = c.ownShip.own;
    const uint32_t hud = Hud().colour;
    int32_t v[3];
    std::memcpy(v, own.velocity, sizeof v);
    char value[32], text[96];
    FormatSpeed(value, sizeof value, Times24(ForwardComponent(v)), false);
    std::snprintf(text, sizeof text, "%s: %s", HudWord("AlertSpeed"), value);
    Text(x + 14, y + 5, text, hud);
    // The locked speed needs both a target and a running match countdown; its line lies between
    // the speed and the diagram, level with neither.
    if (own.targetId != -1 && own.matchCountdown != 0) {
        FormatSpeed(value, sizeof value, Times24(own.forwardSpeed), false);
        std::snprintf(text, sizeof text, "%s: %s", HudWord("INDFlightlock"), value);
        Text(x + 14, y + 23, text, hud);
    }
    std::snprintf(text, sizeof text, "%s: %d%%", HudWord("INDHull"), c.ownShip.systems.hullPercent);
    Text(x + 14, y + 14, text, hud);
    std::snprintf(text, sizeof text, "%s: %d%%", HudWord("INDThrust"), own.throttlePercent);
    Text(x + 80, y + 14, text, hud);
    if (own.hullKind < kHullKindCount) {
        const auto* kinds = static_cast<const HullKindRecord*>(DREXL_RequestResource(kHullKindTableResource | kResMayBeMissing));
        if (kinds) {
            // The table is used only if it is large enough for every hull kind; a shorter one
            // gives diagram 0, which draws nothing. The id is copied out before the release, as
            // the record must not be read afterwards.
            const int16_t diagram = DREXL_BlockSize(kinds) >= int32_t(sizeof(HullKindRecord)) * kHullKindCount
                                        ? kinds[own.hullKind].diagramId
                                        : 0;
            DREXL_UnRequest(kinds);
            if (diagram > 0) DrawShipDiagram(uint32_t(diagram), x + 15, y + 25);
        }
    }
    std::snprintf(text, sizeof text, "%s: %d", HudWord("INDCargoSpace"), c.ownShip.systems.cargoCapacity);
    Text(x + 14, y + 95, text, hud);
}

// The block holds 16-byte pieces: armour from byte 0 with its count at 320, systems from 324 with
// their count at 836. System piece 2 therefore starts at 324 + 32 = 356. A block shorter than
// kShipDiagramBytes is refused before anything is read.
void DrawShipDiagramBlock(const uint8_t* block, int32_t size, float x, float y) {
    if (!block || size < kShipDiagramBytes) return;
    const ShipSystems& sys = Client().ownShip.systems;
    auto piece = [&](int32_t at, const uint8_t* conditions, int32_t segments) {
        int32_t p[4];
        std::memcpy(p, block + at, sizeof p);
        // A piece is x, y, image and condition index. One with an index outside its condition
        // array or without a positive image number is skipped, and the others are still drawn.
        if (p[3] < 0 || p[3] >= segments || p[2] <= 0) return;
        HudImage(x + float(p[0]), y + float(p[1]), uint32_t(p[2]), ConditionColour(conditions[p[3]]));
    };
    int32_t armour = 0, systems = 0;
    std::memcpy(&armour, block + 320, 4);
    std::memcpy(&systems, block + 836, 4);
    // The counts come from the resource, so they are held to the systems record's slot counts
    // before they drive the loops.
    armour = armour < 0 ? 0 : armour > kSystemsArmourSlots ? kSystemsArmourSlots : armour;
    systems = systems < 0 ? 0 : systems > kSystemsTypeSlots ? kSystemsTypeSlots : systems;
    for (int i = 0; i < armour; ++i) piece(16 * i, sys.armourCondition, kSystemsArmourSlots);
    for (int i = 0; i < systems; ++i) piece(324 + 16 * i, sys.systemTypes, kSystemsTypeSlots);
}

void DrawShipDiagram(uint32_t resource, float x, float y) {
    const auto* block = static_cast<const uint8_t*>(DREXL_RequestResource(resource | kResMayBeMissing));
    if (!block) return;
    DrawShipDiagramBlock(block, DREXL_BlockSize(block), x, y);
    DREXL_UnRequest(block);
}

// The scanner rating r unlocks the page in steps: the name from 5, hull from 25, closure, distance
// and ETA from 50, the targeted part from 75, the model above 80. The no-target and scanning
// notices come before the test for 5, so even a rating of 1 shows them.
void DrawTargetPage(float x, float y) {
    const ClientGlobals& c = Client();
    const ShipSystems& sys = c.ownShip.systems;
    const int32_t r = sys.defensiveRating;  // the deep scanner
    const uint32_t hud = Hud().colour;
    if (r == 0) return;
    if (c.ownShip.own.targetId == -1) {
        Text(x, y + 25, HudWord("NoTarget"), hud, 2, 160);
        return;
    }
    if (c.target.lockCounter >= 41) {
        Text(x, y + 25, HudWord("Scanning"), hud, 2, 160);
        return;
    }
    if (r < 5) return;
    const int slot = TargetEntry();
    if (slot >= 0 && r > 80) {
        // The model is drawn before the text so that the text lies over it. The view ends by
        // applying the pipeline's own clip window, so the window is then opened to the whole
        // screen for the rest of the page.
        DrawTargetModelView(c.mirror[slot], x, y);
        if (GfxPipeline) GfxPipeline->device()->setClipWindow(0, float(ScreenWidth), 0, float(ScreenHeight));
    }
    // One byte longer than the field, so a name that fills it still gets a terminator.
    char name[sizeof c.target.name + 1];
    std::memcpy(name, c.target.name, sizeof c.target.name);
    name[sizeof c.target.name] = 0;
    Text(x + 12, y + 8, name, hud);
    char text[200];
    if (r >= 25) {
        std::snprintf(text, sizeof text, "%s: %d%%", HudWord("INDHull"), c.target.hullPercent);
        Text(x + 12, y + 25, text, ConditionColour(c.target.hullPercent));
    }
    if (r >= 50 && slot >= 0) {
        const UniMicro& e = c.mirror[slot];
        int32_t pos[3], own[3], tv[3];
        std::memcpy(pos, e.position, sizeof pos);
        std::memcpy(own, c.ownShip.own.velocity, sizeof own);
        std::memcpy(tv, c.target.velocity, sizeof tv);
        // Multiplied in 64 bits before the division, to keep a high speed from overflowing; a
        // closing speed of 3200 gives 300.
        const int32_t closure = int32_t(int64_t(GetClosingSpeed(pos, own, tv)) * 3 / 32);
        // The mirrored position's own length serves as the distance, so it is measured with the
        // own ship at the origin.
        const int32_t d = ApproxLength3D(pos[0], pos[1], pos[2]);
        char cs[24], ds[24], eta[24];
        FormatHudDistance(cs, sizeof cs, closure);
        FormatHudDistance(ds, sizeof ds, d);
        const uint32_t t = closure == 0 ? UINT32_MAX : uint32_t(d) / uint32_t(closure);
        // The zero test avoids a division by zero, and times above 360000 seconds, or 100 hours,
        // show as dashes. A t of 7384 prints as 2:03:04.
        if (closure == 0 || t > 360000) std::snprintf(eta, sizeof eta, "--:--:--");
        else std::snprintf(eta, sizeof eta, "%2u:%02u:%02u", t / 3600, t / 60 % 60, t % 60);
        char* immobile = c.target.immobilised ? GetLanguageText(kMessageTextsGroup, "Immobilized") : nullptr;
        std::snprintf(text, sizeof text, "%s: %s\n%s: %s\n%s:  %s\n%s", HudWord("INDClosure"), cs, HudWord("INDDistance"),
                      ds, HudWord("INDETA"), eta, immobile ? immobile : "");
        // The language text belongs to this function and is freed only after snprintf has copied
        // it; the HudWord results are not freed here.
        if (immobile) DREXL_Free(immobile);
        Text(x + 12, y + 35, text, hud);
    }
    y += 80;
    // The target record carries no EM-field flag yet: the word stays off until it does.
    if (r >= 75 && c.target.partIndex != 255) {
        // A part type beyond the eight names gives an empty label instead of a read past the
        // table.
        const char* point = c.target.partType < 8 ? HudWord(kPointNames[c.target.partType]) : "";
        std::snprintf(text, sizeof text, "%s: %d%%", point, c.target.partCondition);
        Text(x + 12, y, text, hud);
    }
}

// Draws a flat picture when the entry has one and no model; otherwise it renders the model as seen
// from the own ship, at a fixed apparent range. With the detail setting off, or without a
// pipeline, nothing is drawn.
void DrawTargetModelView(const UniMicro& entry, float x, float y) {
    if (!LiveSettings().gfx_detailscannermodel || !GfxPipeline) return;
    Lu_RenderDevice* device = GfxPipeline->device();
    const float W = float(ScreenWidth), H = float(ScreenHeight);
    if (entry.pictureId > 0 && entry.modelId <= 0) {
        float size[2] = {0, 0};
        device->getImageSize(uint32_t(uint16_t(entry.pictureId)), size);
        const float w = size[0], h = size[1];
        if (!(w > 0) || !(h > 0)) return;
        const Lu_Point2 c0{x + 30, y + 10};
        // The longer side sets the limit, 130 across or 90 down, and the other follows from the
        // image's aspect and the screen's. On an 800 x 600 screen a 100 x 200 picture ends at y +
        // 90 and x + 800 x 45 / 600 = x + 60.
        const Lu_Point2 c1 = w > h ? Lu_Point2{x + 130, y + H * (h * 130 / w) / W} : Lu_Point2{x + W * (w * 90 / h) / H, y + 90};
        const Lu_Color grey{0x80, 0x80, 0x80};
        device->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, kLuUnlimited | 1, kLuUnlimited | kLuShadeTinted,
                                 uint32_t(uint16_t(entry.pictureId)), &grey, nullptr, 0);
        return;
    }
    if (entry.modelId <= 0) return;
    const Lu_Model* model = LockModel(uint32_t(ModelResourceId(entry.modelId)) | kResMayBeMissing);
    if (!model) return;
    Lu_ModelNodeIterator it;
    it.start(model);
    const Lu_ModelNode* first = it.next();
    // Falls back from the first node's radius to the entry's and then to 1, so the camera distance
    // and light ranges built from it stay above zero.
    const float radius = first && first->radius > 0 ? first->radius : float(entry.radius > 0 ? entry.radius : 1);
    const Vector32 dir{entry.position[0], entry.position[1], entry.position[2]};
    Orientation look{};
    // The view turns towards the target but keeps the own ship's roll, so the model appears tilted
    // as it would from the cockpit.
    VectorToAnglesFloat(dir, look, Client().ownShip.own.orientation.roll);
    // Angles count 65536 to the full turn; this turns them into radians, so 16384 becomes a
    // quarter turn.
    constexpr float k = 6.28318531f / 65536.0f;
    // Clears the depth left by the scene in this rectangle, which could otherwise hide parts of
    // the model.
    device->clearDepthRect(x + 20, y + 10, x + 130, y + 90);
    {
        Lu_GfxPipeline temp(device);
        temp.beginView(Lu_Vector{0, 0, 0}, Lu_Vector{float(look.yaw) * k, float(look.pitch) * k, float(look.roll) * k},
                       Lu_ViewSize{0.9f, 0.64f, 100000.0f}, 60.0f * 3.14159265f / 180.0f, x + 20, x + 130, y + 10,
                       y + 90, 1);
        Lu_LightSource light{};
        light.color = Lu_Color{255, 255, 255};
        light.diffuse = 1.0f;
        light.innerRadius = 8 * radius;
        light.outerRadius = 16 * radius;
        temp.registerLightSource(light);
        device->beginFrame(512, 1024);
        const SettingsBlock& set = LiveSettings();
        temp.setQuality(set.gfx_transparency != 0, set.gfx_shading ? 2 : 0, !set.gfx_no_textures, set.gfx_specular != 0);
        const float len = std::sqrt(float(dir.x) * float(dir.x) + float(dir.y) * float(dir.y) + float(dir.z) * float(dir.z));
        // Puts the model at twice its radius along the true direction, so range doesn't change its
        // size. With radius 10 and dir (300, 0, 400), len is 500, s is 0.04 and the model sits at
        // (12, 0, 16), 20 away. A zero direction gives s = 0 rather than a division by zero.
        const float s = len > 0 ? 2 * radius / len : 0;
        const Lu_ModelPose* pose =
            entry.modelBlock ? static_cast<const Lu_ModelPose*>(DREXL_RequestHandle(entry.modelBlock, kDrexlMustExist)) : nullptr;
        temp.drawModel(model, Lu_Vector{float(dir.x) * s, float(dir.y) * s, float(dir.z) * s},
                       Lu_Vector{float(entry.orientation.yaw) * k, float(entry.orientation.pitch) * k,
                                 float(entry.orientation.roll) * k},
                       pose, 0, nullptr);
        if (pose) DREXL_UnRequest(pose);
        // Queued polygons are flushed while the temporary pipeline still exists and the model is
        // still locked.
        device->flushPolygons();
    }
    UnlockModel(model);
    GfxPipeline->applyClipWindow();
}

void DrawWeaponsPage(float x, float y) {
    const ClientGlobals& c = Client();
    const OwnShipState& own = c.ownShip.own;
    if (own.weaponType >= kWeaponTemplateCount) return;  // 255 (63 after its 6 bits travel): none
    const ShipSystems& sys = c.ownShip.systems;
    const int n = sys.gadgetCount < kSystemsGadgetSlots ? sys.gadgetCount : kSystemsGadgetSlots;
    if (g_pages.weaponsScroll >= n || g_pages.weaponsScroll < 0) g_pages.weaponsScroll = 0;
    int shown = 0, next = g_pages.weaponsScroll;
    // Looks at each gadget at most once from the scroll position, wrapping, and stops after seven
    // weapons. With ten gadgets, all weapons, the first view shows 0 to 6 and leaves next at 7;
    // the second shows 7 to 9 and 0 to 3 and leaves it at 4.
    for (int k = 0; k < n && shown < 7; ++k) {
        const int i = (g_pages.weaponsScroll + k) % n;
        if (GadgetKindOf(sys.gadgetType[i]) != kGkWeapon) continue;
        // Red marks a weapon whose ammunition gadget is not aboard, blue one that has it or needs
        // none.
        const uint32_t colour = NeedsAmmunitionMissing(sys, sys.gadgetType[i]) ? kRed : kBlue;
        Text(x + 20, y + 30 + 10.0f * float(shown), GadgetName(sys.gadgetType[i]), colour);
        ++shown;
        next = i + 1;
    }
    g_pages.weaponsTimer -= Step();
    if (g_pages.weaponsTimer < 0) {
        g_pages.weaponsTimer = 120;
        // The next view starts just after the last weapon shown. If no weapon was found, next
        // still holds the old scroll position.
        g_pages.weaponsScroll = next >= n ? 0 : next;
    }
    const uint32_t hud = Hud().colour;
    char text[96];
    std::snprintf(text, sizeof text, "%s: %s", HudWord("Weapon"), WeaponName(own.weaponType));
    Text(x + 12, y + 8, text, hud);
    if (own.ammunition != 0xFFFF) {
        std::snprintf(text, sizeof text, "%s: %d", HudWord("Ammo"), int(own.ammunition));
        Text(x + 12, y + 18, text, hud);
    }
    if (own.multifire) Text(x + 80, y + 18, HudWord("MultiFireEnable"), hud);
}

void DrawSnifferPage(float x, float y) {
    const ClientGlobals& c = Client();
    const uint32_t hud = Hud().colour;
    Text(x + 10, y + 10, HudWord("SnifferData"), hud);
    if (c.ownShip.own.targetId == -1) {
        Text(x + 20, y + 50, HudWord("SnifferNoTarget"), hud);
        return;
    }
    const int slot = TargetEntry();
    // Kind 0 stands in for a target that isn't mirrored, so the mirror is never indexed with a
    // negative slot.
    const uint8_t kind = slot >= 0 ? c.mirror[slot].kind : 0;
    if (slot < 0 || (kind != 1 && kind != 31 && kind != 47 && kind != 56)) {
        Text(x + 20, y + 50, HudWord("SnifferBadTarget"), hud);
        return;
    }
    const uint8_t* scan = c.state->cargoScan.types;
    // 255 ends the scan list, so one in first place means there are no entries. Past this test the
    // list holds at least one, and the wrap below has something to show.
    if (scan[0] == 255) {
        Text(x + 20, y + 50, HudWord("SnifferRange"), hud);
        return;
    }
    int i = g_pages.snifferScroll;
    if (i < 0 || i >= 128) i = 0;
    for (int r = 0; r < 7; ++r) {
        if (i >= 128) i = 0;
        // The end of the list leaves its row blank before starting over. With three entries, rows
        // 0 to 2 show them, row 3 is empty and rows 4 to 6 show them again.
        if (scan[i] == 255) {
            i = 0;
            continue;
        }
        Text(x + 20, y + 30 + 9.0f * float(r), GadgetName(scan[i]), hud);
        ++i;
    }
    g_pages.snifferTimer -= Step();
    if (g_pages.snifferTimer < 0) {
        g_pages.snifferTimer = 120;
        // The next view carries on from where this one stopped; the early returns above leave
        // scroll and timer as they were.
        g_pages.snifferScroll = i >= 128 ? 0 : i;
    }
}

void DrawScoresPage(float x, float y) {
    // Rounds up to whole pages of 15: 31 entries give 45 / 15 = 3 pages, and an empty list gives
    // 0, for which the page index is held at 0.
    const int pages = (g_scoreCount + 14) / 15;
    if (g_pages.scoresPage >= pages) g_pages.scoresPage = 0;
    uint32_t colour = kWhite;
    for (int r = 0; r < 15; ++r) {
        const int i = g_pages.scoresPage * 15 + r;
        if (i >= g_scoreCount) break;
        const ScoreEntry& e = g_scores[i];
        if (e.team < kTeamCount) colour = kTeamColours[e.team];
        char name[sizeof e.name + 1];
        // The name is copied out to give it a terminator, since it may fill its field.
        std::memcpy(name, e.name, sizeof e.name);
        name[sizeof e.name] = 0;
        char text[48];
        std::snprintf(text, sizeof text, "%-18.18s %4d", name, int(e.score));
        Text(x + 14, y + 10 + 8.0f * float(r), text, colour);
    }
    g_pages.scoresCounter += Step();
    // This counter runs upwards, unlike the other pages' timers: the page turns once it passes 120
    // and goes back to the first after the last.
    if (g_pages.scoresCounter > 120) {
        g_pages.scoresCounter = 0;
        if (++g_pages.scoresPage >= pages) g_pages.scoresPage = 0;
    }
}
