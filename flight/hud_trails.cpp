/*
 * Records where other ships have been and draws each path as fading lines. DrawShipTrails does
 * both on each call: it walks the client's mirror, adds a sample to each ship's ring buffer when
 * enough ticks have passed, draws the buffer, and frees the trails of ships it did not meet. The
 * blocks are found through a table of handles indexed by the 16-bit ship id. InitShipTrails must
 * have created that table; without it, drawing, clearing and lookup do nothing.
 */
#include "flight/hud_trails.h"

#include <cstring>

#include "engine/services.h"
#include "flight/hud_frame.h"
#include "flight/universe_draw.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "universe/services.h"

namespace {

constexpr int kBatch = 1000;
// Converts 16-bit angles to radians, a full turn being 65536: 16384 is a quarter turn.
constexpr float kAngle = 6.28318531f / 65536.0f;

struct TrailTables {
    int32_t accumulator = 0;
    uint16_t* handles = nullptr;  // kTrailIds entries, 0 none
    uint8_t* alive = nullptr;     // kTrailIds entries
};
TrailTables g_trails;

// Each lock must be paired with DREXL_UnRequest, and the handle must belong to an existing block.
TrailBlock* LockBlock(uint16_t handle) {
    return static_cast<TrailBlock*>(DREXL_RequestHandle(handle, kDrexlMustExist));
}

// Takes the table slot by reference and zeroes it, so freeing the same slot twice does nothing.
void FreeTrail(uint16_t& handle) {
    if (handle) DREXL_FreeHandle(handle);
    handle = 0;
}

// The lines of one trail go to the device; the batch starts again when they would not fit.
struct Batch {
    Lu_RenderDevice* device;
    int lines = 0;
    // Called for a whole trail before its first vertex, so a flush never falls between a trail's
    // vertices and the lines that use them. With 900 lines batched and 200 more needed, the batch
    // is sent and counting restarts at 0.
    void Reserve(int n) {
        if (lines + n <= kBatch) return;
        device->flushPolygons();
        device->beginFrame(kBatch, kBatch);
        lines = 0;
    }
    void Line(uint32_t a, uint32_t b) {
        Lu_ModelLine l{};
        l.vertex[0] = a;
        l.vertex[1] = b;
        l.partGroup = 0xFFFF;
        device->drawModelLine(&l);
        ++lines;
    }
};

// Ships that look large get a ribbon of linked triangles, others a single line through the sample
// centres. The choice is made for the whole trail from the ship's present distance.
void DrawTrail(const TrailBlock& t, const UniMicro& e, Batch& batch) {
    if (t.count <= 0) return;
    const uint32_t colour = HudPaletteColour(e.career);
    const float size = float(e.radius < 2500 ? e.radius : 2500);
    // The distance is the length of the position itself, measured from the origin; it is raised to
    // at least 1 before projecting.
    const float distance =
        float(ApproxLength3D(e.position[0], e.position[1], e.position[2]));
    Lu_Vector2 projected{0, 0};
    GfxPipeline->projectSize(distance > 1 ? distance : 1, size, &projected);
    const bool wide = projected.x > 10;
    batch.Reserve(wide ? 4 * t.count : t.count);
    GfxPipeline->clearVertices();
    uint32_t next = 0;
    for (int j = 0; j < t.count; ++j) {
        // Walks the ring from the oldest sample to the newest, wrapping at kTrailSamples.
        const Lu_Matrix& m = t.samples[(t.start + j) % kTrailSamples];
        const uint32_t c = TrailSampleColour(colour, t.count, j);
        GfxPipeline->setModelMatrix(m);
        if (wide) {
            GfxPipeline->addVertex(Lu_Vector{0, 0, 1}, c, 0);
            GfxPipeline->addVertex(Lu_Vector{0.5f, 0, -0.5f}, c, 0);
            GfxPipeline->addVertex(Lu_Vector{-0.5f, 0, -0.5f}, c, 0);
            const uint32_t v = next;
            next += 3;
            batch.Line(v, v + 1);
            batch.Line(v, v + 2);
            if (j > 0) {
                // Joins the two rear corners to those of the previous sample. At j = 1, v is 3, so
                // the lines run from 1 to 4 and from 2 to 5.
                batch.Line(v - 2, v + 1);
                batch.Line(v - 1, v + 2);
            }
        } else {
            GfxPipeline->addVertex(Lu_Vector{0, 0, 0}, c, 0);
            if (j > 0) batch.Line(next - 1, next);
            ++next;
        }
    }
}

}  // namespace

// Releases any earlier tables first, so it can be called again for a new start.
void InitShipTrails() {
    FreeShipTrails();
    g_trails.handles = static_cast<uint16_t*>(DREXL_Alloc(kTrailIds * int32_t(sizeof(uint16_t))));
    g_trails.alive = static_cast<uint8_t*>(DREXL_Alloc(kTrailIds));
    if (g_trails.handles) std::memset(g_trails.handles, 0, kTrailIds * sizeof(uint16_t));
    if (g_trails.alive) std::memset(g_trails.alive, 0, kTrailIds);
    g_trails.accumulator = 0;
}

void FreeShipTrails() {
    // The blocks must go first, since their handles are stored in the table freed next.
    ClearShipTrails();
    if (g_trails.handles) DREXL_Free(g_trails.handles);
    if (g_trails.alive) DREXL_Free(g_trails.alive);
    g_trails = TrailTables{};
}

void ClearShipTrails() {
    if (!g_trails.handles) return;
    for (int i = 0; i < kTrailIds; ++i) FreeTrail(g_trails.handles[i]);
}

void ClearShipTrail(int32_t id) {
    if (g_trails.handles) FreeTrail(g_trails.handles[uint16_t(id)]);
}

// Gives null for a ship without a trail. The lock is already released on return, so the caller has
// nothing to unlock.
const TrailBlock* ShipTrail(int32_t id) {
    if (!g_trails.handles || !g_trails.handles[uint16_t(id)]) return nullptr;
    const TrailBlock* b = LockBlock(g_trails.handles[uint16_t(id)]);
    DREXL_UnRequest(b);  // the block stays where it is until freed
    return b;
}

int32_t& TrailAccumulator() { return g_trails.accumulator; }

// Brightness depends on the distance from the newest sample, which gets (kTrailSamples - 1) *
// 0.02. The oldest sample of a full trail gets 0, while a short trail starts brighter.
uint32_t TrailSampleColour(uint32_t c, int32_t count, int32_t j) {
    return Lu_Color::fromPacked(c).scaled(float(kTrailSamples - count + j) * 0.02f);
}

void DrawShipTrails(float, float) {
    ClientGlobals& c = Client();
    if (!LiveSettings().gfx_hudshiptrails || !g_trails.handles || !c.mirror || !GfxPipeline) return;
    const int32_t ticks = c.state && c.state->frameStep > 0 ? c.state->frameStep : 1;
    g_trails.accumulator += ticks;
    // At most one sample is taken per call, and the remainder carries over: 8 + 4 ticks make 12,
    // which samples and leaves 2.
    const bool sample = g_trails.accumulator >= 11;
    if (sample) g_trails.accumulator -= 10;
    Batch batch{GfxPipeline->device()};
    batch.device->beginFrame(kBatch, kBatch);
    // Here 1 means a trail not yet matched to a ship in this call. The loop clears the mark for
    // each ship it meets, and trails still marked at the end are freed.
    for (int i = 0; i < kTrailIds; ++i) g_trails.alive[i] = g_trails.handles[i] != 0;
    const int16_t own = c.ownShip.own.shipId;
    for (int i = 0; i < c.mirrorCount && i < kClientMirrorEntries; ++i) {
        const UniMicro& e = c.mirror[i];
        // The own ship is skipped before its mark is cleared, so it gets no trail and one left
        // under its id is freed.
        if (e.id < 0 || e.id == own) continue;
        const uint8_t kindClass = KindClassOf(e.kind);
        if (kindClass != kClassShip && kindClass != kClassCapitalShip) continue;
        const uint16_t id = uint16_t(e.id);
        g_trails.alive[id] = 0;
        uint16_t& handle = g_trails.handles[id];
        if (sample) {
            if (!handle) {
                TrailBlock* b = static_cast<TrailBlock*>(DREXL_NewHandle(&handle, int32_t(sizeof(TrailBlock))));
                if (!b) {
                    // The slot returns to 0 so that the next sampling call can try again.
                    handle = 0;
                    continue;
                }
                b->start = 0;
                b->count = 0;
                DREXL_UnRequest(b);
            }
            TrailBlock* b = LockBlock(handle);
            Lu_Matrix m;
            m.setIdentity();
            // The order of these steps matters, as rotations do not commute. The scale turns
            // DrawTrail's unit triangle into one of the ship's size, capped at 2500.
            m.preRotateZ(-float(e.orientation.roll) * kAngle);
            m.preRotateX(-float(e.orientation.pitch) * kAngle);
            m.preRotateY(float(e.orientation.yaw) * kAngle);
            m.preScale(float(e.radius < 2500 ? e.radius : 2500));
            m.preTranslate(Lu_Vector{float(e.position[0]), float(e.position[1]), float(e.position[2])});
            // When the ring is full this index equals start, so the oldest sample is overwritten
            // and start moves on to the next oldest.
            b->samples[(b->start + b->count) % kTrailSamples] = m;
            if (b->count == kTrailSamples) b->start = (b->start + 1) % kTrailSamples;
            else ++b->count;
            DREXL_UnRequest(b);
        }
        // Outside the sampling branch, so existing trails are drawn on every call, not only when a
        // sample is added.
        if (handle) {
            const TrailBlock* b = LockBlock(handle);
            DrawTrail(*b, e, batch);
            DREXL_UnRequest(b);
        }
    }
    for (int i = 0; i < kTrailIds; ++i)
        if (g_trails.alive[i]) FreeTrail(g_trails.handles[i]);
    // Sends the lines still waiting since the last flush in Reserve.
    batch.device->flushPolygons();
}
