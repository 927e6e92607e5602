// Flight recordings: the record codec, the frame ring and its file, the recorder and the demo
// stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "media/recording_buffer.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/client/recording_codec.h"
#include "netgame/codec.h"
#include "netgame/records/object_records.h"
#include "platform/files.h"

namespace {

// Encodes a record into the largest buffer a record may need, decodes exactly the bytes written
// and checks that the decoder consumed them all. The output record is not cleared here, so callers
// fill it with a pattern first and can then tell which bytes the decoder wrote. The checks are
// EXPECT because ASSERT needs a function that returns void.
template <class T>
int RoundTrip(const RecLayout& layout, const T& in, T& out) {
    uint8_t bytes[kMaxRecordingRecordBytes];
    const int n = EncodeRecording(layout, &in, bytes, int(sizeof bytes));
    EXPECT_GT(n, 0);
    EXPECT_EQ(DecodeRecording(layout, bytes, n, &out), n) << layout.name << ": the reader takes what the writer wrote";
    return n;
}

// Builds the record whose listed fields all hold the codec's default values, so an encoder has
// nothing but clear flags to write. Most defaults are zero; the eight single offsets default to
// 100, and offset 49 and the 128 bytes from 387 to 514 default to 1. Tests start from this and
// change only the fields they want stored.
OwnShipRecord DefaultOwnShip() {
    OwnShipRecord r;
    std::memset(&r, 0, sizeof r);
    auto* b = reinterpret_cast<uint8_t*>(&r);
    for (int o : {102, 110, 125, 111, 29, 112, 113, 48}) b[o] = 100;
    b[49] = 1;
    for (int k = 0; k < 128; ++k) b[387 + k] = 1;
    return r;
}

// Model blocks live behind DREXL handles, so the store must be running before a handle is made.
// The check lets tests call this in whatever order they run, since the store is shared by the
// whole process.
void StartDrexl() {
    if (!DREXL_IsStarted()) DREXL_Init(1024, 262144, 64512, nullptr);
}

// A frame of the recorder's layout: header, the given record bytes, the end tag.
std::vector<uint8_t> MakeFrame(int step, std::vector<uint8_t> records) {
    std::vector<uint8_t> f(kRecordFrameHeaderBytes, 0);
    f[0] = uint8_t(step);
    f.insert(f.end(), records.begin(), records.end());
    f.push_back(kRecEndOfFrame);
    return f;
}

// Gives a test its own empty home folder and undoes that on destruction. Declare it before the
// objects that use the folder, so it is destroyed after them.
struct TempHome {
    std::string dir;
    TempHome() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/qv_rec_XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("QUORVANE_HOME", dir.c_str(), 1);
        plat::ResetFolders();
    }
    ~TempHome() {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
        // The variable is cleared before the folders are reset, so that later tests do not resolve
        // paths into the directory just deleted.
        unsetenv("QUORVANE_HOME");
        plat::ResetFolders();
    }
};

}  // namespace

TEST(RecordingCodec, AnOwnShipAtItsDefaultsIsTenZeroBytes) {
    const OwnShipRecord r = DefaultOwnShip();
    uint8_t bytes[kMaxRecordingRecordBytes];
    const int n = EncodeRecording(OwnShipRecordLayout(), &r, bytes, int(sizeof bytes));
    ASSERT_EQ(n, 10);
    for (int i = 0; i < n; ++i) EXPECT_EQ(+(bytes[i]), +(0));
    // Read into a record of other values: every listed field takes its default.
    OwnShipRecord back;
    // A decoder that skipped default fields, instead of writing their defaults, would leave 0x5A
    // in them and fail the checks on offsets 102, 49, 400, 131 and 64.
    std::memset(&back, 0x5A, sizeof back);
    EXPECT_EQ(DecodeRecording(OwnShipRecordLayout(), bytes, n, &back), 10);
    auto* b = reinterpret_cast<const uint8_t*>(&back);
    EXPECT_EQ(+(b[102]), +(100));
    EXPECT_EQ(+(b[49]), +(1));
    EXPECT_EQ(+(b[400]), +(1));
    EXPECT_EQ(+(b[131]), +(0));
    EXPECT_EQ(+(b[64]), +(0));
    EXPECT_EQ(+(b[65]), +(0x5A)) << "the bytes behind a clear field-zone flag keep their value";
}

TEST(RecordingCodec, FieldsNotListedAreUntouchedAndListedOnesRoundTrip) {
    OwnShipRecord r = DefaultOwnShip();
    r.own.shipId = 1234;
    r.own.velocity[0] = -250000;
    // The flag has to be set for the position to be stored at all, so the position check below
    // depends on this line.
    r.own.inFieldZone = 1;
    r.own.position[1] = 0x12345678;
    // -77 in 14 bits is 16384 - 77 = 16307. On reading, the top one of the 14 bits is set, so the
    // value comes back as 16307 - 16384 = -77.
    r.own.ammunition = -77 & 0x3FFF;
    r.systems.toggleByte = 1;
    OwnShipRecord back;
    std::memset(&back, 0xA5, sizeof back);
    RoundTrip(OwnShipRecordLayout(), r, back);
    EXPECT_EQ(+(back.own.shipId), +(1234));
    // Velocity is stored as a packed logarithmic number, which may lose precision, so the expected
    // value is the input passed through the same packing and not -250000 itself.
    EXPECT_EQ(+(back.own.velocity[0]), +(UnpackLogNumber(PackLogNumber(-250000))));
    EXPECT_EQ(+(back.own.inFieldZone), +(1));
    EXPECT_EQ(+(back.own.position[1]), +(0x12345678)) << "the field-zone bytes follow their flag";
    EXPECT_EQ(+(int16_t(back.own.ammunition)), +(int16_t(-77 & 0x3FFF) - 0x4000)) << "14 bits, sign-extended";
    auto* b = reinterpret_cast<const uint8_t*>(&back);
    // A sample of offsets outside the layout. Each must still hold the 0xA5 written before
    // decoding, which shows that a reader may keep its own data in those bytes.
    for (int o : {0, 1, 5, 10, 23, 28, 58, 59, 85, 94, 126, 129, 775})
        EXPECT_EQ(+(b[o]), +(0xA5)) << "byte " << o << " is not part of the recording";
}

TEST(RecordingCodec, WideValuesAreCutToTheirWidth) {
    OwnShipRecord r = DefaultOwnShip();
    reinterpret_cast<uint8_t*>(&r)[102] = 200;  // a percentage in 7 bits
    // Starting from a copy that holds 200 means the 72 seen below can only come from the decoder.
    // The low 7 bits of 200 are 200 - 128 = 72; the value is cut, not clamped to 127.
    OwnShipRecord back = r;
    RoundTrip(OwnShipRecordLayout(), r, back);
    EXPECT_EQ(+(reinterpret_cast<uint8_t*>(&back)[102]), +(72));
}

// The orientation is three 16-bit angles, 48 bits. With 5 group bits that makes 53, rounded up to
// 7 bytes. The id of -2 costs nothing because it is the default: it reads back as -2 into a zeroed
// record although no bits were stored for it.
TEST(RecordingCodec, AFreeRunningEffectStoresOnlyItsOrientationAndGroupBits) {
    UniMicro e;
    std::memset(&e, 0, sizeof e);
    e.id = -2;
    e.orientation = Orientation{0x1234, 0x5678, 0x9ABC};
    uint8_t bytes[64];
    const int n = EncodeRecording(ObjectStateRecordLayout(), &e, bytes, int(sizeof bytes));
    EXPECT_EQ(n, 7) << "5 group bits and 48 always-stored bits";
    UniMicro back;
    std::memset(&back, 0, sizeof back);
    EXPECT_EQ(DecodeRecording(ObjectStateRecordLayout(), bytes, n, &back), n);
    EXPECT_EQ(+(back.id), +(-2));
    EXPECT_EQ(+(back.orientation.roll), +(0x9ABC));
}

TEST(RecordingCodec, TargetNamesAndTheModelHeaderDefault) {
    TargetInfo t{};
    std::memset(&t, 0, sizeof t);
    // Copies 29 letters into the zeroed 30-byte field, so the last byte stays as the terminator.
    // This is the longest name that survives unchanged.
    std::memcpy(t.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabc", 29);
    t.hullPercent = 100;
    t.partCondition = 100;
    t.partType = 100;
    t.lockCounter = -48;
    TargetInfo back;
    std::memset(&back, 0x33, sizeof back);
    RoundTrip(TargetRecordLayout(), t, back);
    EXPECT_STREQ(back.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabc");
    EXPECT_EQ(+(back.lockCounter), +(-48));

    TargetInfo empty{};
    std::memset(&empty, 0, sizeof empty);
    // The pattern is restored so that the empty name must be written by the decoder; otherwise the
    // longer name from the previous read would still be there.
    std::memset(&back, 0x33, sizeof back);
    RoundTrip(TargetRecordLayout(), empty, back);
    EXPECT_STREQ(back.name, "");

    // A full 30-byte name without its end is stored as 29 characters and read back ended.
    std::memset(t.name, 'x', sizeof t.name);
    RoundTrip(TargetRecordLayout(), t, back);
    EXPECT_EQ(+(std::strlen(back.name)), +(29u));

    uint8_t header[kModelStateHeaderBytes] = {};
    std::memset(header + 4, 0xFF, 4);
    uint8_t out[128];
    // Measures the header with its word at the default of -1. The same header with zero in that
    // word must take more room, because zero is not the default for this field and has to be
    // stored.
    const int plain = EncodeRecording(ModelHeaderRecordLayout(), header, out, int(sizeof out));
    std::memset(header + 4, 0, 4);
    EXPECT_LT(plain, EncodeRecording(ModelHeaderRecordLayout(), header, out, int(sizeof out)))
        << "a word of -1 at 4..7 is the default and is not stored";
}

// One byte too few is enough to fail in both directions, and both report it as -1 instead of a
// partial length. The two changed fields make the record carry stored values as well as flags.
TEST(RecordingCodec, ATruncatedRecordIsRefused) {
    OwnShipRecord r = DefaultOwnShip();
    r.own.velocity[2] = 99999;
    r.own.shipId = 7;
    uint8_t bytes[kMaxRecordingRecordBytes];
    const int n = EncodeRecording(OwnShipRecordLayout(), &r, bytes, int(sizeof bytes));
    OwnShipRecord back;
    EXPECT_EQ(DecodeRecording(OwnShipRecordLayout(), bytes, n - 1, &back), -1);
    EXPECT_EQ(EncodeRecording(OwnShipRecordLayout(), &r, bytes, n - 1), -1) << "a writer never overruns its room";
}

TEST(RecordingRing, FramesAndSwitchesSurviveTheFile) {
    TempHome home;
    RecordingBuffer ring;
    // The size given to Allocate includes the ring's table, so 4096 bytes remain for frames.
    ASSERT_TRUE(ring.Allocate(kRingTableBytes + 4096));
    AddCockpitCameras(ring);
    ASSERT_TRUE(ring.SetCameraSwitch(0, 0));
    ASSERT_TRUE(ring.SetCameraSwitch(3, 2));
    ASSERT_TRUE(ring.SetCameraSwitch(3, 4)) << "a switch at the same frame replaces the camera";
    EXPECT_EQ(+(ring.SwitchCount()), +(2));
    // Each frame is 23 bytes: a 19-byte header, three record bytes and the end tag. The vector is
    // a temporary that dies with the statement, so the ring must hold its own copy of the bytes.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(ring.Append(MakeFrame(1 + i % 6, {uint8_t(kRecPortrait), uint8_t(i), 0}).data(), 23));
    const std::string path = home.dir + "/FLT000.SCN";
    ASSERT_TRUE(ring.WriteFile(path));

    RecordingBuffer back;
    // ReadFile returns the reason for a failure, so an empty string means success.
    ASSERT_EQ(back.ReadFile(path), "");
    ASSERT_EQ(+(back.FrameCount()), +(6));
    for (int i = 0; i < 6; ++i) {
        int la = 0, lb = 0;
        const uint8_t* a = ring.FrameAt(i, &la);
        const uint8_t* b = back.FrameAt(i, &lb);
        ASSERT_EQ(la, lb);
        EXPECT_EQ(std::memcmp(a, b, size_t(la)), 0);
    }
    ASSERT_EQ(+(back.CameraCount()), +(6));
    EXPECT_STREQ(back.Camera(3).name, "COCKPIT: Rear");
    EXPECT_EQ(+(back.Camera(0).kind), +(1));
    EXPECT_EQ(+(back.Camera(0).value122), +(-1));
    ASSERT_EQ(+(back.SwitchCount()), +(2));
    EXPECT_EQ(+(back.Switch(1).firstFrame), +(3));
    EXPECT_EQ(+(back.Switch(1).camera), +(4));
}

// Four frames take 920 of the 1000 bytes and a fifth would need 1150, so after ten appends only
// frames 6 to 9 remain. Switches are given by absolute frame number and are renumbered for the
// file, where frame 6 becomes frame 0.
TEST(RecordingRing, AFullRingDropsItsOldestFramesAndRebasesTheSwitches) {
    TempHome home;
    RecordingBuffer ring;
    ASSERT_TRUE(ring.Allocate(kRingTableBytes + 1000));  // room for four 230-byte frames
    ring.SetCameraSwitch(0, 0);
    ring.SetCameraSwitch(2, 1);
    ring.SetCameraSwitch(5, 3);
    ring.SetCameraSwitch(9, 5);
    std::vector<uint8_t> frame(230, 0);
    for (int i = 0; i < 10; ++i) {
        frame[0] = 1;
        // Byte 19 is the first one after the header; it carries the frame's number so the checks
        // can tell which frames were kept.
        frame[19] = uint8_t(i);
        ASSERT_TRUE(ring.Append(frame.data(), int(frame.size())));
        EXPECT_LE(+(ring.BytesHeld()), +(ring.DataSize()));
    }
    EXPECT_EQ(+(ring.FrameCount()), +(4));
    int length = 0;
    EXPECT_EQ(+(ring.FrameAt(0, &length)[19]), +(6)) << "the most recent frames are kept";
    EXPECT_EQ(+(ring.FrameAt(3, &length)[19]), +(9));
    EXPECT_FALSE(ring.Append(std::vector<uint8_t>(2000, 1).data(), 2000)) << "a frame larger than the area";

    const std::string path = home.dir + "/FLT000.SCN";
    ASSERT_TRUE(ring.WriteFile(path));
    RecordingBuffer back;
    ASSERT_EQ(back.ReadFile(path), "");
    // Of the switches at 0, 2, 5 and 9, the one at 5 is the last at or before frame 6, so its
    // camera 3 becomes the switch at frame 0. The one at 9 moves to 9 - 6 = 3, and the two older
    // ones are left out.
    ASSERT_EQ(+(back.SwitchCount()), +(2));
    EXPECT_EQ(+(back.Switch(0).firstFrame), +(0));
    EXPECT_EQ(+(back.Switch(0).camera), +(3)) << "the camera in force at the first frame written";
    EXPECT_EQ(+(back.Switch(1).firstFrame), +(3));
    EXPECT_EQ(+(back.Switch(1).camera), +(5));
}

TEST(RecordingRing, BadFilesAreRefusedWithAReason) {
    // Builds a file image from 32-bit words, low byte first, so 257 becomes the bytes 1, 1, 0, 0.
    // The words are the counts of switches, cameras and frames in that order; with no switches or
    // cameras, the fourth word is the length of the first frame.
    auto file = [](std::vector<uint32_t> words) {
        std::vector<uint8_t> b;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"too many switches", file({257})},
        {"too many cameras", file({0, 101})},
        {"too many frames", file({0, 0, 16385})},
        {"a frame past the file", file({0, 0, 1, 100})},
        {"a frame too long", file({0, 0, 1, 300000})},
    };
    for (const Case& c : cases) {
        RecordingBuffer ring;
        EXPECT_NE(ring.ReadBytes(c.bytes.data(), c.bytes.size()), "") << c.what;
    }
    RecordingBuffer ring;
    // Three zero counts are a complete file, so having no frames is not an error in itself.
    const auto none = file({0, 0, 0});
    EXPECT_EQ(ring.ReadBytes(none.data(), none.size()), "");
    ASSERT_EQ(+(ring.SwitchCount()), +(1)) << "a file without switches gets frame 0, camera 0";
    EXPECT_EQ(+(ring.Switch(0).camera), +(0));
}

// Follows records through the whole path: written into a frame, moved into the ring by EndFrame,
// saved to a file and read back by the demo stream in the order they were written.
TEST(FlightRecorderTest, RecordedFramesReadBackRecordByRecord) {
    StartDrexl();
    TempHome home;
    FlightRecorder rec;
    ASSERT_TRUE(rec.Start(4194304));
    AddCockpitCameras(rec.Ring());
    rec.AddFirstCameraSwitch();

    UniMicro entry;
    std::memset(&entry, 0, sizeof entry);
    entry.id = 17;
    entry.kind = 1;
    entry.position[0] = 5000;
    // Stores the new handle in the entry and returns a pointer to the requested block. The pointer
    // is given back once the block is filled, but the handle stays valid until it is freed after
    // recording.
    uint8_t* block = static_cast<uint8_t*>(DREXL_NewHandle(&entry.modelBlock, kModelStateHeaderBytes + 2 * kModelPartBytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, kModelStateHeaderBytes + 2 * kModelPartBytes);
    block[72] = 2;
    // A mark inside the second part, checked after reading to show that parts beyond the first are
    // recorded too.
    block[kModelStateHeaderBytes + kModelPartBytes + 8] = 0x42;
    DREXL_UnRequest(block);

    const OwnShipRecord own = DefaultOwnShip();
    const uint8_t scan[4] = {3, 9, 27, 255};
    // Only the first frame is begun by hand. The later ones write straight after EndFrame, so
    // EndFrame has to leave the frame buffer ready for the next frame.
    rec.Frame().Begin(9);
    rec.Frame().WriteHudMessage(12, "");
    rec.Frame().WriteOneLiner("Hello there");
    rec.Frame().WriteByteList(scan, 4);
    rec.Frame().WriteVoice(reinterpret_cast<const uint8_t*>("abc"), 3, 2);
    rec.Frame().WriteOwnShipRecord(own);
    rec.Frame().WriteObjectRecord(entry);
    const int32_t at[3] = {0, 0, 0};
    // The view belongs to the frame header, so it can be set after the records have been written.
    rec.Frame().SetView(at, Orientation{1, 2, 3});
    ASSERT_TRUE(rec.EndFrame());
    // Two more frames: the same object, then the object without its block.
    rec.Frame().WriteObjectRecord(entry);
    ASSERT_TRUE(rec.EndFrame());
    // Clearing the handle in a copy leaves the entry as the owner of the block, so it can still be
    // freed below.
    UniMicro bare = entry;
    bare.modelBlock = 0;
    rec.Frame().WriteObjectRecord(bare);
    ASSERT_TRUE(rec.EndFrame());
    const std::string path = rec.WriteFile();
    ASSERT_EQ(path, home.dir + "/FLT000.SCN");
    EXPECT_EQ(rec.WriteFile(), home.dir + "/FLT001.SCN") << "the next free number";
    rec.Stop();
    DREXL_FreeHandle(entry.modelBlock);

    DemoStream demo;
    ASSERT_EQ(demo.Load(path), "");
    ASSERT_TRUE(demo.NextFrame());
    // Byte 12 follows the three 4-byte coordinates of the position, which makes it the low byte of
    // the first angle.
    EXPECT_EQ(+(demo.GetFrameView()[12]), +(1)) << "the view's yaw";
    EXPECT_EQ(+(demo.GetCurrentCamera()), +(0));
    int number = -1;
    const char* text = nullptr;
    // The tag is read first and decides which reader has to follow, because records differ in
    // length and layout. Reading with the wrong one would put the stream out of step for the rest
    // of the frame.
    ASSERT_EQ(+(demo.ReadTag()), +(kRecHudMessage));
    ASSERT_TRUE(demo.ReadHudMessage(number, text));
    EXPECT_EQ(number, 12);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(+(demo.ReadTag()), +(kRecOneLiner));
    ASSERT_TRUE(demo.ReadTextLine(text));
    EXPECT_STREQ(text, "Hello there");
    ASSERT_EQ(+(demo.ReadTag()), +(kRecByteList));
    uint8_t list[128];
    ASSERT_TRUE(demo.ReadByteList(list));
    EXPECT_EQ(+(list[2]), +(27));
    // Only four bytes were written, the last of them 255. The reader fills the rest of the
    // 128-byte list with 255, so no old contents remain after the end mark.
    for (int i = 3; i < 128; ++i) ASSERT_EQ(+(list[i]), +(255));
    ASSERT_EQ(+(demo.ReadTag()), +(kRecVoice));
    const uint8_t* data = nullptr;
    int length = 0;
    int16_t sender = 0;
    ASSERT_TRUE(demo.ReadDataBlock(data, length, sender));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(sender, 2);
    ASSERT_EQ(+(demo.ReadTag()), +(kRecOwnShip));
    OwnShipRecord ship;
    ASSERT_TRUE(demo.ReadShipRecord(ship));
    EXPECT_EQ(+(reinterpret_cast<uint8_t*>(&ship)[102]), +(100));
    ASSERT_EQ(+(demo.ReadTag()), +(kRecObject));
    UniMicro got;
    // The reader looks at the entry's handle to decide whether to make, reuse or free a block, so
    // the handle must start at zero and not at stack garbage.
    std::memset(&got, 0, sizeof got);
    ASSERT_TRUE(demo.ReadObjectRecord(got));
    EXPECT_EQ(+(got.id), +(17));
    ASSERT_NE(+(got.modelBlock), +(0));
    ASSERT_EQ(+(DREXL_HandleSize(got.modelBlock)), +(kModelStateHeaderBytes + 2 * kModelPartBytes));
    const auto* gb = static_cast<const uint8_t*>(DREXL_RequestHandle(got.modelBlock, kDrexlMustExist));
    EXPECT_EQ(+(gb[kModelStateHeaderBytes + kModelPartBytes + 8]), +(0x42));
    DREXL_UnRequest(gb);
    EXPECT_EQ(+(demo.ReadTag()), +(kRecEndOfFrame));

    // Reading into the entry again reuses its block; a record without a block frees it.
    const uint16_t kept = got.modelBlock;
    ASSERT_TRUE(demo.NextFrame());
    ASSERT_EQ(+(demo.ReadTag()), +(kRecObject));
    ASSERT_TRUE(demo.ReadObjectRecord(got));
    EXPECT_EQ(+(got.modelBlock), +(kept));
    ASSERT_TRUE(demo.NextFrame());
    ASSERT_EQ(+(demo.ReadTag()), +(kRecObject));
    ASSERT_TRUE(demo.ReadObjectRecord(got));
    EXPECT_EQ(+(got.modelBlock), +(0));
    EXPECT_FALSE(demo.NextFrame());
}

TEST(FlightRecorderTest, AnOverfullFrameKeepsItsOwnShipAndEnds) {
    FlightRecorder rec;
    ASSERT_TRUE(rec.Start(kRecordingSizeMin));
    rec.Frame().Begin(2);
    std::vector<uint8_t> voice(30000, 7);
    int kept = 0;
    while (rec.Frame().WriteVoice(voice.data(), int(voice.size()), 1)) ++kept;
    // Eight blocks hold 240000 bytes of voice data. The ninth does not fit, so WriteVoice returns
    // false, which ends the loop, and the refused block is counted as dropped.
    EXPECT_EQ(kept, 8);
    EXPECT_GT(+(rec.Frame().DroppedRecords()), +(0));
    EXPECT_TRUE(rec.Frame().WriteOwnShipRecord(DefaultOwnShip())) << "room is always kept for the own ship";
    // Finish returns the frame's length with the end tag included, so the tag is at n - 1 even
    // when records were dropped.
    const int n = rec.Frame().Finish();
    EXPECT_LE(n, kRecordFrameBufferBytes);
    EXPECT_EQ(+(rec.Frame().Data()[n - 1]), +(kRecEndOfFrame));
    rec.Stop();
}

// Without a current frame ReadTag answers with the end tag, so a loop that reads tags until the
// end of the frame stops at once.
TEST(FlightRecorderTest, AnEmptyRingHasNoFrameAndShortReadsFail) {
    DemoStream demo;
    EXPECT_FALSE(demo.NextFrame());
    EXPECT_FALSE(demo.HasFrame());
    EXPECT_EQ(+(demo.ReadTag()), +(kRecEndOfFrame));

    // A frame whose byte list claims more bytes than it holds.
    RecordingBuffer& ring = demo.Ring();
    ASSERT_TRUE(ring.Allocate(kRingTableBytes + 1024));
    // The list claims 50 bytes but only two, and then the end tag, follow. After the refusal the
    // next tag must be the end of the frame and not the leftover byte 1 read as a tag.
    const auto f = MakeFrame(1, {uint8_t(kRecByteList), 50, 1, 2});
    ASSERT_TRUE(ring.Append(f.data(), int(f.size())));
    ASSERT_TRUE(demo.NextFrame());
    ASSERT_EQ(+(demo.ReadTag()), +(kRecByteList));
    uint8_t list[128];
    EXPECT_FALSE(demo.ReadByteList(list));
    EXPECT_EQ(+(demo.ReadTag()), +(kRecEndOfFrame)) << "a failed read ends the frame";
}
