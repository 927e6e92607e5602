#pragma once
// What the story decides when a player docks at a base: whether the base lets restricted goods
// pass, what is confiscated, the contract deliveries and cargo report, the global base flags of
// the base screen and the price of a pending item. The restricted-goods rules and the deliveries
// are the economy's (story/economy_services.cpp); the flags and the pending price have least
// forms until the contract progress answers them: no flag is set and items cost nothing.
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
// Contract progress by trade: for every contract whose plot is open (or that has none) and whose
// employee is the trader's character, goods delivered at the base with this object id count
// toward a Mine contract (ore, its destination target 1, its amount target 0) or a Transport
// contract (its cargo kind target 0, its destination target 2, its quantity target 1). `units`
// are gadget units, signed (goods taken from the base count back), the count kept in 16 bits.
// When the count first reaches the amount, event 2 of the contract's plot runs.
void CountContractDelivery(GalObj* trader, int32_t baseId, int item, int32_t units);
// At docking, for careers 7 and 8: the carried cargo of the character's first contract is
// reported as delivered at the base (Transport: each entry of its cargo kind holding at least the
// quantity; Mine: the ore on board, as the first ore type).
void ReportContractCargoOnDock(int slot);
void GetStoryBaseFlags(uint8_t out[kStoryBaseFlags]);
// The price of a gadget type at a base.
int32_t GetItemPriceAtBase(const GalObj& base, int gadgetType);
