// The Glide device's texture memory manager and palette manager.
#include <cstring>

#include "engine/glide/glide_api.h"
#include "engine/host.h"
#include "engine/render_device.h"
#include "engine/texture.h"

namespace {

// Keeps textures and palettes resident in the memory of a Glide board. Texture memory is divided
// into 256-byte pages tracked by a map of 16-bit marks, and a record per resident id holds its
// address and size. Loading looks for a run of free pages, purges the earliest loaded textures
// until one turns up, downloads the pixels and makes them the texture source; selecting later only
// switches the source. Palettes are kept as tables in engine memory and downloaded again when
// another one is needed. Both managers remember what the board is using to skip repeated calls.
constexpr uint32_t kPage = 256;
constexpr uint32_t kMinimumSpan = 0x40000;
constexpr uint32_t kSplitSpan = 0x200000;
// Page 8191 covers offsets 0x1FFF00 to 0x1FFFFF, the last page below 2 MB. Once init reserves it,
// no run can cross that boundary, which a Glide texture must not straddle.
constexpr uint32_t kSplitPage = 8191;
constexpr uint32_t kNoRun = 0xFFFF;
constexpr uint32_t kNoStamp = 0x7FFFFFFF;

// Widens a 5-bit channel to 8 bits with rounding: 16 gives 4096 / 31 = 132, and 31 gives 255, so
// full intensity stays full.
uint32_t C5(uint32_t v) { return (255 * v + 16) / 31; }
uint32_t C6(uint32_t v) { return (255 * v + 32) / 63; }

// The mark of a page in use: never the free or reserved value (pages are freed by their
// record's extent, not by the mark).
uint16_t UsedMark(uint32_t id) {
    const uint16_t low = uint16_t(id & 0xFFFF);
    return low >= kLuGlidePageReserved ? uint16_t(0xFFFD) : low;
}

}  // namespace

// ---- Lu_Glide_MM ----

int Lu_Glide_MM::init(uint32_t handleCount) {
    dispose();
    handleCount_ = handleCount;
    lowest_ = api_->texMinAddress(sg::GR_TMU0);
    highest_ = api_->texMaxAddress(sg::GR_TMU0);
    current_ = nullptr;
    // The 8 counts the unit at the highest address itself: 0 to 0x1FFFF8 gives a span of 0x200000,
    // which is 8192 pages.
    span_ = highest_ - lowest_ + 8;
    // The first test catches the unsigned wrap of the subtraction. The page map is still null on
    // this return, so GMKill then answers null.
    if (highest_ < lowest_ || span_ < kMinimumSpan) return LU_ERR_INIT_HARDWARE;
    pageCount_ = span_ / kPage;
    pageMap_ = static_cast<uint16_t*>(AllocEngineBlock(int32_t(pageCount_ * 2)));
    if (!pageMap_) {
        pageCount_ = 0;
        return LU_ERR_MEMORY;
    }
    haveRecords_ = true;
    markPages(0, kLuGlidePageFree, pageCount_);
    if (span_ > kSplitSpan) markPages(kSplitPage, kLuGlidePageReserved, 1);
    return LU_OK;
}

void Lu_Glide_MM::dispose() {
    if (pageMap_) FreeEngineBlock(pageMap_);
    pageMap_ = nullptr;
    pageCount_ = 0;
    for (auto& [id, r] : records_) delete r;
    records_.clear();
    haveRecords_ = false;
    current_ = nullptr;
}

void Lu_Glide_MM::markPages(uint32_t first, uint16_t value, uint32_t count) {
    if (!pageMap_ || first >= pageCount_) return;
    if (count > pageCount_ - first) count = pageCount_ - first;
    for (uint32_t i = 0; i < count; ++i) pageMap_[first + i] = value;
}

// Returns the first page of n free ones, or kNoRun. Free pages are probed n apart, since a run of
// n cannot fit between two probes. With n = 4 and only page 0 used, the probe goes from 0 to 4,
// walks back to 1 and returns 1.
uint32_t Lu_Glide_MM::findFreeRun(uint32_t n) const {
    if (!pageMap_ || n == 0 || n >= pageCount_) return kNoRun;
    const uint32_t limit = pageCount_ - n;
    uint32_t i = 0;
    while (i < limit) {
        if (pageMap_[i] != kLuGlidePageFree) {
            i += n;
            continue;
        }
        uint32_t s = i;
        while (s > 0 && pageMap_[s - 1] == kLuGlidePageFree) --s;
        // Testing the far end first rejects a short gap at once. As i is below limit and s is not
        // above i, s + n - 1 stays inside the map.
        if (pageMap_[s + n - 1] != kLuGlidePageFree) {
            i = s + n;
            continue;
        }
        uint32_t k = i;
        while (k <= s + n - 1 && pageMap_[k] == kLuGlidePageFree) ++k;
        if (k <= s + n - 1) {
            i = k;
            continue;
        }
        return s;
    }
    return kNoRun;
}

// Picks the earliest loaded record. select() does not renew the stamp, so the choice follows load
// order and not last use.
Lu_GlideTexRecord* Lu_Glide_MM::oldest() {
    Lu_GlideTexRecord* best = nullptr;
    for (auto& [id, r] : records_)
        if (r->loadStamp < kNoStamp && (!best || r->loadStamp < best->loadStamp)) best = r;
    return best;
}

bool Lu_Glide_MM::CreateInfo(sg::GrTexInfo* info, const Lu_TextureMap* map) {
    if (map->pixelFormat != kLuPixel8 && map->pixelFormat != kLuPixel565) return false;
    const int32_t w = map->width, h = map->height;
    const int32_t large = w > h ? w : h;
    int32_t lod = -1;
    // Matches the longer side against 256, 128 and so on down to 1: a 64x16 map gets GR_LOD_256 +
    // 2 and, below, the 4x1 aspect.
    for (int32_t k = 0, side = 256; k <= 8; ++k, side >>= 1)
        if (large == side) lod = sg::GR_LOD_256 + k;
    if (lod < 0) ReportEngineError("Lu_Glide_MM::CreateInfo()", "Unacceptable LOD");
    int32_t aspect = -1;
    if (w == h) aspect = sg::GR_ASPECT_1x1;
    else if (w == 8 * h) aspect = sg::GR_ASPECT_8x1;
    else if (w == 4 * h) aspect = sg::GR_ASPECT_4x1;
    else if (w == 2 * h) aspect = sg::GR_ASPECT_2x1;
    else if (h == 2 * w) aspect = sg::GR_ASPECT_1x2;
    else if (h == 4 * w) aspect = sg::GR_ASPECT_1x4;
    else if (h == 8 * w) aspect = sg::GR_ASPECT_1x8;
    if (aspect < 0) ReportEngineError("Lu_Glide_MM::CreateInfo()", "Unacceptable aspect ratio");
    info->smallLod = info->largeLod = lod;
    info->aspectRatio = aspect;
    // The data pointer leads into the caller's map, so the map must stay in memory until the
    // download in GMKill is done.
    const auto* bytes = reinterpret_cast<const uint8_t*>(map);
    if (map->pixelFormat == kLuPixel8) {
        info->format = sg::GR_TEXFMT_P_8;
        info->data = bytes + kLuPalettizedPixelStart;
    } else {
        info->format = sg::GR_TEXFMT_RGB_565;
        info->data = bytes + kLuTextureHeaderBytes;
    }
    return true;
}

const Lu_GlideTexPart* Lu_Glide_MM::GMKill(const Lu_TextureMap* map, uint32_t id) {
    if (!map || !pageMap_) return nullptr;
    sg::GrTexInfo info{};
    // The format is checked before the old texture is killed, so a refused map leaves what is
    // resident under id untouched.
    if (!CreateInfo(&info, map)) return nullptr;
    // A texture already resident under id is replaced.
    if (records_.count(id)) kill(id);
    // The new record enters records_ only at the end, so the purge loop below cannot choose it as
    // its own victim.
    auto* r = new Lu_GlideTexRecord{};
    r->loadStamp = loadCounter_++;
    r->id = id;
    r->info = info;
    r->size = api_->texTextureMemRequired(sg::GR_MIPMAPLEVELMASK_BOTH, &r->info);
    // Rounds up to whole pages: 257 bytes take 2. Both places that free pages repeat this formula
    // and must agree with it.
    const uint32_t n = (r->size + kPage - 1) / kPage;
    uint32_t start = findFreeRun(n);
    // Each pass frees one texture. Its pages join free neighbours by themselves because the map
    // stores no run boundaries, so several small victims can make room for one large texture.
    while (start == kNoRun) {
        Lu_GlideTexRecord* victim = oldest();
        if (!victim) {
            delete r;
            ReportEngineError("Lu_Glide_MM::GMKill()", "Nothing to purge in texture memory");
        }
        markPages((victim->start - lowest_) / kPage, kLuGlidePageFree, (victim->size + kPage - 1) / kPage);
        // Must be cleared before the delete, or select() would read a freed record.
        if (current_ == victim) current_ = nullptr;
        records_.erase(victim->id);
        delete victim;
        start = findFreeRun(n);
    }
    markPages(start, id == kLuGlidePictureId ? kLuGlidePageReserved : UsedMark(id), n);
    r->start = lowest_ + kPage * start;
    Lu_GlideTexPart& p = r->part;
    p.width = map->width;
    p.height = map->height;
    p.colourKey = map->colorKeyFlag;
    p.pixelFormat = map->pixelFormat;
    if (map->pixelFormat == kLuPixel8) {
        p.paletteUid = uint32_t(map->paletteId);
        const uint8_t* e = map->palette() + 4 * (uint32_t(map->colorKey) & 255);
        p.chromaColour = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    } else {
        p.paletteUid = 0;
        const uint32_t k = uint32_t(map->colorKey) & 0xFFFF;
        // The 565 key is widened to the 0xAARRGGBB form used for palettes: 0xF81F becomes
        // 0xFFFF00FF.
        p.chromaColour = 0xFF000000u | C5(k >> 11 & 31) << 16 | C6(k >> 5 & 63) << 8 | C5(k & 31);
    }
    api_->texDownloadMipMap(sg::GR_TMU0, r->start, sg::GR_MIPMAPLEVELMASK_BOTH, &r->info);
    api_->texSource(sg::GR_TMU0, r->start, sg::GR_MIPMAPLEVELMASK_BOTH, &r->info);
    // The picture is not remembered as current, so a select() of it right after loading sets the
    // source again.
    current_ = id == kLuGlidePictureId ? nullptr : r;
    records_[id] = r;
    return &r->part;
}

// Returns null for an id that is not resident. The pointer leads into the record and holds only
// until that texture is killed or purged by a later GMKill.
const Lu_GlideTexPart* Lu_Glide_MM::select(uint32_t id) {
    if (current_ && current_->id == id) return &current_->part;
    auto it = records_.find(id);
    if (it == records_.end()) return nullptr;
    Lu_GlideTexRecord* r = it->second;
    api_->texSource(sg::GR_TMU0, r->start, sg::GR_MIPMAPLEVELMASK_BOTH, &r->info);
    current_ = r;
    return &r->part;
}

void Lu_Glide_MM::kill(uint32_t id) {
    auto it = records_.find(id);
    if (it == records_.end()) ReportEngineError("Lu_Glide_MM::kill()", "Bad ID");
    Lu_GlideTexRecord* r = it->second;
    markPages((r->start - lowest_) / kPage, kLuGlidePageFree, (r->size + kPage - 1) / kPage);
    if (current_ == r) current_ = nullptr;
    records_.erase(it);
    delete r;
}

// ---- Lu_Glide_PalMan ----

int Lu_Glide_PalMan::init(uint32_t limit) {
    current_ = 0;
    limit_ = limit;
    return 0;
}

// Returns 0 when the palette is on the board and 1 when the UID is not stored and has to come
// through loadPalette first. UID 0 is refused because current_ uses 0 for no palette.
int Lu_Glide_PalMan::readyPalette(uint32_t uid) {
    if (uid == 0) ReportEngineError("Lu_Glide_PalMan::readyPalette()", "Palette UID can't be 0, DORRIN");
    if (uid == current_) return 0;
    auto it = store_.find(uid);
    if (it == store_.end()) return 1;
    void* block = LockEngineHandle(it->second);
    api_->texDownloadTable(sg::GR_TMU0, sg::GR_TEXTABLE_PALETTE, block);
    current_ = uid;
    UnlockEngineBlock(block);
    return 0;
}

void Lu_Glide_PalMan::loadPalette(const uint8_t* entries, uint32_t uid) {
    if (uid == 0) ReportEngineError("Lu_Glide_PalMan::loadPalette()", "Palette UID can't be 0, DORRIN");
    auto* table = static_cast<uint32_t*>(AllocEngineBlock(1024));
    if (!table) ReportEngineError("Lu_Glide_PalMan::loadPalette()", "Not enough memory");
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = entries + 4 * i;
        table[i] = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
    api_->texDownloadTable(sg::GR_TMU0, sg::GR_TEXTABLE_PALETTE, table);
    current_ = uid;
    // Unlocking keeps the table allocated and yields the handle by which readyPalette can lock it
    // again.
    const uint16_t handle = UnlockEngineBlock(table);
    // A UID already stored keeps its table; the new block is freed.
    if (!store_.emplace(uid, handle).second) FreeEngineHandle(handle);
    // The check follows the insertion, so with a limit of 64 the 64th distinct palette ends the
    // program and at most 63 are usable.
    if (store_.size() >= limit_) ReportEngineError("Lu_Glide_PalMen::loadPalette()", "Not enough handles");
}

void Lu_Glide_PalMan::dispose() {
    for (auto& [uid, handle] : store_) FreeEngineHandle(handle);
    store_.clear();
    current_ = 0;
}
