#pragma once
// GameSpy reporting of a hosted game: heartbeats to the region's master server, and answers
// to the text queries of server browsers on the query port (backslash-separated keys and
// values, split into packets below 1,350 characters, each ending with its query id).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr int kGameSpyPacketLimit = 1350;
constexpr int kGameSpyReplyBytes = 1400;
constexpr int kGameSpyChallengeMax = 99;
constexpr int32_t kGameSpyHeartbeatInterval = 30000;  // ticks (5 minutes)
constexpr int32_t kGameSpyRetryDelay = 6000;          // ticks after a failed send (1 minute)
// The heartbeat socket's local port and the masters' port (tests move them).
extern uint16_t GameSpyHeartbeatPort;
extern uint16_t GameSpyMasterPort;

// The keyed byte stream of the validation answer (of the RC4 family), in place.
void GameSpyKeyedStream(uint8_t* data, size_t length, const char* key);
// Base64 with the standard alphabet, no fill characters, a short last group filled with zero
// bytes; the output (4 characters a group of 3) ends with a zero byte.
void Base64Encode(const uint8_t* data, size_t length, char* output);

class GameSpyReporter {
public:
    // Opens the query socket on net_gamespy_port and the heartbeat socket; inactive when
    // either cannot be opened, else the first heartbeat goes out.
    GameSpyReporter();
    ~GameSpyReporter();
    GameSpyReporter(const GameSpyReporter&) = delete;
    GameSpyReporter& operator=(const GameSpyReporter&) = delete;

    bool Active() const { return active_; }
    // Once per host-loop pass: the heartbeat when due, and one waiting query answered.
    void Serve();
    // Answers one query (its text) to the sender of the last datagram.
    void AnswerQuery(const char* query);

    // Tests: where reply packets go instead of the query socket, and the heartbeat's send
    // (0 sent, -1 failed) instead of the heartbeat socket.
    std::function<void(const std::string&)> replySink;
    std::function<int(const std::string&, uint32_t address)> heartbeatSend;

    int32_t LastHeartbeat() const { return lastHeartbeat_; }
    uint8_t QueryNumber() const { return queryNumber_; }

private:
    void SendHeartbeat();
    void AppendInfo();
    void AppendRules();
    void AppendPlayers();
    void AppendValidateAndFinal(const char* challenge);
    void Append(const std::string& piece);
    void SendReply();
    // The master's address once known: 0 while its name is being looked up or unknown.
    uint32_t MasterAddress(bool* pending);

    int32_t lastHeartbeat_ = 0;
    std::string reply_;
    uint8_t queryNumber_ = 0;
    int32_t packetNumber_ = 1;
    uint16_t senderPort_ = 0;
    uint32_t senderAddress_ = 0;
    bool active_ = false;
    bool queryOpen_ = false, heartbeatOpen_ = false;
    uint16_t queryPort_ = 0;
    // The master's name lookup runs beside the host loop; its answer is kept for the name.
    std::string masterName_;
    uint32_t masterAddress_ = 0;
    std::shared_ptr<void> lookupState_;
    bool heartbeatWaiting_ = false;
};

// The game's reporter while a hosted game runs (null when reporting is off or failed).
GameSpyReporter* TheGameSpyReporter();
// Makes the reporter when net_gamespy_port is not 0: true when it runs, false (logged as
// "MSGGSFailInit") when it could not start, or false when reporting is off.
bool StartGameSpyReporting();
void StopGameSpyReporting();
