/*
 * Reads and writes the binary conversation script and keeps the server's copy of it. The bytes are
 * a four-byte head, the conversations one after another and a closing count; Parse takes the count
 * from the end, then walks the conversations with a bounded reader that refuses to pass the end. A
 * script is accepted whole or not at all, and lookups then go through an index by name and number.
 * Serialise writes the same layout. The server's script is emptied before each load, so a missing
 * or refused resource leaves no conversations.
 */
#include "story/conversation_script.h"

#include <cstring>

#include "foundation/drexl.h"
#include "netgame/services.h"

namespace {

// A bounded reader over the resource.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool Take(void* out, size_t count) {
        // Compares with what is left instead of adding count to at_, which could wrap for a huge
        // count; at_ never exceeds n_, so the subtraction cannot. A refused read moves nothing.
        if (count > n_ - at_) return false;
        if (count) std::memcpy(out, p_ + at_, count);
        at_ += count;
        return true;
    }
    // Copies raw bytes, so values are in the machine's own byte order and need no alignment in the
    // resource.
    template <class T> bool Value(T& v) { return Take(&v, sizeof v); }
    size_t Left() const { return n_ - at_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

bool ReadOption(Reader& r, ConversationOption& o, std::string* error) {
    int32_t lines = 0;
    if (!r.Take(o.label, sizeof o.label) || !r.Value(o.open) || !r.Value(o.kind) || !r.Take(o.plus, sizeof o.plus) ||
        !r.Take(o.minus, sizeof o.minus) || !r.Value(lines))
        return Fail(error, "option cut short");
    // The label comes from a fixed field that may be full, and OptionLabel hands it out as a plain
    // C string.
    o.label[kConversationNameBytes - 1] = 0;
    // Every line takes at least its 6-byte head.
    if (lines < 0 || static_cast<size_t>(lines) > r.Left() / 6) return Fail(error, "bad line count");
    // The check above keeps a false count from causing a huge allocation: with 60 bytes left, at
    // most 10 lines are accepted.
    o.lines.resize(static_cast<size_t>(lines));
    for (ConversationLine& line : o.lines) {
        int32_t length = 0;
        if (!r.Value(line.value) || !r.Value(length)) return Fail(error, "line cut short");
        if (length < 0 || static_cast<size_t>(length) > r.Left()) return Fail(error, "bad line length");
        // The length has been checked against the bytes left before this allocation. A length of 0
        // gives an empty line, not an error.
        line.text.assign(static_cast<size_t>(length), '\0');
        if (!r.Take(line.text.data(), line.text.size())) return Fail(error, "line cut short");
        // A zero byte inside would cut the shown text short: the text ends there.
        line.text.resize(strnlen(line.text.c_str(), line.text.size()));
    }
    return true;
}

bool ReadConversation(Reader& r, ConversationData& c, std::string* error) {
    int32_t options = 0;
    uint8_t area[kConversationConditionArea];
    uint8_t conditions = 0;
    if (!r.Take(c.name, sizeof c.name) || !r.Value(c.number) || !r.Value(options) || !r.Value(c.redirectFlag) ||
        !r.Value(c.redirectNumber) || !r.Take(area, sizeof area) || !r.Value(c.carried) || !r.Value(conditions))
        return Fail(error, "conversation cut short");
    c.name[kConversationNameBytes - 1] = 0;
    if (options < 0 || options > kMaxConversationOptions) return Fail(error, "bad option count");
    if (conditions > kMaxConversationConditions) return Fail(error, "bad condition count");
    // The condition area has a fixed size and was read whole; only its first slots, as many as the
    // count says, are decoded. The limit checked above keeps the slot offsets below inside the
    // area.
    c.conditions.resize(conditions);
    for (int i = 0; i < conditions; ++i) {
        // Within a slot, byte 0 is the kind, bytes 1 to 30 the name, then number, flag and join at
        // 31, 32 and 33. The number is a single byte, so a condition can name only conversations 0
        // to 255.
        const uint8_t* p = area + i * kConversationConditionBytes;
        ConversationCondition& k = c.conditions[static_cast<size_t>(i)];
        k.kind = p[0];
        std::memcpy(k.name, p + 1, sizeof k.name);
        k.name[kConversationNameBytes - 1] = 0;
        k.number = p[31];
        k.flag = p[32];
        k.join = p[33];
    }
    c.options.resize(static_cast<size_t>(options));
    for (ConversationOption& o : c.options)
        if (!ReadOption(r, o, error)) return false;
    return true;
}

// The counterpart of Reader::Value: appends the value's bytes as they lie in memory.
template <class T> void Put(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

std::string Key(const char* name) { return std::string(name, strnlen(name, kConversationNameBytes)); }

ConversationScript g_serverScript;

}  // namespace

void ConversationScript::Clear() {
    conversations_.clear();
    index_.clear();
}

// The old contents go first, so after a refusal the script is empty, not left as it was. error may
// be null.
bool ConversationScript::Parse(const void* bytes, size_t size, std::string* error) {
    Clear();
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Eight bytes are the leading four and the closing count; the check also keeps size - 8 below
    // from wrapping.
    if (!p || size < 8) return Fail(error, "script too short");
    int32_t count = 0;
    std::memcpy(&count, p + size - 4, 4);
    Reader r(p + 4, size - 8);
    // Every conversation takes at least its 381-byte head.
    if (count < 0 || static_cast<size_t>(count) > (size - 8) / 381) return Fail(error, "bad conversation count");
    // Built aside, so a failure halfway leaves no partly read conversations in the script.
    std::vector<ConversationData> all(static_cast<size_t>(count));
    for (ConversationData& c : all)
        if (!ReadConversation(r, c, error)) return false;
    if (r.Left() != 0) return Fail(error, "bytes after the last conversation");
    conversations_ = std::move(all);
    // The index holds positions, not pointers, so a copied script looks up its own conversations.
    for (size_t i = 0; i < conversations_.size(); ++i)
        index_.emplace(std::make_pair(Key(conversations_[i].name), conversations_[i].number), i);
    return true;
}

// The pointer leads into this script's storage and does not outlive its next Clear, Parse or
// assignment.
const ConversationData* ConversationScript::Find(const char* name, int32_t number) const {
    if (!name) return nullptr;
    const auto it = index_.find({Key(name), number});
    return it == index_.end() ? nullptr : &conversations_[it->second];
}

// An empty list gives eight zero bytes, four of head and a count of 0, which Parse accepts as a
// script without conversations.
std::vector<uint8_t> ConversationScript::Serialise(const std::vector<ConversationData>& conversations) {
    std::vector<uint8_t> out(4, 0);
    for (const ConversationData& c : conversations) {
        out.insert(out.end(), c.name, c.name + kConversationNameBytes);
        Put(out, c.number);
        Put(out, static_cast<int32_t>(c.options.size()));
        Put(out, c.redirectFlag);
        Put(out, c.redirectNumber);
        uint8_t area[kConversationConditionArea] = {};
        for (size_t i = 0; i < c.conditions.size() && i < kMaxConversationConditions; ++i) {
            // Unused slots stay zero and the area is written at full size, which keeps the fields
            // after it at a fixed distance from the conversation's start.
            uint8_t* q = area + i * kConversationConditionBytes;
            const ConversationCondition& k = c.conditions[i];
            q[0] = k.kind;
            std::memcpy(q + 1, k.name, kConversationNameBytes);
            q[31] = k.number;
            q[32] = k.flag;
            q[33] = k.join;
        }
        out.insert(out.end(), area, area + sizeof area);
        Put(out, c.carried);
        Put(out, static_cast<uint8_t>(c.conditions.size()));
        for (const ConversationOption& o : c.options) {
            out.insert(out.end(), o.label, o.label + kConversationNameBytes);
            Put(out, o.open);
            Put(out, o.kind);
            out.insert(out.end(), o.plus, o.plus + kMaxConversationOptions);
            out.insert(out.end(), o.minus, o.minus + kMaxConversationOptions);
            Put(out, static_cast<int32_t>(o.lines.size()));
            for (const ConversationLine& line : o.lines) {
                Put(out, line.value);
                Put(out, static_cast<int32_t>(line.text.size()));
                out.insert(out.end(), line.text.begin(), line.text.end());
            }
        }
    }
    Put(out, static_cast<int32_t>(conversations.size()));
    return out;
}

const ConversationScript& ServerConversationScript() { return g_serverScript; }
void ClearServerConversationScript() { g_serverScript.Clear(); }
void SetServerConversationScript(const ConversationScript& script) { g_serverScript = script; }

void LoadServerConversationScript() {
    g_serverScript.Clear();
    const uint32_t id = ResourceId(kArchiveLanguage, kConversationScriptEntry);
    if (!DREXL_IsStarted() || !DREXL_ResourceExists(id)) return;
    const int32_t size = DREXL_ResourceSize(id);
    const void* data = DREXL_RequestResource(id);
    std::string error;
    if (data && size > 0 && !g_serverScript.Parse(data, static_cast<size_t>(size), &error))
        NetLog("conversation script refused: %s", error.c_str());
    // The resource can be given back here because Parse copied all it needs, texts included.
    if (data) DREXL_UnRequest(data);
}
