#pragma once
// What the story decides when a player docks at a base: whether the base lets restricted goods
// pass, what is confiscated, the contract cargo report, the refit of careers 7 and 8, the global
// base flags of the base screen and the price of a pending item. Least forms until the economy
// and the contract progress answer them: every base tolerates, nothing is taken, reported or
// refitted, no flag is set and items cost nothing.
#include <cstdint>

struct GalObj;
struct ShipDescription;

// Number of the global base flags the base screen reads.
constexpr int kStoryBaseFlags = 10;

bool BaseToleratesRestrictedCargo(const GalObj& base);
// Removes the ship's restricted cargo; returns the units taken (careers above 6 keep theirs).
int32_t ConfiscateRestrictedCargo(GalObj& ship);
void ReportContractCargoOnDock(int slot);
// Repairs the ship fully and gives it the design's gadgets.
void RefitShipFromCustomRecord(GalObj& ship, const ShipDescription& design);
void GetStoryBaseFlags(uint8_t out[kStoryBaseFlags]);
// The price of a gadget type at a base.
int32_t GetItemPriceAtBase(const GalObj& base, int gadgetType);
