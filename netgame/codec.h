#pragma once
// Raw message fields (little-endian integers, strings as a 16-bit length and the bytes) and
// the logarithmic number codes. Reads go through the handle's sticky overrun flag.
#include <cstdint>

struct COMM_HANDLE;

// Append a 16-bit or 32-bit integer, little-endian; 0.
int SendShort(COMM_HANDLE& handle, int16_t value);
int SendInt(COMM_HANDLE& handle, int32_t value);
// Read a 16-bit or 32-bit integer; 0 (a short queue reads zeros and flags the handle).
int ReceiveShort(COMM_HANDLE& handle, int16_t* value);
int ReceiveInt(COMM_HANDLE& handle, int32_t* value);

// Append the text's length (up to its closing zero) as 16 bits, then its bytes; 0.
int SendString(COMM_HANDLE& handle, const char* text);
// Read a string into a field of capacity bytes (its closing zero included). -1 for the length
// -1 (nothing more read, destination untouched). A length that does not fit the field, or more
// than is queued, flags the handle as overrun, leaves an empty text and answers -1. Else 0.
int ReceiveString(COMM_HANDLE& handle, char* destination, int capacity);

// The 16-bit logarithmic code: mantissa bits 0-9, shift bits 10-14, sign bit 15.
uint16_t PackLogNumber(int32_t value);
int32_t UnpackLogNumber(uint16_t code);
// The 8-bit logarithmic code of a 16-bit value: mantissa bits 0-2, shift bits 3-6, sign bit 7.
uint8_t PackLog8(int32_t value);
int32_t UnpackLog8(uint8_t code);

// A non-zero record of three log16 components (x, y, z); an absent component reads as 0.
void EncodeLogVector(COMM_HANDLE& handle, const int32_t vector[3]);
void DecodeLogVector(COMM_HANDLE& handle, int32_t vector[3]);
