// The pipeline's lights: registration (also of the lights a model carries), the per-model
// preparation, the vertex lighting formula and the specular exponent from specular.txt.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"
#include "foundation/errors.h"
#include "platform/files.h"

namespace {

// -1 until specular.txt has been looked at.
float g_specularExponent = -1.0f;

// The first number of a text, as a formatted read of one float takes it; false when there is none.
bool ReadFirstFloat(const std::vector<uint8_t>& bytes, float* out) {
    const std::string text(bytes.begin(), bytes.end());
    const char* start = text.c_str();
    char* end = nullptr;
    const float value = std::strtof(start, &end);
    if (end == start) return false;
    *out = value;
    return true;
}

// A channel accumulator as a colour byte: truncated, held to 0..255 (NaN counts as 0).
uint32_t ChannelByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint32_t(v);
}

uint32_t PackChannels(const double c[3]) {
    return ChannelByte(c[0]) | ChannelByte(c[1]) << 8 | ChannelByte(c[2]) << 16;
}

// Attenuation at a distance from a light: full inside the inner radius, falling to 0 at the outer.
float Attenuation(const Lu_LightSource& l, float distance) {
    if (distance < l.innerRadius) return 1.0f;
    return (l.outerRadius - distance) / (l.outerRadius - l.innerRadius);
}

// Registers each light of a node at its place in the model's world space.
class Lu_LightCollector : public Lu_ModelVisitor {
public:
    explicit Lu_LightCollector(Lu_GfxPipeline* pipeline) : pipeline_(pipeline) {}
    int visit(const Lu_ModelNode* node, int, const Lu_Matrix* matrices) override {
        const Lu_LightSource* lights = node->getLights();
        for (uint32_t i = 0; i < node->lightCount; ++i) {
            Lu_LightSource light = lights[i];
            Lu_Vector4 p{light.position.x, light.position.y, light.position.z, 1.0f};
            matrices[0].transformVector(p);
            light.position.fromHomogeneous(p);
            pipeline_->registerLightSource(light);
        }
        return 0;
    }

private:
    Lu_GfxPipeline* pipeline_;
};

}  // namespace

float Lu_GfxPipeline::specularExponent() {
    if (g_specularExponent != -1.0f) return g_specularExponent;
    std::optional<std::vector<uint8_t>> bytes = plat::ReadWholeFile(plat::UserPath(kLuSpecularFile));
    if (!bytes) bytes = plat::ReadWholeFile(plat::DataPath(kLuSpecularFile));
    float value = 0.0f;
    if (!bytes) {
        DebugTrace("No SPECULAR.TXT. Using exponent=25.");
        g_specularExponent = kLuDefaultSpecularExponent;
    } else if (ReadFirstFloat(*bytes, &value) && std::isfinite(value) && value > 0.0f) {
        // Only a positive finite exponent is usable; anything else would make every highlight
        // black or undefined, and the file is read once whatever it holds.
        g_specularExponent = value;
        DebugTrace("Specular exponent from SPECULAR.TXT set to %f", double(value));
    } else {
        DebugTrace("Error in SPECULAR.TXT.  Using exponent=25.");
        g_specularExponent = kLuDefaultSpecularExponent;
    }
    return g_specularExponent;
}

void Lu_GfxPipeline::resetSpecularExponent() { g_specularExponent = -1.0f; }

void Lu_GfxPipeline::setAmbientColor(uint32_t packed) {
    ambient_[0] = uint8_t(packed);
    ambient_[1] = uint8_t(packed >> 8);
    ambient_[2] = uint8_t(packed >> 16);
}

bool Lu_GfxPipeline::registerLightSource(const Lu_LightSource& light) {
    if (!lights_) {
        // A view set up without room for lights refuses them instead of ending the program.
        DebugTrace("Lu_GfxPipeline::registerLightSource: Pipeline not configured for light sources.\n");
        return false;
    }
    if (lightCount_ >= lightCapacity_) return false;
    Lu_LightEntry& e = lights_[lightCount_];
    e = Lu_LightEntry{};
    e.light = light;
    e.color[0] = light.color.r;
    e.color[1] = light.color.g;
    e.color[2] = light.color.b;
    ++lightCount_;
    return true;
}

void Lu_GfxPipeline::registerModelLights(const Lu_Model* model, const Lu_Vector& position, const Lu_Vector& angles,
                                         const Lu_ModelPose* pose) {
    Lu_ModelNodeIterator it;
    it.start(model);
    bool any = false;
    for (const Lu_ModelNode* node = it.next(); node; node = it.next())
        if (node->lightCount > 0) any = true;
    if (!any) return;

    Lu_Matrix m;
    m.setRotationZ(-angles.z);
    m.preRotateX(-angles.y);
    m.preRotateY(-angles.x);
    m.preTranslate(position);
    const int32_t kinds[1] = {kLuWalkFullTransform};
    Lu_LightCollector collector(this);
    Lu_ModelWalker walker;
    it.start(model);
    walker.go(1, &m, kinds, model, pose, kLuDescendAll, &collector, &it);
}

void Lu_GfxPipeline::prepareLights(const Lu_Vector& position, float radius) {
    for (int i = 0; i < lightCount_; ++i) {
        Lu_LightEntry& e = lights_[i];
        const Lu_LightSource& l = e.light;
        Lu_Vector dir{position.x - l.position.x, position.y - l.position.y, position.z - l.position.z};
        e.reaches = dir.length() < l.outerRadius + radius ? 1 : 0;
        e.far = 0;
        if (!e.reaches || !(l.outerRadius > kLuFarLightRadius)) continue;
        float distance = dir.fastLength();
        if (distance == 0.0f) distance = 1e-12f;
        e.direction = Lu_Vector{dir.x / distance, dir.y / distance, dir.z / distance};
        e.distance = distance;
        e.attenuation = Attenuation(l, distance);
        e.far = 1;
    }
}

void Lu_GfxPipeline::lightVertex(const Lu_Vector& position, const Lu_Vector& normal, uint32_t* diffuse,
                                 uint32_t* specular) {
    double dif[3] = {double(ambient_[0]), double(ambient_[1]), double(ambient_[2])};
    double specularSum[3] = {0.0, 0.0, 0.0};
    Lu_Vector view{0, 0, 0};
    float exponent = 0.0f;
    if (specular) {
        view = Lu_Vector{position.x - cameraPosition_.x, position.y - cameraPosition_.y,
                         position.z - cameraPosition_.z};
        view.normalize();
        exponent = specularExponent();
    }
    for (int i = 0; i < lightCount_; ++i) {
        const Lu_LightEntry& e = lights_[i];
        if (!e.reaches) continue;
        const Lu_LightSource& l = e.light;
        Lu_Vector L;
        float distance;
        if (e.far) {
            L = e.direction;
            distance = e.distance;
        } else {
            L = Lu_Vector{position.x - l.position.x, position.y - l.position.y, position.z - l.position.z};
            distance = L.fastLength();
        }
        if (!(distance < l.outerRadius)) continue;
        if (!e.far) L = Lu_Vector{L.x / distance, L.y / distance, L.z / distance};
        const double a = e.far ? e.attenuation : Attenuation(l, distance);
        const float c = normal.dot(L);
        if (c > 0.0f)
            for (int k = 0; k < 3; ++k) dif[k] += double(c) * a * l.diffuse * e.color[k];
        if (specular) {
            Lu_Vector r{2 * c * normal.x - L.x, 2 * c * normal.y - L.y, 2 * c * normal.z - L.z};
            r.normalize();
            const float s = view.dot(r);
            if (s > 0.86f) {
                const double sk = std::pow(double(s), double(exponent));
                for (int k = 0; k < 3; ++k) specularSum[k] += sk * a * l.specular * e.color[k];
            }
        }
    }
    *diffuse = PackChannels(dif);
    if (specular) *specular = PackChannels(specularSum);
}
