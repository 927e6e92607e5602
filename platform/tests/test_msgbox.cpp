// Message box back ends: the recorder under test, and the terminal that never blocks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/msgbox.h"

namespace {

// Covers the two message box back ends through the process-wide setting that picks one. The
// recorder keeps each request in a shared list and also prints it to stderr, while the terminal
// only prints. Tests that look at the list select a back end and clear the list before showing a
// box, and the recorder is the state they leave behind.
TEST(MessageBox, TestProgramsStartOnTheRecorder) {
    // Chosen by the test programs' start-up code, not by anything in the environment.
    EXPECT_EQ(plat::GetMessageBoxBackend(), plat::BoxBackend::Recorder);
}

TEST(MessageBox, RecorderKeepsEveryBoxAndPrintsIt) {
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    plat::ClearRecordedBoxes();
    testing::internal::CaptureStderr();
    plat::ShowMessageBox("AddGadget", "Error 319: Attempted to overflow gadget limit!", plat::BoxIcon::Warning, true);
    plat::ShowMessageBox("Information", "second", plat::BoxIcon::None, false);
    const std::string err = testing::internal::GetCapturedStderr();
    // An assertion that ends the test, because the lines below index the first two entries.
    ASSERT_EQ(plat::RecordedBoxes().size(), 2u);
    const plat::BoxRequest& first = plat::RecordedBoxes()[0];
    EXPECT_EQ(first.caption, "AddGadget");
    EXPECT_EQ(first.text, "Error 319: Attempted to overflow gadget limit!");
    EXPECT_EQ(first.icon, plat::BoxIcon::Warning);
    EXPECT_TRUE(first.taskModal);
    EXPECT_FALSE(plat::RecordedBoxes()[1].taskModal);
    EXPECT_NE(err.find("[box] AddGadget: Error 319: Attempted to overflow gadget limit!\n"), std::string::npos);
    EXPECT_NE(err.find("[box] Information: second\n"), std::string::npos);
    plat::ClearRecordedBoxes();
    EXPECT_TRUE(plat::RecordedBoxes().empty());
}

TEST(MessageBox, TerminalPrintsCaptionAndTextAndRecordsNothing) {
    plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
    plat::ClearRecordedBoxes();
    testing::internal::CaptureStderr();
    plat::ShowMessageBox("DRP Error", "Not enough handles", plat::BoxIcon::Warning, true);
    plat::ShowMessageBox(nullptr, nullptr, plat::BoxIcon::None, false);
    const std::string err = testing::internal::GetCapturedStderr();
    // Restored ahead of the checks, so later tests find the recorder again.
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    // Null caption and text print as empty, which leaves just the separator and the newline. There
    // is no "[box]" prefix here, unlike the recorder's lines.
    EXPECT_EQ(err, "DRP Error: Not enough handles\n: \n");
    EXPECT_TRUE(plat::RecordedBoxes().empty());
}

}  // namespace
