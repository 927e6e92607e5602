// Packs and unpacks the same blocks with our block compressor, zlib (levels 1 and 6) and LZ4:
// MB/s of original data and the ratio (stored / original) for each side by side. The blocks are
// synthetic resources (16-bit texture pixels, language text, model floats), 1,400-byte
// packet-sized blocks, and every entry of the default data set's archives (one set per archive,
// named dx.<archive>) as the build made them.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Blocks = std::vector<Bytes>;

// A 256x256 565 texture: smooth shading, a little dither noise, flat painted panels.
Bytes TextureBlock(uint32_t seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same draws in
    // every build.
    std::mt19937 g(seed);
    Bytes b;
    b.reserve(256 * 256 * 2);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Tiles of 32 pixels; those whose column and row add up to a multiple of three are
            // flat. At x = 32, y = 64 the sum is 1 + 2 = 3, a panel.
            const bool panel = ((x / 32) + (y / 32)) % 3 == 0;
            // The mask keeps the channel in its five bits: at x = 255 the shade 31 plus a noise of
            // 1 wraps to 0 instead of spilling out of the field.
            int r = panel ? 20 : (x / 8 + int(g() % 2)) & 31;
            int gg = panel ? 40 : (y / 4 + int(g() % 2)) & 63;
            int bl = panel ? 10 : ((x + y) / 16) & 31;
            // A panel pixel is 20 << 11 | 40 << 5 | 10 = 0xA50A, stored low byte first as 0A A5.
            const uint16_t p = uint16_t(r << 11 | gg << 5 | bl);
            b.push_back(uint8_t(p));
            b.push_back(uint8_t(p >> 8));
        }
    }
    return b;
}

// 32 KB of language text.
Bytes TextBlock(uint32_t seed) {
    static const char* words[] = {"the", "ship", "docks", "at", "station", "cargo", "pirates", "attack", "gate", "jump",
                                  "contract", "Mars", "Earth", "credits", "shields", "hull", "launch", "mission",
                                  "patrol", "escort", "you", "have", "been", "hired", "to", "protect", "convoy"};
    std::mt19937 g(seed);
    std::string s;
    while (s.size() < 32768) {
        s += words[g() % (sizeof words / sizeof *words)];
        // One separator in twelve ends a sentence, one is a comma and the other ten are spaces.
        const uint32_t k = g() % 12;
        s += k == 0 ? ".\n" : k == 1 ? ", " : " ";
    }
    // The loop stops at or just past the size, so the last word may be cut short.
    s.resize(32768);
    return Bytes(s.begin(), s.end());
}

// A model: 2,048 vertices of position, normal and texture coordinate floats.
Bytes ModelBlock(uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<float> f;
    for (int i = 0; i < 2048; ++i) {
        // The step is a 64th of a full turn: a goes round once in 64 vertices, while c climbs over
        // 32 rows to just under half a turn.
        const float a = float(i % 64) * 0.0981748f, c = float(i / 64) * 0.0981748f;
        const float px = std::cos(a) * std::sin(c), py = std::sin(a) * std::sin(c), pz = std::cos(c);
        // The radius jumps between 12.5 and 13.25 in quarters, so the positions are less regular
        // than the normals.
        const float s = 12.5f + float(g() % 4) * 0.25f;
        // Eight floats a vertex, 32 bytes, make a block of 65,536 bytes.
        for (float v : {px * s, py * s, pz * s, px, py, pz, float(i % 64) / 64.0f, float(i / 64) / 32.0f}) f.push_back(v);
    }
    Bytes b(f.size() * sizeof(float));
    std::memcpy(b.data(), f.data(), b.size());
    return b;
}

// Packet-sized blocks: object updates of a few changing fields among many unchanged ones.
Blocks PacketBlocks(uint32_t seed) {
    std::mt19937 g(seed);
    Blocks out;
    for (int p = 0; p < 64; ++p) {
        Bytes b;
        b.push_back(5);
        // A record is 2 + 12 + 4 + 4 = 22 bytes. After the leading byte 63 of them fit, 1,387
        // bytes, and the resize below pads the other 13 with zeros.
        while (b.size() + 22 <= 1400) {
            b.push_back(uint8_t(g() % 200));  // object id
            b.push_back(0);
            for (int k = 0; k < 6; ++k) {  // position deltas: mostly small
                const int d = int(g() % 9) - 4;
                // Writes the delta as a 16-bit value, low byte first: -3 becomes FD FF and 3
                // becomes 03 00.
                b.push_back(uint8_t(d));
                b.push_back(d < 0 ? 0xFF : 0);
            }
            for (int k = 0; k < 4; ++k) b.push_back(g() % 5 == 0 ? uint8_t(g()) : 0);  // flags
            b.push_back(0x40);
            b.push_back(0);
            b.push_back(0);
            b.push_back(0);
        }
        b.resize(1400, 0);
        out.push_back(b);
    }
    return out;
}

struct DataSet {
    const char* name;
    Blocks blocks;
};

// Every present, non-empty entry of one archive, unpacked; empty when it cannot be read.
Blocks ArchiveBlocks(const std::string& path) {
    Blocks out;
    ArchiveFile archive;
    if (archive.Open(path) != ArchiveFile::kOpened) return out;
    // Working space for ReadData, shared by all entries of the archive.
    std::vector<uint8_t> tree(kArchiveTreeArea);
    for (uint32_t n = 0; n < archive.EntryCount(); ++n) {
        ArchiveEntry e;
        // An offset of 0 marks an entry as absent.
        if (!archive.ReadEntry(n, &e) || e.fileOffset == 0 || e.unpackedSize == 0) continue;
        Bytes b(e.unpackedSize);
        if (archive.ReadData(e, b.data(), tree.data(), tree.size()) != 0) {
            std::fprintf(stderr, "bench_compress: %s entry %u cannot be read\n", path.c_str(), n);
            continue;
        }
        out.push_back(std::move(b));
    }
    return out;
}

// The default data set's archives, in name order (none when the data folder is missing).
void AddArchiveSets(std::vector<DataSet>& sets) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    std::error_code ec;
    // With the error code, a missing folder gives an empty range instead of an exception, and the
    // notice below is printed.
    for (const fs::directory_entry& f : fs::directory_iterator(QV_DATA_DIR, ec))
        if (f.is_regular_file() && f.path().extension() == ".dx") paths.push_back(f.path());
    if (paths.empty()) std::fprintf(stderr, "bench_compress: no archives in %s (build qv_data)\n", QV_DATA_DIR);
    // Directory order is unspecified; sorting keeps the benchmark order the same between runs.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        Blocks blocks = ArchiveBlocks(p.string());
        if (blocks.empty()) continue;
        // Names live as long as the program: the registered benchmarks point at the sets.
        static std::vector<std::unique_ptr<std::string>> names;
        // Each string has its own allocation, so the pointer from c_str() stays good when the
        // vector grows.
        names.push_back(std::make_unique<std::string>("dx." + p.stem().string()));
        sets.push_back({names.back()->c_str(), std::move(blocks)});
    }
}

const std::vector<DataSet>& DataSets() {
    // Built on the first call and constant from then on, which lets the registered benchmarks hold
    // pointers into it.
    static const std::vector<DataSet> sets = [] {
        std::vector<DataSet> s = {
            {"texture565", {TextureBlock(1), TextureBlock(2)}},
            {"text", {TextBlock(1), TextBlock(2), TextBlock(3), TextBlock(4)}},
            {"model", {ModelBlock(1), ModelBlock(2), ModelBlock(3)}},
            {"packet1400", PacketBlocks(1)},
        };
        AddArchiveSets(s);
        return s;
    }();
    return sets;
}

size_t LargestBlock(const Blocks& b) {
    size_t n = 0;
    for (const Bytes& x : b) n = std::max(n, x.size());
    return n;
}

size_t TotalSize(const Blocks& b) {
    size_t n = 0;
    for (const Bytes& x : b) n += x.size();
    return n;
}

// One codec: pack a block into out (returns false on failure), unpack into dst.
struct Codec {
    const char* name;
    bool (*pack)(const Bytes& in, Bytes& out);
    bool (*unpack)(const Bytes& stored, size_t originalSize, uint8_t* dst);
};

// Made on first use and kept for the whole run, so later packs do not pay for making it.
CompressWork& Work() {
    static auto* w = new CompressWork;
    return *w;
}

bool OursPack(const Bytes& in, Bytes& out) {
    out.clear();
    VectorSink sink(out);
    ArchiveEntry e;
    return CompressBlock(in.data(), uint32_t(in.size()), sink, &e, nullptr, &Work()) == kCompressOk;
}
bool OursUnpack(const Bytes& stored, size_t n, uint8_t* dst) {
    // The entry that OursPack received is not kept, so one is built here from the two sizes.
    ArchiveEntry e{uint32_t(n), uint32_t(stored.size()), 0, 0};
    return DecompressBuffer(stored.data(), e, dst) == kDecompressOk;
}

// The level is a template parameter because Codec::pack has no argument for it; each level becomes
// a function of its own.
template <int Level>
bool ZlibPack(const Bytes& in, Bytes& out) {
    // Goes in as the room available and comes back as the packed length, to which out is then cut.
    uLongf n = compressBound(uLong(in.size()));
    out.resize(n);
    if (compress2(out.data(), &n, in.data(), uLong(in.size()), Level) != Z_OK) return false;
    out.resize(n);
    return true;
}
bool ZlibUnpack(const Bytes& stored, size_t n, uint8_t* dst) {
    uLongf got = uLongf(n);
    // Output shorter than the original counts as a failure too.
    return uncompress(dst, &got, stored.data(), uLong(stored.size())) == Z_OK && got == n;
}

bool Lz4Pack(const Bytes& in, Bytes& out) {
    out.resize(size_t(LZ4_compressBound(int(in.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                       int(in.size()), int(out.size()));
    // LZ4 returns 0 when it fails, which leaves out empty.
    out.resize(size_t(n > 0 ? n : 0));
    return n > 0;
}
bool Lz4Unpack(const Bytes& stored, size_t n, uint8_t* dst) {
    // The result is the decoded length, or negative on bad input, so one comparison catches both
    // errors and short output.
    return LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data()), reinterpret_cast<char*>(dst),
                               int(stored.size()), int(n)) == int(n);
}

const Codec kCodecs[] = {
    {"ours", OursPack, OursUnpack},
    {"zlib1", ZlibPack<1>, ZlibUnpack},
    {"zlib6", ZlibPack<6>, ZlibUnpack},
    {"lz4", Lz4Pack, Lz4Unpack},
};

void SetCounters(benchmark::State& state, size_t original, size_t stored) {
    // Counts original bytes for packing and unpacking alike, so the speeds of all codecs can be
    // compared whatever their ratio.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(original));
    state.counters["ratio"] = double(stored) / double(original);
}

void BenchPack(benchmark::State& state, const DataSet* set, const Codec* codec) {
    Bytes out;
    size_t stored = 0;
    for (auto _ : state) {
        // Starts again in each iteration, so the ratio covers one pass over the set and not the
        // whole run.
        stored = 0;
        for (const Bytes& b : set->blocks) {
            if (!codec->pack(b, out)) state.SkipWithError("pack failed");
            stored += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    SetCounters(state, TotalSize(set->blocks), stored);
}

// Packs every block before the timing starts, so only unpacking is measured.
void BenchUnpack(benchmark::State& state, const DataSet* set, const Codec* codec) {
    Blocks packed(set->blocks.size());
    size_t stored = 0;
    for (size_t i = 0; i < packed.size(); ++i) {
        codec->pack(set->blocks[i], packed[i]);
        stored += packed[i].size();
    }
    // One buffer, large enough for the largest block, takes each block in turn.
    Bytes dst(std::max<size_t>(LargestBlock(set->blocks), 1));
    for (auto _ : state) {
        for (size_t i = 0; i < packed.size(); ++i) {
            if (!codec->unpack(packed[i], set->blocks[i].size(), dst.data())) state.SkipWithError("unpack failed");
            benchmark::DoNotOptimize(dst.data());
        }
    }
    // Check the last round once, outside the timing.
    for (size_t i = 0; i < packed.size(); ++i) {
        // The timed loop leaves only its last block in dst, so each one is unpacked again before
        // it is compared.
        codec->unpack(packed[i], set->blocks[i].size(), dst.data());
        if (std::memcmp(dst.data(), set->blocks[i].data(), set->blocks[i].size()) != 0) state.SkipWithError("mismatch");
    }
    SetCounters(state, TotalSize(set->blocks), stored);
}

// Runs while the program's statics are set up, so the data sets are built and the archives read
// before main starts. The pointers handed over stay valid because the sets and kCodecs both last
// as long as the program.
const bool kRegistered = [] {
    for (const DataSet& set : DataSets()) {
        for (const char* phase : {"pack", "unpack"}) {
            for (const Codec& codec : kCodecs) {
                // Gives names such as "unpack/text/zlib6", which a benchmark filter can select by
                // phase, set or codec.
                const std::string name = std::string(phase) + "/" + set.name + "/" + codec.name;
                if (phase[0] == 'p') benchmark::RegisterBenchmark(name.c_str(), BenchPack, &set, &codec);
                else benchmark::RegisterBenchmark(name.c_str(), BenchUnpack, &set, &codec);
            }
        }
    }
    return true;
}();

}  // namespace
