// The Direct3D device's texture store.
#include "engine/direct3d/texture_warehouse.h"

#include <cstring>

#include "engine/direct3d/direct3d_device.h"
#include "engine/host.h"
#include "engine/texture.h"
#include "foundation/errors.h"

namespace {

// Turns engine texture maps into managed device textures held in a fixed slot array, and keeps
// texture sizes in a separate bucketed cache. setUp has to run first, because without slots create
// gives null. create chooses a slot, finds a matching format, builds and fills a surface, and
// writes the slot only as its last step, so a failure leaves it free. A filled slot owns one
// reference to its surface and one to its texture, which freeSlot gives up. The size cache does
// not depend on the slots: a size outlives the release of its texture.
void Trace(sg::Result r) { DebugTrace("%s", Lu_Direct3D::errorText(r).c_str()); }

bool Passes(const sg::PixelFormatDesc& f, int32_t pixelFormat) {
    if (f.flags & (sg::kPfFourCC | sg::kPfLuminance | sg::kPfBumpMap)) return false;
    switch (pixelFormat) {
    case kLuPixel8: return (f.flags & sg::kPfPalette8) && f.bits == 8;
    case kLuPixel1555:
        // The masks must match bit for bit, because create copies the pixels without converting
        // them.
        return (f.flags & sg::kPfRGB) && f.bits >= 16 && f.red == 0x7C00 && f.green == 0x03E0 && f.blue == 0x001F &&
               (f.flags & sg::kPfAlphaPixels) && f.alpha == 0x8000;
    case kLuPixel565:
        return (f.flags & sg::kPfRGB) && f.bits >= 16 && f.red == 0xF800 && f.green == 0x07E0 && f.blue == 0x001F &&
               f.alpha == 0;
    default: return false;
    }
}

// Copies height rows of rowBytes from src to a locked surface at its pitch.
void CopyRows(const sg::LockInfo& lock, const uint8_t* src, size_t rowBytes, int height) {
    // Goes row by row because the pitch may exceed the row: with rows of 200 bytes and a pitch of
    // 256, row 2 is read at 400 and written at 512.
    for (int y = 0; y < height; ++y)
        std::memcpy(lock.bits + size_t(y) * size_t(lock.pitch), src + size_t(y) * rowBytes, rowBytes);
}

}  // namespace

bool LuMatchTextureFormat(sg::Device3D* device, int32_t pixelFormat, sg::PixelFormatDesc* out) {
    if (!device) return false;
    bool found = false;
    device->enumTextureFormats([&](const sg::PixelFormatDesc& f) {
        // True goes on to the next format and false ends the enumeration, so the first match wins;
        // without one, out is left untouched.
        if (!Passes(f, pixelFormat)) return true;
        *out = f;
        found = true;
        return false;
    });
    return found;
}

bool Lu_TextureWarehouse::setUp(Lu_Direct3D* owner, int slotCount) {
    dispose();
    owner_ = owner;
    // A count out of range is no failure: the store gets no slots, yet the size cache below is
    // still made and works.
    if (slotCount < 1 || slotCount > 65536) slotCount = 0;
    if (slotCount > 0) {
        slots_ = static_cast<Lu_TextureSlot*>(AllocEngineBlock(int32_t(sizeof(Lu_TextureSlot)) * slotCount));
        if (!slots_) return false;
        // Only id -1 marks a slot as free; id 0 would count as in use.
        for (int i = 0; i < slotCount; ++i) slots_[i] = Lu_TextureSlot{nullptr, nullptr, -1};
    }
    sizes_ = static_cast<Lu_TextureSizeEntry*>(AllocEngineBlock(int32_t(sizeof(Lu_TextureSizeEntry)) * kCacheEntries));
    if (!sizes_) {
        if (slots_) FreeEngineBlock(slots_);
        slots_ = nullptr;
        return false;
    }
    // Set only once both arrays exist. After a failed allocation the count is still the 0 left by
    // dispose, so the loops over slots touch nothing.
    slotCount_ = slotCount;
    cacheCapacity_ = kCacheEntries;
    for (int i = 0; i < kCacheEntries; ++i) sizes_[i] = Lu_TextureSizeEntry{-1, 0, 0, 0, 0};
    resetCursors();
    return true;
}

sg::Texture* Lu_TextureWarehouse::find(int32_t id) const {
    for (int i = 0; i < slotCount_; ++i)
        if (slots_[i].id == id) return slots_[i].texture;
    return nullptr;
}

void Lu_TextureWarehouse::freeSlot(Lu_TextureSlot& slot) {
    // Both references are dropped before the slot is overwritten, since it holds the only pointers
    // to them here.
    if (slot.texture) slot.texture->release();
    if (slot.surface) slot.surface->release();
    slot = Lu_TextureSlot{nullptr, nullptr, -1};
}

sg::Texture* Lu_TextureWarehouse::create(sg::Device3D* device, const Lu_TextureMap* map, sg::Driver* driver,
                                         int32_t id) {
    if (!device || !map || !driver || slotCount_ == 0) return nullptr;
    Lu_TextureSlot* slot = nullptr;
    // The picture reuses the last slot and releases what was there, so showing frame after frame
    // uses up no further slots.
    if (id == kLuPictureTextureId) {
        slot = &slots_[slotCount_ - 1];
        if (slot->id != -1) freeSlot(*slot);
    } else {
        // The ids already stored are not compared with the new one; a caller that wants to reuse a
        // texture calls find first.
        for (int i = 0; i < slotCount_ && !slot; ++i)
            if (slots_[i].id == -1) slot = &slots_[i];
        if (!slot) {
            DebugTrace("Texture store full: texture %d not made\n", id);
            return nullptr;
        }
    }

    sg::PixelFormatDesc format;
    if (!LuMatchTextureFormat(device, map->pixelFormat, &format)) return nullptr;
    sg::SurfaceDesc desc;
    desc.kind = sg::SurfaceKind::Texture;
    desc.width = map->width;
    desc.height = map->height;
    desc.format = format;
    desc.caps = sg::kSurfManaged;
    sg::Surface* surface = nullptr;
    if (sg::Result r = driver->createSurface(desc, &surface); r != sg::SG_OK) {
        Trace(r);
        return nullptr;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(map);
    const bool keyed = map->colorKeyFlag != 0;
    sg::LockInfo lock;
    sg::Result r = sg::SG_OK;
    if (map->pixelFormat == kLuPixel8) {
        sg::PaletteEntry entries[256];
        const uint8_t* pal = map->palette();
        // Palette entries take four bytes in the map; the first three are copied and the fourth is
        // replaced by 0.
        for (int i = 0; i < 256; ++i) entries[i] = sg::PaletteEntry{pal[4 * i], pal[4 * i + 1], pal[4 * i + 2], 0};
        sg::Palette* palette = nullptr;
        if ((r = driver->createPalette(entries, &palette)) == sg::SG_OK) {
            r = surface->setPalette(palette);
            // The local reference is dropped whether or not setPalette worked; r carries its
            // result to the steps below.
            palette->release();
        }
        // Both ends of the key range are equal, so exactly one value is keyed.
        if (r == sg::SG_OK && keyed) surface->setColourKey(uint32_t(map->colorKey), uint32_t(map->colorKey));
        if (r == sg::SG_OK && (r = surface->lock(nullptr, &lock)) == sg::SG_OK) {
            CopyRows(lock, base + kLuPalettizedPixelStart, size_t(map->width), map->height);
            // A failed unlock is only traced: r stays SG_OK and the texture is kept.
            if (sg::Result u = surface->unlock(); u != sg::SG_OK) Trace(u);
        }
    } else {
        // The key is cut to the 16 bits of a pixel, so 0x1234F81F keys 0xF81F. A 1555 map gets no
        // key, as its format has an alpha bit.
        if (map->pixelFormat == kLuPixel565 && keyed)
            surface->setColourKey(uint32_t(map->colorKey) & 0xFFFFu, uint32_t(map->colorKey) & 0xFFFFu);
        if ((r = surface->lock(nullptr, &lock)) == sg::SG_OK) {
            CopyRows(lock, base + kLuTextureHeaderBytes, size_t(map->width) * 2, map->height);
            if (sg::Result u = surface->unlock(); u != sg::SG_OK) Trace(u);
        }
    }
    sg::Texture* texture = nullptr;
    // Skipped after any earlier failure, so the block below is the one exit for a surface that
    // could not be completed.
    if (r == sg::SG_OK) r = surface->queryTexture(&texture);
    if (r != sg::SG_OK) {
        // No pixels, no palette or no texture interface: the texture is not kept.
        Trace(r);
        surface->release();
        return nullptr;
    }
    *slot = Lu_TextureSlot{surface, texture, id};
    return texture;
}

int Lu_TextureWarehouse::releaseAll() {
    for (int i = 0; i < slotCount_; ++i)
        if (slots_[i].id != -1) freeSlot(slots_[i]);
    return slotCount_;
}

void Lu_TextureWarehouse::dispose() {
    // Textures go first, while the slot array that points to them still exists. The null pointers
    // and zero count afterwards make a second call do nothing, as when the destructor follows an
    // explicit dispose.
    releaseAll();
    if (slots_) FreeEngineBlock(slots_);
    if (sizes_) FreeEngineBlock(sizes_);
    slots_ = nullptr;
    sizes_ = nullptr;
    slotCount_ = 0;
}

void Lu_TextureWarehouse::resetCursors() {
    for (int b = 0; b < kBuckets; ++b) cursors_[b] = kBucketSize * b;
}

int Lu_TextureWarehouse::findSize(int32_t id, float* width, float* height) const {
    if (!sizes_) return -1;
    // The low four bits of the id pick the bucket: id 0x25 is in bucket 5, entries 100 to 119. On
    // a miss the outputs are not written.
    const int bucket = id & 15;
    for (int i = bucket * kBucketSize; i < (bucket + 1) * kBucketSize; ++i) {
        if (sizes_[i].id == id) {
            *width = sizes_[i].width;
            *height = sizes_[i].height;
            return 0;
        }
    }
    return -1;
}

void Lu_TextureWarehouse::addSize(int32_t id, float width, float height) {
    if (!sizes_) return;
    const int bucket = id & 15;
    int& at = cursors_[bucket];
    // The reciprocal of a zero size is stored as 0 to avoid a division by zero.
    sizes_[at] = Lu_TextureSizeEntry{id, width, height, width != 0.0f ? 1.0f / width : 0.0f,
                                     height != 0.0f ? 1.0f / height : 0.0f};
    // The cursor is held by reference, so this moves the stored one. Bucket 5 goes from 119 back
    // to 100, and the 21st size added to a bucket overwrites its oldest.
    if (++at >= (bucket + 1) * kBucketSize) at = bucket * kBucketSize;
}

void Lu_TextureWarehouse::surveyFormats(sg::Device3D* device) {
    if (!device) return;
    DebugTrace("Begin Texture Query\n");
    device->enumTextureFormats([](const sg::PixelFormatDesc& f) {
        DebugTrace("  flags %#x bits %d masks %#x %#x %#x %#x fourcc %#x\n", f.flags, f.bits, f.red, f.green, f.blue,
                   f.alpha, f.fourCC);
        // True keeps the enumeration going, so no format is left out.
        return true;
    });
    DebugTrace("End Texture Query\n");
}

int Lu_TextureWarehouse::hasPalettizedFormat(sg::Device3D* device) {
    sg::PixelFormatDesc f;
    return LuMatchTextureFormat(device, kLuPixel8, &f) ? 0 : -1;
}

int Lu_TextureWarehouse::usedSlots() const {
    int n = 0;
    for (int i = 0; i < slotCount_; ++i) n += slots_[i].id != -1;
    return n;
}
