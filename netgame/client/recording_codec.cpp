/*
 * Turns fixed-layout records into bit-packed ones and back by walking a table of fields, so both
 * directions share one description of each record. The tables are built and checked at compile
 * time, and EncodeRecording and DecodeRecording interpret them without keeping state between
 * calls. The encoder gathers flags and values in separate buffers, because the flags go first but
 * are known only after the last field, and then joins them. The decoder reads the flags and visits
 * the fields in the same table order. That order, with the widths and defaults, is therefore the
 * stored format: changing a table makes earlier recordings read wrongly.
 */
#include "netgame/client/recording_codec.h"

#include <array>
#include <cstring>

#include "foundation/bitpacker.h"
#include "netgame/codec.h"

namespace {

using C = RecCoding;

// The value reads back zero-extended, so a field stored in 7 bits can return 0 to 127. A negative
// value needs the full width of its field, as -2 in 16 bits does, or SBits.
constexpr RecField Bits(uint16_t off, uint8_t size, uint8_t width, int32_t def = 0) {
    return {off, size, width, C::Bits, def};
}
constexpr RecField SBits(uint16_t off, uint8_t size, uint8_t width) { return {off, size, width, C::SignedBits}; }
constexpr RecField Log(uint16_t off) { return {off, 4, 16, C::Log16}; }
constexpr RecField Raw(uint16_t off, uint8_t size, int32_t def = 0) { return {off, size, 0, C::Raw, def}; }
constexpr RecField Flag(uint16_t off, uint8_t size = 1) { return {off, size, 0, C::Flag}; }
constexpr RecField Always(uint16_t off, uint8_t size) { return {off, size, 0, C::Always}; }

// Mirrors the encoder, which uses up one flag for each field whose coding is not Always.
template <size_t N>
constexpr int FlaggedFields(const std::array<RecField, N>& t) {
    int n = 0;
    for (const RecField& f : t) n += f.coding != C::Always;
    return n;
}

// Lets the codec address a record without bounds tests: each field, and the run behind a FlagRaw,
// must lie inside the record, and the integer codings must have a size that LoadLE and StoreLE can
// handle.
template <size_t N>
constexpr bool FieldsFit(const std::array<RecField, N>& t, size_t size) {
    for (const RecField& f : t) {
        if (f.offset + f.size > size) return false;
        if (f.coding == C::FlagRaw && f.extraOffset + f.extra > size) return false;
        if ((f.coding == C::Bits || f.coding == C::SignedBits) && (f.width == 0 || f.width > 8 * f.size)) return false;
        if ((f.coding == C::Bits || f.coding == C::SignedBits || f.coding == C::Log16 || f.coding == C::Flag) &&
            f.size != 1 && f.size != 2 && f.size != 4)
            return false;
    }
    return true;
}

// The own ship's 828-byte record: 618 flagged fields.
constexpr auto kOwnShip = [] {
    std::array<RecField, 618> t{};
    int i = 0;
    // One add too many would index past entry 617, which a constant expression may not do, so the
    // build stops. One too few leaves a zeroed slot, which counts as Bits of width 0 and is
    // refused by FieldsFit.
    auto add = [&](RecField f) { t[size_t(i++)] = f; };
    add(Log(11));
    add(Log(15));
    add(Log(19));
    add(Bits(124, 1, 7));
    add(Bits(122, 1, 7));
    add(Bits(102, 1, 7, 100));
    add(Log(98));
    add(Bits(49, 1, 7, 1));
    add(Flag(4));
    add(Bits(103, 1, 7));
    add(Bits(123, 1, 7));
    add(Bits(104, 1, 7));
    for (int k = 0; k < 128; ++k) add(Bits(uint16_t(387 + k), 1, 2, 1));
    add(SBits(95, 2, 14));
    add(Log(32));
    add(Log(36));
    add(Log(40));
    add(Log(44));
    add(Flag(30));
    add(Bits(31, 1, 8));
    add(Bits(56, 2, 16));
    add(Bits(97, 1, 3));
    add(Log(60));
    add(Flag(51));
    add(Bits(78, 1, 3));
    add(Bits(50, 1, 3));
    add(Bits(77, 1, 8));
    for (int k = 0; k < 20; ++k) add(Bits(uint16_t(776 + k), 1, 7));
    add(Log(114));
    add(Log(118));
    add(Bits(110, 1, 7, 100));
    add(Bits(125, 1, 7, 100));
    for (int k = 0; k < 32; ++k) add(Bits(uint16_t(796 + k), 1, 7));
    add(Bits(52, 1, 4));
    add(Bits(53, 1, 4));
    for (int k = 0; k < 128; ++k) add(Bits(uint16_t(131 + k), 1, 8));
    for (int k = 0; k < 128; ++k) add(Bits(uint16_t(259 + k), 1, 7));
    for (int k = 0; k < 128; ++k) add(Bits(uint16_t(515 + 2 * k), 2, 16));
    add(Bits(130, 1, 8));
    add(Bits(54, 2, 9));
    // The 12 bytes from offset 65 have no entry of their own, so decoding into a reused record
    // leaves the earlier bytes there when the flag is 0.
    add(RecField{64, 1, 0, C::FlagRaw, 0, 65, 12});
    for (int k = 0; k < 6; ++k) add(SBits(uint16_t(79 + k), 1, 6));
    add(Bits(2, 2, 16));
    add(Bits(111, 1, 7, 100));
    add(Bits(29, 1, 7, 100));
    add(Bits(112, 1, 7, 100));
    add(Bits(113, 1, 7, 100));
    add(Bits(48, 1, 7, 100));
    add(Bits(105, 1, 5));
    add(Bits(106, 1, 7));
    add(Bits(771, 2, 16));
    add(Bits(774, 1, 7));
    add(Bits(107, 2, 16));
    add(Bits(109, 1, 3));
    add(Bits(773, 1, 4));
    return t;
}();
static_assert(FlaggedFields(kOwnShip) == 618 && FieldsFit(kOwnShip, 828));

// A 65-byte mirror entry: 27 flagged fields and the always-stored orientation.
constexpr std::array<RecField, 28> kObject = {
    Bits(2, 1, 7),   Bits(0, 2, 16, -2), Log(11),       Log(15),       Log(19),       Always(23, 6),
    Log(3),          Bits(30, 1, 7),     Log(32),       Flag(40, 2),   Bits(31, 1, 2), Log(7),
    Bits(29, 1, 5),  Bits(36, 2, 16),    Bits(38, 2, 16), Flag(60),    Bits(44, 1, 8), Bits(45, 1, 8),
    Bits(46, 1, 8),  Bits(48, 1, 8),     Bits(49, 1, 8), Bits(50, 1, 8), Bits(52, 1, 8), Bits(53, 1, 8),
    Bits(54, 1, 8),  Flag(56),           Bits(57, 1, 4), Flag(42, 2),
};
static_assert(FlaggedFields(kObject) == 27 && FieldsFit(kObject, 65));

// A model block's 76-byte header: two always-stored 32-byte runs, then three fields.
constexpr std::array<RecField, 5> kModelHeader = {
    Always(40, 32), Always(8, 32), Raw(4, 4, -1), Bits(72, 4, 5), Bits(0, 4, 5),
};
static_assert(FlaggedFields(kModelHeader) == 3 && FieldsFit(kModelHeader, 76));

constexpr std::array<RecField, 6> kModelPart = {
    Raw(0, 4), Raw(4, 4), Raw(8, 4), Raw(12, 4), Raw(16, 4), Raw(20, 4),
};
static_assert(FlaggedFields(kModelPart) == 6 && FieldsFit(kModelPart, 24));

// The 51-byte target display block; names are stored with at most 29 characters.
constexpr std::array<RecField, 12> kTarget = {
    RecField{0, 30, 5, C::Text},
    Bits(30, 1, 7, 100), Bits(31, 1, 7, 100), Bits(32, 1, 7, 100), SBits(33, 1, 7), SBits(34, 2, 9),
    Log(36),             Log(40),             Log(44),             Flag(48),        Flag(49),
    Flag(50),
};
static_assert(FlaggedFields(kTarget) == 12 && FieldsFit(kTarget, 51));

// The offsets follow RecordedSound. Frequency reads back within 20 bits, 0 to 1048575, and volume
// within 8 bits, 0 to 255, although both fields are 32 bits wide.
constexpr std::array<RecField, 13> kSound = {
    Log(0),  Log(4),  Log(8),  Log(12),       Log(16),       Log(20),   Log(24),
    Bits(28, 2, 16), Bits(30, 4, 20), Bits(34, 4, 8), Bits(38, 1, 8), Raw(39, 4), Flag(43, 4),
};
static_assert(FlaggedFields(kSound) == 13 && FieldsFit(kSound, 47));

// Keeps a pointer to the table and not a copy, so the table must live as long as the layout; the
// ones used here are namespace constants.
template <size_t N>
constexpr RecLayout MakeLayout(const char* name, uint16_t size, uint16_t f, uint16_t g, const std::array<RecField, N>& t) {
    return {name, size, f, g, t.data(), static_cast<uint16_t>(N)};
}
// The 618 flags fill bytes 0 to 77, since 617 >> 3 is 77, so the last of the 79 group bits is
// always 0. It still takes its place in the record, and the decoder reads it.
constexpr RecLayout kOwnShipLayout = MakeLayout("own ship", 828, 618, 79, kOwnShip);
constexpr RecLayout kObjectLayout = MakeLayout("object state", 65, 27, 5, kObject);
constexpr RecLayout kModelHeaderLayout = MakeLayout("model header", 76, 3, 1, kModelHeader);
constexpr RecLayout kModelPartLayout = MakeLayout("model part", 24, 6, 1, kModelPart);
constexpr RecLayout kTargetLayout = MakeLayout("target", 51, 12, 2, kTarget);
constexpr RecLayout kSoundLayout = MakeLayout("sound", 47, 13, 2, kSound);
// With too few groups the last flag bytes would not be written, and their fields would read as
// defaults while their values still sat in the stream.
static_assert(kOwnShipLayout.groupBits * 8 >= kOwnShipLayout.flagBits);

// Works byte by byte because fields sit at odd offsets such as 11 and 15, and so that the byte
// order does not depend on the machine. The size must not exceed 4.
uint32_t LoadLE(const uint8_t* p, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

void StoreLE(uint8_t* p, int size, uint32_t v) {
    for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Widens from the field's own size so that the result can be compared with a signed default: the
// bytes FE FF give -2 here, but 65534 from LoadLE.
int32_t LoadSigned(const uint8_t* p, int size) {
    const uint32_t v = LoadLE(p, size);
    if (size == 1) return static_cast<int8_t>(v);
    if (size == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

bool IsZero(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Length of a name field's text, at most `most` characters.
int TextLength(const uint8_t* p, int size, int most) {
    int n = 0;
    while (n < size && n < most && p[n] != 0) ++n;
    return n;
}

// Room for 1024 flags. The loops over groupBits index arrays of this size, so a layout may not
// have more than 128 groups.
constexpr int kFlagBytes = 128;
constexpr int kValueBytes = kMaxRecordingRecordBytes;

}  // namespace

const RecLayout& OwnShipRecordLayout() { return kOwnShipLayout; }
const RecLayout& ObjectStateRecordLayout() { return kObjectLayout; }
const RecLayout& ModelHeaderRecordLayout() { return kModelHeaderLayout; }
const RecLayout& ModelPartRecordLayout() { return kModelPartLayout; }
const RecLayout& TargetRecordLayout() { return kTargetLayout; }
const RecLayout& SoundRecordLayout() { return kSoundLayout; }

int EncodeRecording(const RecLayout& layout, const void* record, uint8_t* out, int room, int* bits) {
    const auto* rec = static_cast<const uint8_t*>(record);
    uint8_t flags[kFlagBytes] = {};
    uint8_t valueBuf[kValueBytes];
    BitPacker values(valueBuf, kValueBytes);
    int flag = 0;
    // Must run once for each flagged field, sent or not, to keep the numbering in step with the
    // decoder. A byte fills from bit 0: flag number 19 is bit 3 of byte 2.
    auto setFlag = [&](bool on) {
        if (on) flags[flag >> 3] = static_cast<uint8_t>(flags[flag >> 3] | (1u << (flag & 7)));
        ++flag;
    };
    // Leaves a closing zero in the 30-byte name field and fits its 5-bit length, which reaches 31.
    const int maxText = 29;
    for (int i = 0; i < layout.fieldCount; ++i) {
        const RecField& f = layout.fields[i];
        const uint8_t* p = rec + f.offset;
        switch (f.coding) {
        case C::Bits:
        case C::SignedBits: {
            // For the own ship's byte at 102, whose default is 100, a value of 100 costs just the
            // flag, while 37 costs the flag and 7 bits.
            const bool sent = LoadSigned(p, f.size) != f.def;
            setFlag(sent);
            if (sent) values.WriteBits(f.width, LoadLE(p, f.size));
            break;
        }
        case C::Log16: {
            // Only 0 packs to code 0, because the mantissa keeps the highest set bit, so a small
            // non-zero number is never taken for an absent one.
            const uint16_t code = PackLogNumber(LoadSigned(p, f.size));
            setFlag(code != 0);
            if (code != 0) values.WriteBits(16, code);
            break;
        }
        case C::Raw: {
            const uint8_t d = static_cast<uint8_t>(f.def);
            bool sent = false;
            // Each byte is held against the same default byte, so the default -1 of the model
            // header's field at 4 means four bytes of FF.
            for (int b = 0; b < f.size; ++b) sent |= p[b] != d;
            setFlag(sent);
            if (sent) values.WriteBytes(8 * f.size, p);
            break;
        }
        case C::Flag:
            setFlag(!IsZero(p, f.size));
            break;
        case C::Always:
            values.WriteBytes(8 * f.size, p);
            break;
        case C::FlagRaw: {
            const bool on = *p != 0;
            setFlag(on);
            if (on) values.WriteBytes(8 * f.extra, rec + f.extraOffset);
            break;
        }
        case C::Text: {
            const int n = TextLength(p, f.size, maxText);
            setFlag(n > 0);
            if (n > 0) {
                values.WriteBits(f.width, static_cast<uint32_t>(n));
                for (int b = 0; b < n; ++b) values.WriteBits(8, p[b]);
            }
            break;
        }
        }
    }
    values.Flush();
    const int valueBits = values.TotalBits();

    // Holds a full value buffer and all flag bytes; the 16 extra bytes are for up to 128 group
    // bits.
    uint8_t outBuf[kValueBytes + kFlagBytes + 16];
    BitPacker o(outBuf, int(sizeof(outBuf)));
    for (int g = 0; g < layout.groupBits; ++g) o.WriteBits(1, flags[g] != 0);
    for (int g = 0; g < layout.groupBits; ++g)
        if (flags[g]) o.WriteBits(8, flags[g]);
    int left = valueBits;
    // The values may start inside a byte, so they are packed again instead of copied: after 5
    // group bits and 2 flag bytes they begin at bit 21. The last step writes just what is left, so
    // 19 value bits go as 8, 8 and 3.
    for (int at = 0; left > 0; ++at) {
        const int n = left < 8 ? left : 8;
        o.WriteBits(n, valueBuf[at]);
        left -= n;
    }
    o.Flush();
    const int bytes = o.Position();
    // The record is finished in a local buffer first, so on failure neither out nor *bits has been
    // touched.
    if (bytes > room) return -1;
    std::memcpy(out, outBuf, size_t(bytes));
    if (bits) *bits += o.TotalBits();
    return bytes;
}

int DecodeRecording(const RecLayout& layout, const uint8_t* in, int available, void* record) {
    auto* rec = static_cast<uint8_t*>(record);
    if (available < 0) return -1;
    // The cast is there because the packer is given a writable pointer; the calls below only read
    // through it.
    BitPacker r(const_cast<uint8_t*>(in), available, available);
    uint8_t flags[kFlagBytes] = {};
    bool groups[kFlagBytes] = {};
    for (int g = 0; g < layout.groupBits; ++g) groups[g] = r.ReadBits(1) != 0;
    // The flag bytes come after the whole run of group bits, hence the second loop. A byte whose
    // group bit is 0 takes no space in the stream.
    for (int g = 0; g < layout.groupBits; ++g) flags[g] = groups[g] ? static_cast<uint8_t>(r.ReadBits(8)) : 0;
    int flag = 0;
    auto nextFlag = [&] {
        const bool on = (flags[flag >> 3] >> (flag & 7)) & 1;
        ++flag;
        return on;
    };
    for (int i = 0; i < layout.fieldCount; ++i) {
        const RecField& f = layout.fields[i];
        uint8_t* p = rec + f.offset;
        switch (f.coding) {
        case C::Bits:
        case C::SignedBits: {
            if (!nextFlag()) {
                // StoreLE keeps the low bytes of the default, so -2 in a 2-byte field becomes FE
                // FF.
                StoreLE(p, f.size, static_cast<uint32_t>(f.def));
                break;
            }
            uint32_t v = r.ReadBits(f.width);
            // Copies the top stored bit upward: with width 6 the bits 111101 read as 61 and become
            // -3. The width test avoids a shift by 32, which is undefined.
            if (f.coding == C::SignedBits && f.width < 32 && ((v >> (f.width - 1)) & 1)) v |= ~0u << f.width;
            StoreLE(p, f.size, v);
            break;
        }
        case C::Log16:
            StoreLE(p, f.size, nextFlag() ? static_cast<uint32_t>(UnpackLogNumber(static_cast<uint16_t>(r.ReadBits(16)))) : 0);
            break;
        case C::Raw:
            if (nextFlag()) r.ReadBytes(8 * f.size, p);
            else std::memset(p, static_cast<uint8_t>(f.def), f.size);
            break;
        case C::Flag:
            StoreLE(p, f.size, nextFlag() ? 1 : 0);
            break;
        case C::Always:
            r.ReadBytes(8 * f.size, p);
            break;
        case C::FlagRaw: {
            const bool on = nextFlag();
            *p = on ? 1 : 0;
            if (on) r.ReadBytes(8 * f.extra, rec + f.extraOffset);
            break;
        }
        case C::Text: {
            std::memset(p, 0, f.size);
            if (!nextFlag()) break;
            // A 5-bit length can say 31, more than a 30-byte name holds. Surplus characters are
            // still read, so that the next field starts at the right bit, but the last byte keeps
            // its zero from the memset.
            const int n = static_cast<int>(r.ReadBits(f.width));
            for (int b = 0; b < n; ++b) {
                const uint8_t c = static_cast<uint8_t>(r.ReadBits(8));
                if (b < f.size - 1) p[b] = c;
            }
            break;
        }
        }
        // Testing after each field ends the loop early on short input, so the fields after that
        // point keep what the caller had in them.
        if (r.Overrun()) return -1;
    }
    return r.Overrun() ? -1 : r.Position();
}
