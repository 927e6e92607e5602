/*
 * Keeps TCP connections and UDP sockets in two fixed tables and moves bytes through them, so that
 * callers deal in slot numbers and local ports rather than socket handles. Socket events come in
 * as numbered messages, and TPCMessageProc turns them into state bits; the accept, send and
 * receive calls are then made by a caller that polls those bits. A port's listening socket wanders
 * between slots: a slot that accepts keeps it until the next OpenTcpListenSlot on that port takes
 * it over or a close passes it on. Outgoing bytes go through a per-slot pending buffer that
 * WritePending drains. The tables are plain globals without locking.
 */
#include "netgame/sockets.h"

#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/net.h"

// TPCMessageProc derives the slot from the message number alone, so both ranges have to agree:
// 1025 up to 1153 + 64 - 1 = 1216. Changing one side only stops the build.
static_assert(kMsgSocketAccept == plat::QM_SOCKET_FIRST && kMsgSocketConnect + kTcpSlotCount - 1 == plat::QM_SOCKET_LAST,
              "socket messages must match the message queue's socket range");

// Read at the moment a socket is bound, so a change affects sockets opened afterwards and not
// those already open.
uint32_t LocalBindAddress = 0;

namespace {

// One connection, one listening socket, or both at once after an accept. A slot can be in use with
// state 0: its peer closed, and it still has to be closed to free its handles.
struct TcpSlot {
    bool inUse = false;
    plat::SocketHandle connSocket = plat::kNoSocket;
    plat::SocketHandle listenSocket = plat::kNoSocket;
    uint32_t address = 0;  // peer (accepted) or server (connecting), network order
    uint16_t port = 0;
    int32_t state = 0;
    std::vector<uint8_t> pending;  // bytes handed to SendTcpData that the socket has not taken yet
    uint32_t stalledSince = 0;     // centiseconds: when pending last stopped moving
};

struct UdpSocketEntry {
    plat::SocketHandle socket = plat::kNoSocket;
    uint16_t localPort = 0;
    bool inUse = false;
};

TcpSlot g_slots[kTcpSlotCount];
UdpSocketEntry g_udp[kUdpSocketCount];

// Null for an index out of range as well as for a free slot, which lets the public functions take
// a stale number and do nothing.
TcpSlot* SlotAt(int slot) {
    if (slot < 0 || slot >= kTcpSlotCount || !g_slots[slot].inUse) return nullptr;
    return &g_slots[slot];
}

int FirstFreeSlot() {
    for (int i = 0; i < kTcpSlotCount; ++i)
        if (!g_slots[i].inUse) return i;
    return -1;
}

// Resets the record without closing anything, so the sockets must be closed or passed on first or
// their handles are lost. Pending bytes are dropped too.
void FreeSlot(int slot) { g_slots[slot] = TcpSlot{}; }

uint32_t Centiseconds() { return plat::GetClock().Milliseconds() / 10; }

// Declared ahead because the closing functions make a last write before the definition further
// down.
int WritePending(TcpSlot& s);

// Hand a slot's listening socket to the first other slot of the same port, or close it.
void PassOnListenSocket(int slot) {
    TcpSlot& s = g_slots[slot];
    if (s.listenSocket == plat::kNoSocket) return;
    for (int i = 0; i < kTcpSlotCount; ++i) {
        if (i != slot && g_slots[i].inUse && g_slots[i].port == s.port) {
            // It stays registered under the message of the slot that last registered it.
            g_slots[i].listenSocket = s.listenSocket;
            s.listenSocket = plat::kNoSocket;
            return;
        }
    }
    // No other slot uses the port, so nobody is left to take the socket over.
    plat::CloseSocket(s.listenSocket);
    s.listenSocket = plat::kNoSocket;
}

UdpSocketEntry* UdpAt(uint16_t localPort) {
    for (UdpSocketEntry& e : g_udp)
        if (e.inUse && e.localPort == localPort) return &e;
    return nullptr;
}

}  // namespace

uint32_t ResolveHostAddress(const char* text) {
    if (!text || !*text) return 0;
    const uint32_t dotted = plat::ParseDottedAddress(text);
    // All bits set is the parser's answer for text that is no dotted address; only then is a name
    // lookup tried.
    if (dotted != 0xFFFFFFFFu) return dotted;
    return plat::LookUpHostAddress(text);
}

int TPCMessageProc(uint32_t msg, uint64_t, int64_t) {
    if (msg < kMsgSocketAccept || msg >= kMsgSocketConnect + kTcpSlotCount) return 0;
    if (msg < kMsgSocketClose) {
        // Added to the listening bit, not put in its place: 0x008 becomes 0x048 until
        // AcceptTcpConnection handles it.
        if (TcpSlot* s = SlotAt(static_cast<int>(msg - kMsgSocketAccept))) s->state |= kLinkAcceptPending;
    } else if (msg < kMsgSocketConnect) {
        // Wipes the connected and failure bits together, but the slot stays in use and its sockets
        // stay open until a close function is called.
        if (TcpSlot* s = SlotAt(static_cast<int>(msg - kMsgSocketClose))) s->state = 0;
    } else {
        if (TcpSlot* s = SlotAt(static_cast<int>(msg - kMsgSocketConnect))) {
            s->state = kLinkConnected;
            // 64 below a slot's connect message lies its close message: slot 5 connects with 1158
            // and closes with 1094. A background connection registers for the close here because
            // it was registered for the connect event until now.
            if (plat::SelectSocketEvents(s->connSocket, plat::kSocketClose, msg - 64) != 0)
                FatalError("Error 130: Unable to set asynchronous disconnect", "TPCMessageProc()");
        }
    }
    return 1;
}

int OpenTcpListenSlot(uint16_t port) {
    const int index = FirstFreeSlot();
    if (index < 0) return -1;
    TcpSlot& s = g_slots[index];
    s = TcpSlot{};
    s.inUse = true;
    s.port = port;
    const uint32_t acceptMsg = kMsgSocketAccept + static_cast<uint32_t>(index);
    // Port 0 asks for a fresh port, so there is no existing listener to look for.
    if (port != 0) {
        for (int i = 0; i < kTcpSlotCount; ++i) {
            TcpSlot& other = g_slots[i];
            if (i == index || !other.inUse || other.port != port || other.listenSocket == plat::kNoSocket) continue;
            s.listenSocket = other.listenSocket;
            other.listenSocket = plat::kNoSocket;
            s.state = kLinkListening;
            // The socket still reports under its former slot's message; registering again directs
            // new connections to this slot.
            plat::SelectSocketEvents(s.listenSocket, plat::kSocketAccept, acceptMsg);
            return index;
        }
    }
    const plat::SocketHandle sock = plat::OpenStreamSocket();
    // The tests run left to right and stop at the first failure, so binding precedes listening and
    // the one cleanup below serves them all.
    if (sock == plat::kNoSocket || plat::SetSocketNoDelay(sock, true) != 0 ||
        plat::BindSocket(sock, LocalBindAddress, port) != 0 || plat::ListenSocket(sock, 1) != 0 ||
        plat::SelectSocketEvents(sock, plat::kSocketAccept, acceptMsg) != 0) {
        plat::CloseSocket(sock);
        FreeSlot(index);
        return -1;
    }
    s.listenSocket = sock;
    s.port = plat::GetSocketLocalPort(sock);  // the real port when the system picked it
    s.state = kLinkListening;
    return index;
}

int AcceptTcpConnection(int slot) {
    TcpSlot* s = SlotAt(slot);
    if (!s) return -1;
    if (!(s->state & kLinkAcceptPending)) return 0;
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    // Another slot may have taken the listening socket since the message came; that counts as a
    // failed accept and frees this slot.
    const plat::SocketHandle conn = s->listenSocket == plat::kNoSocket
                                        ? plat::kNoSocket
                                        : plat::AcceptSocket(s->listenSocket, &peer, &peerPort);
    if (conn != plat::kNoSocket && plat::SetSocketNoDelay(conn, true) == 0 &&
        plat::SelectSocketEvents(conn, plat::kSocketClose, kMsgSocketClose + static_cast<uint32_t>(slot)) == 0) {
        s->connSocket = conn;
        s->address = peer;
        // Replaces the listening and pending bits, while listenSocket stays here for the next
        // OpenTcpListenSlot on the port to pick up.
        s->state = kLinkConnected;
        return 0;
    }
    plat::CloseSocket(conn);
    // Has to come before FreeSlot, which would erase both the handle and the port used to find a
    // successor.
    PassOnListenSocket(slot);
    plat::CloseSocket(s->connSocket);
    FreeSlot(slot);
    return -1;
}

int OpenTcpConnection(const ConnectAddress& address) {
    const int index = FirstFreeSlot();
    if (index < 0) return -1;
    TcpSlot& s = g_slots[index];
    s = TcpSlot{};
    s.inUse = true;
    s.address = address.address;
    s.port = address.port;
    const plat::SocketHandle sock = plat::OpenStreamSocket();
    bool ok = sock != plat::kNoSocket && plat::SetSocketNoDelay(sock, true) == 0;
    // Registered before the connect starts, so that its completion cannot go unreported.
    if (ok && address.async)
        ok = plat::SelectSocketEvents(sock, plat::kSocketConnect, kMsgSocketConnect + static_cast<uint32_t>(index)) == 0;
    int connected = -1;
    if (ok) {
        connected = plat::ConnectSocket(sock, address.address, address.port);
        ok = connected >= 0;
    }
    if (ok && !address.async) {
        // A blocking connect waits for its own socket only.
        while (connected == 1 && !plat::IsSocketWritable(sock)) plat::GetClock().Sleep(1);
        // Writable only means the attempt has ended; the pending error tells whether it succeeded.
        ok = plat::GetSocketPendingError(sock) == 0 &&
             plat::SelectSocketEvents(sock, plat::kSocketClose, kMsgSocketClose + static_cast<uint32_t>(index)) == 0;
    }
    if (!ok) {
        plat::CloseSocket(sock);
        FreeSlot(index);
        return -1;
    }
    s.connSocket = sock;
    s.state = address.async ? kLinkConnecting : kLinkConnected;
    return index;
}

int CloseTcpListenSlot(int slot) {
    if (!SlotAt(slot)) return 0;
    WritePending(g_slots[slot]);  // a goodbye still waiting goes out if the socket takes it
    PassOnListenSocket(slot);
    plat::CloseSocket(g_slots[slot].connSocket);
    FreeSlot(slot);
    return 0;
}

int CloseTcpSlot(int slot) {
    TcpSlot* s = SlotAt(slot);
    if (!s) return 0;
    WritePending(*s);
    // Unlike CloseTcpListenSlot, this ends listening through this socket instead of handing it on.
    plat::CloseSocket(s->listenSocket);
    plat::CloseSocket(s->connSocket);
    FreeSlot(slot);
    return 0;
}

int32_t GetTcpSlotState(int slot, bool probe) {
    const TcpSlot* s = SlotAt(slot);
    if (!s) return 0;
    int32_t state = s->state;
    // The data bit is worked out afresh for the caller and not stored in the slot.
    if (probe && s->connSocket != plat::kNoSocket && plat::SocketBytesWaiting(s->connSocket) > 0)
        state |= kLinkDataWaiting;
    return state;
}

// Whole kilobytes count: 1023 bytes give 250, 1024 give 450, 3000 give 2 * 200 + 250 = 650. With
// WritePending's cap of 300, the limit in force is 250 below 1024 bytes and 300 from there on.
uint32_t TcpSendTimeLimit(int n) { return static_cast<uint32_t>(n / 1024) * 200u + 250u; }

namespace {

// Writes what the socket takes of the pending bytes now, without waiting. -1 when the
// connection broke or the bytes have not moved for the stall limit (bit 0x80 set), else 0.
int WritePending(TcpSlot& s) {
    // The failure sticks: no further write is tried until the bit is cleared or a socket message
    // overwrites the state.
    if (s.state & kLinkSendFailed) return -1;
    if (s.pending.empty()) return 0;
    const uint32_t now = Centiseconds();
    if (s.connSocket == plat::kNoSocket) {
        s.state |= kLinkSendFailed;
        return -1;
    }
    const int r = plat::SendSocket(s.connSocket, s.pending.data(), static_cast<int>(s.pending.size()));
    if (r < 0) {  // reset or broken pipe: waiting cannot help
        s.state |= kLinkSendFailed;
        return -1;
    }
    // Any progress restarts the stall clock. If 1000 of 3000 bytes go out, the other 2000 wait for
    // the next call with a full time allowance.
    if (r > 0) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + r);
        s.stalledSince = now;
        return 0;
    }
    uint32_t limit = TcpSendTimeLimit(static_cast<int>(s.pending.size()));
    if (limit > kTcpStallLimitCs) limit = kTcpStallLimitCs;
    if (now - s.stalledSince > limit) {
        s.state |= kLinkSendFailed;
        return -1;
    }
    return 0;
}

}  // namespace

int SendTcpData(int slot, const void* bytes, int n) {
    TcpSlot* s = SlotAt(slot);
    if (!s) return -1;
    // Older bytes go first, which keeps the stream in order and makes room before the size check.
    if (WritePending(*s) != 0) return -1;
    if (n <= 0) return 0;
    // All or nothing, so a message is never split by a full buffer: with 32000 bytes pending, 1000
    // more would make 33000 and are refused. A single block over 32768 bytes can never be taken.
    if (static_cast<int>(s->pending.size()) + n > kTcpPendingBytes) return 1;
    // The stamp may date from a much earlier send; without a new one, fresh bytes could count as
    // stalled at once.
    if (s->pending.empty()) s->stalledSince = Centiseconds();
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    s->pending.insert(s->pending.end(), data, data + n);
    return WritePending(*s) == 0 ? 0 : -1;
}

int PumpTcpSend(int slot) {
    TcpSlot* s = SlotAt(slot);
    return s ? WritePending(*s) : 0;
}

int TcpSendRoom(int slot) {
    const TcpSlot* s = SlotAt(slot);
    return s ? kTcpPendingBytes - static_cast<int>(s->pending.size()) : 0;
}

int TcpPendingBytes(int slot) {
    const TcpSlot* s = SlotAt(slot);
    return s ? static_cast<int>(s->pending.size()) : 0;
}

int ReceiveTcpData(int slot, void* buffer, int n) {
    TcpSlot* s = SlotAt(slot);
    if (!s || s->connSocket == plat::kNoSocket || n <= 0) return 0;
    const int r = plat::ReceiveSocket(s->connSocket, buffer, n);
    // An error is traced and then looks like "no data" to the caller; the slot's state is left as
    // it is.
    if (r < 0) {
        DebugTrace("Error 131: Socket Error: %d", plat::LastSocketError());
        return 0;
    }
    return r;
}

void ClearTcpSlotErrors(int slot) {
    // The pending bytes and their stall time remain, so a next write that moves nothing can fail
    // again at once.
    if (TcpSlot* s = SlotAt(slot)) s->state &= ~(kLinkSendFailed | kLinkReceiveFailed);
}

int GetTcpPeerAddress(int slot, uint32_t* out) {
    if (const TcpSlot* s = SlotAt(slot); s && out) *out = s->address;
    return 0;
}

uint16_t GetTcpSlotPort(int slot) {
    const TcpSlot* s = SlotAt(slot);
    // An accepted slot still gives the port it listened on, since the peer's own port is not kept.
    return s ? s->port : 0;
}

int OpenUdpSocket(uint16_t localPort) {
    UdpSocketEntry* entry = nullptr;
    for (UdpSocketEntry& e : g_udp) {
        if (!e.inUse) {
            entry = &e;
            break;
        }
    }
    if (!entry) return -1;
    const plat::SocketHandle sock = plat::OpenDatagramSocket();
    // Address reuse is set before binding, as it has no effect on a bind already made.
    if (sock == plat::kNoSocket || plat::SetSocketBroadcast(sock, true) != 0 ||
        plat::SetSocketReuseAddress(sock, true) != 0 || plat::BindSocket(sock, LocalBindAddress, localPort) != 0) {
        plat::CloseSocket(sock);
        return -1;
    }
    // The entry is filled in only after every step succeeded, so a failure leaves it free.
    entry->socket = sock;
    entry->localPort = localPort;
    entry->inUse = true;
    return 0;
}

int CloseUdpSocket(uint16_t localPort) {
    UdpSocketEntry* e = UdpAt(localPort);
    if (!e) return -1;
    plat::CloseSocket(e->socket);
    *e = UdpSocketEntry{};
    return 0;
}

int IsUdpDataWaiting(uint16_t localPort) {
    const UdpSocketEntry* e = UdpAt(localPort);
    if (!e) return 0;
    // Readability, not the pending size: an empty datagram has size 0 and must still be taken.
    return plat::IsSocketReadable(e->socket) ? 1 : 0;
}

int SendUdpDatagram(const void* bytes, int n, uint16_t localPort, uint16_t destPort, uint32_t destAddress) {
    const UdpSocketEntry* e = UdpAt(localPort);
    if (!e) return 0;
    return plat::SendDatagram(e->socket, bytes, n, destAddress, destPort);
}

int ReceiveUdpDatagram(void* buffer, int* length, uint16_t localPort, uint16_t* fromPort, uint32_t* fromAddress) {
    const UdpSocketEntry* e = UdpAt(localPort);
    if (!e) return 0;
    uint32_t addr = 0;
    uint16_t port = 0;
    const int r = plat::ReceiveDatagram(e->socket, buffer, kMaxDatagram, &addr, &port);
    // A result above 1024 means the datagram did not fit the buffer, and it is reported as a
    // failure rather than handed over cut short.
    if (r < 0 || r > kMaxDatagram) {
        if (length) *length = 0;
        return -1;
    }
    if (length) *length = r;
    if (fromPort) *fromPort = port;
    if (fromAddress) *fromAddress = addr;
    return 0;
}

// Pending bytes are discarded here, without the last write the single-slot closes make.
void CloseAllSockets() {
    for (int i = 0; i < kTcpSlotCount; ++i) {
        if (!g_slots[i].inUse) continue;
        plat::CloseSocket(g_slots[i].listenSocket);
        plat::CloseSocket(g_slots[i].connSocket);
        FreeSlot(i);
    }
    for (UdpSocketEntry& e : g_udp) {
        if (e.inUse) plat::CloseSocket(e.socket);
        e = UdpSocketEntry{};
    }
}
