/*
 * Formats a log line and passes it to the installed sink, or to stderr without one.
 */
#include "netgame/net_log.h"

#include <cstdarg>
#include <cstdio>

namespace {
NetLogSink g_sink = nullptr;
}

void NetLog(const char* format, ...) {
    // Longer lines are cut to 511 characters.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_sink) {
        g_sink(line);
        return;
    }
    std::fprintf(stderr, "net: %s\n", line);
}

void SetNetLogSink(NetLogSink sink) { g_sink = sink; }
