#pragma once
// Texture maps that a device test keeps in memory by id, served to the device through its fetch,
// release and size callbacks, and the 565 maps the tests build.
#include <cstdint>
#include <map>
#include <vector>

// The maps by texture id; a test clears them (and the count) before it starts.
extern std::map<uint32_t, std::vector<uint8_t>> g_textures;
// Maps handed out by FetchTexture.
extern int g_fetches;
// The device's callbacks over g_textures: the map (null when there is none), 1 when the id has a
// map, and the byte size of a map handed out (-1 for anything else).
void* FetchTexture(uint32_t id);
int ReleaseTexture(uint32_t id);
int32_t TextureBytes(const void* resource);

// A 565 map given top row first (stored bottom row first); key < 0: no colour key.
std::vector<uint8_t> Map565(int w, int h, const std::vector<uint16_t>& topDown, int key = -1);
// A w x h map written by the texture writer in the pixel format from a picture whose every
// channel byte is `fill`.
std::vector<uint8_t> UniformMap(int w, int h, uint8_t fill, int32_t format);
// A multi-map resource of the given maps, its header naming the whole picture's size.
std::vector<uint8_t> MultiMap(int w, int h, const std::vector<std::vector<uint8_t>>& maps);
