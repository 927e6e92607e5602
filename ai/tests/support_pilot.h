#pragma once
// The AI harness with the real NPC pilot as the kind handler, the destruction notice installed
// and the story calls recorded (plot serial 7 exists and is active, serial 8 exists but is not).
#include <string>
#include <vector>

#include "ai/pilot.h"
#include "ai/tests/support_ai.h"

constexpr uint32_t kActivePlot = 7;
constexpr uint32_t kInactivePlot = 8;

class PilotHarness : public AIHarness {
protected:
    void SetUp() override;
    void TearDown() override;

    // The ship's record and pilot record fields.
    void SetOrders(GalObj* ship, std::vector<StandingOrder> bottomFirst);
    std::vector<StandingOrder> OrderStack(GalObj* ship);
    int32_t Drift(GalObj* ship);
    void SetHardness(GalObj* ship, uint8_t hardness);
    // A character-less object of a kind at a position (a planet, a marker, a munition).
    GalObj* MakePlain(int kind, int64_t x, int64_t y, int64_t z);
    // An AIRecord for an object that has none (a station).
    void GiveRecord(GalObj* object);
    // The recorded story calls that begin with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
    std::vector<std::string> TracesWith(const std::string& part) const;

public:
    static std::vector<std::string> calls;

private:
    DamageServices savedDamage_;
    PilotClientLink savedLink_;
};
