// libFuzzer target: the character-set description parser over arbitrary
// text.
//
// The callback stands in for the registry: it checks what the parser hands
// over at the end of each collation element (texts end inside their
// buffers, tables are the parse record's own, the rule text within its
// room) and runs the ASCII tests on it, so that each input is judged on its
// own and nothing piles up from run to run.  A collation named "stop" makes
// the callback fail, which must end the parse.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "charsets/charset-file.h"

namespace {

template <typename T, size_t N>
bool own_table(const T *table, const T (&buffer)[N]) {
  return table == nullptr || table == buffer;
}

template <size_t N>
bool own_text(const char *text, const char (&buffer)[N]) {
  return text == nullptr || (text == buffer && strnlen(buffer, N) < N);
}

int check(charset_info *cs) {
  const auto *st = reinterpret_cast<const charset_file_state *>(
      reinterpret_cast<const char *>(cs) - offsetof(charset_file_state, cs));
  if (!own_text(cs->csname, st->csname) || !own_text(cs->name, st->name) ||
      !own_text(cs->comment, st->comment) || !own_text(cs->tailoring, st->tailoring) ||
      st->tailoring_length >= sizeof st->tailoring || !own_table(cs->ctype, st->ctype) ||
      !own_table(cs->to_lower, st->to_lower) || !own_table(cs->to_upper, st->to_upper) ||
      !own_table(cs->sort_order, st->sort_order) || !own_table(cs->tab_to_uni, st->tab_to_uni))
    std::abort();
  (void)nv_charset_is_8bit_pure_ascii(cs);
  (void)nv_charset_is_ascii_compatible(cs);
  (void)nv_charset_is_ascii_based(cs);
  (void)nv_charset_repertoire(cs);
  return cs->name && std::strcmp(cs->name, "stop") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nv_parse_charset_xml(reinterpret_cast<const char *>(data), size, check);
  return 0;
}
