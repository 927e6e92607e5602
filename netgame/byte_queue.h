#pragma once
// A ring queue of bytes whose buffer is a block of the memory-block cache.
#include <cstdint>
#include <cstring>

// Capacity of a message pipe's queues and of each ring of the in-process link.
constexpr int32_t kCommQueueSize = 16128;

struct ByteQueue {
    int32_t size = 0;      // capacity in bytes
    int32_t readPos = 0;   // index of the next byte to take
    int32_t writePos = 0;  // index at which the next byte is stored
    int32_t count = 0;     // bytes held
    uint8_t* buffer = nullptr;

    // Allocate the buffer and empty the queue; 0, or -1 when the size is not positive.
    int Init(int32_t capacity);
    // Give the buffer back; the queue is then empty with no capacity.
    void Free();
    // Store one byte: -1 when the queue is full, else 0.
    int PutByte(uint8_t byte) {  // inline: the most frequent call of a picture
        if (count >= size) return -1;
        buffer[writePos] = byte;
        if (++writePos == size) writePos = 0;
        ++count;
        return 0;
    }
    // The next byte, or 255 when the queue is empty (callers test Count first when it matters).
    uint8_t GetByte();
    // The next byte without taking it, or -1 when the queue is empty.
    int PeekByte() const;
    // Store n bytes, or nothing and -1 when the block would fill the queue: a block put always
    // leaves at least one byte free.
    int Put(const void* bytes, int32_t n);
    // As Put for n at most 32, from a source that may be read 32 bytes from its start: when 32
    // bytes ahead of the write position are free and need no wrap, one fixed-size copy (the
    // bytes past n land in free space and are never read).
    int PutShort(const uint8_t* padded, int32_t n) {
        if (n >= 0 && n <= 32 && writePos + 32 <= size && count + 32 < size) {
            std::memcpy(buffer + writePos, padded, 32);
            writePos += n;
            if (writePos == size) writePos = 0;
            count += n;
            return 0;
        }
        return Put(padded, n);
    }
    // Take n bytes, or nothing and -1 when fewer are held.
    int Get(void* destination, int32_t n);
    // Drop every byte held.
    void Clear() { readPos = writePos = count = 0; }
    // Bytes held.
    int32_t Count() const { return count; }
};
