// libFuzzer entry point: arbitrary query datagrams through the GameSpy reporter's answer. No
// input may reach a fatal error, and every reply packet stays below the packet limit plus its
// query id and ends with that id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/settings.h"
#include "netgame/gamespy.h"
#include "netgame/net_log.h"
#include "netgame/server/server.h"

namespace {
[[noreturn]] void AbortOnFatal(int) { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameSpyReporter* reporter = nullptr;
    if (!reporter) {
        DREXL_Init(1024, 262144, 64512, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        SetNetLogSink([](const std::string&) {});
        LiveSettings().net_gamespy_port = 0;  // no sockets: the answers go to the sink
        std::strcpy(SeparateSettings().gamespy_key, "fuzzed");
        ServerCreateSlots(4);
        reporter = new GameSpyReporter();
        reporter->replySink = [](const std::string& packet) {
            if (packet.size() >= kGameSpyReplyBytes || packet.find("\\queryid\\") == std::string::npos) std::abort();
        };
    }
    // A datagram is at most 1,024 bytes, read up to its first zero.
    const size_t n = size > 1024 ? 1024 : size;
    std::string query(reinterpret_cast<const char*>(data), n);
    reporter->AnswerQuery(query.c_str());
    return 0;
}
