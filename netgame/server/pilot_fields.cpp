/*
 * Gives typed access to a player ship's auxiliary block by byte offset. A caller locks the block,
 * reads or writes through the small accessors and releases it; Target, LastMunition and ScanRange
 * do that whole round themselves.
 */
#include "netgame/server/pilot_fields.h"

#include <cstring>

#include "foundation/drexl.h"
#include "universe/galobj.h"
#include "universe/objects.h"

namespace pilot {

uint8_t* Lock(const GalObj* ship) {
    if (!ship || ship->kind != 0 || ship->auxHandle == 0) return nullptr;
    // A block smaller than the pilot state is refused, so the fixed offsets stay inside it.
    if (DREXL_HandleSize(ship->auxHandle) < kPlayerPilotStateSize) return nullptr;
    return static_cast<uint8_t*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
}

void Release(const uint8_t* block) {
    if (block) DREXL_UnRequest(block);
}

int32_t I32(const uint8_t* block, int offset) {
    int32_t v;
    // Fields may sit at odd offsets, such as 2089 for the scan range, so the bytes are copied
    // instead of read through an aligned pointer.
    std::memcpy(&v, block + offset, 4);
    return v;
}
int16_t I16(const uint8_t* block, int offset) {
    int16_t v;
    std::memcpy(&v, block + offset, 2);
    return v;
}
uint32_t U32(const uint8_t* block, int offset) {
    uint32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
void SetI16(uint8_t* block, int offset, int16_t v) { std::memcpy(block + offset, &v, 2); }
void SetU32(uint8_t* block, int offset, uint32_t v) { std::memcpy(block + offset, &v, 4); }

namespace {
GalObj* Reference(const GalObj* ship, int offset) {
    uint8_t* block = Lock(ship);
    if (!block) return nullptr;
    const uint32_t id = U32(block, offset);
    // Only the copied id is needed from here on, so the lock ends before the lookup.
    Release(block);
    return GetObjectByUniqueId(id);
}
}  // namespace

GalObj* Target(const GalObj* ship) { return Reference(ship, kTarget); }
GalObj* LastMunition(const GalObj* ship) { return Reference(ship, kLastMunition); }

int32_t ScanRange(const GalObj* ship) {
    uint8_t* block = Lock(ship);
    if (!block) return 0;
    const int32_t v = I32(block, kScanRange);
    Release(block);
    return v;
}

}  // namespace pilot
