#pragma once
// IPv4 TCP and UDP sockets over POSIX. Every socket is non-blocking; sends never raise SIGPIPE.
// Connection events (a connection waits, the connection closed, a connect finished) are not
// pushed: a socket registered with SelectSocketEvents gets its events posted to the message
// queue as the registered message number when the message queue polls (poll with a zero
// timeout, so it works with no window at all). Addresses are IPv4 in network order; ports are
// in host order.
#include <cstdint>

namespace plat {

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// Event bits of SelectSocketEvents; a posted message carries the socket in wparam and the
// event bit in lparam (bits 0..15) with the socket's pending error in bits 16..31.
enum : uint32_t {
    kSocketAccept = 1,   // a connection waits on a listening socket (re-armed by AcceptSocket)
    kSocketClose = 2,    // the peer closed or the connection failed (posted once)
    kSocketConnect = 4,  // a non-blocking connect finished, well or not (posted once)
};

// A new non-blocking stream (TCP) socket, or kNoSocket.
SocketHandle OpenStreamSocket();
// A new non-blocking datagram (UDP) socket, or kNoSocket.
SocketHandle OpenDatagramSocket();
// Close a socket and forget its event registration. kNoSocket is ignored.
void CloseSocket(SocketHandle s);

// Socket options; 0 on success, -1 on failure.
int SetSocketNoDelay(SocketHandle s, bool on);
int SetSocketBroadcast(SocketHandle s, bool on);
int SetSocketReuseAddress(SocketHandle s, bool on);

// Bind to an address and port (port 0: the system picks one); 0 or -1.
int BindSocket(SocketHandle s, uint32_t address, uint16_t port);
// Start listening; 0 or -1.
int ListenSocket(SocketHandle s, int backlog);
// The local port a socket is bound to, or 0.
uint16_t GetSocketLocalPort(SocketHandle s);

// Take a waiting connection: the new non-blocking socket (peer address and port stored when
// the pointers are not null), or kNoSocket when none waits or accepting failed. Re-arms the
// accept event of the listening socket.
SocketHandle AcceptSocket(SocketHandle listener, uint32_t* peerAddress, uint16_t* peerPort);

// Start a connection: 0 connected at once, 1 under way (a kSocketConnect event follows when
// registered), -1 failed.
int ConnectSocket(SocketHandle s, uint32_t address, uint16_t port);

// Send what the socket takes now: the byte count (0 when its buffer is full), or -1 on an error
// that will not go away (reset, broken pipe).
int SendSocket(SocketHandle s, const void* data, int n);
// One receive of at most n bytes: the count, 0 when the peer closed, -1 when nothing waits or
// on an error (LastSocketError tells which).
int ReceiveSocket(SocketHandle s, void* buffer, int n);
// Bytes waiting to be read (for a datagram socket: of the next datagram), or -1 on failure.
int SocketBytesWaiting(SocketHandle s);
// True when a receive would not wait: bytes or a datagram (an empty one too) wait, or the peer
// closed (checked without waiting).
bool IsSocketReadable(SocketHandle s);
// True when a send would take at least one byte now (checked without waiting).
bool IsSocketWritable(SocketHandle s);

// Send one datagram; 0 or -1.
int SendDatagram(SocketHandle s, const void* data, int n, uint32_t address, uint16_t port);
// Receive one datagram into a buffer of capacity bytes: its full length (which may exceed the
// capacity: the rest is lost), or -1 when none waits or on an error.
int ReceiveDatagram(SocketHandle s, void* buffer, int capacity, uint32_t* fromAddress, uint16_t* fromPort);

// The error a socket holds (for a finished non-blocking connect: 0 when it connected).
int GetSocketPendingError(SocketHandle s);
// The error code of the last failed call on this thread (errno).
int LastSocketError();

// Register a socket's events: each event bit in events is posted, under message msg, when the
// message queue next polls and the event has happened. A new call replaces the old one and
// re-arms every event; events 0 cancels. 0 or -1 (a socket that is not open).
int SelectSocketEvents(SocketHandle s, uint32_t events, uint32_t msg);

// A dotted IPv4 address in network order, or 0xFFFFFFFF when the text is not one.
uint32_t ParseDottedAddress(const char* text);
// The first IPv4 address of a host name in network order, or 0 when it has none.
uint32_t LookUpHostAddress(const char* name);
// The loopback address 127.0.0.1 in network order.
uint32_t LoopbackAddress();

}  // namespace plat
