#pragma once
// The Glide device's test fixture: the shared virtual board reset and presenting into memory,
// texture maps held in memory behind the device's callbacks, and readers of the board's buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/glide/glide_device.h"
#include "engine/tests/support_textures.h"
#include "platform/softgpu/glide_layer.h"

namespace glidetest {

// A 565 map of one colour; key < 0: no colour key.
std::vector<uint8_t> Solid565(int w, int h, uint16_t word, int key = -1);
// A palettized map of one index with Palette(seed).
std::vector<uint8_t> MapP8(int w, int h, uint8_t index, uint32_t paletteId, uint8_t seed = 0);
// 256 palette entries of 4 bytes, entry i = (i, seed, 255 - i).
std::vector<uint8_t> Palette(uint8_t seed);

uint32_t Packed(int r, int g, int b);
[[noreturn]] void ThrowOnFatal(int);

// The layer's functions the managers call, without a library.
Lu_GlideApi LayerApi();

class GlideFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the device; its result.
    int Open(uint32_t depth = 0, uint32_t triple = 0, uint32_t antialias = 0, int width = 640, int height = 480,
             float widthF = 640.0f);
    sg::GlideSystem& board() { return sg::GlideSystem::shared(); }
    // The back buffer's pixel as 0x00RRGGBB, each channel's bits shifted to the top.
    uint32_t Px(int x, int y);
    // The W buffer's word.
    uint32_t W(int x, int y) { return board().aux.pixel(x, y); }
    int Calls(const std::string& prefix) const;
    // The caption and text of the fatal report that ends call.
    template <typename F>
    std::pair<std::string, std::string> FatalOf(F call);
    // A vertex at screen (sx, sy) with scaled clip z and w (the device scales by 0.125).
    int Vertex(float sx, float sy, float z = 10.0f, float w = 1.0f, uint32_t diffuse = 0xFFFFFF,
               uint32_t specular = 0);
    static Lu_ModelFace Face(uint32_t a, uint32_t b, uint32_t c);

    sg::MemoryPresenter presenter_;
    Lu_Glide* dev_ = nullptr;
    Lu_ScreenDesc screen_{};
    Lu_GlideSetup setup_{};
};

std::pair<std::string, std::string> LastBox();
void ClearBoxes();

template <typename F>
std::pair<std::string, std::string> GlideFixture::FatalOf(F call) {
    ClearBoxes();
    bool thrown = false;
    try {
        call();
    } catch (const std::exception&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    return LastBox();
}

}  // namespace glidetest
