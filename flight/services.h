#pragma once
// What other subsystems use of the flight view: the bitmap fonts and text drawing, and the
// key and character queues the window procedure fills.
#include "flight/fonts.h"
#include "flight/input_queues.h"
