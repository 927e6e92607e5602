#pragma once
// The dialog definition dialect and the compiled layout of resource 10013. The text reader is
// one implementation shared by the game (Window::BuildFromScript) and the dialog compiler
// (tools/dlgc): it turns a definition into a DialogHeader and ControlDefs; the widget classes
// register how to read their statement, how to build from it or from a compiled record, and
// how the compiler writes their record.
#include <cstdint>
#include <string>
#include <vector>

class FileParse;
class Widget;

// A window definition's header as read from text.
struct DialogHeader {
    std::string name;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool framed = false, captionBar = false, closeBox = false;
    std::string caption;     // text identifier, empty = none
    int32_t font = 1;        // 1..6 after reading
    int32_t fontWritten = 0; // the number as written (0 when missing)
    int32_t line = 0;        // line of the name
};

// One control statement as read from text.
struct ControlDef {
    uint8_t kind = 0;
    std::string keyword;     // the statement keyword (or the CONTROL class string)
    std::string text;        // text identifier (or image number)
    std::string id;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t alignment = 0;   // text boxes: 0 left, 1 centred, 2 right
    uint32_t flags = 0;      // class style bits
    int32_t line = 0;
};

// Push button style bits.
enum : uint32_t {
    kButtonRepeat = 1, kButtonFlatRepeat = 2, kButtonDisabled = 4, kButtonAcceptsDrops = 8,
    kButtonReportsHover = 16,
};

// How a class takes part: its statement reader (false with a reason), its builders and the
// compiler's record writer. Any of the builders may be null.
struct WidgetClassInfo {
    uint8_t kind = 0;
    const char* keyword = nullptr;      // statement keyword, or the CONTROL class string
    bool controlClass = false;          // true: keyword is a CONTROL class string
    bool startsAtKeyword = false;       // the reader needs the keyword itself
    int32_t rawSize = 0;                // the raw record image (text boxes: before the text)
    bool (*read)(FileParse& parser, const char* keyword, ControlDef& out, const char** error) = nullptr;
    Widget* (*fromText)(const ControlDef& def) = nullptr;
    Widget* (*fromRecord)(const uint8_t* raw, int32_t length) = nullptr;
    void (*writeRecord)(const ControlDef& def, std::vector<uint8_t>& raw) = nullptr;
    const char* createFunction = nullptr;  // named in the statement's fatal report
};
// Registers a class (a later registration of the same keyword replaces the earlier one).
void RegisterWidgetClass(const WidgetClassInfo& info);
// The class of a statement keyword or CONTROL class string, or null.
const WidgetClassInfo* FindWidgetClass(const char* keyword, bool controlClass);
// The class of a kind, or null.
const WidgetClassInfo* FindWidgetKind(uint8_t kind);
// Registers the classes of the toolkit (idempotent); the builders and the compiler call it.
void RegisterToolkitWidgets();

// Raw record image sizes by kind (index 1..17).
extern const int32_t kRawRecordSize[18];

// The font numbers 1..6 to a bitmap font.
int BitmapFontOfNumber(int fontNumber);

// Reads a definition's header: skip to the name, four numbers, the options up to the first
// END, then skip to BEGIN. False with a reason when the name or a number is missing.
bool ReadDialogHeader(FileParse& parser, const char* name, DialogHeader& out, const char** error);
// Result of reading one statement.
enum class StatementResult { kControl, kNoControl, kEnd, kError };
// Reads the next statement: a registered control (out filled), a passed-over word or unknown
// CONTROL class (no control), END or the end of the text, or an error (reason set).
StatementResult ReadStatement(FileParse& parser, ControlDef& out, const char** error);
// The statement keywords (registered or not) the reader knows.
bool IsStatementKeyword(const char* word);
// The line number of the parser's cursor (1-based).
int32_t ParserLine(const FileParse& parser);

// ---- compiled layout ----
// Byte offsets of a window record's fields after the caption.
constexpr int kWindowRecordFixedHead = 16 + 1 + 1 + 4;  // frames, no frame, no close, caption length
constexpr int kDirectoryEntryBytes = 54;
constexpr int kDirectoryNameBytes = 50;

// Writes a window record (frames zero) with its controls' records.
void WriteWindowRecord(const DialogHeader& header, const std::vector<ControlDef>& controls,
                       std::vector<uint8_t>& out);
// Writes a whole resource: the 4-byte head, the records, the directory and its size.
void WriteDefinitionsResource(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& records,
                              std::vector<uint8_t>& out);

// A window record found in a resource, every field checked to lie inside it.
struct CompiledControl {
    uint8_t type;
    const uint8_t* raw;
    int32_t length;
};
struct CompiledWindow {
    uint8_t noFrame = 1, noCloseBox = 1, font = 1, noCaptionBar = 1;
    std::string caption;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<CompiledControl> controls;
};
// Finds a definition by name (the first equal directory name) and reads it. Returns 1 found,
// 0 not found, -1 damaged (reason set).
int ReadCompiledWindow(const uint8_t* data, int32_t size, const char* name, CompiledWindow& out,
                       const char** error);
// The names in a resource's directory, in order (empty when damaged).
std::vector<std::string> CompiledWindowNames(const uint8_t* data, int32_t size);
