/*
 * Builds a complete player ship from a design. CreatePlayerShipFromDesign fills the base status
 * from the hull, places the ship, then creates the bays, gadgets, systems block and weapon list,
 * and ends with the pilot's starting values and repair list. The order matters: gadgets need
 * existing bays and add to the base status, which is copied to the current status once they are
 * in. The bay helpers map hull records to slots by the points of the model.
 */
#include "universe/ship/player_ship.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapons.h"
#include "universe/galobj.h"
#include "universe/objects.h"
#include "universe/ship/gadget_install.h"
#include "universe/ship/hull_tables.h"
#include "universe/ship/launch.h"
#include "universe/system_points.h"
#include "universe/ship/systems_block.h"

namespace {

constexpr uint32_t kBayNameTextGroup = 675;
constexpr int32_t kGameStory = 1;
// Hull records with a special weapon bay: the bay index of class 132 it is.
constexpr int32_t kSpecialBayHullA = 685, kSpecialBayHullB = 691;

// Gadget kinds in the order of the default repair list.
constexpr int32_t kRepairOrder[] = {8, 7, 4, 6, 2, 0, 10, 9, 5, 3, 11, 12};

// Replaces a bay name (a group-675 identifier) by its text; an identifier without a text, or
// a missing group, keeps the identifier.
void TranslateBayName(char (&name)[30]) {
    // One byte longer than the name, so the identifier is terminated even when all 30 bytes are
    // used.
    char identifier[31] = {};
    std::memcpy(identifier, name, sizeof name);
    const uint32_t id = TextGroupResource(kBayNameTextGroup) | kResMayBeMissing;
    const void* table = DREXL_RequestResource(id);
    if (!table) return;
    const TextLookupResult r = FindTextInTable(table, static_cast<size_t>(DREXL_BlockSize(table)), identifier);
    if (r.status == TextLookupStatus::kFound) {
        std::memset(name, 0, sizeof name);
        // A longer text is cut to 29 characters, and the cleared last byte ends the string.
        std::strncpy(name, r.text, sizeof name - 1);
    }
    DREXL_UnRequest(table);
}

void BuildBays(GalObj* ship, const HullRecord& hull, int32_t modelId) {
    const int n = hull.bayCount;
    ship->bayCount = static_cast<uint8_t>(n);
    // Without bays no block is created, and AddGadgetOfType then refuses every gadget.
    if (n == 0) return;
    auto* bays = static_cast<BayRecord*>(DREXL_NewHandle(&ship->baysHandle, n * static_cast<int32_t>(sizeof(BayRecord))));
    std::memset(bays, 0, sizeof(BayRecord) * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) PlaceBayOnHullModel(modelId, bays, n, hull.bays[i]);
    DREXL_UnRequest(bays);
}

void BuildGadgets(GalObj* ship, const ShipDescription& design) {
    ship->gadgetCount = 0;
    // The block has its full size from the start, since AddGadgetOfType appends entries without
    // growing it.
    void* block = DREXL_NewHandle(&ship->gadgetsHandle, kGadgetBlockSize);
    std::memset(block, 0, kGadgetBlockSize);
    DREXL_UnRequest(block);
    // Capping the count here keeps the fatal overflow error in AddGadgetOfType out of reach.
    const int count = design.gadgetCount > kGadgetBlockEntries ? kGadgetBlockEntries : design.gadgetCount;
    for (int i = 0; i < count; ++i) {
        CompactGadgetEntry g;
        std::memcpy(&g, &design.gadgets[i], sizeof g);
        // The result is not checked: a gadget that the bay refuses is left out and the others
        // still go in. Each one starts at condition 100.
        AddGadgetOfType(ship, g.type, g.bay, g.amount, 100);
    }
}

// Yields 255 for a hull without a special weapon bay. For the two special hulls it is the index of
// the matching bay, or 0 when there is none.
uint8_t SpecialWeaponBay(const GalObj* ship, int32_t hullResource) {
    int classIndex;
    if (hullResource == kSpecialBayHullA) classIndex = 4;
    else if (hullResource == kSpecialBayHullB) classIndex = 5;
    else return 255;
    if (ship->bayCount == 0) return 0;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
    const int index = FindBayByClass(bays, ship->bayCount, kBayWeapon, static_cast<uint8_t>(classIndex));
    DREXL_UnRequest(bays);
    return static_cast<uint8_t>(index);
}

void BuildSystems(GalObj* ship, const ShipDescription& design, const HullRecord& hull) {
    const int n = hull.bayCount;
    const int32_t size = SystemsBlockSize(n);
    auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&ship->systemsHandle, size));
    std::memset(block, 0, static_cast<size_t>(size));
    SystemsBlockHeader header{};
    for (int slot = 0; slot < kArmourSlots; ++slot) {
        const uint8_t kind = design.armour[slot];
        int32_t kinetic = 0, energy = 0;
        // An armour kind without a record leaves both capacities at 0, so the slot is written with
        // its kind but no strength.
        GetArmourCapacity(kind, &kinetic, &energy);
        header.armourKind[slot] = kind;
        header.mechanical[slot] = kinetic;
        header.energy[slot] = energy;
        header.total[slot] = kinetic + energy;
    }
    WriteSystemsBlock(block, header, hull, n);
    DREXL_UnRequest(block);
}

}  // namespace

void WriteSystemsBlock(uint8_t* block, const SystemsBlockHeader& given, const HullRecord& hull, int systems) {
    SystemsBlockHeader header = given;
    // The count always comes from the argument, whatever the given header holds, so it agrees with
    // the number of words written below.
    header.count = static_cast<uint8_t>(systems);
    std::memcpy(block, &header, sizeof header);
    // The per-system arrays of the hull record are read at their record offsets: a hull with
    // more than 20 systems reaches past the armour-slot byte array into the bytes after it.
    const auto* raw = reinterpret_cast<const uint8_t*>(&hull);
    for (int i = 0; i < systems; ++i) {
        // One four-byte word per system follows the header, so system 3 starts 12 bytes after it.
        // The block must hold the header plus 4 * systems bytes, the room BuildSystems gets from
        // SystemsBlockSize.
        uint8_t* word = block + sizeof header + 4 * i;
        word[0] = raw[offsetof(HullRecord, systemKind) + i];
        word[1] = 100;
        word[2] = raw[offsetof(HullRecord, systemParam1) + i];
        word[3] = raw[offsetof(HullRecord, systemParam2) + i];
    }
}

// Writes the hull's own share of the status and leaves the values not listed as they were. It must
// run before gadgets are installed, because it would overwrite what they added to the values it
// sets.
void SetBaseStatusFromHull(ShipStatus& s, const HullRecord& hull) {
    s.v[kSvHull] = hull.hull;
    s.v[kSvMaxHull] = hull.hull;
    s.v[kSvMass] = hull.mass;
    s.v[kSvBlastRange] = hull.value28;
    s.v[kSvBlastKinetic] = hull.value29;
    s.v[kSvBlastEnergy] = hull.value30;
    s.v[kSvConcealment] = hull.value4;
    s.v[kSvConcealment2] = hull.value5;
    s.v[kSvMaxSafeSpeed] = hull.maxSafeSpeed;
    s.v[kSvMaxTurnRate] = hull.maxTurnRate;
    s.v[kSvStressLimit] = hull.value21;
    s.v[kSvHeatLimit] = hull.value23;
    s.v[kSvRadiationLimit] = hull.value25;
    s.v[kSvLifeSupport] = kLifeSupportFull;
}

PlayerShipHooks& GetPlayerShipHooks() {
    // One shared set for the whole program. The callers here test each hook before using it, so a
    // hook that is not set is skipped or counts as 0.
    static PlayerShipHooks hooks;
    return hooks;
}

// Returns the hull byte of the new ship, or -1 when the hull kind or its record cannot be read.
// Both failures come before anything is written to the ship. The gadgets are not validated here,
// so a design should have passed ValidateShipDesign first.
int CreatePlayerShipFromDesign(GalObj* ship, const char* name, int slot, int32_t baseId,
                               const ShipDescription& design, uint8_t career) {
    const int32_t modelOfKind = GetHullModelId(design.hullKind);
    if (modelOfKind < 0) return -1;
    const int32_t hullResource = ShipModelToHullModel(modelOfKind);
    const HullRecord* hull = LockHullRecord(hullResource);
    if (!hull) return -1;

    auto* pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&ship->auxHandle, kPlayerPilotStateSize));
    std::memset(pilot, 0, kPlayerPilotStateSize);
    InitPlayerPilotState(*pilot, static_cast<int16_t>(slot));
    if (LiveSettings().game_type == kGameStory) {
        const PlayerShipHooks& hooks = GetPlayerShipHooks();
        pilot->waitingRoom = static_cast<uint8_t>(hooks.waitingRoomIndex ? hooks.waitingRoomIndex(slot, career) : 0);
    }

    // Cleared before placement, because SetPlayerLocation sets dockedAt again for a ship that
    // starts in a base.
    ship->dockedAt = 0;
    ship->headingGate = 0;
    ship->frame = -1;
    SetBaseStatusFromHull(ship->base, *hull);
    pilot->condition = 100;

    SetPlayerLocation(ship, *pilot, baseId, career);

    // From here the ship uses the model that the hull record selects, and the bay layout below is
    // searched on that model.
    ship->modelId = kHullModelTable[hull->hullByte];
    ship->radius = GetModelRadius(ship->modelId, 0);

    // Bays come first: gadgets are installed into them, and the special bay is looked up among
    // them.
    BuildBays(ship, *hull, ship->modelId);
    BuildGadgets(ship, design);
    pilot->specialBay = SpecialWeaponBay(ship, hullResource);
    BuildSystems(ship, design, *hull);
    BuildWeaponList(ship, *pilot);

    // Read out now because the record may not be used after it is unlocked.
    const int hullByte = hull->hullByte;
    UnlockHullRecord(hull);
    // The copy waits until the gadgets have added their values, so the current status starts with
    // them included.
    ship->current = ship->base;
    std::memset(ship->name, 0, sizeof ship->name);
    // A null name leaves the field empty, and a long one is cut so that the final zero stays.
    if (name) std::strncpy(ship->name, name, sizeof ship->name - 1);
    ship->kind = 0;
    ship->characterIndex = 0;

    pilot->clientSlot = static_cast<int16_t>(slot);
    pilot->throttle = 100;
    pilot->inertiaOn = 1;
    pilot->scanRange = kScanRangeInitial;
    pilot->mfdPage[0] = 1;
    pilot->mfdPage[1] = 2;
    BuildDefaultRepairList(ship, *pilot);
    DREXL_UnRequest(pilot);
    return hullByte;
}

// The slot is the key of the model point whose type and value match the record, not the record's
// place in the hull: a match with key 2 fills bays[2]. The caller clears the array first, since
// slots without a match are not touched.
void PlaceBayOnHullModel(int32_t hullModelId, BayRecord* bays, int bayCount, const BayRecord& record) {
    int32_t key = -1;
    ForEachModelPoint(hullModelId, [&](const SystemPoint& p) {
        if (p.type != record.bayClass || p.value != record.classIndex) return true;
        key = p.key;
        return false;
    });
    // Covers both a record without a matching point and a key outside the array; either way the
    // record is dropped.
    if (key < 0 || key >= bayCount) return;
    bays[key] = record;
    TranslateBayName(bays[key].name);
}

// Uses the same match as PlaceBayOnHullModel, with the first two bytes of the record as type and
// value. Without a match, out and key keep their contents, so the caller has to preset them.
void FindBayHullPoint(int32_t hullModelId, uint8_t out[12], uint8_t* key, const uint8_t* record) {
    ForEachModelPoint(hullModelId, [&](const SystemPoint& p) {
        if (p.type != record[0] || p.value != record[1]) return true;
        std::memcpy(out, record, 12);
        *key = static_cast<uint8_t>(p.key);
        return false;
    });
}

int FindBayByClass(const BayRecord* bays, int count, uint8_t bayClass, uint8_t classIndex) {
    for (int i = 0; i < count; ++i)
        if (bays[i].bayClass == bayClass && bays[i].classIndex == classIndex) return i;
    // No match also yields 0, so the result alone does not prove that bay 0 is of the wanted
    // class.
    return 0;
}

void BuildDefaultRepairList(GalObj* ship, PlayerPilotState& pilot) {
    if (ship->gadgetCount == 0 || ship->gadgetsHandle == 0) return;
    const auto* entries = static_cast<const GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
    const BayRecord* bays = ship->bayCount && ship->baysHandle
                                ? static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist))
                                : nullptr;
    int32_t count = 0;
    // The outer loop runs over kinds, so the list is sorted by kind and keeps installation order
    // within one. Entries of kinds 7, 8, 7 are listed as the second, the first, then the third. A
    // kind absent from kRepairOrder is not listed.
    for (int32_t kind : kRepairOrder) {
        for (int i = 0; i < ship->gadgetCount && count < kGadgetBlockEntries; ++i) {
            const GadgetEntry& e = entries[i];
            if (e.kind != kind) continue;
            // Gadgets carried as cargo are not installed equipment and stay off the list. Without
            // a bay block this filter is skipped.
            if (bays && e.bay < ship->bayCount && bays[e.bay].bayClass == kBayCargo) continue;
            RepairListEntry r{e.type, 100};
            std::memcpy(&pilot.repairList[count++], &r, sizeof r);
        }
    }
    pilot.repairCount = count;
    if (bays) DREXL_UnRequest(bays);
    DREXL_UnRequest(entries);
}
