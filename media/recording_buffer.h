#pragma once
// The frame ring of a flight recording: a table of frame offsets and lengths over one data area,
// the camera table and the camera switch list, and the recording file ("FLT%03d.SCN") they are
// written to and read back from. A full ring drops its oldest frames.
#include <cstdint>
#include <string>
#include <vector>

constexpr int kRingFrames = 16384;
constexpr int kMaxCameras = 100;
constexpr int kMaxCameraSwitches = 256;
constexpr int kCameraRecordBytes = 126;
constexpr int kCameraSwitchBytes = 5;
// The fixed tables that a recording's total size pays for before its data area.
constexpr int kRingTableBytes = 4 * kRingFrames * 2 + kMaxCameras * kCameraRecordBytes + kMaxCameraSwitches * kCameraSwitchBytes;
static_assert(kRingTableBytes == 144952);
// No frame is longer than the recorder's frame buffer.
constexpr int kMaxRecordedFrameBytes = 262144;

#pragma pack(push, 1)
struct CameraRecord {
    int32_t kind;      // 0
    char name[118];    // 4
    int16_t value122;  // 122: -1 for a new camera
    int16_t value124;  // 124: -1 for a new camera
};
struct CameraSwitch {
    int32_t firstFrame;
    uint8_t camera;
};
#pragma pack(pop)
static_assert(sizeof(CameraRecord) == kCameraRecordBytes);
static_assert(sizeof(CameraSwitch) == kCameraSwitchBytes);

class RecordingBuffer {
public:
    // Makes the ring for a recording of totalSize bytes (tables and data area together); false
    // when the size leaves no data area.
    bool Allocate(int totalSize);
    void Free();
    bool IsAllocated() const { return !data_.empty(); }

    // Appends one frame, dropping the oldest frames as needed; false for a frame longer than
    // the data area or the frame buffer (nothing changes).
    bool Append(const uint8_t* frame, int length);
    // Frames held, and a frame by its place counted from the oldest (null past the end).
    int FrameCount() const { return count_; }
    const uint8_t* FrameAt(int place, int* length) const;
    // Frames dropped from the front since recording began: the absolute number of the oldest.
    int64_t FirstFrameNumber() const { return dropped_; }
    int DataSize() const { return int(data_.size()); }
    int BytesHeld() const { return held_; }
    // Where the next frame goes in the data area.
    int WriteOffset() const { return writeOffset_; }

    // Ring indices, wrapping at 16,384.
    int ReadIndex() const { return (oldest_ + readPlace_) % kRingFrames; }
    int OldestIndex() const { return oldest_; }
    int WriteIndex() const { return (oldest_ + count_) % kRingFrames; }
    // The frame at the read index, which then advances; null when it has reached the write index.
    const uint8_t* NextFrame(int* length);
    void RewindReading() { readPlace_ = 0; }
    // Frames from the oldest to the read index.
    int ReadPlace() const { return readPlace_; }

    // Cameras: the new camera's number, or -1 when the table is full.
    int AddCamera(int32_t kind, const char* name);
    int CameraCount() const { return int(cameras_.size()); }
    const CameraRecord& Camera(int n) const { return cameras_[size_t(n)]; }

    // The switch list, in ascending order of first frame.
    // Sets the camera from a first frame on: replaces an entry at that frame, else inserts in
    // order; false when the list is full.
    bool SetCameraSwitch(int32_t firstFrame, int camera);
    void RemoveCameraSwitch(int n);
    int SwitchCount() const { return int(switches_.size()); }
    const CameraSwitch& Switch(int n) const { return switches_[size_t(n)]; }
    // The camera in force at a frame number (0 with no switch).
    int CameraAt(int64_t frame) const;

    // Writes every frame held, with the cameras and the switches rebased to the first frame
    // written; false when the file cannot be written.
    bool WriteFile(const std::string& path) const;
    // Reads a recording file into a ring sized for it; an empty string, or what is wrong.
    std::string ReadFile(const std::string& path);
    // The same over bytes in memory.
    std::string ReadBytes(const uint8_t* bytes, size_t size);

private:
    void DropOldest();

    std::vector<uint8_t> data_;
    std::vector<int32_t> offsets_, lengths_;
    std::vector<CameraRecord> cameras_;
    std::vector<CameraSwitch> switches_;
    int oldest_ = 0, count_ = 0, readPlace_ = 0;
    int writeOffset_ = 0, held_ = 0;
    int64_t dropped_ = 0;
};

// The first "FLT%03d.SCN" of the folder (ending in '/', or empty for the current one) that does
// not exist, or an empty string when all thousand do.
std::string NextRecordingFileName(const std::string& folder);
