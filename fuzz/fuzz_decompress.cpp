// Fuzzes the block unpacker with arbitrary stored blocks (it must fail cleanly, never touching
// memory outside its buffers), and the packer with arbitrary data (it must round-trip).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // First byte picks the mode; two bytes give the unpacked size of a damaged block.
    const uint8_t mode = data[0];
    const uint32_t unpacked = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    data += 3;
    size -= 3;

    if (mode & 1) {
        ArchiveEntry e;
        e.unpackedSize = unpacked;
        e.storedSize = uint32_t(size);
        std::unique_ptr<uint8_t[]> src(new uint8_t[size ? size : 1]);
        if (size) std::memcpy(src.get(), data, size);
        std::unique_ptr<uint8_t[]> dst(new uint8_t[unpacked ? unpacked : 1]);
        // A tree area of a chosen size, so that small areas are exercised too.
        const size_t treeBytes = (mode & 2) ? kArchiveTreeArea : size_t(mode >> 2) * kTreeNodeBytes;
        std::unique_ptr<uint8_t[]> tree(new uint8_t[treeBytes ? treeBytes : 1]);
        MemorySource in(src.get(), size);
        DecompressBlock(in, e, dst.get(), nullptr, tree.get(), treeBytes);
        DecompressBuffer(src.get(), e, dst.get());
        return 0;
    }

    static CompressWork* work = new CompressWork;
    std::vector<uint8_t> packed;
    VectorSink sink(packed);
    ArchiveEntry e;
    if (CompressBlock(data, uint32_t(size), sink, &e, nullptr, work) != kCompressOk) __builtin_trap();
    if (e.storedSize != packed.size() || e.storedSize > size) __builtin_trap();
    std::unique_ptr<uint8_t[]> out(new uint8_t[size ? size : 1]);
    if (DecompressBuffer(packed.data(), e, out.get()) != kDecompressOk) __builtin_trap();
    if (size && std::memcmp(out.get(), data, size) != 0) __builtin_trap();
    return 0;
}
