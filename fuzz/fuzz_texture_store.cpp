// Fuzzes the Direct3D device's texture store: the input describes a texture map (pixel format
// 1, 2 or 4 chosen by byte 0, width and height 0 to 64 from bytes 1 and 2, the colour-key flag and
// the slot choice from byte 3, the key from bytes 4 to 7) followed by its palette and pixels, zero
// filled when short. Each map is made into a texture on the default software adapter of a store
// of four slots, looked up, and now and then everything is released.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/direct3d/direct3d_device.h"
#include "engine/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "platform/msgbox.h"
#include "platform/softgpu/d3d_layer.h"

namespace {

[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }

struct Device {
    sg::GpuSystem system;
    sg::MemoryPresenter presenter;
    Lu_Direct3D* device = nullptr;
    Device() {
        plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
        SetFatalExitHook(TrapOnFatal);
        DREXL_Init(1024, 32 * 1024, 512, nullptr);
        system.presenter = &presenter;
        system.adapters.push_back(sg::DefaultAdapter(0, 0, "fuzz"));
        device = new Lu_Direct3D();
        device->useSystem(&system);
        Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, nullptr, nullptr};
        Lu_DeviceSetup setup{};
        setup.textureSlots = 4;
        setup.palTextures = 1;
        setup.colourBits = 16;
        if (device->open(&screen, &setup) != 0) __builtin_trap();
    }
    ~Device() {
        delete device;
        DREXL_Shutdown();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Device d;
    if (size < 8) return 0;
    static const int32_t kFormats[3] = {kLuPixel8, kLuPixel1555, kLuPixel565};
    Lu_TextureMap head{};
    head.pixelFormat = kFormats[data[0] % 3];
    head.width = data[1] % 65;
    head.height = data[2] % 65;
    head.colorKeyFlag = data[3] & 1;
    std::memcpy(&head.colorKey, data + 4, 4);
    const size_t start = head.pixelFormat == kLuPixel8 ? kLuPalettizedPixelStart : kLuTextureHeaderBytes;
    const size_t bytes = start + size_t(head.width) * size_t(head.height) * (head.pixelFormat == kLuPixel8 ? 1 : 2);
    std::unique_ptr<uint64_t[]> block(new uint64_t[(bytes + 7) / 8]());
    auto* raw = reinterpret_cast<uint8_t*>(block.get());
    std::memcpy(raw, &head, sizeof head);
    if (bytes > 36) std::memcpy(raw + 36, data + 8, std::min(size - 8, bytes - 36));
    const auto* map = reinterpret_cast<const Lu_TextureMap*>(raw);
    Lu_TextureWarehouse& store = d.device->warehouse();
    const int32_t id = (data[3] & 2) ? kLuPictureTextureId : int32_t(data[3] >> 2);
    sg::Texture* t = store.create(d.device->device3D(), map, d.device->driver(), id);
    // An id may be stored twice (images drawn from memory are not looked up first): find gives
    // the first.
    if (t && !store.find(id)) __builtin_trap();
    if (t && (t->surface()->width() != head.width || t->surface()->height() != head.height)) __builtin_trap();
    if (store.usedSlots() > store.slotCount()) __builtin_trap();
    if (data[0] & 0x80) store.releaseAll();
    return 0;
}
