// The generated tables: sine and cosine (23, 24), the login scramble table (3000), the asteroid
// field cell (620, 621) and the default key bindings (quorvane.ctl).
#include <cmath>
#include <cstring>
#include <map>

#include "foundation/fixed.h"
#include "foundation/random.h"
#include "platform/files.h"
#include "tools/datagen/action_names.h"
#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"
#include "universe/galobj.h"

namespace datagen {

// One buffer serves both tables, so the first must be written out before the second call fills it
// again.
void GenerateTrigTables(const std::string& out23, const std::string& out24) {
    std::vector<uint8_t> bytes(kTrigTableBytes);
    GenerateTrigTableBytes(false, bytes.data());
    WriteOutput(out23, bytes.data(), bytes.size());
    GenerateTrigTableBytes(true, bytes.data());
    WriteOutput(out24, bytes.data(), bytes.size());
}

// Drops blank lines and lines whose first visible character is '#'. Other lines keep their
// indentation, and a '#' further along a line stays in the text.
void GenerateStrippedText(const std::string& source, const std::string& out) {
    auto bytes = plat::ReadWholeFile(source);
    if (!bytes) throw SourceError(source + ": cannot read");
    std::string text(bytes->begin(), bytes->end()), result;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then passes the end and
        // stops the loop. Such a line still gets a newline in the result.
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        // Counting '\r' as blank lets empty lines with Windows line ends be dropped as well.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        result += line;
        result += '\n';
    }
    WriteOutput(out, result.data(), result.size());
}

// Writes one entry of three 16-bit angles per step: a steady yaw, a pitch that swings as a sine
// wave, and 0. A full circle is 65536, so angles wrap by keeping their low 16 bits.
void GenerateTurntable(const std::string& source, const std::string& out) {
    std::vector<SourceLine> lines = ReadSourceLines(source);
    if (lines.size() != 1 || lines[0].Word(0) != "turntable")
        throw SourceError(source + ": expected one 'turntable' line");
    const SourceLine& t = lines[0];
    const int64_t entries = t.Int("entries", 1, 65535);
    const int64_t turns = t.Int("turns", -64, 64);
    const int64_t wobble = t.Int("wobble", 0, 16384);
    const int64_t wobbles = t.Int("wobbles", 0, 64);
    std::vector<uint8_t> bytes(size_t(entries) * 6);
    for (int64_t i = 0; i < entries; ++i) {
        // With 4 entries and 1 turn the yaws are 0, 16384, 32768 and 49152; the next step would be
        // 0 again, so the table can repeat without a jump. With -1 turn, entry 1 is -16384, which
        // the mask turns into 49152. Working from i each time keeps rounding from adding up.
        const uint16_t yaw = uint16_t(int64_t(i * 65536 * turns / entries) & 0xFFFF);
        // Whole waves over the table make the pitch meet its start too. With wobble 1000, one wave
        // and 4 entries the pitches are 0, 1000, 0 and -1000, the last stored as 64536.
        const double phase = 2.0 * 3.14159265358979323846 * double(wobbles) * double(i) / double(entries);
        const uint16_t pitch = uint16_t(int64_t(std::lround(double(wobble) * std::sin(phase))) & 0xFFFF);
        const uint16_t angles[3] = {yaw, pitch, 0};
        std::memcpy(&bytes[size_t(i) * 6], angles, 6);
    }
    WriteOutput(out, bytes.data(), bytes.size());
}

// Takes the low 8 bits of successive draws, so seed and size fully decide the table. A larger size
// with the same seed only adds bytes at the end.
void GenerateScramble(uint32_t seed, int size, const std::string& out) {
    if (size < 1031) throw SourceError("the scramble table needs at least 1031 bytes");
    Random15 random(seed);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (uint8_t& b : bytes) b = uint8_t(random.Next() & 0xFF);
    WriteOutput(out, bytes.data(), bytes.size());
}

namespace {

constexpr int kFieldEntryBytes = 65;

// Copies bytewise because fields of the 65-byte entries lie at odd offsets, such as 3 and 7.
void Put16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

// field seed= count= cell= model= kind= name= radius= mass= hull=
void GenerateField(const std::string& source, const std::string& out620, const std::string& out621) {
    // Builds 60 objects from one random sequence and stores each twice: as a full GalObj for the
    // first output and as a 65-byte entry for the second. Both must carry the same values at the
    // same index.
    std::vector<SourceLine> lines = ReadSourceLines(source);
    if (lines.size() != 1 || lines[0].Word(0) != "field") throw SourceError(source + ": expected one 'field' line");
    const SourceLine& f = lines[0];
    const int count = int(f.Int("count", 1, 1000));
    if (count != 60) f.Fail("the field cell holds exactly 60 objects");
    const int32_t cell = int32_t(f.Int("cell", 1024, 1 << 30));
    const int16_t model = int16_t(f.Int("model", -1, INT16_MAX));
    const uint8_t kind = uint8_t(f.Int("kind", 0, 255));
    const int32_t radius = int32_t(f.Int("radius", 1, 1 << 20));
    const int32_t mass = int32_t(f.Int("mass", 1, INT32_MAX));
    const int32_t hull = int32_t(f.Int("hull", 1, INT32_MAX));
    // The sequence of draws decides the whole field; adding, removing or moving a draw below
    // changes the values that come after it.
    Random15 random(uint32_t(f.Int("seed", 0, UINT32_MAX)));
    const std::string name = f.Text("name");
    f.RequireAllKeysUsed();

    auto draw = [&](int32_t span) {  // 0..span-1 from two 15-bit draws
        // Joined, the draws cover 0 to 2^30 - 1, enough for the largest cell of 1 << 30. A high
        // part of 1 and a low part of 5 give 32773, which a span of 1024 reduces to 5.
        const uint32_t r = uint32_t(random.Next()) << 15 | uint32_t(random.Next());
        return int32_t(r % uint32_t(span));
    };
    std::vector<GalObj> objects(static_cast<size_t>(count));
    std::vector<uint8_t> mirror(static_cast<size_t>(count) * kFieldEntryBytes, 0);
    for (int i = 0; i < count; ++i) {
        GalObj& o = objects[size_t(i)];
        std::memset(&o, 0, sizeof o);
        o.kind = kind;
        // These fields are set apart from the zero fill, under which they would read as index 0.
        o.characterIndex = 0xFFFF;
        o.ownerCharacter = 0xFFFF;
        CopyName(f, o.name, sizeof o.name, name);
        o.plotEvent = -1;
        o.gatePointIndex = -1;
        o.frame = -1;
        o.modelId = model;
        // A radius of 100 gives 50 + 0..99, so sizes run from 50 to 149.
        const int32_t r = radius / 2 + draw(radius);
        o.radius = r;
        o.base.v[kSvHull] = o.base.v[kSvMaxHull] = hull;
        o.base.v[kSvMass] = mass;
        o.base.v[kSvConcealment] = 2;
        o.base.v[kSvConcealment2] = 1;
        o.base.v[kSvStressLimit] = 100;
        // Copied only once base is complete, so the object starts with its full values.
        o.current = o.base;
        int32_t xyz[3];
        for (int a = 0; a < 3; ++a) {
            // Kept in xyz as well, because the second output needs the same coordinates.
            xyz[a] = draw(cell);
            o.position.Axis(a).unit = uint32_t(xyz[a]);
        }
        // With equal positions, and equal orientations below, the object starts without an
        // apparent jump.
        o.prevPosition = o.position;
        // The braces fix the order of the three draws from left to right.
        o.orientation = {uint16_t(draw(65536)), uint16_t(draw(65536)), uint16_t(draw(65536))};
        o.prevOrientation = o.orientation;
        // Both rates lie in -32..31.
        o.yawRate = int16_t(draw(64) - 32);
        o.pitchRate = int16_t(draw(64) - 32);

        // Repeats index, kind, radius, position, orientation and model of the object; bytes not
        // set here stay 0.
        uint8_t* e = &mirror[size_t(i) * kFieldEntryBytes];
        Put16(e + 0, int16_t(i));
        e[2] = kind;
        Put32(e + 3, 2);
        Put32(e + 7, r);
        for (int a = 0; a < 3; ++a) Put32(e + 11 + 4 * a, xyz[a]);
        std::memcpy(e + 23, &o.orientation, 6);
        Put16(e + 36, model);
        Put16(e + 38, -1);
        e[60] = 1;
    }
    WriteOutput(out620, objects.data(), objects.size() * sizeof(GalObj));
    WriteOutput(out621, mirror.data(), mirror.size());
}

namespace {

// Key names of the bindings source and their codes (set-1 scan codes, bit 7 for extended keys).
const std::map<std::string, uint8_t>& KeyNames() {
    // Built on the first call and shared by later ones.
    static const std::map<std::string, uint8_t> names = [] {
        std::map<std::string, uint8_t> m = {
            {"Esc", 0x01}, {"Minus", 0x0C}, {"Equals", 0x0D}, {"Backspace", 0x0E}, {"Tab", 0x0F},
            {"LeftBracket", 0x1A}, {"RightBracket", 0x1B}, {"Enter", 0x1C}, {"LeftCtrl", 0x1D},
            {"Semicolon", 0x27}, {"Apostrophe", 0x28}, {"Grave", 0x29}, {"LeftShift", 0x2A},
            {"Backslash", 0x2B}, {"Comma", 0x33}, {"Period", 0x34}, {"Slash", 0x35}, {"RightShift", 0x36},
            {"NumStar", 0x37}, {"LeftAlt", 0x38}, {"Space", 0x39}, {"CapsLock", 0x3A}, {"Num7", 0x47},
            {"Num8", 0x48}, {"Num9", 0x49}, {"NumMinus", 0x4A}, {"Num4", 0x4B}, {"Num5", 0x4C},
            {"Num6", 0x4D}, {"NumPlus", 0x4E}, {"Num1", 0x4F}, {"Num2", 0x50}, {"Num3", 0x51},
            {"Num0", 0x52}, {"NumDot", 0x53}, {"F11", 0x57}, {"F12", 0x58}, {"NumEnter", 0x9C},
            {"RightCtrl", 0x9D}, {"NumSlash", 0xB5}, {"RightAlt", 0xB8}, {"Home", 0xC7}, {"Up", 0xC8},
            {"PageUp", 0xC9}, {"Left", 0xCB}, {"Right", 0xCD}, {"End", 0xCF}, {"Down", 0xD0},
            {"PageDown", 0xD1}, {"Insert", 0xD2}, {"Delete", 0xD3}};
        const char* rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2C};
        // Keys of a row have consecutive codes: E is the third of its row, 0x10 + 2 = 0x12, and
        // the digit 0 the tenth of the first, 0x02 + 9 = 0x0B.
        for (int r = 0; r < 4; ++r)
            for (int i = 0; rows[r][i]; ++i) m[std::string(1, rows[r][i])] = uint8_t(starts[r] + i);
        // Covers F1 to F10, 0x3B to 0x44. F11 and F12 do not continue this run and are listed
        // above.
        for (int i = 0; i < 10; ++i) m["F" + std::to_string(i + 1)] = uint8_t(0x3B + i);
        return m;
    }();
    return names;
}

constexpr uint8_t kKeyboardDevice = 253;
constexpr uint8_t kMouseDevice = 208;
// Joystick N is device 128 + N; with N up to 15 this ends at 143, clear of the mouse and keyboard
// numbers.
constexpr uint8_t kJoystickDevice = 128;

// One input: a key name, mouse.N / mouse.x|y|z, joyN.bM / joyN.x|y|z|rx|ry|rz|s0|s1 /
// joyN.hatH.up|right|down|left.
void ParseInput(const SourceLine& line, const std::string& text, uint8_t& device, uint8_t& input) {
    // Whole key names are tried first; none contains a dot, so they cannot be mistaken for the
    // device forms. For joysticks, buttons give inputs 0..63, hats 64..79 and axes from 128, so
    // the ranges do not overlap.
    auto key = KeyNames().find(text);
    if (key != KeyNames().end()) {
        device = kKeyboardDevice;
        input = key->second;
        return;
    }
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        const std::string dev = text.substr(0, dot), what = text.substr(dot + 1);
        static const std::map<std::string, uint8_t> axes = {{"x", 0}, {"y", 1}, {"z", 2}, {"rx", 3},
                                                            {"ry", 4}, {"rz", 5}, {"s0", 6}, {"s1", 7}};
        int64_t n = 0;
        if (dev == "mouse") {
            device = kMouseDevice;
            // The shared axis map also knows joystick axes, so the three mouse axes are tested by
            // name; mouse.y gives 129.
            if (what == "x" || what == "y" || what == "z") { input = uint8_t(128 + axes.at(what)); return; }
            if (ParseInteger(what, n) && n >= 0 && n <= 3) { input = uint8_t(n); return; }
        } else if (dev.rfind("joy", 0) == 0 && ParseInteger(dev.substr(3), n) && n >= 0 && n < 16) {
            // Must be set before n is used again for the button or hat number.
            device = uint8_t(kJoystickDevice + n);
            if (axes.count(what)) { input = uint8_t(128 + axes.at(what)); return; }
            if (what.size() > 1 && what[0] == 'b' && ParseInteger(what.substr(1), n) && n >= 0 && n < 64) {
                input = uint8_t(n);
                return;
            }
            static const std::map<std::string, int> dirs = {{"up", 0}, {"right", 1}, {"down", 2}, {"left", 3}};
            const size_t d2 = what.find('.');
            if (what.rfind("hat", 0) == 0 && d2 != std::string::npos && ParseInteger(what.substr(3, d2 - 3), n) &&
                n >= 0 && n < 4 && dirs.count(what.substr(d2 + 1))) {
                // Each hat has four inputs in the order up, right, down, left: joy0.hat1.left
                // gives 64 + 4 + 3 = 71.
                input = uint8_t(64 + 4 * n + dirs.at(what.substr(d2 + 1)));
                return;
            }
        }
    }
    // Reached by whatever matched no form, including a known device with an unknown input. Callers
    // count on this not returning, as the outputs may be unset.
    line.Fail("unknown input '" + text + "'");
}

}  // namespace

// bind ACTION INPUT... ; an input may be MODIFIER+INPUT, and ends in '~' to invert it.
void GenerateBindings(const std::string& source, const std::string& out) {
    std::map<std::string, int> actions;
    // Starts at 1 so that the empty name of action 0 cannot be bound.
    for (int a = 1; a < kBindingActions; ++a) actions[kActionNames[a]] = a;
    // Four inputs of five bytes per action: modifier device, modifier input, device, input and
    // invert flag. The second input of FireWeapon, action 25, starts at (25 * 4 + 1) * 5 = 505.
    // Unbound places stay zero.
    std::vector<uint8_t> table(size_t(kBindingActions) * 4 * 5, 0);
    std::vector<bool> seen(static_cast<size_t>(kBindingActions), false);
    for (const SourceLine& line : ReadSourceLines(source)) {
        if (line.Word(0) != "bind") line.Fail("expected 'bind ACTION INPUT...'");
        auto it = actions.find(line.Word(1));
        if (it == actions.end()) line.Fail("unknown action '" + line.Word(1) + "'");
        if (seen[size_t(it->second)]) line.Fail("action bound on two lines");
        seen[size_t(it->second)] = true;
        // Besides "bind" and the action this leaves 1 to 4 inputs, which keeps the slot index i -
        // 2 within the action's own 20 bytes.
        if (line.words.size() < 3 || line.words.size() > 6) line.Fail("an action takes 1 to 4 inputs");
        line.RequireAllKeysUsed();
        for (size_t i = 2; i < line.words.size(); ++i) {
            std::string text = line.words[i];
            uint8_t* b = &table[(size_t(it->second) * 4 + (i - 2)) * 5];
            // Removed before parsing, since no input name ends in '~'. The mark goes with the
            // whole entry, modifier included.
            if (!text.empty() && text.back() == '~') {
                b[4] = 1;
                text.pop_back();
            }
            // No input name contains '+', so the split is clear. LeftShift+F1 gives 253, 0x2A,
            // 253, 0x3B, 0; without a modifier the first two bytes stay 0.
            const size_t plus = text.find('+');
            if (plus != std::string::npos) {
                ParseInput(line, text.substr(0, plus), b[0], b[1]);
                text = text.substr(plus + 1);
            }
            ParseInput(line, text, b[2], b[3]);
        }
    }
    WriteOutput(out, table.data(), table.size());
}

}  // namespace datagen
