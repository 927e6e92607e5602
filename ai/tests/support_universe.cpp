// The universe test harness, shared by the AI tests (a fresh universe and character table per test).
#include "universe/tests/support_harness.cpp"
