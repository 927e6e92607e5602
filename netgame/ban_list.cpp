/*
 * Checks network addresses against a text file of bans and appends new ones. The calls that take a
 * slot first get its peer address from SlotAddress, then share IsAddressBanned, which reads the
 * file afresh each time, so an edit counts from the next check on. ScanBanList does the matching
 * on plain text without touching files. Two flags limit the log to one read report and one write
 * report until ResetBanListReports clears them.
 */
#include "netgame/ban_list.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "netgame/comm_handle.h"
#include "netgame/server/server.h"
#include "netgame/server_log.h"
#include "platform/files.h"

namespace {

// Shared by an unreadable and a malformed file, so whichever comes first silences the other.
bool g_readReported = false;
bool g_writeReported = false;

// Compares plain characters, so the result does not depend on the locale and bytes above 127 are
// accepted as parts of words.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The next word from at: its start and length (0 at the end of the text).
size_t NextWord(const char* text, size_t size, size_t& at, const char** word) {
    while (at < size && IsSpace(text[at])) ++at;
    *word = text + at;
    const size_t start = at;
    while (at < size && !IsSpace(text[at])) ++at;
    // at now stands behind the word, ready for the next call. The word itself is not
    // null-terminated, so callers must use the length.
    return at - start;
}

void ReportOnce(bool& reported, const char* textId) {
    if (reported) return;
    reported = true;
    LogServerMessage(textId, kBanFileName);
}

// Succeeds only for a slot with a link of the TCP kind whose peer address can be read. Callers
// must test remote and not the address, since 0 is merely what accompanies a failure.
uint32_t SlotAddress(int slot, bool* remote) {
    *remote = false;
    const ClientSlot* s = GetClientSlot(slot);
    if (!s || s->link.link == -1 || s->link.GetLinkKind() != kLinkTcp) return 0;
    uint32_t address = 0;
    if (s->link.GetPeerAddress(&address) != 0) return 0;
    *remote = true;
    return address;
}

}  // namespace

// Words are taken strictly in pairs, so one stray word shifts every pair after it. The scan stops
// at the first match, so an entry ahead of a malformed part still counts.
BanScan ScanBanList(const char* text, size_t size, const char* dotted) {
    if (!text || !dotted) return BanScan::kNotListed;
    size_t at = 0;
    for (;;) {
        const char* kind = nullptr;
        const size_t kindLength = NextWord(text, size, at, &kind);
        if (kindLength == 0) return BanScan::kNotListed;
        const char* value = nullptr;
        const size_t valueLength = NextWord(text, size, at, &value);
        // A missing value means the text holds an odd number of words.
        if (valueLength == 0 || kindLength > kBanWordMax || valueLength > kBanWordMax) return BanScan::kMalformed;
        // Lengths are compared first, so an address that is only the beginning of a longer one
        // does not match, and memcmp stays inside the word.
        if (kindLength == 5 && std::memcmp(kind, "INET:", 5) == 0 && valueLength == std::strlen(dotted) &&
            std::memcmp(value, dotted, valueLength) == 0)
            return BanScan::kListed;
    }
}

std::string DottedAddress(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    if (!inet_ntop(AF_INET, &a, text, sizeof text)) return std::string();
    return text;
}

bool IsAddressBanned(uint32_t address) {
    const std::string path = plat::UserPath(kBanFileName);
    if (!plat::FileExists(path)) return false;
    const auto bytes = plat::ReadWholeFile(path);
    if (!bytes) {
        ReportOnce(g_readReported, "GenericBanNoRead");
        return false;
    }
    const std::string dotted = DottedAddress(address);
    switch (ScanBanList(reinterpret_cast<const char*>(bytes->data()), bytes->size(), dotted.c_str())) {
    case BanScan::kListed: return true;
    case BanScan::kMalformed: ReportOnce(g_readReported, "GenericBanNoRead"); return false;
    case BanScan::kNotListed: return false;
    }
    return false;
}

bool IsClientBanned(int slot) {
    bool remote = false;
    const uint32_t address = SlotAddress(slot, &remote);
    return remote && IsAddressBanned(address);
}

bool AddClientBan(int slot) {
    bool remote = false;
    const uint32_t address = SlotAddress(slot, &remote);
    if (!remote) return false;
    // An address already listed counts as success and is not written twice.
    if (IsAddressBanned(address)) return true;
    const std::string path = plat::UserPath(kBanFileName);
    std::FILE* f = std::fopen(path.c_str(), "a");
    bool ok = f != nullptr;
    if (f) {
        // A file that does not end its last line gets its line break first, so that the new
        // entry stays a pair of its own.
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        if (size > 0) {
            // Append mode does not allow reading, so the last byte is fetched through a second
            // handle.
            if (std::FILE* r = std::fopen(path.c_str(), "rb")) {
                std::fseek(r, size - 1, SEEK_SET);
                const int last = std::fgetc(r);
                std::fclose(r);
                // Without the break, an unfinished last line would merge with the new entry into
                // one word such as "a.b.c.dINET:".
                if (last != '\n' && std::fputc('\n', f) == EOF) ok = false;
            }
        }
        if (ok && std::fprintf(f, "INET: %s\n", DottedAddress(address).c_str()) < 0) ok = false;
        // Output is buffered, so a failed write, for instance on a full disk, may show up only
        // when the file is closed.
        if (std::fclose(f) != 0) ok = false;
    }
    if (!ok) ReportOnce(g_writeReported, "GenericBanNoWrite");
    return ok;
}

void ResetBanListReports() { g_readReported = g_writeReported = false; }
