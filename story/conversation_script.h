#pragma once
// The conversation script: what every NPC with a conversation may say. A script resource is a
// 4-byte header, the serialised conversations one after another and, as its last 4 bytes, their
// count. It is read once, every length and count checked, and indexed by (speaker name, number).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

constexpr int kConversationNameBytes = 30;
constexpr int kMaxConversationOptions = 32;
constexpr int kMaxConversationConditions = 9;
// Bytes of the condition area of a serialised conversation, and of one condition in it.
constexpr int kConversationConditionArea = 338;
constexpr int kConversationConditionBytes = 34;
// The language-archive entry holding the script.
constexpr uint32_t kConversationScriptEntry = 10178;

struct ConversationCondition {
    uint8_t kind = 0;  // 0 conversation completed, 1 story flag set
    char name[kConversationNameBytes] = {};
    uint8_t number = 0;
    uint8_t flag = 0;
    uint8_t join = 0;  // non-zero: AND with the next condition, zero: OR
};

struct ConversationLine {
    int16_t value = 0;  // voice value, 0 none
    std::string text;
};

struct ConversationOption {
    char label[kConversationNameBytes] = {};
    uint8_t open = 0;
    uint8_t kind = 0;
    uint8_t plus[kMaxConversationOptions] = {};
    uint8_t minus[kMaxConversationOptions] = {};
    std::vector<ConversationLine> lines;
};

struct ConversationData {
    char name[kConversationNameBytes] = {};
    int32_t number = 0;
    uint8_t redirectFlag = 0;
    uint8_t redirectNumber = 0;
    std::vector<ConversationCondition> conditions;
    uint16_t carried = 0;
    std::vector<ConversationOption> options;
};

class ConversationScript {
public:
    // Reads a whole resource; false (the script left empty, `error` saying why) when any length,
    // count or option does not fit, or bytes are left over.
    bool Parse(const void* bytes, size_t size, std::string* error = nullptr);
    // The conversation of this speaker and number, or null.
    const ConversationData* Find(const char* name, int32_t number) const;
    int Count() const { return static_cast<int>(conversations_.size()); }
    const ConversationData& At(int i) const { return conversations_[static_cast<size_t>(i)]; }
    void Clear();

    // Writes conversations in the resource's form (the data tools and tests compile with it).
    static std::vector<uint8_t> Serialise(const std::vector<ConversationData>& conversations);

private:
    std::vector<ConversationData> conversations_;
    std::map<std::pair<std::string, int32_t>, size_t> index_;
};

// The server's script, read from the archive when the story server starts (empty when the
// archive holds none or it is refused, with a log line).
const ConversationScript& ServerConversationScript();
void LoadServerConversationScript();
void ClearServerConversationScript();
// Tests and benchmarks put their own script in place.
void SetServerConversationScript(const ConversationScript& script);
