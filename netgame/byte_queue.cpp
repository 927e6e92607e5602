/*
 * Keeps bytes in first-in, first-out order in a ring that the queue allocates in Init and releases
 * in Free. Put writes at writePos, GetByte and Get read at readPos, and count ties the two
 * together. Block transfers are all or nothing: a refused one changes nothing.
 */
#include "netgame/byte_queue.h"

#include <cstring>

#include "foundation/drexl.h"

// The old buffer and its contents are gone even when the new capacity is refused.
int ByteQueue::Init(int32_t capacity) {
    Free();
    if (capacity <= 0) return -1;
    buffer = static_cast<uint8_t*>(DREXL_Alloc(capacity));
    size = capacity;
    readPos = writePos = count = 0;
    return 0;
}

void ByteQueue::Free() {
    if (buffer) DREXL_Free(buffer);
    buffer = nullptr;
    size = readPos = writePos = count = 0;
}

uint8_t ByteQueue::GetByte() {
    // 255 can also be a real byte; PeekByte returns -1 when empty and so tells the two apart.
    if (count <= 0) return 255;
    const uint8_t b = buffer[readPos];
    if (++readPos == size) readPos = 0;
    --count;
    return b;
}

int ByteQueue::PeekByte() const { return count > 0 ? buffer[readPos] : -1; }

int ByteQueue::Put(const void* bytes, int32_t n) {
    // One byte always stays free: a capacity of 8 holds at most 7. The sum is 64-bit so that it
    // cannot overflow.
    if (n < 0 || static_cast<int64_t>(count) + n >= size) return -1;
    if (n == 0) return 0;
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    // With size 8, writePos 6 and n 4, two bytes go to the end and two to the start, leaving
    // writePos at 2.
    const int32_t first = n < size - writePos ? n : size - writePos;
    std::memcpy(buffer + writePos, src, static_cast<size_t>(first));
    if (first < n) std::memcpy(buffer, src + first, static_cast<size_t>(n - first));
    writePos += n;
    if (writePos >= size) writePos -= size;  // n < size: at most one wrap
    count += n;
    return 0;
}

int ByteQueue::Get(void* destination, int32_t n) {
    if (n < 0 || n > count) return -1;
    if (n == 0) return 0;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const int32_t first = n < size - readPos ? n : size - readPos;
    std::memcpy(dst, buffer + readPos, static_cast<size_t>(first));
    if (first < n) std::memcpy(dst + first, buffer, static_cast<size_t>(n - first));
    readPos += n;
    if (readPos >= size) readPos -= size;  // n <= count <= size: at most one wrap
    count -= n;
    return 0;
}
