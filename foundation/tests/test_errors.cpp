// The error reporters: exact texts and captions through the recorder, and that fatal reports end
// the program at once without the saving shutdown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/errors.h"
#include "foundation/pump.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

// Thrown in place of ending the process, so that a test can look at the exit code and then at the
// recorded box.
struct FatalExit {
    int code;
};

// A fatal report does not return to its caller, and throwing keeps that promise while leaving the
// test program running.
[[noreturn]] void ThrowOnFatalExit(int code) { throw FatalExit{code}; }

class ErrorsTest : public testing::Test {
protected:
    void SetUp() override {
        // In this style the child of a death test starts the test program anew and runs the same
        // test from its beginning, so SetUp and the lines before the death check run in the child
        // as well.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
        // Boxes are recorded outside the fixture, and OnlyBox expects exactly one, so leftovers
        // from earlier tests must go.
        plat::ClearRecordedBoxes();
        SetFatalExitHook(ThrowOnFatalExit);
        // The main window exists so that tests can check when it is minimized and restored.
        plat::CreateMainWindow(plat::WindowShape{"Quorvane v1.2", 0, 0, 640, 480, false});
    }
    void TearDown() override {
        // The hooks, the window and the message queue all outlive the fixture object, so each is
        // put back for the next test.
        SetFatalExitHook(nullptr);
        SetInfoBoxDeviceHooks(nullptr, nullptr);
        plat::DestroyMainWindow();
        plat::ClearMessageQueue();
    }
    // Runs a fatal report and returns the exit code it asked for.
    template <class F>
    int ExitCodeOf(F report) {
        try {
            report();
        } catch (const FatalExit& e) {
            return e.code;
        }
        // Reached only when the report came back normally, which a fatal report must not do. The
        // failure is recorded without stopping the test, so a value still has to be returned.
        ADD_FAILURE() << "the report returned";
        return -1;
    }
    // Returns a reference into the recorded list, so it must not be used after ClearRecordedBoxes;
    // tests that clear call this again.
    const plat::BoxRequest& OnlyBox() {
        EXPECT_EQ(plat::RecordedBoxes().size(), 1u);
        // EXPECT_EQ does not stop the test on a wrong count, so an empty list needs a blank box to
        // refer to instead of calling back() on nothing.
        static const plat::BoxRequest none;
        return plat::RecordedBoxes().empty() ? none : plat::RecordedBoxes().back();
    }
};

TEST_F(ErrorsTest, FatalErrorShowsTheMessageUnderTheFunctionNameAndEnds) {
    EXPECT_EQ(ExitCodeOf([] { FatalError("Error 319: Attempted to overflow gadget limit!", "AddGadget"); }),
              kFatalExitCode);
    const plat::BoxRequest& box = OnlyBox();
    EXPECT_EQ(box.caption, "AddGadget");
    EXPECT_EQ(box.text, "Error 319: Attempted to overflow gadget limit!");
    EXPECT_EQ(box.icon, plat::BoxIcon::Warning);
    EXPECT_TRUE(box.taskModal);
    // The full-screen window gives the desktop back first.
    EXPECT_EQ(plat::MainWindowState(), plat::ShowState::Minimized);
}

TEST_F(ErrorsTest, FatalErrorWithoutAFunctionNameUsesTheDefaultCaption) {
    EXPECT_EQ(ExitCodeOf([] { FatalError("Error 5: x", nullptr); }), kFatalExitCode);
    EXPECT_EQ(OnlyBox().caption, "Quorvane: Error");
    // The second report would otherwise make two boxes and fail the count in OnlyBox.
    plat::ClearRecordedBoxes();
    EXPECT_EQ(ExitCodeOf([] { FatalError(nullptr, "DREXL_GetSize()"); }), kFatalExitCode);
    EXPECT_EQ(OnlyBox().caption, "DREXL_GetSize()");
    // A null message gives an empty text, while a null function name above gives the default
    // caption.
    EXPECT_EQ(OnlyBox().text, "");
}

TEST_F(ErrorsTest, FatalErrorEndsTheProcessWithTheFatalCode) {
    // With the throwing hook gone, the report really ends the process. EXPECT_EXIT runs it in a
    // child and compares both the exit status and the error output, where the recorded box appears
    // as "[box] caption: text". The brackets are escaped because the pattern is a regular
    // expression.
    SetFatalExitHook(nullptr);
    EXPECT_EXIT(FatalError("Error 319: Attempted to overflow gadget limit!", "AddGadget"),
                testing::ExitedWithCode(kFatalExitCode),
                "\\[box\\] AddGadget: Error 319: Attempted to overflow gadget limit!");
    EXPECT_EXIT(ShowDRPError(6), testing::ExitedWithCode(kFatalExitCode), "\\[box\\] DRP Error: Not enough handles");
    EXPECT_EXIT(ReportRenderDeviceError(3), testing::ExitedWithCode(kFatalExitCode),
                "\\[box\\] Lumora Graphics: Error 294: No hardware for interface");
}

// The saving shutdown, as the game installs it: writes the settings file.
void SaveSettingsAndExit(int code) {
    const char text[] = "saved by shutdown\n";
    // sizeof counts the closing zero of the array, which does not belong in the file.
    plat::WriteFileAtomic(plat::UserPath("quorvane.cfg"), text, sizeof text - 1);
    std::exit(code);
}

TEST_F(ErrorsTest, FatalErrorDoesNotWriteTheSettingsFile) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qv-errors-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string home = tmpl;
    setenv("QUORVANE_HOME", home.c_str(), 1);
    // Called after each change of QUORVANE_HOME, here and at the end, so that folders worked out
    // earlier are not kept.
    plat::ResetFolders();
    const std::string cfg = home + "/quorvane.cfg";
    std::ofstream(cfg) << "game_difficulty 2\n";
    SetFatalExitHook(nullptr);
    EXPECT_EXIT(
        {
            SetQuitHandler(SaveSettingsAndExit);
            plat::PostQuit(0);  // a quit already waiting is not handled either
            FatalError("Error 7: broken", "CheckSomething");
        },
        testing::ExitedWithCode(kFatalExitCode), "CheckSomething: Error 7: broken");
    auto data = plat::ReadWholeFile(cfg);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(std::string(data->begin(), data->end()), "game_difficulty 2\n");
    unsetenv("QUORVANE_HOME");
    plat::ResetFolders();
    std::system(("rm -rf '" + home + "'").c_str());
}

// The hooks capture nothing and leave what they saw in these globals. No box count can be -1, so
// that value shows a hook that never ran.
int g_boxesAtPause = -1, g_boxesAtResume = -1;
plat::ShowState g_stateAtPause = plat::ShowState::Normal;

TEST_F(ErrorsTest, ShowInfoPausesTheDeviceAroundAnInformationBoxAndGoesOn) {
    // The two counts prove the order: no box is recorded yet when the device pauses, and one is
    // when it resumes. The window is already minimized at the pause and is restored by the time
    // ShowInfo returns.
    SetInfoBoxDeviceHooks(
        [] {
            g_boxesAtPause = static_cast<int>(plat::RecordedBoxes().size());
            g_stateAtPause = plat::MainWindowState();
        },
        [] { g_boxesAtResume = static_cast<int>(plat::RecordedBoxes().size()); });
    ShowInfo("Not enough memory.  You need at least %dMB memory free to use Quorvane.", 40);
    const plat::BoxRequest& box = OnlyBox();
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.text, "Not enough memory.  You need at least 40MB memory free to use Quorvane.");
    EXPECT_EQ(box.icon, plat::BoxIcon::None);
    EXPECT_FALSE(box.taskModal);
    EXPECT_EQ(g_boxesAtPause, 0);
    EXPECT_EQ(g_stateAtPause, plat::ShowState::Minimized);
    EXPECT_EQ(g_boxesAtResume, 1);
    EXPECT_EQ(plat::MainWindowState(), plat::ShowState::Restored);
}

TEST_F(ErrorsTest, ShowInfoCutsALongTextAt255Characters) {
    const std::string longArg(300, 'x');
    // The prefix has 9 characters, so the full text would have 309; the box keeps the prefix and
    // 246 of the x characters.
    ShowInfo("Info 52: %s", longArg.c_str());
    const std::string& text = OnlyBox().text;
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text, ("Info 52: " + longArg).substr(0, 255));
    plat::ClearRecordedBoxes();
    // A text below the limit comes through whole, with its line break.
    ShowInfo("Info 136: Cannot initialize DREXL.\nA DX file is corrupted or missing.");
    EXPECT_EQ(OnlyBox().text, "Info 136: Cannot initialize DREXL.\nA DX file is corrupted or missing.");
}

TEST_F(ErrorsTest, ShowInfoWithoutADeviceOrWindowStillShowsTheBox) {
    // No device hooks are set in this test either, so ShowInfo has to do without both. TearDown
    // destroys the window a second time.
    plat::DestroyMainWindow();
    ShowInfo("Info %d: plain", 134);
    EXPECT_EQ(OnlyBox().text, "Info 134: plain");
}

// One expected pairing of an error code with its exact box text, used by both tables below.
struct CodeText {
    int code;
    const char* text;
};

TEST_F(ErrorsTest, DRPErrorShowsTheTableTextUnderDRPError) {
    // Code 13 is left out because it has no text; the next test covers it.
    const CodeText table[] = {
        {0, "Cannot find block to purge.\n(Not enough memory)"},
        {1, "Attempted to access non handle.\n(Must use pointer at block beginning.)"},
        {2, "Block not requested"},
        {3, "Cannot allocate memory of size 0"},
        {4, "Memory not already allocated"},
        {5, "Request overflow\n(Possible request/unrequest mismatch)"},
        {6, "Not enough handles"},
        {7, "Invalid return ID"},
        {8, "DREXL initialized twice"},
        {9, "DREXL is not initialized"},
        {10, "Could not read from DREXL file"},
        {11, "Cannot change allocated memory size"},
        {12, "Type mismatch"},
        {14, "Feature not implemented"},
    };
    for (const CodeText& row : table) {
        // The lookup is checked by itself first, then the box that ShowDRPError makes from the
        // same code.
        ASSERT_NE(DRPErrorText(row.code), nullptr) << row.code;
        EXPECT_STREQ(DRPErrorText(row.code), row.text);
        plat::ClearRecordedBoxes();
        EXPECT_EQ(ExitCodeOf([&] { ShowDRPError(row.code); }), kFatalExitCode);
        EXPECT_EQ(OnlyBox().caption, "DRP Error");
        EXPECT_EQ(OnlyBox().text, row.text);
        EXPECT_EQ(OnlyBox().icon, plat::BoxIcon::Warning);
        EXPECT_TRUE(OnlyBox().taskModal);
    }
}

TEST_F(ErrorsTest, DRPErrorOutsideTheTableStillEndsWithABox) {
    // 13 is the gap inside the table, -1 and 15 lie just outside its ends, and 1000000 is far
    // beyond them. The lookup gives null for these, yet the box must still carry some text.
    for (int code : {13, -1, 15, 1000000}) {
        EXPECT_EQ(DRPErrorText(code), nullptr);
        plat::ClearRecordedBoxes();
        EXPECT_EQ(ExitCodeOf([&] { ShowDRPError(code); }), kFatalExitCode);
        EXPECT_EQ(OnlyBox().caption, "DRP Error");
        EXPECT_FALSE(OnlyBox().text.empty());
    }
}

TEST_F(ErrorsTest, RenderDeviceCodesBecomeLumoraGraphicsErrors) {
    // Codes 1 to 10 map to errors 292 to 301, the code plus 291: code 3 gives 294. Zero, negative
    // codes and codes above 10 share 302.
    const CodeText table[] = {
        {1, "Error 292: Can't load shared library.  Perhaps your computer doesn't support the selected renderer."},
        {2, "Error 293: Shared library incompatible"},
        {3, "Error 294: No hardware for interface"},
        {4, "Error 295: Cannot initialize hardware"},
        {5, "Error 296: Invalid resolution"},
        {6, "Error 297: Invalid screen"},
        {7, "Error 298: Bad magic number"},
        {8, "Error 299: Not enough memory"},
        {9, "Error 300: Bad parameters"},
        {10, "Error 301: Overflow"},
        {0, "Error 302: Unknown error"},
        {11, "Error 302: Unknown error"},
        {-3, "Error 302: Unknown error"},
    };
    for (const CodeText& row : table) {
        plat::ClearRecordedBoxes();
        EXPECT_EQ(ExitCodeOf([&] { ReportRenderDeviceError(row.code); }), kFatalExitCode);
        EXPECT_EQ(OnlyBox().caption, "Lumora Graphics");
        EXPECT_EQ(OnlyBox().text, row.text) << row.code;
        EXPECT_TRUE(OnlyBox().taskModal);
    }
}

TEST_F(ErrorsTest, DebugTraceDropsEverything) {
    // Capturing has to begin before the call; each GetCaptured call below ends its capture and
    // returns what was written.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    DebugTrace("plot event %d %s", 12, "ship died");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(plat::RecordedBoxes().empty());
}

}  // namespace
