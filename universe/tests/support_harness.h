#pragma once
// The simulation harness for universe tests: a fresh universe per test (block cache, generation
// table, registry, character table, trig tables, seeded generator) with a recording output sink,
// and fatal reports turned into exceptions so that a test can check them and go on.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/authoring/model_writer.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/testing/game_context.h"

// Thrown by the fatal-exit hook instead of ending the test program.
struct FatalReport {
    std::string caption;
    std::string text;
};

// Records everything the simulation sends out.
class RecordingOutputs : public SimOutputs {
public:
    struct Event {
        std::string what;        // "hud", "comm", "sound", "effect", "death", "score", "flush"
        uint32_t object = 0;     // unique id of the object concerned
        int32_t value = 0;       // message, sound, kind, killer or delta
        int32_t size = 0;        // effect size
        UniversePosition at{};   // effect position
        std::string text;
    };
    void HudMessage(const GalObj& ship, int message, const char* text) override;
    void CommToPlayers(const GalObj& sender, const char* text) override;
    void ObjectSound(const GalObj& object, int sound) override;
    void Effect(const GalObj& source, int kind, const UniversePosition& at, int32_t size) override;
    void Death(const GalObj& victim, uint32_t killer) override;
    void Score(uint16_t character, int32_t delta) override;
    void FlushClientModels(const GalObj& ship) override;
    // Events of one kind, in order.
    std::vector<Event> Of(const std::string& what) const;
    std::vector<Event> events;
};

// A model resource whose level-0 nodes have these radii (one level, no geometry).
std::vector<uint8_t> BuildModelFixture(const std::vector<float>& nodeRadii);
// A model resource of one level and one node of the radius that carries these points.
std::vector<uint8_t> BuildPointModelFixture(float radius, std::vector<SystemPoint> points);

// Gives the object a zeroed model state with `nodes` animated nodes.
void GiveModelState(GalObj& object, int32_t nodes);
// Gives the object a zeroed base block whose docking slot is free (-1).
void GiveBaseBlock(GalObj& object);

// A hash of every object record of a registry in walk order, for run-to-run comparisons.
uint64_t HashUniverse(ObjectRegistry* registry);

// Base fixture: everything a universe needs, torn down after the test.
class UniverseHarness : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reseeds the simulation generator (the solar-system build seeds with 1).
    void Seed(uint32_t seed);
    // Sets this frame's and the previous frame's steps.
    void SetSteps(int32_t step, int32_t stepBefore);
    // An object of the kind at whole-unit coordinates (id -1: a free one).
    GalObj* Make(int kind, int64_t x = 0, int64_t y = 0, int64_t z = 0, int32_t id = -1);
    // Removes every object of the universe.
    void ClearUniverse();

    ObjectRegistry* universe = nullptr;
    RecordingOutputs outputs;
    // Game-archive entries (by entry number) that the block cache serves in this test; fill
    // them in the subclass constructor, before SetUp writes them into a fixture archive.
    std::map<uint32_t, std::vector<uint8_t>> fixtureResources;
    // Language-archive entries (text groups by group number), likewise.
    std::map<uint32_t, std::vector<uint8_t>> fixtureTexts;

private:
    std::optional<GameContext> game_;
    std::string fixtureDir_;
};

// Runs the statement and expects a fatal report whose text is exactly `expected`.
#define EXPECT_FATAL(statement, expected)                                   \
    do {                                                                    \
        bool fatal_seen_ = false;                                           \
        try {                                                               \
            statement;                                                      \
        } catch (const FatalReport& r) {                                    \
            fatal_seen_ = true;                                             \
            EXPECT_EQ(r.text, std::string(expected));                       \
        }                                                                   \
        EXPECT_TRUE(fatal_seen_) << "no fatal report from " #statement;     \
    } while (0)
