#include "netgame/server_log.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/langtext.h"

namespace {

char g_lines[kServerLogLines][kServerLogLineBytes] = {};
bool g_news = false;
int g_unread = 0;

void Push(const std::string& line, bool logged) {
    std::memmove(g_lines[1], g_lines[0], sizeof g_lines[0] * (kServerLogLines - 1));
    std::memset(g_lines[0], 0, sizeof g_lines[0]);
    if (!logged) {
        // The empty newest line still takes its place among the unread ones, so that a reader
        // counting lines stays in step with the moved lines.
        if (g_unread < kServerLogLines) ++g_unread;
        return;
    }
    std::strncpy(g_lines[0], line.c_str(), kServerLogLineBytes - 1);
    g_news = true;
    if (g_unread < kServerLogLines) ++g_unread;
}

// The text with its first "%s" replaced by the argument and "%%" made "%"; other directives
// are kept as they stand (the text comes from data, never used as a format).
std::string Substitute(const std::string& text, const char* argument) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == 's' && !used) {
                out += argument ? argument : "";
                used = true;
                ++i;
                continue;
            }
            if (text[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string GroupText(uint32_t group, const char* textId) {
    if (!textId) return std::string();
    if (!DREXL_IsStarted()) return textId;
    const uint32_t id = TextGroupResource(group);
    if (!DREXL_ResourceExists(id)) return textId;
    const void* table = DREXL_RequestResource(id);
    if (!table) return textId;
    const int32_t size = DREXL_ResourceSize(id);
    const TextLookupResult r = FindTextInTable(table, size > 0 ? static_cast<size_t>(size) : 0, textId);
    std::string text = r.status == TextLookupStatus::kFound && r.text ? std::string(r.text) : std::string(textId);
    DREXL_UnRequest(table);
    return text;
}

void LogServerMessage(const char* textId, const char* text) {
    if (!textId) return;
    std::string format = GroupText(kLogTextGroup, textId);
    // Without its wording the identifier stands, followed by its argument.
    if (format == textId && text && *text) format += " %s";
    const size_t argument = text ? std::strlen(text) : 0;
    if (format.size() + argument > static_cast<size_t>(kServerLogLineBytes)) {
        Push(std::string(), false);
        return;
    }
    Push(Substitute(format, text), true);
}

void LogServerText(const char* text) { Push(text ? std::string(text, strnlen(text, kServerLogLineBytes)) : "", true); }

void ClearServerMessageLog() {
    std::memset(g_lines, 0, sizeof g_lines);
    g_news = true;
    g_unread = 0;
}

const char* ServerLogLine(int i) { return i >= 0 && i < kServerLogLines ? g_lines[i] : ""; }
bool ServerLogHasNews() { return g_news; }
void ClearServerLogNews() { g_news = false; }

int TakeNewServerLogLines(std::string out[kServerLogLines]) {
    int n = 0;
    for (int i = g_unread - 1; i >= 0; --i)
        if (g_lines[i][0]) out[n++] = g_lines[i];
    g_unread = 0;
    g_news = false;
    return n;
}
