/*
 * Announces a hosted game to a master server and answers status queries, both over UDP.
 * StartGameSpyReporting makes the single reporter, whose constructor opens a query socket and a
 * heartbeat socket. Serve has to be called repeatedly: a call collects a finished name lookup,
 * sends a heartbeat when one is due and answers at most one waiting datagram. Answers grow piece
 * by piece in reply_; Append sends the packet off when the next piece would fill it, and the
 * validate and final pieces close the answer.
 */
#include "netgame/gamespy.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "foundation/clocks.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "netgame/loops/game_loops.h"
#include "netgame/playing_clients.h"
#include "netgame/server_log.h"
#include "netgame/sockets.h"
#include "platform/net.h"

// The local port heartbeats are sent from. The reporter's destructor reads it again to close the
// socket, so it must not change while a reporter exists.
uint16_t GameSpyHeartbeatPort = 27900;
uint16_t GameSpyMasterPort = 27900;

namespace {

constexpr char kGameName[] = "quorvane";
constexpr int kGameVersion = 3;
// Bounds the region setting before it indexes the table of master names.
constexpr int kRegionCount = 13;
// Room kept in the reply for the query id piece.
constexpr size_t kQueryIdRoom = 30;
// Values of the game type setting; one that is neither of these is reported as a story game.
constexpr int kMeleeGame = 0, kFreeGame = 2;
constexpr int kDeathmatch = 0, kHockey = 1;

// Text identifiers indexed by career number, so the order matters: career 7 gives "QSEarthMil".
const char* const kCareerWords[] = {"Neutral",      "QSPirate",      "QSMerc",     "QSNPCPirate", "QSLidlessEye",
                                    "QSSotV",       "QSCallistoSqd", "QSEarthMil", "QSMarsMil"};

std::unique_ptr<GameSpyReporter> g_reporter;

std::string Word(const char* id) { return GroupText(kInterfaceTextGroup, id); }

// A backslash separates keys and values in a reply, so one inside a name would split the value:
// "Red\Fox" goes out as "Red/Fox".
std::string Slashed(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format. Text longer than the buffer is cut.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[kGameSpyReplyBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Gives a text identifier for Word, not the text sent. A deathmatch whose arena value is neither 0
// nor 1 falls through to "SolarSys", as do melee types other than deathmatch and hockey.
const char* MapWord(const SettingsBlock& s) {
    if (s.game_type != kMeleeGame) return "SolarSys";
    if (s.game_melee_type == kHockey) return "ArenaBound";
    if (s.game_melee_type == kDeathmatch) {
        if (s.game_deathmatch_arena == 0) return "ArenaBound";
        if (s.game_deathmatch_arena == 1) return "ArenaNoBound";
    }
    return "SolarSys";
}

const char* GameWord(const SettingsBlock& s) {
    if (s.game_type == kMeleeGame) {
        if (s.game_melee_type == kDeathmatch) return "Deathmatch";
        if (s.game_melee_type == kHockey) return "Hockey";
        return "Melee";
    }
    return s.game_type == kFreeGame ? "FreeMode" : "Story";
}

// A name lookup beside the host loop: the thread writes the answer, the loop polls it.
struct Lookup {
    // Set after address, so a reader that sees done true also sees the finished address.
    std::atomic<bool> done{false};
    std::atomic<uint32_t> address{0};
};

}  // namespace

// Encrypts the data in place. The key shuffles a table of the 256 byte values, repeating itself
// when shorter than the table; a null or empty key leaves the table in order.
void GameSpyKeyedStream(uint8_t* data, size_t length, const char* key) {
    uint8_t state[256];
    for (int i = 0; i < 256; ++i) state[i] = static_cast<uint8_t>(i);
    const size_t keyLength = key ? std::strlen(key) : 0;
    if (keyLength > 0) {
        uint8_t j = 0;
        for (int i = 0; i < 256; ++i) {
            j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[static_cast<size_t>(i) % keyLength]));
            std::swap(state[i], state[j]);
        }
    }
    uint8_t a = 0, b = 0;
    for (size_t n = 0; n < length; ++n) {
        // The index moves on by the byte about to be encrypted, so the stream depends on the data
        // as well as the key. It must be read before the XOR below, and running the function a
        // second time does not restore the text.
        a = static_cast<uint8_t>(a + data[n] + 1);
        b = static_cast<uint8_t>(b + state[a]);
        std::swap(state[a], state[b]);
        data[n] ^= state[static_cast<uint8_t>(state[a] + state[b])];
    }
}

// Writes four characters for each group of up to three bytes, then a terminator, so output must
// have room for both. "Man" is 0x4D616E, split into 19, 22, 5 and 46, giving "TWFu". Bytes missing
// from the last group count as 0 and no '=' is written: "M" alone gives "TQAA".
void Base64Encode(const uint8_t* data, size_t length, char* output) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t out = 0;
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t b0 = data[i];
        const uint32_t b1 = i + 1 < length ? data[i + 1] : 0;
        const uint32_t b2 = i + 2 < length ? data[i + 2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        output[out++] = kAlphabet[(group >> 18) & 63];
        output[out++] = kAlphabet[(group >> 12) & 63];
        output[out++] = kAlphabet[(group >> 6) & 63];
        output[out++] = kAlphabet[group & 63];
    }
    output[out] = 0;
}

GameSpyReporter::GameSpyReporter() {
    const SettingsBlock& s = LiveSettings();
    queryPort_ = static_cast<uint16_t>(s.net_gamespy_port);
    queryOpen_ = queryPort_ != 0 && OpenUdpSocket(queryPort_) >= 0;
    // The heartbeat socket is tried only once the query socket is open. The two flags record what
    // was opened, so the destructor closes just that when the constructor stops halfway.
    heartbeatOpen_ = queryOpen_ && OpenUdpSocket(GameSpyHeartbeatPort) >= 0;
    if (!queryOpen_ || !heartbeatOpen_) return;
    lastHeartbeat_ = static_cast<int32_t>(GetCentiseconds());
    SendHeartbeat();
    active_ = true;
}

GameSpyReporter::~GameSpyReporter() {
    if (heartbeatOpen_) CloseUdpSocket(GameSpyHeartbeatPort);
    if (queryOpen_) CloseUdpSocket(queryPort_);
    active_ = false;
}

// Returns the address to send to, or 0 when there is none yet. A dotted address is returned at
// once; a host name starts a lookup on a thread and yields the previous answer. pending is set
// only when a lookup runs and no earlier answer can stand in.
uint32_t GameSpyReporter::MasterAddress(bool* pending) {
    *pending = false;
    const int32_t region = LiveSettings().net_gamespy_region;
    // A region outside the table counts as having no master: no heartbeat goes out, but queries
    // are still answered.
    const char* name = region >= 0 && region < kRegionCount ? SeparateSettings().gamespy_masters[region] : "";
    if (!name[0]) return 0;
    const uint32_t dotted = plat::ParseDottedAddress(name);
    if (dotted != 0xFFFFFFFFu) return dotted;
    // An address found for another name must not serve this one, so a changed setting drops it.
    if (masterName_ != name) {
        masterName_ = name;
        masterAddress_ = 0;
    }
    // Each heartbeat asks again, so that a moved master is followed; the last answer serves
    // meanwhile.
    auto lookup = std::make_shared<Lookup>();
    // Replaces a lookup still running, whose answer is then ignored. The thread shares ownership
    // of its Lookup, so it can finish writing even after the reporter is gone.
    lookupState_ = lookup;
    std::thread([lookup, host = std::string(name)] {
        lookup->address = plat::LookUpHostAddress(host.c_str());
        lookup->done = true;
    }).detach();
    if (masterAddress_ == 0) *pending = true;
    return masterAddress_;
}

void GameSpyReporter::SendHeartbeat() {
    const int32_t now = static_cast<int32_t>(GetCentiseconds());
    bool pending = false;
    const uint32_t address = MasterAddress(&pending);
    if (address == 0) {
        // Unknown (or still being looked up): the next attempt comes after the full interval,
        // or as soon as the lookup answers.
        heartbeatWaiting_ = pending;
        lastHeartbeat_ = now;
        return;
    }
    const std::string text = Format("\\heartbeat\\%d\\gamename\\%s", LiveSettings().net_gamespy_port, kGameName);
    const int sent = heartbeatSend
                         ? heartbeatSend(text, address)
                         : SendUdpDatagram(text.data(), static_cast<int>(text.size()), GameSpyHeartbeatPort,
                                           GameSpyMasterPort, address);
    // After a failed send the time is set back, so that the interval seems to have passed except
    // for the retry delay, and Serve tries again after that delay alone.
    lastHeartbeat_ = sent == 0 ? now : now - (kGameSpyHeartbeatInterval - kGameSpyRetryDelay);
}

void GameSpyReporter::Serve() {
    if (!active_) return;
    if (lookupState_) {
        auto lookup = std::static_pointer_cast<Lookup>(lookupState_);
        if (lookup->done) {
            lookupState_.reset();
            // Taken over even when it is 0; a waiting heartbeat is then given up, and the next
            // attempt comes a full interval after the one that started the lookup.
            masterAddress_ = lookup->address;
            if (heartbeatWaiting_) {
                heartbeatWaiting_ = false;
                if (masterAddress_ != 0) {
                    // The answer came: the waiting heartbeat goes out now, to this address.
                    const std::string text =
                        Format("\\heartbeat\\%d\\gamename\\%s", LiveSettings().net_gamespy_port, kGameName);
                    const int32_t now = static_cast<int32_t>(GetCentiseconds());
                    const int sent = heartbeatSend ? heartbeatSend(text, masterAddress_)
                                                   : SendUdpDatagram(text.data(), static_cast<int>(text.size()),
                                                                     GameSpyHeartbeatPort, GameSpyMasterPort,
                                                                     masterAddress_);
                    lastHeartbeat_ = sent == 0 ? now : now - (kGameSpyHeartbeatInterval - kGameSpyRetryDelay);
                }
            }
        }
    }
    const int32_t now = static_cast<int32_t>(GetCentiseconds());
    // The division is non-zero once a whole interval has passed. While a heartbeat waits for its
    // lookup no other is started, as that would replace the lookup.
    if ((now - lastHeartbeat_) / kGameSpyHeartbeatInterval != 0 && !heartbeatWaiting_) SendHeartbeat();
    if (!IsUdpDataWaiting(queryPort_)) return;
    // One byte more than the largest datagram, for the terminator that AnswerQuery needs to find
    // the end.
    char datagram[kMaxDatagram + 1];
    int length = 0;
    uint16_t port = 0;
    uint32_t address = 0;
    if (ReceiveUdpDatagram(datagram, &length, queryPort_, &port, &address) != 0) return;
    if (length < 0 || length > kMaxDatagram) return;
    datagram[length] = 0;
    // SendReply addresses its packets from these, so they must be set before AnswerQuery, which
    // may send several.
    senderPort_ = port;
    senderAddress_ = address;
    AnswerQuery(datagram);
}

// Ends the packet with its query and packet number, so the second packet of query 5 carries
// "\queryid\5.2". Clearing the text and raising the number readies the next packet of the same
// answer.
void GameSpyReporter::SendReply() {
    reply_ += Format("\\queryid\\%d.%d", queryNumber_, packetNumber_);
    if (replySink) replySink(reply_);
    else
        SendUdpDatagram(reply_.data(), static_cast<int>(reply_.size()), queryPort_, senderPort_, senderAddress_);
    reply_.clear();
    ++packetNumber_;
}

void GameSpyReporter::Append(const std::string& piece) {
    // A piece that could not fit a packet of its own is cut (the reply buffer is bounded).
    const size_t room = kGameSpyReplyBytes - kQueryIdRoom;
    const std::string bounded = piece.size() > room ? piece.substr(0, room) : piece;
    // Sending before adding keeps a key and its value together in one packet. Reaching the limit
    // exactly already counts as full.
    if (bounded.size() + reply_.size() >= static_cast<size_t>(kGameSpyPacketLimit)) SendReply();
    reply_ += bounded;
}

void GameSpyReporter::AppendInfo() {
    const SettingsBlock& s = LiveSettings();
    // The name may fill its whole array without a terminator, so its length is bounded by the
    // array size.
    Append("\\hostname\\" + Slashed(std::string(s.net_server_name, strnlen(s.net_server_name, sizeof s.net_server_name))));
    // The port actually listened on, also when the system chose it.
    Append(Format("\\hostport\\%d", s.net_game_port ? s.net_game_port : HostGamePort()));
    Append("\\mapname\\" + Slashed(Word(MapWord(s))));
    Append("\\gametype\\" + Slashed(Word(GameWord(s))));
    Append(Format("\\numplayers\\%d\\maxplayers\\%d", static_cast<int>(PlayingClients().size()), s.net_max_players));
    Append("\\gamemode\\openplaying");
}

// Only deathmatch and hockey have time and point limits to report. Hockey is always reported as a
// team game, while deathmatch follows its setting.
void GameSpyReporter::AppendRules() {
    const SettingsBlock& s = LiveSettings();
    if (s.game_type == kMeleeGame && s.game_melee_type == kDeathmatch)
        Append(Format("\\teamplay\\%d\\timelimit\\%d\\fraglimit\\%d", s.game_deathmatch_teams, s.game_deathmatch_time,
                      s.game_deathmatch_points));
    else if (s.game_type == kMeleeGame && s.game_melee_type == kHockey)
        Append(Format("\\teamplay\\1\\timelimit\\%d\\fraglimit\\%d", s.game_hockey_time, s.game_hockey_points));
    Append(Format("\\maxshipval\\%d\\physics\\%d\\difficulty\\%d", s.game_max_ship_value, s.game_physics,
                  s.game_difficulty));
}

void GameSpyReporter::AppendPlayers() {
    int n = 1;
    for (const PlayingClient& c : PlayingClients()) {
        Append(Format("\\player_%d\\%s\\frags_%d\\%d\\ping_%d\\%d\\team_%d\\%s", n, Slashed(c.name).c_str(), n, c.frags,
                      n, c.ping, n, Slashed(c.team).c_str()));
        if (c.career >= 0 && c.career < static_cast<int>(sizeof kCareerWords / sizeof kCareerWords[0]))
            Append(Format("\\career_%d\\%s", n, Slashed(Word(kCareerWords[c.career])).c_str()));
        // Counts players without a known career too, so that career_3 belongs to the same player
        // as player_3.
        ++n;
    }
}

// Answers a challenge by encrypting its first six characters with the key and encoding them. A
// shorter one is filled with zero bytes, so "abc" is encrypted as 61 62 63 00 00 00. Six bytes
// make eight characters, which with the terminator fill encoded exactly.
void GameSpyReporter::AppendValidateAndFinal(const char* challenge) {
    if (challenge) {
        uint8_t bytes[6] = {};
        for (int i = 0; i < 6 && challenge[i]; ++i) bytes[i] = static_cast<uint8_t>(challenge[i]);
        GameSpyKeyedStream(bytes, sizeof bytes, SeparateSettings().gamespy_key);
        char encoded[9];
        Base64Encode(bytes, sizeof bytes, encoded);
        Append(std::string("\\validate\\") + encoded);
    }
    Append("\\final\\");
}

// Splits the query at its backslashes and appends the answer to each known word in the order
// asked; unknown words are skipped. "\basic\\secure\ABCDEF" yields the tokens "basic", "secure"
// and "ABCDEF".
void GameSpyReporter::AnswerQuery(const char* query) {
    ++queryNumber_;
    packetNumber_ = 1;
    reply_.clear();
    char challenge[kGameSpyChallengeMax + 1] = {};
    bool challenged = false;
    const char* p = query ? query : "";
    // The next token: leading backslashes skipped, up to the next backslash or the end.
    auto next = [&p](std::string& token) {
        while (*p == '\\') ++p;
        const char* start = p;
        while (*p && *p != '\\') ++p;
        token.assign(start, static_cast<size_t>(p - start));
        return !token.empty();
    };
    // Only the beginning has to match, so a longer token such as "players2" is still taken as
    // "players".
    auto starts = [](const std::string& token, const char* word) {
        return token.compare(0, std::strlen(word), word) == 0;
    };
    std::string token;
    while (next(token)) {
        if (starts(token, "basic")) {
            Append(Format("\\gamename\\%s", kGameName));
            Append(Format("\\gamever\\%d", kGameVersion));
            Append(Format("\\location\\%d", LiveSettings().net_gamespy_region));
        } else if (starts(token, "info")) {
            AppendInfo();
        } else if (starts(token, "rules")) {
            AppendRules();
        } else if (starts(token, "players")) {
            AppendPlayers();
        } else if (starts(token, "status")) {
            Append(Format("\\gamename\\%s", kGameName));
            Append(Format("\\gamever\\%d", kGameVersion));
            Append(Format("\\location\\%d", LiveSettings().net_gamespy_region));
            AppendInfo();
            AppendRules();
            AppendPlayers();
        } else if (starts(token, "echo")) {
            std::string text;
            // The token after "echo" is consumed here, so an echoed "info" is not answered as a
            // request.
            if (next(text) && text.size() <= static_cast<size_t>(kGameSpyPacketLimit)) Append("\\echo\\" + text);
        } else if (starts(token, "secure")) {
            std::string text;
            if (next(text)) {
                // The array is zero-filled and one longer than the copy limit, so a cut challenge
                // still ends in a terminator.
                std::strncpy(challenge, text.c_str(), kGameSpyChallengeMax);
                challenged = true;
            }
        }
    }
    // The challenge is answered after the loop, so validate and final come last wherever "secure"
    // stood in the query.
    AppendValidateAndFinal(challenged ? challenge : nullptr);
    SendReply();
}

GameSpyReporter* TheGameSpyReporter() { return g_reporter.get(); }

bool StartGameSpyReporting() {
    // The old reporter must close its sockets before a new one opens the same ports.
    g_reporter.reset();
    if (LiveSettings().net_gamespy_port == 0) return false;
    g_reporter = std::make_unique<GameSpyReporter>();
    if (g_reporter->Active()) return true;
    // A reporter that failed to open its sockets is dropped, so TheGameSpyReporter returns null
    // rather than an inactive one.
    g_reporter.reset();
    LogServerMessage("MSGGSFailInit", std::to_string(LiveSettings().net_gamespy_port).c_str());
    return false;
}

void StopGameSpyReporting() { g_reporter.reset(); }
