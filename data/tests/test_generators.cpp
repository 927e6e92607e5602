// The record generators refuse bad sources with the file and line, so a broken data source
// fails the build instead of producing records that the game would reject at run time.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"
#include "universe/data_records.h"

namespace {

// Writes small source files into a temporary directory, runs a generator on them and checks either
// the records it produces or the message of the SourceError it throws. SetUp makes the directory,
// Write stores a source there and returns its path, Path names an output, and ErrorOf turns a
// refusal into a string that can be searched. Some generators read what others wrote, so the
// design test must produce the hulls and the gadget table before it makes a design.
class Generators : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so two tests running at the same time in separate
        // processes do not delete each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("qv_datagen_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run may have left under the same name, so an old output cannot
        // pass for a new one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string p = (dir_ / name).string();
        // A failed write marks the test as failed but still returns the path. Writing a name again
        // replaces the source, which the case loops rely on.
        EXPECT_TRUE(plat::WriteFileAtomic(p, text.data(), text.size()));
        return p;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The message of the SourceError that f throws, or "" when it succeeds.
    template <class F> static std::string ErrorOf(F f) {
        // Catches SourceError alone; another exception passes through and fails the test instead
        // of being taken for a refusal.
        try {
            f();
        } catch (const datagen::SourceError& e) {
            return e.what();
        }
        return "";
    }
    std::filesystem::path dir_;
};

// Gadget 0 in the tables built below. Ids run from 0, so it has to come first, and a table without
// an engine is refused with error 194.
const char kEngine[] = "gadget 0 kind=5 pack=1 vol=100 price=1000 name=E desc=ED\n";

TEST_F(Generators, SourceLinesSplitWordsKeysAndQuotes) {
    const auto lines = datagen::ReadSourceLines(
        Write("s.txt", "# comment\n\n design 5 name=\"Red Baron\" hull=2  # tail\n\"two words\" x=1\n"));
    ASSERT_EQ(lines.size(), 2u);
    // Numbers count the lines of the file, not the lines kept: the comment and the empty line are
    // 1 and 2, so the first kept line is 3.
    EXPECT_EQ(lines[0].number, 3);
    // The name= and hull= fields are not among the words, and the comment at the end of the line
    // is gone.
    EXPECT_EQ(lines[0].words, (std::vector<std::string>{"design", "5"}));
    EXPECT_EQ(lines[0].Text("name"), "Red Baron");
    EXPECT_EQ(lines[0].Int("hull", 0, 7), 2);
    EXPECT_EQ(lines[1].Word(0), "two words");
}

TEST_F(Generators, GadgetSourceErrorsNameTheLine) {
    struct Case { const char* source; const char* expected; };
    const Case cases[] = {
        {"gadget 1 kind=5 vol=1 price=1 name=E desc=D\n", "s.txt:1: gadget ids must run"},
        {"gadget 0 kind=5 vol=1 price=1 name=E desc=D colour=3\n", "s.txt:1: unknown field colour="},
        {"gadget 0 kind=14 vol=1 price=1 name=E desc=D\n", "s.txt:1: kind=14 is outside 0..13"},
        {"gadget 0 kind=5 vol=1 price=1 name=ThisNameIsMuchTooLongForIt desc=D\n", "longer than 20 characters"},
        {"gadget 0 kind=5 vol=1 price=1 name=E desc=D p.6=abc\n", "p.6=abc is not a number"},
        {"gadget 0 kind=9 sub=23 vol=1 price=1 name=W desc=D\n", "weapon template out of range"},
        {"gadget 0 kind=6 vol=1 price=1 name=T desc=D\n", "Error 194: No engines in gadget file"},
    };
    for (const Case& c : cases) {
        const std::string src = Write("s.txt", c.source);
        const std::string err = ErrorOf([&] { datagen::GenerateGadgetTable(src, Path("587")); });
        // Searches the whole message because some expected texts, such as "weapon template out of
        // range", are a part from its middle without file and line.
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.source << " gave: " << err;
    }
}

TEST_F(Generators, GadgetTableHasTheRecordLayout) {
    // One engine plus the ammunition every template needs, so the table passes the checks.
    std::string src = kEngine;
    // The sub numbers for which the table gets ammunition, one gadget of kind 13 each.
    const int subs[] = {0, 1, 4, 5, 7, 10, 12, 13, 14, 15, 16, 17, 18, 22};
    int id = 1;
    for (int s : subs)
        src += "gadget " + std::to_string(id++) + " kind=13 sub=" + std::to_string(s) + " pack=20 vol=20 price=5 name=A" +
               std::to_string(s) + " desc=AD u.27=5 pf.11=pct pf.13=step\n";
    datagen::GenerateGadgetTable(Write("s.txt", src), Path("587"));
    auto bytes = plat::ReadWholeFile(Path("587"));
    ASSERT_TRUE(bytes.has_value());
    // After the loop id is the number of gadgets, the engine and 14 kinds of ammunition, so the
    // file has 15 * 753 = 11295 bytes.
    ASSERT_EQ(bytes->size(), size_t(id) * 753);
    GadgetType t;
    // Skips the engine's record and reads gadget 1, the ammunition made from sub 0, hence the name
    // A0 below.
    std::memcpy(&t, bytes->data() + 753, sizeof t);
    // The unary plus passes a promoted copy of the field instead of a reference to it, and a
    // byte-sized field prints as a number in a failure.
    EXPECT_EQ(+t.id, 1);
    EXPECT_EQ(+t.kind, +kGkAmmunition);
    EXPECT_EQ(+t.packSize, 20);
    EXPECT_EQ(+t.perUnit[27], 5);
    // pf.11=pct sets the first flag of entry 11 and pf.13=step the second flag of entry 13; in
    // both the other flag must stay 0.
    EXPECT_EQ(t.powerFlags[11][0], 1);
    EXPECT_EQ(t.powerFlags[11][1], 0);
    EXPECT_EQ(t.powerFlags[13][0], 0);
    EXPECT_EQ(t.powerFlags[13][1], 1);
    EXPECT_STREQ(t.name, "A0");
}

TEST_F(Generators, DesignsThatTheCheckRefusesFailTheBuild) {
    std::string hulls;
    const int models[8] = {144, 146, 686, 688, 690, 692, 694, 696};
    for (int k = 0; k < 8; ++k) hulls += "kind " + std::to_string(k) + " model=" + std::to_string(models[k]) + " name=H\n";
    const int records[8] = {648, 625, 685, 687, 689, 691, 693, 695};
    const int bytes[8] = {0, 1, 2, 5, 4, 6, 7, 8};
    for (int k = 0; k < 8; ++k)
        hulls += "hull " + std::to_string(records[k]) + " byte=" + std::to_string(bytes[k]) +
                 " hull=100 mass=100 speed=1 turn=1\nbay BAYEngine class=130 index=0 capacity=100\n";
    // Each hull gets a single bay, index 0 with capacity 100, and the design cases below are built
    // around that limit.
    datagen::GenerateHulls(Write("h.txt", hulls), dir_.string());
    std::string gadgets = kEngine;
    const int subs[] = {0, 1, 4, 5, 7, 10, 12, 13, 14, 15, 16, 17, 18, 22};
    int id = 1;
    for (int s : subs)
        gadgets += "gadget " + std::to_string(id++) + " kind=13 sub=" + std::to_string(s) +
                   " pack=1 vol=1 price=1 name=A desc=AD\n";
    // Has to run before GenerateDesigns, which is given the path of this table.
    datagen::GenerateGadgetTable(Write("g.txt", gadgets), Path("587"));

    // The numbers are gadget, bay and count. One engine of volume 100 just fills the capacity of
    // 100; the first refused case asks for two, 200, and goes over it.
    const std::string ok = "design 10142 name=\"Good\" hull=0\ngadget 0 0 1\n";
    datagen::GenerateDesigns(Write("d.txt", ok), Path("587"), dir_.string(), dir_.string());
    auto d = plat::ReadWholeFile(Path("10142"));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->size(), 948u);

    struct Case { const char* source; const char* expected; };
    const Case cases[] = {
        {"design 10142 name=X hull=0\ngadget 0 0 2\n", "d.txt:1: design 'X': gadget 0: bay 0 over capacity"},
        {"design 10142 name=X hull=0\ngadget 0 1 1\n", "bay beyond the hull's bays"},
        {"design 10142 name=X hull=0\n", "gadget count outside 1..128"},
        {"design 10146 name=X hull=0\ngadget 0 0 1\n", "exactly nine designs"},
        {"gadget 0 0 1\n", "gadget before any design"},
        {"design 10142 name=X hull=8\n", "hull=8 is outside 0..7"},
    };
    for (const Case& c : cases) {
        const std::string src = Write("d.txt", c.source);
        const std::string err = ErrorOf([&] { datagen::GenerateDesigns(src, Path("587"), dir_.string(), dir_.string()); });
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.source << " gave: " << err;
    }
}

TEST_F(Generators, BindingsUseScanCodesAndDeviceCodes) {
    datagen::GenerateBindings(Write("b.txt", "bind PitchDown Up Num8 LeftShift+W joy1.y~\nbind FireWeapon mouse.0 joy0.hat1.left\n"),
                              Path("ctl"));
    auto ctl = plat::ReadWholeFile(Path("ctl"));
    ASSERT_TRUE(ctl.has_value());
    ASSERT_EQ(ctl->size(), 1900u);
    // Each binding takes 5 bytes and each action has 4 slots, so action 25, slot 1 starts at (25 *
    // 4 + 1) * 5 = 505. The 1900 bytes above hold 95 actions.
    auto binding = [&](int action, int slot) { return std::vector<uint8_t>(ctl->begin() + (action * 4 + slot) * 5,
                                                                           ctl->begin() + (action * 4 + slot) * 5 + 5); };
    EXPECT_EQ(binding(2, 0), (std::vector<uint8_t>{0, 0, 253, 0xC8, 0}));   // cursor up: extended key
    EXPECT_EQ(binding(2, 1), (std::vector<uint8_t>{0, 0, 253, 0x48, 0}));   // keypad 8
    // The key held down fills the first pair and the main key the second. An input without one
    // leaves the first pair at 0, as the bindings around this one show.
    EXPECT_EQ(binding(2, 2), (std::vector<uint8_t>{253, 0x2A, 253, 0x11, 0}));
    // The device byte is 129 for joy1 here and 128 for joy0 below. The ~ in the source sets the
    // last byte.
    EXPECT_EQ(binding(2, 3), (std::vector<uint8_t>{0, 0, 129, 129, 1}));    // joystick 1, Y axis, inverted
    EXPECT_EQ(binding(25, 0), (std::vector<uint8_t>{0, 0, 208, 0, 0}));     // mouse button 0
    EXPECT_EQ(binding(25, 1), (std::vector<uint8_t>{0, 0, 128, 64 + 4 + 3, 0}));

    struct Case { const char* source; const char* expected; };
    const Case cases[] = {
        {"bind NoSuchAction Up\n", "unknown action 'NoSuchAction'"},
        {"bind PitchUp Up Down Left Right Space\n", "1 to 4 inputs"},
        {"bind PitchUp Hyper\n", "unknown input 'Hyper'"},
        {"bind PitchUp joy16.x\n", "unknown input"},
        {"bind PitchUp Up\nbind PitchUp Down\n", "b.txt:2: action bound on two lines"},
    };
    for (const Case& c : cases) {
        const std::string src = Write("b.txt", c.source);
        const std::string err = ErrorOf([&] { datagen::GenerateBindings(src, Path("ctl")); });
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.source << " gave: " << err;
    }
}

TEST_F(Generators, StrippedTextDropsOnlyCommentLines) {
    // Both comment forms are covered, one at the start of its line and one after spaces. The first
    // contains "Base 1", which must not reach the output as an entry.
    datagen::GenerateStrippedText(Write("t.txt", "# Base 1 in a comment\nBase 72\n  # indented comment\nFuel 5\n"), Path("out"));
    auto out = plat::ReadWholeFile(Path("out"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(std::string(out->begin(), out->end()), "Base 72\nFuel 5\n");
}

TEST_F(Generators, FieldAndScrambleAreRepeatable) {
    const std::string src = Write("f.txt", "field seed=7 count=60 cell=4096 model=617 kind=55 name=Rock radius=100 mass=1 hull=1\n");
    datagen::GenerateField(src, Path("a620"), Path("a621"));
    datagen::GenerateField(src, Path("b620"), Path("b621"));
    // Two runs on one source go to different files and are compared byte for byte, so the output
    // may not depend on the time, the path or an earlier run.
    EXPECT_EQ(plat::ReadWholeFile(Path("a620")), plat::ReadWholeFile(Path("b620")));
    EXPECT_EQ(plat::ReadWholeFile(Path("a621")), plat::ReadWholeFile(Path("b621")));
    datagen::GenerateScramble(3000, 1031, Path("s1"));
    datagen::GenerateScramble(3000, 1031, Path("s2"));
    EXPECT_EQ(plat::ReadWholeFile(Path("s1")), plat::ReadWholeFile(Path("s2")));
    EXPECT_NE(ErrorOf([&] { datagen::GenerateScramble(1, 1030, Path("s3")); }), "");
    // The count of 59 instead of 60 is the one difference from the accepted source above, so it is
    // what causes the refusal.
    EXPECT_NE(ErrorOf([&] { datagen::GenerateField(Write("g.txt", "field seed=7 count=59 cell=4096 model=617 kind=55 "
                                                                  "name=Rock radius=100 mass=1 hull=1\n"),
                                                   Path("c620"), Path("c621")); }),
              "");
}

}  // namespace
