// libFuzzer entry point: arbitrary bytes arriving on a link, in arbitrary pieces, through the
// packet assembly of a message pipe.
#include <cstddef>
#include <cstdint>

#include "foundation/drexl.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"
#include "netgame/inprocess_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DREXL_IsStarted() && DREXL_Init(1024, 65536, 256, nullptr) != 0) return 0;
    SetNetLogSink([](const std::string&) {});  // broken links are expected here
    COMM_HANDLE server, client;
    if (server.OpenServer(kLinkInProcess, 0) != 0) return 0;
    if (client.OpenClient(kLinkInProcess, ConnectAddress{0, 0, 0}) != 0) {
        server.Close();
        return 0;
    }
    // The first byte sets the piece size, so that headers and payloads arrive split.
    const size_t piece = size ? (data[0] % 64) + 1 : 1;
    ByteQueue& ring = GetInProcessLink().ringA;
    size_t at = size ? 1 : 0;
    int result = 0;
    while (at < size && result >= 0) {
        size_t n = size - at < piece ? size - at : piece;
        const int32_t room = ring.size - 1 - ring.Count();
        if (static_cast<int32_t>(n) > room) n = static_cast<size_t>(room);
        if (n == 0 && ring.Count() == 0) break;
        if (n) ring.Put(data + at, static_cast<int32_t>(n));
        at += n;
        RefreshInProcessDataBits();
        while ((result = server.Suck()) == 1) {
            // Read everything a packet delivered, as a message reader would.
            while (server.GetState(1) & kLinkDataWaiting) server.ReceiveByte();
        }
    }
    client.Close();
    server.Close();
    return 0;
}
