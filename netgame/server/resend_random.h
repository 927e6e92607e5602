#pragma once
// The generator of the replication resend countdowns: its own, so that how many clients watch
// and what they see never moves the universe's later random draws. ServerInit seeds it.
#include "foundation/random.h"

Random15& ResendRandom();
