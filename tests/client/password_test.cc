// The password answers and stored hash forms against known vectors (worked
// out with the test server's own implementation of the server side), and
// the server-side checks against the client's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/norvik.h"

namespace {

// Both schemes answer this challenge; the old scheme reads only its first eight bytes.
constexpr char kChallenge[] = "0123456789abcdefghij";  // 20 bytes

// Two hex digits per byte plus a terminator, with room for up to 64 bytes; octet2hex writes the
// terminator itself.
std::string hex(const char *bytes, size_t length) {
  char text[2 * 64 + 1];
  octet2hex(text, bytes, static_cast<unsigned int>(length));
  return text;
}

// The native answer and the stored native form are upper-case hex; the old stored form is 16
// lower-case hex digits.
struct PasswordVector {
  const char *password;
  const char *native_answer;  // to kChallenge
  const char *stored_native;  // "*" and SHA1(SHA1(password))
  const char *stored_old;     // the old hash pair
};

const PasswordVector kVectors[] = {
    {"example", "068D373B5655CE8E5BE2ADC1BA642D654BAA31C9",
     "*57237BB49761F29AB9724BA084E811D70C12393D", "3e04327a42e8c920"},
    {"secret", "F546340D1210EEA0CCDE35D3B4D10A0A7D58EC34",
     "*14E65567ABDB5135D0CFD9A70B3032C179A49EE7", "428567f408994404"},
    {"a b\tc", "A15389BED08CFA0E7CCCEACC3856F7306AAC34CE",
     "*07E779AB728780A29590D2C605A5164162AEC972", "7cd2b5942be28759"},
};

TEST(PasswordAnswers, NativeAnswerAndStoredFormsMatchTheServer) {
  for (const auto &v : kVectors) {
    SCOPED_TRACE(v.password);
    char answer[SCRAMBLE_LENGTH];
    scramble(answer, kChallenge, v.password);
    EXPECT_EQ(hex(answer, sizeof answer), v.native_answer);

    // A "*" marker, two hex digits per byte, and a terminator.
    char stored[2 * SCRAMBLE_LENGTH + 2];
    make_scrambled_password(stored, v.password);
    EXPECT_STREQ(stored, v.stored_native);
    char stored_old[17];
    make_scrambled_password_323(stored_old, v.password);
    EXPECT_STREQ(stored_old, v.stored_old);

    // The stored forms read back, and the server's checks accept the
    // client's answers and nothing else.
    unsigned char stage2[SCRAMBLE_LENGTH];
    // Reading the stored text into bytes and writing it out again must give back the same text, so
    // these two calls are inverses.
    get_salt_from_password(stage2, stored);
    char again[2 * SCRAMBLE_LENGTH + 2];
    make_password_from_salt(again, stage2);
    EXPECT_STREQ(again, stored);
    EXPECT_EQ(check_scramble(reinterpret_cast<unsigned char *>(answer), kChallenge, stage2), 0);
    // Flipping a single bit of the answer must turn the check from 0 (accepted) to refused.
    answer[7] ^= 1;
    EXPECT_NE(check_scramble(reinterpret_cast<unsigned char *>(answer), kChallenge, stage2), 0);

    uint32_t salt[2];
    get_salt_from_password_323(salt, stored_old);
    char old_again[17];
    make_password_from_salt_323(old_again, salt);
    EXPECT_STREQ(old_again, stored_old);
    char old_answer[SCRAMBLE_LENGTH_323 + 1];
    scramble_323(old_answer, kChallenge, v.password);
    EXPECT_EQ(check_scramble_323(reinterpret_cast<unsigned char *>(old_answer), kChallenge, salt),
              0);
    old_answer[0] ^= 1;
    EXPECT_NE(check_scramble_323(reinterpret_cast<unsigned char *>(old_answer), kChallenge, salt),
              0);
  }
}

// The old answer is eight characters long and depends only on the first eight challenge bytes; the
// second case's tail changes nothing. An empty or null password gives an empty answer.
TEST(PasswordAnswers, OldAnswerToTheFirstEightBytesOfTheChallenge) {
  const struct {
    const char *password;
    const char *challenge;
    const char *answer;
  } cases[] = {
      {"example", "ABCDEFGH", "EDASUEUU"},
      {"secret", "ABCDEFGHtail ignored", "UCAMOWSF"},
      // Spaces and tabs do not count in the old hash.
      {"ab", "ABCDEFGH", "LLNF]ABH"},
      {"a b", "ABCDEFGH", "LLNF]ABH"},
      {" \tab", "ABCDEFGH", "LLNF]ABH"},
      {"x", "!!!!!!!!", "ICY^RI[I"},
      {"", "ABCDEFGH", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.password);
    char answer[SCRAMBLE_LENGTH_323 + 1];
    // Filling with 'z' first proves that a terminator is written, even for the empty password.
    std::memset(answer, 'z', sizeof answer);
    scramble_323(answer, c.challenge, c.password);
    EXPECT_STREQ(answer, c.answer);
  }
  char answer[SCRAMBLE_LENGTH_323 + 1] = "z";
  scramble_323(answer, "ABCDEFGH", nullptr);
  EXPECT_STREQ(answer, "");
}

// With no input, the two start values come out unchanged; the first is masked to 31 bits.
TEST(PasswordAnswers, OldHashOfAnEmptyPasswordIsTheStartValues) {
  uint32_t hash[2];
  hash_password(hash, "", 0);
  EXPECT_EQ(hash[0], 1345345333u & 0x7FFFFFFF);
  EXPECT_EQ(hash[1], 0x12345671u);
  // Only the given length is read.
  uint32_t cut[2], whole[2];
  hash_password(cut, "secretXYZ", 6);
  hash_password(whole, "secret", 6);
  EXPECT_EQ(cut[0], whole[0]);
  EXPECT_EQ(cut[1], whole[1]);
}

TEST(PasswordAnswers, StoredTextsStopAtTheirEnd) {
  // A short or bad text reads as zeros past its end, never beyond it.
  unsigned char stage2[SCRAMBLE_LENGTH];
  std::memset(stage2, 0xAA, sizeof stage2);
  // "*0102" supplies only two bytes after the marker; the 0xAA fill shows that every later byte is
  // zeroed.
  get_salt_from_password(stage2, "*0102");
  EXPECT_EQ(stage2[0], 0x01);
  EXPECT_EQ(stage2[1], 0x02);
  for (size_t i = 2; i < sizeof stage2; i++) EXPECT_EQ(stage2[i], 0) << i;
  uint32_t salt[2] = {7, 7};
  // The first eight hex digits give salt[0] = 0xF. The lone ninth digit lands in the top nibble of
  // salt[1], which gives 0x10000000.
  get_salt_from_password_323(salt, "0000000f1");
  EXPECT_EQ(salt[0], 0xFu);
  EXPECT_EQ(salt[1], 0x10000000u);
}

TEST(PasswordAnswers, RandomStringsAndHexText) {
  // Fixed seeds make the generated string reproducible, so it can be compared literally.
  nv_rnd_state rnd;
  nv_rnd_init(&rnd, 12345, 67890);
  char text[13];
  create_random_string(text, 12, &rnd);
  EXPECT_STREQ(text, "!!!!$/`wW,r~");
  char out[9];
  const char bytes[] = {'\x00', '\x7f', '\x80', '\xff'};
  // The return value points at the terminator, placed after two upper-case digits per byte.
  EXPECT_EQ(octet2hex(out, bytes, 4), out + 8);
  EXPECT_STREQ(out, "007F80FF");
}

}  // namespace
