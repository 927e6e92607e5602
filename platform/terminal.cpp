/*
 * Tells whether standard input and output are terminals, and polls with a zero timeout before
 * reading so that the read has data or the end waiting.
 */
#include "platform/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

bool StdinIsTerminal() { return isatty(0) == 1; }
bool StdoutIsTerminal() { return isatty(1) == 1; }

StdinRead ReadStdinNow(char* buffer, size_t size, size_t* count) {
    *count = 0;
    if (!buffer || size == 0) return StdinRead::kNothing;
    pollfd p{0, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0) return errno == EINTR ? StdinRead::kNothing : StdinRead::kEnd;
    if (ready == 0) return StdinRead::kNothing;
    if (p.revents & POLLNVAL) return StdinRead::kEnd;
    const ssize_t n = read(0, buffer, size);
    if (n > 0) {
        *count = static_cast<size_t>(n);
        return StdinRead::kData;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return StdinRead::kNothing;
    // Zero bytes from read means the end of the input, which poll also reports as ready.
    return StdinRead::kEnd;
}

}  // namespace plat
