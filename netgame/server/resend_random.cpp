/*
 * Holds the single shared generator, constructed on the first call to ResendRandom.
 */
#include "netgame/server/resend_random.h"

Random15& ResendRandom() {
    static Random15 random;
    return random;
}
