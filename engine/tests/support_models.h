#pragma once
// Model fixtures shared by the engine tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/authoring/model_writer.h"

// Bytes held at a 4-byte aligned address, as blocks of the cache are.
class AlignedBytes {
public:
    AlignedBytes() = default;
    explicit AlignedBytes(const std::vector<uint8_t>& bytes) : size_(bytes.size()), words_((bytes.size() + 3) / 4 + 1) {
        if (!bytes.empty()) std::memcpy(words_.data(), bytes.data(), bytes.size());
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words_.data()); }
    size_t size() const { return size_; }
    void truncate(size_t n) { size_ = n; }
    template <class T> T* as() { return reinterpret_cast<T*>(data()); }

private:
    size_t size_ = 0;
    std::vector<uint32_t> words_;
};

// A node with one record in every section, the given radius and child list.
ModelNodeDesc FixtureNode(float radius, std::vector<uint32_t> children);
// One level of three nodes; the root (node 0) has children 1 and 2.
ModelDesc FixtureModel();
// One single-node level per threshold.
ModelDesc FixtureModelWithLevels(std::vector<float> thresholds);
// The written resource (the test fails when the writer refuses).
AlignedBytes BuildModel(const ModelDesc& desc);
// Node n of a level of a written model, for tests that damage it.
Lu_ModelNode* MutableNode(AlignedBytes& model, uint32_t level, uint32_t n);
