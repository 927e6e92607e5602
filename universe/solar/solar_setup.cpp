// Set-up of bases, gates and asteroids: their cache blocks, status values and gate frequencies.
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "universe/data_records.h"
#include "universe/flight/turrets.h"
#include "universe/gates/gate_record.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"
#include "universe/solar/content.h"
#include "universe/solar/solar.h"

namespace {

constexpr int32_t kGadgetEntryBytes = 30;
// Must agree with NodeBlock in the station code: a 76-byte header with the part count at offset
// 72, then 24 bytes for each part.
constexpr int32_t kModelStateHeader = 76;
constexpr int32_t kModelStatePart = 24;
// The bay count is byte 260, so the bay entries begin right after it at an unaligned offset.
constexpr int32_t kSystemsHeaderBytes = 261;
constexpr int kArmourSlots = 20;
constexpr uint16_t kFirstGateFrequency = 100;
// A base's turrets: one at each turret point of its model, firing the EPB (weapon template row
// 0) every 30 steps.
constexpr uint8_t kBaseTurretWeapon = 0;
constexpr uint16_t kBaseTurretRefire = 30;

// A zeroed cache block under a new handle, filled by the caller and released again; returns
// the handle (the record's handle fields are packed, so they are assigned, never referenced).
template <class Fill>
uint16_t NewBlock(int32_t size, Fill fill) {
    // The data pointer is good only inside fill, since the block is released before the handle is
    // returned. Bytes that fill leaves alone stay zero.
    uint16_t handle = 0;
    auto* data = static_cast<uint8_t*>(DREXL_NewHandle(&handle, size));
    std::memset(data, 0, static_cast<size_t>(size));
    fill(data);
    DREXL_UnRequest(data);
    return handle;
}

void NoFill(uint8_t*) {}

void PutI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Zero means no bays, and SetUpBase then creates none of the base, bay, gadget or systems blocks.
int BayCountForModel(int32_t model) {
    switch (model) {
    case 5702: return 13;
    case 707: return 17;
    case 709: return 2;
    case 7: return 3;
    default: return 0;
    }
}

// The count must exceed the highest node the hatches use, because NodeBlock ignores nodes beyond
// it. Kind 3 and kind 18 stations move nodes up to 9, which 14 parts cover.
int MovingPartsForModel(int32_t model) {
    switch (model) {
    case 5702:
    case 707: return 14;  // hatch doors, then the turret housings
    case 709:
    case 7: return 8;
    default: return 0;
    }
}

// yaw = (r2 + r3) as 16 bits, pitch = r1 - 16384, drawn r1, r2, r3.
Orientation RandomOrientation() {
    // Three separate statements fix the order of the draws, which C++ would leave open inside one
    // expression. With r1 = 0 the pitch wraps to 49152; with r1 = 16384 it is 0.
    const int r1 = SimRandom().Next();
    const int r2 = SimRandom().Next();
    const int r3 = SimRandom().Next();
    return Orientation{static_cast<uint16_t>(r2 + r3), static_cast<uint16_t>(r1 - 16384), 0};
}

// The gate being set up is already in the registry, so it has to be skipped or it could clash with
// itself.
bool GateFrequencyTaken(const GalObj* self, int frequency) {
    ObjectIterator it(UniverseRegistry(), kGroupS);
    while (const GalObj* o = it.Next())
        if (o != self && KindClassOf(o->kind) == kClassGate && GateFrequency(*o) == frequency) return true;
    return false;
}

GalObj* CreateBase(int32_t id, int32_t model, const char* key, const UniversePosition& at) {
    // Drawn after the caller has placed the base, so a seeded build depends on placement coming
    // first.
    const Orientation o = RandomOrientation();
    GalObj* base = CreateFixedObject(id, model, GetModelRadius(model, 0), 0, key, at, GetStationKindForModel(model),
                                     FixedTemplate::kStation, o.yaw, o.pitch);
    SetUpBase(base, model);
    return base;
}

// The kind follows from the flag, with 19 for an ordinary node gate. Gates share one fixed
// orientation, so they draw nothing for it.
GalObj* CreateGate(int32_t id, int32_t model, const char* key, const UniversePosition& at, int flag,
                   const char* node) {
    const uint8_t kind = flag == kGateFlagJump ? 40 : (flag == kGateFlagSpecial ? 41 : 19);
    GalObj* gate = CreateFixedObject(id, model, GetModelRadius(model, 0), 0, key, at, kind, FixedTemplate::kStation,
                                     16384, 20000);
    // Must come before SetUpGate, whose final copy carries the new hull into the current values.
    if (flag == kGateFlagSpecial) gate->base.v[kSvHull] = gate->base.v[kSvMaxHull] = INT32_MAX;
    SetUpGate(gate, flag, node);
    return gate;
}

}  // namespace

// The kind chosen here selects the station's hatches and docking point map. Model 5702 falls to
// the default, 18.
uint8_t GetStationKindForModel(int32_t model) {
    switch (model) {
    case 7: return 61;
    case 707: return 3;
    case 709: return 2;
    default: return 18;
    }
}

void SetUpBase(GalObj* base, int32_t model) {
    const int bays = BayCountForModel(model);
    if (bays) {
        base->baseBlockHandle = NewBlock(kBaseBlockSize, [&](uint8_t* data) {
            auto* block = reinterpret_cast<BaseBlock*>(data);
            block->mineSlots = 0;
            block->podSlots = model == 7 ? 8 : 16;
            // -1 marks the slot as free. Left at zero, ClaimDockingSlot would treat it as taken
            // and refuse every ship.
            block->dockingSlot = -1;
            // StationRemoved walks this many shuttle entries when the base goes, capped at 6.
            block->shuttleSlots = 4;
            block->quarantine = LiveSettings().game_type == 0 ? 1 : 0;
        });
        base->auxHandle = NewBlock(kAIRecordSize, NoFill);  // every station carries an AIRecord
        base->baysHandle = NewBlock(bays * static_cast<int32_t>(sizeof(BayRecord)), NoFill);
        base->bayCount = static_cast<uint8_t>(bays);
        // A base installs no gadgets; the block starts with room for one entry.
        base->gadgetsHandle = NewBlock(kGadgetEntryBytes, NoFill);
        base->gadgetCount = 0;
        // Model 5702 with 13 bays needs 261 + 52 = 313 bytes.
        base->systemsHandle = NewBlock(kSystemsHeaderBytes + 4 * bays, [&](uint8_t* data) {
            // Three arrays of 20 four-byte values lie end to end at offsets 0, 80 and 160. Bytes
            // 240 to 259 stay zero.
            for (int s = 0; s < kArmourSlots; ++s) {
                PutI32(data + 4 * s, 32000);
                PutI32(data + 80 + 4 * s, 32000);
                PutI32(data + 160 + 4 * s, 64000);
            }
            data[260] = static_cast<uint8_t>(bays);
            // Each bay has a four-byte entry that starts with its own index. For 13 bays the last
            // one fills bytes 309 to 312, the end of the block.
            for (int i = 0; i < bays; ++i) {
                uint8_t* system = data + kSystemsHeaderBytes + 4 * i;
                system[0] = static_cast<uint8_t>(i);
                system[1] = 100;
                system[2] = 4;
                system[3] = 4;
            }
        });
    }
    const int parts = MovingPartsForModel(model);
    auto modelState = [parts](uint8_t* data) {
        PutI32(data + 4, -1);
        PutI32(data + 72, parts);
    };
    // Fourteen parts take 76 + 336 = 412 bytes. With no parts the bare header remains, which
    // NodeBlock accepts as a block without nodes.
    base->modelStateHandle = NewBlock(kModelStateHeader + kModelStatePart * parts, modelState);
    base->modelDiffHandle = NewBlock(kModelStateHeader + kModelStatePart * parts, modelState);
    EquipModelTurrets(*base, kBaseTurretWeapon, kBaseTurretRefire);
    // Copied last, so the current values match the base values as the whole set-up leaves them.
    base->current = base->base;
}

void SetUpGate(GalObj* gate, int flag, const char* node) {
    // A special gate keeps a zero auxHandle and has no record, so its tick has no countdown to
    // run.
    if (flag != kGateFlagSpecial) {
        gate->auxHandle = NewBlock(kGateRecordSize, [&](uint8_t* data) {
            auto* record = reinterpret_cast<GateRecord*>(data);
            record->mineSlots = 16;
            record->podSlots = 16;
            if (node) {
                // The length stops one short of the field, and the zeroed block supplies the
                // terminator. A null node leaves the name empty.
                const size_t n = strnlen(node, sizeof record->nodeName - 1);
                std::memcpy(record->nodeName, node, n);
            }
        });
    }
    // From here the gate replaces station template values, such as the sensor value of 512.
    gate->base.v[kSvSensor] = 0;
    gate->base.v[kSvUnused3] = 0;
    gate->base.v[kSvBlastRange] = 100000;
    gate->base.v[kSvBlastKinetic] = 30000;
    gate->base.v[kSvBlastEnergy] = 30000;
    gate->characterIndex = 0xFFFF;
    // The first gate gets 100. Later ones draw from 200 to 711 until a value is free, so this
    // relies on there being far fewer gates than the 512 values in that range.
    int frequency = kFirstGateFrequency;
    while (GateFrequencyTaken(gate, frequency)) frequency = (SimRandom().Next() & 511) + 200;
    gate->channels[kGateFrequencyChannel].frequency = static_cast<int16_t>(frequency);
    gate->channels[kGateFrequencyChannel].on = 1;
    // Keep the current values in step with the changed base values until the first status update.
    gate->current = gate->base;
}

GalObj* CreateBaseInOrbit(int32_t id, int32_t model, const char* key, int32_t parent, int32_t angle,
                          int32_t distance) {
    UniversePosition at;
    // Placement draws its random numbers before CreateBase draws the orientation; swapping them
    // would change seeded layouts.
    PlaceInOrbit(parent, angle, distance, at);
    return CreateBase(id, model, key, at);
}

GalObj* CreateBaseAtOffset(int32_t id, int32_t model, const char* key, int32_t parent, int32_t dx,
                           int32_t dy, int32_t dz) {
    UniversePosition at;
    // A fixed offset draws nothing, so the orientation accounts for the first three draws of such
    // a base.
    PlaceAtOffset(parent, dx, dy, dz, at);
    return CreateBase(id, model, key, at);
}

GalObj* CreateGateInOrbit(int32_t id, int32_t model, const char* key, int32_t parent, int32_t angle,
                          int32_t distance, int flag, const char* node) {
    UniversePosition at;
    PlaceInOrbit(parent, angle, distance, at);
    return CreateGate(id, model, key, at, flag, node);
}

GalObj* CreateGateAtOffset(int32_t id, int32_t model, const char* key, int32_t parent, int32_t dx,
                           int32_t dy, int32_t dz, int flag, const char* node) {
    UniversePosition at;
    PlaceAtOffset(parent, dx, dy, dz, at);
    return CreateGate(id, model, key, at, flag, node);
}

// Asteroids use the body template and get no model state, turrets or base blocks.
GalObj* CreateAsteroid(int32_t id, int32_t model, const char* key, int32_t parent, int32_t dx,
                       int32_t dy, int32_t dz) {
    UniversePosition at;
    PlaceAtOffset(parent, dx, dy, dz, at);
    const Orientation o = RandomOrientation();
    GalObj* rock = CreateFixedObject(id, model, GetModelRadius(model, 0), 0, key, at, 55, FixedTemplate::kBody,
                                     o.yaw, o.pitch);
    const int32_t length = ApproxLength3D(dx, dy, dz);
    // Graded by the length of the offset from the parent, in 10 km units: 29 gives 0, 35 gives 1,
    // and 40 or more gives 2.
    SetTailU8(*rock, kTailCounter, length < 30 ? 0 : (length < 40 ? 1 : 2));
    return rock;
}
