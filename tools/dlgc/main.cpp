// dlgc: compiles dialog definition texts into resource 10013.
//   dlgc --texts 10106-SOURCE.txt [--required required.txt] OUTPUT SOURCE.dlg...
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/dlgc/dialog_compiler.h"
#include "tools/textc/textcompile.h"

// Returns 2 for a wrong command line, 1 for a file or definition that fails and 0 on success. The
// output is written as the last step, so a failed read, a refused definition or an unmet
// requirement leaves an earlier output file as it was.
int main(int argc, char** argv) {
    std::string textsPath, requiredPath, output;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The i + 1 < argc test keeps argv[++i] in range. An option given as the last argument
        // therefore counts as a plain one: with just "--texts", output becomes "--texts",
        // textsPath stays empty and the usage text follows.
        if (arg == "--texts" && i + 1 < argc) textsPath = argv[++i];
        else if (arg == "--required" && i + 1 < argc) requiredPath = argv[++i];
        else if (output.empty()) output = arg;
        else sources.push_back(arg);
    }
    if (textsPath.empty() || output.empty() || sources.empty()) {
        std::fputs("usage: dlgc --texts 10106-SOURCE.txt [--required required.txt] OUTPUT SOURCE.dlg...\n", stderr);
        return 2;
    }
    dlgc::Options options;
    auto textFile = plat::ReadWholeFile(textsPath);
    if (!textFile) {
        std::fprintf(stderr, "dlgc: cannot read %s\n", textsPath.c_str());
        return 1;
    }
    std::vector<textc::TextSourceEntry> entries;
    std::string error;
    if (!textc::ParseTextSource(std::string_view(reinterpret_cast<const char*>(textFile->data()), textFile->size()),
                                entries, error)) {
        std::fprintf(stderr, "dlgc: %s: %s\n", textsPath.c_str(), error.c_str());
        return 1;
    }
    // The map keeps one text per identifier, so where an identifier occurs twice the later entry
    // replaces the earlier.
    for (const auto& e : entries) options.texts[e.id] = e.text;
    std::vector<dlgc::SourceFile> files;
    for (const std::string& path : sources) {
        auto bytes = plat::ReadWholeFile(path);
        if (!bytes) {
            std::fprintf(stderr, "dlgc: cannot read %s\n", path.c_str());
            return 1;
        }
        // The path travels with the text because the compiler's refusals name file and line.
        files.push_back({path, std::string(bytes->begin(), bytes->end())});
    }
    std::vector<uint8_t> out;
    std::vector<std::string> errors;
    if (!dlgc::Compile(files, options, out, errors)) {
        for (const std::string& e : errors) std::fprintf(stderr, "dlgc: %s\n", e.c_str());
        return 1;
    }
    // Requirements are tested on the built bytes rather than on the sources, and before anything
    // is written.
    if (!requiredPath.empty()) {
        auto req = plat::ReadWholeFile(requiredPath);
        if (!req) {
            std::fprintf(stderr, "dlgc: cannot read %s\n", requiredPath.c_str());
            return 1;
        }
        if (!dlgc::CheckRequirements(out, std::string(req->begin(), req->end()), errors)) {
            for (const std::string& e : errors) std::fprintf(stderr, "dlgc: %s\n", e.c_str());
            return 1;
        }
    }
    if (!plat::WriteFileAtomic(output, out.data(), out.size())) {
        std::fprintf(stderr, "dlgc: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
