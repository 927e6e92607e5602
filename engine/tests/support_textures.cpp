/*
 * Serves textures to a device under test from a global map and builds the byte images put into it.
 * The device asks for a map by id and gets a pointer straight into the stored bytes; the size
 * query then finds the map again by that same pointer. An entry must therefore stay unchanged
 * while a device may still use it.
 */
#include "engine/tests/support_textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/authoring/texture_writer.h"
#include "engine/texture.h"

std::map<uint32_t, std::vector<uint8_t>> g_textures;
int g_fetches = 0;

void* FetchTexture(uint32_t id) {
    auto it = g_textures.find(id);
    if (it == g_textures.end()) return nullptr;
    ++g_fetches;
    return it->second.data();
}

int ReleaseTexture(uint32_t id) { return g_textures.count(id) ? 1 : 0; }

int32_t TextureBytes(const void* resource) {
    for (auto& [id, data] : g_textures)
        if (data.data() == resource) return int32_t(data.size());
    return -1;
}

std::vector<uint8_t> Map565(int w, int h, const std::vector<uint16_t>& topDown, int key) {
    std::vector<uint8_t> data(kLuTextureHeaderBytes + size_t(w * h) * 2, 0);
    Lu_TextureMap m{};
    std::memcpy(m.tag, "LTX0.01", 8);
    m.width = w;
    m.height = h;
    m.pixelFormat = kLuPixel565;
    // Zero is a usable key, so only a negative value means none.
    if (key >= 0) {
        m.colorKeyFlag = 1;
        m.colorKey = key;
    }
    std::memcpy(data.data(), &m, sizeof m);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // Stored row 0 takes the last row given: in a 2 x 2 map it gets words 2 and 3, and row
            // 1 gets words 0 and 1.
            const uint16_t word = topDown[size_t((h - 1 - row) * w + x)];
            std::memcpy(&data[kLuTextureHeaderBytes + size_t(row * w + x) * 2], &word, 2);
        }
    return data;
}

std::vector<uint8_t> UniformMap(int w, int h, uint8_t fill, int32_t format) {
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * size_t(h) * 4, fill);
    TextureOptions options;
    options.pixelFormat = format;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteTextureMap(image, options, out, error)) << error;
    return out;
}

std::vector<uint8_t> MultiMap(int w, int h, const std::vector<std::vector<uint8_t>>& maps) {
    std::vector<uint8_t> out(kLuMultiMapHeaderBytes, 0);
    // Width is at byte 16 and height at byte 20; the other header bytes stay zero. The maps follow
    // back to back with their own headers.
    std::memcpy(&out[16], &w, 4);
    std::memcpy(&out[20], &h, 4);
    for (const auto& m : maps) out.insert(out.end(), m.begin(), m.end());
    return out;
}
