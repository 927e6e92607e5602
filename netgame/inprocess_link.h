#pragma once
// The in-process link that joins a player's own client to the server in the same program:
// two rings (A client to server, B server to client) and two endpoints. Packets cross it
// framed exactly as on TCP.
#include <cstdint>

#include "netgame/byte_queue.h"

struct LinkEndpoint {
    int32_t state = 0;                 // link state bits (sockets.h)
    ByteQueue* sendRing = nullptr;     // endpoint 0: ring B; endpoint 1: ring A
    ByteQueue* receiveRing = nullptr;  // endpoint 0: ring A; endpoint 1: ring B
};

struct InProcessLink {
    ByteQueue ringA;  // client to server
    ByteQueue ringB;  // server to client
    LinkEndpoint endpoints[2];  // 0 server side, 1 client side
};

// The program's one in-process link.
InProcessLink& GetInProcessLink();
// Set each endpoint's data-waiting bit from its receive ring.
void RefreshInProcessDataBits();
