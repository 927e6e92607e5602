/*
 * Requests and releases texture resources through the drexl archives, choosing by the device's
 * alpha flag; a texture taken from kArchive565Main must be released while that flag is clear,
 * because with it set only kArchive1555 is tried.
 */
#include "engine/testing/archive_textures.h"

#include "engine/render_device.h"
#include "foundation/drexl.h"

namespace {
bool AlphaFetch() { return RenderDevice && RenderDevice->fetchingAlphaVariant; }
}  // namespace

void* FetchArchiveTexture(uint32_t t) {
    if (AlphaFetch()) return DREXL_RequestResource(ResourceId(kArchive1555, t, true));
    if (void* p = DREXL_RequestResource(ResourceId(kArchive565Main, t, true))) return p;
    return DREXL_RequestResource(ResourceId(kArchive1555, t, true));
}

int ReleaseArchiveTexture(uint32_t t) {
    if (AlphaFetch()) return DREXL_UnRequestResource(ResourceId(kArchive1555, t, true)) ? 1 : 0;
    if (DREXL_UnRequestResource(ResourceId(kArchive565Main, t, true))) return 1;
    return DREXL_UnRequestResource(ResourceId(kArchive1555, t, true)) ? 1 : 0;
}
