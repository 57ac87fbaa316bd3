/*
  charset-file.cc - collations loaded from character-set description files.

  The character-set directory's index file lists character sets and
  collations; a file named after a character set supplies that set's
  tables.  The XML reader reports every element and attribute by its full
  path; the three callbacks here fill a charset_file_state, and
  add_collation turns each collation element into a registered
  descriptor: it completes a built-in collation (names and description
  only), or fills a descriptor of its own with copies of the tables and
  the operations its character set's name selects.  Also the ASCII and
  repertoire tests of descriptors.

  Everything here runs under the registry lock.  Lookups on other threads
  scan the slots, names and state words without it, so a new descriptor
  goes into its slot only once it is complete, and the fields those scans
  read are stored atomically.  A descriptor that is ready (or the default
  collation, which is handed out before it is) is never changed.
*/
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string_view>

#include "charsets/charset-file.h"

namespace {

/* ------------------------------------------------------------ the paths */

/* What an element path means; the numbers are those of the file format's
   path table. */
enum section_kind : int {
  SEC_NOTHING = 1,
  SEC_COLLATION_ID = 2,
  SEC_CSNAME = 3,
  SEC_FAMILY = 4,
  SEC_ORDER = 5,
  SEC_COLLATION_NAME = 6,
  SEC_FLAG = 7,
  SEC_CHARSET = 8,
  SEC_COLLATION = 9,
  SEC_UPPER_MAP = 10,
  SEC_LOWER_MAP = 11,
  SEC_UNICODE_MAP = 12,
  SEC_SORT_MAP = 13,
  SEC_CTYPE_MAP = 14,
  SEC_PRIMARY_ID = 15,
  SEC_BINARY_ID = 16,
  SEC_DESCRIPTION = 17,
  SEC_RULE_RESET = 18,
  SEC_RULE_PRIMARY = 19,
  SEC_RULE_SECONDARY = 20,
  SEC_RULE_TERTIARY = 21,
  SEC_RULE_IDENTICAL = 22,
};

struct section {
  std::string_view path;
  section_kind kind;
};

constexpr section sec[] = {
    {.path = "xml", .kind = SEC_NOTHING},
    {.path = "xml/version", .kind = SEC_NOTHING},
    {.path = "xml/encoding", .kind = SEC_NOTHING},
    {.path = "charsets", .kind = SEC_NOTHING},
    {.path = "charsets/max-id", .kind = SEC_NOTHING},
    {.path = "charsets/charset", .kind = SEC_CHARSET},
    {.path = "charsets/charset/primary-id", .kind = SEC_PRIMARY_ID},
    {.path = "charsets/charset/binary-id", .kind = SEC_BINARY_ID},
    {.path = "charsets/charset/name", .kind = SEC_CSNAME},
    {.path = "charsets/charset/family", .kind = SEC_FAMILY},
    {.path = "charsets/charset/description", .kind = SEC_DESCRIPTION},
    {.path = "charsets/charset/alias", .kind = SEC_NOTHING},
    {.path = "charsets/charset/ctype", .kind = SEC_NOTHING},
    {.path = "charsets/charset/ctype/map", .kind = SEC_CTYPE_MAP},
    {.path = "charsets/charset/upper", .kind = SEC_NOTHING},
    {.path = "charsets/charset/upper/map", .kind = SEC_UPPER_MAP},
    {.path = "charsets/charset/lower", .kind = SEC_NOTHING},
    {.path = "charsets/charset/lower/map", .kind = SEC_LOWER_MAP},
    {.path = "charsets/charset/unicode", .kind = SEC_NOTHING},
    {.path = "charsets/charset/unicode/map", .kind = SEC_UNICODE_MAP},
    {.path = "charsets/charset/collation", .kind = SEC_COLLATION},
    {.path = "charsets/charset/collation/name", .kind = SEC_COLLATION_NAME},
    {.path = "charsets/charset/collation/id", .kind = SEC_COLLATION_ID},
    {.path = "charsets/charset/collation/order", .kind = SEC_ORDER},
    {.path = "charsets/charset/collation/flag", .kind = SEC_FLAG},
    {.path = "charsets/charset/collation/map", .kind = SEC_SORT_MAP},
    {.path = "charsets/charset/collation/rules/reset", .kind = SEC_RULE_RESET},
    {.path = "charsets/charset/collation/rules/p", .kind = SEC_RULE_PRIMARY},
    {.path = "charsets/charset/collation/rules/s", .kind = SEC_RULE_SECONDARY},
    {.path = "charsets/charset/collation/rules/t", .kind = SEC_RULE_TERTIARY},
    {.path = "charsets/charset/collation/rules/i", .kind = SEC_RULE_IDENTICAL},
};
static_assert(std::size(sec) == 31);

/* The first entry that begins with the path; 0 when none does.  So an
   abbreviated path ("charsets/charset/c") means the first entry it
   abbreviates. */
int section_of(std::string_view path) {
  for (const section &s : sec)
    if (s.path.substr(0, path.size()) == path) return s.kind;
  return 0;
}

charset_file_state &state_of(nv_xml_parser *p) {
  return *static_cast<charset_file_state *>(p->user_data);
}

/* ----------------------------------------------------------- the values */

/* The leading decimal number; a negative one is no id. */
uint32_t decimal_value(std::string_view t) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; i++)
    v = std::min<uint64_t>(v * 10 + static_cast<unsigned>(t[i] - '0'), UINT32_MAX);
  return negative && v ? UINT32_MAX : static_cast<uint32_t>(v);
}

/* Keeps the text, cut to the buffer, and points the field at it. */
template <size_t N>
void copy_text(char (&buffer)[N], const char *&field, std::string_view t) {
  size_t n = std::min(t.size(), N - 1);
  std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
  field = buffer;
}

/* A flag may be abbreviated: the first word it begins is taken. */
uint32_t flag_bit(std::string_view t) {
  constexpr struct {
    std::string_view word;
    uint32_t bit;
  } words[] = {
      {.word = "primary", .bit = CS_PRIMARY},
      {.word = "binary", .bit = CS_BINARY},
      {.word = "compiled", .bit = CS_COMPILED},
  };
  for (const auto &w : words)
    if (w.word.substr(0, t.size()) == t) return w.bit;
  return 0;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/* A map token: hexadecimal with an optional "0x", read up to its first
   other character. */
uint32_t hex_value(std::string_view token) {
  size_t i = token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') ? 2 : 0;
  uint32_t v = 0;
  for (; i < token.size(); i++) {
    char c = token[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    v = v * 16 + d;
  }
  return v;
}

/* Stores the tokens in turn (those beyond the table are ignored) and
   points the field at the table. */
template <typename T, size_t N>
void fill_map(T (&table)[N], const T *&field, std::string_view t) {
  size_t i = 0, n = 0;
  while (n < N) {
    while (i < t.size() && is_separator(t[i])) i++;
    if (i == t.size()) break;
    size_t start = i;
    while (i < t.size() && !is_separator(t[i])) i++;
    table[n++] = static_cast<T>(hex_value(t.substr(start, i - start)));
  }
  field = table;
}

/* Appends " word value" while the rule text keeps 20 bytes to spare, the
   most one rule can take; a rule that would not leave them is dropped. */
void add_rule(charset_file_state &st, std::string_view word, std::string_view value) {
  value = value.substr(0, 15);
  if (st.tailoring_length + 20 <= sizeof st.tailoring - 1) {
    char *at = st.tailoring + st.tailoring_length;
    size_t n = 0;
    at[n++] = ' ';
    std::memcpy(at + n, word.data(), word.size());
    n += word.size();
    at[n++] = ' ';
    std::memcpy(at + n, value.data(), value.size());
    n += value.size();
    at[n] = '\0';
    st.tailoring_length += n;
  }
  st.cs.tailoring = st.tailoring;
}

/* ---------------------------------------------------------- the callbacks */

int cs_enter(nv_xml_parser *p, const char *path, size_t length) {
  charset_file_state &st = state_of(p);
  switch (section_of({path, length})) {
    case SEC_CHARSET: st.cs = charset_info{}; break;
    case SEC_COLLATION: st.tailoring_length = 0; break;
    default: break;
  }
  return 0;
}

int cs_value(nv_xml_parser *p, const char *text, size_t length) {
  charset_file_state &st = state_of(p);
  charset_info &cs = st.cs;
  const std::string_view t(text, length);
  switch (section_of({p->path, static_cast<size_t>(p->path_end - p->path)})) {
    case SEC_COLLATION_ID: cs.number = decimal_value(t); break;
    case SEC_PRIMARY_ID: cs.primary_number = decimal_value(t); break;
    case SEC_BINARY_ID: cs.binary_number = decimal_value(t); break;
    case SEC_CSNAME: copy_text(st.csname, cs.csname, t); break;
    case SEC_COLLATION_NAME: copy_text(st.name, cs.name, t); break;
    case SEC_DESCRIPTION: copy_text(st.comment, cs.comment, t); break;
    case SEC_FLAG: cs.state |= flag_bit(t); break;
    case SEC_CTYPE_MAP: fill_map(st.ctype, cs.ctype, t); break;
    case SEC_UPPER_MAP: fill_map(st.to_upper, cs.to_upper, t); break;
    case SEC_LOWER_MAP: fill_map(st.to_lower, cs.to_lower, t); break;
    case SEC_SORT_MAP: fill_map(st.sort_order, cs.sort_order, t); break;
    case SEC_UNICODE_MAP: fill_map(st.tab_to_uni, cs.tab_to_uni, t); break;
    case SEC_RULE_RESET: add_rule(st, "&", t); break;
    case SEC_RULE_PRIMARY: add_rule(st, "<", t); break;
    case SEC_RULE_SECONDARY: add_rule(st, "<<", t); break;
    case SEC_RULE_TERTIARY: add_rule(st, "<<<", t); break;
    case SEC_RULE_IDENTICAL: add_rule(st, "=", t); break;
    default: break;
  }
  return 0;
}

int cs_leave(nv_xml_parser *p, const char *path, size_t length) {
  charset_file_state &st = state_of(p);
  if (section_of({path, length}) == SEC_COLLATION && st.add_collation)
    return st.add_collation(&st.cs);
  return 0;
}

/* --------------------------------------------------------- registering */

int name_cmp(const char *a, const char *b) {
  return nv_charset_latin1.coll->strcasecmp(&nv_charset_latin1, a, b);
}

/* Under the lock its holder is the only writer of the slots. */
charset_info *registered_by_name(const char *name) {
  for (unsigned id = 1; id < NV_ALL_CHARSETS_SIZE; id++) {
    charset_info *cs = all_charsets[id];
    if (cs && cs->name && name_cmp(cs->name, name) == 0) return cs;
  }
  return nullptr;
}

template <typename T>
void publish(T &field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

void add_state(charset_info *cs, uint32_t bits) {
  std::atomic_ref<uint32_t>(cs->state).fetch_or(bits, std::memory_order_release);
}

/* Stores a one-time copy in field; false when memory ran out. */
template <typename T>
bool store_copy(const T *&field, const T *from, size_t count) {
  auto *to = static_cast<T *>(nv_charset_once_alloc(count * sizeof(T)));
  if (!to) return false;
  std::memcpy(to, from, count * sizeof(T));
  publish(field, const_cast<const T *>(to));
  return true;
}

/* A given table or text is copied unless the descriptor holds the same
   already: a set whose file lacks some tables is read again at each
   lookup, which must not take more memory each time. */
template <typename T>
bool copy_given(const T *&field, const T *from, size_t count) {
  if (!from || (field && std::memcmp(field, from, count * sizeof(T)) == 0)) return true;
  return store_copy(field, from, count);
}

bool copy_given_text(const char *&field, const char *from) {
  if (!from || (field && std::strcmp(field, from) == 0)) return true;
  return store_copy(field, from, std::strlen(from) + 1);
}

/* Collations of the Unicode sets take their operations from the set's
   unicode_ci collation, and so become collations of the Unicode Collation
   Algorithm over their own rule text. */
struct unicode_family {
  std::string_view csname;
  const char *source;
  uint32_t state;
};
constexpr uint32_t kUnicodeState = CS_AVAILABLE | CS_UNICODE | CS_STRNXFRM | CS_LOADED;
constexpr unicode_family unicode_families[] = {
    {.csname = "ucs2", .source = "ucs2_unicode_ci", .state = kUnicodeState | CS_NOT_ASCII_COMPATIBLE},
    {.csname = "utf16", .source = "utf16_unicode_ci", .state = kUnicodeState | CS_NOT_ASCII_COMPATIBLE},
    {.csname = "utf32", .source = "utf32_unicode_ci", .state = kUnicodeState | CS_NOT_ASCII_COMPATIBLE},
    {.csname = "utf8", .source = "utf8mb4_unicode_ci", .state = kUnicodeState},
    {.csname = "utf8mb3", .source = "utf8_unicode_ci", .state = kUnicodeState},
    /* UTF-8 read as single bytes would garble every character beyond
       ASCII. */
    {.csname = "utf8mb4", .source = "utf8mb4_unicode_ci", .state = kUnicodeState},
};

const charset_info *compiled_named(const char *name) {
  for (charset_info *const *cs = nv_compiled_named; *cs; cs++)
    if (std::strcmp((*cs)->name, name) == 0) return *cs;
  return nullptr;
}

const unicode_family *unicode_family_of(const char *csname) {
  if (!csname) return nullptr;
  for (const unicode_family &f : unicode_families)
    if (f.csname == csname) return &f;
  return nullptr;
}

/* The tables the single-byte operations read. */
bool has_8bit_tables(const charset_info *cs, bool binary) {
  return cs->tab_to_uni && cs->ctype && cs->to_upper && cs->to_lower &&
         (cs->sort_order || binary);
}

/* A Unicode collation also gets the case table and character classes that
   its operations read when its file gave none. */
bool set_unicode_operations(charset_info *to, const unicode_family &family) {
  const charset_info *from = compiled_named(family.source);
  if (!from) return true;
  to->cset = from->cset;
  to->coll = from->coll;
  to->strxfrm_multiply = from->strxfrm_multiply;
  to->min_sort_char = from->min_sort_char;
  to->max_sort_char = from->max_sort_char;
  to->mbminlen = from->mbminlen;
  to->mbmaxlen = from->mbmaxlen;
  if (!to->caseinfo) to->caseinfo = nv_unicase_default;
  if (!to->ctype) to->ctype = ctype_utf8;
  if (!to->state_map && init_state_maps(to)) return false;
  add_state(to, family.state);
  return true;
}

void set_8bit_operations(charset_info *to, const charset_info &file) {
  const bool binary = to->state & CS_BINARY;
  to->coll = binary ? &nv_collation_8bit_bin_handler : &nv_collation_8bit_simple_ci_handler;
  to->cset = &nv_charset_8bit_handler;
  to->mbminlen = to->mbmaxlen = 1;
  uint32_t bits = CS_AVAILABLE;
  if (to->csname && to->number && to->name && has_8bit_tables(to, binary)) bits |= CS_LOADED;
  if (const uint8_t *w = to->sort_order; w && w[0x41] < w[0x61] && w[0x61] < w[0x42])
    bits |= CS_CASE_SENSITIVE; /* "A" before "a" before "B" */
  if (nv_charset_is_8bit_pure_ascii(to)) bits |= CS_PURE_ASCII;
  if (!nv_charset_is_ascii_compatible(&file)) bits |= CS_NOT_ASCII_COMPATIBLE;
  add_state(to, bits);
}

/* A built-in collation takes only its description, and names where it has
   none. */
bool complete_compiled(charset_info *to, const charset_info &file) {
  if (!copy_given_text(to->comment, file.comment)) return false;
  if (!to->csname && !copy_given_text(to->csname, file.csname)) return false;
  if (!to->name && !copy_given_text(to->name, file.name)) return false;
  return true;
}

bool fill_loaded(charset_info *to, const charset_info &file) {
  if (!copy_given_text(to->csname, file.csname) || !copy_given_text(to->name, file.name) ||
      !copy_given_text(to->comment, file.comment))
    return false;
  const uint8_t *ctype = to->ctype;
  if (!copy_given(to->ctype, file.ctype, 257)) return false;
  if (to->ctype != ctype && init_state_maps(to)) return false;
  if (!copy_given(to->to_lower, file.to_lower, 256) ||
      !copy_given(to->to_upper, file.to_upper, 256) ||
      !copy_given(to->sort_order, file.sort_order, 256) ||
      !copy_given(to->tab_to_uni, file.tab_to_uni, 256) ||
      !copy_given_text(to->tailoring, file.tailoring))
    return false;
  to->levels_for_compare = 1;
  to->levels_for_order = 1;
  if (const unicode_family *family = unicode_family_of(to->csname))
    return set_unicode_operations(to, *family);
  set_8bit_operations(to, file);
  return true;
}

int register_collation(const charset_info &file) {
  if (!file.name) return 0;
  uint32_t id = file.number;
  if (id == 0) {
    const charset_info *known = registered_by_name(file.name);
    if (!known) return 0;
    id = known->number;
  }
  /* The registry has no room for other ids. */
  if (id < 1 || id >= NV_ALL_CHARSETS_SIZE) return 0;

  charset_info *to = all_charsets[id];
  const bool fresh = !to;
  if (fresh) {
    to = static_cast<charset_info *>(nv_charset_once_alloc(sizeof(charset_info)));
    if (!to) return 1;
    *to = charset_info{};
    to->number = id;
  } else if ((to->state & CS_READY) || to == default_charset_info) {
    /* Threads may be reading it without the lock. */
    return 0;
  }

  uint32_t state = file.state;
  /* Only the library can say that a collation is built in: a descriptor
     taken for built in would never get its tables. */
  if (!(to->state & CS_COMPILED)) state &= ~CS_COMPILED;
  if (id == file.primary_number) state |= CS_PRIMARY;
  if (id == file.binary_number) state |= CS_BINARY;
  add_state(to, state);

  const bool done = (to->state & CS_COMPILED) ? complete_compiled(to, file) : fill_loaded(to, file);
  if (!done) return 1;
  if (fresh) publish(all_charsets[id], to);
  return 0;
}

}  // namespace

/* ------------------------------------------------------------- interface */

int add_collation(charset_info *cs) {
  int result = register_collation(*cs);
  /* What belongs to one collation; the rest of the character set element
     stays for the collations after it.  Also after an element that was
     not taken, so that nothing of it passes to the next one. */
  cs->number = 0;
  cs->state = 0;
  cs->name = nullptr;
  cs->sort_order = nullptr;
  return result;
}

bool nv_parse_charset_xml(const char *text, size_t length, nv_collation_callback callback) {
  charset_file_state st{};
  st.add_collation = callback;
  nv_xml_parser parser;
  nv_xml_parser_create(&parser);
  nv_xml_set_enter_handler(&parser, cs_enter);
  nv_xml_set_value_handler(&parser, cs_value);
  nv_xml_set_leave_handler(&parser, cs_leave);
  nv_xml_set_user_data(&parser, &st);
  int result = nv_xml_parse(&parser, text, length);
  nv_xml_parser_free(&parser);
  return result != 0;
}

bool nv_read_charset_file(const char *path, nv_flags flags) {
  struct stat status;
  if (!nv_stat(path, &status, flags)) return true;
  if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > NV_CHARSET_FILE_MAX)
    return true;
  const auto size = static_cast<size_t>(status.st_size);
  nv_heap_ptr<char> text(static_cast<char *>(nv_malloc(size, flags)));
  if (!text) return true;
  int fd = nv_open(path, O_RDONLY, flags);
  if (fd < 0) return true;
  const size_t got = nv_read(fd, text.get(), size, flags);
  nv_close(fd, flags);
  /* A complete read counts 0 under the all-or-nothing flags. */
  const size_t complete =
      (flags & (NV_FLAG_ALL_OR_ERROR | NV_FLAG_ALL_OR_REPORT)) ? 0 : size;
  if (got != complete) return true;
  nv_parse_charset_xml(text.get(), size, add_collation);
  return false;
}

bool nv_charset_file_tables_complete(const charset_info *cs) {
  if (!(nv_cs_state(cs) & CS_LOADED) || !cs->cset || !cs->coll) return false;
  if (cs->cset != &nv_charset_8bit_handler) return true;
  return has_8bit_tables(cs, cs->coll == &nv_collation_8bit_bin_handler);
}

/* ---------------------------------------------------- ASCII and repertoire */

bool nv_charset_is_8bit_pure_ascii(const charset_info *cs) {
  if (!cs->tab_to_uni) return false;
  for (unsigned i = 0; i < 256; i++)
    if (cs->tab_to_uni[i] >= 0x80) return false;
  return true;
}

bool nv_charset_is_ascii_compatible(const charset_info *cs) {
  if (!cs->tab_to_uni) return true;
  for (unsigned i = 0; i < 128; i++)
    if (cs->tab_to_uni[i] != i) return false;
  return true;
}

bool nv_charset_is_ascii_based(const charset_info *cs) {
  constexpr unsigned kBrace = '{';
  if (cs->mbmaxlen == 1) return cs->tab_to_uni && cs->tab_to_uni[kBrace] == kBrace;
  return cs->mbminlen == 1 && cs->mbmaxlen > 1;
}

uint32_t nv_charset_repertoire(const charset_info *cs) {
  return (nv_cs_state(cs) & CS_PURE_ASCII) ? NV_REPERTOIRE_ASCII : NV_REPERTOIRE_UNICODE;
}

uint32_t nv_string_repertoire(const charset_info *cs, const char *text, size_t length) {
  const auto *s = reinterpret_cast<const uint8_t *>(text);
  const uint8_t *e = s + length;
  if (cs->mbminlen == 1) {
    for (; s < e; s++)
      if (*s >= 0x80) return NV_REPERTOIRE_UNICODE;
    return NV_REPERTOIRE_ASCII;
  }
  nv_wc_t wc;
  for (int n; s < e && (n = cs->cset->mb_wc(cs, &wc, s, e)) > 0; s += n)
    if (wc > 127) return NV_REPERTOIRE_UNICODE;
  return NV_REPERTOIRE_ASCII;
}
