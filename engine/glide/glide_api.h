#pragma once
// The Glide library's entry points as the device resolves them from "glide2x.dll" by their
// decorated names, and the texture memory and palette managers that call them.
#include <cstdint>
#include <map>

#include "platform/softgpu/glide_layer.h"

struct Lu_TextureMap;

// Every entry point the device and its managers call (the rest are only required to exist).
struct Lu_GlideApi {
    void (*depthBufferMode)(int32_t);
    void (*depthBufferFunction)(int32_t);
    void (*depthMask)(int32_t);
    int32_t (*lfbReadRegion)(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
    void (*texClampMode)(int32_t, int32_t, int32_t);
    void (*sstWinClose)();
    void (*aaDrawLine)(const sg::GrVertex*, const sg::GrVertex*);
    void (*aaDrawTriangle)(const sg::GrVertex*, const sg::GrVertex*, const sg::GrVertex*, int32_t, int32_t, int32_t);
    void (*texDownloadTable)(int32_t, int32_t, const void*);
    void (*drawTriangle)(const sg::GrVertex*, const sg::GrVertex*, const sg::GrVertex*);
    void (*alphaBlendFunction)(int32_t, int32_t, int32_t, int32_t);
    void (*alphaCombine)(int32_t, int32_t, int32_t, int32_t, int32_t);
    void (*constantColorValue)(uint32_t);
    void (*colorCombine)(int32_t, int32_t, int32_t, int32_t, int32_t);
    void (*chromakeyMode)(int32_t);
    void (*cullMode)(int32_t);
    void (*drawPoint)(const sg::GrVertex*);
    void (*drawLine)(const sg::GrVertex*, const sg::GrVertex*);
    int32_t (*sstQueryBoards)(sg::GrBoardCount*);
    int32_t (*sstSelect)(int32_t);
    void (*glideInit)();
    void (*glideShutdown)();
    int32_t (*sstWinOpen)(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    void (*texMipMapMode)(int32_t, int32_t, int32_t);
    void (*texCombine)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    void (*texFilterMode)(int32_t, int32_t, int32_t);
    void (*chromakeyValue)(uint32_t);
    void (*gammaCorrectionValue)(float);
    void (*bufferClear)(uint32_t, uint32_t, uint32_t);
    void (*bufferSwap)(int32_t);
    uint32_t (*texMinAddress)(int32_t);
    uint32_t (*texMaxAddress)(int32_t);
    uint32_t (*texTextureMemRequired)(int32_t, const sg::GrTexInfo*);
    void (*texSource)(int32_t, uint32_t, int32_t, const sg::GrTexInfo*);
    void (*texDownloadMipMap)(int32_t, uint32_t, int32_t, const sg::GrTexInfo*);
};

// The texture id of the in-memory picture of drawTexturedQuad.
constexpr uint32_t kLuGlidePictureId = 0x14FFFFFE;

// The part of a resident texture's record the device works with.
struct Lu_GlideTexPart {
    int32_t width, height;
    uint32_t paletteUid;  // 0 for a 565 map
    int32_t colourKey;    // the map's colour-key flag
    int32_t pixelFormat;  // 1 or 4
    uint32_t chromaColour;  // ARGB
};

struct Lu_GlideTexRecord {
    uint32_t id;
    uint32_t size;
    uint32_t start;
    uint32_t loadStamp;
    Lu_GlideTexPart part;
    sg::GrTexInfo info;
};

// The board's texture memory in 256-byte pages, first fit with the oldest load purged.
class Lu_Glide_MM {
public:
    Lu_Glide_MM() = default;
    ~Lu_Glide_MM() { dispose(); }
    Lu_Glide_MM(const Lu_Glide_MM&) = delete;
    Lu_Glide_MM& operator=(const Lu_Glide_MM&) = delete;

    // The Glide calls the manager makes (set before init).
    void useApi(const Lu_GlideApi* api) { api_ = api; }
    // 0, 4 (texture memory below 256 KB) or 8 (no memory for the page map).
    int init(uint32_t handleCount);
    // Frees the page map and every record.
    void dispose();
    // The resident record's part made the texture source, or null when not resident.
    const Lu_GlideTexPart* select(uint32_t id);
    // Downloads a map under id, purging the oldest loads while no run of pages is free; null
    // for a map of a format other than 1 and 4 (nothing is downloaded).
    const Lu_GlideTexPart* GMKill(const Lu_TextureMap* map, uint32_t id);
    // Frees a resident texture; fatal "Bad ID" when it is not resident.
    void kill(uint32_t id);
    // The texture description of a map; fatal for a shape outside the lists. False for a
    // format other than 1 and 4.
    bool CreateInfo(sg::GrTexInfo* info, const Lu_TextureMap* map);
    // The first page of a free run of n pages, or 0xFFFF.
    uint32_t findFreeRun(uint32_t n) const;
    void markPages(uint32_t first, uint16_t value, uint32_t count);
    // The record loaded earliest, or null.
    Lu_GlideTexRecord* oldest();

    // For tests and diagnostics.
    uint32_t pageCount() const { return pageCount_; }
    uint16_t page(uint32_t i) const { return pageMap_ && i < pageCount_ ? pageMap_[i] : 0; }
    const std::map<uint32_t, Lu_GlideTexRecord*>& records() const { return records_; }
    const Lu_GlideTexRecord* current() const { return current_; }
    uint32_t lowest() const { return lowest_; }

private:
    const Lu_GlideApi* api_ = nullptr;
    uint32_t lowest_ = 0, highest_ = 0, span_ = 0;
    uint32_t loadCounter_ = 0;
    uint32_t pageCount_ = 0;
    uint16_t* pageMap_ = nullptr;
    uint32_t handleCount_ = 0;
    std::map<uint32_t, Lu_GlideTexRecord*> records_;
    bool haveRecords_ = false;
    Lu_GlideTexRecord* current_ = nullptr;
};

// Page map values.
constexpr uint16_t kLuGlidePageFree = 0xFFFF, kLuGlidePageReserved = 0xFFFE;

// The palettes of 8-bit textures by palette UID, one on the board at a time.
class Lu_Glide_PalMan {
public:
    Lu_Glide_PalMan() = default;
    ~Lu_Glide_PalMan() { dispose(); }
    Lu_Glide_PalMan(const Lu_Glide_PalMan&) = delete;
    Lu_Glide_PalMan& operator=(const Lu_Glide_PalMan&) = delete;

    void useApi(const Lu_GlideApi* api) { api_ = api; }
    int init(uint32_t limit);
    void forget() { current_ = 0; }
    // 0 when the palette is on the board (downloaded when stored but not current), 1 when it is
    // not stored.
    int readyPalette(uint32_t uid);
    // Converts 256 four-byte entries, downloads them and stores them under uid.
    void loadPalette(const uint8_t* entries, uint32_t uid);
    // Frees every stored block.
    void dispose();

    uint32_t current() const { return current_; }
    size_t stored() const { return store_.size(); }

private:
    const Lu_GlideApi* api_ = nullptr;
    std::map<uint32_t, uint16_t> store_;
    uint32_t limit_ = 0;
    uint32_t current_ = 0;
};
