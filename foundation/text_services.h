#pragma once
// Small text services of the foundation used by the text widgets.
#include <cstdint>

// Displayed characters of a text: printable bytes and line feeds count 1, a byte of 128 or
// more starts a two-byte code counted once, other control bytes count 0.
int32_t CountVisibleChars(const char* text);
// The state of the Num Lock toggle.
bool IsNumLockOn();
