/*
 * Streams an AVI to disk in one pass, then goes back to fill in what was unknown at the start.
 * Open writes the headers and remembers where the sizes and counts lie, WriteFrame appends pixel
 * chunks and notes their offsets, and Close writes the index and patches those fields. A failed
 * write sets a flag that stops later ones, so a run of writes is checked once at its end.
 */
#include "platform/avi_writer.h"

#include <cstring>

namespace plat {

namespace {

constexpr uint32_t kAviHasIndex = 0x10;
constexpr uint32_t kIndexKeyFrame = 0x10;
// Index entry bytes per frame, and the closing chunks' bytes that must still fit.
constexpr uint64_t kIndexEntryBytes = 16;
constexpr uint64_t kIndexHeaderBytes = 8;

}  // namespace

AviWriter::~AviWriter() { Close(); }

// Keeps written_ in step with the file, so Open can use it as the current offset and WriteFrame
// can hold it against the limit.
bool AviWriter::Put(const void* data, size_t n) {
    if (failed_ || !file_) return false;
    if (std::fwrite(data, 1, n, file_) != n) failed_ = true;
    written_ += n;
    return !failed_;
}

bool AviWriter::PutU32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Put(b, 4);
}

// Goes round Put so that written_ does not count these bytes again, then returns to the old
// position.
bool AviWriter::PatchU32(long at, uint32_t v) {
    const long here = std::ftell(file_);
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    const bool ok = std::fseek(file_, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4 &&
                    std::fseek(file_, here, SEEK_SET) == 0;
    if (!ok) failed_ = true;
    return ok;
}

bool AviWriter::Open(const std::string& path, const std::string& streamName, int width, int height, int rate,
                     int frameCount) {
    Close();
    // The 16384 cap keeps the largest frame at 536,870,912 bytes, inside 32 bits, and each side
    // inside the header's 16-bit rectangle.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || rate <= 0) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    failed_ = full_ = false;
    written_ = 0;
    index_.clear();
    requested_ = frameCount > 0 ? frameCount : 0;
    frameBytes_ = uint32_t(width) * uint32_t(height) * 2;

    std::string name = streamName;
    name.push_back('\0');
    if (name.size() & 1) name.push_back('\0');
    const uint32_t strnBytes = uint32_t(name.size());
    const uint32_t avihBytes = 56, strhBytes = 56, strfBytes = 40;
    // Each nested chunk adds 8 bytes for its tag and size. For the name "film", padded to 6 bytes,
    // strl is 4 + 64 + 48 + 14 = 130 and hdrl is 4 + 64 + 138 = 206.
    const uint32_t strlBytes = 4 + (8 + strhBytes) + (8 + strfBytes) + (8 + strnBytes);
    const uint32_t hdrlBytes = 4 + (8 + avihBytes) + (8 + strlBytes);

    Put("RIFF", 4);
    riffSizeAt_ = long(written_);
    PutU32(0);
    Put("AVI ", 4);
    Put("LIST", 4);
    PutU32(hdrlBytes);
    Put("hdrl", 4);
    Put("avih", 4);
    PutU32(avihBytes);
    PutU32(uint32_t(1000000 / rate));  // microseconds a frame
    PutU32(frameBytes_ * uint32_t(rate));
    PutU32(0);  // padding granularity
    PutU32(kAviHasIndex);
    totalFramesAt_ = long(written_);
    PutU32(0);  // total frames, filled in at the end
    PutU32(0);  // initial frames
    PutU32(1);  // streams
    PutU32(frameBytes_);
    PutU32(uint32_t(width));
    PutU32(uint32_t(height));
    for (int i = 0; i < 4; ++i) PutU32(0);

    Put("LIST", 4);
    PutU32(strlBytes);
    Put("strl", 4);
    Put("strh", 4);
    PutU32(strhBytes);
    Put("vids", 4);
    PutU32(0);  // handler
    PutU32(0);  // flags
    PutU32(0);  // priority and language
    PutU32(0);  // initial frames
    PutU32(1);  // scale
    PutU32(uint32_t(rate));
    PutU32(0);  // start
    lengthAt_ = long(written_);
    PutU32(uint32_t(requested_));
    PutU32(frameBytes_);
    PutU32(0xFFFFFFFFu);  // quality -1
    PutU32(0);            // sample size
    const uint16_t frame[4] = {0, 0, uint16_t(width), uint16_t(height)};
    for (uint16_t v : frame) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Put(b, 2);
    }
    Put("strf", 4);
    PutU32(strfBytes);
    PutU32(40);
    PutU32(uint32_t(width));
    PutU32(uint32_t(height));
    const uint8_t planesBits[4] = {1, 0, 16, 0};
    Put(planesBits, 4);
    PutU32(0);     // compression: none
    PutU32(0);     // image size
    PutU32(2000);  // pixels per metre
    PutU32(1500);
    PutU32(0);
    PutU32(0);
    Put("strn", 4);
    PutU32(strnBytes);
    Put(name.data(), name.size());

    Put("LIST", 4);
    moviSizeAt_ = long(written_);
    PutU32(0);
    moviAt_ = long(written_);
    Put("movi", 4);
    if (failed_) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool AviWriter::WriteFrame(const void* pixels, size_t size) {
    if (!file_ || failed_ || full_ || size != frameBytes_) return false;
    const uint64_t chunk = 8 + uint64_t(frameBytes_) + (frameBytes_ & 1);
    // The index grows with the film, so this counts the entries so far plus this frame's. Testing
    // before any write leaves the file whole when a frame is refused.
    const uint64_t closing = kIndexHeaderBytes + kIndexEntryBytes * (index_.size() + 1);
    if (written_ + chunk + closing > limit_) {
        full_ = true;
        return false;
    }
    // With 640 x 480 frames of 614,400 bytes the first offset is 4, just past the "movi" word, and
    // the second is 4 + 614,408 = 614,412.
    index_.push_back(uint32_t(uint64_t(std::ftell(file_)) - uint64_t(moviAt_)));
    Put("00db", 4);
    PutU32(frameBytes_);
    Put(pixels, size);
    if (frameBytes_ & 1) Put("", 1);
    return !failed_;
}

bool AviWriter::Close() {
    if (!file_) return true;
    const long moviEnd = std::ftell(file_);
    Put("idx1", 4);
    PutU32(uint32_t(index_.size() * kIndexEntryBytes));
    for (uint32_t offset : index_) {
        Put("00db", 4);
        PutU32(kIndexKeyFrame);
        PutU32(offset);
        PutU32(frameBytes_);
    }
    const long end = std::ftell(file_);
    if (!failed_) {
        // The list size runs from the "movi" word to the index; the RIFF size leaves out its own
        // 8-byte tag and size.
        PatchU32(moviSizeAt_, uint32_t(moviEnd - moviAt_));
        PatchU32(riffSizeAt_, uint32_t(end - 8));
        PatchU32(totalFramesAt_, uint32_t(index_.size()));
        if (int(index_.size()) != requested_) PatchU32(lengthAt_, uint32_t(index_.size()));
    }
    // fclose stands first so that the file is closed even after a failure; it also flushes, so a
    // full disk may show only here.
    const bool ok = std::fclose(file_) == 0 && !failed_;
    file_ = nullptr;
    index_.clear();
    return ok;
}

}  // namespace plat
