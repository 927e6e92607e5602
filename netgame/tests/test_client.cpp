// The client frame: server messages applied to the client's mirror and records, the answers
// the client sends, and messages it cannot read ending the connection without a crash or a
// write outside the mirror.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/game_state.h"
#include "netgame/net_log.h"
#include "netgame/records/records.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

namespace {

// Shared by all tests here because the sink is a plain function; SetUp empties it.
std::vector<std::string> g_log;
void CaptureLog(const std::string& line) { g_log.push_back(line); }

// The hook must not return to the code that failed, so it records the last message box text and
// throws. The test framework catches the exception and goes on with the next test.
[[noreturn]] void FailOnFatal(int) {
    const auto& boxes = plat::RecordedBoxes();
    ADD_FAILURE() << "fatal: " << (boxes.empty() ? std::string("?") : boxes.back().text);
    throw 1;
}

// A client over the in-process link, with the test playing the server's end.
class ClientFrameTest : public ::testing::Test {
protected:
    // The box recorder and the fatal hook come first so that a failure in the later steps is
    // reported instead of showing a box or ending the process. The server's end opens before the
    // client because the client connects to it.
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        ASSERT_EQ(DREXL_Init(1024, 262144, 64512, nullptr), 0);
        SetNetLogSink(CaptureLog);
        g_log.clear();
        ASSERT_EQ(server.OpenServer(kLinkInProcess, 0), 0);
        ASSERT_EQ(Client().link.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
        ASSERT_TRUE(CreateClientState());
        ClearClientProtocolError();
        GameEndReason = 0;
        QuitGameFlag = 0;
    }

    // The client object outlives the test, so its state is freed and its link replaced by a new
    // handle. Handlers are reset because a test may have filled a slot, and the block cache goes
    // down only after the client state that may hold blocks in it.
    void TearDown() override {
        FreeClientState();
        Client().link.Close();
        Client().link = COMM_HANDLE{};
        server.Close();
        ResetServerMessageHandlers();
        SetNetLogSink(nullptr);
        DREXL_Shutdown();
        SetFatalExitHook(nullptr);
    }

    // Sends what the test queued on the server's end as one packet and runs one client frame.
    int Frame(bool endOfFrame = true) {
        // Message 14 closes a frame. Tests pass false when the message before it should end the
        // game by itself, or when its absence is what they test.
        if (endOfFrame) server.SendByte(14);
        EXPECT_EQ(server.Flush(0), 0);
        return GameClient(0);
    }

    // Queues message 5 for an object at a position (absolute), against the copy last sent.
    void SendObject(int16_t id, uint8_t kind, int32_t x, int32_t y, int32_t z) {
        // The record is encoded as changes against the last one sent for the same id, so `sent`
        // has to match what the client holds. After the client forgets an object, the test must
        // zero its entry before sending that id again, or the client would apply changes to a
        // record it no longer has.
        UniMicro record{};
        record.id = id;
        record.kind = kind;
        record.position[0] = x;
        record.position[1] = y;
        record.position[2] = z;
        record.modelId = 7;
        // The mask keeps a negative id inside the vector: -1 gives index 32767.
        UniMicro& previous = sent[id & 0x7FFF];
        server.SendByte(5);
        EncodeGalObjState(server, record, previous, nullptr);
        previous = record;
    }

    // Bytes the client sent, taken out of the server's end.
    std::vector<uint8_t> ClientSent() {
        // One call may bring in only part of what was sent, so it repeats until nothing more
        // arrives.
        while (server.Suck() > 0) {
        }
        std::vector<uint8_t> out;
        while (server.incoming.Count() > 0) out.push_back(server.incoming.GetByte());
        return out;
    }

    COMM_HANDLE server;
    std::vector<UniMicro> sent = std::vector<UniMicro>(kClientMirrorIdRange);
};

// Step velocity is in 1/256 of a unit, so moving from 1000 to 1100 gives 100 * 256 = 25600. A new
// entry has no earlier position; taking the current one as previous keeps it from appearing to fly
// in from the origin.
TEST_F(ClientFrameTest, AnObjectEntersTheMirrorWithoutAJumpAndMovesByItsUpdates) {
    SendObject(300, 1, 1000, -2000, 3000);
    ASSERT_EQ(Frame(), 1);
    const int e = FindMirrorEntry(300);
    ASSERT_GE(e, 0);
    const ClientState& s = *Client().state;
    EXPECT_EQ(+Client().mirror[e].position[0], 1000);
    EXPECT_EQ(s.stepVelocity[e][0], 0) << "a new entry starts where it is";
    EXPECT_EQ(s.previousPosition[e][2], 3000);
    EXPECT_EQ(+Client().mirror[e].modelId, 7);

    SendObject(300, 1, 1100, -2000, 3000);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(FindMirrorEntry(300), e);
    EXPECT_EQ(+Client().mirror[e].position[0], 1100);
    EXPECT_EQ(s.stepVelocity[e][0], 100 * 256);
    EXPECT_EQ(CountMirroredObjects(), 1);
}

// Message 7 carries the id of the object to remove. The third object takes the freed entry, so
// mirrorCount stays at 2 instead of growing to 3.
TEST_F(ClientFrameTest, RemovedObjectsFreeTheirEntryForTheNextObject) {
    SendObject(10, 1, 1, 2, 3);
    SendObject(11, 1, 4, 5, 6);
    ASSERT_EQ(Frame(), 1);
    const int first = FindMirrorEntry(10);
    server.SendByte(7);
    SendShort(server, 10);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(FindMirrorEntry(10), -1);
    EXPECT_EQ(CountMirroredObjects(), 1);
    sent[12] = UniMicro{};
    SendObject(12, 1, 7, 8, 9);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(FindMirrorEntry(12), first);
    EXPECT_EQ(Client().mirrorCount, 2);
}

// Velocity is in 1/256 of a unit and only whole units move. The first frame splits 0x180 into a
// movement of 0x100 and a carry of 0x80; the second adds the carry, 0x180 + 0x80 = 0x200, and
// leaves none.
TEST_F(ClientFrameTest, TheOwnShipHeaderSetsTheFrameStepAndTheOwnMotion) {
    OwnShipState own{};
    own.steps = 3;
    own.stepsBefore = 2;
    own.velocity[0] = 0x180;  // 1.5 units a step
    own.playerKind = 0;
    const OwnShipState zero{};
    server.SendByte(2);
    EncodeOwnShipState(server, own, zero);
    ASSERT_EQ(Frame(), 1);
    const ClientState& s = *Client().state;
    EXPECT_EQ(s.frameStep, 3);
    EXPECT_EQ(s.cueState, 2);
    EXPECT_EQ(s.ownMovement[0], 0x100);
    EXPECT_EQ(s.ownCarry[0], 0x80);
    server.SendByte(2);
    // Encoded against itself, so no change is sent and the client must use the velocity it kept
    // from the first message.
    EncodeOwnShipState(server, own, own);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(s.ownMovement[0], 0x200) << "the carried half makes a whole unit";
    EXPECT_EQ(s.ownCarry[0], 0);
}

// The control record goes out as message 1 although the server asked for nothing, and controlReady
// is clear afterwards.
TEST_F(ClientFrameTest, OnTheInProcessLinkEachFrameSendsTheControlRecord) {
    ASSERT_EQ(Frame(), 1);
    const std::vector<uint8_t> sentBytes = ClientSent();
    ASSERT_FALSE(sentBytes.empty());
    EXPECT_EQ(sentBytes[0], 1);
    EXPECT_EQ(Client().state->controlReady, 0);
}

TEST_F(ClientFrameTest, AResetEmptiesTheMirrorAndAsksForAFreshPicture) {
    SendObject(40, 1, 1, 1, 1);
    ASSERT_EQ(Frame(), 1);
    ClientSent();
    // What follows the reset in the queue is thrown away with it.
    COMM_HANDLE& link = Client().link;
    // These bytes start an object update that could not be read properly, so handling them after
    // the reset would show up as an error or a stray object.
    const uint8_t rest[] = {5, 1, 2, 3, 14};
    link.incoming.Put(rest, sizeof rest);
    // The handler is called directly, without a frame, so that the emptied queue and mirror can be
    // checked before anything else is read. Its answer to the server is message 16.
    ASSERT_EQ(GetServerMessageHandler(17)(link, 17), 0);
    EXPECT_EQ(link.incoming.Count(), 0);
    EXPECT_EQ(CountMirroredObjects(), 0);
    EXPECT_EQ(Client().mirrorCount, 0);
    EXPECT_EQ(FindMirrorEntry(40), -1);
    EXPECT_EQ(+Client().ownShip.own.steps, 1);
    const std::vector<uint8_t> answer = ClientSent();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 16);
    // The next picture starts a fresh mirror.
    sent[40] = UniMicro{};
    // Encoded against a zeroed record, since the client dropped its copy of object 40 with the
    // mirror.
    SendObject(40, 1, 9, 9, 9);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(CountMirroredObjects(), 1);
}

TEST_F(ClientFrameTest, APingIsAnsweredWithThePing) {
    server.SendByte(19);
    SendInt(server, 1234);
    ASSERT_EQ(Frame(), 1);
    const std::vector<uint8_t> answer = ClientSent();
    // One byte of kind and four of the integer.
    ASSERT_GE(answer.size(), 5u);
    EXPECT_EQ(answer[0], 19);
}

// A reason byte sent by the server and the end reason the game should store for it. The last case,
// 77, gives 0, the same as reason 1.
struct GoodbyeCase {
    uint8_t reason;
    int32_t endReason;
};

class ClientGoodbye : public ClientFrameTest, public ::testing::WithParamInterface<GoodbyeCase> {};

// A goodbye ends the frame with 0 just as an unreadable message does; the empty protocol error is
// what tells the two endings apart.
TEST_P(ClientGoodbye, TheServersGoodbyeEndsTheGameWithItsReason) {
    server.SendByte(27);
    server.SendByte(GetParam().reason);
    EXPECT_EQ(Frame(false), 0);
    EXPECT_EQ(GameEndReason, GetParam().endReason);
    EXPECT_TRUE(ClientProtocolError().empty());
}

INSTANTIATE_TEST_SUITE_P(Reasons, ClientGoodbye,
                         ::testing::Values(GoodbyeCase{1, 0}, GoodbyeCase{5, 1}, GoodbyeCase{6, 2}, GoodbyeCase{92, 3},
                                           GoodbyeCase{4, 4}, GoodbyeCase{7, 5}, GoodbyeCase{8, 6},
                                           GoodbyeCase{95, 7}, GoodbyeCase{9, 9}, GoodbyeCase{77, 0}));

// --- Messages the client cannot read -----------------------------------------------------------

struct BadMessage {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<uint8_t> bytes;
};

class ClientRefuses : public ClientFrameTest, public ::testing::WithParamInterface<BadMessage> {};

// Frame adds the byte 14 after these bytes, so a message that is too short takes it as data. For
// the short object update, 9 and 14 together make the id and nothing is left for the record.
TEST_P(ClientRefuses, AMessageItCannotReadEndsTheConnectionWithALogLine) {
    const std::vector<uint8_t>& bytes = GetParam().bytes;
    server.Send(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(Frame(), 0);
    EXPECT_FALSE(ClientProtocolError().empty());
    EXPECT_FALSE(g_log.empty());
    EXPECT_EQ(CountMirroredObjects(), 0);
}

// Each case starts with an empty mirror, which is why object 9 is unknown to the model change.
// Kind 45 is refused here only because no handler is set for it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ClientRefuses,
    ::testing::Values(BadMessage{"KindWithoutHandler", {45, 0, 0, 0}},
                      BadMessage{"NegativeObjectId", {5, 0xFF, 0xFF, 0}},
                      BadMessage{"ModelChangeOfAnUnknownObject", {150, 9, 0}},
                      BadMessage{"ShortObjectUpdate", {5, 9}},
                      BadMessage{"VoiceLongerThanItsMessage", {20, 1, 0x10, 0x00}}),
    [](const ::testing::TestParamInfo<BadMessage>& info) { return std::string(info.param.name); });

// Kinds that no client handler reads (0, 1, those above 157 and the listed ones), and the
// statistics screen's kind, are consumed alone: the frame goes on to its end-of-frame message.
TEST_F(ClientFrameTest, KindsWithoutAClientHandlerAreConsumedAlone) {
    for (uint8_t kind : {uint8_t{0}, uint8_t{1}, uint8_t{15}, uint8_t{40}, uint8_t{51}, uint8_t{120},
                         uint8_t{156}, uint8_t{158}, uint8_t{200}, uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // With just the kind and 14 in the packet, a reader that took even one body byte would
        // swallow the end of the frame and the call would return 0.
        const uint8_t bytes[] = {kind, 14};
        server.Send(bytes, sizeof bytes);
        EXPECT_EQ(Frame(), 1);
        EXPECT_TRUE(ClientProtocolError().empty());
    }
}

// On this link the packet is the whole frame, so the missing message is treated as an error
// instead of being waited for.
TEST_F(ClientFrameTest, AnInProcessFrameWithoutItsEndOfFrameMessageEndsTheGameWithALogLine) {
    server.SendByte(13);  // a white flash, and no end of frame
    EXPECT_EQ(Frame(false), 0);
    EXPECT_FALSE(ClientProtocolError().empty());
    EXPECT_FALSE(g_log.empty());
}

TEST_F(ClientFrameTest, AMirrorFullOfObjectsRefusesOneMore) {
    for (int id = 0; id < kClientMirrorEntries; ++id) {
        SendObject(static_cast<int16_t>(id), 1, id, 0, 0);
        // Frames are run along the way so that the queues never have to hold the updates for a
        // full mirror at once.
        if (server.outgoing.Count() > 12000) {
            ASSERT_EQ(Frame(), 1);
        }
    }
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(CountMirroredObjects(), kClientMirrorEntries);
    // An id not yet in the mirror needs a new entry. Updates to the objects already there would
    // still fit.
    SendObject(5000, 1, 0, 0, 0);
    EXPECT_EQ(Frame(), 0);
    EXPECT_FALSE(ClientProtocolError().empty());
    EXPECT_EQ(Client().mirrorCount, kClientMirrorEntries);
}

// Contacts are sent with distinct ids, so each takes an entry of its own. The one too many must be
// refused before it is stored, which the unchanged navCount shows.
TEST_F(ClientFrameTest, MoreNavigationContactsThanTheScreenHoldsEndTheConnection) {
    const NavObject empty{};
    for (int i = 0; i < kClientNavInUse; ++i) {
        NavObject contact{};
        contact.id = static_cast<int16_t>(i);
        contact.name[0] = 'a';
        server.SendByte(26);
        SendShort(server, contact.id);
        EncodeNavObject(server, contact, empty);
    }
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(Client().state->navCount, kClientNavInUse);
    NavObject extra{};
    extra.id = 999;
    server.SendByte(26);
    SendShort(server, extra.id);
    EncodeNavObject(server, extra, empty);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(Client().state->navCount, kClientNavInUse);
}

TEST_F(ClientFrameTest, AFilledHandlerSlotTakesItsKind) {
    // Static so that the handler can write to it without a capture; it is set back to 0 below in
    // case the test is repeated in one process.
    static int seen = 0;
    seen = 0;
    SetServerMessageHandler(45, [](COMM_HANDLE& link, uint8_t) {
        // A handler has to read its own body. If 77 stayed in the queue, the frame would take it
        // for the next message's kind.
        seen = link.ReceiveByte();
        return 0;
    });
    server.SendByte(45);
    server.SendByte(77);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(seen, 77);
}

// Several messages share one packet, so reading one byte too many or too few in any of them would
// shift all that follow. Object 77 at the end arrives only if each was read to its exact length.
TEST_F(ClientFrameTest, KindsOfOtherScreensAreReadWholeAndTheFrameGoesOn) {
    server.SendByte(3);  // HUD message with its text
    server.SendByte(12);
    server.SendByte(3);
    server.Send("abc", 3);
    server.SendByte(37);  // comm text line
    SendString(server, "hello");
    server.SendByte(12);  // red flash
    SendObject(77, 1, 5, 5, 5);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(Client().flashColour[0], 255);
    EXPECT_GE(FindMirrorEntry(77), 0);
}

// The last flag is sent as 9 and must arrive as 1, so a set flag is stored as 1 whatever its
// non-zero value. Message 35 holds four groups with no count; checking the last entry of the first
// and of the fourth shows that none was skipped or shifted.
TEST_F(ClientFrameTest, TheReservedChannelFlagsAndTheChannelsReachTheClientState) {
    server.SendByte(123);
    EncodeHostilityFlags(server, HostilityFlags{{0, 0, 1, 1, 0, 0, 1, 9}});
    server.SendByte(35);
    const RelationGroup groups[4] = {{{{0, 0}, {9999, 1}, {0, 0}, {1234, 1}}}, {}, {}, {{{0, 0}, {0, 0}, {0, 0}, {77, 1}}}};
    for (const RelationGroup& g : groups) EncodeRelationGroup(server, g);
    EXPECT_EQ(Frame(), 1);
    EXPECT_TRUE(ClientProtocolError().empty());
    const uint8_t want[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(std::memcmp(Client().state->reservedChannels, want, 8), 0);
    EXPECT_EQ(+Client().state->allegiance[0].entries[3].frequency, 1234);
    EXPECT_EQ(+Client().state->allegiance[3].entries[3].frequency, 77);
}

// The record is marked as waiting by hand. Once it has gone out as message 1 the mark is cleared,
// so the same input is not left waiting to be sent again.
TEST_F(ClientFrameTest, ARemoteClientAnswersTheControlRequestWithItsWaitingRecord) {
    ClientState& st = *Client().state;
    st.control = NeutralControlRecord();
    st.control.fire = 1;
    st.controlReady = 1;
    server.SendByte(24);
    ASSERT_EQ(Frame(), 1);
    const std::vector<uint8_t> answer = ClientSent();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(st.controlReady, 0);
}

TEST_F(ClientFrameTest, ARemoteGameEndsAfterFifteenSecondsWithoutAFrame) {
    plat::FakeClock clock(1000000);
    plat::ScopedClock scoped(clock);
    // Taken again under the fake clock, because a tick from the real clock could not be compared
    // with its time.
    Client().lastEndOfFrameTick = plat::CentisecondTicks();
    EXPECT_EQ(Frame(), 1);  // a frame arrives in time
    // The limit is in ticks of 10 ms and the clock advances in milliseconds, so this goes one tick
    // past it.
    clock.Advance(kClientSilenceTicks * 10 + 10);
    EXPECT_EQ(GameClient(1), 0);
}

// A model-state block of n parts whose part values count up from first.
std::vector<uint8_t> ModelBlock(int parts, float first) {
    // The size of a block with p parts is also the offset at which part p begins, and the helpers
    // below use it for both. Each part holds six floats, so with a first value of 1 the last value
    // of part 1 is 1 + 6 + 5 = 12.
    std::vector<uint8_t> block(static_cast<size_t>(ModelStateBytes(parts)), 0);
    std::memcpy(block.data() + kModelStatePartCountOffset, &parts, 4);
    for (int p = 0; p < parts; ++p)
        for (int i = 0; i < 6; ++i) {
            const float v = first + static_cast<float>(p * 6 + i);
            std::memcpy(block.data() + ModelStateBytes(p) + i * 4, &v, 4);
        }
    return block;
}

// Holds the block only while copying one float out of it. The handle must name an existing block,
// and each request is matched by a release.
float PartValue(uint16_t handle, int part, int value) {
    const uint8_t* b = static_cast<const uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    float v;
    std::memcpy(&v, b + ModelStateBytes(part) + value * 4, 4);
    DREXL_UnRequest(b);
    return v;
}

TEST_F(ClientFrameTest, ModelDataFillsABlockSizedByItsPartCount) {
    UniMicro record{};
    record.id = 55;
    record.kind = 1;  // a ship: keeps its model blocks between updates
    record.modelBlock = 1;
    const UniMicro zero{};
    const std::vector<uint8_t> first = ModelBlock(2, 1.0f);
    server.SendByte(5);
    EncodeGalObjState(server, record, zero, nullptr);
    EncodeModelState(server, first.data(), nullptr);
    ASSERT_EQ(Frame(), 1);
    const int e = FindMirrorEntry(55);
    ASSERT_GE(e, 0);
    const uint16_t handle = Client().mirror[e].modelBlock;
    ASSERT_NE(handle, 0);
    EXPECT_EQ(DREXL_HandleSize(handle), ModelStateBytes(2));
    EXPECT_EQ(PartValue(handle, 1, 5), 12.0f);

    // Sent as changes against the first block, so the client needs that block still in its entry
    // to rebuild this one.
    const std::vector<uint8_t> second = ModelBlock(2, 100.0f);
    server.SendByte(150);
    SendShort(server, 55);
    EncodeModelState(server, second.data(), first.data());
    ASSERT_EQ(Frame(), 1);
    // The handle is read from the mirror again because an update may have put another block in the
    // entry.
    EXPECT_EQ(PartValue(Client().mirror[e].modelBlock, 0, 0), 100.0f);
}

// Only the header with its count of 40 is sent, with no part data behind it. The count has to be
// refused before a block is sized or filled from it.
TEST_F(ClientFrameTest, AModelPartCountBeyondTheLimitEndsTheConnection) {
    UniMicro record{};
    record.id = 56;
    record.kind = 1;
    record.modelBlock = 1;
    const UniMicro zero{};
    std::vector<uint8_t> header(kModelStateHeaderBytes, 0);
    const int32_t parts = 40;
    std::memcpy(header.data() + kModelStatePartCountOffset, &parts, 4);
    server.SendByte(5);
    EncodeGalObjState(server, record, zero, nullptr);
    EncodeModelStateHeader(server, header.data(), nullptr);
    EXPECT_EQ(Frame(), 0);
    EXPECT_FALSE(ClientProtocolError().empty());
}

// What follows an object's record depends on its kind: motion for kind 2, a short for kind 20.
// Sending both in one frame shows that the first was read whole, since otherwise the second would
// begin at the wrong byte. The extra value is compared in its low 16 bits only.
TEST_F(ClientFrameTest, ASelfMovingObjectBringsItsMotionAndAnEffectItsExtraValue) {
    UniMicro station{};
    station.id = 60;
    station.kind = 2;
    const UniMicro zero{};
    ObjectMotion motion{{512, -256, 0}, {3, 0, -3}};
    server.SendByte(5);
    EncodeGalObjState(server, station, zero, nullptr);
    EncodeGalObjMotion(server, motion);
    UniMicro beam{};
    beam.id = 61;
    beam.kind = 20;  // carries its age
    server.SendByte(5);
    EncodeGalObjState(server, beam, zero, nullptr);
    SendShort(server, 321);
    ASSERT_EQ(Frame(), 1);
    const ClientState& st = *Client().state;
    const int e = FindMirrorEntry(60);
    ASSERT_GE(e, 0);
    EXPECT_EQ(st.motion[e].velocity[0], 512);
    EXPECT_EQ(st.motion[e].rates[2], -3);
    const int b = FindMirrorEntry(61);
    ASSERT_GE(b, 0);
    EXPECT_EQ(st.aux[b].value & 0xFFFF, 321);
}

// Nothing is queued before the close, so the client has to notice the lost link itself and not
// through a message.
TEST_F(ClientFrameTest, AClosedLinkEndsTheGame) {
    server.Close();
    EXPECT_EQ(GameClient(0), 0);
}

}  // namespace
