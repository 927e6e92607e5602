#pragma once
// The keyboard's toggle state as the window system reports it.
namespace plat {
// True while Num Lock is on (false without a video system).
bool IsNumLockOn();
// Tests set the state the next reads report (-1 returns to the system's state).
void SetNumLockForTests(int state);
}  // namespace plat
