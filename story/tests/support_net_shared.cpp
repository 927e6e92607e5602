// The netgame test support (links and the scripted client), shared by the story tests that play
// a game over the in-process link.
#include "netgame/tests/support_net.cpp"
