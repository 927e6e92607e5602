#include "flight/preload.h"

#include <cstring>

#include "engine/services.h"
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

void Preload(Lu_RenderDevice* device, uint32_t texture) {
    if (device) device->preloadTexture(texture);
}

}  // namespace

void ResetPreload() { g_preloaded = false; }

void PreloadObjectTextures() {
    if (g_preloaded) return;
    g_preloaded = true;
    Lu_RenderDevice* device = LiveSettings().gfx_no_textures || !GfxPipeline ? nullptr : GfxPipeline->device();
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
        const uint32_t id = uint32_t(ModelResourceId(e.modelId)) | kResMayBeMissing;
        const auto* header = static_cast<const uint8_t*>(DREXL_RequestResource(id));
        if (!header) continue;
        const int32_t size = DREXL_BlockSize(header);
        for (int k = 0; k < kTextureWords && kTextureWordsAt + 4 * (k + 1) <= size; ++k) {
            uint32_t word;
            std::memcpy(&word, header + kTextureWordsAt + 4 * k, 4);
            if (word) Preload(device, word & 0xFFFFu);
        }
        DREXL_UnRequest(header);
    }
}
