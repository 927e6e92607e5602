// The dialog compiler: every check it makes names file, line and rule; a small dialog compiles
// to a known byte string; the requirements list catches missing and wrong controls; the data
// set's definitions compile and meet their requirements.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/tests/data_set.h"
#include "gui/dialog_reader.h"
#include "tools/dlgc/dialog_compiler.h"

namespace {

// Feeds dialog definitions held in strings to dlgc::Compile and checks either the refusals it
// returns or the bytes it writes. Dialog() puts a header line, an options part and BEGIN/END
// around a body of control lines, and Refusals() compiles such a text as t.dlg and hands back the
// error list, with the texts of TestOptions() as the known identifiers. The byte tests call
// Compile directly: one compares the whole output, the other reads it back through
// ReadCompiledWindow. The data set's test compiles nothing and checks the built resource against
// its requirements file.
dlgc::Options TestOptions() {
    dlgc::Options o;
    o.texts = {{"QSOk", "OK"}, {"Options", "Options"}, {"Story", "Story"}, {"Long", std::string(50, 'x')}};
    return o;
}

// Drops the compiled bytes and Compile's return value, so callers here judge success by an empty
// list.
std::vector<std::string> Refusals(const std::string& text) {
    std::vector<uint8_t> out;
    std::vector<std::string> errors;
    dlgc::Compile({{"t.dlg", text}}, TestOptions(), out, errors);
    return errors;
}

std::string Dialog(const std::string& body, const std::string& head = "IDD_A DIALOG 0, 0, 200, 100",
                   const std::string& options = "FONT 3") {
    return head + "\n" + options + "\nBEGIN\n" + body + "END\n";
}

TEST(DialogCompiler, RefusesEveryCheckWithFileLineAndRule) {
    struct Case {
        const char* what;
        std::string text;
        const char* expected;  // the start of the one refusal
    } cases[] = {
        {"missing operand", Dialog(" PUSHBUTTON \"QSOk\", N16IDC_OK, 1, 2\n"), "t.dlg:4: rule 1:"},
        {"id too long", Dialog(" LTEXT \"Story\", IDC_ABCDEFGHIJKLMNOPQRSTUVWXYZ0, 1, 2, 10, 10\n"), "t.dlg:4: rule 2:"},
        {"style outside 1..56", Dialog(" PUSHBUTTON \"QSOk\", N57IDC_OK, 1, 2, 3, 4, WS_TABSTOP\n"), "t.dlg:4: rule 3:"},
        {"style 1 by an id without digits", Dialog(" PUSHBUTTON \"QSOk\", IDC_OK, 1, 2, 3, 4, WS_TABSTOP\n"), "t.dlg:4: rule 3:"},
        {"unknown text", Dialog(" LTEXT \"Nope\", IDC_T, 1, 2, 10, 10\n"), "t.dlg:4: rule 5:"},
        {"unknown caption", Dialog("", "IDD_A DIALOG 0, 0, 200, 100", "CAPTION \"Nope\"\nFONT 3"), "t.dlg:1: rule 5:"},
        {"button text too long", Dialog(" PUSHBUTTON \"Long\", N16IDC_OK, 1, 2, 3, 4, WS_TABSTOP\n"), "t.dlg:4: rule 5:"},
        {"font outside 1..6", Dialog("", "IDD_A DIALOG 0, 0, 200, 100", "FONT 7"), "t.dlg:1: rule 6:"},
        {"missing font", Dialog("", "IDD_A DIALOG 0, 0, 200, 100", ""), "t.dlg:1: rule 6:"},
        {"name earlier as a word", "// IDD_A is the test\n" + Dialog(""), "t.dlg:2: rule 7:"},
        {"name twice", Dialog("") + Dialog(""), "t.dlg:5: rule 7:"},
        {"digit before the rectangle", Dialog("", "IDD_A DIALOG DISCARD2 0, 0, 200, 100"), "t.dlg:1: rule 8:"},
        {"option word inside the statements", Dialog(" LTEXT \"Story\", IDC_T, 1, 2, 10, 10\n WS_SYSMENU\n"), "t.dlg:5: rule 9:"},
        {"duplicate control id", Dialog(" LTEXT \"Story\", IDC_T, 1, 2, 10, 10\n LTEXT \"Story\", IDC_T, 1, 20, 10, 10\n"),
         "t.dlg:5: rule 10:"},
        {"control outside its window", Dialog(" LTEXT \"Story\", IDC_T, 190, 2, 20, 10\n"), "t.dlg:4: rule 11:"},
        {"window outside the screen", Dialog("", "IDD_A DIALOG 500, 0, 200, 100"), "t.dlg:1: rule 11:"},
        {"under the close button",
         Dialog(" LTEXT \"Story\", IDC_T, 185, 2, 10, 10\n", "IDD_A DIALOG 0, 0, 200, 100", "STYLE DS_MODALFRAME | WS_SYSMENU\nFONT 3"),
         "t.dlg:5: rule 11:"},
        {"in the title strip",
         Dialog(" LTEXT \"Story\", IDC_T, 60, 5, 10, 10\n", "IDD_A DIALOG 0, 0, 200, 100", "STYLE DS_MODALFRAME | WS_CAPTION\nFONT 3"),
         "t.dlg:5: rule 11:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> errors = Refusals(c.text);
        ASSERT_FALSE(errors.empty());
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test: the file, the line and the rule must open the message.
        EXPECT_EQ(errors[0].rfind(c.expected, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find("rule "), std::string::npos) << errors[0];
    }
    // More than 500 widgets.
    std::string many;
    // One more than the limit, with ids IDC_T0 to IDC_T500 that all differ, so the duplicate id
    // rule has nothing to refuse.
    for (int i = 0; i < 501; ++i) many += " LTEXT \"\", IDC_T" + std::to_string(i) + ", 1, 1, 1, 1\n";
    const auto errors = Refusals(Dialog(many));
    ASSERT_FALSE(errors.empty());
    // Looks at the last refusal, so refusals reported ahead of the count do not matter, but one
    // reported after it would fail the test.
    EXPECT_NE(errors.back().find("rule 13"), std::string::npos);
    // A clean definition passes.
    EXPECT_TRUE(Refusals(Dialog(" LTEXT \"Story\", IDC_T, 1, 2, 10, 10\n")).empty());
}

// Builds the expected output in writing order (window record, push button, static text, directory)
// and compares it as a whole, so a change to the layout of any of these must be repeated here.
TEST(DialogCompiler, ATwoControlDialogCompilesToItsBytes) {
    const std::string text = Dialog(" PUSHBUTTON \"QSOk\", N16IDC_OK, 10, 20, 88, 22, BS_NOTIFY | WS_TABSTOP\n"
                                    " LTEXT \"Story\", IDC_T, 5, 6, 70, 12\n",
                                    "IDD_AB DIALOG 30, 40, 200, 100", "STYLE DS_MODALFRAME\nCAPTION \"Options\"\nFONT 3");
    std::vector<uint8_t> out;
    std::vector<std::string> errors;
    ASSERT_TRUE(dlgc::Compile({{"t.dlg", text}}, TestOptions(), out, errors));
    std::vector<uint8_t> expected(4, 0);
    // Appends the four bytes as they lie in memory, so the expected data has the byte order of the
    // machine that runs the test.
    auto i32 = [&](int32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        expected.insert(expected.end(), b, b + 4);
    };
    // The count is taken as given: 8 for "Options" and 6 for "Story" take in the literal's closing
    // zero.
    auto bytes = [&](const char* s, size_t n) { expected.insert(expected.end(), s, s + n); };
    for (int k = 0; k < 4; ++k) i32(0);       // frame sizes
    expected.push_back(0);                     // framed
    expected.push_back(1);                     // no close box
    i32(8);                                    // caption length with its zero
    bytes("Options", 8);
    i32(2);                                    // controls
    expected.push_back(3);                     // font
    expected.push_back(1);                     // no caption bar
    i32(30), i32(40), i32(200), i32(100);
    // The push button: type, length, 145 raw bytes.
    expected.push_back(1);
    i32(145);
    // Starts as zeros and gets just the bytes named below, so the comparison also proves that the
    // remaining bytes of the record are zero.
    std::vector<uint8_t> button(145, 0);
    auto put = [](std::vector<uint8_t>& r, size_t at, int32_t v) { std::memcpy(&r[at], &v, 4); };
    // The rectangle from the definition, 10, 20, 88, 22, sits in four integers from byte 4 on.
    put(button, 4, 10), put(button, 8, 20), put(button, 12, 88), put(button, 16, 22);
    // Copies the nine letters without a zero; the next byte is already zero from the fill. The 16
    // of the identifier appears here as text and nowhere in the record as a number.
    std::memcpy(&button[21], "N16IDC_OK", 9);
    button[56] = button[57] = button[58] = 255;
    button[59] = 1;
    button[60] = 1;
    // The record holds the identifier QSOk, not the text OK that TestOptions() gives for it, so
    // the compiler uses the table to check a text and not to replace it.
    std::memcpy(&button[70], "QSOk", 4);
    button[131] = 1;  // repeat
    expected.insert(expected.end(), button.begin(), button.end());
    // The static text: 150 bytes, the identifier's length, the identifier and its zero.
    expected.push_back(3);
    // The length covers the fixed part and its tail: 150 bytes, 4 for the identifier's length and
    // 6 for "Story" with its zero, 160 together.
    i32(150 + 4 + 6);
    std::vector<uint8_t> label(150, 0);
    put(label, 4, 5), put(label, 8, 6), put(label, 12, 70), put(label, 16, 12);
    std::memcpy(&label[21], "IDC_T", 5);
    label[55] = 3;
    label[56] = label[57] = label[58] = 240;
    label[59] = 1;
    label[60] = 3;
    label[75] = 1;  // word wrap
    label[80] = 1;  // no background
    expected.insert(expected.end(), label.begin(), label.end());
    // This length leaves the zero out: 5, though six bytes follow. The caption's length above
    // counts its zero, so the two fields follow different rules.
    i32(5);
    bytes("Story", 6);
    // The directory: one entry and its size.
    char name[50] = "IDD_AB";
    // The array's initialiser fills the rest with zeros, so the name takes 50 bytes whatever its
    // length.
    bytes(name, 50);
    i32(0);
    // 54 is the 50 bytes of the name plus the 4 of the integer before this one; the size does not
    // count itself.
    i32(54);
    EXPECT_EQ(out, expected);
}

// The requirements are checked against compiled bytes, so one successful compile serves all the
// lines below.
TEST(DialogCompiler, RequirementsCatchMissingAndWrongControls) {
    std::vector<uint8_t> out;
    std::vector<std::string> errors;
    ASSERT_TRUE(dlgc::Compile({{"t.dlg", Dialog(" LTEXT \"Story\", IDC_T, 1, 2, 10, 10\n")}}, TestOptions(), out, errors));
    // Kind 3 is the type byte that an LTEXT control gets in the byte test above. This passing line
    // shows that the refusals below come from their requirement and not from the dialog.
    EXPECT_TRUE(dlgc::CheckRequirements(out, "IDD_A IDC_T:3\n", errors));
    struct Case {
        const char* line;
        const char* problem;
    } cases[] = {
        {"IDD_A IDC_MISSING:3", "has no control IDC_MISSING"},
        {"IDD_A IDC_T:1", "IDC_T is kind 3, not 1"},
        {"IDD_A framed", "must be framed"},
        {"IDD_NONE", "IDD_NONE"},
    };
    for (const Case& c : cases) {
        // Starts each line with an empty list, so the count of one below belongs to that line
        // alone.
        errors.clear();
        // These lines have no line break at their end, unlike the passing one, so the last line
        // must be read without one too.
        EXPECT_FALSE(dlgc::CheckRequirements(out, c.line, errors)) << c.line;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.problem), std::string::npos) << errors[0];
    }
}

TEST(DialogCompiler, TheDataSetsDefinitionsMeetTheirRequirements) {
    const datacheck::Bytes* built = datacheck::TheDataSet().Find(0, 10013);
    ASSERT_NE(built, nullptr);
    std::ifstream in(std::string(QV_DATA_SOURCE_DIR) + "/quorvane/10013-dialogs/required.txt");
    std::stringstream req;
    req << in.rdbuf();
    std::vector<std::string> errors;
    EXPECT_TRUE(dlgc::CheckRequirements(*built, req.str(), errors));
    // Reports each problem as a failure of its own, so one run shows them all.
    for (const std::string& e : errors) ADD_FAILURE() << e;
}

}  // namespace

namespace {

// Gives exactly one source line per button, which the line numbers in the cases rely on. The
// height is 4, so buttons spaced 5 apart do not overlap.
std::string RadioLine(const std::string& id, int y) {
    return " CONTROL \"Options\", " + id + ", \"Button\", BS_AUTORADIOBUTTON | WS_TABSTOP, 1, " + std::to_string(y) +
           ", 10, 4, WS_EX_CLIENTEDGE\n";
}

TEST(DialogCompiler, ValueWidgetChecks) {
    std::string seventeen;
    for (int i = 1; i <= 17; ++i) seventeen += RadioLine("IDC_R" + std::to_string(i), i * 5);
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    } cases[] = {
        {"check box without its extended style",
         Dialog(" CONTROL \"Story\", IDC_C, \"Button\", WS_TABSTOP, 1, 2, 10, 10\n"), "t.dlg:4: rule 1:"},
        {"slider without its image word",
         Dialog(" CONTROL \"vrell\", IDC_S, \"msctls_trackbar32\", WS_TABSTOP, 1, 2, 10, 10\n"), "t.dlg:4: rule 1:"},
        {"slider text of two words",
         Dialog(" CONTROL \"two words\", IDC_S, \"msctls_trackbar32\", WS_TABSTOP, 1, 2, 10, 10, WS_EX_CLIENTEDGE\n"),
         "t.dlg:4: rule 1:"},
        {"mouse area without WS_TABSTOP", Dialog(" CONTROL \"\", IDC_M, \"MouseControl\", 1, 2, 10, 10\n"),
         "t.dlg:4: rule 1:"},
        {"scroll bar id too long for its parts",
         Dialog(" SCROLLBAR IDC_ABCDEFGHIJKLMNOPQR, 1, 2, 14, 60, SBS_VERT\n"), "t.dlg:4: rule 2:"},
        {"spin id too long for its buttons",
         Dialog(" CONTROL \"\", IDC_ABCDEFGHIJKLMNOPQR, \"msctls_updown32\", UDS_WRAP, 1, 2, 14, 28\n"),
         "t.dlg:4: rule 2:"},
        {"radio id without a digit", Dialog(RadioLine("IDC_RADIO", 5)), "t.dlg:4: rule 4:"},
        {"seventeen radio buttons", Dialog(seventeen, "IDD_A DIALOG 0, 0, 200, 100"), "t.dlg:20: rule 4:"},
        {"a control taken for a radio button",
         Dialog(RadioLine("IDC_R1", 5) + " LTEXT \"Story\", IDC_R9, 1, 40, 10, 10\n"), "t.dlg:5: rule 10:"},
        {"group box text unknown", Dialog(" GROUPBOX \"Nope\", IDC_G, 1, 2, 100, 50\n"), "t.dlg:4: rule 5:"},
        {"check box styles without WS_TABSTOP",
         Dialog(" CONTROL \"Story\", IDC_C, \"Button\", BS_AUTOCHECKBOX, 1, 2, 10, 10, WS_EX_CLIENTEDGE\n"),
         "t.dlg:4: rule 8:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> errors = Refusals(c.text);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].rfind(c.expected, 0), 0u) << errors[0];
    }
    // Texts of sliders, spins, mouse areas, progress bars, selection bars and 3-D views are not
    // looked up; the inner widgets count towards the 500.
    EXPECT_TRUE(Refusals(Dialog(" CONTROL \"vrell\", IDC_S, \"msctls_trackbar32\", WS_TABSTOP, 1, 2, 10, 10, "
                                "WS_EX_CLIENTEDGE\n CONTROL \"any\", IDC_P, \"msctls_progress32\", 0, 20, 10, 10\n"))
                    .empty());
    std::string many;
    // 126 bars alone are far below 500, so a refusal proves that their inner widgets count. It
    // takes four widgets a bar, 126 * 4 = 504; with three the sum would be 378 and pass.
    for (int i = 0; i < 126; ++i) many += " SCROLLBAR IDC_B" + std::to_string(i) + ", 1, 1, 14, 60, SBS_VERT\n";
    const auto errors = Refusals(Dialog(many, "IDD_A DIALOG 0, 0, 200, 100"));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("rule 13"), std::string::npos);
}

// Reads the compiled bytes back with the reader from gui, so compiler and reader must agree on the
// format. The definition has five controls, checked in the order they were written.
TEST(DialogCompiler, ValueWidgetRecordsCarryTheirFields) {
    std::vector<uint8_t> out;
    std::vector<std::string> errors;
    ASSERT_TRUE(dlgc::Compile(
        {{"t.dlg", Dialog(" CONTROL \"vrell\", IDC_S, \"msctls_trackbar32\", TBS_VERT | WS_DISABLED | WS_TABSTOP, 1, "
                          "2, 16, 80, WS_EX_STATICEDGE\n"
                          " SCROLLBAR IDC_B, 30, 2, 14, 90, SBS_TOPALIGN, SBS_VERT\n"
                          " CONTROL \"\", IDC_V, \"SysAnimate32\", WS_TABSTOP, 50, 2, 100, 90\n"
                          " CONTROL \"Story\", IDC_C, \"Button\", BS_LEFTTEXT | BS_AUTO3STATE | WS_TABSTOP, 50, 95, "
                          "100, 4, WS_EX_DLGMODALFRAME\n"
                          " CONTROL \"10021\", IDC_P, \"Static\", SS_BITMAP, 160, 2, 0, 0\n")}},
        TestOptions(), out, errors))
        << (errors.empty() ? "" : errors[0]);
    CompiledWindow w;
    const char* why = nullptr;
    ASSERT_EQ(ReadCompiledWindow(out.data(), int32_t(out.size()), "IDD_A", w, &why), 1);
    // Must stop the test on a wrong count, since the code below indexes controls 0 to 4.
    ASSERT_EQ(w.controls.size(), 5u);
    // Puts the low byte first whatever the machine's byte order; the shift binds before the OR.
    auto u16 = [](const uint8_t* p) { return int(p[0] | p[1] << 8); };
    // Copies the bytes out because the offsets read, such as 94, need not be aligned for an
    // integer.
    auto i32 = [](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    const CompiledControl& s = w.controls[0];
    EXPECT_EQ(s.type, 5);
    // The length is asserted before the bytes are read: byte 106 is the last of a record of 107.
    // The other controls follow the same order.
    ASSERT_EQ(s.length, 107);
    EXPECT_EQ(u16(s.raw + 81), 10125);
    EXPECT_EQ(u16(s.raw + 83), 10030);
    EXPECT_EQ(u16(s.raw + 85), 10040);
    EXPECT_EQ(s.raw[88], 1);
    EXPECT_EQ(s.raw[106], 1);
    const CompiledControl& b = w.controls[1];
    EXPECT_EQ(b.type, 6);
    ASSERT_EQ(b.length, 616);
    EXPECT_EQ(i32(b.raw + 12), 14);  // the definition's w and h
    EXPECT_EQ(i32(b.raw + 16), 90);
    EXPECT_EQ(b.raw[462], 1);
    EXPECT_EQ(b.raw[615], 1);
    const CompiledControl& v = w.controls[2];
    EXPECT_EQ(v.type, 9);
    ASSERT_EQ(v.length, 98);
    EXPECT_EQ(i32(v.raw + 94), 60);
    const CompiledControl& c = w.controls[3];
    ASSERT_EQ(c.length, 153);
    EXPECT_EQ(u16(c.raw + 65), 10025);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.raw + 82), "Story");
    EXPECT_EQ(c.raw[144], 1);
    EXPECT_EQ(c.raw[145], 1);
    EXPECT_EQ(c.raw[146], 0);
    const CompiledControl& p = w.controls[4];
    ASSERT_EQ(p.length, 68);
    EXPECT_EQ(p.raw[65], 0);
    // The quoted "10021" of the definition is stored as a number, in the last two bytes of the 68.
    EXPECT_EQ(u16(p.raw + 66), 10021);
}

}  // namespace
