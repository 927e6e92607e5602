#pragma once
// Helpers shared by the damage, destruction and ship-systems files.
#include <cstdint>
#include <string>
#include <vector>

#include "universe/ship/systems_block.h"

struct GalObj;

namespace damage_detail {

// A system point of a model (type above 127) with the node that holds it.
struct DamagePoint {
    int32_t key = 0;
    int32_t type = 0;
    int32_t position[3] = {0, 0, 0};
    int node = 0;
    bool detachable = false;  // the node's point block has a non-zero part flag
    int32_t nodeOffset[3] = {0, 0, 0};
};
// The system points of every level-0 node in node order; returns the node count (0 without a
// model).
int CollectDamagePoints(int32_t modelId, std::vector<DamagePoint>& out);

// A child part of the model's root node.
struct ModelChild {
    int node = 0;
    int nodeCount = 0;
    int32_t offset[3] = {0, 0, 0};
};
std::vector<ModelChild> RootChildren(int32_t modelId);

// A copy of an object's systems block: the header and the system words it really holds
// (never more than 64, never past the block's end).
struct SystemsCopy {
    uint16_t handle = 0;
    SystemsBlockHeader header{};
    int count = 0;
    uint8_t words[64][4] = {};
    // From a block of size bytes (a saved game's or the cache's): false when it is too short
    // for the header; a count past the block's end is cut to what it holds.
    bool Parse(const uint8_t* block, int32_t size);
    bool Load(const GalObj& object);
    void Store() const;
};

// A text of the language archive with the names put in for its %s marks in order ("%%" is a
// plain %); any other mark stays as it is, so no text reads past the two names.
std::string FillNames(const std::string& format, const char* a, const char* b);

// The ship of a munition's owner when that owner is an active character.
GalObj* OwnerShipOfMunition(const GalObj& munition);

}  // namespace damage_detail

