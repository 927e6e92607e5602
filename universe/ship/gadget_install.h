#pragma once
// Installing gadgets lives with the rest of the gadget code.
#include "universe/flight/gadgets.h"
