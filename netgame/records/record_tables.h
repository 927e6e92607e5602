#pragma once
// Helpers for record field tables with long runs of alike fields: a table is built at compile
// time into a fixed array, then declared with QV_RECORD_LAYOUT over its `f` member.
#include <cstddef>
#include <cstring>

#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/record_codec.h"

// A field table of n rows, filled by a constexpr builder.
template <size_t N>
struct FieldTable {
    RecordField f[N] {};
};

// Appends `count` one-component fields, `step` bytes apart from offset `first`.
template <size_t N>
constexpr void AddFieldRun(FieldTable<N>& t, size_t& at, int first, int count, int step, uint16_t size,
                           uint8_t bits, FieldMode mode, FieldCode code, int32_t absent = 0) {
    for (int i = 0; i < count; ++i)
        t.f[at++] = RecordField{static_cast<uint16_t>(first + i * step), size, bits, mode, code, 1, absent};
}

// True when the text field of n bytes holds its closing zero.
inline bool IsTextClosed(const char* text, size_t n) { return std::memchr(text, 0, n) != nullptr; }

// Refuses a record that arrived with an impossible value: the handle is flagged so that the
// message check drops the peer. Returns -1, the decoders' answer for it.
inline int RefuseRecord(COMM_HANDLE& handle) {
    handle.FlagOverrun();
    return -1;
}

// A text field of N bytes as a string: at most N - 1 characters (a field without its zero
// sends its first N - 1).
template <size_t N>
void SendTextField(COMM_HANDLE& handle, const char (&text)[N]) {
    char copy[N] = {};
    std::memcpy(copy, text, N - 1);
    SendString(handle, copy);
}

// Reads a string into a text field of N bytes, closed by its zero. A length of -1, one that
// does not fit the field, or a string cut short refuses the record: the field is left empty and
// the handle flagged. True when the text arrived whole; it ends at its first zero.
template <size_t N>
bool ReceiveTextField(COMM_HANDLE& handle, char (&text)[N]) {
    std::memset(text, 0, N);
    if (ReceiveString(handle, text, static_cast<int>(N)) != 0) {
        std::memset(text, 0, N);
        handle.FlagOverrun();
        return false;
    }
    // A zero inside the string ends the text: nothing after it is kept.
    const size_t length = strnlen(text, N);
    std::memset(text + length, 0, N - length);
    return true;
}
