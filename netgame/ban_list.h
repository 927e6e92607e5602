#pragma once
// The ban list "quorvane.ban" in the user folder: lines "INET: a.b.c.d", read as pairs of
// white-space-separated words, so an entry matches when its two words are "INET:" and the
// client's dotted address (also when they stand on two lines).
#include <cstddef>
#include <cstdint>
#include <string>

constexpr char kBanFileName[] = "quorvane.ban";
// Longest word the reader takes; a longer one makes the file malformed.
constexpr size_t kBanWordMax = 63;

enum class BanScan { kNotListed, kListed, kMalformed };
// Looks the dotted address up in the text of a ban file.
BanScan ScanBanList(const char* text, size_t size, const char* dotted);
// The dotted form of an IPv4 address in network order.
std::string DottedAddress(uint32_t address);

// True when the address is in the ban file. A missing file bans nobody; a file that cannot be
// read or is malformed bans nobody and is reported to the server message log (once a game).
bool IsAddressBanned(uint32_t address);
// The same for a client slot's peer address (false for a slot without a remote peer).
bool IsClientBanned(int slot);
// Appends the client's address to the ban file unless it is there; a write that fails is
// reported to the server message log (once a game). True when the address is now listed.
bool AddClientBan(int slot);
// A new game reports a bad ban file again.
void ResetBanListReports();
