// datagen: the record generators of the default data set. One command per resource family; each
// reads a readable source under data/ and writes resource files that dxpack packs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"

namespace {

// Maps the command word in argv[1] and its operand count to one generator call per run. Operands
// are passed on as given, except that numeric ones are parsed and range-checked here first.
// Generators report failure by throwing SourceError, which main turns into a message on stderr.
// The exit code is 0 on success, 1 for a SourceError and 2 for a command line that does not fit.
// This text and the chain of comparisons in main are separate lists, so a new command has to be
// added to both.
const char kUsage[] =
    "usage: datagen COMMAND ...\n"
    "  trig OUT23 OUT24                        sine and cosine tables\n"
    "  gadgets SOURCE OUT                      gadget table (587)\n"
    "  hulls SOURCE OUTDIR                     hull kinds (10147), hull records, ship diagrams\n"
    "  armour SOURCE OUT                       armour kinds (10145)\n"
    "  designs SOURCE GADGETS HULLDIR OUTDIR   ship designs, one file per resource named\n"
    "  field SOURCE OUT620 OUT621              asteroid field cell\n"
    "  scramble SEED SIZE OUT                  login scramble table (3000)\n"
    "  text SOURCE OUT                         text resource without its '#' comment lines\n"
    "  bindings SOURCE OUT                     key bindings file (1,900 bytes)\n"
    "  sounds SOURCE OUTDIR0 OUTDIR1           samples of archives 0 and 1, one file per id\n"
    "  voices SOURCE OUTDIR                    spoken one-liners (VCT, GSM), one file per id\n"
    "  music OUTDIR                            music disc tracks 02..04 (FLAC)\n"
    "  keyed SOURCE OUT                        keyed record table (10432)\n"
    "  conv SOURCE OUT                         conversation script (language entry 10178)\n"
    "  story SOURCE DESIGNS OUT.cpp            story name rows, ship-name pools, design pools\n"
    "  turntable SOURCE OUT                    orientation list of the 3-D previews (10153)\n"
    "  starfield SEED OUT                      the flight view's starfield (672)\n"
    "  backdrop TEXTURE OUT                    the backdrop sphere's model text (for modelc, 53)\n";

// Returns the exit code so that callers can print the help and leave main in one statement.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    // True when exactly n operands follow the command; argc also counts the program name and the
    // command, hence n + 2. An extra operand fails the test just as a missing one does.
    auto args = [&](int n) { return argc == n + 2; };
    try {
        if (cmd == "trig" && args(2)) {
            datagen::GenerateTrigTables(argv[2], argv[3]);
        } else if (cmd == "gadgets" && args(2)) {
            datagen::GenerateGadgetTable(argv[2], argv[3]);
        } else if (cmd == "hulls" && args(2)) {
            datagen::GenerateHulls(argv[2], argv[3]);
        } else if (cmd == "armour" && args(2)) {
            datagen::GenerateArmour(argv[2], argv[3]);
        } else if (cmd == "designs" && args(4)) {
            // The gadget table and the hull folder are inputs here, so they have to exist before
            // this command runs; only the last operand is written to.
            datagen::GenerateDesigns(argv[2], argv[3], argv[4], argv[5]);
        } else if (cmd == "field" && args(3)) {
            datagen::GenerateField(argv[2], argv[3], argv[4]);
        } else if (cmd == "scramble" && args(3)) {
            // Parsed as 64-bit so that a seed such as 4294967296 is seen as too large instead of
            // wrapping to 0 in the cast below.
            int64_t seed = 0, size = 0;
            // The size may be 0 and at most 1048576. Numbers that fail these tests print the usage
            // text and give exit code 2.
            if (!datagen::ParseInteger(argv[2], seed) || !datagen::ParseInteger(argv[3], size) || seed < 0 ||
                seed > UINT32_MAX || size < 0 || size > (1 << 20))
                return Usage();
            datagen::GenerateScramble(uint32_t(seed), int(size), argv[4]);
        } else if (cmd == "starfield" && args(2)) {
            int64_t seed = 0;
            // Unlike in scramble, a bad number here is thrown as a SourceError, so it gives a
            // one-line message and exit code 1.
            if (!datagen::ParseInteger(argv[2], seed) || seed < 0) throw datagen::SourceError("bad starfield seed");
            datagen::GenerateStarfield(uint32_t(seed), argv[3]);
        } else if (cmd == "backdrop" && args(2)) {
            int64_t texture = 0;
            // Zero is refused too: the id must lie in 1 to 65535.
            if (!datagen::ParseInteger(argv[2], texture) || texture < 1 || texture > 65535)
                throw datagen::SourceError("bad backdrop texture id");
            datagen::GenerateBackdropModel(int(texture), argv[3]);
        } else if (cmd == "text" && args(2)) {
            datagen::GenerateStrippedText(argv[2], argv[3]);
        } else if (cmd == "keyed" && args(2)) {
            datagen::GenerateKeyedTable(argv[2], argv[3]);
        } else if (cmd == "conv" && args(2)) {
            datagen::GenerateConversations(argv[2], argv[3]);
        } else if (cmd == "story" && args(3)) {
            // The second operand is the readable design source, not the files that the designs
            // command writes.
            datagen::GenerateStoryTables(argv[2], argv[3], argv[4]);
        } else if (cmd == "turntable" && args(2)) {
            datagen::GenerateTurntable(argv[2], argv[3]);
        } else if (cmd == "bindings" && args(2)) {
            datagen::GenerateBindings(argv[2], argv[3]);
        } else if (cmd == "sounds" && args(3)) {
            datagen::GenerateSounds(argv[2], argv[3], argv[4]);
        } else if (cmd == "voices" && args(2)) {
            datagen::GenerateVoices(argv[2], argv[3]);
        } else if (cmd == "music" && args(1)) {
            datagen::GenerateMusic(argv[2]);
        } else {
            // Reached both for an unknown command and for a known one with the wrong number of
            // operands.
            return Usage();
        }
    } catch (const datagen::SourceError& e) {
        // Only SourceError is handled here, so a generator must throw that type for its message to
        // reach the user in this form.
        std::fprintf(stderr, "datagen: %s\n", e.what());
        return 1;
    }
    return 0;
}
