// libFuzzer entry point: arbitrary connect settings ("host[:port]") through the parser. No input
// may overrun the host field, and an accepted port is 1..65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netgame/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char host[8];
    uint16_t port = 0;
    if (ParseConnectAddress(text.c_str(), host, sizeof host, 4000, &port)) {
        if (port == 0 || std::strlen(host) >= sizeof host || host[0] == 0) std::abort();
    }
    return 0;
}
