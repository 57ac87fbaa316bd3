/*
  odbcinstw.cc - the wide layer over unixODBC's installer library.

  unixODBC's own wide installer functions narrow each UTF-16 unit to its
  low byte, which corrupts any non-ASCII name or value.  Every wide call of
  this library therefore converts its text to UTF-8 and calls the 8-bit
  form; reads convert the answer back.  The configuration mode wrappers
  live here too, and the reader's 8-bit halves for a section read key by
  key (ds_lookup), whose names are UTF-8 already.
*/
#include <odbcinst.h>

#include <cstring>

#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"

namespace {

/* UTF-8 copy of a wide argument; null (not "") for a null or empty text.
   A copy that could not be made is failed(): the call must not be made
   then, since the installer library reads a null section or key as "all
   of them" (a list on reading, the whole section or key removed on
   writing). */
class Utf8Arg {
 public:
  explicit Utf8Arg(const SQLWCHAR *text) {
    SQLINTEGER len = SQL_NTS;
    text_ = text ? sqlwchar_as_utf8(text, &len) : nullptr;
    failed_ = text_ == nullptr && len == -1;
  }
  ~Utf8Arg() { nv_no_flags_free(text_); }
  Utf8Arg(const Utf8Arg &) = delete;
  Utf8Arg &operator=(const Utf8Arg &) = delete;
  const char *get() const { return reinterpret_cast<const char *>(text_); }
  bool failed() const { return failed_; }

 private:
  SQLCHAR *text_;
  bool failed_;
};

/* Whether bytes [0, length) are the start of one UTF-8 sequence that the
   end of the text cut short. */
bool cut_sequence(const UTF8 *bytes, int length) {
  const UTF8 lead = bytes[0];
  const int needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length >= needed) return false;
  for (int i = 1; i < length; ++i)
    if ((bytes[i] & 0xC0) != 0x80) return false;
  return true;
}

/* Converts one UTF-8 text of `length` bytes into out, at most `room`
   units, writing no NUL; the units written, or -1 when the text is not
   UTF-8.  A text longer than the room is cut after a whole character, and
   so is one that the installer library cut to its buffer (`cut`) in the
   middle of a character. */
int utf8_entry(SQLWCHAR *out, int room, const char *in, int length, bool cut = false) {
  const auto *bytes = reinterpret_cast<const UTF8 *>(in);
  int written = 0;
  for (int i = 0; i < length;) {
    if (bytes[i] < 0x80) { /* most of every value */
      if (written == room) break;
      out[written++] = bytes[i++];
      continue;
    }
    UTF32 c;
    const int used = utf8toutf32(bytes + i, &c, static_cast<size_t>(length - i));
    UTF16 units[2];
    const int n = used != 0 ? utf32toutf16(c, units) : 0;
    if (n == 0) return cut && cut_sequence(bytes + i, length - i) ? written : -1;
    if (written + n > room) break;
    for (int k = 0; k < n; ++k) out[written++] = units[k];
    i += used;
  }
  return written;
}

/* The walk over a list of names as the installer library left it in
   `list` (n bytes): each name up to its NUL, until an empty name, a name
   that the buffer cut, or one longer than the room left (n - 2 units less
   the `at` written so far, for its NUL and the list's).  take(start,
   length, room, at) converts one name and gives the units it takes, or -1
   to leave it out; the walk gives the units written, NULs included. */
template <class Take>
int walk_list(const char *list, int n, Take &&take) {
  int written = 0;
  for (int pos = 0; pos < n && list[pos] != 0;) {
    const int start = pos;
    while (pos < n && list[pos] != 0) ++pos;
    if (pos == n) break; /* cut by the buffer */
    const int length = pos - start;
    ++pos;
    const int room = n - 2 - written;
    if (length > room) break;
    const int units = take(start, length, room, written);
    if (units < 0) continue;
    written += units + 1;
  }
  return written;
}

/* A list of names as the installer library left it in `list` (n bytes):
   each name up to its NUL, until an empty name.  Every name is converted
   on its own, so that one that is not UTF-8 (a key another tool wrote in
   latin1) is left out instead of ending the list there: none of our keys
   is such a name, but the keys after it are.  A name that the buffer cut
   is no name either.  Returns the units written up to and including the
   NUL of the last name; out (n units) ends with an empty name. */
int convert_list(SQLWCHAR *out, int n, const char *list) {
  const int written = walk_list(list, n, [&](int start, int length, int room, int at) {
    const int units = utf8_entry(out + at, room, list + start, length);
    if (units >= 0) out[at + units] = 0;
    return units;
  });
  out[written] = 0;
  return written;
}

/* The units of one UTF-8 name of `length` bytes in UTF-16, or -1 when it
   is not UTF-8 (what utf8_entry gives with room for all of it). */
int utf8_units(const char *in, int length) {
  const auto *bytes = reinterpret_cast<const UTF8 *>(in);
  int units = 0;
  for (int i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      ++units;
      ++i;
      continue;
    }
    UTF32 c;
    const int used = utf8toutf32(bytes + i, &c, static_cast<size_t>(length - i));
    UTF16 pair[2];
    const int n = used != 0 ? utf32toutf16(c, pair) : 0;
    if (n == 0) return -1;
    units += n;
    i += used;
  }
  return units;
}

/* convert_list in place and in UTF-8: the list (n bytes and one more)
   keeps the names that convert_list would keep, in their order, and ends
   with an empty name; returns what convert_list returns for it. */
int keep_utf8_names(char *list, int n) {
  int kept = 0;
  const int written = walk_list(list, n, [&](int start, int length, int, int) {
    const int units = utf8_units(list + start, length);
    if (units < 0) return units;
    /* Behind the walk: what is moved lies before the names still to read. */
    std::memmove(list + kept, list + start, static_cast<size_t>(length));
    kept += length;
    list[kept++] = 0;
    return units;
  });
  list[kept] = 0;
  return written;
}

/* A value as the installer library left it in buf8 (n bytes and one more
   that is NUL), converted into buf (n units): the installer's result, or
   NV_PROFILE_NOT_UTF8 with an empty text.  A value that is not UTF-8 is
   refused whole: cut at its first bad byte it would pass for a shorter
   value (a password, a path, a database name) that nobody wrote. */
int value_from_utf8(SQLWCHAR *buf, int n, const char *buf8, int ret) {
  const int length = static_cast<int>(strnlen(buf8, static_cast<size_t>(n)));
  const int units = utf8_entry(buf, n - 1, buf8, length, length >= n - 1);
  if (units < 0) {
    buf[0] = 0;
    return NV_PROFILE_NOT_UTF8;
  }
  buf[units] = 0;
  return ret;
}

}  // namespace

unsigned int config_get(void) {
  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  return mode;
}

unsigned int config_set(unsigned int mode) {
  unsigned int previous = config_get();
  SQLSetConfigMode(static_cast<UWORD>(mode));
  return previous;
}

int NorvikGetPrivateProfileStringW(const SQLWCHAR *section, const SQLWCHAR *entry,
                                   const SQLWCHAR *def, SQLWCHAR *buf, int n,
                                   const SQLWCHAR *filename) {
  Utf8Arg section8(section), entry8(entry), def8(def), file8(filename);
  if (section8.failed() || entry8.failed() || def8.failed() || file8.failed())
    return NV_PROFILE_OUT_OF_MEMORY;
  char *buf8 = nullptr;
  if (buf != nullptr && n > 0) {
    /* Zero-filled and one byte longer than we announce, so that walking a
       list below never leaves the buffer. */
    buf8 = static_cast<char *>(nv_malloc(static_cast<size_t>(n) + 1, NV_FLAG_ZEROFILL));
    if (buf8 == nullptr) return NV_PROFILE_OUT_OF_MEMORY;
  }
  int ret = SQLGetPrivateProfileString(section8.get(), entry8.get(),
                                       def8.get() ? def8.get() : "", buf8,
                                       buf8 ? n : 0, file8.get());
  if (ret > 0 && buf8 != nullptr) {
    if (section8.get() == nullptr || entry8.get() == nullptr) {
      /* A list of names.  The library's count is not the list's length
         (for a data source section it is the first name's), so the list
         is measured while it is converted. */
      ret = n > 1 ? convert_list(buf, n, buf8) : 0;
      if (n == 1) buf[0] = 0;
    } else {
      ret = value_from_utf8(buf, n, buf8, ret);
    }
  }
  nv_no_flags_free(buf8);
  return ret;
}

int profile_key_list(const char *section, char *list, int n, const char *file) {
  list[0] = 0;
  list[n] = 0;
  const int ret = SQLGetPrivateProfileString(section, nullptr, "", list, n, file);
  if (ret <= 0) return ret;
  if (n <= 1) {
    list[0] = 0;
    return 0;
  }
  return keep_utf8_names(list, n);
}

int profile_value(const char *section, const char *key, SQLWCHAR *buf, int n, char *scratch,
                  const char *file) {
  scratch[0] = 0;
  scratch[n] = 0;
  const int ret = SQLGetPrivateProfileString(section, key, "", scratch, n, file);
  return ret > 0 ? value_from_utf8(buf, n, scratch, ret) : ret;
}

bool NorvikWritePrivateProfileStringW(const SQLWCHAR *section, const SQLWCHAR *entry,
                                      const SQLWCHAR *value,
                                      const SQLWCHAR *filename) {
  Utf8Arg section8(section), entry8(entry), value8(value), file8(filename);
  if (section8.failed() || entry8.failed() || value8.failed() || file8.failed()) return false;
  return SQLWritePrivateProfileString(section8.get(), entry8.get(), value8.get(),
                                      file8.get());
}

bool NorvikWriteDSNToIniW(const SQLWCHAR *dsn, const SQLWCHAR *driver) {
  Utf8Arg dsn8(dsn), driver8(driver);
  if (dsn8.failed() || driver8.failed()) return false;
  return SQLWriteDSNToIni(dsn8.get(), driver8.get());
}

bool NorvikRemoveDSNFromIniW(const SQLWCHAR *dsn) {
  Utf8Arg dsn8(dsn);
  return !dsn8.failed() && SQLRemoveDSNFromIni(dsn8.get());
}

bool NorvikValidDSNW(const SQLWCHAR *dsn) {
  Utf8Arg dsn8(dsn);
  return dsn8.get() != nullptr && SQLValidDSN(dsn8.get());
}

void NorvikPostInstallerError(unsigned int code, const char *message) {
  SQLPostInstallerError(code, message);
}
