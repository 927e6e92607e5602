/*
 * Each generator is a function-local static, starting from seed 1.
 */
#include "foundation/random.h"

Random15& SimRandom() {
    static Random15 r;
    return r;
}

Random15& ClientRandom() {
    static Random15 r;
    return r;
}
