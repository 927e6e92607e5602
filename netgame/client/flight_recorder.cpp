/*
 * Packs what the client shows in a frame into one byte buffer, collects finished frames in a ring
 * that can be written to a file, and reads such frames back. While the recorder is active,
 * RecordingFrame hands out the open frame and the Write methods append tagged records to it;
 * RecordClientFrame adds ship, objects and view, and EndFrame seals the frame and opens the next.
 * DemoStream goes the other way: NextFrame picks a frame, ReadTag gives a tag, and the caller must
 * then use the matching reader. Records carry no overall length, so writer and reader must agree
 * byte for byte on each record's form.
 */
#include "netgame/client/flight_recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/net_log.h"
#include "netgame/client/client_state.h"
#include "netgame/codec.h"
#include "netgame/records/object_records.h"
#include "platform/files.h"

namespace {

// These structs go to the codec as raw memory together with a RecLayout, so a size change stops
// the build here and the matching layout must be checked with it.
static_assert(sizeof(OwnShipRecord) == 828);
static_assert(sizeof(UniMicro) == 65);
static_assert(sizeof(TargetInfo) == 51);

// Room kept for the own ship's record (its largest form) and the end tag.
constexpr int kOwnShipReserve = kMaxRecordingRecordBytes + 2;
constexpr int kEndTagReserve = 1;

// Writes byte by byte, low byte first, so the result does not depend on the host's byte order or
// on p being aligned.
void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Encodes one attached model block (header then parts) into out; the bytes, or -1.
int EncodeModelBlock(uint16_t handle, uint8_t* out, int room, int* bits) {
    const int size = DREXL_HandleSize(handle);
    // Zero means there is no usable block, which differs from -1, a failed encoding:
    // WriteObjectRecord answers zero with an empty header but gives up the whole record on -1.
    if (size < kModelStateHeaderBytes) return 0;
    const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (!block) return 0;
    uint8_t header[kModelStateHeaderBytes];
    std::memcpy(header, block, sizeof header);
    // The recorded count is what the block holds, at most 31: header and parts always agree.
    const int held = (size - kModelStateHeaderBytes) / kModelPartBytes;
    // The count sits at byte 72 of the header. With 5 stored there but room for only 3 parts in
    // the block, 3 are recorded; a count of 0xFFFFFFFF turns into -1 and is clamped to 0.
    const int parts = std::clamp<int>(int(LoadU32(header + 72)), 0, std::min(held, kModelStateMaxParts));
    // Changes the local copy only; the block itself keeps its own count.
    StoreU32(header + 72, uint32_t(parts));
    int at = EncodeRecording(ModelHeaderRecordLayout(), header, out, room, bits);
    // A part that fails to encode sets at to -1, which ends the loop but still passes through the
    // DREXL_UnRequest that pairs with the request above.
    for (int i = 0; i < parts && at >= 0; ++i) {
        const int n = EncodeRecording(ModelPartRecordLayout(), block + kModelStateHeaderBytes + i * kModelPartBytes,
                                      out + at, room - at, bits);
        at = n < 0 ? -1 : at + n;
    }
    DREXL_UnRequest(block);
    return at;
}

}  // namespace

// ---- the frame being recorded -----------------------------------------------------------------

void RecordFrame::Allocate() { buffer_.assign(kRecordFrameBufferBytes, 0); }
void RecordFrame::Free() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    length_ = 0;
}

// Clears just the header and sets the record length back to 0; older record bytes stay in the
// buffer and are overwritten as new ones arrive. Without a buffer nothing happens, as in the other
// methods here that touch it.
void RecordFrame::Begin(int step) {
    if (buffer_.empty()) return;
    std::memset(buffer_.data(), 0, kRecordFrameHeaderBytes);
    buffer_[0] = static_cast<uint8_t>(std::clamp(step, 1, 6));
    length_ = 0;
}

// Fills header bytes 1 to 18 in place: position at 1 to 12, yaw at 13 and 14, pitch at 15 and 16,
// roll at 17 and 18. It uses no record space, so it may come before or after the records, but it
// must precede EndFrame, which clears the header for the next frame.
void RecordFrame::SetView(const int32_t position[3], const Orientation& o) {
    if (buffer_.empty()) return;
    uint8_t* p = buffer_.data() + 1;
    for (int i = 0; i < 3; ++i) StoreU32(p + 4 * i, uint32_t(position[i]));
    const uint16_t angles[3] = {o.yaw, o.pitch, o.roll};
    for (int i = 0; i < 3; ++i) {
        p[12 + 2 * i] = static_cast<uint8_t>(angles[i]);
        p[13 + 2 * i] = static_cast<uint8_t>(angles[i] >> 8);
    }
}

bool RecordFrame::Append(const uint8_t* bytes, int n, bool ownShip) {
    if (buffer_.empty()) return false;
    // Ordinary records must leave room for a tag, the largest own-ship record and the end tag. The
    // own ship may use up that room except for the last byte, so it still fits when it is written
    // after many other records. The room covers one own-ship record per frame.
    const int reserve = ownShip ? kEndTagReserve : kOwnShipReserve;
    if (Length() + n + reserve > kRecordFrameBufferBytes) {
        // The count runs on from frame to frame, since Begin leaves it alone.
        ++dropped_;
        return false;
    }
    std::memcpy(buffer_.data() + Length(), bytes, size_t(n));
    length_ += n;
    return true;
}

bool RecordFrame::WriteOwnShipRecord(const OwnShipRecord& record) {
    uint8_t out[1 + kMaxRecordingRecordBytes];
    out[0] = kRecOwnShip;
    const int n = EncodeRecording(OwnShipRecordLayout(), &record, out + 1, kMaxRecordingRecordBytes, &EncodedBitCount);
    return n >= 0 && Append(out, 1 + n, true);
}

// Builds the whole record in a local buffer and appends it in one go, so a failed encoding or a
// full frame never leaves half a record behind.
bool RecordFrame::WriteObjectRecord(const UniMicro& entry) {
    // Object state plus up to two blocks of 31 parts: well within this.
    uint8_t out[8192];
    out[0] = kRecObject;
    int at = 1;
    const int n = EncodeRecording(ObjectStateRecordLayout(), &entry, out + at, int(sizeof out) - at, &EncodedBitCount);
    if (n < 0) return false;
    at += n;
    // ReadObjectRecord expects this order, modelBlock before modelDiffBlock. It decides from the
    // decoded handles being nonzero whether a block follows, so a zero handle writes nothing.
    for (const uint16_t handle : {entry.modelBlock, entry.modelDiffBlock}) {
        if (handle == 0) continue;
        const int m = EncodeModelBlock(handle, out + at, int(sizeof out) - at, &EncodedBitCount);
        if (m < 0) return false;
        if (m == 0) {
            // A handle without a block: record an empty header so that the reader stays in step.
            uint8_t header[kModelStateHeaderBytes] = {};
            const int h = EncodeRecording(ModelHeaderRecordLayout(), header, out + at, int(sizeof out) - at, &EncodedBitCount);
            if (h < 0) return false;
            at += h;
            continue;
        }
        at += m;
    }
    return Append(out, at);
}

bool RecordFrame::WriteTargetRecord(const TargetInfo& target) {
    uint8_t out[1 + 256];
    out[0] = kRecTarget;
    const int n = EncodeRecording(TargetRecordLayout(), &target, out + 1, 256, &EncodedBitCount);
    return n >= 0 && Append(out, 1 + n);
}

bool RecordFrame::WriteSoundRecord(const RecordedSound& sound) {
    uint8_t out[1 + 256];
    out[0] = kRecSound;
    const int n = EncodeRecording(SoundRecordLayout(), &sound, out + 1, 256, &EncodedBitCount);
    return n >= 0 && Append(out, 1 + n);
}

bool RecordFrame::WriteHudMessage(int number, const char* text) {
    uint8_t out[3 + 256];
    // The length must fit in one byte, so text is cut at 255 characters. The largest record is
    // then 3 + 255 + 1 = 259 bytes, exactly the size of out.
    const size_t len = text ? strnlen(text, 255) : 0;
    out[0] = kRecHudMessage;
    out[1] = static_cast<uint8_t>(number);
    out[2] = static_cast<uint8_t>(len);
    int n = 3;
    // Empty or null text is stored as length 0 without a terminator, and ReadText relies on that.
    // "Hi" becomes 2, 'H', 'i', 0.
    if (len > 0) {
        std::memcpy(out + 3, text, len);
        out[3 + len] = 0;
        n += int(len) + 1;
    }
    return Append(out, n);
}

// Five bytes precede the data: tag, length and sender, low bytes first. A length of 300 is stored
// as 0x2C, 0x01. ReadDataBlock refuses lengths above 32767 too, so the two limits must change
// together.
bool RecordFrame::WriteVoice(const uint8_t* data, int length, int16_t sender) {
    if (length < 0 || length > 32767) return false;
    std::vector<uint8_t> out(size_t(5 + length));
    out[0] = kRecVoice;
    out[1] = static_cast<uint8_t>(length);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(sender);
    out[4] = static_cast<uint8_t>(uint16_t(sender) >> 8);
    if (length > 0) std::memcpy(out.data() + 5, data, size_t(length));
    return Append(out.data(), int(out.size()));
}

bool RecordFrame::WriteOneLiner(const char* text) {
    uint8_t out[2 + 256];
    const size_t len = text ? strnlen(text, 255) : 0;
    out[0] = kRecOneLiner;
    out[1] = static_cast<uint8_t>(len);
    int n = 2;
    if (len > 0) {
        std::memcpy(out + 2, text, len);
        out[2 + len] = 0;
        n += int(len) + 1;
    }
    return Append(out, n);
}

bool RecordFrame::WritePortrait(int16_t number) {
    const uint8_t out[3] = {kRecPortrait, static_cast<uint8_t>(number), static_cast<uint8_t>(uint16_t(number) >> 8)};
    return Append(out, 3);
}

// The 255 that ends the list is not stored; ReadByteList puts it back by filling the rest of its
// output with 255.
bool RecordFrame::WriteByteList(const uint8_t* bytes, int size) {
    uint8_t out[2 + kByteListBytes];
    int n = 0;
    while (n < size && n < kByteListBytes && bytes[n] != 255) ++n;
    out[0] = kRecByteList;
    out[1] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(out + 2, bytes, size_t(n));
    return Append(out, 2 + n);
}

bool RecordFrame::WriteVoiceOneLiner(int16_t number) {
    const uint8_t out[3] = {kRecVoiceOneLiner, static_cast<uint8_t>(number), static_cast<uint8_t>(uint16_t(number) >> 8)};
    return Append(out, 3);
}

// Call it once per frame: the end tag counts towards Length, and a second call would add another
// one.
int RecordFrame::Finish() {
    if (buffer_.empty()) return 0;
    buffer_[size_t(Length())] = kRecEndOfFrame;  // the reserve always leaves this byte
    ++length_;
    return Length();
}

// ---- the recorder -----------------------------------------------------------------------------

bool FlightRecorder::Start(int totalSize) {
    // Drops a recording still in progress without writing it, and leaves the recorder stopped if
    // the ring cannot be allocated. As this also frees the ring, cameras have to be added after
    // Start.
    Stop();
    if (!ring_.Allocate(std::clamp(totalSize, kRecordingSizeMin, kRecordingSizeMax))) return false;
    frame_.Allocate();
    frame_.Begin(1);
    active_ = true;
    return true;
}

void FlightRecorder::AddFirstCameraSwitch() { ring_.SetCameraSwitch(0, 0); }

void FlightRecorder::Stop() {
    frame_.Free();
    ring_.Free();
    active_ = false;
}

bool FlightRecorder::EndFrame() {
    if (!active_) return false;
    const int n = frame_.Finish();
    const bool ok = ring_.Append(frame_.Data(), n);
    // The step byte is read before Begin clears the header, so the next frame keeps the same step.
    // The new frame is opened even when the ring refused the old one.
    frame_.Begin(frame_.Data()[0]);
    return ok;
}

// Leaves the recorder running and the ring in place; stopping is up to the caller.
std::string FlightRecorder::WriteFile(const std::string& folder) {
    std::string dir = folder.empty() ? plat::UserDir() : folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string path = NextRecordingFileName(dir);
    if (path.empty() || !ring_.WriteFile(path)) return {};
    return path;
}

FlightRecorder& TheFlightRecorder() {
    static FlightRecorder recorder;
    return recorder;
}

RecordFrame* RecordingFrame() {
    FlightRecorder& r = TheFlightRecorder();
    return r.Active() ? &r.Frame() : nullptr;
}

void AddCockpitCameras(RecordingBuffer& ring) {
    static const char* const kViews[6] = {"Front", "Left", "Right", "Rear", "Up", "Down"};
    static const int32_t kKinds[6] = {1, 0, 2, 3, 4, 5};
    // Camera 0 is therefore "COCKPIT: Front" with kind 1, the one AddFirstCameraSwitch selects for
    // frame 0.
    for (int i = 0; i < 6; ++i) {
        char name[118];
        std::snprintf(name, sizeof name, "%s: %s", "COCKPIT", kViews[i]);
        ring.AddCamera(kKinds[i], name);
    }
}

void UpdateRecordingFromOwnShip() {
    FlightRecorder& r = TheFlightRecorder();
    const bool wanted = Client().ownShip.systems.toggleByte != 0;
    // Acts only when the wanted state and the active state differ, so repeated calls with the same
    // byte do nothing. The file has to be written before Stop frees the ring; if writing fails,
    // the recording is still dropped.
    if (r.Active() && !wanted) {
        const std::string path = r.WriteFile();
        if (path.empty()) NetLog("client: the flight recording could not be written");
        else NetLog("client: flight recording written to %s", path.c_str());
        r.Stop();
    } else if (!r.Active() && wanted) {
        // After a failed start the recorder stays inactive, so the next call tries again while the
        // byte is set.
        if (!r.Start(LiveSettings().game_flightrecord_buffer)) return;
        AddCockpitCameras(r.Ring());
        r.AddFirstCameraSwitch();
    }
}

// The frame is already open, begun by Start or by the previous EndFrame, and may hold records that
// other hooks added since. This call closes it, so it belongs after them.
void RecordClientFrame() {
    RecordFrame* f = RecordingFrame();
    if (!f) return;
    const ClientGlobals& c = Client();
    f->WriteOwnShipRecord(c.ownShip);
    for (int i = 0; i < c.mirrorCount; ++i)
        if (c.mirror[i].id != -1) f->WriteObjectRecord(c.mirror[i]);
    const int32_t origin[3] = {0, 0, 0};
    Orientation o;
    std::memcpy(&o, &c.ownShip.own.orientation, sizeof o);
    f->SetView(origin, o);
    TheFlightRecorder().EndFrame();
}

void StopFlightRecorder() {
    if (TheFlightRecorder().Active()) TheFlightRecorder().Stop();
}

// ---- the demo stream --------------------------------------------------------------------------

std::string DemoStream::Load(const std::string& path) {
    // The frame pointer refers to data handed out by the ring, so it is dropped before the ring's
    // contents are replaced.
    frame_ = nullptr;
    return ring_.ReadFile(path);
}

std::string DemoStream::LoadBytes(const uint8_t* bytes, size_t size) {
    frame_ = nullptr;
    return ring_.ReadBytes(bytes, size);
}

bool DemoStream::NextFrame() {
    int length = 0;
    const uint8_t* f = ring_.NextFrame(&length);
    // A frame shorter than its 19 header bytes ends the reading just as the end of the ring does.
    if (!f || length < kRecordFrameHeaderBytes) {
        frame_ = nullptr;
        return false;
    }
    frame_ = f;
    frameLength_ = length;
    position_ = 0;
    return true;
}

const uint8_t* DemoStream::GetFrameView() const { return frame_ ? frame_ + 1 : nullptr; }

int DemoStream::GetCurrentCamera() const { return ring_.CameraAt(ring_.ReadPlace()); }

bool DemoStream::Fail() {
    // This is 19 bytes beyond the last record byte, because position_ counts from after the
    // header. Even a Take of zero bytes then fails, and ReadTag returns the end tag until
    // NextFrame.
    position_ = frameLength_;  // the frame ends here
    return false;
}

// Hands out a pointer into the frame and moves past n bytes, or fails without setting at. A
// 40-byte frame has 21 record bytes, so at position 20 one byte can be taken but two cannot.
bool DemoStream::Take(int n, const uint8_t*& at) {
    const int records = frame_ ? frameLength_ - kRecordFrameHeaderBytes : 0;
    if (n < 0 || position_ > records - n) return Fail();
    at = frame_ + kRecordFrameHeaderBytes + position_;
    position_ += n;
    return true;
}

int DemoStream::ReadTag() {
    const uint8_t* at = nullptr;
    if (!Take(1, at)) return kRecEndOfFrame;
    return *at;
}

// Decodes at the current position and advances by the bytes the codec used; a failed decode ends
// the frame, since the start of the next record is then unknown.
bool DemoStream::Decode(const RecLayout& layout, void* record) {
    if (!frame_) return false;
    const int records = frameLength_ - kRecordFrameHeaderBytes;
    const int n = DecodeRecording(layout, frame_ + kRecordFrameHeaderBytes + position_, records - position_, record);
    if (n < 0) return Fail();
    position_ += n;
    return true;
}

bool DemoStream::ReadShipRecord(OwnShipRecord& record) { return Decode(OwnShipRecordLayout(), &record); }
bool DemoStream::ReadTargetRecord(TargetInfo& target) { return Decode(TargetRecordLayout(), &target); }
bool DemoStream::ReadSoundRecord(RecordedSound& sound) { return Decode(SoundRecordLayout(), &sound); }

bool DemoStream::ReadObjectRecord(UniMicro& entry) {
    // Decoding overwrites both handle fields with the recorded values, which serve here only as
    // signs that a block follows. The entry's own handles are saved first so that they can be
    // reused or freed.
    const uint16_t had[2] = {entry.modelBlock, entry.modelDiffBlock};
    const bool ok = Decode(ObjectStateRecordLayout(), &entry);
    const bool want[2] = {ok && entry.modelBlock != 0, ok && entry.modelDiffBlock != 0};
    uint16_t handles[2] = {had[0], had[1]};
    bool good = ok;
    for (int b = 0; b < 2; ++b) {
        // Frees the old block when the recording has none, or when an earlier step failed and the
        // stream position can no longer be relied on.
        if (!want[b] || !good) {
            if (handles[b]) DREXL_FreeHandle(handles[b]);
            handles[b] = 0;
            continue;
        }
        uint8_t header[kModelStateHeaderBytes] = {};
        if (!Decode(ModelHeaderRecordLayout(), header)) {
            good = false;
            if (handles[b]) DREXL_FreeHandle(handles[b]);
            handles[b] = 0;
            continue;
        }
        // The count comes from the file, so it is limited to kModelStateMaxParts before it sets
        // the block's size and the number of parts decoded.
        const int parts = int(std::min<uint32_t>(LoadU32(header + 72), kModelStateMaxParts));
        const int size = kModelStateHeaderBytes + parts * kModelPartBytes;
        uint8_t* block = nullptr;
        // Reuse needs an exact match, because EncodeModelBlock works out from the handle's size
        // how many parts a block can hold.
        if (handles[b] && DREXL_HandleSize(handles[b]) == size) {
            block = static_cast<uint8_t*>(DREXL_RequestHandle(handles[b], kDrexlMustExist));
        } else {
            if (handles[b]) DREXL_FreeHandle(handles[b]);
            handles[b] = 0;
            block = static_cast<uint8_t*>(DREXL_NewHandle(&handles[b], size));
        }
        if (!block) {
            handles[b] = 0;
            good = false;
            continue;
        }
        std::memcpy(block, header, sizeof header);
        for (int i = 0; i < parts && good; ++i)
            good = Decode(ModelPartRecordLayout(), block + kModelStateHeaderBytes + i * kModelPartBytes);
        DREXL_UnRequest(block);
        // A partly decoded block is freed rather than kept. A first block that was read completely
        // stays in the entry even if the second one fails.
        if (!good) {
            DREXL_FreeHandle(handles[b]);
            handles[b] = 0;
        }
    }
    entry.modelBlock = handles[0];
    entry.modelDiffBlock = handles[1];
    return good;
}

// Nothing is copied: text points into the frame, or to a constant "" for length 0, which has no
// terminator in the stream.
bool DemoStream::ReadText(const char*& text) {
    const uint8_t* at = nullptr;
    if (!Take(1, at)) return false;
    const int len = *at;
    if (len == 0) {
        text = "";
        return true;
    }
    const uint8_t* body = nullptr;
    if (!Take(len + 1, body)) return false;
    if (body[len] != 0) return Fail();  // the text must end where its length says
    text = reinterpret_cast<const char*>(body);
    return true;
}

bool DemoStream::ReadHudMessage(int& number, const char*& text) {
    const uint8_t* at = nullptr;
    if (!Take(1, at)) return false;
    number = *at;
    return ReadText(text);
}

bool DemoStream::ReadTextLine(const char*& text) { return ReadText(text); }

// Reads the form WriteVoice stores after its tag: length, then the 16-bit sender as value, then
// the bytes. data points into the frame, and length is set only on success.
bool DemoStream::ReadDataBlock(const uint8_t*& data, int& length, int16_t& value) {
    const uint8_t* at = nullptr;
    if (!Take(4, at)) return false;
    const int n = int(uint16_t(at[0] | at[1] << 8));
    value = static_cast<int16_t>(at[2] | at[3] << 8);
    if (n > 32767 || !Take(n, data)) return Fail();
    length = n;
    return true;
}

// Fits the records of WritePortrait and WriteVoiceOneLiner, which hold just one 16-bit number
// after the tag.
bool DemoStream::ReadShort(int16_t& value) {
    const uint8_t* at = nullptr;
    if (!Take(2, at)) return false;
    value = static_cast<int16_t>(at[0] | at[1] << 8);
    return true;
}

bool DemoStream::ReadByteList(uint8_t* out) {
    const uint8_t* at = nullptr;
    if (!Take(1, at)) return false;
    const int n = *at;
    // The length byte can say up to 255 but out holds 128, so a longer list is refused before
    // anything is written to out.
    if (n > kByteListBytes) return Fail();
    const uint8_t* bytes = nullptr;
    if (!Take(n, bytes)) return false;
    std::memset(out, 255, kByteListBytes);
    std::memcpy(out, bytes, size_t(n));
    return true;
}
