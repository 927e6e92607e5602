#pragma once
// The market of a base as the rest of the game reaches it: the prices and price factors, the
// trade recorder, the stock changers, and the quiet stock additions of the stock-file loaders.
// Until the economy model exists the prices have fixed least forms (list prices, factor 1, fuel
// 2 and energy 3 per 10,000 units) and every stock lives in the base's own BaseBlock; the
// economy replaces the entries of the service table.
#include <cstdint>

struct BaseBlock;
struct GalObj;

// Top of a base's fuel and energy stock, and of its armour and hull stock per kind.
constexpr int32_t kBaseFuelEnergyCap = 2000000000;
constexpr int32_t kBaseKindStockCap = 255;

// Quiet additions (no notification, no trade record) with the stocks' clamping: fuel and
// energy 0..2,000,000,000, armour kinds 0..7 and hull kinds 0..7 0..255, gadget types of the
// gadget table 0..their stock cap. A kind or type outside its table changes nothing.
void AddBaseFuelStock(BaseBlock& block, int32_t amount);
void AddBaseEnergyStock(BaseBlock& block, int32_t amount);
void AddBaseArmorStock(BaseBlock& block, int kind, int32_t amount);
void AddBaseHullStock(BaseBlock& block, int kind, int32_t amount);
// `baseId` is 0 for a base a story script set up.
void AddBaseGadgetStock(GalObj* base, BaseBlock& block, int32_t baseId, int type, int32_t amount);

// What the ship builder and the base screens ask of the economy; an empty entry stands in with
// the least form named above.
struct BaseEconomyServices {
    int32_t (*equipmentPrice)(int type, int32_t baseId) = nullptr;     // list price
    float (*equipmentFactor)(int type, int32_t baseId) = nullptr;      // 1
    int32_t (*armorPrice)(int kind, int32_t baseId) = nullptr;         // the armour's base price
    float (*armorFactor)(int kind, int32_t baseId) = nullptr;          // 1
    int32_t (*hullPrice)(int kind, int32_t baseId) = nullptr;          // 0
    float (*hullPriceFactor)(int kind, int32_t baseId) = nullptr;      // 1.1
    int32_t (*fuelPrice)(int32_t baseId) = nullptr;                    // 2
    int32_t (*energyPrice)(int32_t baseId) = nullptr;                  // 3
    // A trade (the builder records -1 with flag 0 as unmet demand) (nothing).
    void (*recordEquipmentTrade)(int type, int32_t amount, int32_t baseId, int32_t flag) = nullptr;
    // The stock changers, which also tell the players docked there (the quiet additions on the
    // base object's block). A base id that names no base does nothing.
    void (*changeGadgetStock)(GalObj* trader, int32_t baseId, int type, int32_t delta) = nullptr;
    void (*changeArmorStock)(int32_t baseId, int kind, int32_t delta) = nullptr;
    void (*changeFuelStock)(int slot, int32_t baseId, int32_t delta) = nullptr;
    void (*changeEnergyStock)(int slot, int32_t baseId, int32_t delta) = nullptr;
    void (*changeHullStock)(int32_t baseId, int kind, int32_t delta) = nullptr;
};
BaseEconomyServices& GetBaseEconomy();

// The table's entries, or their least forms where they are empty.
int32_t BaseEquipmentPrice(int type, int32_t baseId);
float BaseEquipmentFactor(int type, int32_t baseId);
int32_t BaseArmorPrice(int kind, int32_t baseId);
float BaseArmorFactor(int kind, int32_t baseId);
int32_t BaseHullPrice(int kind, int32_t baseId);
float BaseHullPriceFactor(int kind, int32_t baseId);
int32_t BaseFuelPrice(int32_t baseId);
int32_t BaseEnergyPrice(int32_t baseId);
void RecordBaseEquipmentTrade(int type, int32_t amount, int32_t baseId, int32_t flag);
void ChangeBaseGadgetStock(GalObj* trader, int32_t baseId, int type, int32_t delta);
void ChangeBaseArmorStock(int32_t baseId, int kind, int32_t delta);
void ChangeBaseFuelStock(int slot, int32_t baseId, int32_t delta);
void ChangeBaseEnergyStock(int slot, int32_t baseId, int32_t delta);
void ChangeBaseHullStock(int32_t baseId, int kind, int32_t delta);
