// Fuzzes the base stock reader: the input is the whole stock text, read into one base (id 72)
// of a small universe. Whatever the text, the base's stocks stay within their ranges.
#include <cstdint>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/fileparse.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

namespace {

GalObj* g_base = nullptr;
// Kept for the whole run: a static would be torn down after the registries it clears.
GameContext* g_context = nullptr;

void Setup() {
    g_context = new GameContext;
    g_base = NewObject(nullptr, 2, 72);
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, kBaseBlockSize);
    std::memset(block, 0, kBaseBlockSize);
    DREXL_UnRequest(block);
    g_base->baseBlockHandle = handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_base) Setup();
    auto* block = static_cast<BaseBlock*>(DREXL_RequestHandle(g_base->baseBlockHandle, kDrexlMustExist));
    std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
    DREXL_UnRequest(block);
    {
        FileParse parser(FileParseBytes{reinterpret_cast<const char*>(data), static_cast<int32_t>(size)});
        ReadBaseStockText(parser);
    }
    block = static_cast<BaseBlock*>(DREXL_RequestHandle(g_base->baseBlockHandle, kDrexlMustExist));
    // The reader released the block: this request is the only one.
    if (DREXL_RequestCount(block) != 1) __builtin_trap();
    if (BaseFuelStock(*block) < 0 || BaseFuelStock(*block) > kBaseFuelEnergyCap) __builtin_trap();
    if (BaseEnergyStock(*block) < 0 || BaseEnergyStock(*block) > kBaseFuelEnergyCap) __builtin_trap();
    for (int k = 0; k < kBaseHullKinds; ++k)
        if (BaseHullStock(*block, k) < 0 || BaseHullStock(*block, k) > kBaseKindStockCap) __builtin_trap();
    for (int32_t a : block->armourStock)
        if (a < 0 || a > kBaseKindStockCap) __builtin_trap();
    DREXL_UnRequest(block);
    return 0;
}
