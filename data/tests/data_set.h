#pragma once
// The built default data set read back for the data check: every archive of the data directory
// with all its entries unpacked, and the list files kept beside the sources.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace datacheck {

using Bytes = std::vector<uint8_t>;

// The six archives in their fixed order (the position is the archive number).
extern const char* const kArchiveNames[6];

// One archive: entry number -> unpacked bytes (present entries only).
struct LoadedArchive {
    bool opened = false;
    std::string problem;  // why an archive or entry could not be read
    std::map<uint32_t, Bytes> entries;
};

// The whole set, loaded once per test program.
struct DataSet {
    LoadedArchive archives[6];
    // The entry, or null when absent.
    const Bytes* Find(int archive, uint32_t entry) const;
};
const DataSet& TheDataSet();

// The records of a game-archive entry, or none when it is absent or not a whole number of them.
template <class T> std::vector<T> Records(uint32_t entry) {
    std::vector<T> out;
    const Bytes* b = TheDataSet().Find(0, entry);
    if (!b || b->size() % sizeof(T) != 0) return out;
    out.resize(b->size() / sizeof(T));
    std::memcpy(out.data(), b->data(), b->size());
    return out;
}

// Non-comment lines of a list file beside the data sources, split into words.
std::vector<std::vector<std::string>> ReadListFile(const std::string& name);

// Whether a language group holds the identifier (false also for a missing group).
bool TextExists(uint32_t group, const std::string& identifier);

}  // namespace datacheck
