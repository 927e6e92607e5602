// PumpMessages: every waiting message is handled, injected SDL keys arrive as set-1 codes and
// characters, and the quit message never returns to the loop.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/pump.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace {

// A window procedure is a plain function with no object behind it, so what it saw is kept in
// globals that the fixture clears before each test. Tests post messages or push SDL events, call
// PumpMessages, and then read the record. A waiting quit ends the pump instead of returning, so
// those tests either install a handler that throws or run the pump in a child process.
std::vector<plat::Message> g_seen;
uint32_t g_lastDispatched = 0;

// The message is recorded before anything else, so it is on record even when its handling leads to
// a quit. Posting the quit on QM_DESTROY joins window closing to the end of the pump, and the
// default procedure is what turns QM_CLOSE into that destruction.
int64_t RecordingProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    g_seen.push_back(plat::Message{msg, wparam, lparam});
    g_lastDispatched = msg;
    if (msg == plat::QM_DESTROY) plat::PostQuit(0);
    return plat::DefaultWindowProc(msg, wparam, lparam);
}

class PumpTest : public testing::Test {
protected:
    void SetUp() override {
        // In this style a death test starts the test program afresh for the child instead of going
        // on in a bare fork, which matters when other threads may be running.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        plat::ClearMessageQueue();
        g_seen.clear();
        g_lastDispatched = 0;
        plat::SetWindowProc(RecordingProc);
        SetQuitHandler(nullptr);
    }
    // The procedure is removed before the window, so a QM_DESTROY from this cleanup cannot reach
    // RecordingProc and post a quit. The queue is cleared last to drop whatever the destruction
    // left.
    void TearDown() override {
        plat::SetWindowProc(nullptr);
        SetQuitHandler(nullptr);
        plat::DestroyMainWindow();
        plat::ClearMessageQueue();
    }
    // Picks the recorded messages whose number lies from first to last, both included, in order of
    // arrival.
    std::vector<plat::Message> Seen(uint32_t first, uint32_t last) const {
        std::vector<plat::Message> out;
        for (const plat::Message& m : g_seen)
            if (m.msg >= first && m.msg <= last) out.push_back(m);
        return out;
    }
};

TEST_F(PumpTest, HandlesEveryWaitingMessageAndReturnsWhenEmpty) {
    for (uint32_t i = 0; i < 5; ++i) plat::PostMsg(plat::QM_USER + i, i);
    PumpMessages();
    ASSERT_EQ(g_seen.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(g_seen[i].msg, plat::QM_USER + i);
    PumpMessages();  // nothing waiting, no window: returns at once
    EXPECT_EQ(g_seen.size(), 5u);
}

void PostEveryTime(void*) { plat::PostMsg(plat::QM_SOCKET_FIRST); }

// Two pumps yield exactly two messages, so the poller gets one turn per call. Asking it again
// after each handled message would refill the queue for ever.
TEST_F(PumpTest, APollerThatAlwaysPostsCannotHoldThePump) {
    const int id = plat::AddPoller(PostEveryTime, nullptr);
    PumpMessages();
    PumpMessages();
    // The poller must go before the test ends, or it would keep posting into the pumps of later
    // tests.
    plat::RemovePoller(id);
    EXPECT_EQ(Seen(plat::QM_SOCKET_FIRST, plat::QM_SOCKET_FIRST).size(), 2u);
}

struct QuitSeen {
    int code;
};
// Leaves PumpMessages by exception and carries the quit code out to the test.
[[noreturn]] void ThrowingQuitHandler(int code) { throw QuitSeen{code}; }

// The quit keeps its place in the queue: the message posted before it is dispatched, while the one
// posted after it is not and is left for TearDown to clear.
TEST_F(PumpTest, QuitGoesToTheHandlerAfterTheMessagesBeforeIt) {
    SetQuitHandler(ThrowingQuitHandler);
    plat::PostMsg(plat::QM_USER);
    plat::PostQuit(7);
    plat::PostMsg(plat::QM_USER + 1);
    try {
        PumpMessages();
        ADD_FAILURE() << "PumpMessages returned with a quit waiting";
    } catch (const QuitSeen& q) {
        EXPECT_EQ(q.code, 7);
    }
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, plat::QM_USER);
    EXPECT_EQ(g_seen[0].msg, g_lastDispatched);
}

// Unlike the throwing handler this one returns, which tests what the pump does next. It writes to
// stderr because that is the stream a death test examines.
void PrintingQuitHandler(int code) { std::fprintf(stderr, "quit handler %d after %u\n", code, g_lastDispatched); }

// With no handler set, the process exits with the code given to PostQuit. In the second case 2057
// is QM_USER + 9, and the pattern is anchored at the end, so a "pump returned" line after it would
// fail the match.
TEST_F(PumpTest, QuitEndsTheProcessWithItsCode) {
    EXPECT_EXIT(
        {
            plat::PostQuit(4);
            PumpMessages();
        },
        testing::ExitedWithCode(4), "");
    // A handler that returns does not bring the pump back either.
    EXPECT_EXIT(
        {
            SetQuitHandler(PrintingQuitHandler);
            plat::PostMsg(plat::QM_USER + 9);
            plat::PostQuit(0);
            PumpMessages();
            std::fprintf(stderr, "pump returned\n");
        },
        testing::ExitedWithCode(0), "quit handler 0 after 2057\n$");
}

// One posted QM_CLOSE runs the whole chain: the default procedure destroys the window, QM_DESTROY
// makes RecordingProc post a quit, and the same PumpMessages call hands it to the handler.
TEST_F(PumpTest, ClosingTheWindowQuitsThroughDestroy) {
    ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false}));
    SetQuitHandler(ThrowingQuitHandler);
    plat::PostMsg(plat::QM_CLOSE);
    EXPECT_THROW(PumpMessages(), QuitSeen);
    EXPECT_FALSE(plat::HasMainWindow());
    ASSERT_EQ(Seen(plat::QM_DESTROY, plat::QM_DESTROY).size(), 1u);
}

class PumpVideoTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        // A skip in SetUp also skips the test body, but TearDown still runs and must cope with no
        // window having been made.
        if (!plat::EnsureVideo()) GTEST_SKIP() << "no video driver: " << SDL_GetError();
        ASSERT_TRUE(plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false}));
        window_ = static_cast<SDL_Window*>(plat::ResolveWindowToken(plat::MainWindowToken()));
        ASSERT_NE(window_, nullptr);
        // Creating a window queues events of its own. They are pumped and forgotten here so that
        // the tests see just what they inject.
        PumpMessages();  // the window's own start-up events
        g_seen.clear();
    }
    // The event carries the id of the main window and a state that agrees with its type, as a real
    // key event would. SDL_PushEvent answers 1 only when the event was queued; a filtered one
    // gives 0.
    void PushKey(Uint32 type, SDL_Scancode sc, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window_);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushText(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window_);
        // Copying stops one byte short of SDL's text buffer, leaving room for the closing zero.
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushWindowEvent(Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window_);
        e.window.event = what;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    SDL_Window* window_ = nullptr;
};

TEST_F(PumpVideoTest, InjectedKeysArriveAsSet1CodesAndCharacters) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
    PushText("a");
    PushKey(SDL_KEYUP, SDL_SCANCODE_A);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_UP);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_UP, true);
    PushKey(SDL_KEYUP, SDL_SCANCODE_UP);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RCTRL);
    PumpMessages();
    // The range from QM_KEYDOWN to QM_CHAR also takes in QM_KEYUP, so the three kinds are compared
    // in a single sequence.
    const auto keys = Seen(plat::QM_KEYDOWN, plat::QM_CHAR);
    struct Expect {
        uint32_t msg;
        uint8_t code;
        bool extended;
        bool repeat;
    };
    const Expect want[] = {
        {plat::QM_KEYDOWN, 0x1E, false, false}, {plat::QM_CHAR, 'a', false, false},
        {plat::QM_KEYUP, 0x1E, false, true},    {plat::QM_KEYDOWN, 0x48, true, false},
        {plat::QM_KEYDOWN, 0x48, true, true},   {plat::QM_KEYUP, 0x48, true, true},
        {plat::QM_KEYDOWN, 0x1D, true, false},
    };
    ASSERT_EQ(keys.size(), std::size(want));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].msg, want[i].msg) << i;
        // A character message has its character in wparam, so the scan code checks on lparam do
        // not apply to it.
        if (keys[i].msg == plat::QM_CHAR) {
            EXPECT_EQ(keys[i].wparam, want[i].code);
            continue;
        }
        EXPECT_EQ(plat::KeyScanCode(keys[i].lparam), want[i].code) << i;
        EXPECT_EQ(plat::KeyExtended(keys[i].lparam), want[i].extended) << i;
        // Bit 30 of lparam tells whether the key was already down. It separates a repeat from a
        // first press, so it is compared for key-down messages.
        if (keys[i].msg == plat::QM_KEYDOWN) {
            EXPECT_EQ((keys[i].lparam & (int64_t{1} << 30)) != 0, want[i].repeat) << i;
        }
    }
    // Entry 3 is the Up key, scan code 0x48 and extended. The direct code folds the extended flag
    // into the top bit: 0x48 + 0x80 = 0xC8.
    EXPECT_EQ(plat::DirectCode(plat::Set1Key{plat::KeyScanCode(keys[3].lparam), plat::KeyExtended(keys[3].lparam)}),
              0xC8);
}

// Each UTF-8 sequence becomes one character, C3 A9 giving 0xE9, and the euro sign is dropped
// without a substitute. Enter, Backspace and Escape send no text event here, so their codes 13, 8
// and 27 have to come from the key presses.
TEST_F(PumpVideoTest, TextBecomesLatin1CharactersAndControlKeysTheirCodes) {
    PushText("\xC3\xA9z\xE2\x82\xAC!");  // e-acute, z, a euro sign (not Latin-1), !
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    PumpMessages();
    std::vector<uint64_t> chars;
    for (const plat::Message& m : Seen(plat::QM_CHAR, plat::QM_CHAR)) chars.push_back(m.wparam);
    EXPECT_EQ(chars, (std::vector<uint64_t>{0xE9, 'z', '!', 13, 8, 27}));
}

// QM_DESTROY has no injected event of its own: it follows from QM_CLOSE, and the quit it posts is
// what throws. QM_NULL messages are left out of the comparison.
TEST_F(PumpVideoTest, WindowEventsBecomeFocusPaintAndClose) {
    SetQuitHandler(ThrowingQuitHandler);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_THROW(PumpMessages(), QuitSeen);
    std::vector<uint32_t> kinds;
    for (const plat::Message& m : g_seen)
        if (m.msg != plat::QM_NULL) kinds.push_back(m.msg);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{plat::QM_KILLFOCUS, plat::QM_SETFOCUS, plat::QM_PAINT, plat::QM_CLOSE,
                                            plat::QM_DESTROY}));
}

// Repeated calls refer to one shared object, so the starting values can be seen only while nothing
// in the process has changed it.
TEST(ProgramWindowState, StartsFocusedWithNoKeyTable) {
    const WindowState& s = ProgramWindowState();
    EXPECT_EQ(s.hasFocus, 1);
    EXPECT_EQ(s.exposed, 0);
    EXPECT_EQ(s.keyDownTable, nullptr);
    EXPECT_EQ(&s, &ProgramWindowState());
}

}  // namespace
