/*
 * Carries messages between two peers as checked packets, over TCP or over a pair of rings inside
 * the process. Send collects bytes in the outgoing queue, and Flush turns what is there into one
 * packet. Suck gathers one packet from the link, possibly over several calls, verifies it and
 * appends its message to the incoming queue, from which Receive reads. Trouble is kept in lasting
 * flags: overrun for reading too far, linkBroken for a bad incoming stream, outputOverflow for a
 * cut outgoing one.
 */
#include "netgame/comm_handle.h"

#include <cstring>

#include "foundation/drexl.h"
#include "flight/services.h"
#include "foundation/errors.h"
#include "netgame/inprocess_link.h"
#include "netgame/net_log.h"

// Handles compare this with their own frameNumber for equality only, so the wrap from 255 to 0
// counts as a new frame like any other step.
uint8_t ControlFrameCounter = 0;
int32_t EncodedBitCount = 0;

namespace {

// Flush builds the header and payload in one piece, so the block needs the header's bytes on top
// of a queue's worth.
constexpr int32_t kSendBlockSize = kCommQueueSize + kPacketHeaderSize;

// A link number holds the kind in its high bits and the slot in its low 16; -1 marks a handle that
// is not open.
int LinkSlot(const COMM_HANDLE& h) { return h.link & 0xFFFF; }

// The sign test comes with the kind test because -1 has all bits set and names no endpoint.
// In-process slot 0 is the server and slot 1 the client.
LinkEndpoint* EndpointOf(const COMM_HANDLE& h) {
    if (h.GetLinkKind() != kLinkInProcess || h.link < 0) return nullptr;
    const int e = LinkSlot(h);
    return e <= 1 ? &GetInProcessLink().endpoints[e] : nullptr;
}

// Queues, blocks and counters of a handle being opened.
bool AllocateHandle(COMM_HANDLE& h) {
    h.outgoing = ByteQueue{};
    h.incoming = ByteQueue{};
    if (h.outgoing.Init(kCommQueueSize) != 0 || h.incoming.Init(kCommQueueSize) != 0) return false;
    void* r = DREXL_NewHandle(&h.receiveBlock, kCommQueueSize);
    if (!r) return false;
    // The block is let go at once; Flush and Suck request it again just while they use it.
    DREXL_UnRequest(r);
    void* s = DREXL_NewHandle(&h.sendBlock, kSendBlockSize);
    if (!s) return false;
    DREXL_UnRequest(s);
    h.bytesThisFrame = h.bytesLastFrame = 0;
    h.received = h.headerComplete = 0;
    h.header[0] = 0;
    h.frameNumber = ControlFrameCounter;
    h.overrun = h.linkBroken = 0;
    h.peerOutput = h.outputOverflow = 0;
    return true;
}

// Zeroing the block handles makes a second call skip them, so a failed open and a later Close do
// not free a block twice.
void FreeHandle(COMM_HANDLE& h) {
    h.outgoing.Free();
    h.incoming.Free();
    if (h.receiveBlock) DREXL_FreeHandle(h.receiveBlock);
    if (h.sendBlock) DREXL_FreeHandle(h.sendBlock);
    h.receiveBlock = h.sendBlock = 0;
}

int FailOpen(COMM_HANDLE& h) {
    FreeHandle(h);
    h.link = -1;
    return -1;
}

// Resets both ends together, because each ring is shared by them: when one side closes, the other
// finds itself disconnected.
void FreeRings() {
    InProcessLink& link = GetInProcessLink();
    link.ringA.Free();
    link.ringB.Free();
    for (LinkEndpoint& e : link.endpoints) e = LinkEndpoint{};
}

// Bytes the link can give now into dst (at most n): TCP one receive, in-process what the ring
// holds.
int ReadLink(COMM_HANDLE& h, uint8_t* dst, int n) {
    if (h.GetLinkKind() == kLinkTcp) return ReceiveTcpData(LinkSlot(h), dst, n);
    LinkEndpoint* e = EndpointOf(h);
    if (!e || !e->receiveRing || !e->receiveRing->buffer) return 0;
    const int take = n < e->receiveRing->Count() ? n : e->receiveRing->Count();
    e->receiveRing->Get(dst, take);
    // Taking bytes may have emptied the ring, and the endpoints' data-waiting bits have to follow,
    // since Suck decides by them.
    RefreshInProcessDataBits();
    return take;
}

}  // namespace

int COMM_HANDLE::OpenServer(int32_t kind, uint16_t port) {
    link = -1;
    // Cleared before the allocation, because FailOpen frees any non-zero block and the allocation
    // can fail before it has set them.
    receiveBlock = sendBlock = 0;
    if (!AllocateHandle(*this)) return FailOpen(*this);
    if (kind == kLinkTcp) {
        const int s = OpenTcpListenSlot(port);
        if (s < 0) return FailOpen(*this);
        link = kLinkTcp | s;
        // From here on an overflow of the outgoing queue marks this handle instead of ending in
        // FatalError, so one slow peer does not stop the server.
        peerOutput = 1;
        return 0;
    }
    if (kind == kLinkInProcess) {
        LinkEndpoint& server = GetInProcessLink().endpoints[0];
        if (server.state != 0) return FailOpen(*this);
        server.state = kLinkListening;
        link = kLinkInProcess;
        return 0;
    }
    return FailOpen(*this);
}

int COMM_HANDLE::OpenClient(int32_t kind, const ConnectAddress& address) {
    link = -1;
    receiveBlock = sendBlock = 0;
    if (!AllocateHandle(*this)) return FailOpen(*this);
    if (kind == kLinkTcp) {
        const int s = OpenTcpConnection(address);
        if (s < 0) return FailOpen(*this);
        link = kLinkTcp | s;
        return 0;
    }
    if (kind == kLinkInProcess) {
        InProcessLink& l = GetInProcessLink();
        // The server must have opened first and still be listening, and the client's end must be
        // free, so the link serves one pair at a time.
        if (l.endpoints[1].state != 0 || !(l.endpoints[0].state & kLinkListening)) return FailOpen(*this);
        if (l.ringA.Init(kCommQueueSize) != 0 || l.ringB.Init(kCommQueueSize) != 0) {
            l.ringA.Free();
            l.ringB.Free();
            return FailOpen(*this);
        }
        // The rings are crossed: the one an end sends into is the one its partner receives from.
        // Both ends count as connected at once, which is why Accept has nothing to do for this
        // kind.
        l.endpoints[0] = LinkEndpoint{kLinkConnected, &l.ringB, &l.ringA};
        l.endpoints[1] = LinkEndpoint{kLinkConnected, &l.ringA, &l.ringB};
        link = kLinkInProcess | 1;
        return 0;
    }
    return FailOpen(*this);
}

int COMM_HANDLE::Accept() {
    if (GetLinkKind() == kLinkTcp && link >= 0) return AcceptTcpConnection(LinkSlot(*this));
    if (GetLinkKind() == kLinkInProcess && link >= 0) return 0;
    return -1;
}

int COMM_HANDLE::Close() {
    FreeHandle(*this);
    int result = -1;
    if (GetLinkKind() == kLinkTcp && link >= 0) {
        result = CloseTcpListenSlot(LinkSlot(*this));
    } else if (LinkEndpoint* e = EndpointOf(*this)) {
        if (e->state & kLinkConnected) {
            FreeRings();
            result = 0;
        } else if (LinkSlot(*this) == 0 && e->state == kLinkListening) {
            // A server side that never got its client frees the link for the next game.
            e->state = 0;
        }
    }
    // Cleared last, since the steps above still need the link to find the slot or endpoint.
    link = -1;
    return result;
}

// Unlike Close, this leaves a connected in-process pair and its rings alone; it withdraws just a
// server end that is still listening.
int COMM_HANDLE::CloseWaiting() {
    FreeHandle(*this);
    int result = -1;
    if (GetLinkKind() == kLinkTcp && link >= 0) {
        result = CloseTcpSlot(LinkSlot(*this));
    } else if (LinkEndpoint* e = EndpointOf(*this)) {
        if (LinkSlot(*this) == 0 && e->state == kLinkListening) e->state = 0;
        result = 0;
    }
    link = -1;
    return result;
}

int32_t COMM_HANDLE::GetState(int queuedOnly) {
    int32_t state = 0;
    if (GetLinkKind() == kLinkTcp && link >= 0)
        state = GetTcpSlotState(LinkSlot(*this), queuedOnly == 0);
    else if (const LinkEndpoint* e = EndpointOf(*this))
        state = e->state;
    // Replaces the link's own data bit with whether received messages are already queued, so bytes
    // still on the link do not count.
    if (queuedOnly) {
        state &= ~kLinkDataWaiting;
        if (incoming.Count() > 0) state |= kLinkDataWaiting;
    }
    return state;
}

int COMM_HANDLE::Send(const void* bytes, int32_t n) {
    // The answer is 0 even after an overflow; a handle with peerOutput set shows it later, when
    // Flush returns -1.
    if (outgoing.Put(bytes, n) != 0) SendOverflow("Error 308: Comm Queue overflow", "COMM_HANDLE::Send()");
    return 0;
}

void COMM_HANDLE::SendOverflow(const char* message, const char* function) {
    if (!peerOutput) FatalError(message, function);
    outputOverflow = 1;  // the owner drops the peer and logs it
}

int COMM_HANDLE::Receive(void* destination, int32_t n) {
    if (n <= 0) return 0;
    // After the first short read the later ones give zeros too, even if more bytes arrive, so a
    // decoder never works on leftover memory or picks up in the middle of a message.
    if (overrun || incoming.Get(destination, n) != 0) {
        std::memset(destination, 0, static_cast<size_t>(n));
        overrun = 1;
    }
    return 0;
}

uint8_t COMM_HANDLE::ReceiveByte() {
    if (overrun || incoming.Count() <= 0) {
        overrun = 1;
        return 0;
    }
    return incoming.GetByte();
}

int COMM_HANDLE::Flush(int exactLength) {
    ProfileSection section(2);
    const bool tcp = GetLinkKind() == kLinkTcp && link >= 0;
    // Whatever an earlier flush left pending goes first, every frame, without waiting.
    if (tcp && PumpTcpSend(LinkSlot(*this)) != 0) return -1;
    // A queue that overflowed holds a cut message: it is never sent.
    if (outputOverflow) return -1;
    const int32_t n = outgoing.Count();
    if (n == 0) return 0;
    if (exactLength && n > 255) return -1;
    LinkEndpoint* endpoint = EndpointOf(*this);
    const int units = (n + 63) / 64;
    // Normal packets are padded with zeros to a multiple of 64: 100 message bytes travel as 128.
    // Exact ones go unpadded and are limited to 255 bytes.
    const int wire = exactLength ? n : units * 64;
    if (tcp && TcpSendRoom(LinkSlot(*this)) < wire + kPacketHeaderSize) return -1;  // kept for a later flush
    if (endpoint && (endpoint->state & kLinkConnected) && endpoint->sendRing) {
        // A ring holds one byte less than its size, so the free room is counted from size - 1.
        const int32_t room = endpoint->sendRing->size - 1 - endpoint->sendRing->Count();
        if (wire + kPacketHeaderSize > room) {
            if (wire + kPacketHeaderSize < endpoint->sendRing->size) {
                // The peer has not read what it was sent: keep the messages for the next flush.
                NetLog("in-process ring full: %d bytes wait, packet of %d bytes kept", endpoint->sendRing->Count(),
                       wire + kPacketHeaderSize);
                return -1;
            }
            NetLog("packet of %d bytes cannot cross the in-process link: dropped", wire + kPacketHeaderSize);
            // A packet too large even for an empty ring would block each later flush, so it is
            // given up instead of kept.
            outgoing.Clear();
            return -1;
        }
    }
    uint8_t* block = static_cast<uint8_t*>(DREXL_RequestHandle(sendBlock, kDrexlMustExist));
    // This takes the messages out of the queue and a failed send does not put them back, so the
    // checks for room have to come before it.
    outgoing.Get(block + kPacketHeaderSize, n);
    std::memset(block + kPacketHeaderSize + n, 0, static_cast<size_t>(wire - n));
    BuildPacketHeader(block, block + kPacketHeaderSize, n, exactLength != 0);
    int result = -1;
    if (tcp) {
        result = SendTcpData(LinkSlot(*this), block, wire + kPacketHeaderSize);
    } else if (endpoint && (endpoint->state & kLinkConnected) && endpoint->sendRing) {
        result = endpoint->sendRing->Put(block, wire + kPacketHeaderSize);
        RefreshInProcessDataBits();
    }
    DREXL_UnRequest(block);
    if (result == 0) LinkBytesSent += uint32_t(wire + kPacketHeaderSize);
    return result == 0 ? 0 : -1;
}

// Answers 1 when a packet was queued, 0 when more bytes are needed and -1 once the link is broken.
// It handles at most one packet a call, so a caller that wants everything waiting repeats it while
// it answers 1.
int COMM_HANDLE::Suck() {
    if (linkBroken) return -1;
    ProfileSection section(2);
    bool waiting = false;
    if (GetLinkKind() == kLinkTcp && link >= 0)
        waiting = (GetTcpSlotState(LinkSlot(*this), true) & kLinkDataWaiting) != 0;
    else if (const LinkEndpoint* e = EndpointOf(*this))
        waiting = (e->state & kLinkDataWaiting) != 0;
    if (!waiting) return 0;

    if (!headerComplete) {
        // received counts bytes of the current part, first the header and then the payload, so a
        // packet cut anywhere resumes on the next call.
        received += ReadLink(*this, header + received, kPacketHeaderSize - received);
        if (received < kPacketHeaderSize) return 0;
        if (PacketPayloadLength(header) < 0) {
            // Packet borders are known just from the headers, so after a bad one there is no place
            // to pick up the stream again.
            linkBroken = 1;
            NetLog("bad packet header %02X %02X %02X %02X %02X on link %X", header[0], header[1], header[2],
                   header[3], header[4], link);
            return -1;
        }
        headerComplete = 1;
        received = 0;
    }
    const int wire = PacketPayloadLength(header);
    uint8_t* block = static_cast<uint8_t*>(DREXL_RequestHandle(receiveBlock, kDrexlMustExist));
    received += ReadLink(*this, block + received, wire - received);
    if (received < wire) {
        DREXL_UnRequest(block);
        return 0;
    }
    // The checksum is tested over the payload as sent, padding included; afterwards just the
    // message's own length is queued. Each way out from here must release the block.
    if (!IsPacketChecksumGood(header, block, wire)) {
        DREXL_UnRequest(block);
        linkBroken = 1;
        NetLog("packet checksum mismatch on link %X", link);
        return -1;
    }
    const int n = PacketMessageLength(header);
    if (incoming.Put(block, n) != 0) {
        // The peer sends faster than its messages are read: the link cannot go on.
        DREXL_UnRequest(block);
        linkBroken = 1;
        NetLog("incoming queue full on link %X: %d bytes queued, packet of %d refused", link, incoming.Count(), n);
        return -1;
    }
    // The first packet of a new frame moves the running count to bytesLastFrame. Frames without a
    // packet are skipped, so that is the last frame in which something arrived. Padding and
    // headers are not counted.
    if (frameNumber == ControlFrameCounter) {
        bytesThisFrame += n;
    } else {
        bytesLastFrame = bytesThisFrame;
        bytesThisFrame = n;
        frameNumber = ControlFrameCounter;
    }
    received = 0;
    headerComplete = 0;
    header[0] = 0;
    DREXL_UnRequest(block);
    return 1;
}

void COMM_HANDLE::ClearErrors() {
    if (GetLinkKind() == kLinkTcp && link >= 0) ClearTcpSlotErrors(LinkSlot(*this));
}

// For a link other than TCP the answer is 0 and out is left as it was.
int COMM_HANDLE::GetPeerAddress(uint32_t* out) const {
    if (GetLinkKind() == kLinkTcp && link >= 0) return GetTcpPeerAddress(LinkSlot(*this), out);
    return 0;
}

// True when the unread bytes are at least as many as arrived in the two latest receiving frames, a
// sign that reading lags behind arrival.
bool COMM_HANDLE::IsBehind() const { return incoming.Count() >= bytesThisFrame + bytesLastFrame; }

// Meant to be called after a message has been decoded, when the lasting overrun flag covers all
// its reads. It just logs and answers false; dropping the peer is up to the caller.
bool EndPeerMessage(COMM_HANDLE& handle, int kind, const char* who) {
    if (!handle.Overrun()) return true;
    NetLog("dropping %s: message %d is malformed (read past its data)", who ? who : "peer", kind);
    return false;
}
