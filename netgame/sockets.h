#pragma once
// The game's socket layer: 64 TCP slots through which the server listens and a client
// connects, and 3 UDP sockets for the LAN search and the master-server reports. Connection
// events reach the slots as socket messages handled by TPCMessageProc; everything else is
// polled. Addresses are IPv4 in network order; ports in host order.
#include <cstdint>

// TCP slot state bits (shared with the in-process link's endpoints).
enum : int32_t {
    kLinkListening = 0x008,
    kLinkConnected = 0x010,
    kLinkDataWaiting = 0x020,
    kLinkAcceptPending = 0x040,
    kLinkSendFailed = 0x080,
    kLinkReceiveFailed = 0x100,
    kLinkConnecting = 0x200,
};

constexpr int kTcpSlotCount = 64;
constexpr int kUdpSocketCount = 3;
// Socket message numbers: one per slot and event.
constexpr uint32_t kMsgSocketAccept = 1025;   // 1025..1088
constexpr uint32_t kMsgSocketClose = 1089;    // 1089..1152
constexpr uint32_t kMsgSocketConnect = 1153;  // 1153..1216
// Largest datagram the UDP layer takes.
constexpr int kMaxDatagram = 1024;

// Where a client connects to.
struct ConnectAddress {
    uint32_t address;   // IPv4, network order
    uint16_t port;      // host order
    uint8_t async;      // 1: connect in the background, a connect message follows
};

// Address to which listening TCP sockets and UDP sockets are bound; 0 binds to every interface.
extern uint32_t LocalBindAddress;

// The IPv4 address of a dotted address or a host name; 0 when neither gives one.
uint32_t ResolveHostAddress(const char* text);

// 1 when the message is a socket message (after updating its slot), else 0.
int TPCMessageProc(uint32_t msg, uint64_t wparam, int64_t lparam);

// A listening slot on the port (0: a port the system picks, see GetTcpSlotPort); index or -1.
int OpenTcpListenSlot(uint16_t port);
// Accept a waiting connection: 0 when none waited or it was accepted, -1 when accepting failed
// (the slot is then freed).
int AcceptTcpConnection(int slot);
// A connecting slot; index or -1.
int OpenTcpConnection(const ConnectAddress& address);
// Close a slot with its connection; its listening socket passes to another slot of the port. 0.
int CloseTcpListenSlot(int slot);
// Close a slot that never got a connection, its listening socket with it. 0.
int CloseTcpSlot(int slot);
// The slot's state bits, plus bit 0x20 when probe is set and bytes wait; 0 for a free slot.
int32_t GetTcpSlotState(int slot, bool probe);
// Sending never waits: bytes the socket does not take at once stay in the slot's pending
// buffer (at most kTcpPendingBytes) and are written by later sends and pumps. Pending bytes
// that do not move for the stall limit (kTcpStallLimitCs, or the send time limit of their
// count when that is shorter) mean the peer does not read: the slot gets bit 0x80.
constexpr int kTcpPendingBytes = 32768;
constexpr uint32_t kTcpStallLimitCs = 300;
// Hand n bytes to the slot: 0 taken (sent or pending), 1 nothing taken because the pending
// buffer has no room for them (try again later), -1 failed with bit 0x80.
int SendTcpData(int slot, const void* bytes, int n);
// Write pending bytes without waiting: 0, or -1 with bit 0x80 (broken, or stalled too long).
int PumpTcpSend(int slot);
// Room left in the slot's pending buffer, and the bytes waiting in it.
int TcpSendRoom(int slot);
int TcpPendingBytes(int slot);
// One receive of at most n bytes: the count; 0 when the peer closed, nothing waits or on error.
int ReceiveTcpData(int slot, void* buffer, int n);
// Clear bits 0x080 and 0x100.
void ClearTcpSlotErrors(int slot);
// The IPv4 address of the slot's socket address (peer or server); 0.
int GetTcpPeerAddress(int slot, uint32_t* out);
// The port of the slot: the bound local port of a listening slot, the remote port otherwise;
// 0 for a free slot.
uint16_t GetTcpSlotPort(int slot);
// The time allowed to n pending bytes that do not move, in centiseconds (the stall limit
// caps it).
uint32_t TcpSendTimeLimit(int n);

// UDP sockets, named by their local port.
int OpenUdpSocket(uint16_t localPort);
int CloseUdpSocket(uint16_t localPort);
// 1 when a datagram waits (an empty one included), else 0.
int IsUdpDataWaiting(uint16_t localPort);
// 0 when sent (and when no socket has the local port: nothing is sent), -1 when sending failed.
int SendUdpDatagram(const void* bytes, int n, uint16_t localPort, uint16_t destPort, uint32_t destAddress);
// Receive into a buffer of at least kMaxDatagram bytes: 0 with the length, sender port and
// address; -1 with length 0 on failure or a datagram over kMaxDatagram bytes; 0 with the length
// untouched when no socket has the local port.
int ReceiveUdpDatagram(void* buffer, int* length, uint16_t localPort, uint16_t* fromPort, uint32_t* fromAddress);

// Close every slot and socket (tests and shutdown).
void CloseAllSockets();
