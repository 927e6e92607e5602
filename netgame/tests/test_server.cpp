// The server frame with scripted clients: dispatch order inside a packet, resynchronisation,
// login gating, leaving, refused logins, funds, time-outs, the frame rate, cut-scenes, and
// malformed messages that drop only their sender.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/clocks.h"
#include "netgame/codec.h"
#include "netgame/tests/test_server_fixture.h"
#include "platform/clock.h"
#include "story/services.h"

namespace {

// A copy of a packed field (gtest binds references, which packed fields cannot give).
template <class T>
T Value(T v) {
    return v;
}

class ServerFrameTest : public ServerHarness {};

// Builds a message of one kind byte and a 32-bit value, low byte first. I32(19, 1111) gives 19,
// 0x57, 0x04, 0, 0, since 1111 is 0x457; a negative value goes out in two's complement.
std::vector<uint8_t> I32(uint8_t kind, int32_t v) {
    std::vector<uint8_t> b{kind};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

TEST_F(ServerFrameTest, RequestsAheadOfTheControlRecordAreAnsweredAheadOfThePicture) {
    ScriptedClient client;
    JoinInProcess(client);
    client.Clear();
    // Two pings with different stamps surround another request, so the answers show that order is
    // kept. The slot then holds the later stamp as current and the earlier one as previous.
    client.Raw(I32(19, 1111));
    client.Raw({50});
    client.Raw(I32(19, 2222));
    client.Control();
    Frame(client);
    ASSERT_GE(client.kinds.size(), 4u);
    EXPECT_EQ(client.kinds[0], 19);
    EXPECT_EQ(client.kinds[1], 50);
    EXPECT_EQ(client.kinds[2], 19);
    EXPECT_EQ(client.kinds.back(), kSmEndOfFrame);
    EXPECT_EQ(client.packetBytes.size(), 1u) << "answers and picture share the frame's packet";
    EXPECT_EQ(GetClientSlot(0)->pingStamp, 2222);
    EXPECT_EQ(GetClientSlot(0)->previousPingStamp, 1111);
}

TEST_F(ServerFrameTest, RequestsAfterTheControlRecordWaitForTheNextFrame) {
    ScriptedClient client;
    JoinInProcess(client);
    client.Clear();
    client.Control();
    // This request stands behind the control record, where the first frame stops reading. It stays
    // queued, and the second frame answers it although the client has sent nothing new.
    client.Raw({50});
    Frame(client);
    EXPECT_EQ(client.Count(50), 0);
    EXPECT_EQ(client.Count(kSmEndOfFrame), 1);
    client.Clear();
    Frame(client);
    EXPECT_EQ(client.kinds, std::vector<int>{50}) << "answered, but no picture without a control record";
}

TEST_F(ServerFrameTest, AResynchronisationDiscardsTheRestAndSendsEverythingAgain) {
    for (int i = 0; i < 5; ++i) Make(1, 500 * i, 0, 100);
    ScriptedClient client;
    JoinInProcess(client);
    client.Clear();
    // The mirror is the client's picture of the objects and is emptied separately from the message
    // counts. Its six entries at the end, five objects and the client's own ship, must all have
    // been sent again.
    client.mirror.clear();
    client.Raw({16, 50, 50});
    Frame(client);
    EXPECT_EQ(client.Count(50), 0);
    EXPECT_EQ(client.Count(kSmObjectState), 6);
    EXPECT_EQ(client.mirror.size(), 6u);
}

TEST_F(ServerFrameTest, UnknownKindsAreSkippedOneByteAtATime) {
    ScriptedClient client;
    JoinInProcess(client);
    client.Clear();
    // Neither 200 nor 0 is a known kind. Each costs one byte, so reading reaches the 50 and
    // answers it.
    client.Raw({200, 0, 50});
    Frame(client);
    EXPECT_EQ(client.kinds, std::vector<int>{50});
}

TEST_F(ServerFrameTest, AFundsReportChangesNoMoneyAndTheAnswerIsTheServersFigure) {
    ScriptedClient client;
    JoinInProcess(client);
    const uint16_t c = NewCharacter(-1);
    // 0xFFFF is the index returned when no character could be made; using it below would reach
    // outside the characters.
    ASSERT_NE(c, 0xFFFF);
    CharacterAt(c)->money = 5000;
    GetClientSlot(0)->characterIndex = c;
    client.Clear();
    client.Raw({50});
    Frame(client);
    ASSERT_EQ(client.answers, std::vector<int32_t>{5000});
    client.Clear();
    client.Raw(I32(51, 2000000000));  // a client cannot make money; it is told the server's figure
    Frame(client);
    EXPECT_EQ(Value(CharacterAt(c)->money), 5000);
    EXPECT_EQ(client.answers, std::vector<int32_t>{5000});
    CharacterAt(c)->money = 6000;  // earned on the server
    client.Clear();
    // A report that is too low is corrected just like one that is too high. The server's 6000
    // stands and goes back to the client as the answer.
    client.Raw(I32(51, 4000));
    Frame(client);
    EXPECT_EQ(Value(CharacterAt(c)->money), 6000);
    EXPECT_EQ(client.answers, std::vector<int32_t>{6000});
    client.Clear();
    client.Raw(I32(51, 6000));  // an agreeing report needs no answer
    Frame(client);
    EXPECT_TRUE(client.answers.empty());
    client.Clear();
    // The silence after the agreeing report could also mean a dead connection, so a plain request
    // checks that the client is still served and the figure still 6000.
    client.Raw({50});
    Frame(client);
    EXPECT_EQ(client.answers, std::vector<int32_t>{6000});
}

TEST_F(ServerFrameTest, BeforeItsLoginASlotTakesOnlyLoginMessages) {
    ClientSlot* s = GetClientSlot(0);
    // The slot is opened by hand because JoinInProcess would log the client in as well. The first
    // frame only takes the slot from listening to connected.
    ASSERT_EQ(s->link.OpenServer(kLinkInProcess, 0), 0);
    s->state = kSlotListening;
    ScriptedClient client;
    ASSERT_TRUE(client.ConnectInProcess());
    Frame(client);
    EXPECT_EQ(s->state, kSlotConnected);
    // A control record is not a login message, so it costs the client its slot, and the drop
    // leaves a line in the log.
    client.Control();
    Frame(client);
    EXPECT_EQ(s->state, kSlotFree);
    EXPECT_EQ(client.Count(kSmEndOfFrame), 0) << "no picture for a client that never logged in";
    ASSERT_FALSE(LogLines().empty());
}

TEST_F(ServerFrameTest, LeavingFreesTheSlotAtOnce) {
    ScriptedClient client;
    JoinInProcess(client);
    client.Raw({27});
    // The control record queued behind the leave message must not keep the slot in use.
    client.Control();
    Frame(client);
    EXPECT_EQ(GetClientSlot(0)->state, kSlotFree);
}

TEST_F(ServerFrameTest, ARefusedLoginIsAnsweredAndClosed72FramesLater) {
    ClientSlot* s = GetClientSlot(0);
    ASSERT_EQ(s->link.OpenServer(kLinkInProcess, 0), 0);
    s->state = kSlotListening;
    ScriptedClient client;
    ASSERT_TRUE(client.ConnectInProcess());
    client.Login(kRefusedVersion);
    Frame(client);
    EXPECT_EQ(client.refusedReason, 9);
    // The refusal went out in the frame above. These are 71 more frames, through which the slot is
    // still held; the single frame after the loop is the 72nd and frees it.
    for (int f = 1; f < 72; ++f) Frame(client);
    EXPECT_NE(s->state, kSlotFree);
    Frame(client);
    EXPECT_EQ(s->state, kSlotFree);
}

TEST_F(ServerFrameTest, AHostedClientSilentForMoreThan360StepsIsDropped) {
    ScriptedClient client;
    JoinInProcess(client);
    // The login frame counts its step too: 1 + 359 steps are not more than 360.
    for (int f = 0; f < 359; ++f) Frame(client, 1);
    EXPECT_EQ(GetClientSlot(0)->state, kSlotInGame);
    // This is step 361 without a word from the client, the first that is more than 360.
    Frame(client, 1);
    EXPECT_EQ(GetClientSlot(0)->state, kSlotFree);
    bool logged = false;
    for (const auto& l : LogLines()) logged |= l.find("MSGCTimeout") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(ServerFrameTest, TheFrameRateGoesOutOnlyInTheFrameThatClosesASecond) {
    plat::FakeClock clock(10000);
    // The fake clock replaces the real one until the end of the test. It is declared after the
    // clock it uses, so it is taken away before that clock is destroyed.
    plat::ScopedClock scoped(clock);
    ScriptedClient client;
    JoinInProcess(client);  // the first frame starts the first second
    std::vector<int32_t> rates;
    int framesWithRate = 0;
    for (int f = 1; f <= 80; ++f) {
        // 80 frames of 40 ms make 3200 ms, so three whole seconds close during the loop and three
        // frames carry a rate.
        clock.Advance(40);  // 4 ticks a frame
        // Clearing in each round makes the count and the last answer belong to this frame alone.
        client.Clear();
        client.Control();
        Frame(client);
        if (client.Count(kSmFrameRate)) {
            ++framesWithRate;
            rates.push_back(client.answers.back());
        }
    }
    EXPECT_EQ(framesWithRate, 3);
    ASSERT_GE(rates.size(), 2u);
    EXPECT_EQ(rates[0], 25);
    EXPECT_EQ(rates[1], 24);
}

TEST_F(ServerFrameTest, WhileACutsceneRunsTheUniverseStandsButThePlotsRun) {
    // The hook's lambda captures nothing, so its counter has to be static. It is set to 0
    // separately because the initial value of a static would not return if the test were repeated
    // in one process.
    static int afterTicks;
    afterTicks = 0;
    GetServerHooks().afterTick = [] { ++afterTicks; };
    GalObj* npc = Make(1, 100, 0, 0);
    npc->velocity[0] = 256 * 10;
    // With the cut-scene on, the moving object must stay at 100 while the hook still runs. The
    // same frame without it moves the object, which proves that the velocity was large enough to
    // show.
    Server().cutscene = true;
    ServerFrame(0);
    EXPECT_EQ(Value(npc->position.x.unit), 100u);
    EXPECT_EQ(afterTicks, 1);
    Server().cutscene = false;
    ServerFrame(0);
    EXPECT_GT(Value(npc->position.x.unit), 100u);
    EXPECT_EQ(afterTicks, 2);
}

TEST_F(ServerFrameTest, AnEmptyHandlerSlotReadsItsMessageWholeAndAFilledOneGetsItsFields) {
    ScriptedClient client;
    JoinInProcess(client);
    // 37: a comm line nobody handles yet; 55: four fields for the base screen's handler.
    std::vector<uint8_t> comm{37, 5, 0, 'h', 'e', 'l', 'l', 'o'};
    client.Raw(comm);
    client.Raw({50});
    Frame(client);
    EXPECT_EQ(GetClientSlot(0)->state, kSlotInGame);
    EXPECT_EQ(client.Count(50), 1) << "the stream stayed in step";

    static ClientMessageFields got;
    SetClientMessageHandler(55, [](int, int, const ClientMessageFields& f) { got = f; });
    // I32 puts a kind byte in front of each value, but only the first belongs in this message.
    // Index 5 is the one before 42 and index 10 the one before 9. Without them the message is the
    // kind, two values, one byte and a last value, 14 bytes in all.
    std::vector<uint8_t> m = I32(55, -3);
    for (uint8_t b : I32(0, 42)) m.push_back(b);
    m.erase(m.begin() + 5);  // the second i32 follows the first directly
    m.push_back(7);
    for (uint8_t b : I32(0, 9)) m.push_back(b);
    m.erase(m.begin() + 10);
    client.Raw(m);
    Frame(client);
    // Values and single bytes are collected in separate arrays, each in wire order. The 7 stands
    // between the second and third value but takes no place among the ints.
    EXPECT_EQ(got.ints[0], -3);
    EXPECT_EQ(got.ints[1], 42);
    EXPECT_EQ(got.bytes[0], 7);
    EXPECT_EQ(got.ints[2], 9);
}

TEST_F(ServerFrameTest, AControlActionGoesToItsTableEntryAndAnEmptyEntryDoesNothing) {
    ScriptedClient client;
    JoinInProcess(client);
    GalObj* ship = Make(0, 500, 0, 0);
    GetClientSlot(0)->playerObject = ship->uniqueId;
    static int gotSlot, gotAction, calls;
    gotSlot = gotAction = -1;
    calls = 0;
    SetControlActionHandler(61, [](int slot, int action) { gotSlot = slot; gotAction = action; ++calls; });
    // Setting an entry outside the table is dropped without an error, and asking for one gives
    // null, just as an empty entry does.
    SetControlActionHandler(300, [](int, int) { ++calls; });  // outside the table: ignored
    EXPECT_EQ(GetControlActionHandler(300), nullptr);
    EXPECT_EQ(GetControlActionHandler(-1), nullptr);
    ControlRecord r = NeutralControlRecord();
    r.action = 62;  // nobody's
    client.Control(r);
    Frame(client);
    EXPECT_EQ(calls, 0);
    r.action = 61;
    client.Control(r);
    Frame(client);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(gotSlot, 0);
    EXPECT_EQ(gotAction, 61);
    // Resetting the hooks also empties the action table, so the handler above does not stay behind
    // for later tests.
    ResetServerHooks();
    EXPECT_EQ(GetControlActionHandler(61), nullptr);
}

TEST_F(ServerFrameTest, AGarbledPacketDropsTheClient) {
    ScriptedClient client;
    JoinInProcess(client);
    LogLines().clear();
    const uint8_t garbage[5] = {0x13, 0x37, 0x00, 0x42, 0x99};
    // The bytes go straight into the link's ring, past the client's own packet framing. The data
    // bits are then refreshed by hand, since no regular send has done it.
    GetInProcessLink().ringA.Put(garbage, 5);
    RefreshInProcessDataBits();
    ServerFrame(0);
    EXPECT_EQ(GetClientSlot(0)->state, kSlotFree);
    bool logged = false;
    for (const auto& l : LogLines()) logged |= l.find("MSGRcvError") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(ServerFrameTest, AFrameWithoutAPictureStillMarksWhatTheClientSees) {
    GalObj* npc = Make(1, 900, 0, 0);
    GalObj* far = Make(1, 900000, 0, 0);
    ScriptedClient client;
    JoinInProcess(client);
    Frame(client);  // no control record: no picture
    // The lowest bit of seen is the mark for the client in slot 0. The object at 900 is near
    // enough to get it and the one at 900000 is not.
    EXPECT_EQ(Value(npc->seen & 1), 1);
    EXPECT_EQ(Value(far->seen & 1), 0);
}

struct Malformed {
    const char* what;
    std::vector<uint8_t> bytes;
};

class MalformedInput : public ServerFrameTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedInput, DropsTheClientWithALogLineAndTheServerGoesOn) {
    ScriptedClient client;
    JoinInProcess(client);
    LogLines().clear();
    client.Raw(GetParam().bytes);
    Frame(client);
    EXPECT_EQ(GetClientSlot(0)->state, kSlotFree) << GetParam().what;
    EXPECT_FALSE(LogLines().empty());
    // The server frame still returns 1 after the drop, so the bad message has ended one client and
    // not the server.
    EXPECT_EQ(ServerFrame(0), 1);
}

// Lengths are two bytes, low byte first: 0xFB, 0xFF is -5, and 0x00, 0x10 is 4096 with only three
// bytes behind it. The second login is refused because the client is already in the game, not for
// its length.
INSTANTIATE_TEST_SUITE_P(
    Messages, MalformedInput,
    ::testing::Values(Malformed{"ping without its stamp", {19, 1, 2}},
                      Malformed{"voice block of negative length", {20, 0xFB, 0xFF, 1, 2, 3}},
                      Malformed{"voice block longer than the packet", {20, 0x00, 0x10, 1, 2, 3}},
                      Malformed{"comm line longer than the packet", {37, 0x40, 0x00, 'x'}},
                      Malformed{"news flags cut short", {125, 1, 2, 3}},
                      Malformed{"a second login", {15, 1}},
                      Malformed{"block request without its id", {151, 1}}),
    [](const ::testing::TestParamInfo<Malformed>& info) {
        std::string n = info.param.what;
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so the
        // spaces of the description are replaced. The cast matters because isalnum is undefined
        // for negative values.
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST_F(ServerFrameTest, AMalformedRemoteClientIsDroppedAndTheOthersGoOn) {
    Make(1, 700, 0, 0);
    ScriptedClient local;
    JoinInProcess(local);
    // Slot 1 listens on loopback TCP; its client logs in there.
    ClientSlot* s1 = GetClientSlot(1);
    ASSERT_EQ(s1->link.OpenServer(kLinkTcp, 0), 0);
    s1->state = kSlotListening;
    ScriptedClient remote;
    // The slot was opened on port 0, so the system picks a free port and the client has to ask
    // which one it became.
    ASSERT_TRUE(remote.ConnectTcp(GetTcpSlotPort(s1->link.link & 0xFFFF)));
    // The connection needs real time, so the test polls for at most 200 rounds and then lets the
    // assertion fail instead of hanging. The local client sends a control record each round
    // because the loops together could pass the 360 silent steps that would drop it.
    for (int i = 0; i < 200 && s1->state != kSlotConnected; ++i) {
        PumpMessages();
        local.Control();
        Frame(local, 1);
        plat::GetClock().Sleep(1);
    }
    ASSERT_EQ(s1->state, kSlotConnected);
    remote.Login();
    // Frame drives only the local client, so the remote one has to send its own packets.
    remote.Flush();
    for (int i = 0; i < 200 && s1->state != kSlotInGame; ++i) {
        PumpMessages();
        local.Control();
        Frame(local, 1);
        plat::GetClock().Sleep(1);
    }
    ASSERT_EQ(s1->state, kSlotInGame);
    ASSERT_TRUE(remote.ReceiveFrame());
    EXPECT_EQ(remote.Count(kSmPing), 1) << "a remote client gets the server clock at entry";
    EXPECT_EQ(remote.mirror.size(), 3u) << "the object and both ships";

    // A voice block of length -5 with no body. Only slot 1 may pay for it: the local client must
    // still be in the game afterwards and get its picture.
    remote.Raw({20, 0xFB, 0xFF});
    remote.Flush();
    for (int i = 0; i < 200 && s1->state != kSlotFree; ++i) {
        PumpMessages();
        local.Control();
        Frame(local, 1);
        plat::GetClock().Sleep(1);
    }
    EXPECT_EQ(s1->state, kSlotFree);
    local.Clear();
    local.Control();
    Frame(local, 1);
    EXPECT_EQ(GetClientSlot(0)->state, kSlotInGame);
    EXPECT_EQ(local.Count(kSmEndOfFrame), 1);
}

}  // namespace
