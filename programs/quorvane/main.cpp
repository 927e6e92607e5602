// quorvane: the game program.
#include "programs/quorvane/spine.h"

int main(int argc, char** argv) { return QuorvaneMain(argc, argv); }
