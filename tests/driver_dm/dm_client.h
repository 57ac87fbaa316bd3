// What the driver-manager tests do as an application: handles through
// unixODBC, the connect calls in their 8-bit and wide form, and reading a
// handle's diagnostic record in either form.  Text is UTF-8 on the test's
// side; the wide form converts it to and from UTF-16.
#ifndef NV_TESTS_DRIVER_DM_DM_CLIENT_H
#define NV_TESTS_DRIVER_DM_DM_CLIENT_H

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

namespace nvtest {

enum class Form { ansi, wide };

inline const char *form_name(Form form) { return form == Form::ansi ? "Ansi" : "Wide"; }

// UTF-8 to UTF-16 and back, for the characters of the tests (the basic
// multilingual plane).
inline std::basic_string<SQLWCHAR> to_wide(const std::string &s) {
  std::basic_string<SQLWCHAR> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      out += static_cast<SQLWCHAR>((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
      i += 2;
    } else if (i + 2 < s.size()) {
      out += static_cast<SQLWCHAR>((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
    } else {
      break;
    }
  }
  return out;
}

inline std::string to_narrow(const SQLWCHAR *s) {
  std::string out;
  for (; *s; ++s) {
    const SQLWCHAR c = *s;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct Diag {
  SQLRETURN rc;
  std::string state, message;
  SQLINTEGER native;
};

// Record 1 of a handle through the driver manager, in one form.
inline Diag diag(Form form, SQLSMALLINT type, SQLHANDLE handle) {
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (form == Form::ansi) {
    SQLCHAR state[6] = {0}, message[512] = {0};
    SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    return {rc, reinterpret_cast<char *>(state), reinterpret_cast<char *>(message), native};
  }
  SQLWCHAR state[6] = {0}, message[512] = {0};
  SQLRETURN rc = SQLGetDiagRecW(type, handle, 1, state, &native, message, 512, &length);
  return {rc, to_narrow(state), to_narrow(message), native};
}

// An ODBC 3 environment with one connection, through the driver manager.
struct DmConnection {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  DmConnection() {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_OV_ODBC3}), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  ~DmConnection() {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  DmConnection(const DmConnection &) = delete;
  DmConnection &operator=(const DmConnection &) = delete;
};

// SQLConnect or SQLConnectW with a data source name (user and password
// when not empty).
inline SQLRETURN connect_dsn(Form form, SQLHDBC dbc, const std::string &dsn,
                             const std::string &uid = {}, const std::string &pwd = {}) {
  if (form == Form::ansi) {
    std::string d = dsn, u = uid, p = pwd;
    auto text = [](std::string &s) {
      return s.empty() ? nullptr : reinterpret_cast<SQLCHAR *>(s.data());
    };
    return SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS, text(u), SQL_NTS,
                      text(p), SQL_NTS);
  }
  auto d = to_wide(dsn), u = to_wide(uid), p = to_wide(pwd);
  auto text = [](std::basic_string<SQLWCHAR> &s) { return s.empty() ? nullptr : s.data(); };
  return SQLConnectW(dbc, d.data(), SQL_NTS, text(u), SQL_NTS, text(p), SQL_NTS);
}

struct DriverConnectResult {
  SQLRETURN rc;
  std::string out;     // the output string (UTF-8), when a buffer was given
  SQLSMALLINT length;  // the length cell, -999 when it was not given or not written
};

// SQLDriverConnect or SQLDriverConnectW.  The output buffer has exactly
// `room` units (none for 0), so that a write past it is seen by the
// sanitizer build.
inline DriverConnectResult driver_connect(Form form, SQLHDBC dbc, const std::string &in,
                                          SQLUSMALLINT completion, SQLHWND window = nullptr,
                                          SQLSMALLINT room = 0, bool with_cell = true) {
  SQLSMALLINT length = -999;
  SQLSMALLINT *cell = with_cell ? &length : nullptr;
  DriverConnectResult result{};
  if (form == Form::ansi) {
    std::string text = in;
    std::vector<SQLCHAR> out(static_cast<size_t>(room), 0xA5);
    result.rc = SQLDriverConnect(dbc, window, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS,
                                 room ? out.data() : nullptr, room, cell, completion);
    if (room && SQL_SUCCEEDED(result.rc))
      result.out.assign(reinterpret_cast<char *>(out.data()),
                        strnlen(reinterpret_cast<char *>(out.data()), out.size()));
  } else {
    auto text = to_wide(in);
    std::vector<SQLWCHAR> out(static_cast<size_t>(room), 0xA5A5);
    result.rc = SQLDriverConnectW(dbc, window, text.data(), SQL_NTS, room ? out.data() : nullptr,
                                  room, cell, completion);
    if (room && SQL_SUCCEEDED(result.rc)) {
      out.push_back(0);
      result.out = to_narrow(out.data());
    }
  }
  result.length = length;
  return result;
}

}  // namespace nvtest

#endif
