/*
  keys.h - every data source key with its kind and OPTION bit, written out
  once for the configuration tests (independently of the library's table).
*/
#ifndef NV_TESTS_DSCONFIG_KEYS_H
#define NV_TESTS_DSCONFIG_KEYS_H

#include <iterator>
#include <string>

#include "dsconfig/dsconfig.h"
#include "tests/dsconfig/wide.h"

namespace nvtest {

// Kind of a key's stored value: text keys are read back through the text pointer of ds_map_param,
// number and boolean keys through its number or boolean pointer.
enum class KeyKind { text, number, boolean };

struct KeyInfo {
  // Spelled exactly as the key strings passed to ds_map_param and written into attribute strings,
  // so "Driver" keeps its mixed case.
  const char *key;
  KeyKind kind;
  // Bit position of the key inside OPTION; boolean keys use 1 to 32 and the pool and later number
  // keys continue from 33.
  int bit; /* -1: none */
};

// The position of an entry is the index that sample_value turns into a number, so moving an entry
// changes the sample numbers the tests expect, e.g. PORT at index 16 samples as 1016.
inline constexpr KeyInfo kAllKeys[] = {
    {"DSN", KeyKind::text, -1}, {"Driver", KeyKind::text, -1},
    {"DESCRIPTION", KeyKind::text, -1}, {"SERVER", KeyKind::text, -1},
    {"UID", KeyKind::text, -1}, {"PWD", KeyKind::text, -1},
    {"DATABASE", KeyKind::text, -1}, {"SOCKET", KeyKind::text, -1},
    {"INITSTMT", KeyKind::text, -1}, {"CHARSET", KeyKind::text, -1},
    {"SSLKEY", KeyKind::text, -1}, {"SSLCERT", KeyKind::text, -1},
    {"SSLCA", KeyKind::text, -1}, {"SSLCAPATH", KeyKind::text, -1},
    {"SSLCIPHER", KeyKind::text, -1}, {"CORVIX_ID", KeyKind::text, -1},
    {"PORT", KeyKind::number, -1}, {"READTIMEOUT", KeyKind::number, -1},
    {"WRITETIMEOUT", KeyKind::number, -1}, {"INTERACTIVE", KeyKind::number, -1},
    {"CHECK_INTERVAL", KeyKind::number, -1},
    {"FOUND_ROWS", KeyKind::boolean, 1}, {"BIG_PACKETS", KeyKind::boolean, 3},
    {"NO_PROMPT", KeyKind::boolean, 4}, {"DYNAMIC_CURSOR", KeyKind::boolean, 5},
    {"NO_SCHEMA", KeyKind::boolean, 6}, {"NO_DEFAULT_CURSOR", KeyKind::boolean, 7},
    {"NO_LOCALE", KeyKind::boolean, 8}, {"PAD_SPACE", KeyKind::boolean, 9},
    {"FULL_COLUMN_NAMES", KeyKind::boolean, 10}, {"COMPRESSED_PROTO", KeyKind::boolean, 11},
    {"IGNORE_SPACE", KeyKind::boolean, 12}, {"NAMED_PIPE", KeyKind::boolean, 13},
    {"NO_BIGINT", KeyKind::boolean, 14}, {"NO_CATALOG", KeyKind::boolean, 15},
    {"USE_DVCNF", KeyKind::boolean, 16}, {"SAFE", KeyKind::boolean, 17},
    {"NO_TRANSACTIONS", KeyKind::boolean, 18}, {"LOG_QUERY", KeyKind::boolean, 19},
    {"NO_CACHE", KeyKind::boolean, 20}, {"FORWARD_CURSOR", KeyKind::boolean, 21},
    {"AUTO_RECONNECT", KeyKind::boolean, 22}, {"AUTO_IS_NULL", KeyKind::boolean, 23},
    {"ZERO_DATE_TO_MIN", KeyKind::boolean, 24}, {"MIN_DATE_TO_ZERO", KeyKind::boolean, 25},
    {"MULTI_STATEMENTS", KeyKind::boolean, 26}, {"COLUMN_SIZE_S32", KeyKind::boolean, 27},
    {"NO_BINARY_RESULT", KeyKind::boolean, 28}, {"DFLT_BIGINT_BIND_STR", KeyKind::boolean, 29},
    {"NO_I_S", KeyKind::boolean, 30}, {"IP_ROUTE", KeyKind::boolean, 31},
    {"CONNECTION_BALANCE", KeyKind::boolean, 32}, {"SSLVERIFY", KeyKind::number, -1},
    {"POOL_INIT_SIZE", KeyKind::number, 33}, {"POOL_MAX_ACTIVE_SIZE", KeyKind::number, 34},
    {"POOL_MAX_IDLE", KeyKind::number, 35}, {"POOL_MIN_IDLE", KeyKind::number, 36},
    {"POOL_IDLE_LIFE", KeyKind::number, 37}, {"POOL_USED_LIFE", KeyKind::number, 38},
    {"POOL_CHECKOUT_TIMEOUT", KeyKind::number, 39},
    {"POOL_TEST_INVALID_CONN_PERIOD", KeyKind::number, 40},
    {"POOL_LBS", KeyKind::number, 41}, {"POOL_TEST_BORROW", KeyKind::number, 42},
    {"POOL_TEST_RETURN", KeyKind::number, 43}, {"POOL_SERVER_BALANCE", KeyKind::number, 44},
    {"POOL_TEST_INVALID_CONN", KeyKind::number, 45}, {"POOL_DEBUG", KeyKind::number, 46},
    {"POOL_MANAGER", KeyKind::number, 47}, {"POOL_KEEP_IDLE", KeyKind::number, 48},
    {"POOL_CLEAR_OVERDUE", KeyKind::number, 48},
    {"POOL_KEEP_IDLE_PERIOD", KeyKind::number, 50},
    {"POOL_CLEAN_OVERDUE_PERIOD", KeyKind::number, 51},
    {"UPDATE_DELETE_LIMIT", KeyKind::number, 49}, {"FETCH_SIZE", KeyKind::number, 52},
    {"BATCH_INSERT_SIZE", KeyKind::number, 53}, {"CACHE_INSERT_VALUES", KeyKind::number, 54},
    {"LOG_LEVEL", KeyKind::number, 55},
};

/* The order of the attribute-string writer (OPTION, which it never writes,
   left out) and the order of the lines of a data source section after
   "Driver". */
inline constexpr const char *kAttributeStringOrder[] = {
    "DSN", "Driver", "DESCRIPTION", "SERVER", "UID", "PWD", "DATABASE", "SOCKET",
    "INITSTMT", "PORT", "CHARSET", "SSLKEY", "SSLCERT", "SSLCA", "SSLCAPATH", "SSLCIPHER",
    "SSLVERIFY", "READTIMEOUT", "WRITETIMEOUT", "FOUND_ROWS", "BIG_PACKETS", "NO_PROMPT",
    "DYNAMIC_CURSOR", "NO_SCHEMA", "NO_DEFAULT_CURSOR", "NO_LOCALE", "PAD_SPACE",
    "FULL_COLUMN_NAMES", "COMPRESSED_PROTO", "IGNORE_SPACE", "NAMED_PIPE", "NO_BIGINT",
    "NO_CATALOG", "USE_DVCNF", "SAFE", "NO_TRANSACTIONS", "LOG_QUERY", "NO_CACHE",
    "FORWARD_CURSOR", "AUTO_RECONNECT", "AUTO_IS_NULL", "ZERO_DATE_TO_MIN",
    "MIN_DATE_TO_ZERO", "MULTI_STATEMENTS", "COLUMN_SIZE_S32", "NO_BINARY_RESULT",
    "DFLT_BIGINT_BIND_STR", "INTERACTIVE", "NO_I_S", "IP_ROUTE", "CONNECTION_BALANCE",
    "CORVIX_ID", "CHECK_INTERVAL", "POOL_INIT_SIZE", "POOL_MAX_ACTIVE_SIZE",
    "POOL_MAX_IDLE", "POOL_MIN_IDLE", "POOL_IDLE_LIFE", "POOL_USED_LIFE",
    "POOL_CHECKOUT_TIMEOUT", "POOL_TEST_INVALID_CONN_PERIOD", "POOL_LBS",
    "POOL_TEST_BORROW", "POOL_TEST_RETURN", "POOL_SERVER_BALANCE", "POOL_TEST_INVALID_CONN",
    "POOL_DEBUG", "POOL_MANAGER", "POOL_KEEP_IDLE", "POOL_CLEAR_OVERDUE",
    "POOL_KEEP_IDLE_PERIOD", "POOL_CLEAN_OVERDUE_PERIOD", "FETCH_SIZE", "BATCH_INSERT_SIZE",
    "UPDATE_DELETE_LIMIT", "CACHE_INSERT_VALUES", "LOG_LEVEL",
};
// Unlike the attribute-string order, PORT follows SSLVERIFY here, INTERACTIVE follows
// WRITETIMEOUT, and UPDATE_DELETE_LIMIT comes before FETCH_SIZE and BATCH_INSERT_SIZE.
inline constexpr const char *kSectionOrder[] = {
    "DESCRIPTION", "SERVER", "UID", "PWD", "DATABASE", "SOCKET", "INITSTMT", "CHARSET",
    "SSLKEY", "SSLCERT", "SSLCA", "SSLCAPATH", "SSLCIPHER", "SSLVERIFY", "PORT",
    "READTIMEOUT", "WRITETIMEOUT", "INTERACTIVE", "FOUND_ROWS", "BIG_PACKETS", "NO_PROMPT",
    "DYNAMIC_CURSOR", "NO_SCHEMA", "NO_DEFAULT_CURSOR", "NO_LOCALE", "PAD_SPACE",
    "FULL_COLUMN_NAMES", "COMPRESSED_PROTO", "IGNORE_SPACE", "NAMED_PIPE", "NO_BIGINT",
    "NO_CATALOG", "USE_DVCNF", "SAFE", "NO_TRANSACTIONS", "LOG_QUERY", "NO_CACHE",
    "FORWARD_CURSOR", "AUTO_RECONNECT", "AUTO_IS_NULL", "ZERO_DATE_TO_MIN",
    "MIN_DATE_TO_ZERO", "MULTI_STATEMENTS", "COLUMN_SIZE_S32", "NO_BINARY_RESULT",
    "DFLT_BIGINT_BIND_STR", "NO_I_S", "IP_ROUTE", "CONNECTION_BALANCE", "CORVIX_ID",
    "CHECK_INTERVAL", "POOL_INIT_SIZE", "POOL_MAX_ACTIVE_SIZE", "POOL_MAX_IDLE",
    "POOL_MIN_IDLE", "POOL_IDLE_LIFE", "POOL_USED_LIFE", "POOL_CHECKOUT_TIMEOUT",
    "POOL_TEST_INVALID_CONN_PERIOD", "POOL_LBS", "POOL_TEST_BORROW", "POOL_TEST_RETURN",
    "POOL_SERVER_BALANCE", "POOL_TEST_INVALID_CONN", "POOL_DEBUG", "POOL_MANAGER",
    "POOL_KEEP_IDLE", "POOL_CLEAR_OVERDUE", "POOL_KEEP_IDLE_PERIOD",
    "POOL_CLEAN_OVERDUE_PERIOD", "UPDATE_DELETE_LIMIT", "FETCH_SIZE", "BATCH_INSERT_SIZE",
    "CACHE_INSERT_VALUES", "LOG_LEVEL",
};

/* The stored value of one key as text ("<null>" for unset text), so that
   records can be compared key by key. */
inline std::u16string field_text(DataSource *ds, const char *key) {
  SQLWCHAR **text;
  uint32_t *number;
  int32_t *boolean;
  // A nonzero result means ds_map_param does not know the key, which the tests see as the distinct
  // text "<unknown>".
  if (ds_map_param(ds, W(key).c_str(), &text, &number, &boolean) != 0) return u"<unknown>";
  // Text keys stop here; S turns the stored wide string into the comparable form, with "<null>"
  // for an unset one.
  if (text) return S(*text);
  // Both number and boolean are widened to uint64_t so one to_string call serves either, e.g. a
  // number of 1005 becomes "1005".
  std::string digits = std::to_string(number ? uint64_t{*number} : uint64_t(*boolean));
  // The digits are ASCII, so widening each char to char16_t gives the same text.
  return std::u16string(digits.begin(), digits.end());
}

/* A value for each key that differs from every default: text carries
   non-ASCII, a pair of surrogates and the characters attribute strings
   have to protect. */
inline std::u16string sample_value(size_t index, const KeyInfo &info) {
  // Only "1" is given, since sample_record stores every boolean as 1.
  if (info.kind == KeyKind::boolean) return u"1";
  if (info.kind == KeyKind::number) {
    // Offsetting by 1000 keeps each number key's sample distinct and nonzero, e.g. index 20 gives
    // "1020".
    std::string digits = std::to_string(1000 + index);
    return std::u16string(digits.begin(), digits.end());
  }
  std::string key = info.key;
  return std::u16string(key.begin(), key.end()) + u" v\u00e9\u20ac\U0001F600 ;={x}}";
}

/* A record with every key set to its sample value. */
inline DataSourcePtr sample_record() {
  DataSourcePtr ds(ds_new());
  for (size_t i = 0; i < std::size(kAllKeys); ++i) {
    const KeyInfo &k = kAllKeys[i];
    SQLWCHAR **text;
    uint32_t *number;
    int32_t *boolean;
    // Every key in kAllKeys is known to ds_map_param, so the result is not checked and exactly one
    // of the three pointers is set.
    ds_map_param(ds.get(), W(k.key).c_str(), &text, &number, &boolean);
    auto value = W(sample_value(i, k));
    if (text) ds_set_strattr(text, value.c_str());
    // The sample text is parsed back to a number so the stored value matches what sample_value
    // reports.
    if (number) *number = static_cast<uint32_t>(sqlwchartoul(value.c_str()));
    if (boolean) *boolean = 1;
  }
  return ds;
}

}  // namespace nvtest

#endif
