// Hostile peers against the real console server over loopback TCP and UDP: each case sends
// what a stranger might, then the server must still run, log what it did, and take a fresh
// proper login that gets frames. The suite ends by stopping the server with SIGINT while two
// clients are joined: it must say goodbye and exit 0 (under the sanitizer build, leak-clean).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/server_description.h"
#include "netgame/message_kinds.h"
#include "netgame/packet.h"
#include "netgame/records/records.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/testing/child_process.h"
#include "programs/tests/support_console_client.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_home;
std::string g_log;
std::unique_ptr<plat::ChildProcess> g_server;  // the console server
uint16_t g_port = 0;

uint16_t FreePort() {
    const plat::SocketHandle s = plat::OpenStreamSocket();
    plat::BindSocket(s, plat::LoopbackAddress(), 0);
    const uint16_t port = plat::GetSocketLocalPort(s);
    plat::CloseSocket(s);
    return port;
}

std::string ReadLog() {
    std::ifstream in(g_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ServerAlive() { return g_server && g_server->Started() && !g_server->Exited(); }

// A blocking raw socket connected to the server, or -1.
int RawConnect() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t r = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return;
        sent += static_cast<size_t>(r);
    }
}

// One framed packet holding the message bytes.
std::vector<uint8_t> Packet(const std::vector<uint8_t>& payload) {
    const int n = static_cast<int>(payload.size());
    const int wire = (n + 63) / 64 * 64;
    std::vector<uint8_t> out(static_cast<size_t>(kPacketHeaderSize + wire), 0);
    std::memcpy(out.data() + kPacketHeaderSize, payload.data(), payload.size());
    BuildPacketHeader(out.data(), out.data() + kPacketHeaderSize, n, false);
    return out;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& message, int times) {
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), message.begin(), message.end());
    return out;
}

// A client that does what the program's own client does to join: ping, ask for the
// description, log in; then it sends control records and counts the packets it gets.
struct ProperClient {
    COMM_HANDLE link;
    ~ProperClient() {
        if (link.link != -1) link.Close();
    }

    bool Open() { return link.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), g_port, 0}) == 0; }

    bool Handshake() { return console_client::Handshake(link); }

    void SendLogin(const char* name, uint8_t hullKind = 0) { console_client::SendLogin(link, name, hullKind); }

    void Control() { console_client::SendControl(link); }

    // For a while, one control record for each answer, as the program's client sends them:
    // the packets that came back.
    int Play(int ms) {
        int packets = 0;
        Control();
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end && (link.GetState(0) & kLinkConnected)) {
            int got = 0;
            while (link.Suck() > 0) ++got;
            link.incoming.Clear();
            if (got) Control();
            packets += got;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return packets;
    }

    bool Join(const char* name) {
        if (!Open() || !Handshake()) return false;
        SendLogin(name);
        return Play(600) >= 3;
    }
};

struct HostileCase {
    const char* name;
    std::function<void()> attack;
    const char* logLine;  // expected in the server's log after the attack ("" none)
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

void PreLoginInfoFlood() {
    const int fd = RawConnect();
    SendAll(fd, Packet(Repeat({kCmServerInfo, 0, 0}, 4000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(fd);
}

void JoinedFundsFlood() {
    ProperClient c;
    ASSERT_TRUE(c.Join("Funds"));
    c.link.Send(Repeat({kCmFundsAsk}, 4000).data(), 4000);
    c.link.Flush(0);
    c.Play(800);
}

// The message bytes an encoder queues, taken from a handle that has queues but no peer.
std::vector<uint8_t> Encoded(const std::function<void(COMM_HANDLE&)>& encode) {
    COMM_HANDLE h;
    if (h.OpenServer(kLinkInProcess, 0) != 0) return {};
    encode(h);
    std::vector<uint8_t> bytes(static_cast<size_t>(h.outgoing.Count()));
    h.outgoing.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
    h.CloseWaiting();
    return bytes;
}

// A client with a tiny receive window that joins, then sends 15 KB of pings every 50 ms and
// never reads: it is dropped (its pings come faster than one packet a frame, so its incoming
// queue fills first) while the server goes on. A peer whose answers stall is dropped by the
// socket layer's stall limit, which the link tests cover.
void JoinedNonReader() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::vector<uint8_t> login = Encoded([](COMM_HANDLE& h) {
        static LoginRecord record;
        std::memset(&record, 0, sizeof record);
        std::snprintf(record.shipName, sizeof record.shipName, "Deaf");
        std::snprintf(record.playerName, sizeof record.playerName, "Deaf");
        record.team = record.portrait = 0xFFFF;
        h.SendByte(kCmLogin);
        h.SendByte(1);
        EncodeLoginRecord(h, record);
        SendString(h, "");
        h.SendByte(kCmControl);
        EncodeControlRecord(h, NeutralControlRecord());
    });
    SendAll(fd, Packet(login));
    const std::vector<uint8_t> pings = Packet(Repeat({kCmPing, 0, 0, 0, 0}, 3000));
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto end = Clock::now() + std::chrono::milliseconds(3000);
    while (Clock::now() < end && ReadLog().find("Deaf") == ReadLog().rfind("Deaf")) {
        send(fd, pings.data(), pings.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(fd);
}

void EmptyDatagramThenQuery() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, "", 0, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<uint8_t> big(2000, 'x');
    sendto(fd, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const char query[] = "QuorvaneNetQuery";
    sendto(fd, query, 16, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char reply[256] = {};
    const ssize_t r = recv(fd, reply, sizeof reply, 0);
    close(fd);
    ASSERT_GT(r, 16);
    EXPECT_EQ(std::string(reply, 16), "QuorvaneServerAK");
}

void HullKindNine() {
    ProperClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_TRUE(c.Handshake());
    c.SendLogin("Hull", 9);
    c.Play(300);
}

void FundsReport() {
    ProperClient c;
    ASSERT_TRUE(c.Join("Rich"));
    c.link.SendByte(kCmFundsReport);
    SendInt(c.link, 2000000000);
    c.link.Flush(0);
    c.Play(800);
}

void RawBytes(const std::vector<uint8_t>& bytes) {
    const int fd = RawConnect();
    SendAll(fd, bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(fd);
}

std::vector<uint8_t> BadChecksum() {
    std::vector<uint8_t> p = Packet({kCmPing, 1, 2, 3, 4});
    p[kPacketHeaderSize] ^= 0xFF;
    return p;
}

void RandomFlood() {
    std::mt19937 random(7);
    std::vector<uint8_t> junk(1 << 20);
    for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
    RawBytes(junk);
}

void ManyConnections() {
    for (int i = 0; i < 8; ++i) {
        const int fd = RawConnect();
        if (fd >= 0) close(fd);
    }
}

void HalfPacket() {
    const std::vector<uint8_t> p = Packet({kCmPing, 1, 2, 3, 4});
    RawBytes(std::vector<uint8_t>(p.begin(), p.begin() + 20));
}

// The real console server, started once per test program.
class ConsoleServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qv-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        g_home = pattern;
        g_log = g_home + "/server.log";
        g_port = FreePort();
        const std::string exe = std::string(QV_BINARY_DIR) + "/quorvane";
        const std::string port = std::to_string(g_port);
        // Under the sanitizer build the stop must also be leak-clean.
        g_server = std::make_unique<plat::ChildProcess>(
            std::vector<std::string>{exe, "+net_dedicatedserver", "console", "+net_game_port", port, "+net_max_players",
                                     "8", "+game_type", "1"},
            plat::ChildProcess::Environment{
                {"QUORVANE_DATA", QV_DATA_DIR}, {"QUORVANE_HOME", g_home}, {"ASAN_OPTIONS", "detect_leaks=1"}},
            g_log);
        DREXL_Init(1024, 8192, 1024, nullptr);
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end && ServerAlive()) {
            const int fd = RawConnect();
            if (fd >= 0) {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the console server did not start:\n" << ReadLog();
    }

    static void TearDownTestSuite() {
        g_server.reset();  // killed when it still runs
        CloseAllSockets();
        DREXL_Shutdown();
        std::filesystem::remove_all(g_home);
    }
};

class HostilePeers : public ConsoleServer, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePeers, TheServerRunsOnLogsAndTakesAFreshLogin) {
    ASSERT_TRUE(ServerAlive());
    const size_t before = ReadLog().size();
    GetParam().attack();
    ASSERT_TRUE(ServerAlive()) << ReadLog();
    ProperClient fresh;
    EXPECT_TRUE(fresh.Join((std::string("After") + std::to_string(before % 1000)).c_str())) << ReadLog().substr(before);
    if (*GetParam().logLine) {
        EXPECT_NE(ReadLog().find(GetParam().logLine, before), std::string::npos) << ReadLog().substr(before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePeers,
    ::testing::Values(
        HostileCase{"InfoRequestsBeforeLogin", PreLoginInfoFlood, "output overflow"},
        HostileCase{"FundsRequestsOfAJoinedClient", JoinedFundsFlood, "output overflow"},
        HostileCase{"AJoinedClientThatNeverReads", JoinedNonReader, "incoming queue full"},
        HostileCase{"EmptyAndOversizedDatagrams", EmptyDatagramThenQuery, ""},
        HostileCase{"HullKindNine", HullKindNine, "its login could not be read"},
        HostileCase{"FundsReport", FundsReport, "reports funds 2000000000"},
        HostileCase{"Garbage", [] { RawBytes({1, 2, 3, 4, 5, 6, 7, 8}); }, "bad packet header"},
        HostileCase{"BadChecksum", [] { RawBytes(BadChecksum()); }, "checksum mismatch"},
        HostileCase{"MessageBeforeLogin", [] { RawBytes(Packet({kCmControl, 0, 0})); }, "before login"},
        HostileCase{"RandomFlood", RandomFlood, ""},
        HostileCase{"ManyConnections", ManyConnections, ""},
        HostileCase{"HalfPacket", HalfPacket, ""}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

using ConsoleServerStop = ConsoleServer;

// SIGINT with two clients joined: each is told goodbye and the program exits 0.
TEST_F(ConsoleServerStop, SigintWithTwoClientsJoinedSaysGoodbyeAndExitsZero) {
    ASSERT_TRUE(ServerAlive());
    ProperClient a, b;
    ASSERT_TRUE(a.Join("Alpha"));
    ASSERT_TRUE(b.Join("Beta"));
    ASSERT_TRUE(g_server->Signal(SIGINT));
    bool goodbye = false;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        while (a.link.Suck() > 0) {
            while (a.link.incoming.Count() > 0)
                if (a.link.ReceiveByte() == kSmGoodbye) goodbye = true;
        }
        if (g_server->Exited()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(g_server->Exited()) << "still running after SIGINT";
    const int status = g_server->Status();
    EXPECT_TRUE(WIFEXITED(status)) << ReadLog();
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadLog();
    EXPECT_TRUE(goodbye);
}

}  // namespace
