#pragma once
// The content tables the story code holds in the program: the personal-name rows, the six
// ship-name pools and the design pools. They are authored as text under data/story/ and turned
// into this table by the data generator at build time, which checks every count and length.
#include <cstdint>

// One personal-name row (a name culture): its first and last names.
struct NameRowTable {
    const char* const* first;
    int firstCount;
    const char* const* last;
    int lastCount;
};
constexpr int kNameRows = 5;
extern const NameRowTable kNameRowTables[kNameRows];

// The six ship-name pools in their authored order.
struct ShipNamePoolTable {
    const char* const* names;
    int count;
};
constexpr int kShipNamePools = 6;
extern const ShipNamePoolTable kShipNamePoolTables[kShipNamePools];

// Design pools: lists of ship-design resource ids, each ended by 0; the table ends with null.
extern const int32_t* const kDesignPoolTable[];
