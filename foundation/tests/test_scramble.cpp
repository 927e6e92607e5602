// The login password scramble over a known table: equal passwords agree, others differ, the
// password block repeats short passwords, the default password stands in for an empty one,
// and offsets outside the table are refused.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "foundation/scramble.h"

namespace {

std::vector<uint8_t> Table() {
    std::vector<uint8_t> t(1031);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 37 + 11);
    return t;
}

using Bytes8 = std::array<uint8_t, 8>;

Bytes8 Scramble(const char* password, int32_t offset, const Bytes8& salt, bool* ok = nullptr) {
    const std::vector<uint8_t> t = Table();
    Bytes8 out{};
    const bool r = ScrambleWithTable(t.data(), static_cast<int32_t>(t.size()), password, offset, salt.data(), out.data());
    if (ok) *ok = r;
    return out;
}

TEST(PasswordBlock, RepeatsTheCharactersToEightBytes) {
    uint8_t b[8];
    MakePasswordBlock("abc", b);
    EXPECT_EQ(std::memcmp(b, "abcabcab", 8), 0);
    MakePasswordBlock("12345678", b);
    EXPECT_EQ(std::memcmp(b, "12345678", 8), 0);
    MakePasswordBlock("123456789", b);  // only eight count
    EXPECT_EQ(std::memcmp(b, "12345678", 8), 0);
}

TEST(PasswordBlock, EmptyPasswordIsTheDefault) {
    uint8_t empty[8], byDefault[8];
    MakePasswordBlock("", empty);
    MakePasswordBlock(kDefaultLoginPasswordValue, byDefault);
    EXPECT_EQ(std::memcmp(empty, byDefault, 8), 0);
    MakePasswordBlock(nullptr, empty);
    EXPECT_EQ(std::memcmp(empty, byDefault, 8), 0);
    EXPECT_STREQ(g_DefaultLoginPassword, kDefaultLoginPasswordValue);
}

TEST(Scramble, SamePasswordSameBytesOtherPasswordOtherBytes) {
    const Bytes8 salt{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Scramble("abc", 17, salt), Scramble("abc", 17, salt));
    EXPECT_EQ(Scramble("", 17, salt), Scramble("", 17, salt));
    EXPECT_NE(Scramble("abc", 17, salt), Scramble("abd", 17, salt));
    EXPECT_NE(Scramble("abc", 17, salt), Scramble("abc", 18, salt));
    // The scramble is the block, the salt and the table combined: a zero byte is an ordinary value.
    const std::vector<uint8_t> t = Table();
    Bytes8 zeroing{};
    for (int i = 0; i < 8; ++i) zeroing[i] = static_cast<uint8_t>("abcabcab"[i] ^ t[40 + i]);
    EXPECT_EQ(Scramble("abc", 40, zeroing), Bytes8{});
}

TEST(Scramble, OffsetsOutsideTheTableAreRefused) {
    const Bytes8 salt{};
    bool ok = true;
    Scramble("abc", -1, salt, &ok);
    EXPECT_FALSE(ok);
    Scramble("abc", 1024, salt, &ok);
    EXPECT_FALSE(ok);
    Scramble("abc", 1023, salt, &ok);
    EXPECT_TRUE(ok);
    const std::vector<uint8_t> small(100, 1);
    uint8_t out[8];
    EXPECT_FALSE(ScrambleWithTable(small.data(), 100, "abc", 93, salt.data(), out));
    EXPECT_TRUE(ScrambleWithTable(small.data(), 100, "abc", 92, salt.data(), out));
    EXPECT_FALSE(ScrambleWithTable(nullptr, 0, "abc", 0, salt.data(), out));
}

}  // namespace
