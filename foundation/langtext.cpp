// Hashed language text tables: lookup with every offset and index checked against the block.
#include "foundation/langtext.h"

#include <cstdio>
#include <cstring>

#include "foundation/errors.h"

namespace {

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters.
// Four 0xFF bytes give -1, the mark that ends a chain.
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

TextLookupResult Malformed(const char* problem) {
    return TextLookupResult{TextLookupStatus::kMalformed, nullptr, problem};
}

[[noreturn]] void ReportMissing(const char* identifier) {
    FatalError(identifier, "Cannot find text identifier");
}

}  // namespace

// Order does not count: "AB" and "BA" both give 65 + 66 = 131 and share a chain, so the lookup
// still has to compare identifiers.
uint32_t TextIdHash(const char* identifier) {
    uint32_t sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(identifier); *p; ++p) sum += *p;
    return sum;
}

// Checks the header's offsets first, then walks one bucket's chain, checking each index before its
// entry is read. The identifier must not be null.
TextLookupResult FindTextInTable(const void* table, size_t size, const char* identifier) {
    if (!table || size < size_t(kTextTableHeaderBytes)) return Malformed("shorter than its header");
    const uint8_t* base = static_cast<const uint8_t*>(table);
    const uint8_t* data = base + kTextTableHeaderBytes;
    // Held in 64 bits, like the offsets, so that the sums and products below cannot overflow on
    // extreme header values.
    const int64_t dataSize = int64_t(size) - kTextTableHeaderBytes;
    const int32_t buckets = ReadI32(base);
    const int64_t bucketOff = ReadI32(base + 4);
    const int64_t entryOff = ReadI32(base + 12);
    const int64_t stringOff = ReadI32(base + 16);
    if (buckets <= 0) return Malformed("bucket count not positive");
    if (bucketOff < 0 || bucketOff + 4 * int64_t(buckets) > dataSize)
        return Malformed("bucket array outside the table");
    // An offset equal to dataSize passes, but leaves room for no entries, so the walk rejects
    // whatever index it meets.
    if (entryOff < 0 || entryOff > dataSize) return Malformed("entry array outside the table");
    if (stringOff < 0 || stringOff > dataSize) return Malformed("string area outside the table");
    // Entries that fit between the entry array's start and the end of the block.
    const int64_t entryRoom = (dataSize - entryOff) / kTextEntryBytes;

    const size_t idLength = std::strlen(identifier);
    const uint32_t bucket = TextIdHash(identifier) % uint32_t(buckets);
    int64_t index = ReadI32(data + bucketOff + 4 * int64_t(bucket));
    if (index == -1) return TextLookupResult{TextLookupStatus::kMissing, nullptr, nullptr};
    for (int64_t steps = 0;; ++steps) {
        if (index < 0 || index >= entryRoom) return Malformed("entry index outside the table");
        // A chain without repeats visits at most entryRoom entries; with room for 4, a fifth step
        // means that an entry has come round again.
        if (steps >= entryRoom) return Malformed("entry chain loops");
        // The comparison takes in the closing zero, so "AB" does not match a stored "ABC".
        const uint8_t* entry = data + entryOff + index * kTextEntryBytes;
        // An identifier of 20 or more characters cannot equal a stored one.
        if (idLength < size_t(kTextIdBytes) && std::memcmp(entry, identifier, idLength + 1) == 0) {
            const int64_t textOff = ReadI32(entry + kTextIdBytes);
            const int64_t room = dataSize - stringOff;
            if (textOff < 0 || textOff >= room) return Malformed("text offset outside the table");
            const char* text = reinterpret_cast<const char*>(data + stringOff + textOff);
            // The search stops at the end of the block, so a text that is returned is known to end
            // inside it.
            if (!std::memchr(text, 0, size_t(room - textOff))) return Malformed("text not closed");
            return TextLookupResult{TextLookupStatus::kFound, text, nullptr};
        }
        index = ReadI32(entry + kTextIdBytes + 12);
        if (index == -1) return TextLookupResult{TextLookupStatus::kMissing, nullptr, nullptr};
    }
}

const char* LookupTextInTable(const void* table, size_t size, const char* identifier,
                              const char* function) {
    TextLookupResult r = FindTextInTable(table, size, identifier);
    if (r.status == TextLookupStatus::kFound) return r.text;
    // Does not return, so only a malformed result reaches the message below, where r.problem is
    // set.
    if (r.status == TextLookupStatus::kMissing) ReportMissing(identifier);
    char message[160];
    std::snprintf(message, sizeof message, "Malformed text table (%s) looking up %.40s.", r.problem,
                  identifier);
    FatalError(message, function);
}

const char* LookupLanguageText(const void* table, const char* identifier) {
    // A null table or a size that is not positive is passed on as 0 bytes, which ends as a fatal
    // malformed table.
    int32_t size = table ? DREXL_BlockSize(table) : 0;
    return LookupTextInTable(table, size > 0 ? size_t(size) : 0, identifier, "LookupLanguageText");
}

char* GetLanguageText(uint32_t group, const char* identifier) {
    const void* table = DREXL_RequestResource(TextGroupResource(group));
    int32_t size = table ? DREXL_BlockSize(table) : 0;
    const char* text =
        LookupTextInTable(table, size > 0 ? size_t(size) : 0, identifier, "GetLanguageText");
    size_t length = std::strlen(text);
    // The copy has to be made before the table is released, because text points into the table's
    // block.
    char* copy = static_cast<char*>(DREXL_Alloc(static_cast<int32_t>(length + 1)));
    std::memcpy(copy, text, length + 1);
    DREXL_UnRequest(table);
    return copy;
}
