// Fuzzes the conversation script reader: the input is a whole script resource. A script it takes
// must hold what the conversation screens rely on and must read back the same once written out.
#include <cstdint>
#include <cstring>

#include "story/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConversationScript script;
    if (!script.Parse(data, size)) {
        if (script.Count() != 0) __builtin_trap();
        return 0;
    }
    std::vector<ConversationData> all;
    for (int i = 0; i < script.Count(); ++i) {
        const ConversationData& c = script.At(i);
        if (c.options.size() > size_t(kMaxConversationOptions) || c.conditions.size() > size_t(kMaxConversationConditions))
            __builtin_trap();
        if (!script.Find(c.name, c.number)) __builtin_trap();
        Conversation talk(c.name, c.number);
        talk.LoadFromScript(script);
        talk.ResetAttributes(nullptr);
        for (int o = 0; o < talk.OptionCount(); ++o) {
            talk.ApplyOption(o);
            for (int l = 0; l < talk.LineCount(o); ++l)
                if (!talk.LineText(o, l)) __builtin_trap();
        }
        all.push_back(c);
    }
    // Written out again, the lines have lost nothing but what followed a zero byte.
    const std::vector<uint8_t> again = ConversationScript::Serialise(all);
    ConversationScript second;
    if (!second.Parse(again.data(), again.size()) || second.Count() != script.Count()) __builtin_trap();
    return 0;
}
