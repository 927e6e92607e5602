// Dialog definitions: the text form and the compiled form build the same windows; the compiled
// reader finds definitions by name and refuses damaged resources.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/fileparse.h"
#include "gui/dialog_reader.h"
#include "gui/push_button.h"
#include "gui/tests/support_gui.h"
#include "gui/text_box.h"
#include "platform/files.h"

namespace {

// Compiles every named definition of a text into a resource image.
std::vector<uint8_t> Compile(const std::string& text, const std::vector<std::string>& names) {
    RegisterToolkitWidgets();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> records;
    for (const std::string& name : names) {
        // Each name gets a new parser over the whole text, so the header search starts from the
        // top and the names need not follow the order of the definitions.
        FileParse p(FileParseBytes{text.data(), int32_t(text.size())});
        DialogHeader h;
        const char* error = nullptr;
        EXPECT_TRUE(ReadDialogHeader(p, name.c_str(), h, &error)) << error;
        std::vector<ControlDef> controls;
        for (;;) {
            ControlDef d;
            const StatementResult r = ReadStatement(p, d, &error);
            if (r == StatementResult::kEnd || r == StatementResult::kError) break;
            // Statements that make no control add nothing to the record, and reading goes on with
            // the next one.
            if (r == StatementResult::kControl) controls.push_back(d);
        }
        std::vector<uint8_t> record;
        WriteWindowRecord(h, controls, record);
        records.emplace_back(name, record);
    }
    std::vector<uint8_t> out;
    WriteDefinitionsResource(records, out);
    return out;
}

// Turns a widget into one string, so that two windows can be compared as plain lists and a
// mismatch prints readable values. A field that is not written here is not compared: a new
// property that both forms must agree on has to be added to this string.
std::string Describe(Widget* w) {
    std::string s = std::to_string(w->kind) + " " + w->id + " " + std::to_string(w->x) + "," + std::to_string(w->y) +
                    " " + std::to_string(w->width) + "x" + std::to_string(w->height) + " font " +
                    std::to_string(w->font) + " visible " + std::to_string(w->visible);
    // The five flags run together as digits in the order repeat, flatRepeat, disabled,
    // acceptsDrops, reportsHover. The casts add class-specific fields, so a widget of the wrong
    // class also gives a different string.
    if (auto* b = dynamic_cast<PushButton*>(w))
        s += std::string(" text '") + b->text + "' flags " + std::to_string(b->repeat) + std::to_string(b->flatRepeat) +
             std::to_string(b->disabled) + std::to_string(b->acceptsDrops) + std::to_string(b->reportsHover);
    if (auto* t = dynamic_cast<TextBox*>(w))
        s += " text '" + t->Text() + "' align " + std::to_string(t->alignment) + " edit " + std::to_string(t->editable);
    return s;
}

// The widgets of a window in list order, without the close button.
std::vector<std::string> Widgets(Window* w) {
    std::vector<std::string> out;
    // The close button stands at a different place in the two lists, so leaving it in would shift
    // the other entries and break the comparison. The caller checks it separately.
    for (int32_t i = 0; i < w->widgetCount; ++i)
        if (std::strcmp(w->widgets[i]->id, kCloseButtonId) != 0) out.push_back(Describe(w->widgets[i]));
    return out;
}

class Definitions : public GuiTest {};

// Builds each definition twice, once straight from its text and once through Compile and the
// compiled reader, and compares the results. The cases range from a captioned window with text,
// edit and button controls, through one without a STYLE line, to one with no controls at all.
TEST_F(Definitions, TextAndCompiledFormsBuildTheSameWindows) {
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"IDD_A",
         "IDD_A DIALOG DISCARDABLE 100, 80, 300, 200\nSTYLE DS_MODALFRAME | WS_CAPTION | WS_SYSMENU\n"
         "CAPTION \"Options\"\nFONT 3, \"x\"\nBEGIN\n"
         "  PUSHBUTTON \"QSOk\", N16IDC_OK, 20, 160, 88, 22, BS_NOTIFY | WS_DISABLED | WS_TABSTOP\n"
         "  PUSHBUTTON \"QSCancel\", N16IDC_CANCEL, 150, 160, 88, 22 WS_GROUP\n"
         "  LTEXT \"Training\", IDC_TEXT, 20, 40, 200, 20\n"
         "  RTEXT \"Story\", IDC_R, 20, 60, 200, 20, vrell, WS_EX_CLIENTEDGE\n"
         "  EDITTEXT IDC_EDIT, 20, 70, 120, 16, ES_AUTOHSCROLL\nEND\n"},
        {"IDD_B",
         "IDD_B DIALOG 0, 0, 200, 100\nFONT 5\nBEGIN\n"
         "  CTEXT \"\", IDC_LABEL, 10, 10, 100, 20\n"
         "  PUSHBUTTON \"Options\", N29IDC_HOTSPOT, 120, 10, 40, 30, BS_FLAT | BS_MULTILINE\n"
         "  CONTROL \"Gauntlet\", N19IDC_DRAG, \"DraggingButton\", WS_TABSTOP, 5, 60, 1, 1\nEND\n"},
        {"IDD_C", "IDD_C DIALOG 10, 10, 50, 50\nSTYLE WS_SYSMENU\nBEGIN\nEND\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window* text = FromText(c.text, c.name);
        const std::vector<uint8_t> resource = Compile(c.text, {c.name});
        Window compiled;
        compiled.BuildFromCompiledData(resource.data(), int32_t(resource.size()), c.name, false);
        EXPECT_EQ(Widgets(text), Widgets(&compiled));
        EXPECT_EQ(text->x, compiled.x);
        EXPECT_EQ(text->width, compiled.width);
        EXPECT_EQ(text->font, compiled.font);
        EXPECT_EQ(text->noFrame, compiled.noFrame);
        EXPECT_EQ(text->noCaptionBar, compiled.noCaptionBar);
        // Either caption may be null, and a std::string must not be made from a null pointer, so
        // null is replaced by an empty string. This check therefore does not tell a null caption
        // from an empty one.
        EXPECT_EQ(std::string(text->caption ? text->caption : ""), std::string(compiled.caption ? compiled.caption : ""));
        if (!text->noCloseBox) {
            // The close button is the first widget of a text-built window, the last of a compiled one.
            EXPECT_STREQ(text->widgets[0]->id, kCloseButtonId);
            EXPECT_STREQ(compiled.widgets[compiled.widgetCount - 1]->id, kCloseButtonId);
            // The button starts 18 pixels left of the window's right edge: a window at x 100 with
            // width 300 has it at 382.
            EXPECT_EQ(text->widgets[0]->x, text->x + text->width - 18);
        }
        // FromText hands over a heap window that the test must delete, while the compiled one
        // lives on the stack.
        delete text;
    }
}

// Fonts 0 and 9 lie on either side of the accepted range. The window falls back to font 1 while
// its text widget keeps 0, and a caption of "" leaves a null pointer instead of an empty string.
// The style has no WS_SYSMENU, so no close button takes the place of widget 0.
TEST_F(Definitions, FontOutsideOneToSixAndEmptyCaption) {
    for (const char* font : {"0", "9"}) {
        const std::string t = std::string("IDD_F DIALOG 0, 0, 100, 100\nSTYLE DS_MODALFRAME\nCAPTION \"\"\nFONT ") + font +
                              "\nBEGIN\n LTEXT \"Story\", IDC_T, 1, 1, 50, 10\nEND\n";
        Window* w = FromText(t, "IDD_F");
        EXPECT_EQ(w->font, 1);
        EXPECT_EQ(w->widgets[0]->font, 0);
        EXPECT_EQ(w->caption, nullptr);
        delete w;
    }
}

// The three rejected statements stand before a good one, so the test also shows that the parser
// recovers after each of them and still reaches the LTEXT.
TEST_F(Definitions, UnknownClassesAndStrayWordsMakeNoControl) {
    Window* w = FromText(
        "IDD_U DIALOG 0, 0, 200, 100\nBEGIN\n"
        "  CONTROL \"\", IDC_X, \"SomeOtherClass\", WS_TABSTOP, 1, 2, 3, 4\n"
        "  WS_TABSTOP\n"
        "  CONTROL \"\", IDC_Y, \"SysTreeView32\", WS_TABSTOP, 1, 2, 3, 4\n"
        "  LTEXT \"Story\", IDC_T, 1, 1, 50, 10\nEND\n",
        "IDD_U");
    ASSERT_EQ(w->widgetCount, 1);
    EXPECT_STREQ(w->widgets[0]->id, "IDC_T");
    delete w;
}

TEST_F(Definitions, MissingNameAndMissingOperandsAreFatal) {
    try {
        // The text holds a complete definition under another name, so the failure comes from the
        // name search and not from a syntax error.
        delete FromText("IDD_OTHER DIALOG 0, 0, 1, 1\nBEGIN\nEND\n", "IDD_MISSING");
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 167: Can't find window definition!");
    }
    // Inside a definition the parser's own end-of-text report comes first.
    try {
        delete FromText("IDD_P DIALOG 0, 0, 100, 100\nBEGIN\n PUSHBUTTON \"\", N16IDC_OK, 1, 2, 3\nEND\n", "IDD_P");
        FAIL();
    } catch (const GuiFatal& f) {
        EXPECT_EQ(f.message, "Error 205: End of File");
    }
    // Generated one-statement texts are read without those reports: the class's own error.
    struct Case {
        // Each text goes straight to a class's Create function. The first three lack one of the
        // numbers or, for EDITTEXT, the quoted text is absent by design and the numbers are
        // complete but no style follows; the last id is 31 characters long.
        const char* text;
        const char* message;
        const char* function;
        bool textBox;
    } cases[] = {
        {"\"\", N16IDC_OK, 1, 2, 3", "Error 189: Error parsing PUSHBUTTON definition", "PushButton::Create", false},
        {"LTEXT \"\", IDC_T, 1, 2, 3", "Error 172: Error parsing TEXTBOX definition", "TextBox::Create", true},
        {"EDITTEXT IDC_E, 1, 2, 3, 4", "Error 172: Error parsing TEXTBOX definition", "TextBox::Create", true},
        {"PUSHBUTTON \"\", N99IDC_OK, 1, 2, 3, 4", "Error 191: Invalid Button Style", "PushButton::SetButtonStyle", false},
        {"\"\", IDC_ABCDEFGHIJKLMNOPQRSTUVWXYZ0, 1, 2, 3, 4", "Error 170: Excessive id size!", "Widget::SetID", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FileParse p(FileParseBytes{c.text, int32_t(std::strlen(c.text))});
        try {
            if (c.textBox)
                delete TextBox::Create(p);
            else
                delete PushButton::Create(p);
            // ADD_FAILURE does not return, unlike FAIL, so the remaining cases still run after one
            // is wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const GuiFatal& f) {
            EXPECT_EQ(f.message, c.message);
            EXPECT_EQ(f.function, c.function);
        }
    }
}

// The two definitions differ in position and content: the first is at 1, 2 with one text, the
// second at 5, 6 and empty. The x and the widget count of the built window therefore tell which
// record was used.
TEST_F(Definitions, TheFirstOfTwoEqualDirectoryNamesWinsAndType17IsSkipped) {
    const std::string a = "IDD_A DIALOG 1, 2, 100, 100\nBEGIN\n LTEXT \"Story\", IDC_T, 1, 1, 50, 10\nEND\n";
    const std::string b = "IDD_A DIALOG 5, 6, 100, 100\nBEGIN\nEND\n";
    std::vector<uint8_t> ra = Compile(a, {"IDD_A"}), rb = Compile(b, {"IDD_A"});
    // Hand-made: two records, both named IDD_A; the first carries an extra type-17 record.
    std::vector<uint8_t> first(ra.begin() + 4, ra.end() - 4 - 54), second(rb.begin() + 4, rb.end() - 4 - 54);
    int32_t count;
    const size_t countAt = 16 + 2 + 4;  // no caption
    // The count is copied out and back with memcpy because offset 22 is not aligned for a 32-bit
    // integer.
    std::memcpy(&count, &first[countAt], 4);
    // The count must grow from 1 to 2, or the reader would have no reason to look at the record
    // appended below.
    ++count;
    std::memcpy(&first[countAt], &count, 4);
    // One type byte, a little-endian length of 3, then three bytes of data. The length lets a
    // reader step over a type it does not build.
    const uint8_t radio[] = {17, 3, 0, 0, 0, 9, 9, 9};
    first.insert(first.end(), radio, radio + sizeof radio);
    std::vector<uint8_t> res;
    WriteDefinitionsResource({{"IDD_A", first}, {"IDD_A", second}}, res);
    Window w;
    w.BuildFromCompiledData(res.data(), int32_t(res.size()), "IDD_A", false);
    EXPECT_EQ(w.x, 1);
    ASSERT_EQ(w.widgetCount, 1);
    EXPECT_STREQ(w.widgets[0]->id, "IDC_T");
}

TEST_F(Definitions, DamagedResourcesAreRefusedWithoutReadingOutside) {
    const std::string t = "IDD_A DIALOG 1, 2, 100, 100\nCAPTION \"Story\"\nBEGIN\n LTEXT \"Story\", IDC_T, 1, 1, 50, 10\n"
                          " PUSHBUTTON \"QSOk\", N16IDC_OK, 1, 30, 88, 22, WS_TABSTOP\nEND\n";
    const std::vector<uint8_t> good = Compile(t, {"IDD_A"});
    // Overwrites four bytes at a given offset, in the machine's own byte order.
    auto put = [](std::vector<uint8_t>& r, size_t at, int32_t v) { std::memcpy(&r[at], &v, 4); };
    // Offsets taken from the end: the last 4 bytes hold the directory size, and the single 54-byte
    // entry before them is a 50-byte name followed by the record's offset.
    const size_t dirSize = good.size() - 4, entry = good.size() - 4 - 54;
    const size_t captionLength = 4 + 18;
    const size_t countAt = captionLength + 4 + 6;  // "Story" and its zero
    // With the caption length at 22 and the 6 caption bytes at 26, the count is at 32 and the
    // first control at 54. Its type byte comes first, its length at 55 and its data at 59. A
    // change to the caption in the text moves these offsets.
    const size_t firstControl = countAt + 4 + 2 + 16;
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> damages;
    // Applies one change to a fresh copy of the good resource, so damages do not add up and each
    // case tests a single fault.
    auto with = [&](const char* what, auto change) {
        std::vector<uint8_t> r = good;
        change(r);
        damages.push_back({what, r});
    };
    with("directory larger than the block", [&](auto& r) { put(r, dirSize, 1 << 20); });
    with("directory not a multiple of 54", [&](auto& r) { put(r, dirSize, 53); });
    // -54 is a multiple of 54, so a divisibility check alone would let it through.
    with("negative directory size", [&](auto& r) { put(r, dirSize, -54); });
    with("name without its zero", [&](auto& r) { std::memset(&r[entry], 'A', 50); });
    // The size of the block is the first offset outside it, which makes this the boundary case.
    with("record offset past the end", [&](auto& r) { put(r, entry + 50, int32_t(good.size())); });
    with("negative record offset", [&](auto& r) { put(r, entry + 50, -100); });
    with("caption longer than the block", [&](auto& r) { put(r, captionLength, 1 << 24); });
    with("control count beyond the block", [&](auto& r) { put(r, countAt, 100000); });
    with("control length beyond the block", [&](auto& r) { put(r, firstControl + 1, 1 << 24); });
    // The text length field alone lies 150 bytes into this control's data, so 20 bytes cannot hold
    // the fixed part.
    with("control shorter than its kind", [&](auto& r) { put(r, firstControl + 1, 20); });
    with("text length beyond its record", [&](auto& r) { put(r, firstControl + 5 + 150, 1000); });
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Held in a block of exactly its size, so that a read past it shows under the sanitizer.
        std::vector<uint8_t> exact(d.bytes);
        exact.shrink_to_fit();
        const char* name = std::string(d.what) == "name without its zero" ? "IDD_A" : "IDD_A";
        try {
            Window w;
            w.BuildFromCompiledData(exact.data(), int32_t(exact.size()), name, false);
            ADD_FAILURE() << "accepted";
        } catch (const GuiFatal& f) {
            // The same message and function name are expected whichever check finds the damage.
            EXPECT_EQ(f.message, "Damaged window definitions in resource 10013");
            EXPECT_EQ(f.function, "Window::SeekWindowEntry");
        }
    }
}

TEST_F(Definitions, EveryDefinitionOfTheDataSetBuildsFromTheArchive) {
    const auto* data = static_cast<const uint8_t*>(DREXL_RequestResource(ResourceId(kArchiveGame, kWindowDefinitions)));
    ASSERT_NE(data, nullptr);
    const std::vector<std::string> names = CompiledWindowNames(data, DREXL_BlockSize(data));
    // The names are already held as strings of their own, so the block can be released before the
    // windows are built.
    DREXL_UnRequest(data);
    // Without this check an empty name list would let both loops below pass without testing
    // anything.
    ASSERT_GE(names.size(), 4u);
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        Window w(kWindowDefinitions, n.c_str(), false);
        EXPECT_GE(w.width, 1);
    }
    // And each from its text, with the same widgets.
    std::string all;
    const std::string folder = std::string(QV_SOURCE_DIR) + "/data/quorvane/10013-dialogs";
    for (const plat::FoundFile& file : plat::FindFiles(folder, "*.dlg")) {
        auto bytes = plat::ReadWholeFile(folder + "/" + file.name);
        ASSERT_TRUE(bytes.has_value()) << file.name;
        // The files are joined into one text, so a definition is found by name whichever file
        // holds it.
        all.append(bytes->begin(), bytes->end());
    }
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        Window compiled(kWindowDefinitions, n.c_str(), false);
        Window* text = FromText(all, n.c_str());
        EXPECT_EQ(Widgets(text), Widgets(&compiled));
        delete text;
    }
}

}  // namespace
