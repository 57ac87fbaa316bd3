/*
  odbcinstw.cc - the wide layer over unixODBC's installer library.

  unixODBC's own wide installer functions narrow each UTF-16 unit to its
  low byte, which corrupts any non-ASCII name or value.  Every wide call of
  this library therefore converts its text to UTF-8 and calls the 8-bit
  form; reads convert the answer back.  The configuration mode wrappers
  live here too.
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
    int len = ret < n ? ret : n;
    if (section8.get() == nullptr || entry8.get() == nullptr) {
      /* A list of names.  The library's count is not the list's length
         (for a data source section it is the first name's), so measure
         it: every name up to its NUL, until an empty name. */
      int pos = 0;
      while (pos < n && buf8[pos] != 0) {
        while (pos < n && buf8[pos] != 0) ++pos;
        if (pos < n) ++pos; /* the NUL ending this name */
      }
      len = pos;
      ret = pos;
    }
    utf8_as_sqlwchar(buf, n - 1, reinterpret_cast<const SQLCHAR *>(buf8), len);
  }
  nv_no_flags_free(buf8);
  return ret;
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
