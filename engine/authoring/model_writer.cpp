// Model description reader and model resource writer.
#include "engine/authoring/model_writer.h"

#include <cstring>
#include <sstream>

namespace {

// Copies the bytes as they lie in memory, so a record passed here must be a plain struct whose
// memory layout is already the resource's layout.
void Append(std::vector<uint8_t>& out, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

// An empty vector is skipped because its data() may be null. The element count is not written: the
// reader finds it in the node header or, for points, in the point block.
template <class T>
void AppendAll(std::vector<uint8_t>& out, const std::vector<T>& items) {
    if (!items.empty()) Append(out, items.data(), items.size() * sizeof(T));
}

// Writes one node as header, point block, then the record arrays back to back. The sizes and
// offsets are worked out first, since the header precedes the data it describes. Whoever adds a
// record kind must extend the counts, the offset chain and the appends below together.
void WriteNode(const ModelNodeDesc& d, std::vector<uint8_t>& out) {
    Lu_ModelNode h;
    std::memset(&h, 0, sizeof h);
    h.position = d.position;
    h.pivot = d.pivot;
    h.radius = d.radius;
    // The 8 bytes are the point block's own flag and count, and each point takes 36: three
    // integers and six floats. Two points give 8 + 72 = 80.
    h.pointBlockSize = uint32_t(8 + 36 * d.points.size());
    h.vertexCount = uint32_t(d.vertices.size());
    h.lineCount = uint32_t(d.lines.size());
    h.faceCount = uint32_t(d.faces.size());
    h.spriteCount = uint32_t(d.sprites.size());
    h.extraCount = 0;
    h.lightCount = uint32_t(d.lights.size());
    h.sphereCount = uint32_t(d.spheres.size());
    h.childCount = uint32_t(d.children.size());
    // Offsets count from the start of the point block, not from the node header, so the first
    // array begins at pointBlockSize. With 2 points and 4 vertices, vertexOffset is 80 and
    // lineOffset is 80 + 4 * kLuVertexBytes. An array without records gets the same offset as the
    // one after it.
    uint32_t at = h.pointBlockSize;
    h.vertexOffset = at; at += kLuVertexBytes * h.vertexCount;
    h.lineOffset = at;   at += kLuLineBytes * h.lineCount;
    h.faceOffset = at;   at += kLuFaceBytes * h.faceCount;
    h.spriteOffset = at; at += kLuSpriteBytes * h.spriteCount;
    h.extraOffset = at;
    h.lightOffset = at;  at += kLuLightBytes * h.lightCount;
    h.sphereOffset = at; at += kLuSphereBytes * h.sphereCount;
    h.childOffset = at;
    Append(out, &h, sizeof h);
    const Lu_PointBlock block{d.partFlag, int32_t(d.points.size())};
    Append(out, &block, sizeof block);
    // The appends must keep the order in which the offsets were handed out. They advance by sizeof
    // the record while the offsets advance by the kLu...Bytes constants, so the two must agree for
    // each kind or every later array is misplaced.
    AppendAll(out, d.points);
    AppendAll(out, d.vertices);
    AppendAll(out, d.lines);
    AppendAll(out, d.faces);
    AppendAll(out, d.sprites);
    AppendAll(out, d.lights);
    AppendAll(out, d.spheres);
    AppendAll(out, d.children);
}

}  // namespace

// Zero filling covers the plain defaults; the fields that have a marker for "none" get it
// explicitly. The flat vertex starts as the first corner, which the description's "flat" option
// can replace.
Lu_ModelFace DefaultModelFace(uint32_t v0, uint32_t v1, uint32_t v2) {
    Lu_ModelFace f;
    std::memset(&f, 0, sizeof f);
    f.vertex[0] = v0;
    f.vertex[1] = v1;
    f.vertex[2] = v2;
    f.texture = kLuNoTexture;
    f.texture2 = kLuNoTexture;
    f.partGroup = kLuNoPartGroup;
    f.flatVertex = v0;
    f.material = 255;
    return f;
}

Lu_ModelLine DefaultModelLine(uint32_t v0, uint32_t v1) {
    Lu_ModelLine l;
    std::memset(&l, 0, sizeof l);
    l.vertex[0] = v0;
    l.vertex[1] = v1;
    l.partGroup = kLuNoPartGroup;
    return l;
}

// Checks the counts, lays the nodes out in a buffer of their own, then joins header and nodes. The
// separate buffer lets the header be completed with each level's start before anything is written
// to out.
bool WriteModelResource(const ModelDesc& model, std::vector<uint8_t>& out, std::string& error) {
    if (model.levels.empty() || model.levels.size() > kLuMaxModelLevels) {
        error = "a model has 1 to 8 levels";
        return false;
    }
    // The header holds a single node count for the whole model, so the first level sets it and the
    // others are compared with it.
    const size_t nodeCount = model.levels[0].nodes.size();
    if (nodeCount < 1 || nodeCount > kLuMaxModelNodes) {
        error = "a level has 1 to 32 nodes";
        return false;
    }
    for (const ModelLevelDesc& level : model.levels) {
        if (level.nodes.size() != nodeCount) {
            error = "every level needs the same number of nodes";
            return false;
        }
    }
    Lu_Model header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.textures, model.textures, sizeof header.textures);
    header.nodeCount = uint32_t(nodeCount);
    header.levelCount = uint32_t(model.levels.size());
    std::vector<uint8_t> nodes;
    for (size_t l = 0; l < model.levels.size(); ++l) {
        header.levels[l].threshold = model.levels[l].threshold;
        // This is a byte offset into the node data after the model header, taken before the
        // level's nodes are appended. Level 0 gets 0; if its nodes fill 5000 bytes, level 1 gets
        // 5000.
        header.levels[l].firstNode = uint32_t(nodes.size());
        for (const ModelNodeDesc& node : model.levels[l].nodes) WriteNode(node, nodes);
    }
    out.clear();
    Append(out, &header, sizeof header);
    out.insert(out.end(), nodes.begin(), nodes.end());
    // The finished bytes go through the resource check, whose empty string means success. When it
    // objects, its text becomes the error and out still holds the rejected bytes, so callers must
    // look at the result before using them.
    error = CheckModelResource(out.data(), out.size());
    return error.empty();
}

namespace {

// Reads the words of one description line.
class LineReader {
public:
    explicit LineReader(const std::string& line) : in_(line) {}
    bool word(std::string& w) { return bool(in_ >> w); }
    // The whole word has to be a number: "1.5x" stops at the x and fails. The target is
    // overwritten even then, so it is only meaningful after true.
    bool number(float& f) {
        std::string w;
        if (!(in_ >> w)) return false;
        char* end = nullptr;
        f = std::strtof(w.c_str(), &end);
        return end && *end == 0;
    }
    // Base 0 accepts hex and octal as well: "0x20" is 32 and "010" is 8. The target changes only
    // on success.
    bool integer(uint32_t& v) {
        std::string w;
        if (!(in_ >> w)) return false;
        char* end = nullptr;
        unsigned long long x = std::strtoull(w.c_str(), &end, 0);
        // Words that overflow come back as the largest value and fail the range test. The sign
        // needs its own test because strtoull accepts a minus and wraps, which could turn a
        // negative word into a small valid number.
        if (!end || *end || x > 0xFFFFFFFFull || w[0] == '-') return false;
        v = uint32_t(x);
        return true;
    }
    bool signedInteger(int32_t& v) {
        std::string w;
        if (!(in_ >> w)) return false;
        char* end = nullptr;
        long long x = std::strtoll(w.c_str(), &end, 0);
        if (!end || *end || x < INT32_MIN || x > INT32_MAX) return false;
        v = int32_t(x);
        return true;
    }
    bool vec(Lu_Vector& v) { return number(v.x) && number(v.y) && number(v.z); }
    bool byte(uint8_t& b) {
        uint32_t v;
        if (!integer(v) || v > 255) return false;
        b = uint8_t(v);
        return true;
    }
    bool color(Lu_Color& c) { return byte(c.r) && byte(c.g) && byte(c.b); }
    // Consumes a word to find out, so it belongs last in a chain of reads.
    bool atEnd() {
        std::string w;
        return !(in_ >> w);
    }

private:
    std::istringstream in_;
};

// Starts from the default face and lets each option word change it, so options may come in any
// order and a repeated one takes its last value. The loop runs to the end of the line, which makes
// a separate end check needless.
bool ParseFace(LineReader& r, Lu_ModelFace& f) {
    uint32_t v[3];
    if (!r.integer(v[0]) || !r.integer(v[1]) || !r.integer(v[2])) return false;
    f = DefaultModelFace(v[0], v[1], v[2]);
    std::string w;
    while (r.word(w)) {
        bool ok = true;
        if (w == "uv") {
            for (float& x : f.uv) ok = ok && r.number(x);
        } else if (w == "texture") {
            ok = r.integer(f.texture);
            // Replaces only the low six bits and keeps the 0x40 bit that "unlimited" sets. The two
            // words therefore give 0x41 in either order.
            f.texturing = (f.texturing & ~0x3Fu) | 1u;
        } else if (w == "texture2") {
            ok = r.integer(f.texture2);
        } else if (w == "color") {
            ok = r.color(f.color);
        } else if (w == "group") {
            ok = r.integer(f.partGroup);
        } else if (w == "flat") {
            ok = r.integer(f.flatVertex);
            f.shading = 1;
        } else if (w == "smooth") {
            f.shading = 2;
        } else if (w == "shading") {
            ok = r.integer(f.shading);
        } else if (w == "blended") {
            f.blend = 1;
        } else if (w == "twosided") {
            f.flags |= 2;
        } else if (w == "specular") {
            ok = r.number(f.specular);
        } else if (w == "material") {
            ok = r.integer(f.material);
        } else if (w == "unlimited") {
            f.texturing |= 0x40;
        } else {
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

bool ParseLine(LineReader& r, Lu_ModelLine& l) {
    uint32_t a, b;
    if (!r.integer(a) || !r.integer(b)) return false;
    l = DefaultModelLine(a, b);
    std::string w;
    while (r.word(w)) {
        if (w == "group") {
            if (!r.integer(l.partGroup)) return false;
        } else if (w == "translucent") {
            l.translucent = 1;
        } else {
            return false;
        }
    }
    return true;
}

bool ParseSprite(LineReader& r, Lu_Sprite& s) {
    std::memset(&s, 0, sizeof s);
    if (!r.integer(s.vertex) || !r.integer(s.image) || !r.number(s.halfSize)) return false;
    std::string w;
    while (r.word(w)) {
        bool ok = true;
        if (w == "blended") s.blend = 1;
        else if (w == "shading") ok = r.integer(s.shading);
        else if (w == "specular") {
            float f;
            ok = r.number(f);
            // The float's bit pattern is stored, not its value converted to an integer: 1.0 goes
            // in as 0x3F800000.
            std::memcpy(&s.faceWords[2], &f, 4);
        } else ok = false;
        if (!ok) return false;
    }
    return true;
}

bool ParseLight(LineReader& r, Lu_LightSource& l) {
    std::memset(&l, 0, sizeof l);
    if (!r.vec(l.position) || !r.color(l.color) || !r.number(l.diffuse) || !r.number(l.specular) ||
        !r.number(l.innerRadius) || !r.number(l.outerRadius))
        return false;
    std::string w;
    while (r.word(w)) {
        if (w == "flare") l.flare = 1;
        else return false;
    }
    return true;
}

bool ParsePoint(LineReader& r, SystemPoint& p) {
    return r.signedInteger(p.type) && r.signedInteger(p.value) && r.signedInteger(p.key) && r.vec(p.position) &&
           r.number(p.angles[0]) && r.number(p.angles[1]) && r.number(p.angles[2]) && r.atEnd();
}

}  // namespace

// Works line by line with one piece of state, the current node, to which records are added. The
// model is reset first and is left partly filled on failure. Equal node counts across levels are
// not checked here; WriteModelResource does that.
bool ParseModelDescription(const std::string& text, ModelDesc& model, std::string& error) {
    model = ModelDesc{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    ModelNodeDesc* node = nullptr;
    // Returns false itself, so that a caller can report and leave in one statement.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // The comment is cut before any word is read, so a line holding only a comment counts as
        // blank. It has already been numbered, which keeps error messages in step with the text.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        LineReader r(line);
        std::string key;
        if (!r.word(key)) continue;
        bool ok = true;
        if (key == "texture") {
            uint32_t k, id;
            ok = r.integer(k) && r.integer(id) && k < kLuModelTextures && id <= 0xFFFF && r.atEnd();
            if (ok) model.textures[k] = id;
        } else if (key == "level") {
            if (model.levels.size() == kLuMaxModelLevels) return fail("more than 8 levels");
            ModelLevelDesc level;
            ok = r.number(level.threshold) && r.atEnd();
            model.levels.push_back(level);
            // Forgetting the node makes a record between "level" and the next "node" an error;
            // otherwise it would land in the previous level's last node.
            node = nullptr;
        } else if (key == "node") {
            if (model.levels.empty()) return fail("node before the first level");
            if (model.levels.back().nodes.size() == kLuMaxModelNodes) return fail("more than 32 nodes in a level");
            model.levels.back().nodes.emplace_back();
            // Taken afresh after each addition, because growing the vector can move the nodes and
            // leave an older pointer dangling.
            node = &model.levels.back().nodes.back();
            ok = r.atEnd();
        } else if (!node) {
            return fail("'" + key + "' outside a node");
        } else if (key == "position") {
            ok = r.vec(node->position) && r.atEnd();
        } else if (key == "pivot") {
            ok = r.vec(node->pivot) && r.atEnd();
        } else if (key == "radius") {
            ok = r.number(node->radius) && r.atEnd();
        } else if (key == "partflag") {
            ok = r.signedInteger(node->partFlag) && r.atEnd();
        } else if (key == "point") {
            SystemPoint p;
            ok = ParsePoint(r, p);
            // Records are appended before ok is tested, here and in the branches below. A bad one
            // does no harm, since the test after the chain ends the whole read with false.
            node->points.push_back(p);
        } else if (key == "vertex") {
            Lu_ModelVertex v{};
            ok = r.vec(v.position) && r.vec(v.normal);
            std::string w;
            while (ok && r.word(w)) {
                if (w == "lit") v.flags |= 1;
                else ok = false;
            }
            node->vertices.push_back(v);
        } else if (key == "line") {
            Lu_ModelLine l;
            ok = ParseLine(r, l);
            node->lines.push_back(l);
        } else if (key == "face") {
            Lu_ModelFace f;
            ok = ParseFace(r, f);
            node->faces.push_back(f);
        } else if (key == "sprite") {
            Lu_Sprite s;
            ok = ParseSprite(r, s);
            node->sprites.push_back(s);
        } else if (key == "light") {
            Lu_LightSource l;
            ok = ParseLight(r, l);
            node->lights.push_back(l);
        } else if (key == "sphere") {
            Lu_CollisionSphere s{1, {0, 0, 0}, 0};
            ok = r.vec(s.center) && r.number(s.radius) && r.atEnd();
            node->spheres.push_back(s);
        } else if (key == "child") {
            uint32_t c;
            ok = r.integer(c) && r.atEnd();
            node->children.push_back(c);
        } else {
            return fail("unknown keyword '" + key + "'");
        }
        if (!ok) return fail("bad values for '" + key + "'");
    }
    // Set without the line prefix, as no single line is to blame. Text that is empty or all
    // comments ends here.
    if (model.levels.empty()) {
        error = "the description has no level";
        return false;
    }
    return true;
}
