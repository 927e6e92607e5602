#pragma once
// The message kinds of the game protocol, named once for the server and the client, and the
// per-kind facts that both sides must agree on. A message is its kind byte and that kind's
// fields.
#include <array>
#include <cstddef>
#include <cstdint>

// Client-to-server kinds named by the frame and the connect handshake.
enum ClientMessageKind : uint8_t {
    kCmControl = 1, kCmLogin = 15, kCmResync = 16, kCmPing = 19, kCmLeave = 27, kCmServerInfo = 40,
    kCmFundsAsk = 50, kCmFundsReport = 51,
};

// Server-to-client kinds named by the server frame, replication and the client.
enum ServerMessageKind : uint8_t {
    kSmOwnShip = 2, kSmObjectState = 5, kSmTarget = 6, kSmObjectGone = 7, kSmObjectDied = 9, kSmShipHit = 12,
    kSmEndOfFrame = 14, kSmSendControl = 16, kSmReset = 17, kSmPing = 19, kSmNextControl = 24,
    kSmGoodbye = 27, kSmOpenPersonal = 43, kSmOpenMenu = 44, kSmFunds = 50, kSmDeath = 57, kSmStatistics = 120, kSmCargoScan = 131,
    kSmFlushModels = 133, kSmFrameRate = 148, kSmSystems = 149, kSmModelState = 150,
};

namespace message_kinds {

// Server-to-client kinds that no client handler reads: the kind byte is the whole message and
// the client consumes it alone (0, 1 and every kind above 157 too).
constexpr std::array<bool, 256> MakeConsumedAlone() {
    std::array<bool, 256> t{};
    constexpr uint8_t kinds[] = {15, 21, 22, 23, 28, 29, 30, 31, 38, 39, 40, 46, 47, 49, 51, 58, 60, 61,
                                 64, 66, 67, 69, 70, 72, 73, 75, 76, 80, 82, 83, 84, 87, 92, 94, 95, 96,
                                 97, 98, 99, 100, 102, 104, 110, 115, 119, 121, 125, 126, 127, 128, 129,
                                 130, 132, 136, 137, 138, 139, 141, 146, 151, 153, 156};
    for (uint8_t k : kinds) t[k] = true;
    t[0] = t[1] = true;
    for (int k = 158; k < 256; ++k) t[static_cast<std::size_t>(k)] = true;
    return t;
}
inline constexpr std::array<bool, 256> kConsumedAlone = MakeConsumedAlone();

}  // namespace message_kinds

inline bool ServerKindIsConsumedAlone(uint8_t kind) { return message_kinds::kConsumedAlone[kind]; }

// Object kinds whose object-state messages end with an extra 16-bit word (the object's tail
// counter) when the kind table marks them with a replication option. Sender and receiver both
// read this.
inline constexpr bool ObjectKindHasCounterWord(uint8_t kind) {
    return kind == 15 || kind == 20 || kind == 52 || kind == 62;
}
