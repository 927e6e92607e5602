#include "gui/services.h"

#include <cstdio>

#include "foundation/errors.h"

DWMFreeFloat* InFlightWindows = nullptr;

DWMFreeFloat::~DWMFreeFloat() {
    if (count_ != 0) FatalError("In-flight window stack not empty", "DWMFreeFloat::~DWMFreeFloat()");
}

bool DWMFreeFloat::Push(Window* window) {
    if (count_ >= kCapacity) return false;
    windows_[count_++] = window;
    return true;
}

Window* DWMFreeFloat::Pop() { return count_ > 0 ? windows_[--count_] : nullptr; }

void PlaySystemBeep() {
    std::fputc('\a', stderr);
    std::fflush(stderr);
}
