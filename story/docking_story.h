#pragma once
// What the story decides when a player docks at a base: whether the base lets restricted goods
// pass, what is confiscated, the contract cargo report, the global
// base flags of the base screen and the price of a pending item. The restricted-goods rules are
// the economy's (story/economy_services.cpp); the others have least forms until the contract
// progress answers them: nothing is reported, no flag is set and items cost nothing.
#include <cstdint>

struct GalObj;
struct ShipDescription;

// Number of the global base flags the base screen reads.
constexpr int kStoryBaseFlags = 10;

// Whether the base keeps restricted goods this time: 60 % of draws; always at 94, 102, 108, 110,
// 113 and 133; always when its owner's career is other than 0, 2, 5 or 6; else only base 139.
bool BaseToleratesRestrictedCargo(const GalObj& base);
// Removes the ship's restricted gadget entries whole, first to last, and answers the units taken;
// a ship whose character is of career 7 or 8 keeps everything (0).
int32_t ConfiscateRestrictedCargo(GalObj& ship);
void ReportContractCargoOnDock(int slot);
void GetStoryBaseFlags(uint8_t out[kStoryBaseFlags]);
// The price of a gadget type at a base.
int32_t GetItemPriceAtBase(const GalObj& base, int gadgetType);
