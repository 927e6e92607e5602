// Linked into every test program: tests run headless, with message boxes recorded and the null
// input back end, whether they are started by ctest or by hand. The shipping program never
// links this file, so nothing it reads can switch it to a test back end.
#include <cstdlib>

#include "platform/input.h"
#include "platform/msgbox.h"

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        plat::SetInputBackend(plat::InputBackend::Null);
    }
} g_testEnvironment;
}  // namespace
