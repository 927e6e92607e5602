#pragma once
// The answer to LAN server searches: a datagram on the game port that begins with
// "QuorvaneNetQuery" is answered with the 59-byte LanServerReply (the server's name and game
// port).
#include <cstdint>

constexpr int kLanServerReplyBytes = 59;
constexpr int kLanMarkBytes = 16;

// True when the datagram begins with the 16 characters of the query.
bool IsLanQuery(const uint8_t* datagram, int length);
// The reply: "QuorvaneServerAK", net_server_name in 41 bytes (40 characters and a zero), and
// the game port, most significant byte first.
void BuildLanServerReply(uint8_t out[kLanServerReplyBytes]);
// Takes one waiting datagram from the UDP socket of the port and answers it when it is a query:
// 1 answered, 0 nothing waited or it was no query.
int AnswerLanQuery(uint16_t port);
