// The client's radio and frame work: the chat line and wingman digits typed in flight, the comm
// message queue, the own-motion carry, and the server's comm kinds read by the client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "media/aci.h"
#include "netgame/client/client_comm.h"
#include "netgame/client/client_death.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/game_state.h"
#include "netgame/message_kinds.h"
#include "netgame/net_log.h"
#include "platform/msgbox.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// Turns a fatal exit into a test failure that carries the text of the last recorded message box,
// or "?" when none was recorded. It leaves by throwing, because a [[noreturn]] function must not
// hand control back to the code that called it.
[[noreturn]] void FailOnFatal(int) {
    const auto& boxes = plat::RecordedBoxes();
    ADD_FAILURE() << "fatal: " << (boxes.empty() ? std::string("?") : boxes.back().text);
    throw 1;
}

// The action for the next poll only. ScriptedControls sets it back to 0 as it hands it over, so a
// test presses a key once by assigning it before Work().
int g_action = 0;
int g_polls = 0;
// Stands in for the player's controls. The count in g_polls shows whether a frame read the flight
// controls at all, which is how the chat test sees that they were kept out.
void ScriptedControls(ControlRecord& r) {
    ++g_polls;
    r.action = g_action;
    g_action = 0;
}

// Holds both ends of an in-process link: the server handle belongs to the fixture, the client end
// to the global Client(). Tests go one of two ways: Work() runs the client's frame work and reads
// what reached the server, while Frame() sends what the test queued on the server and lets the
// client read it.
class ClientComm : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        SetFatalExitHook(FailOnFatal);
        // These are fatal assertions, so a failure here skips the test body, though TearDown still
        // runs. Memory comes first and the server end is open before the client connects; TearDown
        // undoes the steps in the opposite order.
        ASSERT_EQ(DREXL_Init(1024, 262144, 64512, nullptr), 0);
        ASSERT_EQ(server.OpenServer(kLinkInProcess, 0), 0);
        ASSERT_EQ(Client().link.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
        ASSERT_TRUE(CreateClientState());
        ClearClientProtocolError();
        QuitGameFlag = 0;
        InputQueues::Clear();
        std::memset(keys, 0, sizeof keys);
        // The window state keeps only a pointer into this fixture, so TearDown has to clear it
        // before the array goes away with the fixture object.
        ProgramWindowState().keyDownTable = keys;
        g_action = 0;
        g_polls = 0;
        SetClientControlSource(&ScriptedControls);
        ACIRecordRequests(true);
        ACIClearRecordedRequests();
    }
    void TearDown() override {
        ACIRecordRequests(false);
        SetClientControlSource(nullptr);
        ProgramWindowState().keyDownTable = nullptr;
        FreeClientState();
        Client().link.Close();
        // Client() outlives the test, so its closed handle is replaced by a fresh one for the next
        // SetUp to open.
        Client().link = COMM_HANDLE{};
        server.Close();
        ResetServerMessageHandlers();
        DREXL_Shutdown();
        SetFatalExitHook(nullptr);
    }

    // One run of the frame work; returns the messages it sent (control records dropped).
    std::vector<std::vector<uint8_t>> Work() {
        EXPECT_EQ(ClientFrameWork(0), 1);
        Client().link.Flush(0);
        // Sucks until nothing more arrives, so that the parsing below sees complete messages.
        while (server.Suck() > 0) {
        }
        std::vector<std::vector<uint8_t>> out;
        // The stream has no lengths between messages. Each branch has to read its payload exactly,
        // or the bytes left over would be taken for the next kind.
        while (server.incoming.Count() > 0) {
            const uint8_t kind = server.ReceiveByte();
            std::vector<uint8_t> m{kind};
            if (kind == 1) {
                // The record is decoded only to step over its bytes; its contents are dropped.
                ControlRecord r;
                DecodeControlRecord(server, r);
                continue;
            }
            if (kind == 37) {
                char text[128];
                EXPECT_EQ(ReceiveString(server, text, sizeof text), 0);
                // The text is appended without its terminating zero, so the message is the kind
                // byte followed by the plain characters.
                m.insert(m.end(), text, text + std::strlen(text));
            } else if (kind == 121) {
                m.push_back(server.ReceiveByte());
                int16_t id = 0;
                ReceiveShort(server, &id);
                // Only the low byte of the id is kept, so tests that compare this message need a
                // ship id below 256, such as 77.
                m.push_back(static_cast<uint8_t>(id));
            } else {
                ADD_FAILURE() << "unexpected kind " << int(kind);
                // The length of an unknown kind is not known here, so the rest is thrown away.
                // That also ends the loop.
                server.incoming.Clear();
            }
            out.push_back(m);
        }
        return out;
    }
    static void Type(const std::string& text) {
        for (char ch : text) InputQueues::PushChar(static_cast<uint8_t>(ch));
    }
    // Byte 14 goes out after whatever the test has queued, closing the batch, and the client then
    // handles it in one call. The result is GameClient's own: the tests expect 1 for a batch that
    // was read and 0 for one that was refused.
    int Frame() {
        server.SendByte(14);
        EXPECT_EQ(server.Flush(0), 0);
        return GameClient(0);
    }

    COMM_HANDLE server;
    uint8_t keys[256];
};

// Follows one chat line from typing to release, then a command line cut at its limit and dropped
// with Esc. The mode goes from flying to typing to releasing, and back to flying only when both
// Enter and Esc are up.
TEST_F(ClientComm, TypedLineGoesOnEnterAndEscStaysUntilReleased) {
    ClientState& s = *Client().state;
    g_action = 48;  // StartTalkMode
    EXPECT_TRUE(Work().empty());
    EXPECT_EQ(s.chatMode, kChatTyping);
    Type("hellp");
    // Character 8 is backspace: it takes the wrong "p" off "hellp", and the "o" then completes
    // "hello".
    InputQueues::PushChar(8);
    Type("o\r");
    keys[0x1C] = 1;  // Enter still held
    // Taken before the line is sent, so the later comparison covers both the sending frame and the
    // frame with Esc held: neither may poll the controls.
    const int pollsBefore = g_polls;
    const auto sent = Work();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].begin() + 1, sent[0].end()), "hello");
    EXPECT_EQ(sent[0][0], 37);
    EXPECT_EQ(s.chatMode, kChatReleasing);
    keys[0x1C] = 0;
    keys[0x01] = 1;  // then Esc is held
    Work();
    EXPECT_EQ(s.chatMode, kChatReleasing) << "held keys keep the flight controls out";
    EXPECT_EQ(g_polls, pollsBefore);
    keys[0x01] = 0;
    Work();
    EXPECT_EQ(s.chatMode, kChatFlying);
    // The frame that sees the keys released polls the controls itself; there is no idle frame in
    // between.
    EXPECT_EQ(g_polls, pollsBefore + 1);

    g_action = 49;  // StartCommandMode
    Work();
    EXPECT_STREQ(s.chatLine, "/");
    for (int typed = 0; typed < 85; typed += 17) {  // the character queue holds 20
        Type(std::string(17, 'a'));
        Work();
    }
    // The limit counts the leading "/". Three rounds give 1 + 51 = 52 characters, the fourth adds
    // only 7 of its 17, and the fifth adds none.
    EXPECT_EQ(std::strlen(s.chatLine), 59u);
    InputQueues::PushChar(27);
    keys[0x01] = 1;
    EXPECT_TRUE(Work().empty()) << "Esc sends nothing";
    EXPECT_EQ(s.chatMode, kChatReleasing);
}

TEST_F(ClientComm, AWingmanDigitSendsItsCall) {
    ClientState& s = *Client().state;
    Client().ownShip.own.shipId = 77;
    g_action = 50;  // StartCommCommand
    Work();
    EXPECT_EQ(s.chatMode, kChatWingman);
    // The "x" is skipped without ending the mode. The digit goes out as one less than typed, so
    // "3" becomes 2, followed by the own ship's id 77.
    Type("x3");
    const auto sent = Work();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{121, 2, 77}));
    EXPECT_EQ(s.chatMode, kChatFlying);
    g_action = 50;
    Work();
    // Esc gives up the call without sending anything. As the key is marked held, the mode passes
    // through releasing instead of going straight back to flying as it did after the digit.
    InputQueues::PushChar(27);
    keys[0x01] = 1;
    EXPECT_TRUE(Work().empty());
    EXPECT_EQ(s.chatMode, kChatReleasing);
}

TEST_F(ClientComm, QueuedCommMessagesShowOneAfterAnother) {
    ClientState& s = *Client().state;
    ClientQueueCommMessage(-1, 10632, "first", 5);
    ClientQueueCommMessage(-1, 10625, "second", 6);
    ClientQueueCommMessage(-1, 10626, "third", 7);
    EXPECT_EQ(CommQueueLength(), 3);
    EXPECT_STREQ(s.oneLiners[kOneLinerLines - 1], "first") << "an empty queue shows at once";
    EXPECT_EQ(s.portrait, 10632);
    const char* expected[3] = {"first", "second", "third"};
    for (int m = 0; m < 3; ++m) {
        ASSERT_NE(FrontCommMessage(), nullptr);
        EXPECT_STREQ(FrontCommMessage()->text, expected[m]);
        EXPECT_STREQ(s.oneLiners[kOneLinerLines - 1], expected[m]);
        EXPECT_EQ(s.newestShowTime, kCommShowSteps);
        // After exactly kCommShowSteps steps the message is still at the front; the single step
        // that follows the loop brings up the next one.
        for (int step = 0; step < kCommShowSteps; ++step) AdvanceCommQueue(1);
        EXPECT_STREQ(FrontCommMessage()->text, expected[m]) << "shown for 125 steps";
        AdvanceCommQueue(1);
    }
    EXPECT_EQ(FrontCommMessage(), nullptr);
    // Leaving the queue does not wipe the one-liner lines: "third" holds the last line and
    // "second" has moved up one.
    EXPECT_STREQ(s.oneLiners[kOneLinerLines - 2], "second");
    int sounds = 0;
    // One sound is expected for each message shown, so three in all, even though the three were
    // queued together.
    for (const ACISoundRequest& r : ACIRecordedRequests()) sounds += r.id == kCommSound ? 1 : 0;
    EXPECT_EQ(sounds, 3);
}

TEST_F(ClientComm, ADeadPilotsMarkerClearsTheContractsTheHudFlagsAndTheCommQueue) {
    InstallClientDeathHandlers();
    COMM_HANDLE w;
    // The encoder writes to an outgoing buffer and the client's reader takes from an incoming one.
    // The listing is therefore built in one handle and carried over as raw bytes to another, with
    // buffers that are set up and freed by hand because neither handle is opened as a link.
    w.outgoing.Init(1024);
    SendShort(w, 3);
    w.SendByte(0);
    SendInt(w, 1);
    ContractListingEntry offer{};
    offer.type = 2;
    offer.uniqueId = 77;
    EncodeContractListingEntry(w, offer);
    std::vector<uint8_t> listing(static_cast<size_t>(w.outgoing.Count()));
    w.outgoing.Get(listing.data(), static_cast<int32_t>(listing.size()));
    w.outgoing.Free();
    COMM_HANDLE in;
    in.incoming.Init(1024);
    in.incoming.Put(listing.data(), static_cast<int32_t>(listing.size()));
    ASSERT_EQ(ClientReceiveOpenContracts(in, 111), 0);
    in.incoming.Free();
    // Makes sure there is a contract to lose; without it the zero count after the handler would
    // prove nothing.
    ASSERT_EQ(ClientOpenContractCount(), 1);

    ClientState& s = *Client().state;
    for (int i = 0; i < kHudLines; ++i) std::strcpy(s.hudText[i], "TARGET DESTROYED AT 1200 M");
    ClientQueueCommMessage(-1, 10632, "first", 5);
    ClientQueueCommMessage(-1, 10625, "second", 6);
    ASSERT_EQ(CommQueueLength(), 2);

    const ClientKindHandler handler = ClientHandlerOf(kOwnKindDead);
    // Fetching the handler by kind also checks that the install call registered it, and the test
    // then calls it just as it was registered.
    ASSERT_EQ(handler, &ClearClientOnDeath);
    handler(reinterpret_cast<ClientMirror*>(&Client().mirror[0]), 1);
    EXPECT_EQ(ClientOpenContractCount(), 0);
    EXPECT_EQ(CommQueueLength(), 0);
    EXPECT_EQ(FrontCommMessage(), nullptr);
    for (int i = 0; i < kHudLines; ++i) {
        // The line is cut by a zero at index 18, the "T" of "AT". Index 17 keeps its "A", so
        // "TARGET DESTROYED A" is what remains.
        EXPECT_EQ(s.hudText[i][18], 0) << i;
        EXPECT_EQ(s.hudText[i][17], 'A') << "the rest of the line stays";
    }
    ClientQueueCommMessage(-1, 10626, "after", 7);
    EXPECT_EQ(CommQueueLength(), 1) << "the emptied queue takes messages again";
    SetClientKindHandler(kChMissionReset, nullptr);
}

// Movement comes out in whole multiples of 256 and the remainder, 0 to 255, waits in the carry. On
// the first axis 448 moves 256 and keeps 192; adding 128 gives 320, which moves 256 and keeps 64;
// then -1 and 127 move nothing and leave 190. In total 512 + 190 = 702, the sum of the velocities.
TEST_F(ClientComm, TheOwnMotionCarryLosesNothing) {
    const int32_t velocities[][3] = {{0x1C0, -0x1C0, 7}, {0x80, -0x41, 255}, {-1, 0x100, 1}, {0x7F, 3, -300}};
    int32_t carry[3] = {0, 0, 0}, movement[3], sum[3] = {0, 0, 0}, moved[3] = {0, 0, 0};
    for (const auto& v : velocities) {
        UpdateOwnMotionCarry(v, carry, movement);
        for (int a = 0; a < 3; ++a) {
            sum[a] += v[a];
            moved[a] += movement[a];
            EXPECT_EQ(movement[a] & 0xFF, 0);
            // The carry stays non-negative for backward motion too, so rounding goes down, not
            // towards zero: -448 moves -512 and keeps 64.
            EXPECT_GE(carry[a], 0);
            EXPECT_LT(carry[a], 256);
        }
    }
    for (int a = 0; a < 3; ++a) EXPECT_EQ(moved[a] + carry[a], sum[a]);
}

// Four kinds share one batch, so a payload read too long or too short would spoil the kind after
// it. The second batch checks that a length beyond the data is refused.
TEST_F(ClientComm, TheServersCommKindsAreRead) {
    ClientState& s = *Client().state;
    server.SendByte(65);
    SendShort(server, -1);
    SendShort(server, 10624);
    SendString(server, "Dock at once");
    SendShort(server, 12);
    server.SendByte(37);
    SendString(server, "A one-liner");
    server.SendByte(20);
    server.SendByte(3);
    // The count must match the 14 bytes that follow, since kind 36 comes directly after them.
    SendShort(server, 14);
    for (int i = 0; i < 14; ++i) server.SendByte(static_cast<uint8_t>(i));
    server.SendByte(36);
    HailRecord hail{};
    std::strcpy(hail.name, "Vesna");
    EncodeHailRecord(server, hail);
    ASSERT_EQ(Frame(), 1) << ClientProtocolError();
    ASSERT_NE(FrontCommMessage(), nullptr);
    EXPECT_STREQ(FrontCommMessage()->text, "Dock at once");
    EXPECT_EQ(FrontCommMessage()->speaker, 12);
    EXPECT_STREQ(s.oneLiners[kOneLinerLines - 2], "A one-liner");
    EXPECT_STREQ(s.oneLiners[kOneLinerLines - 1], "Vesna") << "the data set's hail wording is absent here";

    server.SendByte(20);
    server.SendByte(3);
    // Only the closing byte from Frame() follows this count, so the client has to stop with an
    // error text and not read on.
    SendShort(server, 3000);  // more than the packet holds
    EXPECT_EQ(Frame(), 0);
    EXPECT_FALSE(ClientProtocolError().empty());
}

TEST_F(ClientComm, ViewKeysNeedWhatTheyShowAndADeadPilotSeesTheRespawnView) {
    ClientGlobals& c = Client();
    ClientState& s = *c.state;
    struct Case {
        int action;
        int16_t munition, target;
        uint8_t ownKind;
        int startView, view;
    };
    // An id of -1 means there is nothing to show: actions 79 and 80 then leave view 1 as it is,
    // while ids 40 and 41 lead to views 12 and 19. With own kind 28, action 73 gives view 20 where
    // it otherwise gives 0. The last row goes the other way: back at kind 0, view 20 returns to 1
    // with no key pressed.
    const Case cases[] = {
        {79, -1, -1, 0, 1, 1}, {79, 40, -1, 0, 1, 12}, {80, -1, -1, 0, 1, 1}, {80, -1, 41, 0, 1, 19},
        {73, -1, -1, 0, 1, 0}, {78, -1, -1, 0, 1, 13}, {73, -1, -1, 28, 1, 20}, {0, -1, -1, 0, 20, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.action);
        s.viewMode = k.startView;
        c.ownShip.own.lastMunitionId = k.munition;
        c.ownShip.own.targetId = k.target;
        c.ownShip.own.playerKind = k.ownKind;
        g_action = k.action;
        Work();
        EXPECT_EQ(s.viewMode, k.view);
    }
}

TEST_F(ClientComm, ThePumpAnswersTheServersRequestOncePerTick) {
    ClientGlobals& c = Client();
    c.state->controlReady = 1;
    c.tickCounter = 5;
    // Counts the control records that reached the server and uses up the stream, so each call
    // reports only what was sent since the one before.
    auto controlsSent = [&] {
        while (server.Suck() > 0) {
        }
        int n = 0;
        while (server.incoming.Count() > 0) {
            if (server.ReceiveByte() == 1) {
                ControlRecord r;
                DecodeControlRecord(server, r);
                ++n;
            }
        }
        return n;
    };
    // This look finds no request but still uses up tick 5. That is why the request sent next goes
    // unanswered until the counter moves to 6.
    ClientPumpControls();
    EXPECT_EQ(controlsSent(), 0) << "no request yet";
    server.SendByte(kSmNextControl);
    server.Flush(0);
    ClientPumpControls();
    EXPECT_EQ(controlsSent(), 0) << "the tick has not changed since the last look";
    c.tickCounter = 6;
    ClientPumpControls();
    EXPECT_EQ(controlsSent(), 1);
    // Answering uses up the ready control, so it has to be made ready again before another can go
    // out.
    EXPECT_EQ(c.state->controlReady, 0);
}

}  // namespace
