#pragma once
// Test support: plots written in the assembler's text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "story/services.h"

// The bytes of a plot text (a failed assembly fails the test and gives no bytes).
inline std::vector<uint8_t> AssembleFixture(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(AssemblePlot(text, "fixture", bytes, &error)) << error;
    return bytes;
}

// Opens the plot from a text; true when it opened.
inline bool OpenFixture(PLOT& plot, const std::string& text, int32_t resourceId = 1) {
    const std::vector<uint8_t> bytes = AssembleFixture(text);
    std::string error;
    const bool ok = !bytes.empty() && plot.OpenBytes(resourceId, bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}
