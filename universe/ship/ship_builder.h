#pragma once
// The outfitting of non-player ships at a base, without a screen: the scores that rank hulls and
// gadget types against a preference profile, the placement of the best affordable stocked
// gadget into a bay within six budgets, and the repair a docked ship gets, paid at the base's
// market prices with the goods moved out of the base's stock.
#include <cstddef>
#include <cstdint>

#include "universe/data_records.h"
#include "universe/flight/weapon_entry.h"

struct GalObj;
struct ShipStatus;
struct UniverseCharacter;

#pragma pack(push, 1)
// The preference profile a caller hands the builder (15 bytes).
struct BuilderProfile {
    uint8_t costAversion;   // 0: 1..64, the weight of price in every score
    uint8_t concealment;    // 1: weight of status value 4
    uint8_t propulsion;     // 2: weight of thrust, speed and mass, and of engine and thruster room
    uint8_t cargo;          // 3: weight of cargo room; /16 spare gadget entries (255: room for 128)
    uint8_t weapons;        // 4: weight of weapon room and of weapons
    uint8_t specialLoads;   // 5: kSpecial* flags
    uint8_t unused6;        // 6
    int32_t cargoType;      // 7: gadget type of the cargo load
    int32_t cargoMultiplier;  // 11: amount multiplier of the cargo load
};
#pragma pack(pop)
static_assert(sizeof(BuilderProfile) == 15);
static_assert(offsetof(BuilderProfile, cargoType) == 7);
static_assert(offsetof(BuilderProfile, cargoMultiplier) == 11);

// Special-load flags of the profile.
enum : uint8_t {
    kSpecialCargoLoad = 1, kSpecialType214 = 2, kSpecialType213 = 4, kSpecialType208 = 8,
    kSpecialType210 = 16, kSpecialCargoDevice = 32,
};

// The profile a repair uses when none is given: cost aversion from the character's debt
// (-money / 10,000 within 1..64; 1 for a character with money), then 80, 200, 1, 150, no flags.
BuilderProfile DefaultRepairProfile(int32_t money);

// The six budgets of a placement: energy, fuel and charge draw, stress, radiation and heat.
struct PlacementBudgets {
    int32_t energy, fuel, charge, stress, radiation, heat;
};

// Scores (integer division truncating toward zero, every quotient of the value score limited to
// -100..100 before use).
int32_t ShipValueScore(const BuilderProfile& profile, int32_t cost, int32_t volume, const ShipStatus& status);
int32_t HullBaySpaceScore(const BuilderProfile& profile, const HullRecord& hull);
int32_t WeaponTemplateScore(const BuilderProfile& profile, const WeaponEntry& weapon);
// Whether each flagged weapon or cargo special load finds a bay of its class with more free room
// than it needs (the bays taken up one load after the other).
bool HullFitsSpecialLoads(const BuilderProfile& profile, const HullRecord& hull);
// Adds a gadget type's per-unit and power blocks to a status block (percentage values multiply).
void AccumulateTypeModifiers(ShipStatus& block, const GadgetType& type);

// One operation of the builder on a character's ship at the base it is at.
class shipBuilder {
public:
    shipBuilder() = default;

    // The best gadget type of kind `kind` (type and sub-index filters -1 for any; fire-type
    // filter 255 for any) that fits the volume and the budgets and that the base stocks, placed
    // `multiplier` packs strong into the ship's bay of that class and index: 0 placed, 255 none
    // (a demand is then recorded for the best type the base lacked).
    int PlaceBestGadget(int kind, int typeFilter, int subFilter, uint8_t bayClass, uint8_t bayIndex,
                        const PlacementBudgets& budgets, int32_t volume, int32_t multiplier, uint8_t fireType,
                        int* chosen, GalObj* ship);

    // Puts a new ship together for the character at its base: the best stocked hull for the
    // profile, fitted bay by bay, fuelled, with trade goods and armour; the old ship is sold to
    // the base. 0 built and paid; 255 with the ship, the stock and the money unchanged (only
    // demand records remain) when a step fails or the character is not at a base (logged).
    int build(const BuilderProfile* profile, UniverseCharacter* character);
    // Repairs the ship, then adds the profile's special loads to it, each taken from the stock
    // as it is placed: 0 paid; 255 when a load finds no room (what was placed stays, unpaid) or
    // the character is not at a base.
    int upgrade(const BuilderProfile* profile, UniverseCharacter* character);

    // Restores the ship's gadgets and their missing ammunition, armour, hull, detached parts,
    // fuel, energy and life support, charging the character: 0, or 255 with nothing changed when
    // the character is not at a base (logged).
    int repair(UniverseCharacter* character, const BuilderProfile* profile = nullptr);

    const BuilderProfile* profile = nullptr;
    GalObj* base = nullptr;
    int32_t total = 0;  // cost gathered by the operation

private:
    bool AtBase(UniverseCharacter* character, const char* what);
    int ChooseHull(GalObj& image);
    int Fit(GalObj& image);
    int SpecialLoads(GalObj& ship, bool takeFromStock);
    BuilderProfile defaultProfile_{};
};

// What the builder asks of the code around it; an empty entry does nothing.
struct ShipBuilderServices {
    // The old ship is sold to the base: its gadgets, hull, fuel and energy go into the base's
    // stock and the character is paid for them. Empty: the ship's parts go back as a stored
    // ship's do (SellSnapshotToBaseStock), paid one pack price an entry, its hull price and its
    // fuel and energy.
    void (*sellOldShip)(UniverseCharacter& character, GalObj& ship, GalObj& base) = nullptr;
    // Rebuilds the weapon list in the pilot state of a ship that is not a player's (a player
    // ship's own pilot state is rebuilt without this entry); the AI installs it.
    void (*rebuildWeaponList)(GalObj& ship) = nullptr;
};
ShipBuilderServices& GetShipBuilderServices();

// How the engines are spread over n engine bays of these summed capacities: q = capacity / 2000,
// up to max(1, q / n) engines a bay, each within budgets divided by max(n, q).
struct EngineSplit {
    int64_t perBay;
    int64_t divisor;
};
EngineSplit SplitEngines(int bays, int64_t capacitySum);

// Armour slots of a ship model: 144 and 686: 4; 146: 6; 688, 690, 692, 694: 5; others 0.
int ArmourSlotsOfModel(int32_t modelId);

// The repair a ship gets when it docks at a station: its character's repair at that base.
void RepairDockedShip(GalObj& ship, GalObj& base);
