// Linked into every test program: tests run headless, with message boxes recorded, whether
// they are started by ctest or by hand.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("QV_TEST", "1", 0);
    }
} g_testEnvironment;
}  // namespace
