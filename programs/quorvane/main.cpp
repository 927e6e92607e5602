// quorvane: the game program.
#include "platform/system.h"
#include "programs/quorvane/spine.h"

int main(int argc, char** argv) {
    // The world's many small records tick faster on large pages (see the platform's note).
    plat::PreferLargePagesForHeap();
    return QuorvaneMain(argc, argv);
}
