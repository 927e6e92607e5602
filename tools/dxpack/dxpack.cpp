// dxpack: builds a resource archive from a folder of numbered files, lists an archive, and
// extracts one entry.
//
//   dxpack build <folder> <archive.dx> [--raw]   each file whose name begins with a number
//                                                becomes that entry ("587-gadgets.bin" -> 587)
//   dxpack list <archive.dx>
//   dxpack extract <archive.dx> <entry> <file>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "platform/files.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: dxpack build <folder> <archive.dx> [--raw]\n"
                 "       dxpack list <archive.dx>\n"
                 "       dxpack extract <archive.dx> <entry> <file>\n");
    return 2;
}

// Returns the exit status as well as printing, so callers can write "return Fail(...)" at the
// point of failure.
int Fail(const std::string& why) {
    std::fprintf(stderr, "dxpack: %s\n", why.c_str());
    return 1;
}

// The entry number a file name begins with (kMaxArchiveEntries when too large); false when
// the name does not begin with a digit.
bool EntryNumberOf(const std::string& name, uint32_t* number) {
    size_t i = 0;
    uint64_t v = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        // Limiting v at each digit keeps the product small however long the digit run is, so it
        // cannot wrap round to a valid number. Once v reaches the limit it stays there, and Build
        // then refuses the name. "587-gadgets.bin" goes through 5, 58 and 587.
        v = std::min<uint64_t>(v * 10 + uint64_t(name[i] - '0'), kMaxArchiveEntries);
        ++i;
    }
    if (i == 0) return false;
    *number = static_cast<uint32_t>(v);
    return true;
}

// Unlike EntryNumberOf, this wants the whole text to be a number: "12x" and "" are refused. "-1"
// fails too, because strtoul turns it into a huge value that is above the limit.
bool ParseNumber(const char* text, uint32_t* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    // strtoul reports overflow through errno alone, which is why errno is cleared before the call.
    if (errno || !end || *end || end == text || v >= kMaxArchiveEntries) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int Build(const std::string& folder, const std::string& archive, bool pack) {
    std::error_code ec;
    // The map orders the entries by number, so they reach the writer in ascending order whatever
    // order the folder is listed in.
    std::map<uint32_t, std::filesystem::path> files;
    for (const auto& de : std::filesystem::directory_iterator(folder, ec)) {
        if (!de.is_regular_file()) continue;
        const std::string name = de.path().filename().string();
        uint32_t n;
        if (!EntryNumberOf(name, &n)) continue;
        if (n >= kMaxArchiveEntries) return Fail(name + ": entry number above 65535");
        // Different spellings can give the same number: "7-a.bin" and "007-b.bin" are both entry
        // 7.
        if (files.count(n)) return Fail("entry " + std::to_string(n) + " given twice: " + files[n].filename().string() + ", " + name);
        files[n] = de.path();
    }
    // A folder that cannot be opened gives an empty loop, so without this test it would produce an
    // archive with no entries.
    if (ec) return Fail("cannot read folder " + folder + ": " + ec.message());

    ArchiveWriter w;
    if (!w.Open(archive)) return Fail(w.Error());
    for (const auto& [n, path] : files) {
        const auto data = plat::ReadWholeFile(path.string());
        if (!data) return Fail("cannot read " + path.string());
        // Checked before the cast below, which would otherwise cut a large size down to its low 32
        // bits.
        if (data->size() > 0x7FFFFFFFu) return Fail(path.string() + ": too large");
        if (!w.Add(n, data->data(), static_cast<uint32_t>(data->size()), pack)) return Fail(w.Error());
    }
    if (!w.Finish()) return Fail(w.Error());
    std::printf("%s: %zu entries\n", archive.c_str(), files.size());
    return 0;
}

// Returns 0 when open. Otherwise the message is already printed and the result is the exit status,
// which callers just pass on.
int OpenArchive(ArchiveFile& a, const std::string& path) {
    switch (a.Open(path)) {
    case ArchiveFile::kOpened: return 0;
    case ArchiveFile::kCannotOpen: return Fail("cannot open " + path);
    default: return Fail(path + ": not an archive (bad directory offset)");
    }
}

int List(const std::string& path) {
    ArchiveFile a;
    if (int r = OpenArchive(a, path)) return r;
    std::printf("%-6s %10s %10s %10s  %s\n", "entry", "size", "stored", "offset", "form");
    for (uint32_t n = 0; n < a.EntryCount(); ++n) {
        ArchiveEntry e;
        if (!a.ReadEntry(n, &e)) return Fail("cannot read directory entry " + std::to_string(n));
        // A file offset of 0 marks an absent entry; Extract goes by the same rule.
        if (e.fileOffset == 0) continue;
        // The fit test comes first, so the sizes of an entry that fails it are not used to choose
        // a form. Equal stored and unpacked sizes mean the data is held unpacked.
        const char* form = !a.EntryFits(e) ? "damaged" : e.storedSize == e.unpackedSize ? "raw" : "packed";
        std::printf("%-6u %10u %10u %10u  %s\n", n, e.unpackedSize, e.storedSize, e.fileOffset, form);
    }
    return 0;
}

// The checks run from the directory inwards: number in range, entry readable, present, and inside
// the archive's data. Only then are its sizes used to allocate and read, and the output file is
// touched last.
int Extract(const std::string& path, uint32_t n, const std::string& out) {
    ArchiveFile a;
    if (int r = OpenArchive(a, path)) return r;
    ArchiveEntry e;
    if (n >= a.EntryCount()) return Fail("entry " + std::to_string(n) + " is beyond the directory");
    if (!a.ReadEntry(n, &e)) return Fail("cannot read directory entry " + std::to_string(n));
    if (e.fileOffset == 0) return Fail("entry " + std::to_string(n) + " is absent");
    if (!a.EntryFits(e)) return Fail("entry " + std::to_string(n) + " lies outside the archive's data");
    // ReadData is given no length for this buffer, so it has to hold the full unpacked size.
    std::vector<uint8_t> data(e.unpackedSize);
    // Working space for unpacking, passed along with its size.
    std::vector<uint8_t> tree(kArchiveTreeArea);
    const int r = a.ReadData(e, data.data(), tree.data(), tree.size());
    if (r != 0) return Fail("entry " + std::to_string(n) + ": " + DecompressResultText(r));
    if (!plat::WriteFileAtomic(out, data.data(), data.size())) return Fail("cannot write " + out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    // With four arguments there is no "--raw", so argc == 4 doubles as the pack flag.
    if (cmd == "build" && (argc == 4 || (argc == 5 && std::strcmp(argv[4], "--raw") == 0)))
        return Build(argv[2], argv[3], argc == 4);
    if (cmd == "list" && argc == 3) return List(argv[2]);
    if (cmd == "extract" && argc == 5) {
        uint32_t n;
        if (!ParseNumber(argv[3], &n)) return Fail(std::string("bad entry number: ") + argv[3]);
        return Extract(argv[2], n, argv[4]);
    }
    return Usage();
}
