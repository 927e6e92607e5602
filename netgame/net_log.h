#pragma once
// The network layer's log lines: why a link or a peer was given up. They go to stderr unless
// a sink is installed (the server's message log, or a test).
#include <string>

// Write one log line (printf rules).
void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where log lines go; null restores stderr.
using NetLogSink = void (*)(const std::string& line);
void SetNetLogSink(NetLogSink sink);
