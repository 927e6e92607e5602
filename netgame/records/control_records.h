#pragma once
// The records a client sends about itself and its ship, most of which also travel the other
// way: the per-frame ControlRecord, the login record, ship colours, ship designs and their
// gadget entries, and the AUX key and gadget power blocks of the engineering screen. All are
// non-zero records: a field travels only when it is not zero (or its stated default).
//
// Decoders answer 0, or -1 when the record ran past the message or arrived with a value that
// does not fit its table (the handle is then flagged and the message check drops the peer).
#include <cstddef>
#include <cstdint>

#include "media/services.h"
#include "universe/services.h"

struct COMM_HANDLE;

// Gadget entries of a ship design.
constexpr int kDesignGadgetSlots = 128;
// Entries of the gadget power block.
constexpr int kPowerEntrySlots = 128;

#pragma pack(push, 1)
// The login record, message 15 after the version byte (1,051 bytes).
struct LoginRecord {
    char shipName[30];          // 0: closed by a zero byte
    char playerName[30];        // 30: closed by a zero byte
    uint8_t career;             // 60
    int32_t money;              // 61: what a new character starts with
    char password[9];           // 65: the 8-byte scrambled password and a zero
    int16_t scrambleOffset;     // 74: 0..1023
    uint8_t salt[9];            // 76: 8 salt bytes and a zero
    uint8_t voiceFlag;          // 85
    PaintColour colours[3];     // 86
    ShipDescription ship;       // 98
    uint16_t team;              // 1046: 0..7, 255 automatic
    uint16_t portrait;          // 1048
    uint8_t returning;          // 1050: the client resumes a stored player
};

// The AUX key block of the engineering screen (5 bytes).
struct AuxKeyBlock {
    uint8_t keys[5];
};

// One gadget's power setting: the index of its gadget entry and its power byte.
struct GadgetPowerEntry {
    int16_t index;
    uint8_t power;
};

// The gadget power block (388 bytes).
struct GadgetPowerBlock {
    int32_t count;  // entries in use, at most kPowerEntrySlots
    GadgetPowerEntry entries[kPowerEntrySlots];
};
#pragma pack(pop)

static_assert(offsetof(LoginRecord, scrambleOffset) == 74);
static_assert(offsetof(LoginRecord, colours) == 86);
static_assert(offsetof(LoginRecord, ship) == 98);
static_assert(offsetof(LoginRecord, team) == 1046);
static_assert(sizeof(LoginRecord) == 1051);
static_assert(sizeof(AuxKeyBlock) == 5);
static_assert(sizeof(GadgetPowerEntry) == 3);
static_assert(sizeof(GadgetPowerBlock) == 388);

// The control record, message 1. The throttle (255 when absent) and last key travel in 7 bits,
// the axes in 7 bits sign-extended; the transmit byte does not travel (the receiver keeps its own).
void EncodeControlRecord(COMM_HANDLE& handle, const ControlRecord& record);
int DecodeControlRecord(COMM_HANDLE& handle, ControlRecord& record);

// The login record: its three strings, colours and ship design, then its non-zero tail. The
// scrambled password goes as a string of its 8 bytes (a zero among them does not cut it). A
// scramble offset outside 0..1023, a salt without its closing zero, a string too long for its
// field or a ship design that does not fit refuses the record.
void EncodeLoginRecord(COMM_HANDLE& handle, const LoginRecord& record);
int DecodeLoginRecord(COMM_HANDLE& handle, LoginRecord& record);

// A colour word: three bytes, non-zero; the fourth reads back 0.
void EncodeShipColors(COMM_HANDLE& handle, const PaintColour& colour);
int DecodeShipColors(COMM_HANDLE& handle, PaintColour& colour);

// A whole ship design: the name as a string, then counts, armour, hull kind and all 128
// gadget entries. Refused on arrival: a name too long for its field, a gadget count above 128,
// a hull kind above kHullKindCount, an armour kind outside 0..kArmourKindCount-1, a gadget type
// outside 0..kMaxGadgetTypes-1.
void EncodeCustomShip(COMM_HANDLE& handle, const ShipDescription& design);
int DecodeCustomShip(COMM_HANDLE& handle, ShipDescription& design);

// One gadget entry: type, bay, amount (1 when absent). A type outside 0..kMaxGadgetTypes-1
// refuses the record.
void EncodeGadgetEntry(COMM_HANDLE& handle, const CompactGadgetEntry& entry);
int DecodeGadgetEntry(COMM_HANDLE& handle, CompactGadgetEntry& entry);

// The AUX key block, as one block of bytes (five zeros when absent).
void EncodeAuxKeys(COMM_HANDLE& handle, const AuxKeyBlock& block);
int DecodeAuxKeys(COMM_HANDLE& handle, AuxKeyBlock& block);

// The gadget power block. A count outside 0..128, or an entry in use whose index lies outside
// 0..127, refuses the record.
void EncodeGadgetPowerStates(COMM_HANDLE& handle, const GadgetPowerBlock& block);
int DecodeGadgetPowerStates(COMM_HANDLE& handle, GadgetPowerBlock& block);
