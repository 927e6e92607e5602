// texconv: converts a PNM image or a procedural rule into a texture map or a tiled multi-map.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/authoring/sheet_source.h"
#include "engine/authoring/texture_writer.h"
#include "platform/files.h"
#include "tools/texconv/gui_rules.h"

namespace {

const char kUsage[] =
    "usage: texconv [options] (INPUT.pnm | --rule \"RULE\") OUTPUT\n"
    "  --format 1|2|4     pixel format: 1 palettized, 2 1555, 4 565 (default 4)\n"
    "  --keyed            write transparency: clear pixels (the ground of a disc rule) become\n"
    "                     transparent (index 0, alpha 0 or the colour key by format)\n"
    "  --transparent R,G,B  also make pixels of this colour clear (implies --keyed)\n"
    "  --palette ID       palette id of a format-1 map (default: derived from its palette)\n"
    "  --tiles N          write a multi-map resource of N x N tiles\n"
    "  --picture          write a multi-map picture, its tile size chosen from its size\n"
    "  --glyphs FILE      the glyph source of the font rule\n"
    "Rules: solid W H R G B [A] | checker W H CELL R G B R G B | gradient W H R G B R G B |\n"
    "       disc W H R G B | bevel W H R G B | bevelin W H R G B | arrow W H R G B up|down|left|right [in] |\n"
    "       closebox W H R G B [in] | edge W H R G B SIDES | cursor W H R G B |\n"
    "       backdrop W H R G B R G B PLANET CX CY SEED TEXT | font W H CELLW CELLH |\n"
    "       portrait W H R G B pilot|station | shape W H KIND [R G B] |\n"
    "       sheet W H SOURCE (rectangles of HUD shapes, see sheet_source.h)\n";

// The whole argument must be a decimal number: strtol leaves end at the first character it did not
// use, so 12x is refused. The limits are symmetric, so -2147483648 is refused too, and out stays
// as it was on failure.
bool ParseInt(const char* text, int32_t& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || v < -0x7FFFFFFFL || v > 0x7FFFFFFFL) return false;
    out = int32_t(v);
    return true;
}

}  // namespace

// Reads the arguments, makes one RGBA image from a sheet, a rule or a PNM file, clears keyed
// pixels, then encodes and writes it. Returns 2 with the usage for a bad command line or sheet
// rule, 1 when loading, making, encoding or writing fails, and 0 once the output is written.
int main(int argc, char** argv) {
    TextureOptions options;
    int32_t tiles = 0;
    bool keyColour = false;
    bool picture = false;
    int key[3] = {0, 0, 0};
    std::string input, rule, output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option that stands last matches none of the value branches and falls through to
        // the check for a leading --, which prints the usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--format" && hasValue) {
            if (!ParseInt(argv[++i], options.pixelFormat)) return std::fputs(kUsage, stderr), 2;
        } else if (arg == "--palette" && hasValue) {
            if (!ParseInt(argv[++i], options.paletteId)) return std::fputs(kUsage, stderr), 2;
        } else if (arg == "--tiles" && hasValue) {
            if (!ParseInt(argv[++i], tiles) || tiles < 1) return std::fputs(kUsage, stderr), 2;
        } else if (arg == "--transparent" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d,%d", &key[0], &key[1], &key[2]) != 3)
                return std::fputs(kUsage, stderr), 2;
            keyColour = true;
            options.transparency = true;
        } else if (arg == "--picture") {
            picture = true;
        } else if (arg == "--glyphs" && hasValue) {
            std::string error;
            // Loaded as soon as the option is met, so the glyphs are in place before the rule
            // runs, wherever the option stands.
            if (!LoadGlyphSource(argv[++i], error)) {
                std::fprintf(stderr, "texconv: %s\n", error.c_str());
                return 1;
            }
        } else if (arg == "--keyed") {
            options.transparency = true;
        } else if (arg == "--rule" && hasValue) {
            rule = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return std::fputs(kUsage, stderr), 2;
        } else if (input.empty() && rule.empty()) {
            // A bare argument is the input only while no rule has been given, so --rule must come
            // before OUTPUT: in "OUT --rule R" the name lands in input, output stays empty and the
            // usage is printed.
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return std::fputs(kUsage, stderr), 2;
        }
    }
    // Exactly one source is wanted: the two empty() results are equal when both or neither of
    // input and rule are given.
    if (output.empty() || (input.empty() == rule.empty())) return std::fputs(kUsage, stderr), 2;

    RgbaImage image;
    std::string error;
    if (rule.rfind("sheet ", 0) == 0) {
        char path[1024] = {};
        int32_t w = 0, h = 0;
        // The width 1023 leaves room for the ending zero in path. Reading stops at white space, so
        // a sheet path cannot hold blanks.
        if (std::sscanf(rule.c_str(), "sheet %d %d %1023s", &w, &h, path) != 3) return std::fputs(kUsage, stderr), 2;
        auto file = plat::ReadWholeFile(path);
        if (!file) {
            std::fprintf(stderr, "texconv: cannot read %s\n", path);
            return 1;
        }
        if (!MakeSheetImage(w, h, std::string(file->begin(), file->end()), image, error)) {
            std::fprintf(stderr, "texconv: %s: %s\n", path, error.c_str());
            return 1;
        }
    } else if (!rule.empty()) {
        bool handled = false;
        const bool made = MakeInterfaceImage(rule, image, handled, error);
        // Only a rule that is not of an interface kind goes on to MakeProceduralImage; a handled
        // rule that failed ends here with its own reason.
        if (handled ? !made : !MakeProceduralImage(rule, image, error)) {
            std::fprintf(stderr, "texconv: %s\n", error.c_str());
            return 1;
        }
    } else {
        auto file = plat::ReadWholeFile(input);
        if (!file) {
            std::fprintf(stderr, "texconv: cannot read %s\n", input.c_str());
            return 1;
        }
        if (!ReadPnmImage(*file, image, error)) {
            std::fprintf(stderr, "texconv: %s: %s\n", input.c_str(), error.c_str());
            return 1;
        }
    }
    if (keyColour) {
        // Each pixel is four bytes with alpha last. Only alpha is cleared, and the match is exact,
        // so a key part outside 0 to 255 matches nothing.
        for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
            if (image.pixels[i] == key[0] && image.pixels[i + 1] == key[1] && image.pixels[i + 2] == key[2])
                image.pixels[i + 3] = 0;
    }
    // Replaces a count given with --tiles. A 200 x 100 image doubles 1 up to 256, 64 x 20 stops at
    // 64, and 640 x 480 stops at the limit of 256.
    if (picture) {
        // Tiles of the next power of two of the larger side, at most 256.
        tiles = 1;
        while (tiles < 256 && (tiles < image.width || tiles < image.height)) tiles *= 2;
    }
    std::vector<uint8_t> out;
    // tiles is still 0 unless --tiles or --picture set it, so 0 stands for a single map.
    const bool ok = tiles > 0 ? WriteMultiMapResource(image, tiles, options, out, error)
                              : WriteTextureMap(image, options, out, error);
    if (!ok) {
        std::fprintf(stderr, "texconv: %s\n", error.c_str());
        return 1;
    }
    if (!plat::WriteFileAtomic(output, out.data(), out.size())) {
        std::fprintf(stderr, "texconv: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
