#pragma once
// What other subsystems call of the GUI toolkit. The toolkit is not built yet: these are the
// least of it that the game loops need, replaced when the toolkit lands.
#include <cstdint>

class Window;

// The window-manager stack of the in-flight screens. The client's connect makes it and the end
// of the client side deletes it; it must be empty by then.
class DWMFreeFloat {
public:
    DWMFreeFloat() = default;
    ~DWMFreeFloat();
    DWMFreeFloat(const DWMFreeFloat&) = delete;
    DWMFreeFloat& operator=(const DWMFreeFloat&) = delete;
    // Puts a window on top of the stack; false when the stack is full.
    bool Push(Window* window);
    // Takes the top window off (null when empty).
    Window* Pop();
    // Windows on the stack.
    int Count() const { return count_; }

    static constexpr int kCapacity = 4;

private:
    Window* windows_[kCapacity] = {};
    int count_ = 0;
};

// The in-flight window stack of the running client (null while no client runs).
extern DWMFreeFloat* InFlightWindows;

// Plays the system's default beep.
void PlaySystemBeep();
