/*
 * Holds reference-counted copies of two game resources and a zeroed work block. The first
 * AcquireFieldObjects builds all three, later ones only raise g_holders, and the
 * ReleaseFieldObjects that brings it to zero frees them. Users reach the blocks through handles.
 */
#include "universe/field_objects.h"

#include <cstring>

#include "foundation/drexl.h"

namespace {

int g_holders = 0;
uint16_t g_objects = 0;
uint16_t g_template = 0;
uint16_t g_work = 0;

uint16_t CopyResource(uint32_t entry) {
    const uint32_t id = ResourceId(kArchiveGame, entry);
    const void* source = DREXL_RequestResource(id);  // fatal when the archive lacks it
    const int32_t bytes = DREXL_ResourceSize(id);
    uint16_t handle = 0;
    // An empty resource still gets a one-byte block.
    void* copy = DREXL_NewHandle(&handle, bytes > 0 ? bytes : 1);
    if (copy && source && bytes > 0) std::memcpy(copy, source, static_cast<size_t>(bytes));
    if (copy) DREXL_UnRequest(copy);
    if (source) DREXL_UnRequest(source);
    return handle;
}

void FreeHandle(uint16_t& handle) {
    if (handle) DREXL_FreeHandle(handle);
    // Zeroing the caller's variable makes the accessors report 0 and a second call do nothing.
    handle = 0;
}

}  // namespace

void AcquireFieldObjects() {
    if (g_holders++ > 0) return;
    g_objects = CopyResource(620);
    g_template = CopyResource(621);
    void* work = DREXL_NewHandle(&g_work, kFieldWorkBytes);
    if (work) {
        std::memset(work, 0, kFieldWorkBytes);
        DREXL_UnRequest(work);
    }
}

void ReleaseFieldObjects() {
    if (g_holders <= 0) return;
    if (--g_holders > 0) return;
    FreeHandle(g_objects);
    FreeHandle(g_template);
    FreeHandle(g_work);
}

int FieldObjectHolders() { return g_holders; }
uint16_t FieldObjectsHandle() { return g_objects; }
uint16_t FieldTemplateHandle() { return g_template; }
uint16_t FieldWorkHandle() { return g_work; }
