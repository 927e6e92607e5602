// The in-flight interface table: rows opened and closed by the server's messages over a
// scripted client frame, the video modes and scene changes of the render device, the poll's
// answer to the server, the closes at the end of a game, and the input queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/testing/recording_device.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/loops/game_state.h"
#include "netgame/services.h"
#include "platform/msgbox.h"

namespace {

// Message kinds of the protocol these tests speak.
constexpr uint8_t kControlRecord = 1, kNextControlRequest = 24, kGoodbye = 27;

// Running log shared by the fake screens. Tests compare the whole vector when the order of opens,
// polls and closes matters, and count entries when only the number does.
std::vector<std::string> g_calls;
std::vector<int> g_pollResults;  // answers of the fake polls, front first (0 when empty)

// Takes one scripted answer per call, so {0, 1, 0} feeds three polls in that order. Tests that
// script nothing get 0 from each poll.
int NextPoll() {
    if (g_pollResults.empty()) return 0;
    const int r = g_pollResults.front();
    g_pollResults.erase(g_pollResults.begin());
    return r;
}

// N is a template parameter, so the lambdas need no captures and each instance still logs its own
// row number.
template <int N>
InterfaceRow FakeScreen() {
    return {[] { g_calls.push_back("open " + std::to_string(N)); },
            [] { g_calls.push_back("close " + std::to_string(N)); },
            [] {
                g_calls.push_back("poll " + std::to_string(N));
                return NextPoll();
            }};
}

// Runs a server handle and the client in one process over kLinkInProcess. Tests queue raw message
// bytes on the server side, run the client, then look at the client state, the call log and the
// device recording.
class InterfaceTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        ASSERT_EQ(DREXL_Init(1024, 262144, 64512, nullptr), 0);
        SetNetLogSink([](const std::string&) {});
        ASSERT_EQ(server.OpenServer(kLinkInProcess, 0), 0);
        ASSERT_EQ(Client().link.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}), 0);
        ASSERT_TRUE(CreateClientState());
        Client().state->viewMode = 1;
        QuitGameFlag = 0;
        GoodbyeWaitMs = 0;
        RenderDevice = &device;
        // The log shows these row numbers, not the value of currentInterface. Interface 10, for
        // instance, appears as calls on rows 6 and 1.
        SetInterfaceScreen(1, FakeScreen<1>());
        SetInterfaceScreen(3, FakeScreen<3>());
        SetInterfaceScreen(5, FakeScreen<5>());
        SetInterfaceScreen(6, FakeScreen<6>());
        SetInterfaceScreen(9, FakeScreen<9>());
        // Cleared last, so that each test starts with an empty log and no leftover poll answers.
        g_calls.clear();
        g_pollResults.clear();
    }

    // gtest runs this even when an ASSERT in SetUp has failed, so the state may not exist yet. The
    // global RenderDevice is reset because the device it points to is a member that dies with the
    // fixture.
    void TearDown() override {
        RenderDevice = nullptr;
        ResetInterfaceScreens();
        if (Client().state) FreeClientState();
        Client().link.Close();
        Client().link = COMM_HANDLE{};
        server.Close();
        SetNetLogSink(nullptr);
        DREXL_Shutdown();
    }

    ClientState& S() { return *Client().state; }

    // Message 25 with an empty navigation header.
    void SendNavigationFrame() {
        server.SendByte(25);
        server.SendByte(0);
        SendShort(server, 0);
        const NavHeader none{};
        EncodeNavHeader(server, none, none);
    }

    // Ends the frame with message 14 and sends it together with whatever the test queued before,
    // then runs the client once. The result is GameClient's: 1 while the game goes on, 0 after a
    // goodbye.
    int Frame() {
        server.SendByte(14);
        EXPECT_EQ(server.Flush(0), 0);
        return GameClient(0);
    }

    // Message kinds the client sent (control records are skipped by their kind only).
    int CountSent(uint8_t kind) {
        // Everything that has arrived is pulled in before parsing starts, so no record is read
        // half complete.
        while (server.Suck() > 0) {
        }
        int n = 0;
        while (server.incoming.Count() > 0) {
            const uint8_t k = server.incoming.GetByte();
            // A control record carries data that must be decoded, or its bytes would be counted as
            // message kinds. Every other byte is taken as a whole message, so the count holds only
            // if the client sent no other kind with data.
            if (k == kControlRecord) {
                ControlRecord r{};
                DecodeControlRecord(server, r);
            } else if (k == kind) {
                ++n;
            }
        }
        return n;
    }

    COMM_HANDLE server;
    Lu_RecordingDevice device;
};

TEST_F(InterfaceTableTest, RowZeroOpensNothingInTheInterfaceMode) {
    InterfaceInit(0);
    EXPECT_EQ(device.callsOf("setVideoMode"), std::vector<std::string>{"setVideoMode 0"});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(InterfacePoll(0), 0);
    EXPECT_EQ(S().currentInterface, 0);
    // A row whose screen is not filled has no operations: its request is ignored.
    ResetInterfaceScreens();
    RequestInterface(43);
    EXPECT_EQ(S().interfaceState, 0);
    EXPECT_EQ(S().currentInterface, 0);
}

// Message 25 has to be repeated in each frame. Three frames with it give a single open, and the
// first frame without it closes the screen.
TEST_F(InterfaceTableTest, NavigationStaysOpenOnlyWhileTheServerSendsItsFrames) {
    for (int i = 0; i < 3; ++i) {
        SendNavigationFrame();
        ASSERT_EQ(Frame(), 1);
        EXPECT_EQ(S().currentInterface, 1);
        EXPECT_EQ(S().interfaceState, 1);
    }
    EXPECT_EQ(g_calls.front(), "open 1");
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "open 1"), 1);
    ASSERT_NE(NavigationObjectList(), nullptr);
    EXPECT_EQ(NavigationObjectCount(), 0);
    // A value other than 60, so that the check after the close proves the field of view was really
    // reset.
    FlightView().fieldOfView = 30.0f;
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(S().currentInterface, 0);
    EXPECT_EQ(g_calls.back(), "close 1");
    EXPECT_EQ(NavigationObjectList(), nullptr);
    EXPECT_EQ(device.callsOf("setVideoMode").back(), "setVideoMode 1");
    // The close restored the flight view.
    EXPECT_EQ(FlightView().fieldOfView, 60.0f);
    EXPECT_EQ(FlightView().presentSkip, 3);
    EXPECT_EQ(S().viewMode, 1);
}

// Interface 10 is the navigation on top of the base: row 1 opens while row 6 stays open, and
// closing it returns to 6.
TEST_F(InterfaceTableTest, NavigationFromTheBaseLeavesTheBaseOpenWhenItCloses) {
    RequestInterface(45);
    EXPECT_EQ(S().currentInterface, 6);
    EXPECT_EQ(S().interfaceState, 6);
    EXPECT_EQ(device.countOf("flushTextures"), 1) << "the base's scene change";
    SendNavigationFrame();
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(S().currentInterface, 10);
    EXPECT_EQ(S().interfaceState, 10);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(S().currentInterface, 6);
    EXPECT_EQ(S().interfaceState, 6);
    // No "setVideoMode 1" appears here, unlike a close back to the flight view, because the base
    // is still showing.
    EXPECT_EQ(device.callsOf("setVideoMode"), (std::vector<std::string>{"setVideoMode 0", "setVideoMode 0"}));
    // One poll for each frame: the second frame still polls row 1 before closing it. Row 6 is
    // neither closed nor opened again.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"open 6", "open 1", "poll 1", "poll 1", "close 1"}));
    // Message 45 again while 6 is open opens nothing new.
    RequestInterface(45);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "open 6"), 1);
}

TEST_F(InterfaceTableTest, APollResultOfOneTellsTheServerOnce) {
    server.SendByte(42);
    // Only the second frame's poll answers 1. That sends one kCmInterfaceClosed but does not close
    // the screen, so currentInterface stays 3 in all three frames.
    g_pollResults = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        if (i) server.SendByte(42);
        ASSERT_EQ(Frame(), 1);
        EXPECT_EQ(S().currentInterface, 3);
    }
    EXPECT_EQ(CountSent(kCmInterfaceClosed), 1);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "poll 3"), 3);
    // Without focus, or in view 15, the screen is not polled.
    ProgramWindowState().hasFocus = 0;
    server.SendByte(42);
    ASSERT_EQ(Frame(), 1);
    // Focus comes back first, so that view 15 alone is what stops the poll in the next frame.
    ProgramWindowState().hasFocus = 1;
    S().viewMode = 15;
    server.SendByte(42);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "poll 3"), 3);
    // The screen asks to end: the request falls back and the frame closes it.
    SetInterfaceScreenEnded();
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(S().currentInterface, 0);
    EXPECT_EQ(g_calls.back(), "close 3");
}

// The second frame does carry message 25, but the control request after it drops the interface
// request to 0, so the screen closes in that same frame.
TEST_F(InterfaceTableTest, AControlRequestEndsTheNavigationFrameRequest) {
    SendNavigationFrame();
    ASSERT_EQ(Frame(), 1);
    SendNavigationFrame();
    server.SendByte(kNextControlRequest);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(S().interfaceState, 0);
    EXPECT_EQ(S().currentInterface, 0);
    EXPECT_EQ(g_calls.back(), "close 1");
}

// The first packet has message 25 and no message 14. One GameClient call reads both packets, and
// the end of the first must not count as the end of a frame.
TEST_F(InterfaceTableTest, AFrameSplitOverTwoPacketsKeepsTheNavigationOpen) {
    SendNavigationFrame();
    ASSERT_EQ(Frame(), 1);
    SendNavigationFrame();
    ASSERT_EQ(server.Flush(0), 0);
    server.SendByte(14);
    ASSERT_EQ(server.Flush(0), 0);
    ASSERT_EQ(GameClient(0), 1);
    EXPECT_EQ(S().currentInterface, 1);
}

// Both ways of ending must close row 6 before row 1. The cases share one fixture, so the second
// can open the base again only because the first left the interface at 0.
TEST_F(InterfaceTableTest, TheEndOfAGameClosesTheBaseUnderTheNavigationFirst) {
    struct Case {
        const char* how;
        bool goodbye;
    } cases[] = {{"the server's goodbye", true}, {"the loop's end", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RequestInterface(45);
        SendNavigationFrame();
        ASSERT_EQ(Frame(), 1);
        ASSERT_EQ(S().currentInterface, 10);
        g_calls.clear();
        if (c.goodbye) {
            // The goodbye is flushed by hand, since Frame() would add message 14 after it.
            server.SendByte(kGoodbye);
            server.SendByte(0);
            ASSERT_EQ(server.Flush(0), 0);
            EXPECT_EQ(GameClient(0), 0);
            EXPECT_EQ(S().currentInterface, 0);
            EXPECT_EQ(S().interfaceState, 0);
        } else {
            EndClientLoop();
        }
        EXPECT_EQ(g_calls, (std::vector<std::string>{"close 6", "close 1"}));
    }
}

TEST_F(InterfaceTableTest, AFilmClosesWhatIsOpenAndKeepsItsNumber) {
    server.SendByte(44);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(S().currentInterface, 5);
    server.SendByte(134);
    server.SendByte(3);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(S().currentInterface, 9);
    EXPECT_EQ(S().interfaceState, 9);
    EXPECT_EQ(S().cutsceneFilm, 3);
    // The film's message closes row 5 before it opens row 9, and row 5 gets no further poll in
    // that frame.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"open 5", "poll 5", "close 5", "open 9", "poll 9"}));
    InterfaceClose(9);
    EXPECT_EQ(S().currentInterface, 0);
    EXPECT_EQ(S().interfaceState, 0);
    // Film 255 opens nothing.
    server.SendByte(134);
    server.SendByte(kNoFilm);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(S().currentInterface, 0);
}

TEST_F(InterfaceTableTest, OpeningDiscardsTheKeysTypedBefore) {
    // The key queue holds 20 entries; the push of 21 is dropped and the older keys stay.
    for (int i = 1; i <= 21; ++i) InputQueues::PushKey(static_cast<uint8_t>(i));
    EXPECT_EQ(InputQueues::KeyCount(), 20) << "the 21st key is lost";
    InputQueues::PushChar('a');
    InterfaceInit(3);
    EXPECT_EQ(InputQueues::KeyCount(), 0);
    EXPECT_EQ(InputQueues::CharCount(), 0);
}

// A plain TEST without the fixture, so it has to set the message box backend itself. EXPECT_EXIT
// runs each call in a child process and matches its error output.
TEST(InterfaceTableDeath, UndefinedInterfacesEndTheProgram) {
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    SetFatalExitHook(nullptr);
    // The numbers just outside both ends of the range 0 to 10 that the other tests use.
    for (int n : {11, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EXIT(InterfaceInit(n), ::testing::ExitedWithCode(kFatalExitCode),
                    "InterfaceInit\\(\\): Error 271: Undefined interface");
        EXPECT_EXIT(InterfaceClose(n), ::testing::ExitedWithCode(kFatalExitCode),
                    "InterfaceClose\\(\\): Error 272: Undefined interface");
        EXPECT_EXIT(InterfacePoll(n), ::testing::ExitedWithCode(kFatalExitCode),
                    "InterfacePoll\\(\\): Error 273: Undefined interface");
    }
}

}  // namespace
