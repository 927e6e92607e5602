// Fuzzes the archive reader: the input is a whole archive file; every entry the directory names
// is read and unpacked with the checks the game applies.
#include <cstdint>
#include <memory>

#include "foundation/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource src(data, size);
    ArchiveFile a;
    if (a.Attach(src) != ArchiveFile::kOpened) return 0;
    uint8_t tree[kArchiveTreeArea];
    const uint32_t count = a.EntryCount() < 256 ? a.EntryCount() : 256;
    for (uint32_t n = 0; n < count; ++n) {
        ArchiveEntry e;
        if (!a.ReadEntry(n, &e)) __builtin_trap();  // inside the directory: must be readable
        if (e.fileOffset == 0 || !a.EntryFits(e) || e.unpackedSize > (1u << 20)) continue;
        std::unique_ptr<uint8_t[]> out(new uint8_t[e.unpackedSize ? e.unpackedSize : 1]);
        a.ReadData(e, out.get(), tree, sizeof tree);
    }
    return 0;
}
