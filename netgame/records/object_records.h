#pragma once
// The records with which the server keeps each client's picture of the universe: object state
// (the mirror entry UniMicro), the motion of self-moving objects, model-state blocks, the own
// ship, its systems, its target and the target's cargo, allegiance groups and hostility flags.
// All but the non-zero motion, allegiance and hostility records are delta records against the
// copy the sender last sent to that receiver; the receiver updates its own copy in place. The
// caller writes the message kind byte and, after encoding, replaces its copy with the record.
//
// Decoders answer 0, or -1 when the record ran past the message or arrived with a value that
// does not fit (the handle is then flagged and the message check drops the peer).
#include <cstddef>
#include <cstdint>

#include "foundation/fixed.h"
#include "universe/services.h"

struct COMM_HANDLE;

#pragma pack(push, 1)
// The object state record (64 bytes) that message 5 carries.
struct ObjectStateRecord {
    int16_t id;                  // 0: -1 free entry, -2 free-running effect
    uint8_t kind;                // 2
    int32_t concealment;         // 3: value 4 of the current ShipStatus
    int32_t radius;              // 7: model radius
    int32_t position[3];         // 11: relative to the view centre, or its change (see 58)
    Orientation orientation;     // 23
    uint8_t radiusShift;         // 29
    uint8_t sensorPercent;       // 30
    uint8_t thrustIndicator;     // 31
    int32_t value;               // 32: kind-specific value (display value of ships)
    int16_t modelId;             // 36
    int16_t pictureId;           // 38
    uint16_t modelBlock;         // 40: on the wire 1 when the object has a model-state block; in
                                 //     a mirror the handle of the mirror's copy (0 none)
    uint16_t modelDiffBlock;     // 42: the same for the model-state difference block
    PaintColour colours[3];      // 44: the spare byte of each travels not
    uint8_t resendFlag;          // 56
    uint8_t career;              // 57: career byte of the object's character
    uint8_t positionIsChange;    // 58: 1 when position holds a change
    uint8_t specialEngine;       // 59
    uint8_t visibility;          // 60: 1 fully visible, 0 sensor contact
    uint8_t zero61[3];           // 61
};

// A mirror entry (65 bytes): the object state record last sent and a spare byte. Also the
// layout of the client's short-lived effect records.
struct UniMicro : ObjectStateRecord {
    uint8_t spare;               // 64: not part of the state record
};

// Motion of a self-moving object (18 bytes), sent after its state.
struct ObjectMotion {
    int32_t velocity[3];  // 1/256 units per step unit
    int16_t rates[3];     // yaw, pitch and roll rates
};

// The weapon mounts the own-ship record carries: the selected weapon's first six bays, each the
// key of its model point; 63 (all six bits the field travels in) is no mount.
constexpr int kOwnShipMounts = 6;
constexpr uint8_t kNoMount = 63;

// The own-ship record of the frame header, message 2 (110 bytes).
struct OwnShipState {
    uint8_t steps;              // 0: steps since the last own-ship record (at most 255)
    uint8_t stepsBefore;        // 1: the same with the previous frame's steps (at most 31)
    int16_t shipId;             // 2
    uint8_t hasKind6Gadget;     // 4: a working gadget of kind 6
    Orientation orientation;    // 5: of the view object
    int32_t velocity[3];        // 11: of the view object
    int16_t rates[3];           // 23: of the view object
    uint8_t throttlePercent;    // 29
    uint8_t flightLock;         // 30
    uint8_t matchCountdown;     // 31
    int32_t relativeVelocity[3];  // 32: against the match velocity, at most 16384 long
    int32_t forwardSpeed;       // 44: along the nose, / 1024
    uint8_t powerLevel;         // 48
    uint8_t propulsionRating;   // 49
    uint8_t weaponIndex;        // 50
    uint8_t multifire;          // 51
    uint8_t mfdPages[2];        // 52
    uint8_t warnings[2];        // 54: the second byte travels as one bit
    int16_t targetId;           // 56: -1 none
    int16_t lastMunitionId;     // 58: -1 none
    int32_t scanRange;          // 60
    uint8_t inFieldZone;        // 64
    int32_t position[3];        // 65: low words of the ship's position
    uint8_t weaponType;         // 77: 255 without a weapon list
    uint8_t weaponState[7];     // 78: mount count (at most kOwnShipMounts), then the mounts' point keys
    uint8_t unused85[10];       // 85: does not travel
    uint16_t ammunition;        // 95
    uint8_t ammunitionSubtype;  // 97
    int32_t concealment;        // 98
    uint8_t chargePercent;      // 102
    uint8_t stressPercent;      // 103
    uint8_t radiationPercent;   // 104
    uint8_t hullKind;           // 105
    uint8_t playerKind;         // 106
    int16_t nextGate;           // 107: -1 none
    uint8_t missilesLeft;       // 109
};

// The target record, message 6 (51 bytes).
struct TargetInfo {
    char name[30];            // 0
    uint8_t hullPercent;      // 30
    uint8_t partCondition;    // 31: condition percent of the selected target part
    uint8_t partType;         // 32
    uint8_t partIndex;        // 33
    int16_t lockCounter;      // 34: positive acquiring, 0..-47 locking, -48 locked
    int32_t velocity[3];      // 36
    uint8_t docking;          // 48
    uint8_t hitFlag;          // 49
    uint8_t immobilised;      // 50
};

// The cargo scan of the target, message 131 (128 bytes, 255 empty).
struct CargoScan {
    uint8_t types[128];
};

// Slots of the ship-systems record.
constexpr int kSystemsGadgetSlots = 128;
constexpr int kSystemsArmourSlots = 20;
constexpr int kSystemsTypeSlots = 32;  // the first 20 hold the system types, the rest stay 0

// The ship-systems record, message 149 (718 bytes).
struct ShipSystems {
    uint8_t hullPercent;            // 0
    uint8_t avionicsRating;         // 1: best rating of gadget kind 0
    uint8_t scannerRating;          // 2: kind 2
    uint8_t defensiveRating;        // 3: kind 3
    int32_t sensorStrength;         // 4: current value 2
    int32_t value3;                 // 8: current value 3
    uint8_t energyPercent;          // 12
    uint8_t fuelPercent;            // 13
    uint8_t heatPercent;            // 14: at most 125
    uint8_t lifeSupportPercent;     // 15
    uint8_t unused16[4];            // 16: does not travel
    uint8_t gadgetCount;            // 20: at most kSystemsGadgetSlots
    uint8_t gadgetType[kSystemsGadgetSlots];     // 21: low byte of the type
    uint8_t gadgetPower[kSystemsGadgetSlots];    // 149
    uint8_t gadgetState[kSystemsGadgetSlots];    // 277: bit 0 active, bit 1 second state
    uint16_t gadgetAmount[kSystemsGadgetSlots];  // 405
    uint16_t cargoCapacity;         // 661: at most 64000
    uint8_t career;                 // 663
    uint8_t pilotCondition;         // 664: 0..100
    uint8_t toggleByte;             // 665
    uint8_t armourCondition[kSystemsArmourSlots];  // 666
    uint8_t systemTypes[kSystemsTypeSlots];        // 686
};

// Four allegiance entries of an object (12 bytes); values within 0..16383.
struct RelationGroup {
    RelationEntry entries[4];
};

// Hostility flags, message 123 (8 bytes, each travels as its truth).
struct HostilityFlags {
    uint8_t flags[8];
};
#pragma pack(pop)

static_assert(sizeof(ObjectStateRecord) == 64);
static_assert(offsetof(ObjectStateRecord, orientation) == 23);
static_assert(offsetof(ObjectStateRecord, colours) == 44);
static_assert(offsetof(ObjectStateRecord, visibility) == 60);
static_assert(sizeof(UniMicro) == 65);
static_assert(sizeof(ObjectMotion) == 18);
static_assert(sizeof(OwnShipState) == 110);
static_assert(offsetof(OwnShipState, scanRange) == 60);
static_assert(offsetof(OwnShipState, ammunition) == 95);
static_assert(offsetof(OwnShipState, missilesLeft) == 109);
static_assert(sizeof(TargetInfo) == 51);
static_assert(sizeof(CargoScan) == 128);
static_assert(offsetof(ShipSystems, gadgetCount) == 20);
static_assert(offsetof(ShipSystems, gadgetAmount) == 405);
static_assert(offsetof(ShipSystems, toggleByte) == 665);
static_assert(sizeof(ShipSystems) == 718);
static_assert(sizeof(RelationGroup) == 12);
static_assert(sizeof(HostilityFlags) == 8);

// Whether an object kind always sends its position absolutely (its replication option byte).
using KindSendsAbsolute = bool (*)(uint8_t kind);

// Object state, message 5: the id as a raw 16-bit value, then the first 64 bytes of the entry
// against the copy last sent. Position components go as 16-bit signed changes when the kind
// does not send absolutely and positionIsChange is set, else as 32 bits; null sendsAbsolute
// means no kind does. Sender and receiver must use the same rule.
void EncodeGalObjState(COMM_HANDLE& handle, const ObjectStateRecord& record, const ObjectStateRecord& previous,
                       KindSendsAbsolute sendsAbsolute);
// Reads the bit-packed part into the receiver's entry (the caller has read the id to find it).
int DecodeGalObjState(COMM_HANDLE& handle, UniMicro& record, KindSendsAbsolute sendsAbsolute);

// The motion record, non-zero.
void EncodeGalObjMotion(COMM_HANDLE& handle, const ObjectMotion& motion);
int DecodeGalObjMotion(COMM_HANDLE& handle, ObjectMotion& motion);

// Model-state blocks: a 76-byte header whose int32 at 72 counts the part entries (at most 31)
// that follow, 24 bytes each (six floats).
constexpr int kModelStateHeaderBytes = 76;
constexpr int kModelPartBytes = 24;
constexpr int kModelStateMaxParts = 31;
constexpr int kModelStatePartCountOffset = 72;
// Bytes of a block with that many parts.
constexpr int ModelStateBytes(int parts) { return kModelStateHeaderBytes + parts * kModelPartBytes; }
// The part count held by a block's header.
int32_t ModelStatePartCount(const uint8_t* block);

// The header, then each part entry of the block, against the previous copy of the same size
// (null: zeros). A part count outside 0..31 in our own block is fatal.
void EncodeModelState(COMM_HANDLE& handle, const uint8_t* block, const uint8_t* previous);
void EncodeModelStateHeader(COMM_HANDLE& handle, const uint8_t* header, const uint8_t* previous);
void EncodeModelPartState(COMM_HANDLE& handle, const uint8_t* part, const uint8_t* previous);
// Read a header or one part entry into the receiver's copy.
int DecodeModelStateHeader(COMM_HANDLE& handle, uint8_t* header);
int DecodeModelPartState(COMM_HANDLE& handle, uint8_t* part);
// Read as many part entries as the block's header (already decoded) says. A count that the
// block of blockBytes cannot hold refuses the record (-1, nothing read or written).
int DecodeModelPartStates(COMM_HANDLE& handle, uint8_t* block, int blockBytes);

// Own ship, message 2.
void EncodeOwnShipState(COMM_HANDLE& handle, const OwnShipState& record, const OwnShipState& previous);
int DecodeOwnShipState(COMM_HANDLE& handle, OwnShipState& record);

// Target, message 6. The lock counter travels in 9 bits, sign-extended (-256..255; the sender
// keeps it in range). A name without its closing zero refuses the record.
void EncodeTargetInfo(COMM_HANDLE& handle, const TargetInfo& record, const TargetInfo& previous);
int DecodeTargetInfo(COMM_HANDLE& handle, TargetInfo& record);

// Cargo scan, message 131.
void EncodeCargoScan(COMM_HANDLE& handle, const CargoScan& record, const CargoScan& previous);
int DecodeCargoScan(COMM_HANDLE& handle, CargoScan& record);

// Ship systems, message 149. A gadget count above the slots refuses the record.
void EncodeSystemStates(COMM_HANDLE& handle, const ShipSystems& record, const ShipSystems& previous);
int DecodeSystemStates(COMM_HANDLE& handle, ShipSystems& record);

// One allegiance group, non-zero, either direction.
void EncodeRelationGroup(COMM_HANDLE& handle, const RelationGroup& group);
int DecodeRelationGroup(COMM_HANDLE& handle, RelationGroup& group);

// Hostility flags, message 123; the reader gets each flag as 0 or 1.
void EncodeHostilityFlags(COMM_HANDLE& handle, const HostilityFlags& flags);
int DecodeHostilityFlags(COMM_HANDLE& handle, HostilityFlags& flags);
