#pragma once
// The data block of a base (1,294 bytes, stored unchanged in saved games): its mine and pod
// attachments, its market stock, hatch requests, docking slot, incoming marine shuttles and
// quarantine flag. Attachment and shuttle slots hold unique ids of the objects.
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int32_t kBaseBlockSize = 1294;

#pragma pack(push, 1)
struct BaseBlock {
    uint32_t mines[16];           // 0: attached mines (slots 0..mineSlots-1)
    uint32_t pods[16];            // 64: attached defence pods
    uint8_t mineSlots;            // 128
    uint8_t podSlots;             // 129
    int32_t gadgetStock[256];     // 130: market stock per gadget type
    int32_t armourStock[8];       // 1154: stock per armour kind
    uint8_t marketOther[76];      // 1186: the rest of the market part (fuel, energy, hulls)
    uint8_t hatchRequests[4];     // 1262
    int16_t dockingSlot;          // 1266: object id of the ship holding it, -1 free
    uint32_t shuttles[6];         // 1268: incoming marine shuttles (0 = empty slot)
    uint8_t shuttleSlots;         // 1292
    uint8_t quarantine;           // 1293: the docking autopilot refuses to dock while set
};
#pragma pack(pop)

static_assert(offsetof(BaseBlock, gadgetStock) == 130);
static_assert(offsetof(BaseBlock, armourStock) == 1154);
static_assert(offsetof(BaseBlock, hatchRequests) == 1262);
static_assert(offsetof(BaseBlock, dockingSlot) == 1266);
static_assert(offsetof(BaseBlock, shuttles) == 1268);
static_assert(offsetof(BaseBlock, shuttleSlots) == 1292);
static_assert(sizeof(BaseBlock) == kBaseBlockSize);

// The fuel, energy and hull stock inside the market part: fuel at 1186, energy at 1190, the
// stock of hull kind i (0..7) at 1194 + 4i.
constexpr int kBaseHullKinds = 8;
inline int32_t ReadMarketWord(const BaseBlock& b, int at) {
    int32_t v;
    std::memcpy(&v, b.marketOther + at, 4);
    return v;
}
inline void WriteMarketWord(BaseBlock& b, int at, int32_t v) { std::memcpy(b.marketOther + at, &v, 4); }
inline int32_t BaseFuelStock(const BaseBlock& b) { return ReadMarketWord(b, 0); }
inline int32_t BaseEnergyStock(const BaseBlock& b) { return ReadMarketWord(b, 4); }
inline void SetBaseFuelStock(BaseBlock& b, int32_t v) { WriteMarketWord(b, 0, v); }
inline void SetBaseEnergyStock(BaseBlock& b, int32_t v) { WriteMarketWord(b, 4, v); }
// Hull stock of kind 0..7 (0 for any other kind; a write to another kind does nothing).
inline int32_t BaseHullStock(const BaseBlock& b, int kind) {
    return kind >= 0 && kind < kBaseHullKinds ? ReadMarketWord(b, 8 + 4 * kind) : 0;
}
inline void SetBaseHullStock(BaseBlock& b, int kind, int32_t v) {
    if (kind >= 0 && kind < kBaseHullKinds) WriteMarketWord(b, 8 + 4 * kind, v);
}
