// Fuzzes the story code's readers of outside bytes: the keyed record table (a resource), the
// saved-game sections of news, tracking records and ship-name pools, and the asked name of a
// tracking message. The first byte picks the reader; the rest is its input.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "story/services.h"

namespace {

[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool hooked = false;
    if (!hooked) {
        SetFatalExitHook(&TrapOnFatal);
        hooked = true;
    }
    if (size < 1) return 0;
    const uint8_t pick = data[0] % 5;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    switch (pick) {
        case 0: {
            KeyedEntryList out;
            int32_t key = 0;
            if (n >= 8) std::memcpy(&key, body + 4, 4);
            const int r = LoadKeyedEntryList(body, n, key, out);
            if (r == 0 && out.entries.size() > n) __builtin_trap();
            break;
        }
        case 1: {
            NewsRecord record{};
            LoadNewsSection(body, n, record);
            break;
        }
        case 2: {
            trackingInfo info;
            if (LoadTrackingSection(body, n, info)) {
                TrackingLogEntry out[kTrackingRingSize];
                for (trackingRecord* r : info.Records())
                    if (GetTrackingLog(*r, out) > kTrackingRingSize) __builtin_trap();
                info.purge(static_cast<uint32_t>(n) * 1000);
            }
            break;
        }
        case 3:
            LoadShipNamePools(body, n);
            for (int p = 1; p <= 6; ++p) PickShipName(p);
            break;
        default: {
            uint8_t asked[kTrackingNameLength];
            std::memset(asked, 0xFF, sizeof asked);
            std::memcpy(asked, body, n < sizeof asked ? n : sizeof asked);
            trackingInfo info;
            const TrackingLogEntry e{1, "", "Dock", kTrackDock};
            info.addLog(reinterpret_cast<const char*>(asked), "", &e);
            const TrackingLogReply reply = BuildTrackingLogReply(info, asked, true, nullptr);
            if (std::strlen(reply.shipName) >= kTrackingNameLength) __builtin_trap();
            break;
        }
    }
    return 0;
}
