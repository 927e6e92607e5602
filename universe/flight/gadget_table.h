#pragma once
// The gadget table (resource 587): an array of 753-byte GadgetType records, a type's id being
// its index. The game holds the resource for the whole run; every reader goes through a
// GadgetTable view, which checks each type index against the table it holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "universe/data_records.h"
#include "universe/flight/weapon_templates.h"

// The rules of a gadget table: size a non-zero multiple of 753, at most 256 types, ids equal to
// their index, names and descriptions ended within their fields, a known kind, pack sizes and
// pack volumes above 0, at least one engine that can be bought ("Error 194: No engines in
// gadget file"), weapon sub-indices within the 23 templates, special-function indices 0..6,
// every ammunition subtype a template uses fed by some type, and no value whose percentage and
// per-step flags are both set. Returns what is wrong, or an empty text.
std::string CheckGadgetTable(const uint8_t* data, size_t size);

// The loader run at start-up: checks the table the archives hold. Empty text when it is sound,
// else the fault (the caller reports it).
std::string LoadGadgetTable();

// A view of the gadget table, requested for the life of the view.
class GadgetTable {
public:
    GadgetTable();
    ~GadgetTable();
    GadgetTable(const GadgetTable&) = delete;
    GadgetTable& operator=(const GadgetTable&) = delete;

    int Count() const { return count_; }
    // Type `id`, or null for an id outside the table (or without a table).
    const GadgetType* Type(int id) const { return id >= 0 && id < count_ ? &types_[id] : nullptr; }

private:
    const GadgetType* types_ = nullptr;
    int count_ = 0;
};
