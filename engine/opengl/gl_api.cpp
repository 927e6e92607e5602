// Run-time loading of the GL library's entry points.
#include "engine/opengl/gl_api.h"

#include <cstring>

#include "engine/render_device.h"
#include "platform/system.h"

Lu_GlApi LuGl{};

// The names expand from the same macro list as the table's members, so name i belongs to pointer
// slot i of LuGl.
const char* const kLuGlEntryPointNames[kLuGlEntryPointCount] = {
#define LU_GL_NAME(ret, name, params, args) #name,
    LU_GL_ENTRY_POINTS(LU_GL_NAME)
#undef LU_GL_NAME
};

namespace {

class SystemLoader final : public Lu_GlLoader {
public:
    void* openLibrary() override { return plat::OpenLibrary("libGL.so.1"); }
    void* findSymbol(void* library, const char* name) override { return plat::FindSymbol(library, name); }
    void closeLibrary(void* library) override { plat::CloseLibrary(library); }
};

// The table viewed as its pointer slots, in lookup order.
void** Slots() { return reinterpret_cast<void**>(&LuGl); }

}  // namespace

// Slots() treats the struct as a plain array of pointers, so the build stops if the separately
// written count and the macro list disagree.
static_assert(sizeof(Lu_GlApi) == kLuGlEntryPointCount * sizeof(void*));

Lu_GlLoader& SystemGlLoader() {
    static SystemLoader loader;
    return loader;
}

int LoadGlEntryPoints(Lu_GlLoader& loader, void** library) {
    *library = nullptr;
    void* lib = loader.openLibrary();
    if (!lib) return LU_ERR_LIBRARY;
    // The pointers are gathered here first, so that LuGl is filled in one step once every name has
    // been found and a failed load cannot leave it half filled.
    void* found[kLuGlEntryPointCount];
    for (int i = 0; i < kLuGlEntryPointCount; ++i) {
        found[i] = loader.findSymbol(lib, kLuGlEntryPointNames[i]);
        if (!found[i]) {
            loader.closeLibrary(lib);
            LuGl = Lu_GlApi{};
            return LU_ERR_ENTRY_POINT;
        }
    }
    std::memcpy(Slots(), found, sizeof found);
    *library = lib;
    return LU_OK;
}

void UnloadGlEntryPoints(Lu_GlLoader& loader, void* library) {
    // The table is cleared before the library goes, so it keeps no pointers into unloaded code.
    LuGl = Lu_GlApi{};
    if (library) loader.closeLibrary(library);
}
