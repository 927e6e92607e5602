#pragma once
// Shared pieces of the tests that log clients in through the client entry: the host settings,
// the training home base, the entry server, a login record and its message, and a client on
// loopback TCP accepted by the host's listening slot.
#include <cstdint>
#include <functional>

#include "netgame/comm_handle.h"
#include "netgame/records/records.h"
#include "netgame/tests/support_net.h"
#include "universe/services.h"

class EntryTest : public NetTest {
protected:
    // A hosting game of the type: eight players, not dedicated, any free port.
    static void SetHostSettings(int32_t gameType);
    // The training home base of career 7: a base (id 115, model 5702) at 2,000,000 units on x,
    // owned by a character of career 7 in state 3.
    static GalObj* MakeHomeBase();
    // Eight client slots, the server hooks reset, the client entry installed, no entry services.
    static void StartEntryServer();
    // Frees the slots and resets the hooks and entry services.
    static void StopEntryServer();
    // A login of the first preset design, 1000 in money, no team, the password scrambled.
    static LoginRecord MakeLoginRecord(const char* player, const char* ship, const char* password);
    // Scrambles the login's password again with a salt chosen so that bytes 0, 3 and 7 of the
    // scramble are zero (offset 1023); a fatal failure when they are not.
    static void ScrambleWithZeros(LoginRecord& login, const char* password);
    // Message 15: the version, the record and the chosen password if one follows; flushed.
    static void SendLoginMessage(COMM_HANDLE& h, const LoginRecord& l, const char* chosenPassword, uint8_t version);
    // Opens the host's listening slot and connects the client to it over loopback TCP, running
    // frames until the slot is connected. The slot, or -1 when none listened.
    static int ConnectTcpClient(COMM_HANDLE& client, const std::function<void()>& frame);
};
