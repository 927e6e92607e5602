/*
 * Raw platform answers become values callers can use directly: a processor name, a file size that
 * is not negative, a free-space figure that fits 32 bits. GetCPUName queries the processor and
 * passes the register values to CpuNameFromId, which asks the hardware nothing and so also works
 * on values made up by a caller. The binding repair edits its table in place, and the record
 * comparison keeps no state, as a sort callback should.
 */
#include "foundation/system_helpers.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/settings.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr int kNameRecordBytes = 34, kNameRecordTextAt = 4;

const char* IntelName(int family, int model) {
    if (family == 5) return "Pentium";
    if (family == 6 && model == 1) return "Pentium Pro";
    if (family == 6 && (model == 3 || model == 5)) return "Pentium II";
    if (family == 6 && model == 6) return "Celeron";
    return "Intel";
}

const char* AmdName(int family, int model) {
    if (family == 4) return "AMD Am5x86";
    if (family != 5) return "AMD unknown";
    if (model <= 3) return "AMD K5";
    if (model == 6 || model == 7) return "AMD K6";
    if (model == 8) return "AMD K6-2";
    if (model == 9) return "AMD K6-3";
    return "AMD unknown";
}

}  // namespace

void CpuNameFromId(const char vendor[12], uint32_t signature, uint32_t features, bool hasExtended,
                   uint32_t extendedFeatures, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    // The byte family x 16 + model of the signature.
    const int family = static_cast<int>((signature >> 8) & 0xF), model = static_cast<int>((signature >> 4) & 0xF);
    const char* name = "----";
    bool amd = false;
    if (std::memcmp(vendor, "GenuineIntel", 12) == 0) {
        name = IntelName(family, model);
    } else if (std::memcmp(vendor, "AuthenticAMD", 12) == 0) {
        // Signature 0x58C gives family 5 and model 8, hence "AMD K6-2".
        name = AmdName(family, model);
        amd = true;
    }
    uint32_t flags = features;
    // The extended word replaces the basic one instead of being merged with it, so both bits below
    // then come from one word.
    if (amd && hasExtended) flags = extendedFeatures;
    const bool threeDNow = amd && (flags >> 31 & 1u);
    const bool mmx = (flags >> 23 & 1u) != 0;
    std::snprintf(buffer, size, "%s%s%s", name, threeDNow ? " 3DNOW!" : "", mmx ? " MMX" : "");
}

char* GetCPUName(char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    // r1 and re start at zero because their leaves may not be queried; the naming then sees family
    // 0 and no features.
    uint32_t r0[4], r1[4] = {0, 0, 0, 0}, rx[4], re[4] = {0, 0, 0, 0};
    if (!plat::ProcessorId(0, r0)) {
        std::snprintf(buffer, size, "----");
        return buffer;
    }
    char vendor[12];
    // The vendor text lies in ebx, edx, ecx, so registers 1, 3, 2 of the array; it has no
    // terminating zero.
    std::memcpy(vendor, &r0[1], 4);
    std::memcpy(vendor + 4, &r0[3], 4);
    std::memcpy(vendor + 8, &r0[2], 4);
    if (r0[0] >= 1) plat::ProcessorId(1, r1);
    const bool extended = plat::ProcessorId(0x80000000u, rx) && rx[0] >= 0x80000001u &&
                          plat::ProcessorId(0x80000001u, re);
    CpuNameFromId(vendor, r1[0], r1[3], extended, re[3], buffer, size);
    return buffer;
}

int64_t FileSizeByName(const char* name) {
    if (!name) return 0;
    const int64_t size = plat::FileSize(name);
    return size < 0 ? 0 : size;
}

uint64_t FreeDiskBytes() { return plat::FreeDiskSpace("."); }

uint32_t FreeDiskBytes32() {
    const uint64_t bytes = FreeDiskBytes();
    // A plain cast would wrap: 5 GB free would read as 1 GB.
    return bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(bytes);
}

void FixControlBindings(uint8_t* table) {
    if (!table) return;
    for (int i = 0; i < kBindingCount; ++i) {
        uint8_t* b = table + i * kBindingBytes;
        if (b[0] == 254) b[0] = 208;
        if (b[2] == 254) b[2] = 208;
    }
}

void FixControlBindings() { FixControlBindings(LiveSettings().bindings); }

int CompareNameRecords(const void* a, const void* b) {
    const auto* x = static_cast<const uint8_t*>(a) + kNameRecordTextAt;
    const auto* y = static_cast<const uint8_t*>(b) + kNameRecordTextAt;
    for (int i = 0; i < kNameRecordBytes - kNameRecordTextAt; ++i) {
        // Testing for a difference before the end puts "Ann" ahead of "Anna", since 0 is below
        // 'a'.
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
        if (x[i] == 0) break;
    }
    return 0;
}
