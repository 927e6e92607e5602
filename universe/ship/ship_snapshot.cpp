/*
 * Flattens a live ship, whose parts sit in separate handle blocks, into one fixed-size snapshot,
 * and rebuilds a live ship from such a snapshot. A smaller description keeps just the name, hull
 * kind, gadgets and armour kinds; turning it into a snapshot refills the rest from the hull
 * record. Snapshots can also be priced, broken up into a base's stock, or searched among the ships
 * stored at a base. Prices and stock changes go through the callbacks of one shared ShipEconomy,
 * and an empty callback drops that part of the work. A pointer obtained by locking a handle must
 * be released after use, on failure paths too.
 */
#include "universe/ship/ship_snapshot.h"

#include <algorithm>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/weapons.h"
#include "universe/objects.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/player_ship.h"
#include "universe/ship/systems_block.h"

namespace {

// Counts taken from ships, hull records and snapshots are cut to these limits before they drive a
// copy or a loop, so a larger count loses its tail instead of running past the arrays.
constexpr int kSnapshotBays = 32;
constexpr int kSnapshotSystems = 32;
constexpr int kSnapshotGadgets = 128;

// Copies a name into a 30-byte field, ended within it.
void CopyName(char (&to)[30], const char* from) {
    // Zeroing the whole field first leaves no stale bytes behind a shorter name and supplies the
    // terminator. At most 29 characters are kept, and a null source gives an empty name.
    std::memset(to, 0, sizeof to);
    if (from) std::memcpy(to, from, strnlen(from, sizeof to - 1));
}

// Saturates instead of wrapping, so an oversized 64-bit sum or product ends at the int32_t limit
// with its sign intact.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The object still exists under the unique id; else 0.
uint32_t Resolved(uint32_t uniqueId) { return GetObjectByUniqueId(uniqueId) ? uniqueId : 0; }

}  // namespace

// The armour loops below run to kArmourSlots over snapshot arrays, so the two counts must agree.
static_assert(kSnapshotArmourSlots == kArmourSlots);

// Room is taken by whole packs, so a started pack counts in full: 25 units in packs of 10 with
// volume 3 need 3 packs and give 9. A zero or negative amount or pack size takes no room, which
// also keeps the division from meeting zero.
int32_t GadgetRoomOfAmount(int32_t amount, int32_t packSize, int32_t packVolume) {
    if (packSize <= 0 || amount <= 0) return 0;
    return Clamp32((int64_t(amount / packSize) + (amount % packSize ? 1 : 0)) * packVolume);
}

// One instance serves the whole program. Its entries are tested before use here, so pricing and
// selling work with only some of them installed.
ShipEconomy& GetShipEconomy() {
    static ShipEconomy economy;
    return economy;
}

int HullKindOfModel(int32_t modelId) { return GetHullKindIndex(modelId); }

// Reads the ship without changing it. The snapshot is zeroed first, so a block that is absent or
// too short simply leaves its part at zero.
void MakeShipSnapshotOfShip(const GalObj& ship, const char* ownerName, uint32_t location, int16_t hullValue,
                            ShipSnapshot& out) {
    std::memset(&out, 0, sizeof out);
    CopyName(out.ownerName, ownerName);
    // One byte longer than the ship's field, so the text is terminated even when all of the field
    // is in use.
    char name[31] = {};
    std::memcpy(name, ship.name, sizeof ship.name);
    CopyName(out.shipName, name);
    out.location = location;
    out.base = ship.base;
    out.second = ship.additions;
    out.current = ship.current;
    out.modelId = ship.modelId;
    // A smaller block under this handle is not a player pilot state, and copying from it would
    // read past its end; the snapshot's pilot part then stays zero.
    if (ship.auxHandle && DREXL_HandleSize(ship.auxHandle) >= kPlayerPilotStateSize) {
        const void* pilot = DREXL_RequestHandle(ship.auxHandle, kDrexlMustExist);
        std::memcpy(&out.pilot, pilot, sizeof out.pilot);
        DREXL_UnRequest(pilot);
    }
    if (ship.systemsHandle) {
        const int32_t size = DREXL_HandleSize(ship.systemsHandle);
        const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(ship.systemsHandle, kDrexlMustExist));
        if (size >= static_cast<int32_t>(sizeof(SystemsBlockHeader))) {
            SystemsBlockHeader header;
            std::memcpy(&header, block, sizeof header);
            std::memcpy(out.mechanical, header.mechanical, sizeof out.mechanical);
            std::memcpy(out.energy, header.energy, sizeof out.energy);
            std::memcpy(out.total, header.total, sizeof out.total);
            std::memcpy(out.armourKind, header.armourKind, sizeof out.armourKind);
            // The recorded count is not enough by itself: the words must also fit the snapshot and
            // really be in the block. A 281-byte block with a count of 8 gives (281 - 261) / 4 = 5
            // words.
            const int words = std::min<int>({header.count, kSnapshotSystems, (size - 261) / 4});
            out.systemCount = static_cast<uint8_t>(words);
            std::memcpy(out.systems, block + sizeof header, 4 * static_cast<size_t>(words));
        }
        DREXL_UnRequest(block);
    }
    int bays = 0;
    if (ship.baysHandle && ship.bayCount) {
        // The smallest of recorded count, snapshot room and block size wins, as for the system
        // words above.
        bays = std::min<int>({ship.bayCount, kSnapshotBays,
                              DREXL_HandleSize(ship.baysHandle) / static_cast<int32_t>(sizeof(BayRecord))});
        const void* block = DREXL_RequestHandle(ship.baysHandle, kDrexlMustExist);
        std::memcpy(out.bays, block, sizeof(BayRecord) * static_cast<size_t>(bays));
        DREXL_UnRequest(block);
    }
    out.bayCount = static_cast<uint8_t>(bays);
    int gadgets = 0;
    if (ship.gadgetsHandle && ship.gadgetCount) {
        GadgetTable table;
        gadgets = std::min<int>({ship.gadgetCount, kSnapshotGadgets,
                                 DREXL_HandleSize(ship.gadgetsHandle) / static_cast<int32_t>(sizeof(GadgetEntry))});
        const auto* entries = static_cast<const GadgetEntry*>(DREXL_RequestHandle(ship.gadgetsHandle, kDrexlMustExist));
        for (int i = 0; i < gadgets; ++i) {
            GadgetEntry e;
            std::memcpy(&e, &entries[i], sizeof e);
            SnapshotGadget g{e.type, e.bay, e.amount, e.power, e.passive, e.on, e.condition};
            std::memcpy(&out.gadgets[i], &g, sizeof g);
            const GadgetType* type = table.Type(e.type);
            // Bays are stored as if empty, because ServerSwitchShips copies them and then adds
            // each gadget anew. A bay with 4 free holding a gadget that takes 9 is therefore saved
            // with 13. The sum is held within the 16-bit field, and a gadget with an unknown type
            // or a bay number past the copied bays gives nothing back.
            if (type && e.bay < bays) {
                BayRecord& bay = out.bays[e.bay];
                bay.freeCapacity = static_cast<int16_t>(
                    std::clamp<int32_t>(bay.freeCapacity + GadgetRoomOfAmount(e.amount, type->packSize, e.packVolume),
                                        INT16_MIN, INT16_MAX));
            }
        }
        DREXL_UnRequest(entries);
    }
    out.gadgetCount = static_cast<uint8_t>(gadgets);
    out.hullValue = hullValue;
    std::memcpy(out.extra, ship.tail, sizeof out.extra);
    // Marks the record as occupied; FindStoredShipOwner passes over records with another value
    // here.
    out.inUse = 1;
}

// Refits an existing object in place, so it stays the same object with the same targeting while
// its hull, blocks and gadgets are replaced. Returns how many gadgets had to be left out; a null
// ship also returns 0. The order matters: live values are saved before the blocks are freed, and
// bays and an empty gadget block must exist before gadgets are added.
int ServerSwitchShips(GalObj* ship, const ShipSnapshot& snapshot) {
    if (!ship) return 0;
    // 1: what the old pilot state keeps: its slot and its current targeting.
    int16_t slot = -1, targetSubsystem = -1, lockCounter = 0;
    uint32_t target = 0, navigationLock = 0;
    uint8_t proximity = 0;
    // Without an old pilot state the defaults above stand: no slot, no target and no subsystem.
    if (const PlayerPilotState* old = LockPlayerPilotState(ship)) {
        slot = old->clientSlot;
        target = old->target;
        targetSubsystem = old->targetSubsystem;
        lockCounter = old->lockCounter;
        navigationLock = old->navigationLock;
        proximity = old->proximityFlag;
        ReleasePlayerPilotState(old);
    }
    // 2: the blocks go, the neighbour registry and the pilot state's block stay. The block is
    // rewritten in place, so that a caller holding it (the ship's own tick, when its docking
    // refits the ship) still holds a live block.
    const uint32_t neighbours = ship->neighbourRegistry;
    // FreeObjectBlocks must not see this value, so it is taken out of the ship for the call and
    // put back afterwards.
    ship->neighbourRegistry = 0;
    uint16_t keptPilot = 0;
    // Only a block of exactly the pilot state's size can be reused. Clearing the ship's handle
    // hides it from FreeObjectBlocks; a block of another size is freed with the rest and a new one
    // is made in step 4.
    if (ship->auxHandle != 0 && DREXL_HandleSize(ship->auxHandle) == kPlayerPilotStateSize) {
        keptPilot = ship->auxHandle;
        ship->auxHandle = 0;
    }
    FreeObjectBlocks(ship);
    ship->neighbourRegistry = neighbours;
    // 3: name and model.
    ship->gadgetCount = 0;
    char name[31] = {};
    std::memcpy(name, snapshot.shipName, sizeof snapshot.shipName);
    CopyName(ship->name, name);
    ship->modelId = snapshot.modelId;
    // The radius depends on the model, so it has to follow the change of modelId.
    ship->radius = GetModelRadius(ship->modelId, 0);
    // 4: the pilot state.
    PlayerPilotState* pilot;
    if (keptPilot != 0) {
        ship->auxHandle = keptPilot;
        pilot = static_cast<PlayerPilotState*>(DREXL_RequestHandle(keptPilot, kDrexlMustExist));
    } else {
        pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&ship->auxHandle, kPlayerPilotStateSize));
    }
    // The snapshot overwrites the entire state, including fields that belong to the present
    // moment; the lines below put the saved live values back and reset docking and autopilot.
    std::memcpy(pilot, &snapshot.pilot, sizeof *pilot);
    pilot->clientSlot = slot;
    // The object may have vanished since its id was noted. A lost target becomes 0 and takes its
    // subsystem choice with it, so no subsystem stays selected on nothing.
    pilot->target = Resolved(target);
    pilot->targetSubsystem = pilot->target ? targetSubsystem : -1;
    pilot->lockCounter = lockCounter;
    pilot->navigationLock = Resolved(navigationLock);
    pilot->proximityFlag = proximity;
    // These two ids come from the snapshot, which may be old, so they are checked against the
    // objects existing now.
    pilot->lastMunition = Resolved(pilot->lastMunition);
    pilot->lastCaller = Resolved(pilot->lastCaller);
    std::memset(pilot->autopilotState, 0, sizeof pilot->autopilotState);
    std::memset(pilot->autopilotRates, 0, sizeof pilot->autopilotRates);
    pilot->immobilizeHits = 0;
    pilot->dockingStage = 0;
    pilot->autopilotOn = 0;
    pilot->mainPower = 1;
    pilot->powerLevel = 100;
    // 5: systems, bays and an empty gadget list.
    const int words = std::min<int>(snapshot.systemCount, kSnapshotSystems);
    auto* systems = static_cast<uint8_t*>(DREXL_NewHandle(&ship->systemsHandle, SystemsBlockSize(words)));
    SystemsBlockHeader header{};
    std::memcpy(header.mechanical, snapshot.mechanical, sizeof header.mechanical);
    std::memcpy(header.energy, snapshot.energy, sizeof header.energy);
    std::memcpy(header.total, snapshot.total, sizeof header.total);
    std::memcpy(header.armourKind, snapshot.armourKind, sizeof header.armourKind);
    header.count = static_cast<uint8_t>(words);
    std::memcpy(systems, &header, sizeof header);
    std::memcpy(systems + sizeof header, snapshot.systems, 4 * static_cast<size_t>(words));
    DREXL_UnRequest(systems);
    const int bays = std::min<int>(snapshot.bayCount, kSnapshotBays);
    ship->bayCount = static_cast<uint8_t>(bays);
    if (bays) {
        void* block = DREXL_NewHandle(&ship->baysHandle, bays * static_cast<int32_t>(sizeof(BayRecord)));
        std::memcpy(block, snapshot.bays, sizeof(BayRecord) * static_cast<size_t>(bays));
        DREXL_UnRequest(block);
    }
    // The block is made at full size at once and zeroed, ready for AddGadgetOfType to fill while
    // gadgetCount starts from 0.
    void* gadgetBlock = DREXL_NewHandle(&ship->gadgetsHandle, kGadgetBlockSize);
    std::memset(gadgetBlock, 0, kGadgetBlockSize);
    DREXL_UnRequest(gadgetBlock);
    // 6: every gadget again, with its condition and its switches; one that does not fit is
    // left out and the ship goes on without it.
    int skipped = 0;
    const int gadgets = std::min<int>(snapshot.gadgetCount, kSnapshotGadgets);
    for (int i = 0; i < gadgets; ++i) {
        SnapshotGadget g;
        std::memcpy(&g, &snapshot.gadgets[i], sizeof g);
        // An unchanged count after a successful add means that no new entry was made; otherwise
        // the new entry sits at this index.
        const int before = ship->gadgetCount;
        if (AddGadgetOfType(ship, g.type, g.bay, g.amount, g.condition) != 0) {
            DebugTrace("ServerSwitchShips: gadget %d of type %d left out of ship %u\n", i, g.type, +ship->id);
            ++skipped;
            continue;
        }
        if (ship->gadgetCount == before) continue;  // merged into an earlier cargo entry
        auto* entries = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        GadgetEntry& e = entries[before];
        // The stored switches replace whatever the add chose, so a gadget the player had turned
        // off comes back turned off.
        e.power = g.power;
        e.on = g.on;
        e.passive = g.passive;
        DREXL_UnRequest(entries);
    }
    // 7: the status blocks, cool-downs, counts and the tail.
    ship->base = snapshot.base;
    // The stored blocks are written after the gadget loop so that they have the last word over
    // anything adding gadgets did to the ship's status values.
    ship->additions = snapshot.second;
    ship->current = snapshot.current;
    ship->fuelOverloadTimer = 0;
    ship->energyOverloadTimer = 0;
    std::memcpy(ship->tail, snapshot.extra, sizeof ship->tail);
    // 8: weapons, toggles and the repair list from the rebuilt gadgets.
    BuildWeaponList(ship, *pilot);
    DREXL_UnRequest(pilot);
    ReapplyGadgetToggles(ship);
    // The earlier pointer was released before the toggles were reapplied, so the state is locked
    // afresh here.
    if (PlayerPilotState* again = LockPlayerPilotState(ship)) {
        BuildDefaultRepairList(ship, *again);
        ReleasePlayerPilotState(again);
    }
    return skipped;
}

// Keeps type, bay and amount of each gadget but not its condition or switches, and armour kinds
// but not their remaining strength. A ship rebuilt from a description is therefore in new
// condition.
void MakeShipDescription(const GalObj& ship, ShipDescription& out) {
    std::memset(&out, 0, sizeof out);
    char name[31] = {};
    std::memcpy(name, ship.name, sizeof ship.name);
    CopyName(out.name, name);
    if (ship.gadgetsHandle && ship.gadgetCount) {
        const int n = std::min<int>({ship.gadgetCount, kSnapshotGadgets,
                                     DREXL_HandleSize(ship.gadgetsHandle) / static_cast<int32_t>(sizeof(GadgetEntry))});
        const auto* entries = static_cast<const GadgetEntry*>(DREXL_RequestHandle(ship.gadgetsHandle, kDrexlMustExist));
        for (int i = 0; i < n; ++i) {
            GadgetEntry e;
            std::memcpy(&e, &entries[i], sizeof e);
            const CompactGadgetEntry c{e.type, e.bay, e.amount};
            std::memcpy(&out.gadgets[i], &c, sizeof c);
        }
        DREXL_UnRequest(entries);
        out.gadgetCount = static_cast<uint8_t>(n);
    }
    // Without a full header the armour kinds stay 0.
    if (ship.systemsHandle && DREXL_HandleSize(ship.systemsHandle) >= static_cast<int32_t>(sizeof(SystemsBlockHeader))) {
        const void* block = DREXL_RequestHandle(ship.systemsHandle, kDrexlMustExist);
        SystemsBlockHeader header;
        std::memcpy(&header, block, sizeof header);
        DREXL_UnRequest(block);
        std::memcpy(out.armour, header.armourKind, sizeof out.armour);
    }
    out.hullKind = static_cast<uint8_t>(HullKindOfModel(ship.modelId));
}

// Appends one gadget and adds its values to the base status block; the current block is left to
// the caller. The bay's freeCapacity is not reduced, in keeping with snapshots that hold their
// bays as if empty. Returns false, with nothing changed, for an unknown type or a full list.
bool AddGadgetToSnapshot(ShipSnapshot& snapshot, int typeIndex, int bay, int32_t amount, int condition) {
    GadgetTable table;
    const GadgetType* type = table.Type(typeIndex);
    if (!type || snapshot.gadgetCount >= kSnapshotGadgets) return false;
    // A bay number outside the snapshot's bays is read as class 0 instead of indexing past the
    // array.
    const uint8_t bayClass = bay >= 0 && bay < snapshot.bayCount ? snapshot.bays[bay].bayClass : 0;
    const bool cargo = bayClass == kBayCargo;
    SnapshotGadget g{static_cast<int16_t>(typeIndex), static_cast<uint8_t>(bay), amount, type->alwaysOn,
                     type->passive, type->initialOn, static_cast<uint8_t>(std::clamp(condition, 0, 100))};
    // A gadget carried as cargo, or an engine or thruster outside a bay of its own class, is
    // stored without power and switched off.
    if (cargo || (type->kind == kGkEngine && bayClass != kBayEngine) ||
        (type->kind == kGkThruster && bayClass != kBayThruster)) {
        g.power = 0;
        g.on = 0;
    }
    std::memcpy(&snapshot.gadgets[snapshot.gadgetCount], &g, sizeof g);
    ++snapshot.gadgetCount;
    // The cargo flag tells the status update whether the gadget is merely carried or fitted.
    AddGadgetTypeValues(snapshot.base, typeIndex, amount, cargo);
    return true;
}

// Builds a ship in new condition: gadgets at 100, armour at full capacity, owner and location
// empty. Returns false with a zeroed snapshot when the hull kind has no model or no record. Status
// and bays must be set before the gadgets, which add to the one and look up their class in the
// other.
bool SnapshotFromDescription(const ShipDescription& design, ShipSnapshot& out) {
    std::memset(&out, 0, sizeof out);
    const int32_t shipModel = GetHullModelId(design.hullKind);
    if (shipModel < 0) return false;
    const HullRecord* hull = LockHullRecord(ShipModelToHullModel(shipModel));
    if (!hull) return false;
    char name[31] = {};
    std::memcpy(name, design.name, sizeof design.name);
    CopyName(out.shipName, name);
    SetBaseStatusFromHull(out.base, *hull);
    out.current = out.base;
    out.modelId = kHullModelTable[hull->hullByte];
    const int bays = std::min<int>(hull->bayCount, kSnapshotBays);
    out.bayCount = static_cast<uint8_t>(bays);
    out.systemCount = static_cast<uint8_t>(bays);
    out.hullValue = hull->hullByte;
    InitPlayerPilotState(out.pilot, -1);
    for (int i = 0; i < bays; ++i) {
        BayRecord record;
        std::memcpy(&record, &hull->bays[i], sizeof record);
        PlaceBayOnHullModel(out.modelId, out.bays, bays, record);
    }
    // The per-system arrays are read at their record offsets, as ship creation reads them.
    const auto* raw = reinterpret_cast<const uint8_t*>(hull);
    // There is one system word for each bay, with the condition byte between its kind and
    // parameters starting at 100.
    for (int i = 0; i < bays; ++i) {
        const uint8_t word[4] = {raw[offsetof(HullRecord, systemKind) + i], 100,
                                 raw[offsetof(HullRecord, systemParam1) + i], raw[offsetof(HullRecord, systemParam2) + i]};
        std::memcpy(&out.systems[i], word, 4);
    }
    // raw points into the locked record, so the release has to come after the last read through
    // it.
    UnlockHullRecord(hull);
    const int gadgets = std::min<int>(design.gadgetCount, kSnapshotGadgets);
    // A gadget that AddGadgetToSnapshot refuses is dropped, and the rest of the design still goes
    // through.
    for (int i = 0; i < gadgets; ++i) {
        CompactGadgetEntry c;
        std::memcpy(&c, &design.gadgets[i], sizeof c);
        AddGadgetToSnapshot(out, c.type, c.bay, c.amount, 100);
    }
    // The total records the full capacity of both kinds together; GetShipSnapshotValue later
    // measures what is left against it.
    for (int slot = 0; slot < kArmourSlots; ++slot) {
        int32_t kinetic = 0, energy = 0;
        GetArmourCapacity(design.armour[slot], &kinetic, &energy);
        out.armourKind[slot] = design.armour[slot];
        out.mechanical[slot] = kinetic;
        out.energy[slot] = energy;
        out.total[slot] = kinetic + energy;
    }
    out.inUse = 1;
    return true;
}

// Gives the same reduced form as MakeShipDescription, but from the flat record, so there are no
// handles to lock.
void DescriptionFromSnapshot(const ShipSnapshot& snapshot, ShipDescription& out) {
    std::memset(&out, 0, sizeof out);
    char name[31] = {};
    std::memcpy(name, snapshot.shipName, sizeof snapshot.shipName);
    CopyName(out.name, name);
    const int n = std::min<int>(snapshot.gadgetCount, kSnapshotGadgets);
    for (int i = 0; i < n; ++i) {
        SnapshotGadget g;
        std::memcpy(&g, &snapshot.gadgets[i], sizeof g);
        const CompactGadgetEntry c{g.type, g.bay, g.amount};
        std::memcpy(&out.gadgets[i], &c, sizeof c);
    }
    out.gadgetCount = static_cast<uint8_t>(n);
    std::memcpy(out.armour, snapshot.armourKind, sizeof out.armour);
    out.hullKind = static_cast<uint8_t>(HullKindOfModel(snapshot.modelId));
}

// Adds up hull, gadgets and armour at this base's prices. The sum is kept in 64 bits and limited
// to int32_t once, at the end.
int32_t GetShipSnapshotValue(const ShipSnapshot& snapshot, const GalObj& base) {
    const ShipEconomy& economy = GetShipEconomy();
    int64_t value = 0;
    // The quotient of hull to maximum is a whole number: 1000 of 1000 counts the hull price once,
    // 999 of 1000 counts it not at all. A maximum of 0 skips the hull and avoids a division by
    // zero.
    const int32_t maxHull = snapshot.base.v[kSvMaxHull];
    if (economy.hullCost && maxHull != 0)
        value += int64_t(economy.hullCost(snapshot.modelId, base)) * (snapshot.base.v[kSvHull] / maxHull);
    if (economy.gadgetPrice) {
        GadgetTable table;
        const int n = std::min<int>(snapshot.gadgetCount, kSnapshotGadgets);
        for (int i = 0; i < n; ++i) {
            SnapshotGadget g;
            std::memcpy(&g, &snapshot.gadgets[i], sizeof g);
            const GadgetType* type = table.Type(g.type);
            if (!type || type->packSize <= 0) continue;
            // Condition scales the pack price first, then whole packs are counted. A price of 250
            // at condition 50 with 25 units in packs of 10 gives 125 * 2 = 250; the 5 loose units
            // add nothing, whereas GadgetRoomOfAmount would count them as a third pack.
            value += int64_t(economy.gadgetPrice(g.type, base)) * g.condition / 100 * (g.amount / type->packSize);
        }
    }
    if (economy.armourPrice) {
        for (int slot = 0; slot < kArmourSlots; ++slot) {
            const int32_t total = snapshot.total[slot];
            if (snapshot.armourKind[slot] == 0 || total == 0) continue;
            // Widened before adding, since two 32-bit strengths may overflow together. The
            // division by total is again a whole number, so a slot below its total adds nothing.
            const int64_t left = int64_t(snapshot.mechanical[slot]) + snapshot.energy[slot];
            value += int64_t(economy.armourPrice(snapshot.armourKind[slot], base)) * (left / total);
        }
    }
    return Clamp32(value);
}

// Moves the ship's parts into the stock only: no money changes hands here, and the snapshot itself
// is not altered, so the caller must clear it or mark it unused if the ship is gone.
void SellSnapshotToBaseStock(const ShipSnapshot& snapshot, GalObj& base) {
    const ShipEconomy& economy = GetShipEconomy();
    if (economy.changeGadgetStock) {
        // Summed per type in the order the types first appear.
        int16_t types[kSnapshotGadgets];
        // There can be no more distinct types than gadgets, so both arrays suffice. The 64-bit
        // sums hold 128 full 32-bit amounts without overflow.
        int64_t sums[kSnapshotGadgets];
        int kinds = 0;
        const int n = std::min<int>(snapshot.gadgetCount, kSnapshotGadgets);
        for (int i = 0; i < n; ++i) {
            SnapshotGadget g;
            std::memcpy(&g, &snapshot.gadgets[i], sizeof g);
            int k = 0;
            while (k < kinds && types[k] != g.type) ++k;
            if (k == kinds) {
                types[kinds] = g.type;
                sums[kinds++] = 0;
            }
            // Entries of 5 of type 7, 3 of type 9 and 4 of type 7 end as two stock changes: 9 of
            // type 7, then 3 of type 9.
            sums[k] += g.amount;
        }
        for (int k = 0; k < kinds; ++k) economy.changeGadgetStock(base, types[k], Clamp32(sums[k]));
    }
    if (economy.changeArmourStock) {
        // Kind 0 is an empty slot and is passed over. Each slot counts as one piece of armour,
        // whatever strength it has left.
        for (int kind = 1; kind <= 7; ++kind) {
            int32_t count = 0;
            for (uint8_t k : snapshot.armourKind) count += k == kind;
            if (count) economy.changeArmourStock(base, kind, count);
        }
    }
    const int hullKind = HullKindOfModel(snapshot.modelId);
    // A model without a hull kind has no stock entry to raise.
    if (economy.changeHullStock && hullKind != kNoHullKind) economy.changeHullStock(base, hullKind, 1);
}

// A non-null result is a locked block that the caller must hand to ReleaseStoredShips. Null comes
// with a count of 0, so a loop over the count needs no test of its own.
const ShipSnapshot* LockStoredShips(const GalObj& base, int* count) {
    *count = 0;
    if (!base.storedShipHandle || !base.storedShipCount) return nullptr;
    const int64_t need = int64_t(base.storedShipCount) * static_cast<int64_t>(sizeof(ShipSnapshot));
    // A block too small for the recorded count is refused as a whole, so no index below the count
    // can reach past its end.
    if (DREXL_HandleSize(base.storedShipHandle) < need) return nullptr;
    *count = base.storedShipCount;
    return static_cast<const ShipSnapshot*>(DREXL_RequestHandle(base.storedShipHandle, kDrexlMustExist));
}

void ReleaseStoredShips(const ShipSnapshot* ships) {
    // Null is accepted, so callers can release whatever LockStoredShips returned.
    if (ships) DREXL_UnRequest(ships);
}

// Takes the first occupied record with that ship name; case matters. The owner buffer is written
// only on a match, so callers must look at the result before using it. A null name finds nothing.
bool FindStoredShipOwner(const GalObj& base, const char* shipName, char owner[31]) {
    int count = 0;
    const ShipSnapshot* ships = LockStoredShips(base, &count);
    bool found = false;
    for (int i = 0; i < count && !found && shipName; ++i) {
        const ShipSnapshot& s = ships[i];
        // The comparison stops at the field's size, so a stored name without a terminator is not
        // read past its end.
        if (s.inUse != 1 || strncmp(s.shipName, shipName, sizeof s.shipName) != 0) continue;
        std::memset(owner, 0, 31);
        std::memcpy(owner, s.ownerName, strnlen(s.ownerName, sizeof s.ownerName - 1));
        found = true;
    }
    // The loop ends through its condition instead of returning early, so this release is reached
    // on a match as well.
    ReleaseStoredShips(ships);
    return found;
}
