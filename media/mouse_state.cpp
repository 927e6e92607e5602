// The GUI's pointer state: each mouse's own cursor and the shared cursor of the 640x480 screen,
// moved by the scaled motion with the fraction carried to the next read.
#include <algorithm>

#include "media/input_internal.h"

namespace {

int32_t Clamp(int32_t v, int32_t hi) { return std::clamp(v, 0, hi); }

// Moves cursor and free position by the whole pixels of remainder + sum x sens; keeps the rest.
void Step(int32_t& cursor, int32_t& freePos, int32_t& remainder, int64_t sum, int sens) {
    const int64_t r = remainder + sum * sens;
    cursor = static_cast<int32_t>(cursor + r / 32);
    freePos = static_cast<int32_t>(freePos + r / 32);
    remainder = static_cast<int32_t>(r % 32);
}

}  // namespace

void MouseState::Read() {
    RefreshJoysticks();
    buttons = 0;
    const int sens = MouseSensitivity();
    int64_t sumX = 0, sumY = 0, sumZ = 0;
    for (int n = 0; n < MouseCount() && n < kMaxMice; ++n) {
        int32_t dx = 0, dy = 0, dz = 0;
        const uint32_t held = GetMousePos(&dx, &dy, &dz, nullptr, n);
        deviceButtons[n] = held;
        buttons |= held;
        sumX += dx;
        sumY += dy;
        sumZ += dz;
        deviceX[n] = Clamp(static_cast<int32_t>(deviceX[n] + int64_t{dx} * sens / 32), 639);
        deviceY[n] = Clamp(static_cast<int32_t>(deviceY[n] + int64_t{dy} * sens / 32), 479);
        deviceZ[n] = Clamp(static_cast<int32_t>(deviceZ[n] + int64_t{dz} * sens / 32), 479);
    }
    previousX = cursorX;
    previousY = cursorY;
    previousZ = cursorZ;
    Step(cursorX, freeX, remainderX, sumX, sens);
    Step(cursorY, freeY, remainderY, sumY, sens);
    Step(cursorZ, freeZ, remainderZ, sumZ, sens);
    cursorX = Clamp(cursorX, 639);
    cursorY = Clamp(cursorY, 479);
    cursorZ = Clamp(cursorZ, 479);
}

int MouseState::GetButtonCode() const {
    switch (buttons) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 3;
        case 4: return 2;
        default: return -1;
    }
}

uint32_t MouseState::GetDeviceButtons(int n) const {
    return (n >= 0 && n < kMaxMice) ? deviceButtons[n] : 0;
}

void MouseState::SetPosition(int32_t x, int32_t y) {
    cursorX = freeX = x;
    cursorY = freeY = y;
}
