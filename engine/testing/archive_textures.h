#pragma once
// Texture callbacks for tests and benchmarks that draw archive pictures on a real device: the
// alpha variant from 1555.dx while the device asks for it, else 565main.dx, else 1555.dx. The
// game's own callbacks (the programs' start-up) also know the paletted archive.
#include <cstdint>

void* FetchArchiveTexture(uint32_t texture);
int ReleaseArchiveTexture(uint32_t texture);
