#pragma once
// A reference writer of non-zero records, written straight from the wire form (names as
// strings, group bits, the non-zero flag bytes, then each sent value least significant bit
// first), and a randomised round trip that checks a record codec against it: the encoder's
// bytes equal the reference's, the decoder gives back every listed field (absent ones as their
// default) and leaves every byte the table does not list as the receiver had it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "netgame/comm_handle.h"
#include "netgame/tests/support_net.h"

namespace record_reference {

using Bytes = std::vector<uint8_t>;

// A name as the wire holds it: its length in two bytes, then its characters.
inline Bytes Text(const char* s) {
    Bytes b{static_cast<uint8_t>(std::strlen(s)), 0};
    b.insert(b.end(), s, s + std::strlen(s));
    return b;
}

// The bytes of a, then those of b.
inline Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

enum class Kind { Value, Flag, Float, FloatWhole, Block };

struct RefField {
    uint16_t offset;
    uint16_t size;  // bytes of the field (the block's length)
    uint8_t bits;   // Value and FloatWhole widths
    Kind kind;
    int32_t absent = 0;  // Value: the default
};

struct RefRecord {
    const char* name;
    size_t size;
    int flagCount;                 // F
    std::vector<uint16_t> names;   // 30-byte text fields sent first, in order
    // The fields of a record (most records: always the same).
    std::function<std::vector<RefField>(const uint8_t*)> fields;
    std::function<void(COMM_HANDLE&, const uint8_t*)> encode;
    std::function<int(COMM_HANDLE&, uint8_t*)> decode;
};

inline std::function<std::vector<RefField>(const uint8_t*)> Fixed(std::vector<RefField> f) {
    return [f](const uint8_t*) { return f; };
}

inline uint32_t Load(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

inline int32_t LoadSigned(const uint8_t* p, int n) {
    const uint32_t v = Load(p, n);
    return n == 1 ? static_cast<int8_t>(v) : n == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
}

inline void Store(uint8_t* p, int n, uint32_t v) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline float LoadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline uint32_t Whole(float v, int bits) {
    const float top = static_cast<float>((1u << bits) - 1);
    if (!(v > 0.0f)) return 0;
    return v >= top ? static_cast<uint32_t>(top) : static_cast<uint32_t>(v);
}

struct BitWriter {
    Bytes out;
    int bit = 0;
    void Put(int n, uint64_t v) {
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit % 8 == 0) out.push_back(0);
            if ((v >> i) & 1) out.back() = static_cast<uint8_t>(out.back() | (1u << (bit % 8)));
        }
    }
};

inline bool IsSent(const RefField& f, const uint8_t* rec) {
    const uint8_t* p = rec + f.offset;
    switch (f.kind) {
        case Kind::Value: return LoadSigned(p, f.size) != f.absent;
        case Kind::Float:
        case Kind::FloatWhole: return LoadFloat(p) != 0.0f;
        case Kind::Flag:
        case Kind::Block:
            for (int i = 0; i < f.size; ++i)
                if (p[i]) return true;
            return false;
    }
    return false;
}

// The wire bytes of the record as the wire form gives them.
inline Bytes ReferenceBytes(const RefRecord& r, const uint8_t* rec) {
    Bytes wire;
    for (uint16_t at : r.names) {
        const size_t n = strnlen(reinterpret_cast<const char*>(rec + at), 29);
        wire.push_back(static_cast<uint8_t>(n));
        wire.push_back(0);
        wire.insert(wire.end(), rec + at, rec + at + n);
    }
    const std::vector<RefField> fields = r.fields(rec);
    const int groups = (r.flagCount + 7) / 8;
    std::vector<uint8_t> flags(static_cast<size_t>(groups), 0);
    BitWriter values;
    for (size_t i = 0; i < fields.size(); ++i) {
        const RefField& f = fields[i];
        if (!IsSent(f, rec)) continue;
        flags[i / 8] = static_cast<uint8_t>(flags[i / 8] | (1u << (i % 8)));
        const uint8_t* p = rec + f.offset;
        switch (f.kind) {
            case Kind::Value: values.Put(f.bits, Load(p, f.size) & (f.bits == 32 ? ~0u : (1u << f.bits) - 1)); break;
            case Kind::Float: values.Put(32, Load(p, 4)); break;
            case Kind::FloatWhole: values.Put(f.bits, Whole(LoadFloat(p), f.bits)); break;
            case Kind::Block:
                for (int b = 0; b < f.size; ++b) values.Put(8, p[b]);
                break;
            case Kind::Flag: break;
        }
    }
    BitWriter out;
    for (int g = 0; g < groups; ++g) out.Put(1, flags[static_cast<size_t>(g)] != 0);
    for (int g = 0; g < groups; ++g)
        if (flags[static_cast<size_t>(g)]) out.Put(8, flags[static_cast<size_t>(g)]);
    for (int b = 0; b < values.bit; ++b) out.Put(1, (values.out[static_cast<size_t>(b / 8)] >> (b % 8)) & 1);
    wire.insert(wire.end(), out.out.begin(), out.out.end());
    return wire;
}

// What a receiver whose record was all `sentinel` holds after reading rec.
inline Bytes ExpectedAfterReading(const RefRecord& r, const uint8_t* rec, uint8_t sentinel) {
    Bytes e(r.size, sentinel);
    for (uint16_t at : r.names) {
        std::memset(e.data() + at, 0, 30);
        std::memcpy(e.data() + at, rec + at, strnlen(reinterpret_cast<const char*>(rec + at), 29));
    }
    for (const RefField& f : r.fields(rec)) {
        uint8_t* p = e.data() + f.offset;
        const uint8_t* q = rec + f.offset;
        const bool sent = IsSent(f, rec);
        switch (f.kind) {
            case Kind::Value:
                if (sent) Store(p, f.size, Load(q, f.size) & (f.bits == 32 ? ~0u : (1u << f.bits) - 1));
                else Store(p, f.size, static_cast<uint32_t>(f.absent));
                break;
            case Kind::Float:
                if (sent) std::memcpy(p, q, 4);
                else std::memset(p, 0, 4);
                break;
            case Kind::FloatWhole: {
                const float v = sent ? static_cast<float>(Whole(LoadFloat(q), f.bits)) : 0.0f;
                std::memcpy(p, &v, 4);
                break;
            }
            case Kind::Block:
                std::memcpy(p, q, f.size);  // all zero when absent
                break;
            case Kind::Flag:
                std::memset(p, 0, f.size);
                p[0] = sent ? 1 : 0;
                break;
        }
    }
    return e;
}

// A random record: names short texts with junk after their zero, each field zero, its default
// or a value within its width, every other byte junk. `shape` runs before the fields are filled
// (it may pick which fields there are) and again after (so that what it set stays).
inline Bytes RandomRecord(const RefRecord& r, Random15& random, const std::function<void(uint8_t*)>& shape = nullptr) {
    Bytes rec(r.size);
    for (uint8_t& b : rec) b = static_cast<uint8_t>(random.Next());
    if (shape) shape(rec.data());
    for (uint16_t at : r.names) {
        const int n = random.Next() % 30;
        for (int i = 0; i < n; ++i) rec[at + static_cast<size_t>(i)] = static_cast<uint8_t>('A' + random.Next() % 26);
        rec[at + static_cast<size_t>(n)] = 0;
    }
    for (const RefField& f : r.fields(rec.data())) {
        uint8_t* p = rec.data() + f.offset;
        const int pick = random.Next() % 4;
        switch (f.kind) {
            case Kind::Value: {
                uint32_t v = static_cast<uint32_t>(random.Next()) | static_cast<uint32_t>(random.Next()) << 15 |
                             static_cast<uint32_t>(random.Next()) << 30;
                if (f.bits < 32) v &= (1u << f.bits) - 1;
                if (pick == 0) v = 0;
                if (pick == 1) v = static_cast<uint32_t>(f.absent);
                Store(p, f.size, v);
                break;
            }
            case Kind::Float: {
                uint32_t v = static_cast<uint32_t>(random.Next()) | static_cast<uint32_t>(random.Next()) << 17;
                if (pick == 0) v = 0;
                if (pick == 1) v = 0x80000000u;  // -0.0
                Store(p, 4, v);
                break;
            }
            case Kind::FloatWhole: {
                const float choices[] = {0.0f, -0.0f, 1.0f, 255.0f, 254.75f, 300.0f, -4.0f, 0.5f, 17.0f};
                const float v = choices[random.Next() % 9];
                std::memcpy(p, &v, 4);
                break;
            }
            case Kind::Block:
                if (pick == 0) std::memset(p, 0, f.size);
                break;
            case Kind::Flag:
                if (pick < 2) std::memset(p, 0, f.size);
                break;
        }
    }
    if (shape) shape(rec.data());
    return rec;
}

// Encodes rounds of random records: the bytes must be the reference's; read back into a
// receiver full of sentinel bytes, the record must be what the wire form says.
inline void CheckRoundTrips(const RefRecord& r, int rounds, uint32_t seed,
                            const std::function<void(uint8_t*)>& shape = nullptr) {
    SCOPED_TRACE(r.name);
    ReaderHandle reader;
    COMM_HANDLE& h = reader.h;
    Random15 random(seed);
    for (int round = 0; round < rounds; ++round) {
        const Bytes rec = RandomRecord(r, random, shape);
        r.encode(h, rec.data());
        const Bytes wire = TakeOutgoing(h);
        ASSERT_EQ(wire, ReferenceBytes(r, rec.data())) << "round " << round;
        h.incoming.Put(wire.data(), static_cast<int32_t>(wire.size()));
        const uint8_t sentinel = static_cast<uint8_t>(0xA5 ^ round);
        Bytes got(r.size, sentinel);
        ASSERT_EQ(r.decode(h, got.data()), 0) << "round " << round;
        ASSERT_EQ(h.incoming.Count(), 0) << "round " << round;
        ASSERT_EQ(got, ExpectedAfterReading(r, rec.data(), sentinel)) << "round " << round;
    }
}

// Record wrappers for the table.
template <typename R>
std::function<void(COMM_HANDLE&, const uint8_t*)> Enc(void (*e)(COMM_HANDLE&, const R&)) {
    return [e](COMM_HANDLE& h, const uint8_t* p) {
        R r;
        std::memcpy(&r, p, sizeof r);
        e(h, r);
    };
}

template <typename R>
std::function<int(COMM_HANDLE&, uint8_t*)> Dec(int (*d)(COMM_HANDLE&, R&)) {
    return [d](COMM_HANDLE& h, uint8_t* p) {
        R r;
        std::memcpy(&r, p, sizeof r);
        const int result = d(h, r);
        std::memcpy(p, &r, sizeof r);
        return result;
    };
}

// Runs of alike fields.
inline void AddRun(std::vector<RefField>& f, int first, int count, int step, uint16_t size, uint8_t bits, Kind kind) {
    for (int i = 0; i < count; ++i) f.push_back({static_cast<uint16_t>(first + i * step), size, bits, kind});
}

}  // namespace record_reference
