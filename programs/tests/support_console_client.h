#pragma once
// What the tests that join the real console server over loopback TCP share: the steps by which
// the program's own client joins (ping, the server description, the login) and its control
// records, on a client link.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/server_description.h"
#include "netgame/message_kinds.h"
#include "netgame/records/records.h"
#include "netgame/sockets.h"

namespace console_client {

// Waits up to `ms` for a packet; false when none came or the link closed.
inline bool WaitPacket(COMM_HANDLE& link, int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const int r = link.Suck();
        if (r > 0) return true;
        if (r < 0 || !(link.GetState(0) & kLinkConnected)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A ping answered, then the server description asked for and read.
inline bool Handshake(COMM_HANDLE& link) {
    link.SendByte(kCmPing);
    SendInt(link, 1);
    link.Flush(0);
    if (!WaitPacket(link, 3000) || link.ReceiveByte() != kSmPing) return false;
    link.incoming.Clear();
    link.SendByte(kCmServerInfo);
    SendString(link, "");
    link.Flush(0);
    ServerDescription d{};
    if (!WaitPacket(link, 3000) || ReadServerDescription(link, d, 0) != 0) return false;
    link.incoming.Clear();
    return true;
}

// The login of version 1: the name as player and ship, 1000 in money, no team or portrait, the
// hull kind given, and an empty password.
inline void SendLogin(COMM_HANDLE& link, const char* name, uint8_t hullKind = 0) {
    static LoginRecord login;
    std::memset(&login, 0, sizeof login);
    std::snprintf(login.shipName, sizeof login.shipName, "%s", name);
    std::snprintf(login.playerName, sizeof login.playerName, "%s", name);
    login.money = 1000;
    login.team = 0xFFFF;
    login.portrait = 0xFFFF;
    login.ship.hullKind = hullKind;
    link.SendByte(kCmLogin);
    link.SendByte(1);
    EncodeLoginRecord(link, login);
    SendString(link, "");
    link.Flush(0);
}

// A neutral control record.
inline void SendControl(COMM_HANDLE& link) {
    link.SendByte(kCmControl);
    EncodeControlRecord(link, NeutralControlRecord());
    link.Flush(0);
}

}  // namespace console_client
