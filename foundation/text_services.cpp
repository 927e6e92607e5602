#include "foundation/text_services.h"

#include "platform/keyboard_state.h"

int32_t CountVisibleChars(const char* text) {
    if (!text) return 0;
    int32_t n = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p >= 128) {
            ++n;
            if (p[1]) ++p;  // the second byte of the code (a lead byte at the end counts alone)
        } else if (*p >= 32 || *p == '\n') {
            ++n;
        }
    }
    return n;
}

bool IsNumLockOn() { return plat::IsNumLockOn(); }
