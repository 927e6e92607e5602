// Model lookups the object code needs.
#include "engine/services.h"
#include "foundation/drexl.h"
#include "universe/objects.h"

// Model ids are cut to their low 16 bits to form game-archive resource ids, under which a model is
// requested just long enough to read one node's radius.
int32_t ModelResourceId(int32_t modelId) {
    return static_cast<int32_t>(ResourceId(kArchiveGame, static_cast<uint16_t>(modelId)));
}

int32_t GetModelRadius(int32_t modelId, int node) {
    const auto* model = static_cast<const Lu_Model*>(DREXL_RequestResource(static_cast<uint32_t>(ModelResourceId(modelId))));
    const int32_t radius = static_cast<int32_t>(model->getNodeRadius(node));
    // Pairs with the request above; the radius is already copied out, so the model is not touched
    // after its release.
    DREXL_UnRequest(model);
    return radius;
}
