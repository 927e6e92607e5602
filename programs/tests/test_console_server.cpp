// The console server as an operator runs it: the real program with its standard input a pipe
// and its output in a file, joined by clients over loopback TCP. The start text names the port
// actually bound; status, listusers and kick act; "quit" ends the program with status 0 after
// the clients got their goodbye; a closed input keeps the server running; a banned address is
// refused at login; a game port that is taken ends the program with status 1 and says why.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/server_description.h"
#include "netgame/message_kinds.h"
#include "netgame/records/records.h"
#include "netgame/sockets.h"
#include "platform/net.h"
#include "platform/testing/child_process.h"
#include "programs/tests/support_console_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client that joins as the program's own does: ping, description, login, control records.
struct Player {
    COMM_HANDLE link;
    int goodbyeReason = -1;  // the reason byte of message 27, once it came
    ~Player() {
        if (link.link != -1) link.Close();
    }
    bool Open(uint16_t port) { return link.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), port, 0}) == 0; }
    bool Handshake() { return console_client::Handshake(link); }
    void Login(const char* name) { console_client::SendLogin(link, name); }
    void Control() { console_client::SendControl(link); }
    // Plays for a while (a control record for each answer): the packets that came. A goodbye
    // (27) in a packet's first byte is noted with its reason.
    int Play(int ms) {
        int packets = 0;
        Control();
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end && (link.GetState(0) & kLinkConnected)) {
            int got = 0;
            while (link.Suck() > 0) {
                ++got;
                Note();
            }
            if (got) Control();
            packets += got;
            if (goodbyeReason >= 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return packets;
    }
    // A goodbye is the last message the server sends before it closes the link: a packet
    // that ends with 27 and its reason.
    void Note() {
        const int n = link.incoming.Count();
        std::vector<uint8_t> bytes;
        for (int i = 0; i < n; ++i) bytes.push_back(link.ReceiveByte());
        if (bytes.size() >= 2 && bytes[bytes.size() - 2] == kSmGoodbye) goodbyeReason = bytes.back();
        link.incoming.Clear();
    }
    bool Join(uint16_t port, const char* name) {
        if (!Open(port) || !Handshake()) return false;
        Login(name);
        return Play(800) >= 3 && goodbyeReason < 0;
    }
    // Waits for the goodbye (or the end of the link).
    int WaitGoodbye(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end && goodbyeReason < 0) {
            while (link.Suck() > 0) Note();
            if (!(link.GetState(0) & kLinkConnected)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return goodbyeReason;
    }
};

class ConsoleServerRun : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        char pattern[] = "/tmp/qv-console-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        log_ = home_ + "/server.log";
        DREXL_Init(1024, 8192, 1024, nullptr);
    }
    void TearDown() override {
        server_.reset();
        CloseAllSockets();
        DREXL_Shutdown();
        std::filesystem::remove_all(home_);
    }
    void Start(const std::string& port) {
        const std::string exe = std::string(QV_BINARY_DIR) + "/quorvane";
        server_ = std::make_unique<plat::ChildProcess>(
            std::vector<std::string>{exe, "+net_dedicatedserver", "console", "+net_game_port", port, "+net_gamespy_port",
                                     "0", "+ip", "127.0.0.1", "+net_max_players", "4", "+game_type", "1"},
            plat::ChildProcess::Environment{{"QUORVANE_DATA", QV_DATA_DIR}, {"QUORVANE_HOME", home_}, {"ASAN_OPTIONS", "detect_leaks=1"}}, log_, true);
        ASSERT_TRUE(server_->Started());
    }
    std::string Log() {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the output holds the text (after from): its place, or npos.
    size_t WaitFor(const std::string& text, size_t from = 0, int seconds = 30) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            const size_t at = Log().find(text, from);
            if (at != std::string::npos) return at;
            if (server_->Exited()) return Log().find(text, from);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string::npos;
    }
    uint16_t ListeningPort() {
        if (WaitFor("stops it the same way") == std::string::npos) return 0;
        std::smatch m;
        const std::string text = Log();
        if (!std::regex_search(text, m, std::regex("TCP port ([0-9]+)"))) return 0;
        return static_cast<uint16_t>(std::stoi(m[1]));
    }
    bool WaitExit(int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (server_->Exited()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string home_, log_;
    std::unique_ptr<plat::ChildProcess> server_;
};

TEST_F(ConsoleServerRun, TheOperatorSeesThePortListsKicksAndQuits) {
    Start("0");  // the system chooses the port; the start text must name it
    const uint16_t port = ListeningPort();
    ASSERT_NE(port, 0) << Log();
    const std::string start = Log();
    EXPECT_NE(start.find("Server name:"), std::string::npos) << start;
    EXPECT_NE(start.find("GameSpy reporting is off."), std::string::npos) << start;
    EXPECT_NE(start.find("Bound to address 127.0.0.1"), std::string::npos) << start;
    EXPECT_NE(start.find("\"quit\""), std::string::npos) << start;
    EXPECT_EQ(start.find('>'), std::string::npos) << "no prompt into a file";

    Player alpha;
    ASSERT_TRUE(alpha.Join(port, "Alpha")) << Log();
    EXPECT_NE(WaitFor("Alpha entered the game"), std::string::npos) << Log();
    size_t mark = Log().size();
    ASSERT_TRUE(server_->WriteInput("status\nlistusers\n"));
    EXPECT_NE(WaitFor("Players: 1", mark), std::string::npos) << Log().substr(mark);
    EXPECT_NE(WaitFor("0: Alpha", mark), std::string::npos) << Log().substr(mark);
    EXPECT_EQ(Log().find("status", mark), std::string::npos) << "typed lines are not echoed";

    mark = Log().size();
    ASSERT_TRUE(server_->WriteInput("kick 0\n"));
    EXPECT_EQ(alpha.WaitGoodbye(10000), 4) << "kicked by the server" << Log().substr(mark);
    EXPECT_NE(WaitFor("Alpha left the game", mark), std::string::npos) << Log().substr(mark);

    Player bravo;
    ASSERT_TRUE(bravo.Join(port, "Bravo")) << Log();
    ASSERT_TRUE(server_->WriteInput("quit\n"));
    EXPECT_EQ(bravo.WaitGoodbye(15000), 1) << "told the server closes";
    ASSERT_TRUE(WaitExit(20)) << Log();
    EXPECT_TRUE(server_->Succeeded()) << server_->Status() << Log();
    EXPECT_NE(Log().find("The server has closed the game."), std::string::npos) << Log();
}

TEST_F(ConsoleServerRun, AClosedInputKeepsTheServerRunningUntilSigterm) {
    Start("0");
    const uint16_t port = ListeningPort();
    ASSERT_NE(port, 0) << Log();
    server_->CloseInput();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_FALSE(server_->Exited()) << Log();
    Player alpha;
    EXPECT_TRUE(alpha.Join(port, "Alpha")) << Log();
    ASSERT_TRUE(server_->Signal(SIGTERM));
    EXPECT_EQ(alpha.WaitGoodbye(15000), 1);
    ASSERT_TRUE(WaitExit(20)) << Log();
    EXPECT_TRUE(server_->Succeeded()) << server_->Status() << Log();
}

TEST_F(ConsoleServerRun, ABannedAddressIsRefusedAtLogin) {
    std::ofstream(home_ + "/quorvane.ban") << "INET: 10.1.2.3\nINET:\n127.0.0.1\n";
    Start("0");
    const uint16_t port = ListeningPort();
    ASSERT_NE(port, 0) << Log();
    Player alpha;
    ASSERT_TRUE(alpha.Open(port));
    ASSERT_TRUE(alpha.Handshake());
    alpha.Login("Alpha");
    EXPECT_EQ(alpha.WaitGoodbye(10000), 4) << Log();
    EXPECT_NE(WaitFor("Refused (banned): Alpha"), std::string::npos) << Log();
    ASSERT_TRUE(server_->WriteInput("quit\n"));
    ASSERT_TRUE(WaitExit(20)) << Log();
    EXPECT_TRUE(server_->Succeeded()) << Log();
}

TEST_F(ConsoleServerRun, ATakenGamePortEndsWithStatusOneAndSaysWhy) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof at;
    getsockname(taken, reinterpret_cast<sockaddr*>(&at), &len);
    const std::string port = std::to_string(ntohs(at.sin_port));
    Start(port);
    ASSERT_TRUE(WaitExit(30)) << Log();
    close(taken);
    EXPECT_TRUE(WIFEXITED(server_->Status()));
    EXPECT_EQ(WEXITSTATUS(server_->Status()), 1) << Log();
    EXPECT_NE(Log().find("game port " + port + " cannot be listened on"), std::string::npos) << Log();
}

}  // namespace
