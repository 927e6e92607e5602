#include "flight/preload.h"

#include <cstring>

#include "engine/services.h"
#include "flight/hud_texts.h"
#include "flight/positional_sound.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "universe/services.h"

namespace {

bool g_preloaded = false;

// A model resource names its textures in 32 words from byte 16; a word that is not 0 names
// the texture of its low 16 bits.
constexpr int32_t kTextureWordsAt = 16;
constexpr int kTextureWords = 32;
constexpr int32_t kTextureTableEnd = kTextureWordsAt + 4 * kTextureWords;

Lu_RenderDevice* PreloadDevice() {
    return LiveSettings().gfx_no_textures || !GfxPipeline ? nullptr : GfxPipeline->device();
}

void Preload(Lu_RenderDevice* device, uint32_t texture) {
    if (device) device->preloadTexture(texture);
}

// The textures a model's header names; an absent model, or one shorter than its texture table,
// gives nothing.
void PreloadModelTextures(Lu_RenderDevice* device, int32_t modelId) {
    const uint32_t id = uint32_t(ModelResourceId(modelId)) | kResMayBeMissing;
    if (!DREXL_ResourceExists(id)) return;
    const auto* header = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (!header) return;
    if (DREXL_BlockSize(header) >= kTextureTableEnd) {
        for (int k = 0; k < kTextureWords; ++k) {
            uint32_t word;
            std::memcpy(&word, header + kTextureWordsAt + 4 * k, 4);
            if (word) Preload(device, word & 0xFFFFu);
        }
    }
    DREXL_UnRequest(header);
}

// Requests and releases a sound of the game archive, so that it stays in the cache (a sound the
// data set lacks is left to the sound layer, which plays nothing for it).
void TouchSound(uint32_t id) {
    const uint32_t resource = ResourceId(kArchiveGame, id, true);
    if (!DREXL_ResourceExists(resource)) return;
    if (const void* block = DREXL_RequestResource(resource)) DREXL_UnRequest(block);
}

}  // namespace

void ResetPreload() { g_preloaded = false; }

void PreloadObjectTextures() {
    if (g_preloaded) return;
    g_preloaded = true;
    Lu_RenderDevice* device = PreloadDevice();
    const ClientGlobals& c = Client();
    for (int i = 0; i < c.mirrorCount; ++i) {
        const UniMicro& e = c.mirror[i];
        if (e.id == -1) continue;
        const ObjectKindInfo& kind = KindInfo(e.kind);
        if (kind.drawnAsPoint) continue;
        if (e.modelId == -1 || kind.kindClass == kClassMoon || kind.kindClass == kClassPlanet) {
            if (e.pictureId != -1) Preload(device, uint32_t(uint16_t(e.pictureId)));
            continue;
        }
        if (e.modelId <= 0) continue;
        PreloadModelTextures(device, e.modelId);
    }
}

void PreloadResources() {
    Lu_RenderDevice* device = PreloadDevice();
    const SettingsBlock& settings = LiveSettings();
    if (settings.gfx_lensflares) {
        for (uint32_t t = 593; t <= 597; ++t) Preload(device, t);
        Preload(device, 3015);
    }
    for (uint32_t id = 25; id <= 32; ++id) TouchSound(id);
    for (const HudMessageRow& row : kHudMessageTable)
        if (row.sound > 0) TouchSound(uint32_t(row.sound));
    for (uint32_t t = 9515; t <= 9619; ++t) Preload(device, t);
    for (int32_t model : {200, 201, 202, 5050}) PreloadModelTextures(device, model);
    if (settings.snd_sound) {
        for (uint32_t id : {60u, 61u, 62u, 63u, 598u, 149u, 599u, 600u, 601u, 102u}) TouchSound(id);
        for (int r = 0; r < kPositionalSoundRows; ++r) TouchSound(PositionalSoundTableRow(r).sample);
    }
}
