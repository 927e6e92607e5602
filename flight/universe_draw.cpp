/*
 * Draws one frame of space from the client's mirror of the world. DrawUniverseClient places the
 * camera for the view mode, opens the scene through a begin function, then lights and draws the
 * mirror entries and closes through an end function that can add flares, HUD and screen flash.
 * Thrust flames join the mirror as entries with id -2, pass through the same light and draw steps,
 * and are freed before the frame ends. Viewport, field of view and counters live in g_view and are
 * shared by these steps, so the scene must be begun before anything is drawn.
 */
#include "flight/universe_draw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/services.h"
#include "flight/frame_profiler.h"
#include "flight/hud_frame.h"
#include "flight/preload.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "netgame/client/client_effects.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/server/replication.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// Angles are 16-bit with 65536 units to a full turn, so 0x4000, a quarter turn, becomes about
// 1.5708.
constexpr float kAngleToRadians = 9.5875262e-5f;
constexpr float kFarDistance = 1000000.0f;
// Each cluster record takes 20 bytes, so the table fills 92 * 20 = 1840 bytes; the stars begin at
// that offset in the starfield block.
constexpr int kStarClusters = 92;
constexpr uint32_t kStarfieldEntry = 672;
constexpr int32_t kBackdropModel = 53;
constexpr uint32_t kBackdropAmbient = 0x220A26;
constexpr uint32_t kPlainAmbient = 0x282828;
// Must stay a power of two: masking with kFieldCell - 1 gives the offset inside a cell, for
// negative coordinates as well. For example, 600000 gives 75712.
constexpr int32_t kFieldCell = 524288;
constexpr int32_t kFieldEntries = 60;
constexpr int32_t kFieldDrawLimit = 450000;

FlightViewGlobals g_view;
// Runs parallel to the client's mirror, one flag per slot, and is worked out anew on each drawn
// frame.
int32_t g_drawFlags[kClientMirrorEntries];
const uint8_t* g_starfield = nullptr;
int32_t g_starfieldSize = 0;
UniMicro* g_fieldCopies = nullptr;  // 27 x 60 entries, kept for the game

// Three words of a packed record, copied out (the records' fields are not aligned).
struct Words3 {
    int32_t v[3];
};
Words3 Load3(const void* packed) {
    Words3 w;
    std::memcpy(w.v, packed, sizeof w.v);
    return w;
}

// The shift is a power of two that lets large bodies keep small stored numbers: 1000 with a shift
// of 3 is drawn at 8000. Radius and light ranges must be scaled by the same shift.
Lu_Vector EntryPosition(const Words3& p, int shift) {
    const float f = shift ? std::ldexp(1.0f, shift) : 1.0f;
    return Lu_Vector{float(p.v[0]) * f, float(p.v[1]) * f, float(p.v[2]) * f};
}
Lu_Vector EntryPosition(const UniMicro& e) { return EntryPosition(Load3(e.position), e.radiusShift); }

// Yaw changes sign on the way to the renderer while pitch and roll keep theirs: a yaw of 0x4000
// becomes about -1.571.
Lu_Vector AnglesOf(const Orientation& o) {
    return Lu_Vector{float(o.yaw) * -kAngleToRadians, float(o.pitch) * kAngleToRadians,
                     float(o.roll) * kAngleToRadians};
}

// Bodies scaled past the far distance are moved in along their direction with the radius
// scaled alike, so that they keep their projected size.
void BringInsideFar(Lu_Vector& at, float& radius) {
    const Lu_Vector cam = GfxPipeline->cameraPosition();
    const Lu_Vector rel{at.x - cam.x, at.y - cam.y, at.z - cam.z};
    const float d = rel.length();
    // The limit is 900000, a tenth short of the far distance. A sprite 1800000 away with half size
    // 1000 gets k = 0.5 and is drawn at 900000 with half size 500, which covers the same part of
    // the screen.
    const float limit = kFarDistance * 0.9f;
    if (d <= limit || d <= 0) return;
    const float k = limit / d;
    at = Lu_Vector{cam.x + rel.x * k, cam.y + rel.y * k, cam.z + rel.z * k};
    radius *= k;
}

// Returns null for ids of zero or less and may do so for a model that is not in the archives, so
// callers test the result. A model that was returned has to be given back with UnlockModel.
const Lu_Model* LockEntryModel(int32_t modelId) {
    if (modelId <= 0) return nullptr;
    return LockModel(uint32_t(ModelResourceId(modelId)) | kResMayBeMissing);
}

// A zero handle means the entry has no pose and gives null, which UnlockPose accepts; callers can
// therefore pair the two without a test.
const Lu_ModelPose* LockPose(uint16_t handle) {
    if (!handle) return nullptr;
    return static_cast<const Lu_ModelPose*>(DREXL_RequestHandle(handle, kDrexlMustExist));
}
void UnlockPose(const Lu_ModelPose* pose) {
    if (pose) DREXL_UnRequest(pose);
}

// Negative slots are refused first. Otherwise an object without a slot could match an own ship
// that is missing from the mirror, since that lookup also gives a negative number.
bool IsOwnEntry(int slot) {
    const ClientGlobals& c = Client();
    return slot >= 0 && FindMirrorEntry(c.ownShip.own.shipId) == slot;
}

// IsCockpitView answers 0 for a cockpit view, hence the comparison that turns it into a plain yes
// or no.
bool InCockpit() { return IsCockpitView(Client().state->viewMode) == 0; }

// A free mirror entry for a short-lived effect, or -1 (replicated objects are never displaced).
int TakeEffectEntry() {
    // Freed slots are used before the mirror grows. Growth changes mirrorCount in the middle of a
    // frame, so loops that must reach the new effects have to read the count again.
    ClientGlobals& c = Client();
    for (int i = 0; i < c.mirrorCount; ++i)
        if (c.mirror[i].id == -1) return i;
    if (c.mirrorCount < kClientMirrorEntries) return c.mirrorCount++;
    return -1;
}

// One blob of flame at a nozzle, with its point in the ship's own frame. Intensity may come in at
// zero or below, which means that the blob is not shown, or above 255, which is cut. A lightValue
// of zero gives a blob that casts no light.
struct Puff {
    int32_t point[3];
    int32_t size;
    int32_t lightValue;
    uint8_t smoke;
    int32_t intensity;
};

// Turns one puff into a mirror entry that lives for this frame. The caller must pass an entry that
// does not lie in the mirror, because taking a slot may reuse or extend it.
void AddThrustFlame(const UniMicro& entry, int slot, const Puff& puff) {
    int32_t c = puff.intensity;
    if (c <= 0) return;
    if (c > 255) c = 255;
    Vector32 p{puff.point[0], puff.point[1], puff.point[2]};
    // The puff's point is relative to the ship; turning it by the ship's orientation and adding
    // the ship's position puts it into the world.
    UnrotateVectorByAngles(p, entry.orientation);
    const int32_t at[3] = {p.x + entry.position[0], p.y + entry.position[1], p.z + entry.position[2]};
    // A smoking flame leaves a puff of smoke drifting with the ship.
    if (puff.smoke && Client().state) SpawnUniMicro(at, Client().state->stepVelocity[slot], 9530, 9544, 8, 3, 5, 24);
    // Tested after the smoke, so that from the own cockpit the flame is left out while its smoke
    // trail is still laid.
    if (IsOwnEntry(slot) && InCockpit()) return;
    const int e = TakeEffectEntry();
    if (e < 0) return;
    // The model decides the flame's colour before the entry is overwritten.
    const int16_t model = entry.modelId;
    UniMicro& f = Client().mirror[e];
    std::memset(&f, 0, sizeof f);
    // The id -2 marks an effect that is not a replicated object. Together with the flame kind it
    // also lets DrawUniverseClient find and free the slot at the end of the frame.
    f.id = -2;
    f.kind = kFlamePuffKind;
    f.radius = puff.size;
    std::memcpy(f.position, at, sizeof at);
    // The light grows with the flame: full intensity passes lightValue on whole, while 128 with a
    // lightValue of 512 gives 257. Zero makes RegisterEntryLights leave the light out.
    f.value = c * puff.lightValue / 255;
    f.pictureId = int16_t(kFlamePuffSprite);
    // Without a model, DrawMirrorObject falls through to the sprite.
    f.modelId = -1;
    int32_t rgb[3];
    switch (model) {
        case 592: rgb[0] = c / 2, rgb[1] = c, rgb[2] = c / 8; break;
        case 700: rgb[0] = c, rgb[1] = c / 12, rgb[2] = c / 12; break;
        case 704: rgb[0] = c / 2, rgb[1] = c / 8, rgb[2] = c / 2; break;
        case 4501: rgb[0] = c, rgb[1] = c / 2, rgb[2] = 0; break;
        default: rgb[0] = 0, rgb[1] = c / 2, rgb[2] = c; break;
    }
    // Flicker: each channel loses a half, a quarter, an eighth or a sixteenth of itself, drawn
    // separately. A value of 200 becomes 100, 150, 175 or 188, so the hue wavers along with the
    // brightness.
    for (int32_t& v : rgb) v -= v / 2 / (1 << (ClientRandom().Next() & 3));
    f.colours[0] = PaintColour{uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]), 0};
    ++g_view.lastPuffs;
    for (int k = 0; k < 3; ++k) g_view.lastPuffTint[k] = uint8_t(rgb[k]);
    f.visibility = 1;
    DrawMirrorObject(f, e);
}

// Finds the model's nozzle points whose type equals the direction, 1 or 2, and lays four shrinking
// puffs behind each. The level, 0 to 255, decides how many of them show.
void DrawThrustFlames(const UniMicro& entry, int slot, int direction, int level) {
    const Lu_Model* model = LockEntryModel(entry.modelId);
    if (!model) return;
    const Lu_ModelPose* pose = LockPose(entry.modelBlock);
    // The mask is copied before the pose is unlocked. After that the pointer serves only to tell
    // whether there was a pose and must not be read through.
    const uint32_t partMask = pose ? pose->partMask : 0xFFFFFFFFu;
    UnlockPose(pose);
    const int32_t R = entry.radius;
    // Direction 1 blows along negative z and direction 2 along positive z, each against the way it
    // pushes.
    const int32_t s = direction == 1 ? -1 : 1;
    Lu_ModelNodeIterator it;
    it.start(model);
    int index = 0;
    // The puffs are gathered first and added after the loop, so the model can be unlocked before
    // the mirror is touched.
    std::vector<Puff> puffs;
    while (const Lu_ModelNode* node = it.next()) {
        // The index must advance for hidden parts too, because the mask's bits follow the
        // iterator's order. Parts from 32 on have no bit and count as present; shifting that far
        // would be undefined.
        const int n = index++;
        if (pose && n < 32 && !(partMask & (1u << n))) continue;
        const Lu_PointBlock* block = node->getPoints();
        for (int i = 0; block && i < block->count; ++i) {
            const SystemPoint& sp = block->points()[i];
            if (sp.type != direction) continue;
            int32_t x = int32_t(std::lround(sp.position.x)), y = int32_t(std::lround(sp.position.y));
            int32_t z = int32_t(std::lround(sp.position.z)) + 55 * s;
            // With R = 480 the four sizes are 60, 40, 30 and 20, and the steps between them 30, 24
            // and 20. The intensities fall by 64, 128 and 256: at level 16 the second is exactly 0
            // and only the first shows, while above level 64 all four do. The first alone carries
            // light and smoke.
            puffs.push_back(Puff{{x, y, z}, R / 8, R, entry.specialEngine, 4 * level});
            z += s * (R / 16);
            puffs.push_back(Puff{{x, y, z}, R / 12, 0, 0, 4 * level - 64});
            z += s * (R / 20);
            puffs.push_back(Puff{{x, y, z}, R / 16, 0, 0, 4 * level - 128});
            puffs.push_back(Puff{{x, y, z + s * (R / 24)}, R / 24, 0, 0, 4 * level - 256});
        }
    }
    UnlockModel(model);
    // The entry may move when the mirror grows: copy it first.
    const UniMicro copy = entry;
    for (const Puff& p : puffs) AddThrustFlame(copy, slot, p);
}

// Sprite ids come from server data. The device's texture fetch treats a map missing from its
// last archive as fatal, so an id found in none of the texture archives is not drawn (like an
// absent model). The answer is kept per id until the view's resources are released.
uint8_t g_spriteKnown[65536];  // 0 not asked yet, 1 present, 2 absent

bool SpriteMapExists(uint16_t image) {
    uint8_t& known = g_spriteKnown[image];
    if (!known) {
        // Marked absent before the search, so a sprite found in no archive is not looked up again
        // on later frames.
        known = 2;
        for (uint32_t archive : {kArchive565Main, kArchive1555, kArchiveP8, kArchive565Sw})
            if (DREXL_ResourceExists(ResourceId(archive, image, true))) {
                known = 1;
                break;
            }
    }
    return known == 1;
}

// Scales position and size by the shift, pulls distant sprites in and hands them to the pipeline.
// With oriented at 0 only the roll is kept; a null tint leaves the sprite unshaded.
void DrawEntrySprite(int16_t image, int32_t radius, int shift, const Words3& position, const Orientation& o,
                     uint8_t shade, int oriented, const PaintColour* tint) {
    if (image <= 0 || !SpriteMapExists(uint16_t(image))) return;
    Lu_Sprite sprite{};
    sprite.image = uint32_t(uint16_t(image));
    sprite.halfSize = float(radius) * (shift ? std::ldexp(1.0f, shift) : 1.0f);
    sprite.blend = shade ? 1 : 0;
    sprite.shading = tint ? 1 : 0;
    Lu_Vector at = EntryPosition(position, shift);
    BringInsideFar(at, sprite.halfSize);
    Lu_Vector angles = AnglesOf(o);
    if (!oriented) angles.x = angles.y = 0;
    uint32_t colours[4];
    if (tint) {
        // Red goes into the low byte, then green and blue, and the four corners share the one
        // colour.
        const uint32_t packed = uint32_t(tint->r) | uint32_t(tint->g) << 8 | uint32_t(tint->b) << 16;
        for (uint32_t& c : colours) c = packed;
    }
    GfxPipeline->drawSprite(&sprite, at, angles, tint ? colours : nullptr, oriented);
}

// Adds an entry's lights to the scene: those built into its model and, apart from these, one light
// sized by its value. It has to run before the objects that the lights should reach are drawn.
void RegisterEntryLights(const UniMicro& e) {
    const ObjectKindInfo& kind = KindInfo(e.kind);
    const ClientGlobals& c = Client();
    const bool models = LiveSettings().gfx_polyplanets != 0 || e.pictureId <= 0;
    // Model lights blink. The sum is tested for bits 4 and 16, and in each run of 32 frames both
    // are clear for 0 to 3 and 8 to 11, so the lights are off in 8 frames of 32. Adding the id
    // keeps ships from blinking in step.
    if (!kind.drawnAsPoint && e.modelId > 0 && models && ((c.frameCount + uint32_t(uint8_t(e.id))) & 0x14) != 0) {
        if (const Lu_Model* model = LockEntryModel(e.modelId)) {
            const Lu_ModelPose* pose = LockPose(e.modelBlock);
            bool lit = true;
            // This model shines only while its second part is turned past 0.3; without a pose, or
            // with fewer than two posed parts, it stays dark.
            if (e.modelId == 4501) lit = pose && pose->posedCount >= 2 && pose->node(1)->angles[0] > 0.3f;
            if (lit) GfxPipeline->registerModelLights(model, EntryPosition(e), AnglesOf(e.orientation), pose);
            UnlockPose(pose);
            UnlockModel(model);
        }
    }
    if (e.value != 0) {
        Lu_LightSource light{};
        const float scale = e.radiusShift ? std::ldexp(1.0f, e.radiusShift) : 1.0f;
        light.position = EntryPosition(e);
        // Both radii grow with the value and with the entry's shift, so a body stored in scaled
        // units lights in proportion to its drawn size.
        light.innerRadius = float(kind.lightInner) * float(e.value) * scale;
        light.outerRadius = float(kind.lightOuter) * float(e.value) * scale;
        if (e.kind == kFlamePuffKind) light.color = Lu_Color{e.colours[0].r, e.colours[0].g, e.colours[0].b};
        else light.color = Lu_Color{kind.colour[0], kind.colour[1], kind.colour[2]};
        light.flare = kind.lightKind;
        light.diffuse = kind.lightFactor1;
        light.specular = kind.lightFactor2;
        light.unread32 = kind.lightFlag;
        GfxPipeline->registerLightSource(light);
    }
}

// Tells who owns the starfield block: true when it was handed in through UseStarfield, in which
// case it is never given back to the resource system here.
bool g_starfieldGiven = false;

// Loads on first use and keeps the request open. If the entry is missing, the pointer stays null
// and the next frame asks again.
void LoadStarfield() {
    if (g_starfield) return;
    const uint32_t id = ResourceId(0, kStarfieldEntry, true);
    g_starfield = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    g_starfieldSize = g_starfield ? DREXL_ResourceSize(id & ~kResMayBeMissing) : 0;
}

}  // namespace

FlightViewGlobals& FlightView() { return g_view; }

// Lets a caller ask before drawing, since DrawUniverseClient treats a view it has no case for as a
// fatal error.
bool IsDrawableView(int view) {
    return (view >= 0 && view <= 5) || view == 7 || view == 12 || view == 13 || view == 17 || view == 19 ||
           view == 20 || view == 21;
}
int32_t* MirrorDrawFlags() { return g_drawFlags; }

// Replaces the starfield with the caller's block, which must stay valid until it is replaced or
// released, because only the pointer is kept. Passing null returns to the archive's starfield at
// the next draw.
void UseStarfield(const uint8_t* block, int32_t size) {
    if (g_starfield && !g_starfieldGiven) DREXL_UnRequest(g_starfield);
    g_starfield = block;
    g_starfieldSize = block ? size : 0;
    g_starfieldGiven = block != nullptr;
}

// May be called more than once: each pointer is cleared after its release, and what is needed
// again is loaded or allocated by the next draw.
void ReleaseFlightViewResources() {
    if (g_starfield && !g_starfieldGiven) DREXL_UnRequest(g_starfield);
    g_starfieldGiven = false;
    g_starfield = nullptr;
    g_starfieldSize = 0;
    delete[] g_fieldCopies;
    g_fieldCopies = nullptr;
    std::memset(g_spriteKnown, 0, sizeof g_spriteKnown);
}

// Changes the view and restarts what depends on the old camera. Without a client state nothing
// happens, not even to the view's globals.
void SetClientViewMode(int view) {
    ClientGlobals& c = Client();
    if (!c.state) return;
    c.state->viewMode = view;
    g_view.fieldOfView = 60.0f;
    // Starts at 1 and counts up in BeginUniverseScene, which clears to grey while it stands at 1,
    // 2 and 3 and then resets it. presentSkip holds back the flip for the same number of begun
    // scenes.
    g_view.flashClear = 1;
    g_view.presentSkip = 3;
    ClearShipTrails();
    // The previous velocity is set equal to the current one, so their difference starts from zero
    // in the new view.
    std::memcpy(c.state->lastOwnVelocity, c.ownShip.own.velocity, sizeof c.state->lastOwnVelocity);
}

// Moves both flame levels one step per call, more slowly for larger ships. A radius below 1024
// steps by 10 and fills in 26 calls; a radius of 1536 steps by 3, and from 5120 on by 1. States
// other than 0, 1 and 2 leave both levels alone.
void StepThrustLevels(int32_t radius, uint8_t thrustState, uint8_t& forward, uint8_t& reverse) {
    int32_t v = radius / 512;
    if (v < 1) v = 1;
    if (v > 10) v = 10;
    const int32_t s = 10 / v;
    // The levels stop at 0 and 255. The sums are formed as int, so they cannot wrap in the byte
    // before the comparison.
    auto down = [s](uint8_t& x) { x = uint8_t(x > s ? x - s : 0); };
    auto up = [s](uint8_t& x) { x = uint8_t(x + s < 255 ? x + s : 255); };
    if (thrustState == 0) down(forward), down(reverse);
    else if (thrustState == 1) up(forward), down(reverse);
    else if (thrustState == 2) up(reverse), down(forward);
}

// Places the camera on the line from the target through the own ship, three radii beyond it, and
// looks back over the own ship. Both slots must be valid; the function does not test them.
void GetTargetChaseCamera(int32_t position[3], Orientation& orientation, int ownSlot, int targetSlot) {
    const UniMicro& own = Client().mirror[ownSlot];
    const UniMicro& target = Client().mirror[targetSlot];
    Vector32 d{own.position[0] - target.position[0], own.position[1] - target.position[1],
               own.position[2] - target.position[2]};
    int32_t len = ApproxLength3D(d);
    // When both ships stand at the same point there is no direction, so a fixed one is used; this
    // also keeps the divisions by len below from dividing by zero.
    if (len == 0) d = Vector32{0, 0, -1}, len = 1;
    const int32_t R = own.radius;
    Vector32 up{0, -R, 0};
    UnrotateVectorByAngles(up, own.orientation);
    // With R = 100, the own ship 1000 past the target along x and not rotated, the offset is (300,
    // 0, 0) plus (0, -100, 0). The camera then looks along the negated offset, straight at the own
    // ship.
    const Vector32 off{MulDiv(d.x, 3 * R, len) + up.x, MulDiv(d.y, 3 * R, len) + up.y, MulDiv(d.z, 3 * R, len) + up.z};
    VectorToAngles(Vector32{-off.x, -off.y, -off.z}, orientation, 0);
    position[0] = own.position[0] + off.x;
    position[1] = own.position[1] + off.y;
    position[2] = own.position[2] + off.z;
}

// Leaves position and orientation as they came in when there is nothing to follow.
// DrawUniverseClient passes the saved camera, so the picture then stays where it was.
void GetExternalViewCamera(int view, int32_t position[3], Orientation& orientation) {
    const ClientGlobals& c = Client();
    if (view == kViewTargetChase) {
        // Without a target, the target chase turns into the plain chase view and goes on below.
        // With a target that is not in the mirror, the camera is left unchanged instead.
        if (c.ownShip.own.targetId == -1) {
            view = kViewChase;
        } else {
            const int own = FindMirrorEntry(c.ownShip.own.shipId), target = FindMirrorEntry(c.ownShip.own.targetId);
            if (own >= 0 && target >= 0) GetTargetChaseCamera(position, orientation, own, target);
            return;
        }
    }
    int32_t subject = -1;
    if (view == kViewChase) subject = c.ownShip.own.shipId;
    else if (view == kViewWeapon) subject = c.ownShip.own.lastMunitionId;
    else if (view == kViewTarget) subject = c.ownShip.own.targetId;
    else return;
    if (subject == -1) return;
    const int slot = FindMirrorEntry(subject);
    if (slot < 0) return;
    const UniMicro& e = c.mirror[slot];
    const int32_t R = e.radius;
    // Four radii along the subject's negative z and one along its negative y, turned with it. A
    // radius of 100 gives (0, -100, -400) before the turn.
    Vector32 off{0, -R, -4 * R};
    UnrotateVectorByAngles(off, e.orientation);
    VectorToAngles(Vector32{-off.x, -off.y, -off.z}, orientation, 0);
    position[0] = e.position[0] + off.x;
    position[1] = e.position[1] + off.y;
    position[2] = e.position[2] + off.z;
}

// Draws one entry as a point, a model or a sprite, tried in that order. The slot is needed just
// for the velocity in draw mode 2; a negative one means that the object has none.
void DrawMirrorObject(const UniMicro& e, int slot) {
    const ObjectKindInfo& kind = KindInfo(e.kind);
    ++g_view.lastDrawCalls;
    if (kind.drawnAsPoint) {
        // For points, the low byte of modelId is not a model but a brightness in percent: 50 turns
        // a channel of 200 into 100.
        const uint32_t b = uint8_t(e.modelId);
        Lu_Particle p{};
        p.color = Lu_Color{uint8_t(kind.colour[0] * b / 100), uint8_t(kind.colour[1] * b / 100),
                           uint8_t(kind.colour[2] * b / 100)};
        p.word2 = p.word7 = 1.0f;
        GfxPipeline->drawPoint(&p, EntryPosition(e));
        return;
    }
    // An entry with both a model and a picture uses the model only if gfx_polyplanets is on; an
    // entry without a picture uses its model either way.
    if (e.modelId > 0 && (LiveSettings().gfx_polyplanets != 0 || e.pictureId <= 0)) {
        if (const Lu_Model* model = LockEntryModel(e.modelId)) {
            const Lu_ModelPose* pose = LockPose(e.modelBlock);
            uint32_t colours[3];
            for (int i = 0; i < 3; ++i)
                colours[i] = uint32_t(e.colours[i].r) | uint32_t(e.colours[i].g) << 8 | uint32_t(e.colours[i].b) << 16;
            GfxPipeline->drawModel(model, EntryPosition(e), AnglesOf(e.orientation), pose, 3,
                                   colours);
            UnlockPose(pose);
            UnlockModel(model);
        }
        // This return also covers a model that could not be locked: the entry is then not drawn,
        // and its picture does not step in.
        return;
    }
    if (e.pictureId <= 0) return;
    const uint8_t shade = kind.drawFlag;
    switch (kind.drawMode) {
        case 0:
        case 5:
            DrawEntrySprite(e.pictureId, e.radius, e.radiusShift, Load3(e.position), e.orientation, shade, 0, nullptr);
            break;
        // Draws the sprite twice with opposite rolls, so the two copies cross: a roll of 0x1000 is
        // followed by 0xF000.
        case 1: {
            DrawEntrySprite(e.pictureId, e.radius, e.radiusShift, Load3(e.position), e.orientation, shade, 0, nullptr);
            Orientation back = e.orientation;
            back.roll = uint16_t(-back.roll);
            DrawEntrySprite(e.pictureId, e.radius, e.radiusShift, Load3(e.position), back, shade, 0, nullptr);
            break;
        }
        // Draws a streak of three sprites, one radius apart, along the velocity relative to the
        // own ship. Without a slot or any relative motion d is zero, and the three fall on the
        // same spot.
        case 2: {
            const ClientGlobals& c = Client();
            Vector32 d{0, 0, 0};
            if (slot >= 0) {
                d = Vector32{c.state->stepVelocity[slot][0] - c.ownShip.own.velocity[0],
                             c.state->stepVelocity[slot][1] - c.ownShip.own.velocity[1],
                             c.state->stepVelocity[slot][2] - c.ownShip.own.velocity[2]};
                const int32_t len = ApproxLength3D(d);
                if (len > 0) d = Vector32{MulDiv(d.x, e.radius, len), MulDiv(d.y, e.radius, len), MulDiv(d.z, e.radius, len)};
            }
            for (int k = 0; k < 3; ++k) {
                const Words3 at{{e.position[0] + k * d.x, e.position[1] + k * d.y, e.position[2] + k * d.z}};
                DrawEntrySprite(e.pictureId, e.radius, e.radiusShift, at, e.orientation, shade, 0, nullptr);
            }
            break;
        }
        // Mode 3 follows the entry's full orientation and mode 4 just its roll; both take their
        // tint from the first colour.
        case 3:
            DrawEntrySprite(e.pictureId, e.radius, e.radiusShift, Load3(e.position), e.orientation, shade, 1, &e.colours[0]);
            break;
        case 4:
            DrawEntrySprite(e.pictureId, e.radius, e.radiusShift, Load3(e.position), e.orientation, shade, 0, &e.colours[0]);
            break;
        default:
            break;
    }
}

// Star positions are added to the camera's, so the stars turn with the view but never come nearer.
// Clusters are tested first, which spares projecting the stars of those well off the screen.
void DrawStarfield(const int32_t position[3]) {
    LoadStarfield();
    if (!g_starfield) return;
    const int32_t percent = LiveSettings().gfx_starfield;
    if (percent <= 0) return;
    Lu_Vector2 margin{0, 0};
    // This fixed point's distance from the middle of the viewport serves as a cluster's reach on
    // screen. A cluster whose centre lies just outside may still have stars inside, so the test
    // below is widened by it.
    if (GfxPipeline->worldToScreen(Lu_Vector{5687, 5687, 16384}, &margin, 0) != 0) return;
    const float cx = float(g_view.viewport[0] + g_view.viewport[2]) * 0.5f;
    const float cy = float(g_view.viewport[1] + g_view.viewport[3]) * 0.5f;
    const float mx = std::fabs(margin.x - cx), my = std::fabs(margin.y - cy);
    const float x0 = float(g_view.viewport[0]), y0 = float(g_view.viewport[1]);
    const float x1 = float(g_view.viewport[2]), y1 = float(g_view.viewport[3]);
    const Lu_Vector cam{float(position[0]), float(position[1]), float(position[2])};
    Lu_RenderDevice* device = GfxPipeline->device();
    device->beginBatch(1, 0, 0);
    for (int k = 0; k < kStarClusters; ++k) {
        // A block too short for the whole table ends the loop here, before the record is read.
        // From here on the loop is left by break and not by return, so that endBatch is still
        // reached.
        if ((k + 1) * 20 > g_starfieldSize) break;
        float centre[3];
        int32_t count, first;
        std::memcpy(centre, g_starfield + k * 20, 12);
        std::memcpy(&count, g_starfield + k * 20 + 12, 4);
        std::memcpy(&first, g_starfield + k * 20 + 16, 4);
        Lu_Vector2 s;
        if (GfxPipeline->worldToScreen(Lu_Vector{cam.x + centre[0], cam.y + centre[1], cam.z + centre[2]}, &s, 1) != 0)
            continue;
        if (s.x < x0 - mx || s.x >= x1 + mx || s.y < y0 - my || s.y >= y1 + my) continue;
        // The setting draws the first part of each cluster: 300 stars at 50 percent give 150. The
        // product is formed in 64 bits, so a large count cannot overflow.
        const int32_t n = int32_t(int64_t(count) * percent / 100);
        for (int i = 0; i < n; ++i) {
            // Stars are 16-byte records after the cluster table: with first = 0, star 10 lies at
            // 1840 + 160 = 2000. A negative first, or a record past the end of the block, stops
            // the cluster.
            const int64_t at = 1840 + int64_t(first + i) * 16;
            if (first < 0 || at + 16 > g_starfieldSize) break;
            float star[3];
            uint32_t colour;
            std::memcpy(star, g_starfield + at, 12);
            std::memcpy(&colour, g_starfield + at + 12, 4);
            Lu_Vector2 p;
            if (GfxPipeline->worldToScreen(Lu_Vector{cam.x + star[0], cam.y + star[1], cam.z + star[2]}, &p, 1) == 0)
                device->drawPoint2D(p.x, p.y, colour, 0);
        }
    }
    device->endBatch(1);
}

namespace {

// Kept from BeginUniverseScene so that the backdrop can open a second view with the same lens and
// angles.
Lu_ViewSize g_viewSize{0.9f, 0.64f, kFarDistance};
Lu_Vector g_viewAngles{0, 0, 0};
Lu_Vector g_viewPosition{0, 0, 0};

void DrawSystemBackdrop() {
    const Lu_Model* model = LockEntryModel(kBackdropModel);
    if (!model) return;
    Lu_RenderDevice* device = GfxPipeline->device();
    // Neither tested nor written into depth: the sky must stay behind every object, also the
    // sprites of planets that lie beyond the backdrop sphere.
    device->setRenderSwitches(2 | 8);
    {
        // A second pipeline on the same device leaves the main view's setup alone. Its camera has
        // the scene's angles but sits at the origin, so the sky turns with the ship and never
        // comes closer.
        Lu_GfxPipeline temp(device);
        temp.beginView(Lu_Vector{0, 0, 0}, g_viewAngles, g_viewSize, g_view.fieldOfView * 3.14159265f / 180.0f,
                       float(g_view.viewport[0]), float(g_view.viewport[2]), float(g_view.viewport[1]),
                       float(g_view.viewport[3]), 32);
        device->beginFrame(512, 768);
        temp.setQuality(0, 0, 1, 0);
        temp.drawModel(model, Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, nullptr, 0, nullptr);
        // Waiting polygons must go out before the switches change back, or the sky would be drawn
        // with the depth settings meant for the objects.
        device->flushPolygons();
    }
    // The temporary view shares the device, so the main view's clip window is set again before the
    // rest of the scene.
    GfxPipeline->applyClipWindow();
    device->setRenderSwitches(1 | 4);
    UnlockModel(model);
}

}  // namespace

// Opens the scene: presents the last frame, sets the viewport and camera, clears, and draws the
// sky and the stars. The order matters, since clearing later would wipe out the sky.
void BeginUniverseScene(const Orientation& orientation, const int32_t position[3], int32_t x0, int32_t y0,
                        int32_t width, int32_t height, int letterbox) {
    (void)x0, (void)y0;
    const SettingsBlock& set = LiveSettings();
    // The letterbox cuts an eighth of the height at top and bottom: 480 lines leave 60 to 420. The
    // view height shrinks in the same proportion, from 0.64 to 0.48, so the picture is not
    // squeezed.
    int32_t vx0 = 0, vy0 = 0, vx1 = width, vy1 = height;
    if (letterbox) {
        vy0 = int32_t(float(height) * 0.125f);
        vy1 = int32_t(float(height) * 0.875f);
        if (vy1 > height) vy1 = height;
    }
    g_view.viewport[0] = vx0, g_view.viewport[1] = vy0, g_view.viewport[2] = vx1, g_view.viewport[3] = vy1;
    g_viewSize = Lu_ViewSize{0.9f, letterbox ? 0.48f : 0.64f, kFarDistance};
    Lu_RenderDevice* device = GfxPipeline->device();
    // The flip comes at the start of a scene and shows the frame finished before it. After a
    // change of view it is held back for three scenes.
    if (g_view.presentSkip > 0) --g_view.presentSkip;
    else device->flip();
    if (letterbox) {
        // Nothing is drawn in the bands: black them, or they go on showing whatever the full
        // view last left there (the HUD, a base's face) in both buffers. The view sets its own
        // clip window below.
        device->setClipWindow(0.0f, float(width), 0.0f, float(height));
        device->clearRect(0.0f, 0.0f, float(width), float(vy0), 0);
        device->clearRect(0.0f, float(vy1), float(width), float(height), 0);
    }
    g_viewAngles = AnglesOf(orientation);
    g_viewPosition = Lu_Vector{float(position[0]), float(position[1]), float(position[2])};
    GfxPipeline->beginView(g_viewPosition, g_viewAngles, g_viewSize, g_view.fieldOfView * 3.14159265f / 180.0f,
                           float(vx0), float(vx1), float(vy0), float(vy1), 128);
    if (g_view.flashClear) {
        device->clearRect(float(vx0), float(vy0), float(vx1), float(vy1), 0x404040);
        if (++g_view.flashClear > 3) g_view.flashClear = 0;
    }
    // A full-screen backdrop covers the whole viewport, so clearing to black would be wasted work.
    // In the letterbox the viewport is cleared even though the backdrop is drawn afterwards.
    const bool backdrop = set.gfx_nebula != 0 && UniverseBackdrop() != 255 && !letterbox;
    if (!backdrop) device->clearRect(float(vx0), float(vy0), float(vx1), float(vy1), 0);
    else if (set.gfx_depth_buffer) device->clearDepth();
    if (set.gfx_nebula != 0 && UniverseBackdrop() != 255) {
        GfxPipeline->setAmbientColor(kBackdropAmbient);
        DrawSystemBackdrop();
        // The backdrop's own lights are registered with the main pipeline, so they light the
        // objects drawn later; the temporary pipeline is gone by now.
        if (const Lu_Model* model = LockEntryModel(kBackdropModel)) {
            GfxPipeline->registerModelLights(model, Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, nullptr);
            UnlockModel(model);
        }
    } else {
        GfxPipeline->setAmbientColor(kPlainAmbient);
    }
    GfxPipeline->setQuality(set.gfx_transparency != 0, set.gfx_shading ? 2 : 0, !set.gfx_no_textures,
                            set.gfx_specular != 0);
    // Comes after the backdrop, which opened a smaller frame of its own on the same device.
    device->beginFrame(4096, 2048);
    DrawStarfield(position);
}

// Finishes the frame in layers: the waiting polygons first, then flares, readout and HUD, and the
// colour flash over them all.
void EndUniverseScene(const Orientation&, ClientState& state, int userFlag) {
    ClientGlobals& c = Client();
    Lu_RenderDevice* device = GfxPipeline->device();
    device->flushPolygons();
    if (LiveSettings().gfx_lensflares) GfxPipeline->drawLensFlares(LensFlareGlareTable(), LensFlareAxisTable());
    FrameProfiler.DrawReadout(g_view.viewport[0] + 3, g_view.viewport[1] + 100);
    DrawRecordingIndicator();
    // In these two views the HUD and the red of a wounded pilot are left out, but a flash that is
    // already running still shows.
    const bool noHud = state.viewMode == kViewRespawn || state.viewMode == kViewLetterboxFront;
    if (userFlag && !noHud) DrawHud();
    const uint8_t health = c.ownShip.systems.pilotCondition;
    uint8_t* flash = c.flashColour;
    if (flash[0] || flash[1] || flash[2] || (health < 32 && !noHud)) {
        // Red deepens as the pilot's condition falls below 32: 31 adds 4, 16 adds 64, and 0 gives
        // the full 255. It is mixed into a local copy, so it does not enter the stored flash and
        // fade with it.
        uint8_t r = flash[0];
        if (health == 0) r = 255;
        else if (health < 32) r = uint8_t(r | (128 - 4 * health));
        const uint32_t colour = uint32_t(r) | uint32_t(flash[1]) << 8 | uint32_t(flash[2]) << 16;
        device->fillRect2D(float(g_view.viewport[0]), float(g_view.viewport[1]), float(g_view.viewport[2]),
                           float(g_view.viewport[3]), colour, 0x41);
    }
    PreloadObjectTextures();
    // Each frame keeps nine tenths of the flash: 200, 180, 162 and so on. Integer division rounds
    // down, so it reaches 0 and does not stick at a small value.
    for (int i = 0; i < 3; ++i)
        if (flash[i]) flash[i] = uint8_t(flash[i] * 9 / 10);
}

// Runs the frame from camera to cleanup. The begin and end functions may be null, and without a
// client state or a pipeline nothing is done.
void DrawUniverseClient(int32_t x0, int32_t y0, int32_t width, int32_t height, SceneBeginFn begin, SceneEndFn end,
                        int userFlag) {
    ClientGlobals& c = Client();
    if (!c.state || !GfxPipeline) return;
    ClientState& s = *c.state;
    ProfileSection section(1);
    g_view.lastDrawCalls = 0;
    g_view.lastPuffs = 0;
    // Starts from the camera saved by the last frame. The free and respawn views use it as it
    // stands, and the outside views fall back on it when their subject is missing.
    int32_t position[3] = {s.cameraPosition[0], s.cameraPosition[1], s.cameraPosition[2]};
    Orientation orientation{s.cameraAngles[0], s.cameraAngles[1], s.cameraAngles[2]};

    // The eye: the own model's first eye point, else the ship's origin.
    const int own = FindMirrorEntry(c.ownShip.own.shipId);
    int32_t eye[3] = {0, 0, 0};
    if (own >= 0 && c.mirror[own].modelId != 0) {
        const UniMicro& e = c.mirror[own];
        int32_t key = -1;
        // Returning false ends the walk at the first point of type 6. If the model has none, the
        // key stays -1, the offset stays zero and the eye sits at the ship's position.
        ForEachModelPoint(e.modelId, [&key](const SystemPoint& p) {
            if (p.type != 6) return true;
            key = p.key;
            return false;
        });
        if (key != -1) GetSystemPointWorldOffset(e.modelId, key, e.orientation, eye);
        for (int a = 0; a < 3; ++a) eye[a] += e.position[a];
    }
    const int view = s.viewMode;
    switch (view) {
        case 0: case 1: case 2: case 3: case 4: case 5: case kViewLetterboxFront: {
            std::memcpy(position, eye, sizeof eye);
            orientation = c.ownShip.own.orientation;
            // Views 0 to 5 share the eye and differ in the turn: a quarter turn of yaw either way
            // for 0 and 2, half a turn for 3, a quarter of pitch for 4 and 5, and none for 1.
            if (view == 0) YawOrientation(-16384, orientation);
            else if (view == 2) YawOrientation(16384, orientation);
            else if (view == 3) YawOrientation(int16_t(-32768), orientation);
            else if (view == 4) PitchOrientation(-16384, orientation);
            else if (view == 5) PitchOrientation(16384, orientation);
            break;
        }
        case kViewFreeCamera: case kViewRespawn: break;
        case kViewWeapon: case kViewChase: case kViewTargetChase: case kViewTarget:
            GetExternalViewCamera(view, position, orientation);
            break;
        default:
            FatalError("Error 316: Missing view", "DrawUniverseClient()");
    }
    // Saved before drawing, so the next frame can start from this camera.
    std::memcpy(s.cameraPosition, position, sizeof position);
    s.cameraAngles[0] = orientation.yaw, s.cameraAngles[1] = orientation.pitch, s.cameraAngles[2] = orientation.roll;
    const int letterbox = view == kViewRespawn || view == kViewLetterboxFront;
    if (begin) begin(orientation, position, x0, y0, width, height, letterbox);

    // Taken before the flames are added: this pass covers the entries that were there at the
    // start, while the later loops read the grown count.
    const int count = c.mirrorCount;
    for (int i = 0; i < count; ++i) g_drawFlags[i] = c.mirror[i].id >= 0 && c.mirror[i].visibility ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        UniMicro& e = c.mirror[i];
        if (e.id < 0 || e.modelId <= 0 || !g_drawFlags[i]) continue;
        // One 16-bit word holds both flame levels, forward in the low byte and reverse in the high
        // byte, so they carry over between frames.
        uint8_t a = uint8_t(s.drawState[i] & 0xFF), b = uint8_t((s.drawState[i] >> 8) & 0xFF);
        StepThrustLevels(e.radius, e.thrustIndicator, a, b);
        s.drawState[i] = int16_t(uint16_t(a) | uint16_t(b) << 8);
        if (a) DrawThrustFlames(c.mirror[i], i, 1, a);
        if (b) DrawThrustFlames(c.mirror[i], i, 2, b);
    }
    // Effects got no flag from the first pass, which takes replicated objects alone. Point kinds
    // are drawn without a test, the others if their sphere has a size on screen.
    for (int i = 0; i < c.mirrorCount; ++i) {
        const UniMicro& e = c.mirror[i];
        if (e.id != -2) continue;
        if (KindInfo(e.kind).drawnAsPoint) g_drawFlags[i] = 1;
        else g_drawFlags[i] = GfxPipeline->sphereScreenSize(EntryPosition(e), float(e.radius)) != 0;
    }
    // Lights are registered in a loop of their own before the drawing, so an object can be lit by
    // one that comes later in the mirror. Entries without a draw flag take part too, since their
    // light can reach into the picture.
    for (int i = 0; i < c.mirrorCount; ++i) {
        if (c.mirror[i].id == -1) continue;
        ClientPumpControls();
        RegisterEntryLights(c.mirror[i]);
    }
    const bool cockpit = IsCockpitView(view) == 0;
    for (int i = 0; i < c.mirrorCount; ++i) {
        if (c.mirror[i].id == -1 || !g_drawFlags[i]) continue;
        // From the cockpit the own ship is skipped, as the eye sits on or inside its model.
        if (cockpit && i == own) continue;
        DrawMirrorObject(c.mirror[i], i);
    }
    if (c.ownShip.own.inFieldZone && FieldTemplateHandle()) {
        // Allocated at the first visit to a field and kept: 27 cells of 60 entries make 1620
        // copies.
        if (!g_fieldCopies) g_fieldCopies = new UniMicro[27 * kFieldEntries];
        const auto* field = static_cast<const UniMicro*>(DREXL_RequestHandle(FieldTemplateHandle(), kDrexlMustExist));
        const Words3 own = Load3(c.ownShip.own.position);
        const int32_t* ownAt = own.v;
        int n = 0;
        for (int cx = -1; cx <= 1; ++cx)
            for (int cy = -1; cy <= 1; ++cy)
                for (int cz = -1; cz <= 1; ++cz)
                    for (int k = 0; k < kFieldEntries; ++k) {
                        UniMicro& f = g_fieldCopies[n++];
                        f = field[k];
                        const int cell[3] = {cx, cy, cz};
                        for (int a = 0; a < 3; ++a)
                            f.position[a] = field[k].position[a] - (ownAt[a] & (kFieldCell - 1)) + cell[a] * kFieldCell;
                        ClientPumpControls();
                        // The copies have no slot in the mirror, so they pass -1 and are drawn
                        // without a velocity.
                        if (ApproxLength3D(f.position[0], f.position[1], f.position[2]) < kFieldDrawLimit)
                            DrawMirrorObject(f, -1);
                    }
        DREXL_UnRequest(field);
    }
    // Only flames are freed here; other effects with id -2 live on past this frame. It must wait
    // until drawing is done, because an id of -1 hides an entry from the loops above.
    for (int i = 0; i < c.mirrorCount; ++i)
        if (c.mirror[i].id == -2 && c.mirror[i].kind == kFlamePuffKind) c.mirror[i].id = -1;
    if (end) end(orientation, s, userFlag);
    g_view.repaintRequested = 0;
}
