/*
 * Describes the base, price, stock and list records as field tables and gives each an encode and
 * decode pair over the shared codec. Rows are NonZero or FlagOnly and the encoders pass no
 * previous copy, so a message stands alone and does not depend on what was sent before. Records
 * with a name send it first as text, outside the table, and the decoder must read in that order.
 * Decoders return 0, or -1 when the name cannot be read or the handle has overrun.
 */
#include "netgame/records/base_records.h"

#include "netgame/comm_handle.h"
#include "netgame/records/record_tables.h"

namespace {

constexpr FieldMode NZ = FieldMode::NonZero;
constexpr FieldMode FO = FieldMode::FlagOnly;
constexpr FieldCode P = FieldCode::Plain;
constexpr FieldCode B = FieldCode::Bytes;
constexpr FieldCode F32 = FieldCode::Float32;

// The overrun is tested once, after the whole record, so on -1 the record has already been changed
// and should not be used.
int Result(COMM_HANDLE& handle) { return handle.Overrun() ? -1 : 0; }

// --- Base entry, armour state, base block --------------------------------------------------------

constexpr RecordField kBaseEntryFields[] = {
    {0, 4, 32, NZ, P},
    {34, 4, 32, NZ, P},
    {38, 4, 32, NZ, P},
    {52, 1, 8, NZ, P},
    {53, 4, 32, NZ, P},
    {57, 1, 8, NZ, P},
    {42, kBaseEntryFlags, 0, NZ, B},
    {58, 1, 8, NZ, P},
    {59, 4, 32, NZ, P},
};
// Values travel in row order, not offset order: the byte array at 42 follows the byte at 57. Bytes
// 4 to 33 have no row, and the name goes separately. Nine flags need two group bits.
QV_RECORD_LAYOUT(kBaseEntryLayout, "BaseEntry", 63, 9, kBaseEntryFields);
static_assert(kBaseEntryLayout.GroupBits() == 2);

constexpr RecordField kArmourStateFields[] = {
    {0, kArmourSlots, 0, NZ, B},
    {kArmourSlots, kArmourSlots, 0, NZ, B},
};
// Each array has one flag, so a single non-zero slot sends the whole array.
QV_RECORD_LAYOUT(kArmourStateLayout, "ArmorState", 40, 2, kArmourStateFields);

constexpr FieldTable<291> BuildBaseBlockFields() {
    FieldTable<291> t;
    // The rows must come to exactly 291: 2 + 256 + 8 + 2 + 8 + 9 + 4 + 2. Bytes 0 to 127 and 1266
    // to 1291 have no row, so they are not sent and a decode leaves them as they were.
    size_t at = 0;
    // Only 6 bits travel, so the value must stay within 0 to 63; 64 would arrive as 0.
    t.f[at++] = {128, 1, 6, NZ, P};
    t.f[at++] = {129, 1, 6, NZ, P};
    AddFieldRun(t, at, 130, 256, 4, 4, 32, NZ, P);   // gadget stock
    AddFieldRun(t, at, 1154, 8, 4, 4, 32, NZ, P);    // armour stock
    t.f[at++] = {1186, 4, 32, NZ, P};
    t.f[at++] = {1190, 4, 32, NZ, P};
    AddFieldRun(t, at, 1194, 8, 4, 4, 32, NZ, P);
    AddFieldRun(t, at, 1226, 9, 4, 4, 32, NZ, P);
    // Each of these costs just its flag, so any non-zero byte arrives as 1.
    AddFieldRun(t, at, 1262, 4, 1, 1, 0, FO, P);     // hatch requests
    t.f[at++] = {1292, 1, 6, NZ, P};
    t.f[at++] = {1293, 1, 0, FO, P};
    return t;
}
constexpr FieldTable<291> kBaseBlockTable = BuildBaseBlockFields();
QV_RECORD_LAYOUT(kBaseBlockLayout, "BaseBlock", kBaseBlockSize, 291, kBaseBlockTable.f);
static_assert(kBaseBlockLayout.GroupBits() == 37);
// The row offsets are plain numbers, so these two checks stop the build if either member moves
// away from its row.
static_assert(offsetof(BaseBlock, marketOther) == 1186 && offsetof(BaseBlock, quarantine) == 1293);

// --- Prices and stock ----------------------------------------------------------------------------

constexpr FieldTable<512> BuildGadgetPriceFields() {
    FieldTable<512> t;
    size_t at = 0;
    AddFieldRun(t, at, 0, kPricedGadgetTypes, 4, 4, 32, NZ, P);
    // This run is compared as floats, so -0.0 counts as zero, is not sent and arrives as 0.0.
    AddFieldRun(t, at, 4 * kPricedGadgetTypes, kPricedGadgetTypes, 4, 4, 32, NZ, F32);
    return t;
}
constexpr FieldTable<512> kGadgetPriceTable = BuildGadgetPriceFields();
// 2048 bytes is exactly kMaxRecordBytes, so another run of fields would fail the table check.
QV_RECORD_LAYOUT(kGadgetPriceLayout, "GadgetPrices", 2048, 512, kGadgetPriceTable.f);
static_assert(kGadgetPriceLayout.GroupBits() == 64);

constexpr RecordField kArmourPriceFields[] = {
    {0, 4, 32, NZ, P},
    {4, 4, 32, NZ, F32},
};
QV_RECORD_LAYOUT(kArmourPriceLayout, "ArmorPrice", 8, 2, kArmourPriceFields);

constexpr RecordField kBayFields[] = {
    {30, 2, 16, NZ, P},
    {32, 2, 16, NZ, P},
    {34, 1, 8, NZ, P},
    {35, 1, 8, NZ, P},
    {36, 1, 8, NZ, P},
    {37, 2, 16, NZ, P},
    {39, 2, 16, NZ, P},
};
// Fields may sit at odd offsets such as 37; the codec moves them byte by byte or with memcpy, so
// they need no alignment.
QV_RECORD_LAYOUT(kBayLayout, "BayRecord", 41, 7, kBayFields);
static_assert(offsetof(BayRecord, pictureX) == 37 && offsetof(BayRecord, pictureY) == 39);

constexpr RecordField kStoredShipFields[] = {
    {30, 4, 32, NZ, P},
    {34, 1, 8, NZ, P},
};
QV_RECORD_LAYOUT(kStoredShipLayout, "StoredShip", 35, 2, kStoredShipFields);

constexpr RecordField kHullStockFields[] = {
    {0, 1, 8, NZ, P},
    {1, 4, 32, NZ, P},
    {5, 4, 32, NZ, F32},
};
QV_RECORD_LAYOUT(kHullStockLayout, "HullStock", 9, 3, kHullStockFields);

constexpr RecordField kItemPriceFields[] = {
    {0, 4, 32, NZ, P},
    {4, 4, 32, NZ, P},
    {8, 4, 32, NZ, F32},
    {12, 4, 32, NZ, P},
};
QV_RECORD_LAYOUT(kItemPriceLayout, "ItemPriceAtBase", 16, 4, kItemPriceFields);

// --- Lists ---------------------------------------------------------------------------------------

constexpr RecordField kNameRecordFields[] = {
    {0, 4, 32, NZ, P},
};
QV_RECORD_LAYOUT(kNameRecordLayout, "NameRecord", 34, 1, kNameRecordFields);

constexpr RecordField kBountyFields[] = {
    {0, 4, 32, NZ, P},
    {4, 4, 32, NZ, P},
};
// Totals of 7 and 0 take 1 group bit, 8 flag bits and 32 value bits: 41 bits, sent as 6 bytes.
QV_RECORD_LAYOUT(kBountyLayout, "BountyTotal", 8, 2, kBountyFields);

}  // namespace

bool RefuseRecordCount(COMM_HANDLE& handle, int64_t count, int capacity) {
    // The count is 64-bit, so a large unsigned 32-bit count stays positive and is refused rather
    // than wrapping. With capacity 8, 8 passes while 9 and -1 are refused.
    if (count >= 0 && count <= capacity && !handle.Overrun()) return false;
    handle.FlagOverrun();
    return true;
}

void EncodeBaseEntry(COMM_HANDLE& handle, const BaseEntry& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kBaseEntryLayout, &record, nullptr);
}

int DecodeBaseEntry(COMM_HANDLE& handle, BaseEntry& record) {
    // If the name fails, the packed fields are not read and keep their old values.
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kBaseEntryLayout, &record);
    return Result(handle);
}

void EncodeArmorState(COMM_HANDLE& handle, const ArmourState& record) {
    EncodeRecord(handle, kArmourStateLayout, &record, nullptr);
}

int DecodeArmorState(COMM_HANDLE& handle, ArmourState& record) {
    DecodeRecord(handle, kArmourStateLayout, &record);
    return Result(handle);
}

void EncodeBaseBlock(COMM_HANDLE& handle, const BaseBlock& block) {
    EncodeRecord(handle, kBaseBlockLayout, &block, nullptr);
}

int DecodeBaseBlock(COMM_HANDLE& handle, BaseBlock& block) {
    DecodeRecord(handle, kBaseBlockLayout, &block);
    return Result(handle);
}

void EncodeGadgetPrices(COMM_HANDLE& handle, const GadgetPrices& record) {
    // With all prices zero the message is just 64 clear group bits, 8 bytes.
    EncodeRecord(handle, kGadgetPriceLayout, &record, nullptr);
}

int DecodeGadgetPrices(COMM_HANDLE& handle, GadgetPrices& record) {
    DecodeRecord(handle, kGadgetPriceLayout, &record);
    return Result(handle);
}

void EncodeArmorPrice(COMM_HANDLE& handle, const ArmourPrice& record) {
    EncodeRecord(handle, kArmourPriceLayout, &record, nullptr);
}

int DecodeArmorPrice(COMM_HANDLE& handle, ArmourPrice& record) {
    DecodeRecord(handle, kArmourPriceLayout, &record);
    return Result(handle);
}

void EncodeBayRecord(COMM_HANDLE& handle, const BayRecord& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kBayLayout, &record, nullptr);
}

int DecodeBayRecord(COMM_HANDLE& handle, BayRecord& record) {
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kBayLayout, &record);
    return Result(handle);
}

void EncodeStoredShip(COMM_HANDLE& handle, const StoredShipEntry& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kStoredShipLayout, &record, nullptr);
}

int DecodeStoredShip(COMM_HANDLE& handle, StoredShipEntry& record) {
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kStoredShipLayout, &record);
    return Result(handle);
}

void EncodeHullStock(COMM_HANDLE& handle, const HullStock& record) {
    EncodeRecord(handle, kHullStockLayout, &record, nullptr);
}

int DecodeHullStock(COMM_HANDLE& handle, HullStock& record) {
    DecodeRecord(handle, kHullStockLayout, &record);
    return Result(handle);
}

void EncodeItemPriceAtBase(COMM_HANDLE& handle, const ItemPriceAtBase& record) {
    EncodeRecord(handle, kItemPriceLayout, &record, nullptr);
}

int DecodeItemPriceAtBase(COMM_HANDLE& handle, ItemPriceAtBase& record) {
    DecodeRecord(handle, kItemPriceLayout, &record);
    return Result(handle);
}

void EncodeNameRecord(COMM_HANDLE& handle, const NameRecord& record) {
    SendTextField(handle, record.name);
    EncodeRecord(handle, kNameRecordLayout, &record, nullptr);
}

int DecodeNameRecord(COMM_HANDLE& handle, NameRecord& record) {
    if (!ReceiveTextField(handle, record.name)) return -1;
    DecodeRecord(handle, kNameRecordLayout, &record);
    return Result(handle);
}

void EncodeBountyTotal(COMM_HANDLE& handle, const BountyTotal& record) {
    EncodeRecord(handle, kBountyLayout, &record, nullptr);
}

int DecodeBountyTotal(COMM_HANDLE& handle, BountyTotal& record) {
    // An unset flag stores 0, so a total left over from an earlier decode does not survive.
    DecodeRecord(handle, kBountyLayout, &record);
    return Result(handle);
}
