// POSIX sockets behind the platform's socket interface, with connection events turned into
// queued messages by a poller that runs whenever the message queue looks for new events.
#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/messages.h"

namespace plat {
namespace {

// One socket's registration: the message and the events still armed.
struct EventWatch {
    SocketHandle socket;
    uint32_t msg;
    // Bits are cleared as events are posted; at 0 the entry stays, so AcceptSocket can arm it
    // again.
    uint32_t armed;
};

std::vector<EventWatch>& Watches() {
    static std::vector<EventWatch> watches;
    return watches;
}

int g_pollerId = -1;
// Copied from errno at the moment of failure, since later library calls may overwrite errno.
// Success does not reset it.
thread_local int t_lastError = 0;

int Fail() {
    t_lastError = errno;
    return -1;
}

EventWatch* FindWatch(SocketHandle s) {
    for (EventWatch& w : Watches())
        if (w.socket == s) return &w;
    return nullptr;
}

// Reading SO_ERROR also clears it, so a second call returns 0 unless a new error has arisen.
int PendingError(SocketHandle s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// For a refused connect on Linux, error 111 and event 4 give lparam (111 << 16) | 4 = 0x6F0004.
void Post(const EventWatch& w, uint32_t event, int error) {
    PostMsg(w.msg, static_cast<uint64_t>(w.socket),
            static_cast<int64_t>(event) | (static_cast<int64_t>(error & 0xFFFF) << 16));
}

// Runs on every poll of the message queue: posts each armed event that has happened.
void PollSocketEvents(void*) {
    std::vector<EventWatch>& watches = Watches();
    if (watches.empty()) return;
    std::vector<pollfd> fds;
    fds.reserve(watches.size());
    for (const EventWatch& w : watches) {
        pollfd p{};
        // A disarmed entry still gets its slot, so fds[i] and watches[i] stay the same socket.
        p.fd = w.armed ? w.socket : -1;  // a negative fd is skipped by poll
        if (w.armed & kSocketAccept) p.events |= POLLIN;
        if (w.armed & kSocketConnect) p.events |= POLLOUT;
        if (w.armed & kSocketClose) p.events |= POLLRDHUP;
        fds.push_back(p);
    }
    if (poll(fds.data(), static_cast<nfds_t>(fds.size()), 0) <= 0) return;
    // Posting never changes the table, so indices stay valid.
    for (size_t i = 0; i < fds.size(); ++i) {
        const short rev = fds[i].revents;
        if (rev == 0) continue;
        EventWatch& w = watches[i];
        const bool broken = (rev & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // A failed connect can show up as an error or hang-up, so those flags count as finished
        // too, and the posted error tells success (0) from failure.
        if ((w.armed & kSocketConnect) && (rev & (POLLOUT | POLLERR | POLLHUP))) {
            w.armed &= ~kSocketConnect;
            Post(w, kSocketConnect, PendingError(w.socket));
            continue;  // a close is reported on a later poll, after the connect
        }
        if ((w.armed & kSocketAccept) && (rev & POLLIN)) {
            // Disarmed until AcceptSocket is called, otherwise a waiting connection would post a
            // message on every poll.
            w.armed &= ~kSocketAccept;
            Post(w, kSocketAccept, 0);
        }
        // POLLRDHUP alone means the peer closed its sending side in an orderly way, posted with
        // error 0; received bytes may still wait to be read.
        if ((w.armed & kSocketClose) && (broken || (rev & POLLRDHUP))) {
            w.armed &= ~kSocketClose;
            Post(w, kSocketClose, broken ? PendingError(w.socket) : 0);
        }
    }
}

// Only the port is converted: address is already in network order.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return a;
}

SocketHandle OpenSocket(int type) {
    // Both flags are set as the socket is created, so there is no moment when it blocks or would
    // be inherited by an exec'd program.
    const int s = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        Fail();
        return kNoSocket;
    }
    return s;
}

int SetIntOption(SocketHandle s, int level, int name, bool on) {
    const int v = on ? 1 : 0;
    return setsockopt(s, level, name, &v, sizeof v) == 0 ? 0 : Fail();
}

}  // namespace

SocketHandle OpenStreamSocket() { return OpenSocket(SOCK_STREAM); }
SocketHandle OpenDatagramSocket() { return OpenSocket(SOCK_DGRAM); }

void CloseSocket(SocketHandle s) {
    if (s < 0) return;
    // The registration goes first: the system reuses descriptor numbers, and a later socket with
    // this number would otherwise inherit the old message and events. Messages already queued for
    // it remain.
    std::vector<EventWatch>& watches = Watches();
    for (size_t i = 0; i < watches.size(); ++i) {
        if (watches[i].socket == s) {
            watches.erase(watches.begin() + static_cast<long>(i));
            break;
        }
    }
    close(s);
}

int SetSocketNoDelay(SocketHandle s, bool on) { return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on); }
int SetSocketBroadcast(SocketHandle s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_BROADCAST, on); }
int SetSocketReuseAddress(SocketHandle s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, on); }

int BindSocket(SocketHandle s, uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    return bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int ListenSocket(SocketHandle s, int backlog) { return listen(s, backlog) == 0 ? 0 : Fail(); }

uint16_t GetSocketLocalPort(SocketHandle s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

SocketHandle AcceptSocket(SocketHandle listener, uint32_t* peerAddress, uint16_t* peerPort) {
    // Re-arms before accepting, so it happens even when accept4 fails. With two connections
    // waiting, taking the first lets the next poll post a message for the second.
    if (EventWatch* w = FindWatch(listener)) w->armed |= kSocketAccept;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int s = accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
        Fail();
        return kNoSocket;
    }
    if (peerAddress) *peerAddress = a.sin_addr.s_addr;
    if (peerPort) *peerPort = ntohs(a.sin_port);
    return s;
}

int ConnectSocket(SocketHandle s, uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
    if (errno == EINPROGRESS) return 1;
    return Fail();
}

int SendSocket(SocketHandle s, const void* data, int n) {
    if (n <= 0) return 0;
    const ssize_t r = send(s, data, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (r >= 0) return static_cast<int>(r);
    // Temporary conditions: the caller keeps its data and tries again later. The code is still
    // stored, so LastSocketError can tell why nothing was sent.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        t_lastError = errno;
        return 0;
    }
    return Fail();
}

// Pass a positive n: 0 is also the result when the peer has closed. Having no data yet gives -1
// with EAGAIN.
int ReceiveSocket(SocketHandle s, void* buffer, int n) {
    if (n <= 0) return 0;
    const ssize_t r = recv(s, buffer, static_cast<size_t>(n), 0);
    if (r >= 0) return static_cast<int>(r);
    return Fail();
}

// For a datagram socket 0 means either no datagram or an empty one; IsSocketReadable tells them
// apart.
int SocketBytesWaiting(SocketHandle s) {
    int n = 0;
    if (ioctl(s, FIONREAD, &n) != 0) return Fail();
    return n;
}

bool IsSocketReadable(SocketHandle s) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool IsSocketWritable(SocketHandle s) {
    pollfd p{};
    p.fd = s;
    p.events = POLLOUT;
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

int SendDatagram(SocketHandle s, const void* data, int n, uint32_t address, uint16_t port) {
    const sockaddr_in a = MakeAddress(address, port);
    const ssize_t r = sendto(s, data, static_cast<size_t>(n < 0 ? 0 : n), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // A datagram is sent whole or not at all, and an empty one succeeds with r and n both 0.
    return r == n ? 0 : Fail();
}

// With capacity 512 and a datagram of 600 bytes, 600 is returned and the buffer holds the first
// 512. A result of 0 is an empty datagram, not a closed peer.
int ReceiveDatagram(SocketHandle s, void* buffer, int capacity, uint32_t* fromAddress, uint16_t* fromPort) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // MSG_TRUNC makes the result the datagram's real length even when it did not fit.
    const ssize_t r = recvfrom(s, buffer, static_cast<size_t>(capacity < 0 ? 0 : capacity), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&a), &len);
    if (r < 0) return Fail();
    if (fromAddress) *fromAddress = a.sin_addr.s_addr;
    if (fromPort) *fromPort = ntohs(a.sin_port);
    return static_cast<int>(r);
}

int GetSocketPendingError(SocketHandle s) { return PendingError(s); }

int LastSocketError() { return t_lastError; }

int SelectSocketEvents(SocketHandle s, uint32_t events, uint32_t msg) {
    if (s < 0 || fcntl(s, F_GETFD) == -1) return -1;
    // One poller serves all sockets. It is registered on first use and stays, returning at once
    // while the table is empty.
    if (g_pollerId < 0) g_pollerId = AddPoller(&PollSocketEvents, nullptr);
    EventWatch* w = FindWatch(s);
    if (events == 0) {
        if (w) Watches().erase(Watches().begin() + (w - Watches().data()));
        return 0;
    }
    if (!w) {
        Watches().push_back(EventWatch{s, msg, events});
        return 0;
    }
    w->msg = msg;
    w->armed = events;
    return 0;
}

uint32_t ParseDottedAddress(const char* text) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;
    return a.s_addr;
}

// May block while the resolver waits for an answer, unlike the non-blocking socket calls.
uint32_t LookUpHostAddress(const char* name) {
    if (!name || !*name) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
    uint32_t out = 0;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            out = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(res);
    return out;
}

uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }

}  // namespace plat
