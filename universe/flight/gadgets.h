#pragma once
// The installed-gadget queries the flight model uses: ratings, thrust sums, power levels and
// switching. They read the ship's gadget and bay blocks and the gadget table (resource 587).
// These hold the rules of the installed gadgets that flight needs and nothing more; the full
// gadget code (installation, special functions, the per-tick modifiers) takes their place.
#include <cstdint>

struct GalObj;

#pragma pack(push, 1)
// One installed gadget (30 bytes, stored in the ship's gadget block and in saved games).
struct GadgetEntry {
    int16_t type;            // 0: gadget type id
    uint8_t bay;             // 2: bay index
    int16_t amount;          // 3
    int16_t packVolume;      // 5
    uint8_t momentary;       // 7
    int8_t subIndex;         // 8
    uint8_t condition;       // 9: 0..100
    int8_t kineticSensitivity; // 10
    int8_t energySensitivity;  // 11
    uint8_t power;           // 12: 0..100
    uint8_t passive;         // 13
    uint8_t on;              // 14: switched on
    uint8_t needsEnabledBay; // 15
    int32_t kind;            // 16: GadgetKind
    uint8_t repair;          // 20
    uint8_t restricted;      // 21
    int32_t listPrice;       // 22
    int32_t stockCap;        // 26
};
#pragma pack(pop)
static_assert(sizeof(GadgetEntry) == 30);

// Filter value matching any bay or sub-index.
constexpr int kAnyGadget = -1;

// 0..100: the best rating among the switched-on entries of the kind (condition x power, scaled by
// the pilot's power level for energy-drawing gadgets of a player ship), rounded up.
int32_t GetGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex);
// 0..100: the best condition among the switched-on entries of the kind that can run now (the
// power-availability query), scaled like the rating.
int32_t GetUsableGadgetKindRating(int32_t kind, const GalObj* object, int bay, int subIndex);
// The two thrust sums (status values 6 and 7) over the switched-on entries of the kind.
void SumGadgetKindStats(int32_t kind, const GalObj* object, int32_t& first, int32_t& second);
// Sets the power level of the switched-on matching entries that can run.
void SetGadgetKindPower(int32_t kind, GalObj* object, int32_t power, int bay, int subIndex);
// Switches one entry on or off (nothing for an index outside the list).
void ToggleGadget(GalObj* object, int index);

struct UniversePosition;
// ApproxLength3D of the three high words of a position difference: a distance in units of
// 2^32, for the bands that span the whole system.
int32_t ApproxCoarseDistance(const UniversePosition& difference);
// 1 when the object's coarse distance from the object with id 1 (the Sun) is within 70..140:
// the band of the asteroid field. 0 without a universe or a Sun.
int IsInFieldZone(const GalObj* object);
