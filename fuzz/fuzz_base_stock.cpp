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

// A small universe with one base (id 72) and its block, made for each input and ended with it.
GalObj* MakeBase() {
    GalObj* base = NewObject(nullptr, 2, 72);
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, kBaseBlockSize);
    std::memset(block, 0, kBaseBlockSize);
    DREXL_UnRequest(block);
    base->baseBlockHandle = handle;
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameContext context;
    GalObj* base = MakeBase();
    {
        FileParse parser(FileParseBytes{reinterpret_cast<const char*>(data), static_cast<int32_t>(size)});
        ReadBaseStockText(parser);
    }
    auto* block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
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
