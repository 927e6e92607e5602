#pragma once
// The starting market stock of the bases: the base stock text (resource 10162) read at every
// server start, and the fixed stock of a base a story script makes later.
#include <cstdint>

class FileParse;
struct BaseBlock;
struct GalObj;

// The resource the server reads.
constexpr const char* kBaseStockResource = "10162";
// Longest word the reader takes; a longer run is skipped as an unknown word.
constexpr int kBaseStockWordSize = 51;

// Reads the stock text of the resource (decimal name) into the bases of the universe: after
// "Base" id, the words "Fuel" and "Energy" add one amount each, "Armor", "Gadget" and "Hull"
// add pairs (kind or type, amount) for as long as the next word begins with a digit. Keywords
// are case-sensitive; anything else, and everything under an id that names no base, is
// skipped. Pairs whose kind or type is outside its table are skipped.
void ReadBaseStockFile(const char* resource);
// Where the reader's additions go: by default the market's quiet additions.
struct BaseStockAdditions {
    void (*fuel)(BaseBlock& block, int32_t amount);
    void (*energy)(BaseBlock& block, int32_t amount);
    void (*armor)(BaseBlock& block, int kind, int32_t amount);
    void (*gadget)(GalObj* base, BaseBlock& block, int32_t baseId, int type, int32_t amount);
    void (*hull)(BaseBlock& block, int kind, int32_t amount);
};
const BaseStockAdditions& MarketStockAdditions();
// The same reader over an open parser (tests and the fuzz target give it bytes).
void ReadBaseStockText(FileParse& parser, const BaseStockAdditions& add = MarketStockAdditions());

// The stock of a base made later: 2,000,000,000 fuel and energy, 1,000 packs each of gadget
// types 90, 135, 136, 137, 138, 141 and 143, and 25 each of 209, 211, 215 and 218.
void SetDefaultBaseStock(GalObj* base, BaseBlock& block);
