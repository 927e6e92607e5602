#pragma once
// The login password scramble: a returning player proves knowledge of the password stored with
// its name without sending it. The client combines the password with a key made of 8 random
// salt bytes and 8 bytes of the scramble table (resource 3000) at a random offset; the server
// repeats the computation with the stored password and compares the 8 bytes.
//
// The scrambled password is 8 binary bytes (any of them may be zero) and is handled as a fixed
// 8-byte field, never as text. Passwords are never logged or shown.
#include <cstdint>

// Bytes of a password block, of the salt and of a scrambled password.
constexpr int kScrambleBytes = 8;
// Archive-0 resource of the scramble table, and the least size it must have.
constexpr uint32_t kScrambleTableResource = 3000;
constexpr int32_t kScrambleTableMinBytes = 1031;
// Largest scramble offset (10 bits).
constexpr int32_t kScrambleOffsetMax = 1023;

// The default login password that stands in for an empty `password` setting (setting
// "net_default_password", 8 characters at most); client and server must hold the same value.
extern char g_DefaultLoginPassword[9];
constexpr const char* kDefaultLoginPasswordValue = "quorvane";

// The 8-byte password block: the password's characters repeated from the start until 8 bytes
// are filled (the default login password when the password is empty or null; zeros when that
// is empty too). Only the first 8 characters count.
void MakePasswordBlock(const char* password, uint8_t out[kScrambleBytes]);

// The scramble over a given table: out[i] = block[i] ^ salt[i] ^ table[offset + i]. False (out
// zeroed) when the offset lies outside 0..1023 or offset + 8 passes the end of the table.
bool ScrambleWithTable(const uint8_t* table, int32_t tableSize, const char* password, int32_t offset,
                       const uint8_t salt[kScrambleBytes], uint8_t out[kScrambleBytes]);

// Client side: draws the 8 salt bytes (each the low byte of a draw) and the offset (two draws,
// low byte then high byte, low 10 bits kept) from the client's generator, and scrambles the
// password with the table resource. False when the table is missing or too short.
bool ScrambleLoginPassword(const char* password, uint8_t scrambled[kScrambleBytes], int16_t* offset,
                           uint8_t salt[kScrambleBytes]);

// Server side: the scramble of the stored password with the offset and salt the client sent.
// False (expected zeroed) when the offset is out of range or the table is missing or short.
bool RescrambleLoginPassword(const char* password, uint8_t expected[kScrambleBytes], int32_t offset,
                             const uint8_t salt[kScrambleBytes]);
