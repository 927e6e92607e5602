#include "netgame/loops/lan_query.h"

#include <cstring>

#include "foundation/settings.h"
#include "netgame/sockets.h"

namespace {
constexpr char kQueryMark[] = "QuorvaneNetQuery";
constexpr char kReplyMark[] = "QuorvaneServerAK";
constexpr int kNameBytes = 41;
constexpr int kMaxDatagramsPerCall = 64;
}  // namespace

bool IsLanQuery(const uint8_t* datagram, int length) {
    return datagram && length >= kLanMarkBytes && std::memcmp(datagram, kQueryMark, kLanMarkBytes) == 0;
}

void BuildLanServerReply(uint8_t out[kLanServerReplyBytes]) {
    std::memset(out, 0, kLanServerReplyBytes);
    std::memcpy(out, kReplyMark, kLanMarkBytes);
    const SettingsBlock& s = LiveSettings();
    const size_t n = strnlen(s.net_server_name, kNameBytes - 1);
    std::memcpy(out + kLanMarkBytes, s.net_server_name, n);
    const uint16_t port = static_cast<uint16_t>(s.net_game_port);
    out[57] = static_cast<uint8_t>(port >> 8);
    out[58] = static_cast<uint8_t>(port & 0xFF);
}

int AnswerLanQuery(uint16_t port) {
    // Every waiting datagram is taken off the queue (empty and oversized ones too), at most a
    // bounded number per call so that a flood cannot hold the frame; only queries are answered.
    int answered = 0;
    for (int i = 0; i < kMaxDatagramsPerCall && IsUdpDataWaiting(port); ++i) {
        uint8_t datagram[kMaxDatagram];
        int length = 0;
        uint16_t fromPort = 0;
        uint32_t fromAddress = 0;
        if (ReceiveUdpDatagram(datagram, &length, port, &fromPort, &fromAddress) != 0) continue;
        if (!IsLanQuery(datagram, length)) continue;
        uint8_t reply[kLanServerReplyBytes];
        BuildLanServerReply(reply);
        SendUdpDatagram(reply, kLanServerReplyBytes, port, fromPort, fromAddress);
        ++answered;
    }
    return answered > 0 ? 1 : 0;
}
