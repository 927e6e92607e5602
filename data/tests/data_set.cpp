/*
 * Unpacks the six built archives into memory and answers lookups by archive number and entry
 * number. The first call of TheDataSet loads everything, and later calls share that constant set,
 * so pointers from Find stay valid while the tests run. Loading does not stop the program on
 * damage: the reason is left in the archive's problem text for a test to report. List files are
 * read afresh at each call and, when missing, give no lines.
 */
#include "data/tests/data_set.h"

#include <fstream>
#include <sstream>

#include "foundation/archive.h"
#include "foundation/langtext.h"

namespace datacheck {

const char* const kArchiveNames[6] = {"quorvane.dx", "language.dx", "p8.dx", "565main.dx", "565sw.dx", "1555.dx"};

namespace {

LoadedArchive Load(const std::string& path) {
    LoadedArchive out;
    ArchiveFile file;
    if (file.Open(path) != ArchiveFile::kOpened) {
        out.problem = path + ": cannot open or corrupt";
        return out;
    }
    // Set before the entries are read, so a damaged archive can be opened, hold the entries before
    // the damage and still carry a problem.
    out.opened = true;
    std::vector<uint8_t> tree(kArchiveTreeArea);
    for (uint32_t n = 0; n < file.EntryCount(); ++n) {
        ArchiveEntry e;
        if (!file.ReadEntry(n, &e)) {
            out.problem = path + ": entry " + std::to_string(n) + " unreadable";
            break;
        }
        // A zero offset marks an absent entry; skipping it makes Find answer null.
        if (e.fileOffset == 0) continue;
        Bytes data(e.unpackedSize);
        const int r = file.ReadData(e, data.data(), tree.data(), tree.size());
        if (r != 0) {
            out.problem = path + ": entry " + std::to_string(n) + " fails to unpack (" + std::to_string(r) + ")";
            break;
        }
        out.entries[n] = std::move(data);
    }
    return out;
}

}  // namespace

const Bytes* DataSet::Find(int archive, uint32_t entry) const {
    if (archive < 0 || archive >= 6) return nullptr;
    auto it = archives[archive].entries.find(entry);
    return it == archives[archive].entries.end() ? nullptr : &it->second;
}

const DataSet& TheDataSet() {
    static const DataSet set = [] {
        DataSet s;
        for (int a = 0; a < 6; ++a) s.archives[a] = Load(std::string(QV_DATA_DIR) + "/" + kArchiveNames[a]);
        return s;
    }();
    return set;
}

std::vector<std::vector<std::string>> ReadListFile(const std::string& name) {
    std::ifstream in(std::string(QV_DATA_SOURCE_DIR) + "/" + name);
    std::vector<std::vector<std::string>> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and substr keeps the whole line; "T 12 # note" becomes
        // {"T", "12"}.
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (!w.empty()) lines.push_back(w);
    }
    return lines;
}

bool TextExists(uint32_t group, const std::string& identifier) {
    const Bytes* table = TheDataSet().Find(1, group);
    if (!table) return false;
    return FindTextInTable(table->data(), table->size(), identifier.c_str()).status == TextLookupStatus::kFound;
}

}  // namespace datacheck
