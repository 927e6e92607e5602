#pragma once
// An uncompressed RIFF AVI writer: one video stream of 16-bit (5-5-5) bottom-up frames, each a
// key frame, with the index written at the end. A film stops cleanly before one RIFF chunk's
// 2 GB limit: the frame that would pass it is refused and the file is still closed whole.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

class AviWriter {
public:
    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates the file (replacing one of that name) and writes the headers; false on failure
    // (nothing is left open).
    bool Open(const std::string& path, const std::string& streamName, int width, int height, int rate,
              int frameCount);
    // Appends one frame of width x height x 2 bytes; false on a write failure or when the frame
    // would pass the size limit (the film is then full; Close still gives a valid file).
    bool WriteFrame(const void* pixels, size_t size);
    // Writes the index, fills in the sizes and counts, closes; false when a write failed.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }
    int FramesWritten() const { return int(index_.size()); }
    bool Full() const { return full_; }

    // The largest file the writer makes.
    static constexpr uint64_t kSizeLimit = 0x7FFFFFFFull;
    // For tests: a lower limit.
    void SetSizeLimitForTesting(uint64_t limit) { limit_ = limit; }

private:
    bool Put(const void* data, size_t n);
    bool PutU32(uint32_t v);
    bool PatchU32(long at, uint32_t v);

    std::FILE* file_ = nullptr;
    std::vector<uint32_t> index_;  // offsets of the frame chunks from the "movi" word
    long riffSizeAt_ = 0, moviSizeAt_ = 0, moviAt_ = 0, totalFramesAt_ = 0, lengthAt_ = 0;
    uint32_t frameBytes_ = 0;
    int requested_ = 0;
    uint64_t written_ = 0;
    uint64_t limit_ = kSizeLimit;
    bool failed_ = false, full_ = false;
};

}  // namespace plat
