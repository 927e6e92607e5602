// One client frame of the effect handlers over a full mirror (2,047 entries in use, the most a
// mirror holds): 300 ships, 500 projectiles, 120 missiles with trails, 60 burning debris, 20
// force beams and 7 mining beams with their targets in view, 2 jump fields, and 1,038 free-running
// effects (smoke puffs, sparks, impact pieces, glows, flashes and beam segments). The mirror is
// put back before each frame, so every frame does the same work; the spawners find it full.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

#include "foundation/random.h"
#include "netgame/client/client_effects.h"
#include "netgame/client/client_state.h"
#include "netgame/records/records.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

// The three arrays run in parallel: index i is the same mirror entry in each. The scene stays
// constant once built, and every frame starts from a copy of it.
struct Scene {
    std::vector<UniMicro> mirror;
    std::vector<ClientAuxValue> aux;
    std::vector<ObjectMotion> motion;
};

// Overwrites entry i completely, so callers that need another modelId or side values must set them
// afterwards.
void Put(Scene& s, int i, int16_t id, uint8_t kind, int32_t radius, int16_t picture) {
    UniMicro& e = s.mirror[size_t(i)];
    std::memset(&e, 0, sizeof e);
    e.id = id;
    e.kind = kind;
    e.radius = radius;
    e.modelId = -1;
    e.pictureId = picture;
    e.visibility = 1;
    // Each axis falls between -131,072 and 131,064.
    for (int a = 0; a < 3; ++a) e.position[a] = (ClientRandom().Next() - 16384) * 8;
    e.colours[0] = PaintColour{200, 150, 90, 0};
    for (int a = 0; a < 3; ++a) s.motion[size_t(i)].velocity[a] = (ClientRandom().Next() & 4095) - 2048;
}

// Fills the entries from 0 upwards: 1,009 objects with ids 2 to 1010, then 1,038 effects, 2,047 in
// all. The last entry keeps id -1 and stays free. A change to one of the counts must keep that
// sum, or the later entries no longer fit.
Scene BuildScene() {
    Scene s;
    s.mirror.resize(kClientMirrorEntries);
    for (UniMicro& e : s.mirror) e.id = -1;
    s.aux.assign(kClientMirrorEntries, ClientAuxValue{0, 0});
    s.motion.assign(kClientMirrorEntries, ObjectMotion{});
    int i = 0;
    int16_t id = 2;
    auto object = [&](uint8_t kind, int32_t radius, int16_t picture) { Put(s, i++, id++, kind, radius, picture); };
    // Effects share the id -2, so they are in use but have no place in the id index. Their side
    // values are packed by byte: side0 in 0 and 1, side2 in 2, side3 in 3 and 4; the odd offset is
    // why memcpy is used.
    auto effect = [&](uint8_t kind, int32_t radius, int16_t picture, int16_t side0, uint8_t side2, int16_t side3) {
        Put(s, i, -2, kind, radius, picture);
        auto* b = reinterpret_cast<uint8_t*>(&s.aux[size_t(i)]);
        std::memcpy(b, &side0, 2);
        b[2] = side2;
        std::memcpy(b + 3, &side3, 2);
        ++i;
    };
    for (int k = 0; k < 300; ++k) object(k % 10 == 0 ? 47 : 1, 150 + k, -1);
    for (int k = 0; k < 500; ++k) object(static_cast<uint8_t>(5 + k % 7), 40, 3013);
    for (int k = 0; k < 120; ++k) object(static_cast<uint8_t>(k % 2 ? 4 : 12), 200, -1);
    for (int k = 0; k < 60; ++k) object(17, 300, -1);
    // The ships are made first, so beam k aims at id 2 + k; the targets 2 to 28 are all ships.
    const int16_t firstShip = 2;
    for (int k = 0; k < 27; ++k) {
        // Taken before the call, because object() moves i on to the next entry.
        const int at = i;
        object(k < 20 ? 20 : 52, 200, -1);
        const int16_t target = static_cast<int16_t>(firstShip + k);
        std::memcpy(&s.aux[size_t(at)], &target, 2);
    }
    for (int k = 0; k < 2; ++k) object(k ? 62 : 15, 14000, 4000);
    // Free-running effects: puffs (last frame, counter, period, change), sparks, impact pieces
    // (growth, counter, last frame), glows (growth), flashes (age) and segments.
    for (int k = 0; k < 400; ++k) effect(24, 60, 9515, 9529, 0, static_cast<int16_t>(2 | (3 << 8)));
    for (int k = 0; k < 250; ++k) {
        effect(23, 1, -1, 0, 0, 0);
        // effect() has already advanced i, so the spark just made is at i - 1.
        s.mirror[size_t(i - 1)].modelId = 100;
    }
    for (int k = 0; k < 150; ++k) effect(static_cast<uint8_t>(33 + k % 7), 300, 9515, 6, 0, 9619);
    for (int k = 0; k < 100; ++k) effect(32, 200, 812, 40, 0, 0);
    for (int k = 0; k < 38; ++k) effect(16, 800, 122, 0, 0, 0);
    for (int k = 0; k < 100; ++k) effect(k % 2 ? 21 : 53, 400, -1, 0, 0, 0);
    while (i < kClientMirrorEntries - 1) effect(24, 60, 627, 641, 0, static_cast<int16_t>(4 | (5 << 8)));
    return s;
}

void BM_ClientEffectFrame(benchmark::State& state) {
    GameContextOptions options;
    options.clientSeed = 31;
    // Held in an optional so that it can be ended by hand, after the client state is freed.
    std::optional<GameContext> game(std::in_place, options);
    if (!game->Started() || !CreateClientState()) {
        state.SkipWithError("no client state");
        return;
    }
    InstallClientEffectHandlers();
    ClientGlobals& c = Client();
    // Object ids start at 2, so no mirror entry is the player's own ship.
    c.ownShip.own.shipId = 1;
    const Scene scene = BuildScene();
    int inUse = 0;
    for (const UniMicro& e : scene.mirror) inUse += e.id != -1;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(c.mirror, scene.mirror.data(), sizeof(UniMicro) * kClientMirrorEntries);
        for (int k = 0; k < kClientMirrorEntries; ++k) {
            c.state->aux[k] = scene.aux[size_t(k)];
            c.state->motion[k] = scene.motion[size_t(k)];
        }
        // Ids from the last frame are wiped first, then only entries with an id of 0 or more are
        // indexed; effects and the free entry stay out.
        for (int k = 0; k < kClientMirrorIdRange; ++k) c.mirrorIndex[k] = -1;
        for (int k = 0; k < kClientMirrorEntries; ++k)
            if (c.mirror[k].id >= 0) c.mirrorIndex[c.mirror[k].id] = static_cast<int16_t>(k);
        c.mirrorCount = kClientMirrorEntries - 1;
        state.ResumeTiming();
        // Read once, so a handler that changes mirrorCount does not change how many entries this
        // frame visits.
        const int count = c.mirrorCount;
        for (int k = 0; k < count; ++k) {
            UniMicro& e = c.mirror[k];
            // Looked at when the loop gets here, so an entry freed by an earlier handler is passed
            // over.
            if (e.id == -1) continue;
            if (ClientKindHandler handler = ClientHandlerOf(e.kind)) handler(reinterpret_cast<ClientMirror*>(&e), 2);
        }
        benchmark::DoNotOptimize(c.mirror);
    }
    state.counters["entries"] = inUse;
    // Empties every handler slot, so no effect handler stays installed after this benchmark.
    for (uint32_t s = 0; s < kClientHandlerSlotCount; ++s) SetClientKindHandler(static_cast<ClientHandlerSlot>(s), nullptr);
    FreeClientState();
    game.reset();
}
BENCHMARK(BM_ClientEffectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
