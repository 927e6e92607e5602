#pragma once
// The process's standard streams as a server's terminal: whether they are terminals, and the
// standard input read without blocking.
#include <cstddef>

namespace plat {

bool StdinIsTerminal();
bool StdoutIsTerminal();

// What one poll of the standard input gave.
enum class StdinRead { kNothing, kData, kEnd };
// Reads what waits on the standard input (at most size bytes) without blocking: kData with the
// count, kNothing when nothing waits, kEnd at the end of the input or when it cannot be read.
StdinRead ReadStdinNow(char* buffer, size_t size, size_t* count);

}  // namespace plat
