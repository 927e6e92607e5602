#pragma once
// The dialog compiler: definition texts in the game's dialect -> resource 10013, refusing every
// definition that the game would read wrongly or stop on.
#include <map>
#include <string>
#include <vector>

namespace dlgc {

struct SourceFile {
    std::string path;
    std::string text;
};

struct Options {
    // Looked-up texts of group 10106 by identifier.
    std::map<std::string, std::string> texts;
    // Frame image heights the geometry rules use (the close box's height).
    int closeBoxHeight = 16;
};

// Compiles the definitions of every file; false with one "file:line: rule N: reason" line per
// refusal in errors.
bool Compile(const std::vector<SourceFile>& files, const Options& options, std::vector<uint8_t>& out,
             std::vector<std::string>& errors);

// Checks a built resource against a requirements list ("NAME [framed] ID:KIND ..." per line);
// false with one line per problem.
bool CheckRequirements(const std::vector<uint8_t>& resource, const std::string& requirements,
                       std::vector<std::string>& errors);

}  // namespace dlgc
