/*
 * Turns a gadget type into an installed entry on an object and books its effect. AddGadgetOfType
 * builds the entry with MakeGadgetEntry, checks the room in the bay, adds the type's per-unit
 * values to the object's base status and lowers the bay's free capacity. Cargo of a type already
 * in the bay joins the existing entry, while everything else is appended to the gadget block. The
 * object needs its bay and gadget blocks before the first call.
 */
#include "universe/ship/gadget_install.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "universe/galobj.h"
#include "universe/ship/hull_tables.h"

namespace {

// Status values a cargo bay's contents change; gadgets elsewhere change all 31.
constexpr int kCargoValues[] = {0, 1, 21, 23, 25, 27, 29, 30};

void AddPerUnit(GalObj* object, const GadgetType& type, int32_t amount, bool cargo) {
    auto add = [&](int i) {
        // The sum is formed in 64 bits and clamped, so a large amount stops at the 32-bit limits
        // instead of wrapping.
        const int64_t v = int64_t(object->base.v[i]) + int64_t(amount) * type.perUnit[i];
        object->base.v[i] = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
    };
    if (cargo) {
        for (int i : kCargoValues) add(i);
    } else {
        for (int i = 0; i < kShipValueCount; ++i) add(i);
    }
}

// The merged condition of m units at condition g with n units at condition c.
uint8_t MergeCondition(int g, int m, int c, int n) {
    if (n + m <= 0 || g == c) return static_cast<uint8_t>(g);
    // Average weighted by amount, rounded down: 3 units at 80 joined by 1 at 100 give (100 + 240)
    // / 4 = 85.
    const int o = (c * n + g * m) / (n + m);
    // The result moves at least one step towards the new units, which rounding could hide: 100
    // units at 99 joined by 1 at 100 average to 99 but become 100.
    if (g < c) return static_cast<uint8_t>(o < g + 1 ? g + 1 : o);
    return static_cast<uint8_t>(o < g - 1 ? o : g - 1);
}

}  // namespace

void MakeGadgetEntry(const GadgetType& type, GadgetEntry* entry) {
    std::memset(entry, 0, sizeof *entry);
    entry->type = type.id;
    entry->bay = type.bayByte;
    entry->amount = type.packSize;
    entry->packVolume = type.volume;
    entry->momentary = type.momentary;
    entry->subIndex = static_cast<int8_t>(type.subIndex);
    entry->condition = type.conditionByte;
    entry->kineticSensitivity = type.kineticSensitivity;
    entry->energySensitivity = type.energySensitivity;
    entry->power = type.alwaysOn;
    entry->passive = type.passive;
    entry->on = type.initialOn;
    entry->needsEnabledBay = type.needsEnabledBay;
    entry->kind = type.kind;
    entry->repair = type.repair;
    entry->restricted = type.restricted;
    entry->listPrice = type.listPrice;
    entry->stockCap = type.stockCap;
}

int AddGadgetOfType(GalObj* object, int typeIndex, int bayIndex, int32_t amount, int condition) {
    GadgetType type;
    if (!GetGadgetType(typeIndex, &type)) return -1;
    if (bayIndex < 0 || bayIndex >= object->bayCount || object->baysHandle == 0 || object->gadgetsHandle == 0) return -1;
    GadgetEntry entry;
    MakeGadgetEntry(type, &entry);
    // The entry carries the table index it was asked for, and the search for a matching cargo
    // entry below compares this value.
    entry.type = static_cast<int16_t>(typeIndex);
    // -1 asks for one full pack; other negative amounts, and those too big for the entry's 16-bit
    // field, are refused.
    if (amount == -1) amount = type.packSize;
    if (amount < 0 || amount > INT16_MAX) return -1;
    if (type.kind == kGkSpecial && type.subIndex == 1) object->repairDevice = 1;

    auto* bays = static_cast<BayRecord*>(DREXL_RequestHandle(object->baysHandle, kDrexlMustExist));
    BayRecord& bay = bays[bayIndex];
    auto* entries = static_cast<GadgetEntry*>(DREXL_RequestHandle(object->gadgetsHandle, kDrexlMustExist));
    int result = 0;
    if (bay.bayClass == kBayCargo) {
        // Cargo room is counted in whole packs: 250 units with pack size 100 and volume 2 take 2 *
        // 2 = 4.
        const int32_t volume = type.packSize > 0 ? (amount / type.packSize) * type.volume : 0;
        if (bay.freeCapacity - volume < 0) {
            result = -1;
        } else {
            AddPerUnit(object, type, amount, true);
            bay.freeCapacity = static_cast<int16_t>(bay.freeCapacity - volume);
            for (int i = 0; i < object->gadgetCount; ++i) {
                GadgetEntry& old = entries[i];
                if (old.type != entry.type || old.bay != bayIndex) continue;
                // The condition is merged before the amount grows, because the weighting needs the
                // old amount.
                old.condition = MergeCondition(old.condition, old.amount, condition, amount);
                old.amount = static_cast<int16_t>(old.amount + amount > INT16_MAX ? INT16_MAX : old.amount + amount);
                DREXL_UnRequest(entries);
                DREXL_UnRequest(bays);
                return 0;
            }
        }
    } else if (bay.freeCapacity < type.volume) {
        result = -1;
    } else {
        AddPerUnit(object, type, amount, false);
        // Outside cargo a gadget takes the type's volume once, whatever its amount.
        bay.freeCapacity = static_cast<int16_t>(bay.freeCapacity - type.volume);
    }
    if (result == 0) {
        if (object->gadgetCount >= kGadgetBlockEntries) {
            DREXL_UnRequest(entries);
            DREXL_UnRequest(bays);
            FatalError("Error 319: Attempted to overflow gadget limit!", "AddGadget");
        }
        // An engine or thruster outside its own bay class, and anything carried as cargo, starts
        // unpowered and switched off.
        if ((entry.kind == kGkEngine && bay.bayClass != kBayEngine) ||
            (entry.kind == kGkThruster && bay.bayClass != kBayThruster) || bay.bayClass == kBayCargo) {
            entry.power = 0;
            entry.on = 0;
        }
        // These replace the type's defaults that MakeGadgetEntry filled in.
        entry.bay = static_cast<uint8_t>(bayIndex);
        entry.condition = static_cast<uint8_t>(condition);
        entry.amount = static_cast<int16_t>(amount);
        entries[object->gadgetCount++] = entry;
    }
    DREXL_UnRequest(entries);
    DREXL_UnRequest(bays);
    return result;
}
