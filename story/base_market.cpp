/*
 * Answers price questions and changes stocks for a base, going first to a table of function
 * pointers and otherwise to built-in behaviour. A filled entry in g_economy takes over the whole
 * call, so the code after it does not run. Without one, a stock change locks the base's block
 * through BaseLock, and the matching Add function clamps the new total and stores it. The lock
 * ends when the Change function returns, so block pointers must not be kept beyond it.
 */
#include "story/base_market.h"

#include <algorithm>

#include "foundation/drexl.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"

namespace {

BaseEconomyServices g_economy;

// The sum arrives in 64 bits so that it cannot overflow before it is clamped: 1,999,999,999 +
// 2,000,000,000 becomes 2,000,000,000 and not a negative number. Both bounds must themselves fit
// in 32 bits.
int32_t Saturated(int64_t v, int64_t low, int64_t high) { return static_cast<int32_t>(std::clamp(v, low, high)); }

// The base block of a base object (kind class 5 with a block), held for the life of the lock.
class BaseLock {
public:
    // A failed check leaves block_ null, and callers test block() to find out. object() may be set
    // even then, so it does not prove that the lock succeeded.
    explicit BaseLock(int32_t baseId) {
        ObjectRegistry* universe = UniverseRegistry();
        // The range is tested before the cast, because 65536 would otherwise wrap to 0 and find
        // another object.
        if (!universe || baseId < 0 || baseId > 0xFFFF) return;
        object_ = universe->Find(static_cast<uint16_t>(baseId));
        if (!object_ || KindClassOf(object_->kind) != kClassBase || object_->baseBlockHandle == 0 ||
            DREXL_HandleSize(object_->baseBlockHandle) < kBaseBlockSize)
            return;
        block_ = static_cast<BaseBlock*>(DREXL_RequestHandle(object_->baseBlockHandle, kDrexlMustExist));
    }
    ~BaseLock() {
        if (block_) DREXL_UnRequest(block_);
    }
    // A copy would give back the same request a second time in its destructor.
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;
    GalObj* object() const { return object_; }
    BaseBlock* block() const { return block_; }

private:
    GalObj* object_ = nullptr;
    BaseBlock* block_ = nullptr;
};

}  // namespace

// A negative amount takes stock away and stops at 0: 300 with -500 leaves 0, and the caller is not
// told of the missing 200.
void AddBaseFuelStock(BaseBlock& block, int32_t amount) {
    SetBaseFuelStock(block, Saturated(int64_t(BaseFuelStock(block)) + amount, 0, kBaseFuelEnergyCap));
}

void AddBaseEnergyStock(BaseBlock& block, int32_t amount) {
    SetBaseEnergyStock(block, Saturated(int64_t(BaseEnergyStock(block)) + amount, 0, kBaseFuelEnergyCap));
}

void AddBaseArmorStock(BaseBlock& block, int kind, int32_t amount) {
    // The kind indexes an array in the block, so it is checked before any access.
    if (kind < 0 || kind >= kArmourKindCount) return;
    block.armourStock[kind] = Saturated(int64_t(block.armourStock[kind]) + amount, 0, kBaseKindStockCap);
}

void AddBaseHullStock(BaseBlock& block, int kind, int32_t amount) {
    if (kind < 0 || kind >= kBaseHullKinds) return;
    SetBaseHullStock(block, kind, Saturated(int64_t(BaseHullStock(block, kind)) + amount, 0, kBaseKindStockCap));
}

// The base object and its id play no part in the result; the cap comes from the gadget type alone.
void AddBaseGadgetStock(GalObj*, BaseBlock& block, int32_t, int type, int32_t amount) {
    GadgetTable table;
    const GadgetType* t = table.Type(type);
    if (!t || type >= kMaxGadgetTypes) return;
    const int32_t stockCap = t->stockCap;  // packed record: read by value
    // A negative cap counts as 0, since std::clamp needs its low bound to be no higher than its
    // high one. With cap 50, a stock of 45 plus 10 ends at 50.
    const int64_t cap = std::max<int32_t>(stockCap, 0);
    block.gadgetStock[type] = Saturated(int64_t(block.gadgetStock[type]) + amount, 0, cap);
}

BaseEconomyServices& GetBaseEconomy() { return g_economy; }

int32_t BaseEquipmentPrice(int type, int32_t baseId) {
    if (g_economy.equipmentPrice) return g_economy.equipmentPrice(type, baseId);
    GadgetTable table;
    const GadgetType* t = table.Type(type);
    // An unknown type costs 0, so a price of 0 does not prove that the gadget exists.
    return t ? t->listPrice : 0;
}

float BaseEquipmentFactor(int type, int32_t baseId) {
    return g_economy.equipmentFactor ? g_economy.equipmentFactor(type, baseId) : 1.0f;
}

int32_t BaseArmorPrice(int kind, int32_t baseId) {
    if (g_economy.armorPrice) return g_economy.armorPrice(kind, baseId);
    // The record is read only after GetArmourRecord reports success; otherwise the price is 0.
    ArmourRecord record;
    return GetArmourRecord(kind, &record) ? record.basePrice : 0;
}

float BaseArmorFactor(int kind, int32_t baseId) {
    return g_economy.armorFactor ? g_economy.armorFactor(kind, baseId) : 1.0f;
}

int32_t BaseHullPrice(int kind, int32_t baseId) {
    return g_economy.hullPrice ? g_economy.hullPrice(kind, baseId) : 0;
}

float BaseHullPriceFactor(int kind, int32_t baseId) {
    return g_economy.hullPriceFactor ? g_economy.hullPriceFactor(kind, baseId) : 1.1f;
}

int32_t BaseFuelPrice(int32_t baseId) { return g_economy.fuelPrice ? g_economy.fuelPrice(baseId) : 2; }
int32_t BaseEnergyPrice(int32_t baseId) { return g_economy.energyPrice ? g_economy.energyPrice(baseId) : 3; }

void RecordBaseEquipmentTrade(int type, int32_t amount, int32_t baseId, int32_t flag) {
    if (g_economy.recordEquipmentTrade) g_economy.recordEquipmentTrade(type, amount, baseId, flag);
}

void ChangeBaseGadgetStock(GalObj* trader, int32_t baseId, int type, int32_t delta) {
    if (g_economy.changeGadgetStock) return g_economy.changeGadgetStock(trader, baseId, type, delta);
    BaseLock lock(baseId);
    if (lock.block()) AddBaseGadgetStock(lock.object(), *lock.block(), baseId, type, delta);
}

void ChangeBaseArmorStock(int32_t baseId, int kind, int32_t delta) {
    if (g_economy.changeArmorStock) return g_economy.changeArmorStock(baseId, kind, delta);
    BaseLock lock(baseId);
    if (lock.block()) AddBaseArmorStock(*lock.block(), kind, delta);
}

// The slot matters only to a service entry; the direct change ignores it.
void ChangeBaseFuelStock(int slot, int32_t baseId, int32_t delta) {
    if (g_economy.changeFuelStock) return g_economy.changeFuelStock(slot, baseId, delta);
    BaseLock lock(baseId);
    if (lock.block()) AddBaseFuelStock(*lock.block(), delta);
}

void ChangeBaseEnergyStock(int slot, int32_t baseId, int32_t delta) {
    if (g_economy.changeEnergyStock) return g_economy.changeEnergyStock(slot, baseId, delta);
    BaseLock lock(baseId);
    if (lock.block()) AddBaseEnergyStock(*lock.block(), delta);
}

// A service entry receives the full delta, while the direct path keeps only -128..127: 200 would
// arrive there as -56.
void ChangeBaseHullStock(int32_t baseId, int kind, int32_t delta) {
    if (g_economy.changeHullStock) return g_economy.changeHullStock(baseId, kind, delta);
    BaseLock lock(baseId);
    // The hull change travels as a signed byte.
    if (lock.block()) AddBaseHullStock(*lock.block(), kind, static_cast<int8_t>(delta));
}
