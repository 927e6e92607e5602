// SDL scancodes to set-1 codes and the direct-input form used by the binding files.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <set>

#include "platform/keys.h"

namespace {

// Checks the key translation both ways, by a table of known keys and by a sweep over the
// scancodes. Each row goes from scancode to set-1 code and extended flag, from those to the
// one-byte direct code, and from that byte back to the scancode it began with. The sweep then
// shows that the way back is unambiguous, with one stated exception, and the remaining test pins
// down what stands for no key.
struct KeyCase {
    SDL_Scancode sdl;
    uint8_t code;
    bool extended;
    uint8_t direct;
};

// In each row the direct code is the set-1 code, plus 0x80 when the key is extended: KP_ENTER is
// 0x1C extended, so 0x1C + 0x80 = 0x9C. Keypad 8 and Up share 0x48 and differ only by that bit.
const KeyCase kCases[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false, 0x01},   {SDL_SCANCODE_1, 0x02, false, 0x02},
    {SDL_SCANCODE_0, 0x0B, false, 0x0B},        {SDL_SCANCODE_Q, 0x10, false, 0x10},
    {SDL_SCANCODE_A, 0x1E, false, 0x1E},        {SDL_SCANCODE_Z, 0x2C, false, 0x2C},
    {SDL_SCANCODE_RETURN, 0x1C, false, 0x1C},   {SDL_SCANCODE_KP_ENTER, 0x1C, true, 0x9C},
    {SDL_SCANCODE_LCTRL, 0x1D, false, 0x1D},    {SDL_SCANCODE_RCTRL, 0x1D, true, 0x9D},
    {SDL_SCANCODE_LALT, 0x38, false, 0x38},     {SDL_SCANCODE_RALT, 0x38, true, 0xB8},
    {SDL_SCANCODE_SPACE, 0x39, false, 0x39},    {SDL_SCANCODE_F1, 0x3B, false, 0x3B},
    {SDL_SCANCODE_F10, 0x44, false, 0x44},      {SDL_SCANCODE_F11, 0x57, false, 0x57},
    {SDL_SCANCODE_F12, 0x58, false, 0x58},      {SDL_SCANCODE_KP_8, 0x48, false, 0x48},
    {SDL_SCANCODE_UP, 0x48, true, 0xC8},        {SDL_SCANCODE_DOWN, 0x50, true, 0xD0},
    {SDL_SCANCODE_LEFT, 0x4B, true, 0xCB},      {SDL_SCANCODE_RIGHT, 0x4D, true, 0xCD},
    {SDL_SCANCODE_HOME, 0x47, true, 0xC7},      {SDL_SCANCODE_END, 0x4F, true, 0xCF},
    {SDL_SCANCODE_PAGEUP, 0x49, true, 0xC9},    {SDL_SCANCODE_PAGEDOWN, 0x51, true, 0xD1},
    {SDL_SCANCODE_INSERT, 0x52, true, 0xD2},    {SDL_SCANCODE_DELETE, 0x53, true, 0xD3},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true, 0xB5}, {SDL_SCANCODE_KP_MULTIPLY, 0x37, false, 0x37},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false, 0x45}, {SDL_SCANCODE_PAUSE, 0x45, true, 0xC5},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true, 0xB7},   {SDL_SCANCODE_LGUI, 0x5B, true, 0xDB},
};

TEST(ScancodeToSet1, MapsMainAndExtendedKeys) {
    for (const KeyCase& c : kCases) {
        const plat::Set1Key k = plat::ScancodeToSet1(c.sdl);
        EXPECT_EQ(k.code, c.code) << "scancode " << c.sdl;
        EXPECT_EQ(k.extended, c.extended) << "scancode " << c.sdl;
        EXPECT_EQ(plat::DirectCode(k), c.direct) << "scancode " << c.sdl;
        EXPECT_EQ(plat::DirectCodeToScancode(c.direct), c.sdl) << "direct code " << int(c.direct);
    }
}

TEST(ScancodeToSet1, UnknownAndOutOfRangeGiveNoCode) {
    // Code 0 means no key. Plain numbers are accepted too, so negative ones and SDL_NUM_SCANCODES,
    // one past the last valid index, must also give it.
    EXPECT_EQ(plat::ScancodeToSet1(SDL_SCANCODE_UNKNOWN).code, 0);
    EXPECT_EQ(plat::ScancodeToSet1(-5).code, 0);
    EXPECT_EQ(plat::ScancodeToSet1(SDL_NUM_SCANCODES).code, 0);
    EXPECT_EQ(plat::ScancodeToSet1(100000).code, 0);
    EXPECT_EQ(plat::DirectCodeToScancode(0x00), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(plat::DirectCodeToScancode(0xFF), SDL_SCANCODE_UNKNOWN);
}

TEST(ScancodeToSet1, EveryDirectCodeIsUsedByOneScancodeOnly) {
    // Two keys with one direct code would be indistinguishable in a binding file.
    std::set<uint8_t> seen;
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        const plat::Set1Key k = plat::ScancodeToSet1(sc);
        if (k.code == 0) continue;
        const uint8_t direct = plat::DirectCode(k);
        // Leaves the loop body before the insert and the way back, so a second key on 0x2B is
        // tolerated here alone.
        if (sc == SDL_SCANCODE_NONUSHASH) {  // the ISO key in the backslash position
            EXPECT_EQ(direct, 0x2B);
            continue;
        }
        EXPECT_TRUE(seen.insert(direct).second) << "direct code " << int(direct) << " twice";
        EXPECT_EQ(plat::DirectCodeToScancode(direct), sc);
    }
    // Without this the sweep would also pass if each scancode gave code 0 and was skipped.
    EXPECT_GT(seen.size(), 100u);
}

}  // namespace
