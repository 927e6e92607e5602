#pragma once
// Language text lookup: every word the user sees is looked up by a text identifier in a hashed
// text table of the language archive; a table's archive entry number is its group number.
#include <cstddef>
#include <cstdint>

#include "foundation/drexl.h"

// Table layout: a 20-byte header {i32 bucket count, i32 bucket array offset, i32 (entry count,
// unused by the lookup), i32 entry array offset, i32 string area offset}, offsets counted from
// the end of the header; 36-byte entries {char id[20], i32 text offset, 8 unused bytes, i32 next}.
constexpr int kTextTableHeaderBytes = 20;
constexpr int kTextEntryBytes = 36;
constexpr int kTextIdBytes = 20;
// Identifiers are at most 19 characters (the 20-byte field ends with a zero).
constexpr int kTextIdMaxLength = kTextIdBytes - 1;
// The group of most interface words.
constexpr uint32_t kInterfaceTextGroup = 10106;

// The resource id of a text group (an entry of the language archive).
constexpr uint32_t TextGroupResource(uint32_t group) { return ResourceId(kArchiveLanguage, group); }

// The bucket-chain hash of an identifier: the sum of its bytes as unsigned values.
uint32_t TextIdHash(const char* identifier);

// What a lookup in a table block found.
enum class TextLookupStatus { kFound, kMissing, kMalformed };
struct TextLookupResult {
    TextLookupStatus status;
    const char* text;     // the text inside the table when found, else null
    const char* problem;  // what is wrong with a malformed table, else null
};

// Looks an identifier up in a table of `size` bytes, never reading outside the block. Exact,
// case-sensitive match.
TextLookupResult FindTextInTable(const void* table, size_t size, const char* identifier);

// As FindTextInTable, but a missing identifier is fatal (the identifier as message, caption
// "Cannot find text identifier") and a malformed table is fatal with its problem, captioned
// with `function`.
const char* LookupTextInTable(const void* table, size_t size, const char* identifier,
                              const char* function);

// A pointer to the text inside a table that the caller has requested (resource id group |
// 0x10000) and keeps requested while it uses the pointer.
const char* LookupLanguageText(const void* table, const char* identifier);

// A copy of the text in a new dynamic block (DREXL_Alloc); the caller frees it with DREXL_Free.
// The table is requested for the lookup and released again.
char* GetLanguageText(uint32_t group, const char* identifier);
