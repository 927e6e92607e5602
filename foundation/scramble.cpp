/*
 * Mixes a password block, a salt and eight table bytes by XOR. Both the drawing side and the
 * repeating side go through ScrambleWithResource, which holds the table resource for one call of
 * ScrambleWithTable, so equal password, salt, offset and table give equal bytes.
 */
#include "foundation/scramble.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/random.h"

char g_DefaultLoginPassword[9] = "quorvane";

namespace {

// The table resource is locked only around one computation.
bool ScrambleWithResource(const char* password, int32_t offset, const uint8_t salt[kScrambleBytes],
                          uint8_t out[kScrambleBytes]) {
    // Cleared first, so a missing or short table leaves zeros rather than old bytes.
    std::memset(out, 0, kScrambleBytes);
    const uint32_t id = ResourceId(kArchiveGame, kScrambleTableResource, true);
    const auto* table = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (!table) return false;
    const int32_t size = DREXL_BlockSize(table);
    // The least size is 1023 + 8 = 1031, so with a table that passes, every offset from 0 to 1023
    // has its eight bytes.
    const bool ok = size >= kScrambleTableMinBytes && ScrambleWithTable(table, size, password, offset, salt, out);
    DREXL_UnRequest(table);
    return ok;
}

}  // namespace

void MakePasswordBlock(const char* password, uint8_t out[kScrambleBytes]) {
    const char* source = (password && password[0]) ? password : g_DefaultLoginPassword;
    size_t length = strnlen(source, kScrambleBytes);
    std::memset(out, 0, kScrambleBytes);
    // An empty default leaves the block zeroed; going on would take a remainder by zero.
    if (length == 0) return;
    // "abc" fills the block as "abcabcab".
    for (int i = 0; i < kScrambleBytes; ++i) out[i] = static_cast<uint8_t>(source[static_cast<size_t>(i) % length]);
}

bool ScrambleWithTable(const uint8_t* table, int32_t tableSize, const char* password, int32_t offset,
                       const uint8_t salt[kScrambleBytes], uint8_t out[kScrambleBytes]) {
    std::memset(out, 0, kScrambleBytes);
    // Subtracting from tableSize keeps the test from overflowing, and a table under 8 bytes gives
    // a negative limit that refuses every offset.
    if (!table || offset < 0 || offset > kScrambleOffsetMax || offset > tableSize - kScrambleBytes) return false;
    uint8_t block[kScrambleBytes];
    MakePasswordBlock(password, block);
    for (int i = 0; i < kScrambleBytes; ++i)
        out[i] = static_cast<uint8_t>(block[i] ^ salt[i] ^ table[offset + i]);
    std::memset(block, 0, sizeof block);
    return true;
}

bool ScrambleLoginPassword(const char* password, uint8_t scrambled[kScrambleBytes], int16_t* offset,
                           uint8_t salt[kScrambleBytes]) {
    Random15& random = ClientRandom();
    for (int i = 0; i < kScrambleBytes; ++i) salt[i] = static_cast<uint8_t>(random.Next() & 0xFF);
    const int low = random.Next() & 0xFF;
    const int high = random.Next() & 0xFF;
    // The mask is ten one-bits: low 0x34 and high 0x12 make 0x1234, which is cut to 0x234, or 564.
    const int32_t drawn = (low | (high << 8)) & kScrambleOffsetMax;
    *offset = static_cast<int16_t>(drawn);
    return ScrambleWithResource(password, drawn, salt, scrambled);
}

bool RescrambleLoginPassword(const char* password, uint8_t expected[kScrambleBytes], int32_t offset,
                             const uint8_t salt[kScrambleBytes]) {
    return ScrambleWithResource(password, offset, salt, expected);
}
