#pragma once
// Flight recordings: the recorder that stores, per client frame, the view, the own ship, every
// mirrored object with its model blocks, the target display, HUD messages, one-liners,
// portraits, voice and sounds into a frame ring (media/recording_buffer.h) and writes it to
// "FLT%03d.SCN" in the user folder; and the demo stream that reads such a file back.
//
// Frame: byte step (1..6), view position 3 x i32, view orientation 3 x i16, then records (a tag
// byte and its data) ending with tag 3. Multi-byte values are little-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/fixed.h"
#include "media/recording_buffer.h"
#include "netgame/client/recording_codec.h"
#include "netgame/records/object_records.h"

struct OwnShipRecord;

enum RecordingTag : uint8_t {
    kRecOwnShip = 1,
    kRecObject = 2,
    kRecEndOfFrame = 3,
    kRecTarget = 4,
    kRecSound = 5,
    kRecHudMessage = 6,
    kRecVoice = 7,
    kRecOneLiner = 8,
    kRecPortrait = 9,
    kRecByteList = 10,
    kRecVoiceOneLiner = 11,
};

constexpr int kRecordFrameHeaderBytes = 19;
constexpr int kRecordFrameBufferBytes = kMaxRecordedFrameBytes;
constexpr int kRecordingSizeMin = 524288;
constexpr int kRecordingSizeMax = 4194304;
constexpr int kByteListBytes = 128;

// The frame being assembled. A record that would not leave room for the own ship's record and
// the end tag is dropped (the frame keeps its header and own ship and still ends with tag 3).
class RecordFrame {
public:
    void Allocate();
    void Free();
    bool IsAllocated() const { return !buffer_.empty(); }

    void Begin(int step);
    void SetView(const int32_t position[3], const Orientation& orientation);
    bool WriteOwnShipRecord(const OwnShipRecord& record);
    // Tag 2: the object state and the header and parts of each attached model block.
    bool WriteObjectRecord(const UniMicro& entry);
    bool WriteTargetRecord(const TargetInfo& target);
    bool WriteSoundRecord(const RecordedSound& sound);
    bool WriteHudMessage(int number, const char* text);
    bool WriteVoice(const uint8_t* data, int length, int16_t sender);
    bool WriteOneLiner(const char* text);
    bool WritePortrait(int16_t number);
    // The bytes before the first 255, at most 128.
    bool WriteByteList(const uint8_t* bytes, int size);
    bool WriteVoiceOneLiner(int16_t number);
    // Appends the end tag; the whole frame's bytes.
    int Finish();

    const uint8_t* Data() const { return buffer_.data(); }
    int Length() const { return kRecordFrameHeaderBytes + length_; }
    int DroppedRecords() const { return dropped_; }

private:
    bool Append(const uint8_t* bytes, int n, bool ownShip = false);

    std::vector<uint8_t> buffer_;
    int length_ = 0;  // record bytes after the header
    int dropped_ = 0;
};

class FlightRecorder {
public:
    // Starts recording into a ring of totalSize bytes (kept within 512 KB..4 MB); false when it
    // cannot.
    bool Start(int totalSize);
    // The first camera switch: frame 0, camera 0.
    void AddFirstCameraSwitch();
    void Stop();
    bool Active() const { return active_; }
    RecordFrame& Frame() { return frame_; }
    RecordingBuffer& Ring() { return ring_; }
    // Ends the frame being assembled and appends it to the ring.
    bool EndFrame();
    // Writes the ring to the first free "FLT%03d.SCN" of the folder (the user folder when
    // empty); the path written, or an empty string.
    std::string WriteFile(const std::string& folder = {});

private:
    bool active_ = false;
    RecordingBuffer ring_;
    RecordFrame frame_;
};

// The program's one recorder.
FlightRecorder& TheFlightRecorder();
// Shorthand for the client's hooks: the frame being recorded, or null when not recording.
RecordFrame* RecordingFrame();
// The six cockpit cameras: "COCKPIT: Front", "...: Left", "Right", "Rear", "Up", "Down", kinds
// 1, 0, 2, 3, 4, 5.
void AddCockpitCameras(RecordingBuffer& ring);

// The client's hooks. After the own-ship and systems records: the recording-wanted byte starts
// the recorder (a ring of game_flightrecord_buffer bytes and the cockpit cameras) or writes the
// recording and stops it.
void UpdateRecordingFromOwnShip();
// At the end of the client frame's object pass: the own ship, every mirror entry in use, the
// view (position 0 and the own ship's orientation), and the frame's end.
void RecordClientFrame();
// The game's end: a running recorder stops without writing.
void StopFlightRecorder();

// Reads recorded frames back. Every read is checked against the current frame's bytes: a read
// past its end fails and ends the frame.
class DemoStream {
public:
    // Fills the stream from a recording file; an empty string, or what is wrong with the file.
    std::string Load(const std::string& path);
    std::string LoadBytes(const uint8_t* bytes, size_t size);
    RecordingBuffer& Ring() { return ring_; }

    bool NextFrame();
    bool HasFrame() const { return frame_ != nullptr; }
    // Bytes 1..18 of the current frame: position 3 x i32, orientation 3 x i16.
    const uint8_t* GetFrameView() const;
    int GetCurrentCamera() const;
    // The next tag; 3 at the end of the frame (also after a failed read).
    int ReadTag();
    bool ReadShipRecord(OwnShipRecord& record);
    // Into an entry holding no model blocks or blocks of its own: they are reused when their
    // size fits and freed when the recording has none.
    bool ReadObjectRecord(UniMicro& entry);
    bool ReadTargetRecord(TargetInfo& target);
    bool ReadSoundRecord(RecordedSound& sound);
    // The text points into the frame, or is "" when empty.
    bool ReadHudMessage(int& number, const char*& text);
    bool ReadDataBlock(const uint8_t*& data, int& length, int16_t& value);
    bool ReadShort(int16_t& value);
    bool ReadTextLine(const char*& text);
    // 128 bytes: the list and then 255s.
    bool ReadByteList(uint8_t* out);

private:
    bool Decode(const RecLayout& layout, void* record);
    bool Take(int n, const uint8_t*& at);
    bool ReadText(const char*& text);
    bool Fail();

    RecordingBuffer ring_;
    const uint8_t* frame_ = nullptr;
    int frameLength_ = 0;
    int position_ = 0;  // within the records, after the header
};
