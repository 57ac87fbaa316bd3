/*
  nvodbcutil.cc - the 8-bit data source utilities: a data source record
  whose attributes are all C strings, an 8-bit driver record, connection
  strings in three separator styles, and reading and writing both records
  in the ODBC system information through unixODBC's 8-bit installer calls.

  Nothing else in the system calls these; they share no state with the
  wide records of installer.cc.  Messages carry the name of the operation
  that wrote them, so that a reader of standard error knows where to look.

  Values that would not survive a string are written in braces, "}"
  doubled, and the readers take them back out; a value that could start
  new lines in an ini file is refused before anything is removed.
*/
#include <odbcinst.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsconfig/braces.h"
#include "dsconfig/dsconfig.h"

namespace {

using Record = NVODBCUtilDataSource;

enum class Slot { text, driver, dsn, interactive };

struct KeyDef {
  const char *name;
  Slot slot;
  size_t offset; /* text fields */
};

#define NV_K(key, field) {key, Slot::text, offsetof(Record, field)}

constexpr KeyDef key_table[] = {
    NV_K("DATABASE", database),
    NV_K("DB", database),
    NV_K("DESCRIPTION", description),
    NV_K("DESC", description),
    {"DRIVER", Slot::driver, offsetof(Record, driver)},
    {"DSN", Slot::dsn, offsetof(Record, dsn)},
    NV_K("OPTION", option),
    {"INTERACTIVE", Slot::interactive, 0},
    NV_K("PWD", pwd),
    NV_K("PASSWORD", pwd),
    NV_K("PORT", port),
    NV_K("SERVER", server),
    NV_K("SOCKET", socket),
    NV_K("STMT", stmt),
    NV_K("UID", uid),
    NV_K("USER", uid),
    NV_K("SSLCA", sslca),
    NV_K("SSLCAPATH", sslcapath),
    NV_K("SSLCERT", sslcert),
    NV_K("SSLCIPHER", sslcipher),
    NV_K("SSLKEY", sslkey),
    NV_K("SSLVERIFY", sslverify),
    NV_K("CHARSET", charset),
    NV_K("READTIMEOUT", readtimeout),
    NV_K("WRITETIMEOUT", writetimeout),
};

#undef NV_K

const KeyDef *find_key(const char *key) {
  for (const KeyDef &def : key_table)
    if (strcasecmp(def.name, key) == 0) return &def;
  return nullptr;
}

char *&text_field(Record *ds, size_t offset) {
  return *reinterpret_cast<char **>(reinterpret_cast<char *>(ds) + offset);
}
const char *text_field(const Record *ds, size_t offset) {
  return *reinterpret_cast<char *const *>(reinterpret_cast<const char *>(ds) + offset);
}

/* Order of the string writers; INTERACTIVE is written as "1" when set. */
struct WriteDef {
  const char *name;
  size_t offset;
};
#define NV_W(key, field) {key, offsetof(Record, field)}
constexpr size_t INTERACTIVE_PLACE = SIZE_MAX;
constexpr WriteDef string_order[] = {
    NV_W("DATABASE", database), NV_W("DESCRIPTION", description), NV_W("DRIVER", driver),
    NV_W("DSN", dsn), NV_W("OPTION", option), {"INTERACTIVE", INTERACTIVE_PLACE},
    NV_W("PWD", pwd), NV_W("PORT", port), NV_W("SERVER", server),
    NV_W("SOCKET", socket), NV_W("STMT", stmt), NV_W("UID", uid),
    NV_W("SSLCA", sslca), NV_W("SSLCAPATH", sslcapath), NV_W("SSLCERT", sslcert),
    NV_W("SSLCIPHER", sslcipher), NV_W("SSLKEY", sslkey), NV_W("SSLVERIFY", sslverify),
    NV_W("CHARSET", charset), NV_W("READTIMEOUT", readtimeout),
    NV_W("WRITETIMEOUT", writetimeout),
};

/* Keys of a data source section, after the Driver line.  The two time-outs
   are read back from a section, so they are written too. */
constexpr WriteDef section_order[] = {
    NV_W("DATABASE", database), NV_W("DESCRIPTION", description), NV_W("OPTION", option),
    NV_W("PWD", pwd), NV_W("PORT", port), NV_W("SERVER", server),
    NV_W("SOCKET", socket), NV_W("STMT", stmt), NV_W("UID", uid),
    NV_W("SSLCA", sslca), NV_W("SSLCAPATH", sslcapath), NV_W("SSLCERT", sslcert),
    NV_W("SSLCIPHER", sslcipher), NV_W("SSLKEY", sslkey), NV_W("SSLVERIFY", sslverify),
    NV_W("CHARSET", charset), NV_W("READTIMEOUT", readtimeout),
    NV_W("WRITETIMEOUT", writetimeout), {"INTERACTIVE", INTERACTIVE_PLACE},
};
#undef NV_W

/* Text fields that NVODBCUtilClearDataSource frees (all but the driver
   library path and the driver name). */
constexpr size_t cleared_fields[] = {
    offsetof(Record, dsn),         offsetof(Record, description), offsetof(Record, server),
    offsetof(Record, uid),         offsetof(Record, pwd),         offsetof(Record, database),
    offsetof(Record, port),        offsetof(Record, socket),      offsetof(Record, stmt),
    offsetof(Record, option),      offsetof(Record, sslkey),      offsetof(Record, sslcert),
    offsetof(Record, sslca),       offsetof(Record, sslcapath),   offsetof(Record, sslcipher),
    offsetof(Record, sslverify),   offsetof(Record, charset),     offsetof(Record, readtimeout),
    offsetof(Record, writetimeout),
};

/* Fields whose empty value means "not given". */
constexpr size_t defaulted_fields[] = {
    offsetof(Record, server),    offsetof(Record, uid),       offsetof(Record, pwd),
    offsetof(Record, database),  offsetof(Record, sslkey),    offsetof(Record, sslcert),
    offsetof(Record, sslca),     offsetof(Record, sslcapath), offsetof(Record, sslcipher),
    offsetof(Record, sslverify), offsetof(Record, charset),
};

void set_text(char *&field, const std::string &value) {
  free(field);
  field = strdup(value.c_str());
}

void set_text_if_unset(char *&field, const std::string &value) {
  if (field == nullptr) field = strdup(value.c_str());
}

/* These utilities build their texts in std::string and std::vector; a
   failed allocation there is the operation's failure result (0), never an
   exception for the C caller. */
template <typename Body>
int without_exceptions(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

void report(const char *unit, int line, const char *level, const char *text) {
  fprintf(stderr, "[%s][%d][%s] %s\n", unit, line, level, text);
}

/* ---- connection strings ---- */

/* A value needs braces when a reader would otherwise cut it at ";", lose
   its leading white space or take a leading "{" as the start of braces. */
bool needs_braces(const char *value) {
  if (value[0] == '{' || isspace(static_cast<unsigned char>(value[0]))) return true;
  return strpbrk(value, ";}") != nullptr;
}

std::string quoted(const char *value) {
  if (!needs_braces(value)) return value;
  std::string out;
  nv_braces::put_braced(value, [&out](char c) {
    out += c;
    return true;
  });
  return out;
}

/* Calls visit(key, value) for every pair a string writer writes. */
template <typename Visit>
bool for_each_pair(const Record *ds, bool by_marker, Visit visit) {
  for (const WriteDef &def : string_order) {
    if (def.offset == INTERACTIVE_PLACE) {
      if (ds->interactive && !visit(def.name, "1")) return false;
      continue;
    }
    const char *value = text_field(ds, def.offset);
    if (value == nullptr) continue;
    if (by_marker) {
      if (def.offset == offsetof(Record, driver) && ds->named_by != NVODBCUTIL_NAMED_BY_DRIVER)
        continue;
      if (def.offset == offsetof(Record, dsn) && ds->named_by != NVODBCUTIL_NAMED_BY_DSN)
        continue;
    }
    if (!visit(def.name, quoted(value))) return false;
  }
  return true;
}

enum class Walk { connect_string, data_source_string };

/* The pair walker of both string readers.  Returns false for a state
   it does not know. */
template <typename Store>
bool walk_pairs(Walk walk, int style, const char *text, const char *unit, int state_line,
                Store store) {
  enum State { between = 0, in_key = 1, before_equals = 2, before_value = 3, in_value = 4 };
  int state = between;
  std::string key;
  const char *p = text;
  while (!NVODBCUtilReadDataSourceStrTerm(style, p)) {
    char c = *p;
    switch (state) {
      case between:
        if (isalpha(static_cast<unsigned char>(c))) {
          key.clear();
          state = in_key;
          continue;
        }
        if (c == '{' && walk == Walk::connect_string) {
          key.clear();
          state = in_key;
        }
        ++p;
        break;
      case in_key:
        if (isalnum(static_cast<unsigned char>(c))) {
          key += c;
          ++p;
        } else if (c == '}') {
          ++p;
        } else {
          state = before_equals;
        }
        break;
      case before_equals:
        /* A piece without "=" is dropped at its end. */
        if (NVODBCUtilReadDataSourceStrValTerm(style, c)) state = between;
        else if (c == '=') state = before_value;
        ++p;
        break;
      case before_value:
        if (isspace(static_cast<unsigned char>(c)) &&
            !NVODBCUtilReadDataSourceStrValTerm(style, c)) {
          ++p;
          break;
        }
        state = in_value;
        break;
      case in_value: {
        std::string value;
        const char *r = p;
        bool braced = false;
        if (*p == '{') {
          /* Without a closing brace the value is read as it stands. */
          const char *close = nv_braces::closing_brace(p);
          if (*close == '}') {
            braced = true;
            value.resize(static_cast<size_t>(close - p - 1));
            value.resize(nv_braces::unbrace(p, close, value.data()));
            r = close + 1;
            while (!NVODBCUtilReadDataSourceStrValTerm(style, *r)) ++r;
          }
        }
        if (!braced) {
          while (!NVODBCUtilReadDataSourceStrValTerm(style, *r)) ++r;
          value.assign(p, r);
        }
        store(key, value);
        p = r;
        state = between;
        if (!NVODBCUtilReadDataSourceStrTerm(style, p)) ++p;
        break;
      }
      default:
        fprintf(stderr, "[%s][%d][ERROR] Unhandled state.\n", unit, state_line);
        return false;
    }
  }
  /* "KEY=" at the very end gives an empty value, as it does before ";". */
  if (state == before_value) store(key, std::string());
  return true;
}

/* ---- the ODBC system information ---- */

/* unixODBC keeps at most this many bytes of one "key=value" line; a
   longer one would be stored cut. */
constexpr size_t INI_LINE_LIMIT = 999;

/* Room for the lists the installer library hands back.  Reading with a
   small buffer and retrying does not help: the library caches cut
   answers. */
constexpr int LIST_BYTES = 65536;
constexpr int VALUE_BYTES = 4096;

bool has_control(const char *s) {
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool storable(const char *key, const char *value) {
  return !has_control(value) && strlen(key) + 1 + strlen(value) <= INI_LINE_LIMIT;
}

/* The entries of a NUL-separated list ended by an empty entry. */
std::vector<std::string> split_list(const std::vector<char> &buf, int n) {
  std::vector<std::string> out;
  if (n <= 0) return out;
  const char *end = buf.data() + std::min<size_t>(static_cast<size_t>(n), buf.size() - 1);
  for (const char *s = buf.data(); s < end && *s; s += strlen(s) + 1) out.emplace_back(s);
  return out;
}

std::vector<std::string> read_list(const char *section, const char *file) {
  std::vector<char> buf(LIST_BYTES, 0);
  int n = SQLGetPrivateProfileString(section, nullptr, "", buf.data(), LIST_BYTES - 1, file);
  buf[LIST_BYTES - 1] = 0;
  return split_list(buf, n);
}

std::string read_value(const char *section, const char *key, const char *file) {
  std::vector<char> buf(VALUE_BYTES, 0);
  int n = SQLGetPrivateProfileString(section, key, "", buf.data(), VALUE_BYTES - 1, file);
  if (n <= 0) return {};
  buf[VALUE_BYTES - 1] = 0;
  return buf.data();
}

int list_names(char *buffer, int size, const char *file, const char *unit, int size_line,
               int empty_line) {
  if (buffer == nullptr || size < 1024) {
    report(unit, size_line, "ERROR",
           "Insufficient buffer size. Please provide 1k or better yet - 32k.");
    return 0;
  }
  buffer[0] = buffer[1] = 0;
  int n = SQLGetPrivateProfileString(nullptr, nullptr, "", buffer, size - 1, file);
  /* A cut list still ends with an empty entry. */
  buffer[size - 1] = 0;
  if (n <= 0) {
    report(unit, empty_line, "INFO",
           "Call returned no data. Could be an error or just no data to return.");
    return 0;
  }
  return 1;
}

}  // namespace

/* ------------------------------------------------------------------------
   Records
   ------------------------------------------------------------------------ */

NVODBCUtilDataSource *NVODBCUtilAllocDataSource(uint32_t value) {
  auto *ds = static_cast<Record *>(calloc(1, sizeof(Record)));
  if (ds == nullptr) return nullptr;
  ds->alloc_value = value;
  ds->alloc_mark = 3;
  return ds;
}

NVODBCUtilDriver *NVODBCUtilAllocDriver(void) {
  return static_cast<NVODBCUtilDriver *>(calloc(1, sizeof(NVODBCUtilDriver)));
}

void NVODBCUtilClearDataSource(NVODBCUtilDataSource *ds) {
  if (ds == nullptr) return;
  for (size_t offset : cleared_fields) {
    char *&field = text_field(ds, offset);
    free(field);
    field = nullptr;
  }
  ds->interactive = 0;
}

void NVODBCUtilClearDriver(NVODBCUtilDriver *driver) {
  if (driver == nullptr) return;
  for (char **field : {&driver->name, &driver->lib, &driver->setup_lib}) {
    free(*field);
    *field = nullptr;
  }
}

int NVODBCUtilDefaultDataSource(NVODBCUtilDataSource *ds) {
  for (size_t offset : defaulted_fields) {
    char *&field = text_field(ds, offset);
    if (field != nullptr && field[0] == 0) {
      free(field);
      field = nullptr;
    }
  }
  set_text_if_unset(ds->port, "0");
  set_text_if_unset(ds->option, "0");
  ds->interactive = 0;
  return ds->port != nullptr && ds->option != nullptr ? 1 : 0;
}

void NVODBCUtilFreeDataSource(NVODBCUtilDataSource *ds) {
  if (ds == nullptr) return;
  NVODBCUtilClearDataSource(ds);
  free(ds->driver_lib);
  free(ds->driver);
  free(ds);
}

void NVODBCUtilFreeDriver(NVODBCUtilDriver *driver) {
  NVODBCUtilClearDriver(driver);
  free(driver);
}

/* ------------------------------------------------------------------------
   Connection strings
   ------------------------------------------------------------------------ */

int NVODBCUtilInsertStr(char *buffer, const char *text, uint16_t size, uint16_t *position) {
  size_t len = strlen(text);
  /* Computed wide, so a long text cannot wrap the 16-bit sum below size. */
  if (static_cast<size_t>(*position) + len >= size) return 0;
  memcpy(buffer + *position, text, len + 1);
  *position = static_cast<uint16_t>(*position + len);
  return 1;
}

int NVODBCUtilReadConnectStr(NVODBCUtilDataSource *ds, const char *text) {
  return without_exceptions([&]() -> int {
    if (text == nullptr || text[0] == 0) return 0;
    bool ok = walk_pairs(
        Walk::connect_string, NVODBCUTIL_STYLE_SEMICOLON, text, "NVODBCUtilReadConnectStr", 251,
        [ds](const std::string &key, const std::string &value) {
          const KeyDef *def = find_key(key.c_str());
          if (def == nullptr) {
            if (strcasecmp(key.c_str(), "SAVEFILE") == 0) ds->save_file = 1;
            return;
          }
          switch (def->slot) {
            case Slot::driver:
            case Slot::dsn:
              if (ds->dsn == nullptr && ds->driver == nullptr) {
                set_text(text_field(ds, def->offset), value);
                ds->named_by = def->slot == Slot::dsn ? NVODBCUTIL_NAMED_BY_DSN
                                                      : NVODBCUTIL_NAMED_BY_DRIVER;
              }
              break;
            case Slot::interactive:
              ds->interactive = strtol(value.c_str(), nullptr, 10) != 0 ? 1 : 0;
              break;
            case Slot::text:
              set_text_if_unset(text_field(ds, def->offset), value);
              break;
          }
        });
    return ok ? 1 : 0;
  });
}

int NVODBCUtilWriteConnectStr(const NVODBCUtilDataSource *ds, char *buffer, uint16_t size) {
  return without_exceptions([&]() -> int {
    if (size > 0) buffer[0] = 0;
    uint16_t pos = 0;
    bool ok = for_each_pair(ds, true, [&](const char *key, const std::string &value) {
      std::string piece = std::string(key) + "=" + value + ";";
      return NVODBCUtilInsertStr(buffer, piece.c_str(), size, &pos) == 1;
    });
    return ok ? 1 : 0;
  });
}

int NVODBCUtilWriteDataSourceStr(const NVODBCUtilDataSource *ds, int semicolon, char *buffer,
                                 uint16_t size) {
  return without_exceptions([&]() -> int {
    if (size <= 1) return 0;
    buffer[0] = buffer[1] = 0;
    uint16_t pos = 0;
    bool first = true;
    bool ok = for_each_pair(ds, false, [&](const char *key, const std::string &value) {
      std::string piece = std::string(semicolon && !first ? ";" : "") + key + "=" + value;
      first = false;
      if (NVODBCUtilInsertStr(buffer, piece.c_str(), size, &pos) != 1) return false;
      if (!semicolon) ++pos; /* past the NUL, which lies below size */
      return true;
    });
    if (!ok) return 0;
    if (!semicolon) {
      if (pos >= size) return 0;
      buffer[pos] = 0;
    }
    return 1;
  });
}

bool NVODBCUtilReadDataSourceStrValTerm(int style, char c) {
  switch (style) {
    case NVODBCUTIL_STYLE_NUL:
      return c == 0;
    case NVODBCUTIL_STYLE_SEMICOLON:
    case NVODBCUTIL_STYLE_MIXED:
      return c == ';' || c == 0;
    default:
      return false;
  }
}

bool NVODBCUtilReadDataSourceStrTerm(int style, const char *position) {
  switch (style) {
    case NVODBCUTIL_STYLE_SEMICOLON:
      return position[0] == 0;
    case NVODBCUTIL_STYLE_NUL:
    case NVODBCUTIL_STYLE_MIXED:
      return position[0] == 0 && position[1] == 0;
    default:
      return false;
  }
}

int NVODBCUtilReadDataSourceStr(NVODBCUtilDataSource *ds, int style, const char *text) {
  return without_exceptions([&]() -> int {
    if (text == nullptr || text[0] == 0) return 1;
    /* No end could be found in a text of another style. */
    if (style < NVODBCUTIL_STYLE_NUL || style > NVODBCUTIL_STYLE_MIXED) return 0;
    bool ok = walk_pairs(
        Walk::data_source_string, style, text, "NVODBCUtilReadDataSourceStr", 325,
        [ds](const std::string &key, const std::string &value) {
          const KeyDef *def = find_key(key.c_str());
          if (def == nullptr && strcasecmp(key.c_str(), "SAVEFILE") == 0) {
            ds->save_file = 1;
            return;
          }
          if (def == nullptr) {
            fprintf(stderr, "[%s][%d][ERROR] Unhandled attribute (%s).\n",
                    "NVODBCUtilReadDataSourceStr", 325, key.c_str());
            return;
          }
          if (def->slot == Slot::interactive)
            ds->interactive = strtol(value.c_str(), nullptr, 10) != 0 ? 1 : 0;
          else
            set_text_if_unset(text_field(ds, def->offset), value);
        });
    return ok ? 1 : 0;
  });
}

/* ------------------------------------------------------------------------
   The ODBC system information
   ------------------------------------------------------------------------ */

const char *NVODBCUtilGetIniFileName(bool use_odbcini) {
  const char *name = use_odbcini ? getenv("ODBCINI") : nullptr;
  return name != nullptr ? name : "odbc.ini";
}

int NVODBCUtilGetDataSourceNames(char *buffer, int size, int scope) {
  if (buffer == nullptr || size < 1024)
    return list_names(buffer, size, "ODBC.INI", "NVODBCUtilGetDataSourceNames", 62, 109);
  if (scope > 2) return 0;
  if (scope == 1 || scope == 2) {
    if (!SQLSetConfigMode(scope == 1 ? ODBC_USER_DSN : ODBC_SYSTEM_DSN)) return 0;
  }
  int result = list_names(buffer, size, "ODBC.INI", "NVODBCUtilGetDataSourceNames", 62, 109);
  if (scope == 1 || scope == 2) SQLSetConfigMode(ODBC_BOTH_DSN);
  return result;
}

int NVODBCUtilGetDriverNames(char *buffer, int size) {
  return list_names(buffer, size, "ODBCINST.INI", "NVODBCUtilGetDriverNames", 50, 62);
}

int NVODBCUtilDSNExists(const char *name) {
  return without_exceptions([&]() -> int {
    if (name == nullptr || name[0] == 0) return 0;
    for (const std::string &section : read_list(nullptr, "ODBC.INI"))
      if (strcasecmp(section.c_str(), name) == 0) return 1;
    return 0;
  });
}

int NVODBCUtilReadDataSource(NVODBCUtilDataSource *ds, const char *name) {
  return without_exceptions([&]() -> int {
    /* An empty name would ask for the list of sections. */
    if (name == nullptr || name[0] == 0) return 0;
    std::vector<std::string> keys = read_list(name, "ODBC.INI");
    if (keys.empty()) return 0;
    set_text_if_unset(ds->dsn, name);
    for (const std::string &key : keys) {
      std::string value = read_value(name, key.c_str(), "ODBC.INI");
      if (value.empty()) continue;
      const KeyDef *def = find_key(key.c_str());
      if (def == nullptr) {
        fprintf(stderr, "[%s][%d][ERROR] Unknown attribute (%s).\n", "NVODBCUtilReadDataSource",
                249, key.c_str());
      } else if (def->slot == Slot::driver) {
        set_text(value[0] == '/' ? ds->driver_lib : ds->driver, value);
      } else if (def->slot == Slot::interactive) {
        ds->interactive = strtol(value.c_str(), nullptr, 10) != 0 ? 1 : 0;
      } else {
        set_text_if_unset(text_field(ds, def->offset), value);
      }
    }
    if (ds->driver == nullptr) {
      std::vector<std::string> entries = read_list("ODBC Data Sources", "ODBC.INI");
      if (entries.empty()) return 0;
      for (const std::string &entry : entries) {
        if (strcasecmp(entry.c_str(), name) != 0) continue;
        std::string driver = read_value("ODBC Data Sources", entry.c_str(), "ODBC.INI");
        if (!driver.empty()) set_text(ds->driver, driver);
        break;
      }
      if (ds->driver == nullptr) return 0;
    }
    return 1;
  });
}

int NVODBCUtilReadDriver(NVODBCUtilDriver *driver, const char *name, const char *library) {
  return without_exceptions([&]() -> int {
    std::string section;
    if (name != nullptr && name[0] != 0) {
      /* The whole name: a cut one could find another driver's section. */
      section = name;
      if (section.front() == '{') section.erase(0, 1);
      if (!section.empty() && section.back() == '}') section.pop_back();
    } else {
      if (library == nullptr) return 0;
      for (const std::string &candidate : read_list(nullptr, "ODBCINST.INI")) {
        if (read_value(candidate.c_str(), "DRIVER", "ODBCINST.INI") == library) {
          section = candidate;
          break;
        }
      }
    }
    if (section.empty()) return 0;
    std::vector<std::string> keys = read_list(section.c_str(), "ODBCINST.INI");
    if (keys.empty()) return 0;
    for (const std::string &key : keys) {
      char **dest = nullptr;
      if (strcasecmp(key.c_str(), "DRIVER") == 0) dest = &driver->lib;
      else if (strcasecmp(key.c_str(), "SETUP") == 0) dest = &driver->setup_lib;
      if (dest == nullptr || *dest != nullptr) continue;
      std::string value = read_value(section.c_str(), key.c_str(), "ODBCINST.INI");
      if (!value.empty()) *dest = strdup(value.c_str());
    }
    set_text_if_unset(driver->name, section);
    return 1;
  });
}

int NVODBCUtilWriteDataSource(const NVODBCUtilDataSource *ds) {
  return without_exceptions([&]() -> int {
    /* Everything is checked before the old section goes, so that a refused
       write loses nothing: a line break in a value would start keys or
       sections of its own, and a too long line would be stored cut. */
    if (ds->dsn == nullptr || ds->driver == nullptr || has_control(ds->dsn) ||
        !SQLValidDSN(ds->dsn))
      return 0;
    if (has_control(ds->driver) || !storable("Driver", ds->driver)) return 0;
    for (const WriteDef &def : section_order) {
      const char *value = def.offset == INTERACTIVE_PLACE ? nullptr : text_field(ds, def.offset);
      if (value != nullptr && !storable(def.name, value)) return 0;
    }
    if (read_list(ds->driver, "ODBCINST.INI").empty()) return 0;

    if (!SQLRemoveDSNFromIni(ds->dsn) || !SQLWriteDSNToIni(ds->dsn, ds->driver)) return 0;
    for (const WriteDef &def : section_order) {
      const char *value = def.offset == INTERACTIVE_PLACE ? (ds->interactive ? "1" : nullptr)
                                                          : text_field(ds, def.offset);
      if (value == nullptr) continue;
      if (!SQLWritePrivateProfileString(ds->dsn, def.name, value, "odbc.ini")) return 0;
    }
    return 1;
  });
}

int NVODBCUtilWriteDriver(const NVODBCUtilDriver *driver) {
  /* Checked before the old section goes, like a data source. */
  if (driver->name == nullptr || driver->name[0] == 0 || has_control(driver->name)) return 0;
  if ((driver->lib != nullptr && !storable("DRIVER", driver->lib)) ||
      (driver->setup_lib != nullptr && !storable("SETUP", driver->setup_lib)))
    return 0;
  if (!SQLWritePrivateProfileString(driver->name, nullptr, nullptr, "ODBCINST.INI")) return 0;
  if (driver->lib != nullptr &&
      !SQLWritePrivateProfileString(driver->name, "DRIVER", driver->lib, "ODBCINST.INI"))
    return 0;
  if (driver->setup_lib != nullptr &&
      !SQLWritePrivateProfileString(driver->name, "SETUP", driver->setup_lib, "ODBCINST.INI"))
    return 0;
  return 1;
}
