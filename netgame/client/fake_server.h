#pragma once
// The local stand-in for a base's server: while the ship manager runs without a game, the
// client storage's requests go into a queue, and Serve answers them with the free-shop values
// (every item in stock and free, 2,000,000,000 credits) from the design being customised. With
// fake mode off the same wrappers use the client link and the message codec.
#include <cstdint>

#include "netgame/byte_queue.h"

struct BayRecord;
struct CompactGadgetEntry;
struct StoredShipEntry;
struct NameRecord;
struct HullStock;

constexpr int kFakeQueueBytes = 10240;

namespace FakeServer {

void Start();
void Stop();
bool IsOn();

// To the server: the client link with the codec, or the to-server queue.
void SendByte(uint8_t value);
void SendInt(int32_t value);
void SendBlock(const void* bytes, int n);
void SendGadget(const CompactGadgetEntry& entry);

// From the server: the client link with the codec, or the to-client queue. A short read gives
// zeros and false (on the link the handle is flagged as overrun).
bool ReceiveByte(uint8_t& value);
bool ReceiveInt(int32_t& value);
bool ReceiveBlock(void* bytes, int n);
bool ReceiveGadget(CompactGadgetEntry& entry);
bool ReceiveBay(BayRecord& bay);
bool ReceiveStoredShip(StoredShipEntry& entry);
bool ReceiveNameRecord(NameRecord& record);
bool ReceiveHullStock(HullStock& record);

// Answers every queued request, then applies the answers to the client storage. 0, or -1 when
// a request or an answer had a signal the fake server does not know (the rest is dropped).
int Serve();

// For tests: the queues.
ByteQueue& ToServer();
ByteQueue& ToClient();

}  // namespace FakeServer
