// The audio layer's capture ring and its eight stream slots (looping buffers that callers append
// to and that start, stop and free themselves).
#include <algorithm>
#include <cstring>

#include "foundation/clocks.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "media/aci_internal.h"
#include "platform/sound/sound.h"

namespace {

// Moves sound through ring buffers in two directions: a capture ring read by position, and slots
// that play what callers append. ACIStreamLock finds or makes the slot for an id, copies the block
// in at writePosition and starts play once enough is queued. ACIServiceStreams has to be called
// regularly, since it starts short sounds and frees slots that were stopped or ran dry. Slots are
// handed out only after ACIStreamInit, and an id of 255 marks a free one.
struct Capture {
    bool ready = false, started = false;
    int rate = 0;
    uint32_t size = 0, readPos = 0;
} cap;

ACIStream g_streams[kStreamSlots];
bool g_streamsOn = false;

// Zero is a valid id, so each free slot has to be marked with 255.
void FreeSlots() {
    for (ACIStream& s : g_streams) {
        s = ACIStream{};
        s.id = 255;
    }
}
struct SlotsInit {
    SlotsInit() { FreeSlots(); }
} const kSlotsInit;

// 255 is refused here because it would match the free slots.
ACIStream* Find(int id) {
    if (id < 0 || id >= 255) return nullptr;
    for (ACIStream& s : g_streams)
        if (s.id == id) return &s;
    return nullptr;
}

// Counts the bytes from the chosen cursor forward to writePosition. With size 4096, writePosition
// 512 and the cursor at 3584 the difference is -3072, so 1024 are queued. A completely full ring
// would read as 0.
uint32_t Queued(const ACIStream& s, bool fromPlayCursor, const char* error, const char* caption) {
    uint32_t play = 0, write = 0;
    if (!snd::GetCursors(s.buffer, &play, &write)) FatalError(error, caption);
    const int64_t q = static_cast<int64_t>(s.writePosition) - (fromPlayCursor ? play : write);
    return static_cast<uint32_t>(q < 0 ? q + s.size : q);
}

void StartSlot(ACIStream& s) {
    // Without this test a second start would move a playing buffer back to startPosition.
    if (s.playing) return;
    snd::SetFrequency(s.buffer, s.frequency);
    snd::SetVolume(s.buffer, VolumeTable[std::min<int>(s.volume, 128)]);
    snd::SetPan(s.buffer, s.pan);
    snd::SetPosition(s.buffer, s.startPosition);
    if (!snd::Play(s.buffer, true)) FatalError("Error 116: Play error", "ACIStreamStart()");
    s.playing = 1;
}

void EndSlot(ACIStream& s) {
    if (s.playing) snd::Stop(s.buffer);
    snd::ReleaseBuffer(s.buffer);
    s = ACIStream{};
    s.id = 255;
}

}  // namespace

// ---- Capture ----

void ACIRecordInit(int ms) {
    ACIRecordClose();
    cap.started = false;
    if (ms <= 0 || ms > 60000) return;
    const int rates[3] = {11025, 22050, 44100};
    for (int k = 0; k < 3; ++k) {
        // The size allows one byte for each sample: 1000 ms at 22050 gives 22050 bytes. The
        // product is taken in 64 bits because 60000 * 44100 is above the 32-bit signed range.
        const uint32_t bytes = static_cast<uint32_t>(static_cast<int64_t>(ms) * 11025 * (1 << k) / 1000);
        if (snd::OpenCapture(LiveSettings().linux_sound_input, rates[k], bytes)) {
            cap.rate = rates[k];
            cap.size = bytes;
            cap.readPos = 0;
            cap.ready = true;
            return;
        }
    }
}

void ACIRecordClose() {
    if (cap.ready) snd::CloseCapture();
    cap = Capture{};
}

int ACIRecordStart() {
    if (!cap.ready) return 0;
    snd::CaptureStart();
    cap.readPos = snd::CaptureCursor();
    cap.started = true;
    return 0;
}

void ACIRecordStop() {
    if (!cap.started) return;
    snd::CaptureStop();
    cap.started = false;
}

int ACIRecordGetAvailable() {
    if (!cap.ready || cap.size == 0) return 0;
    const uint32_t c = snd::CaptureCursor();
    // Adding the size first keeps the unsigned difference from going below zero: cursor 100,
    // readPos 11000 and size 11025 give 125.
    return static_cast<int>((c + cap.size - cap.readPos) % cap.size);
}

int ACIRecordGet(void* dst, int n) {
    if (!cap.ready) return 0;
    if (n <= 0) return cap.rate;
    if (static_cast<uint32_t>(n) > cap.size) FatalError("Error 110: Short buffer", "ACIRecordGet()");
    const uint8_t *p1, *p2;
    uint32_t n1, n2;
    if (!snd::CaptureLock(cap.readPos, static_cast<uint32_t>(n), &p1, &n1, &p2, &n2))
        FatalError("Error 109: Cannot lock capture buffer", "ACIRecordGet()");
    if (n1 + n2 < static_cast<uint32_t>(n)) FatalError("Error 110: Short buffer", "ACIRecordGet()");
    std::memcpy(dst, p1, n1);
    if (n2) std::memcpy(static_cast<uint8_t*>(dst) + n1, p2, n2);
    cap.readPos += static_cast<uint32_t>(n);
    if (cap.readPos >= cap.size) cap.readPos -= cap.size;
    return cap.rate;
}

// ---- Streams ----

ACIStream* ACIStreamTable() { return g_streams; }

void ACIStreamInit() {
    if (!ACIFXEnabled() || g_streamsOn) return;
    FreeSlots();
    g_streamsOn = true;
}

ACIStream* ACIStream::GetStream(int id, int f, int ms, int bits, int ch, int pan) {
    if (!g_streamsOn) return nullptr;
    // A live id returns its slot unchanged, and the format arguments of this call are then
    // ignored.
    if (ACIStream* s = Find(id)) return s;
    if (id < 0 || id >= 255) return nullptr;
    if (f < 1 || f > 50000 || ms < 1 || ms > 60000 || (bits != 8 && bits != 16) || (ch != 1 && ch != 2)) return nullptr;
    ACIStream* s = nullptr;
    for (ACIStream& x : g_streams)
        if (x.id == 255) {
            s = &x;
            break;
        }
    if (!s) return nullptr;
    const int64_t bytes = static_cast<int64_t>(bits / 8) * ms * f * ch / 1000;
    // Takes the first power of two above bytes: 500 ms of 16-bit mono at 22050 is 22050 bytes, so
    // size becomes 32768.
    uint32_t size = 2;
    while (size <= bytes) size <<= 1;
    const int32_t buffer = ACICreateBuffer(2 * f, bits, ch, size, snd::kBufferSoftware);
    if (buffer == 0) return nullptr;
    *s = ACIStream{};
    s->id = static_cast<uint8_t>(id);
    s->frequency = f;
    s->pan = std::clamp(pan, -10000, 10000);
    s->buffer = buffer;
    s->size = size;
    uint32_t play = 0, write = 0;
    if (!snd::GetCursors(buffer, &play, &write)) FatalError("Error 111: DirectSound error", "GetStream() [ACIStream]");
    // Equal positions make the new ring empty, and play will begin at the first byte written.
    s->writePosition = s->startPosition = write;
    s->created = GetCentiseconds();
    s->stopRequested = 0;
    return s;
}

int ACIStream::GetDataSize(int id) {
    ACIStream* s = Find(id);
    if (!s || s->size == 0) return 0;
    const uint32_t q = Queued(*s, false, "Error 114: DirectSound error", "GetDataSize() [ACIStream]");
    return static_cast<int>(static_cast<uint64_t>(q) * 100 / s->size);
}

void ACIStreamLock(const void* data, int n, int f, int vol, int pan, int id, int ms, int bits, int ch) {
    if (!g_streamsOn) return;
    ACIStream* s = ACIStream::GetStream(id, f, ms, bits, ch, pan);
    if (!s) return;
    s->volume = static_cast<uint8_t>(std::clamp(vol, 0, 128));
    s->stopRequested = 0;
    if (n <= 0 || !data) return;
    uint32_t q = Queued(*s, false, "Error 114: DirectSound error", "GetDataSize() [ACIStream]");
    if (q > s->size * 52 / 100) return;
    // A block equal to the free space is refused too, since writePosition would meet the cursor
    // and the full ring would look empty.
    if (static_cast<uint32_t>(n) >= s->size - q) return;  // more than the free space: dropped
    void *p1, *p2;
    uint32_t n1, n2;
    if (!snd::Lock(s->buffer, s->writePosition, static_cast<uint32_t>(n), &p1, &n1, &p2, &n2)) {
        snd::Status st;
        if (snd::GetStatus(s->buffer, st) && st.lost) {
            snd::Restore(s->buffer);
            if (!snd::Lock(s->buffer, s->writePosition, static_cast<uint32_t>(n), &p1, &n1, &p2, &n2))
                FatalError("Error 112: Secondary lock error", "ACIStreamLock()");
        } else {
            FatalError("Error 113: Lock error", "ACIStreamLock()");
        }
    }
    std::memcpy(p1, data, n1);
    if (n2) std::memcpy(p2, static_cast<const uint8_t*>(data) + n1, n2);
    snd::Unlock(s->buffer);
    s->writePosition = (s->writePosition + static_cast<uint32_t>(n)) % s->size;
    q = Queued(*s, false, "Error 114: DirectSound error", "GetDataSize() [ACIStream]");
    if (!s->playing && q > s->size / 4) StartSlot(*s);
}

void ACIStreamStart(int id) {
    if (ACIStream* s = Find(id)) StartSlot(*s);
}

void ACIStreamStop(int id) {
    if (ACIStream* s = Find(id)) s->stopRequested = 1;
}

void ACIServiceStreams(int mode) {
    if (!g_streamsOn) return;
    for (ACIStream& s : g_streams) {
        if (s.id == 255) continue;
        const uint32_t q = Queued(s, true, "Error 115: DirectSound error", "GetDataSize() [ACIStream]");
        // A stopped stream goes on until fewer than 500 bytes are left, so that what was already
        // queued is not cut off early.
        if (s.stopRequested && q < 500) {
            EndSlot(s);
        } else if (q <= s.size / 4 * 3 && mode == 0) {
            // The wait is in centiseconds: 8192 * 100 / 22050 gives 37. A short sound that never
            // passes the quarter mark in ACIStreamLock is started after it.
            const uint32_t quarter = s.size / 4 * 100 / static_cast<uint32_t>(s.frequency);
            if (!s.playing && GetCentiseconds() - s.created > quarter) StartSlot(s);
        } else {
            EndSlot(s);
        }
    }
}

void ACIStreamShutdown() {
    for (ACIStream& s : g_streams)
        if (s.id != 255) EndSlot(s);
    g_streamsOn = false;
}
