#pragma once
// PC set-1 keyboard scan codes. Key messages carry the one-byte set-1 code plus an extended
// flag; the binding files and the key tables use the direct-input form, in which an extended
// key is its set-1 code with bit 7 set (cursor up 0xC8, right control 0x9D, ...).
#include <cstdint>

namespace plat {

struct Set1Key {
    uint8_t code = 0;      // set-1 make code, 0 when the key has none
    bool extended = false; // an E0-prefixed key
};

// SDL scancode (SDL_Scancode value) to set-1 code.
Set1Key ScancodeToSet1(int sdlScancode);
// Direct-input code of a set-1 key: code | 0x80 for extended keys.
constexpr uint8_t DirectCode(Set1Key k) { return static_cast<uint8_t>(k.extended ? (k.code | 0x80) : k.code); }
// SDL scancode of a direct-input code, or 0 (SDL_SCANCODE_UNKNOWN).
int DirectCodeToScancode(uint8_t directCode);

}  // namespace plat
