// The menu tests use the toolkit's test fixture.
#include "gui/tests/support_gui.cpp"
