/*
  installer.cc - the DataSource and Driver records, their attribute keys,
  attribute strings, and reading and writing them in the ODBC system
  information.

  One key table drives everything that names an attribute: the key lookup,
  the OPTION mask in both directions, the attribute-string reader and
  writer and the section reader and writer.  Every access to the ODBC
  system information goes through the wide layer (odbcinstw.cc) and so
  through unixODBC's installer library, in whatever configuration mode the
  caller has set.
*/
#include <odbcinst.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "dsconfig/braces.h"
#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"

namespace {

enum class Kind { text, number, boolean };

constexpr int NO_BIT = -1;
/* Keys that are no line of their own in a data source section: the name
   is the section's, and the driver line is written from the driver's
   registration. */
constexpr int NOT_STORED = -1;

struct KeyDef {
  const char *name;
  Kind kind;
  size_t offset;        /* of the field in DataSource */
  int bit;              /* in the OPTION mask, NO_BIT for none */
  size_t shadow_offset; /* text attributes: their UTF-8 shadow */
  bool synonym;         /* another name of the key before it: read, never written */
  int section_rank;     /* place among the lines of a data source section */
};

#define NV_TEXT(key, field, synonym, rank) \
  {key, Kind::text, offsetof(DataSource, field), NO_BIT, offsetof(DataSource, field##8), \
   synonym, rank}
#define NV_T(key, field, rank) NV_TEXT(key, field, false, rank)
#define NV_SYNONYM(key, field) NV_TEXT(key, field, true, NOT_STORED)
#define NV_N(key, field, bit, rank) \
  {key, Kind::number, offsetof(DataSource, field), bit, 0, false, rank}
#define NV_B(key, field, bit, rank) \
  {key, Kind::boolean, offsetof(DataSource, field), bit, 0, false, rank}

/* Every key, in the order of the attribute-string writer; the last column
   is the key's place in a data source section.  (OPTION, which stands for
   the whole mask and is never written, is not a key of its own.) */
constexpr KeyDef key_table[] = {
    NV_T("DSN", dsn, NOT_STORED),
    NV_T("Driver", driver, NOT_STORED),
    NV_T("DESCRIPTION", description, 0),
    NV_T("SERVER", server, 1),
    NV_T("UID", uid, 2),
    NV_SYNONYM("USER", uid),
    NV_T("PWD", pwd, 3),
    NV_SYNONYM("PASSWORD", pwd),
    NV_T("DATABASE", database, 4),
    NV_SYNONYM("DB", database),
    NV_T("SOCKET", socket, 5),
    NV_T("INITSTMT", initstmt, 6),
    NV_N("PORT", port, NO_BIT, 14),
    NV_T("CHARSET", charset, 7),
    NV_T("SSLKEY", sslkey, 8),
    NV_T("SSLCERT", sslcert, 9),
    NV_T("SSLCA", sslca, 10),
    NV_T("SSLCAPATH", sslcapath, 11),
    NV_T("SSLCIPHER", sslcipher, 12),
    NV_N("SSLVERIFY", sslverify, NO_BIT, 13),
    NV_N("READTIMEOUT", readtimeout, NO_BIT, 15),
    NV_N("WRITETIMEOUT", writetimeout, NO_BIT, 16),
    NV_B("FOUND_ROWS", found_rows, 1, 18),
    NV_B("BIG_PACKETS", big_packets, 3, 19),
    NV_B("NO_PROMPT", no_prompt, 4, 20),
    NV_B("DYNAMIC_CURSOR", dynamic_cursor, 5, 21),
    NV_B("NO_SCHEMA", no_schema, 6, 22),
    NV_B("NO_DEFAULT_CURSOR", no_default_cursor, 7, 23),
    NV_B("NO_LOCALE", no_locale, 8, 24),
    NV_B("PAD_SPACE", pad_space, 9, 25),
    NV_B("FULL_COLUMN_NAMES", full_column_names, 10, 26),
    NV_B("COMPRESSED_PROTO", compressed_proto, 11, 27),
    NV_B("IGNORE_SPACE", ignore_space, 12, 28),
    NV_B("NAMED_PIPE", named_pipe, 13, 29),
    NV_B("NO_BIGINT", no_bigint, 14, 30),
    NV_B("NO_CATALOG", no_catalog, 15, 31),
    NV_B("USE_DVCNF", use_dvcnf, 16, 32),
    NV_B("SAFE", safe, 17, 33),
    NV_B("NO_TRANSACTIONS", no_transactions, 18, 34),
    NV_B("LOG_QUERY", log_query, 19, 35),
    NV_B("NO_CACHE", no_cache, 20, 36),
    NV_B("FORWARD_CURSOR", forward_cursor, 21, 37),
    NV_B("AUTO_RECONNECT", auto_reconnect, 22, 38),
    NV_B("AUTO_IS_NULL", auto_is_null, 23, 39),
    NV_B("ZERO_DATE_TO_MIN", zero_date_to_min, 24, 40),
    NV_B("MIN_DATE_TO_ZERO", min_date_to_zero, 25, 41),
    NV_B("MULTI_STATEMENTS", multi_statements, 26, 42),
    NV_B("COLUMN_SIZE_S32", column_size_s32, 27, 43),
    NV_B("NO_BINARY_RESULT", no_binary_result, 28, 44),
    NV_B("DFLT_BIGINT_BIND_STR", dflt_bigint_bind_str, 29, 45),
    NV_N("INTERACTIVE", interactive, NO_BIT, 17),
    NV_B("NO_I_S", no_i_s, 30, 46),
    NV_B("IP_ROUTE", ip_route, 31, 47),
    NV_B("CONNECTION_BALANCE", connection_balance, 32, 48),
    NV_T("CORVIX_ID", corvix_id, 49),
    NV_N("CHECK_INTERVAL", check_interval, NO_BIT, 50),
    NV_N("POOL_INIT_SIZE", pool_init_size, 33, 51),
    NV_N("POOL_MAX_ACTIVE_SIZE", pool_max_active_size, 34, 52),
    NV_N("POOL_MAX_IDLE", pool_max_idle, 35, 53),
    NV_N("POOL_MIN_IDLE", pool_min_idle, 36, 54),
    NV_N("POOL_IDLE_LIFE", pool_idle_life, 37, 55),
    NV_N("POOL_USED_LIFE", pool_used_life, 38, 56),
    NV_N("POOL_CHECKOUT_TIMEOUT", pool_checkout_timeout, 39, 57),
    NV_N("POOL_TEST_INVALID_CONN_PERIOD", pool_test_invalid_conn_period, 40, 58),
    NV_N("POOL_LBS", pool_lbs, 41, 59),
    NV_N("POOL_TEST_BORROW", pool_test_borrow, 42, 60),
    NV_N("POOL_TEST_RETURN", pool_test_return, 43, 61),
    NV_N("POOL_SERVER_BALANCE", pool_server_balance, 44, 62),
    NV_N("POOL_TEST_INVALID_CONN", pool_test_invalid_conn, 45, 63),
    NV_N("POOL_DEBUG", pool_debug, 46, 64),
    NV_N("POOL_MANAGER", pool_manager, 47, 65),
    /* Two fields share bit 48; stored OPTION numbers depend on it. */
    NV_N("POOL_KEEP_IDLE", pool_keep_idle, 48, 66),
    NV_N("POOL_CLEAR_OVERDUE", pool_clear_overdue, 48, 67),
    NV_N("POOL_KEEP_IDLE_PERIOD", pool_keep_idle_period, 50, 68),
    NV_N("POOL_CLEAN_OVERDUE_PERIOD", pool_clean_overdue_period, 51, 69),
    NV_N("FETCH_SIZE", fetch_size, 52, 71),
    NV_N("BATCH_INSERT_SIZE", batch_insert_size, 53, 72),
    NV_N("UPDATE_DELETE_LIMIT", update_delete_limit, 49, 70),
    NV_N("CACHE_INSERT_VALUES", cache_insert_values, 54, 73),
    NV_N("LOG_LEVEL", log_level, 55, 74),
};

#undef NV_TEXT
#undef NV_T
#undef NV_SYNONYM
#undef NV_N
#undef NV_B

constexpr const char OPTION_KEY[] = "OPTION";

constexpr size_t section_keys = [] {
  size_t n = 0;
  for (const KeyDef &def : key_table) n += def.section_rank != NOT_STORED;
  return n;
}();

/* Each place in a section taken by exactly one key, and each synonym
   behind a key of the same field. */
constexpr bool key_table_is_sound() {
  bool taken[std::size(key_table)] = {};
  for (size_t i = 0; i < std::size(key_table); ++i) {
    const KeyDef &def = key_table[i];
    if (def.synonym && (i == 0 || key_table[i - 1].offset != def.offset)) return false;
    if (def.section_rank == NOT_STORED) continue;
    if (def.synonym || def.section_rank < 0 ||
        static_cast<size_t>(def.section_rank) >= section_keys || taken[def.section_rank])
      return false;
    taken[def.section_rank] = true;
  }
  return true;
}
static_assert(key_table_is_sound());
static_assert(std::size(key_table) == 80 && section_keys == 75);

/* Indexes into key_table in the order of a data source section. */
constexpr auto section_order = [] {
  std::array<uint8_t, section_keys> order{};
  for (size_t i = 0; i < std::size(key_table); ++i)
    if (key_table[i].section_rank != NOT_STORED)
      order[static_cast<size_t>(key_table[i].section_rank)] = static_cast<uint8_t>(i);
  return order;
}();

/* Wide literal for the ASCII names the installer library is asked for. */
template <size_t N>
struct WideLiteral {
  SQLWCHAR text[N];
  constexpr WideLiteral(const char (&ascii)[N]) : text{} {
    for (size_t i = 0; i < N; ++i) text[i] = static_cast<SQLWCHAR>(ascii[i]);
  }
  constexpr operator const SQLWCHAR *() const { return text; }
};

constexpr WideLiteral W_ODBC_INI("ODBC.INI");
constexpr WideLiteral W_ODBCINST_INI("ODBCINST.INI");
constexpr WideLiteral W_DRIVER("Driver");
constexpr WideLiteral W_SETUP("SETUP");
constexpr WideLiteral W_EMPTY("");
constexpr char ODBC_INI8[] = "ODBC.INI";

/* The key comparison of sqlwcharcasecmp, against an ASCII table name;
   for wide keys and for UTF-8 ones (a unit or byte above 0x7F is never
   equal to a name's character, so both give the same answer). */
unsigned key_unit(SQLWCHAR c) { return c; }
unsigned key_unit(char c) { return static_cast<unsigned char>(c); }

template <typename Unit>
bool key_equals(const Unit *key, size_t len, const char *name) {
  size_t i = 0;
  for (; i < len && name[i]; ++i) {
    unsigned a = key_unit(key[i]), b = static_cast<unsigned char>(name[i]);
    if ((a > 0x60 ? a - 0x20 : a) != (b > 0x60 ? b - 0x20 : b)) return false;
  }
  return i == len && name[i] == 0;
}

template <typename Unit>
const KeyDef *find_key(const Unit *key, size_t len) {
  for (const KeyDef &def : key_table)
    if (key_equals(key, len, def.name)) return &def;
  return nullptr;
}

/* A key that only describes the source: nothing of a connect uses it. */
bool only_describes(const KeyDef &def) { return def.offset == offsetof(DataSource, description); }

/* A key that only a prompt or a listing reads: the description, and the
   driver that names the setup library.  A connect that cannot prompt
   leaves them unread, one installer call fewer each. */
bool only_for_prompts(const KeyDef &def) {
  return only_describes(def) || def.offset == offsetof(DataSource, driver);
}

template <typename T>
T *field(DataSource *ds, const KeyDef &def) {
  return reinterpret_cast<T *>(reinterpret_cast<char *>(ds) + def.offset);
}
template <typename T>
const T *field(const DataSource *ds, const KeyDef &def) {
  return reinterpret_cast<const T *>(reinterpret_cast<const char *>(ds) + def.offset);
}

/* Number or boolean value of a field, as a writer sees it. */
uint64_t number_value(const DataSource *ds, const KeyDef &def) {
  if (def.kind == Kind::boolean) return *field<int32_t>(ds, def) != 0 ? 1 : 0;
  return *field<uint32_t>(ds, def);
}

void set_number(DataSource *ds, const KeyDef &def, uint64_t value) {
  if (def.kind == Kind::boolean)
    *field<int32_t>(ds, def) = value != 0 ? 1 : 0;
  else
    *field<uint32_t>(ds, def) = static_cast<uint32_t>(value);
}

const SQLWCHAR *text_value(const DataSource *ds, const KeyDef &def) {
  const SQLWCHAR *value = *field<SQLWCHAR *>(ds, def);
  return value != nullptr && value[0] != 0 ? value : nullptr;
}

bool is_text_unit_plain(SQLWCHAR c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == ' ' || c == '.' || c == '_';
}

/* Appends to a NUL-terminated buffer within a room counter; once the room
   is used up the text is cut by one unit and every later append fails. */
class RoomWriter {
 public:
  RoomWriter(SQLWCHAR *buf, size_t room) : buf_(buf), room_(room) {
    if (room_ > 0) buf_[0] = 0;
  }
  bool put(SQLWCHAR c) {
    if (room_ == 0) return false;
    buf_[pos_++] = c;
    if (--room_ == 0) {
      buf_[pos_ - 1] = 0;
      return false;
    }
    buf_[pos_] = 0;
    return true;
  }
  bool put(const char *ascii) {
    for (; *ascii; ++ascii)
      if (!put(static_cast<SQLWCHAR>(static_cast<unsigned char>(*ascii)))) return false;
    return true;
  }
  bool put(const SQLWCHAR *text) {
    for (; *text; ++text)
      if (!put(*text)) return false;
    return true;
  }
  size_t pos() const { return pos_; }
  size_t room() const { return room_; }
  SQLWCHAR *buf() const { return buf_; }

 private:
  SQLWCHAR *buf_;
  size_t room_;
  size_t pos_ = 0;
};

size_t decimal_digits(uint64_t v) {
  size_t n = 0;
  for (; v != 0; v /= 10) ++n;
  return n;
}

/* A zero-filled buffer of units from the runtime's heap; null when
   memory runs out. */
nv_heap_ptr<SQLWCHAR> unit_buffer(size_t units) {
  return nv_heap_ptr<SQLWCHAR>(
      static_cast<SQLWCHAR *>(nv_malloc(units * sizeof(SQLWCHAR), NV_FLAG_ZEROFILL)));
}

bool has_control_unit(const SQLWCHAR *text) {
  for (; text != nullptr && *text; ++text)
    if (*text < 0x20 || *text == 0x7F) return true;
  return false;
}

}  // namespace

/* ------------------------------------------------------------------------
   Data source record
   ------------------------------------------------------------------------ */

DataSource *ds_new(void) {
  auto *ds = static_cast<DataSource *>(nv_malloc(sizeof(DataSource), NV_FLAG_ZEROFILL));
  if (ds == nullptr) return nullptr;
  ds->port = 5258;
  ds->batch_insert_size = 8;
  return ds;
}

void ds_delete(DataSource *ds) {
  if (ds == nullptr) return;
  for (const KeyDef &def : key_table) {
    if (def.kind != Kind::text) continue;
    /* Synonyms share fields: clear what is freed so that it is freed once. */
    SQLWCHAR **text = field<SQLWCHAR *>(ds, def);
    nv_no_flags_free(*text);
    *text = nullptr;
    char **shadow = reinterpret_cast<char **>(reinterpret_cast<char *>(ds) + def.shadow_offset);
    nv_no_flags_free(*shadow);
    *shadow = nullptr;
  }
  nv_no_flags_free(ds);
}

int ds_map_param(DataSource *ds, const SQLWCHAR *param, SQLWCHAR ***strdest,
                 uint32_t **intdest, int32_t **booldest) {
  *strdest = nullptr;
  *intdest = nullptr;
  *booldest = nullptr;
  const KeyDef *def = find_key(param, sqlwcharlen(param));
  if (def == nullptr) return 1;
  switch (def->kind) {
    case Kind::text: *strdest = field<SQLWCHAR *>(ds, *def); break;
    case Kind::number: *intdest = field<uint32_t>(ds, *def); break;
    case Kind::boolean: *booldest = field<int32_t>(ds, *def); break;
  }
  return 0;
}

void ds_set_options(DataSource *ds, uint64_t options) {
  for (const KeyDef &def : key_table)
    if (def.bit != NO_BIT) set_number(ds, def, (options >> def.bit) & 1);
}

uint64_t ds_get_options(const DataSource *ds) {
  uint64_t options = 0;
  for (const KeyDef &def : key_table)
    if (def.bit != NO_BIT && number_value(ds, def) != 0) options |= uint64_t{1} << def.bit;
  return options;
}

int ds_set_strattr(SQLWCHAR **attr, const SQLWCHAR *val) {
  nv_no_flags_free(*attr);
  *attr = val != nullptr && val[0] != 0 ? sqlwchardup(val, SQL_NTS) : nullptr;
  return *attr != nullptr ? 1 : 0;
}

int ds_set_strnattr(SQLWCHAR **attr, const SQLWCHAR *val, SQLINTEGER len) {
  nv_no_flags_free(*attr);
  *attr = nullptr;
  if (len == SQL_NTS) len = static_cast<SQLINTEGER>(sqlwcharlen(val));
  if (len == 0) return 1;
  if (val == nullptr || val[0] == 0 || len < 0) return 0;
  *attr = sqlwchardup(val, len);
  return *attr != nullptr ? 1 : 0;
}

const char *ds_get_utf8attr(const SQLWCHAR *attrw, char **attr8) {
  nv_no_flags_free(*attr8);
  SQLINTEGER len = SQL_NTS;
  *attr8 = attrw != nullptr ? reinterpret_cast<char *>(sqlwchar_as_utf8(attrw, &len)) : nullptr;
  return *attr8;
}

int ds_setattr_from_utf8(SQLWCHAR **attr, const SQLCHAR *val8) {
  nv_no_flags_free(*attr);
  *attr = nullptr;
  if (val8 == nullptr) return 0;
  size_t len = strlen(reinterpret_cast<const char *>(val8));
  *attr = static_cast<SQLWCHAR *>(nv_malloc((len + 1) * sizeof(SQLWCHAR), 0));
  if (*attr == nullptr) return -1;
  utf8_as_sqlwchar(*attr, static_cast<SQLINTEGER>(len), val8, static_cast<SQLINTEGER>(len));
  return 0;
}

/* ------------------------------------------------------------------------
   Attribute strings
   ------------------------------------------------------------------------ */

int value_needs_escaped(const SQLWCHAR *str) {
  for (; str != nullptr && *str; ++str)
    if (!is_text_unit_plain(*str)) return 1;
  return 0;
}

namespace {

/* The reader under ds_from_kvpair and ds_copy; *out_of_memory tells
   whether a text value was lost for want of memory. */
int read_pairs(DataSource *ds, const SQLWCHAR *attrs, SQLWCHAR delim, bool *out_of_memory) {
  *out_of_memory = false;
  const SQLWCHAR *p = attrs;
  const SQLWCHAR *end = attrs + sqlwcharlen(attrs);
  while (*p) {
    const SQLWCHAR *eq = sqlwcharchr(p, '=');
    if (eq == nullptr) return 1;
    while (*p == ' ') ++p;
    const SQLWCHAR *key_end = eq;
    while (key_end > p && key_end[-1] == ' ') --key_end;
    size_t key_len = static_cast<size_t>(key_end - p);

    const SQLWCHAR *v = eq + 1;
    while (*v == ' ') ++v;
    const SQLWCHAR *r;
    if (*v == '{') {
      r = nv_braces::closing_brace(v);
    } else {
      /* The delimiter is looked for from the key on: a piece without "="
         before the next pair ends here and is read as an unknown key. */
      r = delim != 0 ? sqlwcharchr(p, delim) : nullptr;
      if (r == nullptr) r = end;
    }
    if (*r != '}')
      while (r > v && r[-1] == ' ') --r;

    const KeyDef *def = nullptr;
    bool is_option = false;
    /* Longer keys are no key of ours; one holding the delimiter neither. */
    if (key_len < 100 && r >= v) {
      is_option = key_equals(p, key_len, OPTION_KEY);
      def = is_option ? nullptr : find_key(p, key_len);
    }
    if (is_option) {
      ds_set_options(ds, sqlwchartoul(v));
    } else if (def != nullptr && def->kind == Kind::text) {
      SQLWCHAR **attr = field<SQLWCHAR *>(ds, *def);
      bool stored;
      if (*v == '{' && *r == '}') {
        size_t room = static_cast<size_t>(r - v - 1);
        auto *value = static_cast<SQLWCHAR *>(nv_malloc((room + 1) * sizeof(SQLWCHAR), 0));
        if (value == nullptr) {
          ds_set_strnattr(attr, nullptr, 0);
          stored = room == 0;
        } else {
          size_t n = nv_braces::unbrace(v, r, value);
          value[n] = 0;
          stored = ds_set_strnattr(attr, value, static_cast<SQLINTEGER>(n)) == 1;
          nv_no_flags_free(value);
        }
        ++r;
      } else {
        stored = ds_set_strnattr(attr, v, static_cast<SQLINTEGER>(r - v)) == 1;
      }
      /* Only an allocation stores nothing for a value that is not empty. */
      if (!stored) *out_of_memory = true;
    } else if (def != nullptr) {
      set_number(ds, *def, static_cast<uint32_t>(sqlwchartoul(v)));
    }

    p = r;
    while (*p == ' ' || (delim != 0 && *p == delim)) ++p;
  }
  return 0;
}

/* The writer braces what the reader would not give back as it stands:
   a unit outside the plain ones, and a space at either end, which the
   reader trims from a value without braces. */
bool needs_braces(const SQLWCHAR *value) {
  if (value_needs_escaped(value)) return true;
  size_t n = sqlwcharlen(value);
  return n > 0 && (value[0] == ' ' || value[n - 1] == ' ');
}

/* Walks the pairs that the attribute-string writer produces. */
template <typename Visit>
void for_each_written_pair(const DataSource *ds, Visit visit) {
  bool has_dsn = ds->dsn != nullptr && ds->dsn[0] != 0;
  for (const KeyDef &def : key_table) {
    if (def.synonym) continue;
    if (def.offset == offsetof(DataSource, driver) && has_dsn) continue;
    if (def.kind == Kind::text) {
      if (const SQLWCHAR *value = text_value(ds, def)) visit(def, value, uint64_t{0});
    } else if (uint64_t n = number_value(ds, def); n != 0) {
      visit(def, nullptr, n);
    }
  }
}

}  // namespace

int ds_from_kvpair(DataSource *ds, const SQLWCHAR *attrs, SQLWCHAR delim) {
  bool out_of_memory;
  return read_pairs(ds, attrs, delim, &out_of_memory);
}

int ds_from_kvpair(DataSource *ds, const SQLWCHAR *attrs, SQLWCHAR delim, bool *out_of_memory) {
  return read_pairs(ds, attrs, delim, out_of_memory);
}

int ds_to_kvpair(const DataSource *ds, SQLWCHAR *attrs, size_t attrslen, SQLWCHAR delim) {
  if (attrslen == 0) return -1;
  RoomWriter out(attrs, attrslen);
  bool ok = true;
  for_each_written_pair(ds, [&](const KeyDef &def, const SQLWCHAR *text, uint64_t number) {
    if (!ok) return;
    ok = out.put(def.name) && out.put(static_cast<SQLWCHAR>('='));
    if (ok && text != nullptr) {
      if (needs_braces(text))
        ok = nv_braces::put_braced(text, [&](SQLWCHAR c) { return out.put(c); });
      else
        ok = out.put(text);
    } else if (ok) {
      SQLWCHAR digits[21];
      sqlwcharfromul(digits, number);
      ok = out.put(digits);
    }
    ok = ok && out.put(delim);
  });
  if (!ok) return -1;
  if (out.pos() == 0) return 0;
  attrs[out.pos() - 1] = 0; /* the last delimiter */
  return static_cast<int>(attrslen - out.room());
}

size_t ds_to_kvpair_len(const DataSource *ds) {
  size_t len = 0;
  for_each_written_pair(ds, [&](const KeyDef &def, const SQLWCHAR *text, uint64_t number) {
    len += strlen(def.name) + 2; /* "=" and the delimiter */
    if (text == nullptr)
      len += def.kind == Kind::boolean ? 1 : decimal_digits(number);
    else
      len += needs_braces(text) ? nv_braces::braced_length(text) : sqlwcharlen(text);
  });
  return len;
}

DataSource *ds_copy(const DataSource *ds) {
  size_t len = ds_to_kvpair_len(ds);
  auto *attrs = static_cast<SQLWCHAR *>(nv_malloc((len + 1) * sizeof(SQLWCHAR), 0));
  if (attrs == nullptr) return nullptr;
  DataSource *copy = nullptr;
  bool out_of_memory = false;
  /* A copy that lost a value for want of memory is no copy. */
  if (ds_to_kvpair(ds, attrs, len + 1, ';') >= 0 && (copy = ds_new()) != nullptr &&
      (read_pairs(copy, attrs, ';', &out_of_memory) != 0 || out_of_memory)) {
    ds_delete(copy);
    copy = nullptr;
  }
  nv_no_flags_free(attrs);
  return copy;
}

/* ------------------------------------------------------------------------
   Driver records
   ------------------------------------------------------------------------ */

Driver *driver_new(void) {
  auto *driver = static_cast<Driver *>(nv_malloc(sizeof(Driver), NV_FLAG_ZEROFILL));
  if (driver == nullptr) return nullptr;
  constexpr size_t bytes = DRIVER_FIELD_UNITS * sizeof(SQLWCHAR);
  driver->name = static_cast<SQLWCHAR *>(nv_malloc(bytes, NV_FLAG_ZEROFILL));
  driver->lib = static_cast<SQLWCHAR *>(nv_malloc(bytes, NV_FLAG_ZEROFILL));
  driver->setup_lib = static_cast<SQLWCHAR *>(nv_malloc(bytes, NV_FLAG_ZEROFILL));
  if (driver->name == nullptr || driver->lib == nullptr || driver->setup_lib == nullptr) {
    driver_delete(driver);
    return nullptr;
  }
  return driver;
}

void driver_delete(Driver *driver) {
  if (driver == nullptr) return;
  nv_no_flags_free(driver->name);
  nv_no_flags_free(driver->lib);
  nv_no_flags_free(driver->setup_lib);
  nv_no_flags_free(driver->name8);
  nv_no_flags_free(driver->lib8);
  nv_no_flags_free(driver->setup_lib8);
  nv_no_flags_free(driver);
}

int driver_lookup_name(Driver *driver) {
  nv_heap_ptr<SQLWCHAR> names = unit_buffer(16384), lib = unit_buffer(1024);
  if (!names || !lib ||
      NorvikGetPrivateProfileStringW(nullptr, nullptr, W_EMPTY, names.get(), 16383,
                                     W_ODBCINST_INI) < 1)
    return -1;
  for (const SQLWCHAR *name = names.get(); *name; name += sqlwcharlen(name) + 1) {
    if (NorvikGetPrivateProfileStringW(name, W_DRIVER, W_EMPTY, lib.get(), 1023,
                                       W_ODBCINST_INI) != 0 &&
        sqlwcharcasecmp(lib.get(), driver->lib) == 0) {
      sqlwcharncpy(driver->name, name, DRIVER_FIELD_UNITS);
      return 0;
    }
  }
  return -1;
}

namespace {

/* A value that is not UTF-8 is read as nothing: the caller fails, and
   this says why.  The names in UTF-8, null when memory ran out. */
void post_not_utf8(const char *section8, const char *key8) {
  char message[300];
  nv_snprintf(message, sizeof message, "The value of %.64s in section [%.128s] is not UTF-8",
              key8 != nullptr ? key8 : "a key", section8 != nullptr ? section8 : "");
  NorvikPostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, message);
}

void post_not_utf8(const SQLWCHAR *section, const SQLWCHAR *key) {
  SQLINTEGER length = SQL_NTS;
  SQLCHAR *section8 = sqlwchar_as_utf8(section, &length);
  length = SQL_NTS;
  SQLCHAR *key8 = sqlwchar_as_utf8(key, &length);
  post_not_utf8(reinterpret_cast<const char *>(section8), reinterpret_cast<const char *>(key8));
  nv_no_flags_free(key8);
  nv_no_flags_free(section8);
}

}  // namespace

int driver_lookup(Driver *driver) {
  if (driver->name[0] == 0 && driver->lib[0] != 0 && driver_lookup_name(driver) != 0)
    return -1;
  nv_heap_ptr<SQLWCHAR> keys = unit_buffer(4096);
  if (!keys) return 1;
  /* An empty name would ask the installer for the list of all sections. */
  int listed = 0;
  if (driver->name[0] != 0)
    listed = NorvikGetPrivateProfileStringW(driver->name, nullptr, W_EMPTY, keys.get(), 4096,
                                            W_ODBCINST_INI);
  if (listed == NV_PROFILE_OUT_OF_MEMORY) return 1;
  if (listed < 1) {
    NorvikPostInstallerError(ODBC_ERROR_INVALID_NAME, "Cannot find driver");
    return -1;
  }
  for (const SQLWCHAR *key = keys.get(); *key; key += sqlwcharlen(key) + 1) {
    SQLWCHAR *dest = nullptr;
    if (sqlwcharcasecmp(key, W_DRIVER) == 0)
      dest = driver->lib;
    else if (sqlwcharcasecmp(key, W_SETUP) == 0)
      dest = driver->setup_lib;
    if (dest == nullptr) continue;
    const int read = NorvikGetPrivateProfileStringW(driver->name, key, W_EMPTY, dest,
                                                    DRIVER_FIELD_UNITS, W_ODBCINST_INI);
    if (read == NV_PROFILE_NOT_UTF8) post_not_utf8(driver->name, key);
    if (read < 1) return 1;
  }
  return 0;
}

int driver_from_kvpair_semicolon(Driver *driver, const SQLWCHAR *attrs) {
  const SQLWCHAR *p = attrs;
  while (*p) {
    const SQLWCHAR *eq = sqlwcharchr(p, '=');
    if (eq == nullptr) return 1;
    const SQLWCHAR *semi = sqlwcharchr(p, ';');
    if (semi == nullptr) semi = p + sqlwcharlen(p);
    size_t key_len = static_cast<size_t>(eq - p);
    SQLWCHAR *dest = nullptr;
    /* A key that holds ";" (a piece without "=" before it) is no key. */
    if (semi > eq && key_len < 100) {
      if (key_equals(p, key_len, "Driver"))
        dest = driver->lib;
      else if (key_equals(p, key_len, "SETUP"))
        dest = driver->setup_lib;
    }
    if (dest != nullptr) {
      size_t n = static_cast<size_t>(semi - eq - 1);
      if (n > DRIVER_FIELD_UNITS - 1) n = DRIVER_FIELD_UNITS - 1;
      memcpy(dest, eq + 1, n * sizeof(SQLWCHAR));
      dest[n] = 0;
    }
    if (*semi == 0) break;
    p = semi + 1;
  }
  return 0;
}

int driver_to_kvpair_null(const Driver *driver, SQLWCHAR *attrs, size_t attrslen) {
  size_t name = sqlwcharlen(driver->name), lib = sqlwcharlen(driver->lib),
         setup = sqlwcharlen(driver->setup_lib);
  size_t total = name + 1 + 7 + lib + 1 + (setup ? 6 + setup + 1 : 0) + 1;
  if (total > attrslen) return 1;
  SQLWCHAR *out = attrs;
  auto put_ascii = [&](const char *s) {
    while (*s) *out++ = static_cast<SQLWCHAR>(*s++);
  };
  auto put_wide = [&](const SQLWCHAR *s, size_t n) {
    memcpy(out, s, n * sizeof(SQLWCHAR));
    out += n;
    *out++ = 0;
  };
  put_wide(driver->name, name);
  put_ascii("Driver=");
  put_wide(driver->lib, lib);
  if (setup) {
    put_ascii("SETUP=");
    put_wide(driver->setup_lib, setup);
  }
  *out = 0;
  return 0;
}

/* ------------------------------------------------------------------------
   Data sources in the ODBC system information
   ------------------------------------------------------------------------ */

namespace {

/* unixODBC keeps at most this many bytes of one "key=value" line; longer
   values come back cut. */
constexpr size_t INI_LINE_LIMIT = 999;

/* Room for any value the installer library can hand back.  Reading with a
   smaller buffer and retrying does not work: the library caches the cut
   answer and returns it again for a while. */
constexpr int VALUE_UNITS = 4096;

/* Reading a data source costs one installer call for the list of its
   keys and one for each key of ours that it holds (the least the
   installer's interface allows: it lists names, never values), and
   nothing in between: the names are used in the UTF-8 the installer
   library lists them in, the section's name is converted once, and the
   buffers are not cleared (each is read only where the library wrote).
   The buffers are on the stack: from the heap, a block this size is
   often its top, and freeing it at every connect would have the C
   library give the pages back to the system and fault them in again at
   the next. */
int read_section(DataSource *ds, bool to_connect) {
  if (ds->dsn == nullptr || ds->dsn[0] == 0) return -1; /* else: the section list */
  constexpr int LIST_BYTES = 8192;
  /* The list and the value as the library writes them, each with the
     byte after it. */
  SQLWCHAR value[VALUE_UNITS];
  char keys[LIST_BYTES + 1], scratch[VALUE_UNITS + 1];
  unsigned int mode = config_get();
  int result = 0;
  const char *not_utf8 = nullptr; /* the key whose value is not UTF-8 */
  SQLINTEGER length = SQL_NTS;
  SQLCHAR *section8 = sqlwchar_as_utf8(ds->dsn, &length);
  const auto *section = reinterpret_cast<const char *>(section8);
  const int listed = section8 != nullptr ? profile_key_list(section, keys, LIST_BYTES, ODBC_INI8)
                                         : 0;
  if (section8 == nullptr) {
    result = 1; /* out of memory (a name that converts to nothing is "") */
  } else if (listed < 1) {
    result = -1;
  } else {
    for (const char *key = keys; *key; key += std::strlen(key) + 1) {
      /* Only the keys of ours are read: a value that does not convert
         matters only where it would be used. */
      const size_t key_len = std::strlen(key);
      const bool option = key_equals(key, key_len, OPTION_KEY);
      const KeyDef *def = option ? nullptr : find_key(key, key_len);
      if (!option && def == nullptr) continue;
      if (to_connect && def != nullptr && only_for_prompts(*def)) continue;
      /* A text already set (by the connection string) wins anyway. */
      if (def != nullptr && def->kind == Kind::text && *field<SQLWCHAR *>(ds, *def) != nullptr)
        continue;
      int ret = profile_value(section, key, value, VALUE_UNITS, scratch, ODBC_INI8);
      /* A description (another tool may have written it in latin1)
         reaches no connect: one that is not UTF-8 is read as none, and
         the source still connects and lists. */
      if (ret == NV_PROFILE_NOT_UTF8 && def != nullptr && only_describes(*def)) continue;
      if (ret < 0) {
        /* A value that is not UTF-8 is refused, not cut: a password, a
           key file or a database cut at its first bad byte would be used
           as though the section said so. */
        if (ret == NV_PROFILE_NOT_UTF8) not_utf8 = key;
        result = 1;
        break;
      }
      if (ret == 0) continue;
      if (option) {
        ds_set_options(ds, ds_get_options(ds) | sqlwchartoul(value));
        continue;
      }
      if (def->kind == Kind::text) {
        SQLWCHAR **attr = field<SQLWCHAR *>(ds, *def);
        if (value[0] != 0 && !ds_set_strattr(attr, value)) {
          result = 1; /* out of memory: the value would be lost */
          break;
        }
      } else {
        set_number(ds, *def, static_cast<uint32_t>(sqlwchartoul(value)));
      }
    }
  }
  /* The mode as it was (the previous one config_set would return is not
     needed). */
  SQLSetConfigMode(static_cast<UWORD>(mode));
  /* After the last installer call, which would clear it. */
  if (not_utf8 != nullptr) post_not_utf8(section, not_utf8);
  nv_no_flags_free(section8);
  return result;
}

}  // namespace

int ds_lookup(DataSource *ds) { return read_section(ds, false); }

int ds_lookup_to_connect(DataSource *ds) { return read_section(ds, true); }

int ds_exists(const SQLWCHAR *name) {
  if (name == nullptr || name[0] == 0) return 1; /* else: the section list */
  SQLWCHAR keys[100];
  return NorvikGetPrivateProfileStringW(name, nullptr, W_EMPTY, keys, 100, W_ODBC_INI) == 0
             ? 1
             : 0;
}

namespace {

/* A line break or other control character in a name or value would let
   it start new keys or sections in the ini file, and a value longer than
   the installer library keeps would be stored cut while the add reported
   success. */
bool refuse_unstorable_values(const DataSource *ds) {
  for (const KeyDef &def : key_table) {
    const SQLWCHAR *value = def.kind == Kind::text ? *field<SQLWCHAR *>(ds, def) : nullptr;
    if (value == nullptr) continue;
    const char *problem = nullptr;
    SQLINTEGER utf8_len = SQL_NTS;
    if (has_control_unit(value)) {
      problem = ": control characters are not allowed";
    } else if (SQLCHAR *utf8 = sqlwchar_as_utf8(value, &utf8_len); utf8 != nullptr) {
      nv_no_flags_free(utf8);
      if (strlen(def.name) + 1 + static_cast<size_t>(utf8_len) > INI_LINE_LIMIT)
        problem = ": the value is too long";
    } else {
      /* Nothing is removed when the writes could not be made. */
      NorvikPostInstallerError(ODBC_ERROR_OUT_OF_MEM, "Out of memory");
      return true;
    }
    if (problem == nullptr) continue;
    char message[128];
    nv_snprintf(message, sizeof message, "Invalid value for %s%s", def.name, problem);
    NorvikPostInstallerError(def.offset == offsetof(DataSource, dsn) ? ODBC_ERROR_INVALID_DSN
                                                                     : ODBC_ERROR_INVALID_KEYWORD_VALUE,
                             message);
    return true;
  }
  return false;
}

}  // namespace

int ds_add(DataSource *ds) {
  /* The installer library empties its error queue as a call starts, so
     our own refusals are posted after its first call. */
  if (!NorvikValidDSNW(ds->dsn)) return 1;
  if (refuse_unstorable_values(ds)) return 1;

  /* The driver is checked before the old section goes, so that a failed
     add loses nothing. */
  Driver *driver = driver_new();
  if (driver == nullptr) return 1;
  sqlwcharncpy(driver->name, ds->driver, DRIVER_FIELD_UNITS);
  if (driver_lookup(driver) != 0) {
    NorvikPostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, "Cannot find driver");
    driver_delete(driver);
    return 1;
  }

  int result = 1;
  if (NorvikRemoveDSNFromIniW(ds->dsn) && NorvikWriteDSNToIniW(ds->dsn, driver->name) &&
      NorvikWritePrivateProfileStringW(ds->dsn, W_DRIVER, driver->lib, W_ODBC_INI)) {
    result = 0;
    for (uint8_t index : section_order) {
      const KeyDef &def = key_table[index];
      SQLWCHAR digits[21];
      const SQLWCHAR *value;
      if (def.kind == Kind::text) {
        value = text_value(ds, def);
      } else {
        uint64_t n = number_value(ds, def);
        sqlwcharfromul(digits, n);
        value = n != 0 ? digits : nullptr;
      }
      if (value == nullptr) continue;
      SQLWCHAR key[32];
      size_t i = 0;
      for (; def.name[i]; ++i) key[i] = static_cast<SQLWCHAR>(def.name[i]);
      key[i] = 0;
      if (!NorvikWritePrivateProfileStringW(ds->dsn, key, value, W_ODBC_INI)) {
        result = 1;
        break;
      }
    }
  }
  driver_delete(driver);
  return result;
}

void ds_for_each_boolean(const DataSource *ds,
                         void (*visit)(const char *key, int32_t value, void *context),
                         void *context) {
  for (uint8_t index : section_order) {
    const KeyDef &def = key_table[index];
    if (def.kind == Kind::boolean) visit(def.name, *field<int32_t>(ds, def), context);
  }
}
