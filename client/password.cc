/*
  password.cc - the password answers of the login and the stored forms of
  password hashes.

  Two schemes: the native one answers a 20-byte challenge with
  SHA1(password) XOR SHA1(challenge + SHA1(SHA1(password))), which the
  server checks against the double hash it keeps; the old one hashes
  password and challenge into two 31-bit words each and draws eight
  characters from the runtime's two-seed generator seeded with their XOR.
  The start values of the old hash and the generator's constants are the
  server's: both sides must compute the same answer.

  Nothing here reads the network; the login (client_plugin.cc) calls the
  two answer routines.  The check and stored-form routines are the
  server's side of the same exchange.
*/
#include <cstdio>
#include <cstring>

#include "client/norvik.h"

namespace {

/* Start values of the old hash's two accumulators and of its addend. */
constexpr uint32_t OLD_HASH_NR = 1345345333;
constexpr uint32_t OLD_HASH_NR2 = 0x12345671;
constexpr uint32_t OLD_HASH_ADD = 7;

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void sha1_of(uint8_t digest[SHA1_HASH_SIZE], const void *first, size_t first_length,
             const void *second = nullptr, size_t second_length = 0) {
  sha1_context context;
  norvik_sha1_reset(&context);
  norvik_sha1_input(&context, static_cast<const uint8_t *>(first),
                    static_cast<uint32_t>(first_length));
  if (second != nullptr)
    norvik_sha1_input(&context, static_cast<const uint8_t *>(second),
                      static_cast<uint32_t>(second_length));
  norvik_sha1_result(&context, digest);
}

void xor_into(uint8_t *to, const uint8_t *a, const uint8_t *b, size_t length) {
  for (size_t i = 0; i < length; i++) to[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

/* The eight characters of an old answer for the hash pair of a password
   and the first eight bytes of a challenge. */
void old_answer(char *to, const uint32_t *password_hash, const char *message) {
  uint32_t message_hash[2];
  hash_password(message_hash, message, SCRAMBLE_LENGTH_323);
  nv_rnd_state rand_st;
  nv_rnd_init(&rand_st, password_hash[0] ^ message_hash[0], password_hash[1] ^ message_hash[1]);
  for (size_t i = 0; i < SCRAMBLE_LENGTH_323; i++)
    to[i] = static_cast<char>(static_cast<int>(nv_rnd(&rand_st) * 31) + 64);
  const char extra = static_cast<char>(static_cast<int>(nv_rnd(&rand_st) * 31));
  for (size_t i = 0; i < SCRAMBLE_LENGTH_323; i++) to[i] = static_cast<char>(to[i] ^ extra);
  to[SCRAMBLE_LENGTH_323] = 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

/* The next hex digit of *text, 0 once the text has ended (the pointer
   then stays on its NUL). */
int next_digit(const char **text) {
  if (**text == 0) return 0;
  return hex_value(*(*text)++);
}

}  // namespace

void hash_password(uint32_t *result, const char *password, size_t password_length) {
  uint32_t nr = OLD_HASH_NR;
  uint32_t nr2 = OLD_HASH_NR2;
  uint32_t add = OLD_HASH_ADD;
  for (size_t i = 0; i < password_length; i++) {
    const auto byte = static_cast<unsigned char>(password[i]);
    if (byte == ' ' || byte == '\t') continue;
    nr ^= (((nr & 63) + add) * byte) + (nr << 8);
    nr2 += (nr2 << 8) ^ nr;
    add += byte;
  }
  result[0] = nr & 0x7FFFFFFF;
  result[1] = nr2 & 0x7FFFFFFF;
}

void scramble(char *to, const char *message, const char *password) {
  uint8_t stage1[SHA1_HASH_SIZE];
  uint8_t stage2[SHA1_HASH_SIZE];
  uint8_t key[SHA1_HASH_SIZE];
  sha1_of(stage1, password, std::strlen(password));
  sha1_of(stage2, stage1, sizeof stage1);
  sha1_of(key, message, SCRAMBLE_LENGTH, stage2, sizeof stage2);
  xor_into(reinterpret_cast<uint8_t *>(to), key, stage1, SCRAMBLE_LENGTH);
}

void scramble_323(char *to, const char *message, const char *password) {
  if (password == nullptr || *password == 0) {
    to[0] = 0;
    return;
  }
  uint32_t password_hash[2];
  hash_password(password_hash, password, std::strlen(password));
  old_answer(to, password_hash, message);
}

int check_scramble(const unsigned char *reply, const char *message,
                   const unsigned char *hash_stage2) {
  uint8_t key[SHA1_HASH_SIZE];
  uint8_t stage1[SHA1_HASH_SIZE];
  uint8_t candidate[SHA1_HASH_SIZE];
  sha1_of(key, message, SCRAMBLE_LENGTH, hash_stage2, SHA1_HASH_SIZE);
  xor_into(stage1, key, reply, SCRAMBLE_LENGTH);
  sha1_of(candidate, stage1, sizeof stage1);
  return std::memcmp(candidate, hash_stage2, SHA1_HASH_SIZE) != 0;
}

int check_scramble_323(const unsigned char *reply, const char *message, const uint32_t *salt) {
  char expected[SCRAMBLE_LENGTH_323 + 1];
  old_answer(expected, salt, message);
  return std::memcmp(expected, reply, SCRAMBLE_LENGTH_323) != 0;
}

void make_scrambled_password(char *to, const char *password) {
  uint8_t stage1[SHA1_HASH_SIZE];
  uint8_t stage2[SHA1_HASH_SIZE];
  sha1_of(stage1, password, std::strlen(password));
  sha1_of(stage2, stage1, sizeof stage1);
  make_password_from_salt(to, stage2);
}

void make_scrambled_password_323(char *to, const char *password) {
  uint32_t hash[2];
  hash_password(hash, password, std::strlen(password));
  make_password_from_salt_323(to, hash);
}

void get_salt_from_password(unsigned char *hash_stage2, const char *password) {
  const char *text = *password == '*' ? password + 1 : password;
  for (size_t i = 0; i < SHA1_HASH_SIZE; i++) {
    const int high = next_digit(&text);
    hash_stage2[i] = static_cast<unsigned char>(high << 4 | next_digit(&text));
  }
}

void make_password_from_salt(char *to, const unsigned char *hash_stage2) {
  *to = '*';
  octet2hex(to + 1, reinterpret_cast<const char *>(hash_stage2), SHA1_HASH_SIZE);
}

void get_salt_from_password_323(uint32_t *result, const char *password) {
  const char *text = password;
  for (int word = 0; word < 2; word++) {
    uint32_t value = 0;
    for (int i = 0; i < 8; i++) value = value << 4 | static_cast<uint32_t>(next_digit(&text));
    result[word] = value;
  }
}

void make_password_from_salt_323(char *to, const uint32_t *salt) {
  std::snprintf(to, 17, "%08x%08x", salt[0], salt[1]);
}

void create_random_string(char *to, unsigned int length, nv_rnd_state *rand_st) {
  for (unsigned int i = 0; i < length; i++)
    to[i] = static_cast<char>(static_cast<int>(nv_rnd(rand_st) * 94) + 33);
  to[length] = 0;
}

char *octet2hex(char *to, const char *str, unsigned int length) {
  for (unsigned int i = 0; i < length; i++) {
    const auto byte = static_cast<unsigned char>(str[i]);
    *to++ = HEX_DIGITS[byte >> 4];
    *to++ = HEX_DIGITS[byte & 0x0F];
  }
  *to = 0;
  return to;
}
