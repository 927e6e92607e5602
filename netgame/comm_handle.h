#pragma once
// COMM_HANDLE: a message pipe of an outgoing and an incoming byte queue over one link (a TCP
// slot or an endpoint of the in-process link). Messages are queued field by field and sent as
// one framed packet per flush; received packets are checked and their payload queued for the
// message readers.
//
// Every read of the incoming queue goes through the handle's sticky overrun flag: reading
// more than is queued gives zeros and sets the flag, and a message reader that finds it set
// drops the peer (EndPeerMessage).
#include <cstdint>

#include "foundation/bitpacker.h"
#include "netgame/byte_queue.h"
#include "netgame/packet.h"
#include "netgame/sockets.h"

// Link kinds (the high half of the link word).
constexpr int32_t kLinkTcp = 0x20000;
constexpr int32_t kLinkInProcess = 0x40000;

// Incremented by the client frame each time it sends its control record; handles use it only
// to split their receive statistics into frames.
extern uint8_t ControlFrameCounter;
// Bits produced by the bit-packed encoders since the loops last cleared it.
extern int32_t EncodedBitCount;

struct COMM_HANDLE {
    ByteQueue outgoing;
    ByteQueue incoming;
    int32_t link = -1;            // kind in the high half, slot or endpoint in the low half
    int32_t bytesThisFrame = 0;   // payload bytes received during frame frameNumber
    int32_t bytesLastFrame = 0;   // payload bytes received during the frame before it
    int32_t frameNumber = 0;
    uint16_t receiveBlock = 0;    // cache handle: a packet's payload is assembled here
    uint16_t sendBlock = 0;       // cache handle: a packet is built here
    uint8_t header[kPacketHeaderSize] = {};
    int32_t received = 0;         // bytes of the header, then of the payload, received so far
    int32_t headerComplete = 0;
    uint8_t overrun = 0;          // sticky: a read ran past the queued bytes
    uint8_t linkBroken = 0;       // sticky: framing failed, every later Suck answers -1
    // A remote peer's handle on the server side: a full outgoing queue sets outputOverflow
    // (sticky; nothing more is sent on the link, the owner drops the peer) instead of being
    // fatal, since a stranger's requests can fill it.
    uint8_t peerOutput = 0;
    uint8_t outputOverflow = 0;

    // Open a server side (kind, port) or a client side (kind, address); 0, or -1 with nothing
    // left allocated.
    int OpenServer(int32_t kind, uint16_t port);
    int OpenClient(int32_t kind, const ConnectAddress& address);
    // Take a waiting connection on a listening TCP link: 0, or -1 when accepting failed.
    int Accept();
    // Free the queues and blocks and close the link; 0, or -1 when there was no link to close.
    int Close();
    // As Close, for a link that never got past waiting.
    int CloseWaiting();
    // The link's state bits; with queuedOnly bit 0x20 means message bytes wait to be read.
    int32_t GetState(int queuedOnly);
    // The link kind (kLinkTcp, kLinkInProcess).
    int32_t GetLinkKind() const { return link & ~0xFFFF; }

    // Queue bytes for the next packet. A full queue is fatal for our own links (our own
    // messages must fit) and flags outputOverflow on a peer's. 0.
    int Send(const void* bytes, int32_t n);
    int SendByte(uint8_t byte) {
        if (outgoing.PutByte(byte) != 0) SendOverflow("Error 312: Comm Queue overflow", "COMM_HANDLE::SendByte()");
        return 0;
    }
    void SendOverflow(const char* message, const char* function);
    // Read n bytes: when fewer are queued the destination is zeroed, nothing is taken and the
    // overrun flag is set. 0.
    int Receive(void* destination, int32_t n);
    // The next byte; 0 and the overrun flag when the queue is empty.
    uint8_t ReceiveByte();
    // The next byte without taking it, or -1 when the queue is empty.
    int PeekByte() const { return incoming.PeekByte(); }

    // Send the queued messages as one packet: 0 (also when nothing was queued), -1 when the
    // link refused it or has no room now (the messages then stay queued for a later flush).
    // A TCP link never waits: bytes the socket does not take stay pending in the socket layer.
    int Flush(int exactLength);
    // Receive at most one packet: 1 payload queued, 0 no whole packet yet, -1 broken link.
    int Suck();

    // Clear a TCP slot's send and receive failure bits.
    void ClearErrors();
    // The peer's IPv4 address of a TCP link; 0.
    int GetPeerAddress(uint32_t* out) const;
    // True when the reader has fallen two frames' worth of traffic behind.
    bool IsBehind() const;

    // The sticky overrun flag, set by reads past the queue and by decoders that find a field
    // impossible.
    bool Overrun() const { return overrun != 0; }
    void FlagOverrun() { overrun = 1; }
    void ClearOverrun() { overrun = 0; }
};

// Lets a bit packer read a handle's incoming queue (BitPacker::AttachHandle), byte by byte
// through the handle's overrun flag.
class CommHandleSource final : public BitSource {
public:
    explicit CommHandleSource(COMM_HANDLE& handle) : handle_(handle) {}
    uint8_t ReceiveByte() override { return handle_.ReceiveByte(); }

private:
    COMM_HANDLE& handle_;
};

// After reading one message from a peer: true when it was read whole. When the overrun flag is
// set, log the drop of the peer (who names it) and answer false: the caller drops the peer.
bool EndPeerMessage(COMM_HANDLE& handle, int kind, const char* who);
