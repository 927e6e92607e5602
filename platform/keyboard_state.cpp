/*
 * Reports Num Lock from SDL's modifier state, unless a forced value of 0 or more overrides it.
 */
#include "platform/keyboard_state.h"

#include <SDL.h>

namespace plat {
namespace {
int g_forced = -1;
}
bool IsNumLockOn() {
    if (g_forced >= 0) return g_forced != 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return (SDL_GetModState() & KMOD_NUM) != 0;
}
void SetNumLockForTests(int state) { g_forced = state; }
}  // namespace plat
