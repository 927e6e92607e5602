/*
 * Keeps the latest frames of a recording in a fixed byte area, together with a camera table and a
 * list of camera switches, and saves or loads them all as one file. Append takes frames only after
 * Allocate has succeeded, and drops the oldest ones when it needs room. Frames are addressed by
 * place, counted from the oldest one held, while switches use frame numbers that also count the
 * dropped ones. WriteFile renumbers the switches so that the first frame written is 0, and
 * ReadBytes refills the buffer through Allocate and Append.
 */
#include "media/recording_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01, the order Reader::U32 expects.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A bounded reader over the bytes of a file.
struct Reader {
    const uint8_t* p;
    size_t size, at = 0;
    bool U32(uint32_t& v) {
        if (size - at < 4) return false;
        v = uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
        at += 4;
        return true;
    }
    const uint8_t* Take(size_t n) {
        // Comparing with the bytes left, rather than computing at + n, cannot overflow for a huge
        // n. As at never passes size, the subtraction cannot wrap either.
        if (size - at < n) return nullptr;
        const uint8_t* q = p + at;
        at += n;
        return q;
    }
};

}  // namespace

bool RecordingBuffer::Allocate(int totalSize) {
    Free();
    // The size includes the ring tables, and only what remains holds frame bytes. Free has already
    // run, so a refused size leaves the buffer empty.
    if (totalSize <= kRingTableBytes) return false;
    data_.assign(size_t(totalSize - kRingTableBytes), 0);
    offsets_.assign(kRingFrames, 0);
    lengths_.assign(kRingFrames, 0);
    return true;
}

void RecordingBuffer::Free() {
    data_.clear();
    data_.shrink_to_fit();
    offsets_.clear();
    lengths_.clear();
    cameras_.clear();
    switches_.clear();
    oldest_ = count_ = readPlace_ = writeOffset_ = held_ = 0;
    dropped_ = 0;
}

void RecordingBuffer::DropOldest() {
    held_ -= lengths_[size_t(oldest_)];
    // Places count from the oldest frame, so the read place moves back by one to stay on the same
    // frame. At 0 the dropped frame was the next to be read, and reading goes on with its
    // successor.
    if (readPlace_ > 0) --readPlace_;
    oldest_ = (oldest_ + 1) % kRingFrames;
    --count_;
    ++dropped_;
}

// Refuses an empty or oversized frame before anything is dropped, so false means the recording is
// unchanged.
bool RecordingBuffer::Append(const uint8_t* frame, int length) {
    const int size = DataSize();
    if (length <= 0 || length > size || length > kMaxRecordedFrameBytes) return false;
    if (count_ == kRingFrames) DropOldest();
    // Frames lie in time order from the write offset round the area: those at or after it are
    // the oldest. A frame that does not fit before the end starts again at 0.
    int start = writeOffset_;
    // With an area of 100, a write offset of 90 and a length of 20, frames at 90 or later are
    // dropped and writing restarts at 0. Were they kept, the overlap loop below, which tests only
    // the oldest frame, would stop at one of them and miss the frames lying at 0.
    if (start + length > size) {
        while (count_ > 0 && offsets_[size_t(oldest_)] >= start) DropOldest();
        start = 0;
    }
    auto overlaps = [&](int place) {
        const int o = offsets_[size_t(place)];
        // Both ranges exclude their end, so a frame ending at 20 does not clash with one starting
        // at 20.
        return o < start + length && start < o + lengths_[size_t(place)];
    };
    while (count_ > 0 && overlaps(oldest_)) DropOldest();
    std::memcpy(data_.data() + start, frame, size_t(length));
    const int at = WriteIndex();
    offsets_[size_t(at)] = start;
    lengths_[size_t(at)] = length;
    ++count_;
    held_ += length;
    writeOffset_ = start + length;
    return true;
}

// The pointer leads into the ring, so a later Append may overwrite the frame and Free ends its
// life.
const uint8_t* RecordingBuffer::FrameAt(int place, int* length) const {
    if (place < 0 || place >= count_) return nullptr;
    const size_t i = size_t((oldest_ + place) % kRingFrames);
    if (length) *length = lengths_[i];
    return data_.data() + offsets_[i];
}

const uint8_t* RecordingBuffer::NextFrame(int* length) {
    if (readPlace_ >= count_) return nullptr;
    const uint8_t* f = FrameAt(readPlace_, length);
    ++readPlace_;
    return f;
}

int RecordingBuffer::AddCamera(int32_t kind, const char* name) {
    if (cameras_.size() >= size_t(kMaxCameras)) return -1;
    CameraRecord c{};
    c.kind = kind;
    std::snprintf(c.name, sizeof c.name, "%s", name ? name : "");
    c.value122 = c.value124 = -1;
    cameras_.push_back(c);
    return int(cameras_.size()) - 1;
}

// Keeps the list sorted with at most one switch per frame, which CameraAt relies on to stop early.
// Changing the camera of an existing switch works even when the list is full.
bool RecordingBuffer::SetCameraSwitch(int32_t firstFrame, int camera) {
    const uint8_t cam = static_cast<uint8_t>(camera);
    for (size_t i = 0; i < switches_.size(); ++i) {
        if (switches_[i].firstFrame == firstFrame) {
            switches_[i].camera = cam;
            return true;
        }
        if (switches_[i].firstFrame > firstFrame) {
            if (switches_.size() >= size_t(kMaxCameraSwitches)) return false;
            switches_.insert(switches_.begin() + long(i), CameraSwitch{firstFrame, cam});
            return true;
        }
    }
    if (switches_.size() >= size_t(kMaxCameraSwitches)) return false;
    switches_.push_back(CameraSwitch{firstFrame, cam});
    return true;
}

void RecordingBuffer::RemoveCameraSwitch(int n) {
    if (n >= 0 && n < SwitchCount()) switches_.erase(switches_.begin() + n);
}

int RecordingBuffer::CameraAt(int64_t frame) const {
    // Camera 0 holds before the first switch. With switches at 10 to camera 1 and at 50 to camera
    // 2, frame 49 gives 1 and frame 50 gives 2.
    int camera = 0;
    for (const CameraSwitch& s : switches_) {
        if (s.firstFrame > frame) break;
        camera = s.camera;
    }
    return camera;
}

bool RecordingBuffer::WriteFile(const std::string& path) const {
    std::vector<uint8_t> out;
    // The camera in force at the first frame written, then the switches inside the range.
    std::vector<CameraSwitch> list{CameraSwitch{0, static_cast<uint8_t>(CameraAt(dropped_))}};
    // With 100 frames dropped and 50 held, a switch at 120 is written as 20. One at 100 is already
    // covered by the first entry, and one at 150 lies past the end.
    for (const CameraSwitch& s : switches_)
        if (s.firstFrame > dropped_ && s.firstFrame < dropped_ + count_)
            list.push_back(CameraSwitch{static_cast<int32_t>(s.firstFrame - dropped_), s.camera});
    PutU32(out, uint32_t(list.size()));
    for (const CameraSwitch& s : list) {
        PutU32(out, uint32_t(s.firstFrame));
        out.push_back(s.camera);
    }
    PutU32(out, uint32_t(cameras_.size()));
    for (const CameraRecord& c : cameras_) {
        // The record's memory is written as it stands, so a change to the layout of CameraRecord
        // changes the file format.
        const auto* b = reinterpret_cast<const uint8_t*>(&c);
        out.insert(out.end(), b, b + sizeof c);
    }
    PutU32(out, uint32_t(count_));
    for (int i = 0; i < count_; ++i) {
        int length = 0;
        const uint8_t* f = FrameAt(i, &length);
        PutU32(out, uint32_t(length));
        out.insert(out.end(), f, f + length);
    }
    return plat::WriteFileAtomic(path, out.data(), out.size());
}

std::string RecordingBuffer::ReadFile(const std::string& path) {
    const auto bytes = plat::ReadWholeFile(path);
    if (!bytes) return "the file cannot be read";
    return ReadBytes(bytes->data(), bytes->size());
}

// Returns an empty string on success, otherwise the reason. Cameras and switches are gathered in
// local lists and moved in last, so a bad file leaves the buffer empty.
std::string RecordingBuffer::ReadBytes(const uint8_t* bytes, size_t size) {
    Free();
    Reader r{bytes, size};
    uint32_t switches = 0, cameras = 0, frames = 0;
    if (!r.U32(switches)) return "the file is too short";
    if (switches > uint32_t(kMaxCameraSwitches)) return "too many camera switches";
    std::vector<CameraSwitch> list(switches);
    for (CameraSwitch& s : list) {
        const uint8_t* e = r.Take(kCameraSwitchBytes);
        if (!e) return "the camera switches are cut short";
        std::memcpy(&s, e, sizeof s);
    }
    if (!r.U32(cameras)) return "the file is too short";
    if (cameras > uint32_t(kMaxCameras)) return "too many cameras";
    std::vector<CameraRecord> table(cameras);
    for (CameraRecord& c : table) {
        const uint8_t* e = r.Take(kCameraRecordBytes);
        if (!e) return "the cameras are cut short";
        std::memcpy(&c, e, sizeof c);
        // The name comes from the file and may lack its terminating zero.
        c.name[sizeof c.name - 1] = 0;
    }
    if (!r.U32(frames)) return "the file is too short";
    if (frames > uint32_t(kRingFrames)) return "too many frames";
    // The ring is sized for the frames that follow, each within the frame buffer and the file.
    const size_t framesAt = r.at;
    uint64_t total = 0;
    // This first pass checks every length and adds them up; nothing is stored until all frames
    // have passed.
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t length = 0;
        if (!r.U32(length)) return "a frame is cut short";
        if (length < 20 || length > uint32_t(kMaxRecordedFrameBytes)) return "a frame has a bad length";
        if (!r.Take(length)) return "a frame is cut short";
        total += length;
    }
    // The minimum of 1 lets a file with no frames load, as Allocate refuses an empty area.
    if (!Allocate(int(std::max<uint64_t>(total, 1) + kRingTableBytes))) return "the recording is empty";
    // The second pass reads the lengths already checked. The area holds their exact sum, so no
    // frame is dropped.
    r.at = framesAt;
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t length = 0;
        r.U32(length);
        Append(r.Take(length), int(length));
    }
    cameras_ = std::move(table);
    switches_ = std::move(list);
    if (switches_.empty()) switches_.push_back(CameraSwitch{0, 0});
    return {};
}

// Returns the first free name from FLT000.SCN to FLT999.SCN, so a gap left by a deleted file is
// filled again, or an empty string when all are taken. The folder is joined as it is and must end
// with its separator.
std::string NextRecordingFileName(const std::string& folder) {
    for (int n = 0; n < 1000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "FLT%03d.SCN", n);
        std::string path = folder + name;
        if (!plat::FileExists(path)) return path;
    }
    return {};
}
