// modelc: compiles a model description into a model resource file.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/authoring/model_writer.h"
#include "platform/files.h"

namespace {

// The keywords listed here are read by ParseModelDescription, not by this tool, so a change to the
// format there has to be repeated in this text.
const char kUsage[] =
    "usage: modelc INPUT.txt OUTPUT\n"
    "A model description holds one keyword and its values per line; '#' starts a comment.\n"
    "  texture K ID                      texture number K (0..31) of the faces is texture ID\n"
    "  level THRESHOLD                   starts a level of detail (the first is the most detailed)\n"
    "  node                              starts a node of the current level\n"
    "  position X Y Z | pivot X Y Z | radius R | partflag N\n"
    "  point TYPE VALUE KEY X Y Z A1 A2 A3\n"
    "  vertex X Y Z NX NY NZ [lit]\n"
    "  face V0 V1 V2 [uv U0 V0 U1 V1 U2 V2] [texture K] [texture2 K] [color R G B]\n"
    "       [group G] [flat V | smooth | shading S] [blended] [twosided] [specular F]\n"
    "       [material M] [unlimited]\n"
    "  line V0 V1 [group G] [translucent]\n"
    "  sprite VERTEX IMAGE HALFSIZE [blended] [shading S] [specular F]\n"
    "  light X Y Z R G B DIFFUSE SPECULAR INNER OUTER [flare]\n"
    "  sphere X Y Z RADIUS\n"
    "  child N\n"
    "Every level has the same number of nodes (1 to 32).\n";

}  // namespace

// Runs the file through three stages: text to ModelDesc, ModelDesc to bytes in memory, bytes to
// disk. A failure in any of them returns 1 before a later stage starts, and a wrong argument count
// returns 2.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto file = plat::ReadWholeFile(argv[1]);
    if (!file) {
        std::fprintf(stderr, "modelc: cannot read %s\n", argv[1]);
        return 1;
    }
    ModelDesc model;
    std::string error;
    if (!ParseModelDescription(std::string(file->begin(), file->end()), model, error)) {
        std::fprintf(stderr, "modelc: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<uint8_t> out;
    // A description that parses can still be refused here. The message names the input file, since
    // that is where the author has to make the change.
    if (!WriteModelResource(model, out, error)) {
        std::fprintf(stderr, "modelc: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The complete resource is in memory by now, so a parse or build error cannot leave a
    // half-made output behind.
    if (!plat::WriteFileAtomic(argv[2], out.data(), out.size())) {
        std::fprintf(stderr, "modelc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
