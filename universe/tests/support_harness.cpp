/*
 * Builds a small running game for each universe test and takes it down again, with its outputs
 * recorded and its fatal exits thrown as exceptions. SetUp writes the fixture maps into two
 * temporary archives when either map has entries, then starts the game context on them, so the
 * maps must be filled before it runs. Tests then make objects, hang zeroed blocks on them through
 * the block cache and read back the recorded events. TearDown empties the universe before it drops
 * the context, and another SetUp may follow it.
 */
#include "universe/tests/support_harness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/authoring/model_writer.h"
#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "platform/msgbox.h"
#include "universe/solar/base_block.h"

namespace {

// Turns the last recorded message box into the exception, so that EXPECT_FATAL can compare its
// text. With no box recorded both strings stay empty.
[[noreturn]] void ThrowFatal(int) {
    FatalReport r;
    const auto& boxes = plat::RecordedBoxes();
    if (!boxes.empty()) {
        r.caption = boxes.back().caption;
        r.text = boxes.back().text;
    }
    // The report already holds copies; clearing here keeps this box from being taken for the text
    // of a later fatal exit.
    plat::ClearRecordedBoxes();
    throw r;
}

}  // namespace

// A null text is stored as an empty string, because a std::string must not be built from null.
void RecordingOutputs::HudMessage(const GalObj& ship, int message, const char* text) {
    events.push_back({"hud", ship.uniqueId, message, 0, {}, text ? text : ""});
}
void RecordingOutputs::CommToPlayers(const GalObj& sender, const char* text) {
    events.push_back({"comm", sender.uniqueId, 0, 0, {}, text ? text : ""});
}
void RecordingOutputs::ObjectSound(const GalObj& object, int sound) {
    events.push_back({"sound", object.uniqueId, sound, 0, {}, ""});
}
void RecordingOutputs::Effect(const GalObj& source, int kind, const UniversePosition& at, int32_t size) {
    events.push_back({"effect", source.uniqueId, kind, size, at, ""});
}
void RecordingOutputs::Death(const GalObj& victim, uint32_t killer) {
    events.push_back({"death", victim.uniqueId, static_cast<int32_t>(killer), 0, {}, ""});
}
// The event's object field holds the character number here, not the unique id of an object.
void RecordingOutputs::Score(uint16_t character, int32_t delta) {
    events.push_back({"score", character, delta, 0, {}, ""});
}
void RecordingOutputs::FlushClientModels(const GalObj& ship) {
    events.push_back({"flush", ship.uniqueId, 0, 0, {}, ""});
}

std::vector<RecordingOutputs::Event> RecordingOutputs::Of(const std::string& what) const {
    std::vector<Event> out;
    for (const auto& e : events)
        if (e.what == what) out.push_back(e);
    return out;
}

std::vector<uint8_t> BuildModelFixture(const std::vector<float>& nodeRadii) {
    ModelDesc model;
    model.levels.resize(1);
    for (float r : nodeRadii) {
        ModelNodeDesc node;
        node.radius = r;
        model.levels[0].nodes.push_back(node);
    }
    std::vector<uint8_t> out;
    std::string error;
    // A failed write marks the test as failed but does not stop it; the caller still gets whatever
    // the buffer holds.
    if (!WriteModelResource(model, out, error)) ADD_FAILURE() << "model fixture: " << error;
    return out;
}

std::vector<uint8_t> BuildPointModelFixture(float radius, std::vector<SystemPoint> points) {
    ModelDesc model;
    model.levels.resize(1);
    ModelNodeDesc node;
    node.radius = radius;
    node.points = std::move(points);
    model.levels[0].nodes.push_back(node);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(WriteModelResource(model, out, error)) << error;
    return out;
}

void GiveModelState(GalObj& object, int32_t nodes) {
    // The node count sits at byte 72 of the 76-byte head; 24 bytes a node follow.
    const int32_t size = 76 + 24 * nodes;
    uint16_t handle = 0;  // the object's field is packed: the cache writes a local
    auto* m = static_cast<uint8_t*>(DREXL_NewHandle(&handle, size));
    std::memset(m, 0, size_t(size));
    std::memcpy(m + 72, &nodes, 4);
    DREXL_UnRequest(m);
    object.modelStateHandle = handle;
}

void GiveBaseBlock(GalObj& object) {
    uint16_t handle = 0;
    auto* b = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
    std::memset(static_cast<void*>(b), 0, kBaseBlockSize);
    // Must follow the memset, which would otherwise leave 0 here instead of the free mark.
    b->dockingSlot = -1;
    DREXL_UnRequest(b);
    object.baseBlockHandle = handle;
}

void UniverseHarness::SetUp() {
    GameContextOptions options;
    options.fatalHook = ThrowFatal;
    options.outputs = &outputs;
    std::string paths[2];
    const char* list[3] = {nullptr, nullptr, nullptr};
    if (!fixtureResources.empty() || !fixtureTexts.empty()) {
        // mkdtemp replaces the X's in place, so the name has to be a writable array.
        char pattern[] = "/tmp/qv-universe-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fixtureDir_ = pattern;
        paths[0] = fixtureDir_ + "/game.dx";
        paths[1] = fixtureDir_ + "/language.dx";
        // Both archives are written even when one of the maps is empty, so the list has its two
        // paths either way.
        const std::map<uint32_t, std::vector<uint8_t>>* contents[2] = {&fixtureResources, &fixtureTexts};
        for (int a = 0; a < 2; ++a) {
            // Stored unpacked: these fixtures exercise the universe code, not the compressor.
            ArchiveWriter writer;
            // A failed ASSERT returns from SetUp at once and leaves the context empty and the
            // universe pointer null.
            ASSERT_TRUE(writer.Open(paths[a])) << writer.Error();
            for (const auto& [entry, bytes] : *contents[a])
                ASSERT_TRUE(writer.Add(entry, bytes.data(), static_cast<uint32_t>(bytes.size()), false)) << writer.Error();
            ASSERT_TRUE(writer.Finish()) << writer.Error();
        }
        list[0] = paths[0].c_str();
        list[1] = paths[1].c_str();
        options.archives = list;
    }
    // The archive list points into the path strings above, which are still alive during this call.
    game_.emplace(options);
    ASSERT_TRUE(game_->Started());
    universe = game_->Universe();
}

void UniverseHarness::TearDown() {
    ClearUniverse();
    game_.reset();
    universe = nullptr;
    if (!fixtureDir_.empty()) {
        std::filesystem::remove_all(fixtureDir_);
        // Forgetting the name lets SetUp and TearDown run again within one test, as the battle
        // replay does.
        fixtureDir_.clear();
    }
    SetFatalExitHook(nullptr);
}

void UniverseHarness::Seed(uint32_t seed) { SimRandom().Seed(seed); }

void UniverseHarness::SetSteps(int32_t step, int32_t stepBefore) {
    Sim().step = step;
    Sim().stepBefore = stepBefore;
}

GalObj* UniverseHarness::Make(int kind, int64_t x, int64_t y, int64_t z, int32_t id) {
    UniversePosition p = MakePosition(x, y, z);
    return NewObject(&p, kind, id);
}

void UniverseHarness::ClearUniverse() {
    // Both can be unset when SetUp stopped early, and TearDown still comes through here then.
    if (universe && game_) game_->ClearUniverse();
}

uint64_t HashUniverse(ObjectRegistry* registry) {
    // FNV-1a over every object image in walk order; the neighbour registry number is a
    // process-local handle and is left out.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const uint8_t* p, size_t n) {
        // The xor comes before the multiply, so a byte's effect depends on its place and the walk
        // order counts too. The product wraps modulo 2^64.
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    ObjectIterator it(registry, kGroupAll);
    while (GalObj* o = it.Next()) {
        // Works on a copy, so that zeroing the handle leaves the live object as it was.
        GalObj image = *o;
        image.neighbourRegistry = 0;
        mix(reinterpret_cast<const uint8_t*>(&image), sizeof image);
    }
    return h;
}
