// plotasm: assembles a plot's text form into a plot file, or prints a plot file as text.
//   plotasm SOURCE.plot OUTPUT        assemble
//   plotasm -d PLOTFILE [OUTPUT]      disassemble (to stdout without OUTPUT)
//   plotasm -c SOURCE.plot            assemble, disassemble, assemble again and open the result
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "story/services.h"

namespace {

// Opens in binary mode so that bytes arrive unchanged; the same function loads both plot text and
// plot files. An empty file succeeds and gives an empty string.
bool ReadFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const char* path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open leaves the stream in a failed state and makes write do nothing, so this one
    // test reports that case too.
    return static_cast<bool>(out);
}

int Usage() {
    std::fprintf(stderr, "usage: plotasm SOURCE OUTPUT | plotasm -d PLOTFILE [OUTPUT] | plotasm -c SOURCE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    std::string input;
    // The options shift the input to the second argument; in the plain form argv[1], held in mode,
    // is itself the source path.
    const char* path = mode == "-d" || mode == "-c" ? argv[2] : argv[1];
    if (!ReadFile(path, input)) {
        std::fprintf(stderr, "plotasm: cannot read %s\n", path);
        return 1;
    }
    std::string error;
    if (mode == "-d") {
        std::string text;
        if (!DisassemblePlot(reinterpret_cast<const uint8_t*>(input.data()), input.size(), text, &error)) {
            std::fprintf(stderr, "plotasm: %s: %s\n", path, error.c_str());
            return 1;
        }
        // The text goes out by length in both cases, not as a terminated string.
        if (argc > 3) return WriteFile(argv[3], text.data(), text.size()) ? 0 : 1;
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!AssemblePlot(input, path, bytes, &error)) {
        std::fprintf(stderr, "plotasm: %s\n", error.c_str());
        return 1;
    }
    if (mode == "-c") {
        std::string text;
        std::vector<uint8_t> again;
        // The second assembly runs only if the disassembly succeeded. Its changed name shows that
        // an error comes from the generated text and not from the author's source.
        if (!DisassemblePlot(bytes.data(), bytes.size(), text, &error) || !AssemblePlot(text, std::string(path) + " (disassembled)", again, &error)) {
            std::fprintf(stderr, "plotasm: %s\n", error.c_str());
            return 1;
        }
        // Comparing bytes catches anything the text form loses or alters, even when both
        // assemblies succeed.
        if (again != bytes) {
            std::fprintf(stderr, "plotasm: %s: disassembly does not assemble to the same bytes\n", path);
            return 1;
        }
        // A plot may survive the round trip and still be refused when opened, so opening is tested
        // separately.
        PLOT plot;
        if (!plot.OpenBytes(1, bytes.data(), bytes.size(), &error)) {
            std::fprintf(stderr, "plotasm: %s: refused: %s\n", path, error.c_str());
            return 1;
        }
        return 0;
    }
    // Only plain assembly gets here, and it takes exactly two arguments. The source has already
    // been assembled, so its errors are reported ahead of the usage text.
    if (argc != 3) return Usage();
    return WriteFile(argv[2], bytes.data(), bytes.size()) ? 0 : 1;
}
