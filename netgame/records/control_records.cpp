/*
 * Packs the records a client sends about itself into a message and unpacks them again. Each record
 * has one constexpr field table that its encoder and decoder share, so changing a row changes both
 * directions at once. Names and the password have no rows: they go as strings ahead of the table,
 * and the login record nests the colour and design coders between its strings and its tail.
 * Decoders look for an overrun first and only then test ranges, so a record answered with 0 has
 * passed both.
 */
#include "netgame/records/control_records.h"

#include <cstring>

#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/record_tables.h"

namespace {

constexpr FieldMode NZ = FieldMode::NonZero;
constexpr FieldMode FO = FieldMode::FlagOnly;
constexpr FieldCode P = FieldCode::Plain;
constexpr FieldCode S = FieldCode::Signed;

// Serves the records whose decoders make no range test of their own, where running past the
// message is the only failure left.
int Result(COMM_HANDLE& handle) { return handle.Overrun() ? -1 : 0; }

// Byte defaults compare as signed bytes: 255 is stated as -1.
constexpr int32_t kByte255 = -1;

// Byte 12 has no row, so decoding leaves it as the receiver had it. The throttle at 10 has seven
// bits, which hold 0..127; 255 would not fit and travels as the absent default instead. The six
// signed axes cover -64..63.
constexpr RecordField kControlFields[] = {
    {6, 4, 7, NZ, P},
    {10, 1, 7, NZ, P, 1, kByte255},
    {11, 1, 0, FO, P},
    {13, 1, 0, FO, P},
    {14, 1, 7, NZ, P},
    {0, 1, 7, NZ, S}, {1, 1, 7, NZ, S}, {2, 1, 7, NZ, S},
    {3, 1, 7, NZ, S}, {4, 1, 7, NZ, S}, {5, 1, 7, NZ, S},
};
QV_RECORD_LAYOUT(kControlLayout, "ControlRecord", 15, 11, kControlFields);
static_assert(offsetof(ControlRecord, action) == 6 && offsetof(ControlRecord, lastKey) == 14);

// Bytes 0..59, 65..73 and 86..1045 have no rows because the strings, colours and ship design are
// sent by their own coders. The salt row covers nine bytes, so its closing zero comes from the
// wire too.
constexpr RecordField kLoginTailFields[] = {
    {60, 1, 8, NZ, P},
    {61, 4, 32, NZ, P},
    {74, 2, 16, NZ, P},
    {85, 1, 0, FO, P},
    {1046, 2, 8, NZ, P},
    {1048, 2, 16, NZ, P},
    {1050, 1, 0, FO, P},
    {76, 9, 0, NZ, FieldCode::Bytes},
};
QV_RECORD_LAYOUT(kLoginTailLayout, "LoginRecord", 1051, 8, kLoginTailFields);

constexpr RecordField kColourFields[] = {
    {0, 1, 8, NZ, P},
    {1, 1, 8, NZ, P},
    {2, 1, 8, NZ, P},
};
QV_RECORD_LAYOUT(kColourLayout, "ShipColors", 4, 3, kColourFields);

// Three fixed rows and three for each of the 128 gadget entries make 387. Entry i starts at 30 + 7
// * i: entry 127 starts at 919 and its amount ends at 925, just before the first fixed row at 926.
// The table size has to follow kDesignGadgetSlots.
constexpr FieldTable<387> BuildDesignFields() {
    FieldTable<387> t;
    size_t at = 0;
    t.f[at++] = {926, 1, 8, NZ, P};
    t.f[at++] = {927, 20, 0, NZ, FieldCode::Bytes};
    t.f[at++] = {947, 1, 8, NZ, P};
    for (int i = 0; i < kDesignGadgetSlots; ++i) {
        const uint16_t base = static_cast<uint16_t>(30 + 7 * i);
        t.f[at++] = {base, 2, 16, NZ, P};
        t.f[at++] = {static_cast<uint16_t>(base + 2), 1, 8, NZ, P};
        // The last value is the default: an amount of 1 is left out and reads back as 1, while an
        // amount of 0 has to be sent.
        t.f[at++] = {static_cast<uint16_t>(base + 3), 4, 32, NZ, P, 1, 1};
    }
    return t;
}
constexpr FieldTable<387> kDesignTable = BuildDesignFields();
QV_RECORD_LAYOUT(kDesignLayout, "ShipDescription", 948, 387, kDesignTable.f);
static_assert(kDesignLayout.GroupBits() == 49);

constexpr RecordField kGadgetEntryFields[] = {
    {0, 2, 16, NZ, P},
    {2, 1, 8, NZ, P},
    {3, 4, 32, NZ, P, 1, 1},
};
QV_RECORD_LAYOUT(kGadgetEntryLayout, "CompactGadgetEntry", 7, 3, kGadgetEntryFields);

constexpr RecordField kAuxFields[] = {
    {0, 5, 0, NZ, FieldCode::Bytes},
};
QV_RECORD_LAYOUT(kAuxLayout, "AuxKeys", 5, 1, kAuxFields);

// One row for the count and two for each of the 128 entries make 257. Entry i starts at 4 + 3 * i,
// so entry 127 occupies bytes 385..387, the end of the block. Entries beyond the count have rows
// as well.
constexpr FieldTable<257> BuildPowerFields() {
    FieldTable<257> t;
    size_t at = 0;
    t.f[at++] = {0, 4, 32, NZ, P};
    for (int i = 0; i < kPowerEntrySlots; ++i) {
        const uint16_t base = static_cast<uint16_t>(4 + 3 * i);
        t.f[at++] = {base, 2, 16, NZ, P};
        t.f[at++] = {static_cast<uint16_t>(base + 2), 1, 8, NZ, P};
    }
    return t;
}
constexpr FieldTable<257> kPowerTable = BuildPowerFields();
QV_RECORD_LAYOUT(kPowerLayout, "GadgetPowerStates", 388, 257, kPowerTable.f);

// The type is signed and fills 16 bits on the wire, so a negative value can arrive and needs its
// own test.
bool IsGadgetTypeKnown(int16_t type) { return type >= 0 && type < kMaxGadgetTypes; }

// Read a string into a field; a length of -1 or one that does not fit refuses the record.
bool ReceiveField(COMM_HANDLE& handle, char* field, int capacity) {
    // Cleared first so that nothing of an earlier, longer string remains behind a shorter one.
    std::memset(field, 0, static_cast<size_t>(capacity));
    if (ReceiveString(handle, field, capacity) != 0) {
        handle.FlagOverrun();
        return false;
    }
    return true;
}

// The scrambled password as a string of its bytes up to the last non-zero one: a zero byte
// inside the scramble does not end it early.
void SendScrambledPassword(COMM_HANDLE& handle, const char* password) {
    // The bytes 5 0 9 0 0 0 0 0 give n = 3 and send 5 0 9. The trimmed zeros come back because
    // ReceiveField clears the whole field before reading.
    int n = 8;
    while (n > 0 && password[n - 1] == 0) --n;
    SendShort(handle, static_cast<int16_t>(n));
    if (n) handle.Send(password, n);
}

}  // namespace

void EncodeControlRecord(COMM_HANDLE& handle, const ControlRecord& record) {
    EncodeRecord(handle, kControlLayout, &record, nullptr);
}

int DecodeControlRecord(COMM_HANDLE& handle, ControlRecord& record) {
    DecodeRecord(handle, kControlLayout, &record);
    return Result(handle);
}

void EncodeShipColors(COMM_HANDLE& handle, const PaintColour& colour) {
    EncodeRecord(handle, kColourLayout, &colour, nullptr);
}

int DecodeShipColors(COMM_HANDLE& handle, PaintColour& colour) {
    DecodeRecord(handle, kColourLayout, &colour);
    // The table covers three bytes only; without this the fourth would keep its old content and
    // equal colours could differ byte for byte.
    colour.spare = 0;
    return Result(handle);
}

void EncodeCustomShip(COMM_HANDLE& handle, const ShipDescription& design) {
    // One byte longer than the field, so a name that fills all its bytes still ends in a zero for
    // SendString.
    char name[sizeof design.name + 1] = {};
    std::memcpy(name, design.name, sizeof design.name);
    SendString(handle, name);
    EncodeRecord(handle, kDesignLayout, &design, nullptr);
}

int DecodeCustomShip(COMM_HANDLE& handle, ShipDescription& design) {
    if (!ReceiveField(handle, design.name, sizeof design.name)) return -1;
    DecodeRecord(handle, kDesignLayout, &design);
    if (handle.Overrun()) return -1;
    // Both limits are inclusive: 128 gadgets and a hull kind equal to kHullKindCount pass, while
    // an armour kind equal to kArmourKindCount does not.
    if (design.gadgetCount > kDesignGadgetSlots || design.hullKind > kHullKindCount) return RefuseRecord(handle);
    for (uint8_t armour : design.armour)
        if (armour >= kArmourKindCount) return RefuseRecord(handle);  // 0 none, 1..7
    // Goes through all 128 entries, not just the first gadgetCount. A sender must keep a valid
    // type, such as 0, in unused entries, or the whole design is refused.
    for (const CompactGadgetEntry& entry : design.gadgets)
        if (!IsGadgetTypeKnown(entry.type)) return RefuseRecord(handle);
    return 0;
}

void EncodeGadgetEntry(COMM_HANDLE& handle, const CompactGadgetEntry& entry) {
    EncodeRecord(handle, kGadgetEntryLayout, &entry, nullptr);
}

int DecodeGadgetEntry(COMM_HANDLE& handle, CompactGadgetEntry& entry) {
    DecodeRecord(handle, kGadgetEntryLayout, &entry);
    if (handle.Overrun()) return -1;
    if (!IsGadgetTypeKnown(entry.type)) return RefuseRecord(handle);
    return 0;
}

// The order of these steps is the wire order and must stay the same as in DecodeLoginRecord, which
// reads the parts back one after another.
void EncodeLoginRecord(COMM_HANDLE& handle, const LoginRecord& record) {
    char text[31] = {};
    std::memcpy(text, record.shipName, sizeof record.shipName);
    SendString(handle, text);
    std::memset(text, 0, sizeof text);
    std::memcpy(text, record.playerName, sizeof record.playerName);
    SendString(handle, text);
    SendScrambledPassword(handle, record.password);
    for (const PaintColour& colour : record.colours) EncodeShipColors(handle, colour);
    EncodeCustomShip(handle, record.ship);
    EncodeRecord(handle, kLoginTailLayout, &record, nullptr);
}

int DecodeLoginRecord(COMM_HANDLE& handle, LoginRecord& record) {
    if (!ReceiveField(handle, record.shipName, sizeof record.shipName)) return -1;
    if (!ReceiveField(handle, record.playerName, sizeof record.playerName)) return -1;
    if (!ReceiveField(handle, record.password, sizeof record.password)) return -1;
    for (PaintColour& colour : record.colours)
        if (DecodeShipColors(handle, colour) != 0) return -1;
    if (DecodeCustomShip(handle, record.ship) != 0) return -1;
    DecodeRecord(handle, kLoginTailLayout, &record);
    if (handle.Overrun()) return -1;
    // The offset arrives as 16 plain bits in a signed field, so it can be negative as well as too
    // large.
    if (record.scrambleOffset < 0 || record.scrambleOffset > 1023 || record.salt[8] != 0) return RefuseRecord(handle);
    return 0;
}

void EncodeAuxKeys(COMM_HANDLE& handle, const AuxKeyBlock& block) { EncodeRecord(handle, kAuxLayout, &block, nullptr); }

int DecodeAuxKeys(COMM_HANDLE& handle, AuxKeyBlock& block) {
    DecodeRecord(handle, kAuxLayout, &block);
    return Result(handle);
}

void EncodeGadgetPowerStates(COMM_HANDLE& handle, const GadgetPowerBlock& block) {
    EncodeRecord(handle, kPowerLayout, &block, nullptr);
}

int DecodeGadgetPowerStates(COMM_HANDLE& handle, GadgetPowerBlock& block) {
    DecodeRecord(handle, kPowerLayout, &block);
    if (handle.Overrun()) return -1;
    // Must come before the loop, which uses the count as its bound into entries.
    if (block.count < 0 || block.count > kPowerEntrySlots) return RefuseRecord(handle);
    // Only entries in use are tested, unlike the gadgets of a design: with a count of 2, entries
    // 2..127 may hold any index.
    for (int32_t i = 0; i < block.count; ++i)
        if (block.entries[i].index < 0 || block.entries[i].index >= kDesignGadgetSlots) return RefuseRecord(handle);
    return 0;
}
