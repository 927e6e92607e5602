#pragma once
// The Direct3D device's store of textures: texture maps made into managed texture surfaces of
// the exact matching format, kept in a fixed array of slots keyed by texture id, and a small
// cache of texture sizes (16 buckets of 20, round robin inside a bucket) so that size queries
// need no texture fetch.
#include <cstdint>

#include "platform/softgpu/d3d_layer.h"

class Lu_Direct3D;
struct Lu_TextureMap;

struct Lu_TextureSlot {
    sg::Surface* surface;
    sg::Texture* texture;
    int32_t id;  // -1: free
};

struct Lu_TextureSizeEntry {
    int32_t id;  // -1: empty
    float width, height;
    float invWidth, invHeight;
};
static_assert(sizeof(Lu_TextureSizeEntry) == 20);

// The picture texture of showPicture; it always lives in the last slot.
constexpr int32_t kLuPictureTextureId = 0x14FFFFFE;

class Lu_TextureWarehouse {
public:
    static constexpr int kCacheEntries = 320, kBuckets = 16, kBucketSize = 20;

    Lu_TextureWarehouse() = default;
    ~Lu_TextureWarehouse() { dispose(); }

    // Frees earlier arrays; slotCount free slots and an empty size cache. False when the arrays
    // cannot be allocated (the store then holds nothing).
    bool setUp(Lu_Direct3D* owner, int slotCount);
    // The texture of the first slot holding id, or null.
    sg::Texture* find(int32_t id) const;
    // Makes map into a texture under id (the picture id in the last slot, any other in the first
    // free one). Null, with the slot left free, when no slot is free, no format matches, or the
    // surface, palette or lock fails.
    sg::Texture* create(sg::Device3D* device, const Lu_TextureMap* map, sg::Driver* driver, int32_t id);
    // Releases every texture and frees its slot; the slot count.
    int releaseAll();
    // releaseAll, then frees the arrays.
    void dispose();
    // Cursors back to the first entry of each bucket; the entries stay.
    void resetCursors();
    // 0 with the size of id from the cache, -1 when it is not there.
    int findSize(int32_t id, float* width, float* height) const;
    // Writes the size of id at its bucket's cursor and advances it round robin.
    void addSize(int32_t id, float width, float height);
    // Lists the device's texture formats to the trace.
    void surveyFormats(sg::Device3D* device);
    // 0 when the device offers a format for 8-bit palettized maps, else -1.
    int hasPalettizedFormat(sg::Device3D* device);

    int slotCount() const { return slotCount_; }
    const Lu_TextureSlot& slot(int i) const { return slots_[i]; }
    int usedSlots() const;
    int cacheCapacity() const { return cacheCapacity_; }
    Lu_Direct3D* owner() const { return owner_; }
    int cursor(int bucket) const { return cursors_[bucket]; }
    const Lu_TextureSizeEntry& sizeEntry(int i) const { return sizes_[i]; }

    Lu_TextureWarehouse(const Lu_TextureWarehouse&) = delete;
    Lu_TextureWarehouse& operator=(const Lu_TextureWarehouse&) = delete;

private:
    void freeSlot(Lu_TextureSlot& slot);

    Lu_TextureSlot* slots_ = nullptr;
    Lu_TextureSizeEntry* sizes_ = nullptr;
    int slotCount_ = 0;
    int cacheCapacity_ = kCacheEntries;
    int cursors_[kBuckets] = {};
    Lu_Direct3D* owner_ = nullptr;
};

// The first texture format of device that holds a map of pixelFormat exactly (formats with a
// FourCC code, luminance or bump-map flags never do); false when there is none.
bool LuMatchTextureFormat(sg::Device3D* device, int32_t pixelFormat, sg::PixelFormatDesc* out);
