/*
 * Finds points on a model and works out where they lie in the world. ForEachModelPoint walks the
 * model under a lock, and the lookups by key and by type are built on it. World offsets are
 * relative to the object's position, so a caller adds that position itself.
 */
#include "universe/ship/model_points.h"

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "universe/galobj.h"
#include "universe/objects.h"

bool ForEachModelPoint(int32_t modelId, const std::function<bool(const SystemPoint&)>& fn) {
    if (modelId < 0 || modelId > 0xFFFF) return false;
    const uint32_t id = static_cast<uint32_t>(ModelResourceId(modelId)) | kResMayBeMissing;
    if (!DREXL_ResourceExists(id)) return false;
    const Lu_Model* model = LockModel(id);
    if (!model) return false;
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(model);
    bool go = true;
    while (go) {
        const Lu_ModelNode* node = it.next();
        if (!node) break;
        const Lu_PointBlock* block = node->getPoints();
        // go is tested in both loops, so a callback that returns false ends the whole walk, not
        // just the current node.
        for (int32_t i = 0; go && i < block->count; ++i) go = fn(block->points()[i]);
    }
    UnlockModel(model);
    // True means the model was walked, even if the callback stopped it early. A search therefore
    // has to keep its own found flag.
    return true;
}

bool FindModelPoint(int32_t modelId, int32_t key, SystemPoint* out) {
    if (key == -1) return false;
    bool found = false;
    ForEachModelPoint(modelId, [&](const SystemPoint& p) {
        if (p.key != key) return true;
        *out = p;
        found = true;
        return false;
    });
    return found;
}

void GetSystemPointWorldOffset(int32_t modelId, int32_t key, const Orientation& o, int32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    SystemPoint p;
    if (!FindModelPoint(modelId, key, &p)) return;
    Vector32 v{static_cast<int32_t>(p.position.x), static_cast<int32_t>(p.position.y),
               static_cast<int32_t>(p.position.z)};
    UnrotateVectorByAngles(v, o);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

int32_t PartnerPointType(int32_t type) {
    switch (type) {
    case 3: return 5;
    case 5: return 3;
    case 4: return 135;
    case 135: return 4;
    case 8: return 137;
    case 137: return 8;
    case 9: return 10;
    case 10: return 9;
    case 19: return 20;
    case 20: return 19;
    default: return -1;
    }
}

int32_t FindPartnerSystemPoint(int32_t key, const GalObj* object, int32_t type) {
    const int32_t partner = PartnerPointType(type);
    if (partner < 0) return -1;
    int count = 0;
    // One point is enough to prove the model is not empty. A model that cannot be loaded also
    // leaves the count at 0 and ends in the fatal error.
    ForEachModelPoint(object->modelId, [&](const SystemPoint&) {
        ++count;
        return false;
    });
    if (count == 0) FatalError("Error 331: Object must have system points", "FindNearestSystemPointofType()");
    int32_t from[3];
    GetSystemPointWorldOffset(object->modelId, key, object->orientation, from);
    int32_t best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    // Every offset lookup walks the model again, so the keys are gathered first and this walk's
    // lock is released before the lookups begin.
    std::vector<int32_t> keys;
    ForEachModelPoint(object->modelId, [&](const SystemPoint& p) {
        if (p.type == partner) keys.push_back(p.key);
        return true;
    });
    for (int32_t k : keys) {
        int32_t at[3];
        GetSystemPointWorldOffset(object->modelId, k, object->orientation, at);
        const double dx = double(at[0]) - from[0], dy = double(at[1]) - from[1], dz = double(at[2]) - from[2];
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // On equal distances the point met first wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

Orientation DirectionToOrientation(const int32_t direction[3], uint16_t roll) {
    // The forward axis of an orientation in world terms is
    // (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
    const double x = direction[0], y = direction[1], z = direction[2];
    // A direction along +x gives a quarter turn of yaw. One straight up or down has x and z at 0,
    // which gives yaw 0.
    const double yaw = std::atan2(x, z);
    const double pitch = std::atan2(y, std::sqrt(x * x + z * z));
    auto toAngle = [](double radians) {
        // The fraction is cut off, and the mask wraps negative angles into 16 bits: -16384 units
        // become 49152.
        const int64_t units = static_cast<int64_t>(radians * kAngleUnitsPerRadian);
        return static_cast<uint16_t>(units & 0xFFFF);
    };
    return Orientation{toAngle(yaw), toAngle(pitch), roll};
}
