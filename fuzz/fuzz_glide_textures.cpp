// Fuzzes the Glide device's texture path: the input describes a texture map (pixel format 1, 2
// or 4 from byte 0, the shape from byte 1 — the sides the data check lets through, 1 to 256 in
// one of the seven ratios — the colour-key flag and the texture id from byte 2, the key from
// bytes 3 to 6, the palette id from byte 7, byte 8 unused) followed by its palette and pixels, zero
// filled when short. The map is served by the texture callbacks and drawn as a face, as a
// textured quad and as an in-memory picture on the virtual board; the texture memory's pages and
// records must stay consistent.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/glide/glide_device.h"
#include "engine/model.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"
#include "platform/softgpu/glide_layer.h"

namespace {

[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }

std::map<uint32_t, std::vector<uint8_t>> g_maps;
void* Fetch(uint32_t id) {
    auto it = g_maps.find(id);
    return it == g_maps.end() ? nullptr : it->second.data();
}
int Release(uint32_t id) { return g_maps.count(id) ? 1 : 0; }
int32_t Size(const void* resource) {
    for (auto& [id, data] : g_maps)
        if (data.data() == resource) return int32_t(data.size());
    return -1;
}

struct Device {
    sg::MemoryPresenter presenter;
    Lu_Glide* device = nullptr;
    Device() {
        plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
        SetFatalExitHook(TrapOnFatal);
        DREXL_Init(1024, 32 * 1024, 4096, nullptr);
        sg::GlideSystem::shared().presenter = &presenter;
        sg::GlideSystem::shared().config.textureMemory = 256u << 10;  // small, so that purges happen
        sg::InstallGlideLibrary();
        device = new Lu_Glide();
        device->setTextureSizeQuery(Size);
        Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, Fetch, Release};
        Lu_GlideSetup setup{kGlideSetupMagic, 1280, 0, 1, 0, 0};
        if (device->open(&screen, &setup) != 0) __builtin_trap();
        device->enableClipping();
    }
    ~Device() {
        delete device;
        DREXL_Shutdown();
    }
};

// The pages the records claim are marked in use, and no two records share a page.
void CheckPages(const Lu_Glide_MM& mm) {
    std::vector<uint8_t> owned(mm.pageCount(), 0);
    for (const auto& [id, r] : mm.records()) {
        const uint32_t first = (r->start - mm.lowest()) / 256, pages = (r->size + 255) / 256;
        if (first + pages > mm.pageCount()) __builtin_trap();
        for (uint32_t p = first; p < first + pages; ++p) {
            if (owned[p]++ || mm.page(p) == kLuGlidePageFree) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Device d;
    if (size < 9) return 0;
    static const int32_t kFormats[3] = {kLuPixel8, kLuPixel1555, kLuPixel565};
    Lu_TextureMap head{};
    std::memcpy(head.tag, "LTX0.01", 8);
    head.pixelFormat = kFormats[data[0] % 3];
    const int large = 1 << (data[1] % 9), ratio = (data[1] >> 4) % 7;  // 8:1 .. 1:8
    head.width = ratio < 3 ? large : std::max(1, large >> (ratio - 3));
    head.height = ratio < 3 ? std::max(1, large >> (3 - ratio)) : large;
    head.colorKeyFlag = data[2] & 1;
    std::memcpy(&head.colorKey, data + 3, 4);
    head.paletteId = int32_t(data[7]);  // fewer than the store's limit of distinct palettes
    const size_t start = head.pixelFormat == kLuPixel8 ? kLuPalettizedPixelStart : kLuTextureHeaderBytes;
    const size_t bytes = start + size_t(head.width) * size_t(head.height) * (head.pixelFormat == kLuPixel8 ? 1 : 2);
    std::vector<uint8_t> map(bytes, 0);
    std::memcpy(map.data(), &head, sizeof head);
    if (bytes > 36) std::memcpy(map.data() + 36, data + 9, std::min(size - 9, bytes - 36));
    const uint32_t id = 1 + (data[2] >> 1);
    g_maps[id] = map;

    Lu_Glide& dev = *d.device;
    dev.beginFrame(64, 64);
    dev.clearVertices();
    for (auto [x, y] : {std::pair{10.0f, 10.0f}, {90.0f, 10.0f}, {90.0f, 90.0f}})
        dev.addVertex(Lu_Vector4{8 * x, 8 * y, 80, 8}, 0xFFFFFF, 0);
    Lu_ModelFace f{};
    f.vertex[0] = 0, f.vertex[1] = 1, f.vertex[2] = 2;
    f.uv[2] = 1, f.uv[4] = 1, f.uv[5] = 1;
    f.texture = id, f.texture2 = 0xFFFF, f.flags = 2, f.shading = data[0] >> 6, f.texturing = 1;
    dev.drawModelFace(&f, 0xFFFFFF);
    dev.flushPolygons();
    const Lu_Point2 a{100, 100}, b{164, 164};
    dev.drawTexturedQuad(&a, &b, 0, 0, 1, 1, data[0] >> 7, 0, id, nullptr, nullptr, 0);
    dev.drawTexturedQuad(&a, &b, 0, 0, 1, 1, 0, 1, 0, nullptr, reinterpret_cast<const Lu_TextureMap*>(map.data()), 0);
    if (dev.textureMemory().records().count(kLuGlidePictureId)) __builtin_trap();
    CheckPages(dev.textureMemory());
    if (data[0] & 0x20) dev.flip();
    return 0;
}
