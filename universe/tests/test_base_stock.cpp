// The base stock reader: which additions a stock text makes, on which base, and that the base's
// block is always given back; the quiet additions' clamping and the default stock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/fileparse.h"
#include "universe/solar/base_stock.h"
#include "universe/tests/support_harness.h"

namespace {

// The recorder's lambdas capture nothing, so they log here. SetUp empties it before each test, and
// the table test again before each text.
std::vector<std::string> g_calls;

// Additions with a single amount pass 0 as the second number, so Fuel 5000 is logged as "fuel 5000
// 0" and Armor 1 20 as "armor 1 20".
std::string Call(const char* what, int32_t a, int32_t b) {
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
}

// Logs the calls without changing the block, so amounts show up as the reader passed them, before
// any clamping.
const BaseStockAdditions kRecorder{
    [](BaseBlock&, int32_t n) { g_calls.push_back(Call("fuel", n, 0)); },
    [](BaseBlock&, int32_t n) { g_calls.push_back(Call("energy", n, 0)); },
    [](BaseBlock&, int k, int32_t n) { g_calls.push_back(Call("armor", k, n)); },
    [](GalObj* base, BaseBlock&, int32_t id, int t, int32_t n) {
        // The entry ends in "!" when the base is null or its id differs from the one passed, so a
        // plain "gadget 90 5 @72" also proves that the two agree.
        g_calls.push_back(Call("gadget", t, n) + " @" + std::to_string(id) + (base && base->id == id ? "" : "!"));
    },
    [](BaseBlock&, int k, int32_t n) { g_calls.push_back(Call("hull", k, n)); },
};

// A gadget table of 230 types, each with a stock cap of 1000 (restricted 0).
std::vector<uint8_t> GadgetTableBytes() {
    // Ids run from 0 to 229, which makes 229 the last valid type and 230 the first one outside the
    // table, as the range case below expects.
    std::vector<GadgetType> t(230);
    std::memset(static_cast<void*>(t.data()), 0, t.size() * sizeof(GadgetType));
    for (size_t i = 0; i < t.size(); ++i) {
        t[i].id = int16_t(i);
        t[i].packSize = 1;
        t[i].volume = 1;
        t[i].stockCap = 1000;
        t[i].listPrice = 10;
    }
    // The fixture takes raw bytes, so the records are copied out in their in-memory layout.
    std::vector<uint8_t> b(t.size() * sizeof(GadgetType));
    std::memcpy(b.data(), t.data(), b.size());
    return b;
}

class BaseStock : public UniverseHarness {
protected:
    // Filled in the constructor because the harness writes its fixture archive in SetUp, which
    // runs later.
    BaseStock() { fixtureResources[kGadgetTableResource] = GadgetTableBytes(); }
    void SetUp() override {
        UniverseHarness::SetUp();
        g_calls.clear();
    }
    // A base (kind 2) with an empty block under the id.
    GalObj* Base(int32_t id, int kind = 2) {
        GalObj* b = Make(kind, 0, 0, 0, id);
        uint16_t handle = 0;
        void* block = DREXL_NewHandle(&handle, kBaseBlockSize);
        std::memset(block, 0, kBaseBlockSize);
        // Gives back the request that came with the new block, so that Requests starts from zero.
        DREXL_UnRequest(block);
        b->baseBlockHandle = handle;
        return b;
    }
    // Counts the requests still open on the base's block. Asking needs a request of its own, which
    // is subtracted: a count of 1 means 0 left over by the reader.
    static int Requests(const GalObj* base) {
        void* block = DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist);
        const int n = DREXL_RequestCount(block) - 1;
        DREXL_UnRequest(block);
        return n;
    }
    static void Read(const std::string& text, const BaseStockAdditions& add = kRecorder) {
        FileParse p(FileParseBytes{text.data(), int32_t(text.size())});
        ReadBaseStockText(p, add);
    }
};

TEST_F(BaseStock, TextsMakeTheseAdditions) {
    GalObj* a = Base(72);
    GalObj* b = Base(75);
    // Id 90 is also used as a gadget type in the first case; only after the word Base does it name
    // this ship.
    Make(1, 0, 0, 0, 90);  // a ship: an object, but no base
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> calls;
    };
    // A kind outside its table still uses up its amount, so the pairs stay in step: in "Armor 8 1
    // -1 1 2 2" the first two pairs are dropped and "2 2" is logged. A last number without a
    // partner, the 3 in "Gadget 1 2 3", makes no call.
    const Case cases[] = {
        {"gadget pairs then hull pairs", "Base 72 Gadget 90 5 135 7 Hull 2 1",
         {"gadget 90 5 @72", "gadget 135 7 @72", "hull 2 1"}},
        {"fuel, energy, armour", "Base 72\nFuel 5000\nEnergy 7000\nArmor 1 20 3 5\n",
         {"fuel 5000 0", "energy 7000 0", "armor 1 20", "armor 3 5"}},
        {"unknown base skips to the next Base", "Base 999 Fuel 1 Gadget 1 1 Base 75 Fuel 2", {"fuel 2 0"}},
        {"an object that is no base is skipped", "Base 90 Fuel 1 Hull 1 1", {}},
        {"lower-case base is no keyword", "base 72 Fuel 1", {}},
        {"lower-case keywords are skipped", "Base 72 fuel 1 Fuel 3", {"fuel 3 0"}},
        {"words before the first Base", "Fuel 1 Gadget 1 1 Base 72 Fuel 4", {"fuel 4 0"}},
        {"text ends inside the pairs", "Base 72 Gadget 1 2 3", {"gadget 1 2 @72"}},
        {"pairs end at a word", "Base 72 Hull 1 2 Fuel 9", {"hull 1 2", "fuel 9 0"}},
        {"kinds and types outside their tables", "Base 72 Armor 8 1 -1 1 2 2 Hull 8 1 7 1 Gadget 230 1 229 1",
         {"armor 2 2", "hull 7 1", "gadget 229 1 @72"}},
        {"a minus sign before the digits is read with the number", "Base 72 Gadget 1 -5 Fuel 1",
         {"gadget 1 -5 @72", "fuel 1 0"}},
        {"unknown words between lines", "# comment Base 72 Fuel 1 Colour 5 Energy 2", {"fuel 1 0", "energy 2 0"}},
        {"Base without an id", "Base Fuel 1", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        Read(c.text);
        EXPECT_EQ(g_calls, c.calls) << c.what;
        // Both bases are checked after every text, including those that name an unknown base or
        // end in the middle of a pair.
        EXPECT_EQ(Requests(a), 0) << c.what;
        EXPECT_EQ(Requests(b), 0) << c.what;
    }
    // A word longer than the reader's buffer is passed over as no keyword.
    g_calls.clear();
    // The long word starts with F like Fuel, and the 3 after it must not be taken as an amount;
    // only the real Fuel that follows is logged.
    Read("Base 72 " + std::string(200, 'F') + " 3 Fuel 1");
    EXPECT_EQ(g_calls, std::vector<std::string>{"fuel 1 0"});
}

TEST_F(BaseStock, QuietAdditionsClampToTheStocksRanges) {
    GalObj* base = Base(72);
    // The two fuel amounts add up to 3000000000, more than an int32_t holds, so the sum has to be
    // capped without wrapping. Energy goes 5 - 9 to 0, armour kind 1 goes 200 + 200 to 255, and
    // gadget 10 goes 600 + 600 to its cap of 1000.
    Read("Base 72 Fuel 1500000000 Fuel 1500000000 Energy 5 Energy -9 Armor 1 200 1 200 2 -5 "
         "Hull 3 300 4 2 Gadget 10 600 10 600 11 -4 12 3",
         MarketStockAdditions());
    auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    EXPECT_EQ(BaseFuelStock(*b), kBaseFuelEnergyCap);
    EXPECT_EQ(BaseEnergyStock(*b), 0);
    // The unary plus makes a temporary value, so EXPECT_EQ binds its reference to that and not to
    // the field inside the block.
    EXPECT_EQ(+(b->armourStock[1]), +(255));
    EXPECT_EQ(+(b->armourStock[2]), +(0));
    EXPECT_EQ(BaseHullStock(*b, 3), 255);
    EXPECT_EQ(BaseHullStock(*b, 4), 2);
    EXPECT_EQ(+(b->gadgetStock[10]), +(1000));  // the type's stock cap
    EXPECT_EQ(+(b->gadgetStock[11]), +(0));
    EXPECT_EQ(+(b->gadgetStock[12]), +(3));
    // EXPECT checks carry on after a failure, so this release is reached even when a value is
    // wrong.
    DREXL_UnRequest(b);
}

// Fills the block directly, without a stock text; it starts zeroed, so whatever it holds
// afterwards is the default stock.
TEST_F(BaseStock, DefaultStockOfALaterBase) {
    GalObj* base = Base(300);
    auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    SetDefaultBaseStock(base, *b);
    EXPECT_EQ(BaseFuelStock(*b), 2000000000);
    EXPECT_EQ(BaseEnergyStock(*b), 2000000000);
    for (int t : {90, 135, 136, 137, 138, 141, 143}) EXPECT_EQ(+(b->gadgetStock[t]), +(1000)) << t;
    for (int t : {209, 211, 215, 218}) EXPECT_EQ(+(b->gadgetStock[t]), +(25)) << t;
    // Sums the whole array, not just the types listed above: 7 * 1000 + 4 * 25 = 7100 leaves
    // nothing over for other gadgets.
    int total = 0;
    for (size_t k = 0; k < sizeof b->gadgetStock / sizeof b->gadgetStock[0]; ++k) total += b->gadgetStock[k];
    EXPECT_EQ(total, 7 * 1000 + 4 * 25);
    DREXL_UnRequest(b);
}

}  // namespace
