#pragma once
// Test support: running contracts made by hand, with a plot that counts what it hears.
#include <gtest/gtest.h>

#include <cstring>

#include "story/services.h"
#include "story/testing/plot_fixture.h"

// Event 2 of the plot counts itself in the plot's first pointer.
inline constexpr const char* kCountingContractPlot =
    "events 2\nevent 1\n  PointerMath 2, 1\nevent 2\n  PointerMath 1, 1\n";

// A running contract (state 3) of the employee: its type and first three type fields (the rest
// -1), no plot and in no list yet.
inline ContractEntry* MakeRunningContract(uint8_t type, int32_t t0, int32_t t1, int32_t t2, uint32_t employee) {
    ContractRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = type;
    for (int i = 0; i < kContractTypeFields; ++i) r.typeFields[i] = -1;
    r.typeFields[0] = t0;
    r.typeFields[1] = t1;
    r.typeFields[2] = t2;
    auto* e = new ContractEntry;
    std::memcpy(e->fields.record, &r, sizeof r);
    e->fields.state = 3;
    e->fields.employee = int32_t(employee);
    return e;
}

// A plot of the counting text (resource 20100) whose start has run, as a contract's start runs it.
inline PLOT* StartedCountingPlot() {
    auto* p = new PLOT;
    EXPECT_TRUE(OpenFixture(*p, kCountingContractPlot, 20100));
    p->GenerateEvent(1);  // the contract's start runs the plot
    return p;
}
