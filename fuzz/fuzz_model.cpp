// Fuzzes the model check: the input is a model resource. A model the check passes is walked as
// the collision test walks it, every node's collision spheres read (all of kind 1) and their
// centres transformed, so a layout the check lets through can never be read out of bounds. No
// fatal error may be reached from the input.
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/services.h"
#include "foundation/errors.h"

namespace {

[[noreturn]] void AbortOnFatal(int) { std::abort(); }

class SphereReader : public Lu_ModelVisitor {
public:
    int visit(const Lu_ModelNode* node, int, const Lu_Matrix* matrices) override {
        const Lu_CollisionSphere* spheres = node->getCollisionSpheres();
        for (uint32_t i = 0; i < node->sphereCount; ++i) {
            if (spheres[i].kind != 1) __builtin_trap();  // the check refuses other kinds
            Lu_Vector4 p{spheres[i].center.x, spheres[i].center.y, spheres[i].center.z, 1.0f};
            matrices[0].transformVector(p);
            sum += p.x + spheres[i].radius;
        }
        return 0;
    }
    float sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(&AbortOnFatal);
    // The check reads a block that starts on a 4-byte boundary, as the cache hands them out.
    std::vector<uint32_t> block((size + 3) / 4 + 1, 0);
    std::memcpy(block.data(), data, size);
    if (!CheckModelResource(block.data(), size).empty()) return 0;
    const auto* model = reinterpret_cast<const Lu_Model*>(block.data());
    Lu_Matrix m;
    m.setRotationZ(0.5f);
    m.preRotateX(-0.25f);
    const int32_t kinds[1] = {kLuWalkFullTransform};
    SphereReader reader;
    Lu_ModelNodeIterator it;
    it.start(model);
    Lu_ModelWalker walker;
    walker.go(1, &m, kinds, model, nullptr, kLuDescendAll, &reader, &it);
    return 0;
}
