#include "netgame/server/replication_budget.h"

#include "foundation/drexl.h"
#include "netgame/server/replication.h"
#include "universe/services.h"

// An object with a model-state block adds every byte of the block plus the flags of its
// header and parts, twice when a model-only update (150) precedes nothing else.
int32_t WorstModelObjectMessageBytes(const GalObj* object) {
    int32_t bytes = kWorstPlainObjectMessageBytes;
    if (object->modelStateHandle) {
        const int32_t n = DREXL_HandleSize(object->modelStateHandle);
        bytes += 3 + n + n / 8 + 64;
    }
    return bytes;
}
