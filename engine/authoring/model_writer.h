#pragma once
// Authoring of model resources: a small readable model description and the writer that turns
// it into the resource layout the engine reads. Used by the modelc tool (default data set) and
// by tests to build fixtures.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model.h"

// One node of a level, with its records as the resource holds them.
struct ModelNodeDesc {
    Lu_Vector position{0, 0, 0};
    Lu_Vector pivot{0, 0, 0};
    float radius = 0;
    int32_t partFlag = 0;
    std::vector<SystemPoint> points;
    std::vector<Lu_ModelVertex> vertices;
    std::vector<Lu_ModelLine> lines;
    std::vector<Lu_ModelFace> faces;
    std::vector<Lu_Sprite> sprites;
    std::vector<Lu_LightSource> lights;
    std::vector<Lu_CollisionSphere> spheres;
    std::vector<uint32_t> children;
};

// One level of detail: its size threshold and its chain of nodes.
struct ModelLevelDesc {
    float threshold = 0;
    std::vector<ModelNodeDesc> nodes;
};

// A whole model.
struct ModelDesc {
    uint32_t textures[kLuModelTextures] = {};
    std::vector<ModelLevelDesc> levels;
};

// A face with the writer's defaults: untextured, unshaded, opaque, no part group, no material.
Lu_ModelFace DefaultModelFace(uint32_t v0, uint32_t v1, uint32_t v2);
// A line with the writer's defaults: always drawn, opaque.
Lu_ModelLine DefaultModelLine(uint32_t v0, uint32_t v1);

// Lays the model out as a resource. Fails (false, with a reason) when the levels' node counts
// differ or a count is outside what the engine accepts; the result then passes
// CheckModelResource.
bool WriteModelResource(const ModelDesc& model, std::vector<uint8_t>& out, std::string& error);

// Reads a model description (see modelc's usage text for the language). On failure returns
// false with "line N: reason".
bool ParseModelDescription(const std::string& text, ModelDesc& model, std::string& error);
