/*
  info.cc - how the driver describes itself and the server: the answers of
  SQLGetInfo, the keyword lists, the type-information result of
  SQLGetTypeInfo, and the ODBC functions it supports (SQLGetFunctions).

  Every SQLGetInfo answer lives in one table (kInfoRows), a row per info
  type: its width and either a constant or a rule over what the
  connection knows (the server version, the data source's options, the
  server's transaction support).  Likewise the type-information rows are
  one table (kTypeRows).  Text answers are handed out as pointers in the
  connection character set; the entry points convert and copy them.

  The driver manager asks for the whole ODBC 3 function set right after a
  connect and stops passing on every function the answer leaves out, so
  the function list names each function the driver exports.
*/
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/column_types.h"
#include "driver/diag.h"
#include "driver/driver.h"
#include "driver/internal_statements.h"
#include "driver/process.h"

/* ------------------------------------------------------------------------
   Keywords
   ------------------------------------------------------------------------ */

namespace {

/* The lists a keyword belongs to: servers from 8.3, from 8.2, and older
   ones. */
constexpr uint8_t KW_83 = 1, KW_82 = 2, KW_OLD = 4;
// KW_ALL marks a word listed for every server generation. The masks combine with `|`, and
// keyword_text_size and keyword_text test a word against one list with `&`.
constexpr uint8_t KW_ALL = KW_83 | KW_82 | KW_OLD;
// Listed for servers from 8.2 and from 8.3 but left out for older ones, since both KW_83 and KW_82
// are set and KW_OLD is not.
constexpr uint8_t KW_NEW = KW_83 | KW_82;   /* stored programs and the like */
// Listed for 8.2 and older servers but left out of the 8.3 text, since KW_83 is not among its
// bits.
constexpr uint8_t KW_UPTO82 = KW_82 | KW_OLD; /* words the server gave up in 8.3 */

// One reserved word and the generations it belongs to. A word appears in a generation's text
// exactly when its lists mask shares a bit with that generation's flag.
struct Keyword {
  std::string_view word;
  uint8_t lists;
};

/* The reserved words beyond ODBC's own, in the order they are listed. */
constexpr Keyword kKeywords[] = {
    {"ACCESSIBLE", KW_83}, {"ANALYZE", KW_ALL}, {"ASENSITIVE", KW_NEW}, {"BEFORE", KW_ALL},
    {"BIGINT", KW_ALL}, {"BINARY", KW_ALL}, {"BLOB", KW_ALL}, {"CALL", KW_NEW},
    {"CHANGE", KW_ALL}, {"COLUMNS", KW_OLD}, {"CONDITION", KW_NEW}, {"DATABASE", KW_ALL},
    {"DATABASES", KW_ALL}, {"DAY_HOUR", KW_ALL}, {"DAY_MICROSECOND", KW_ALL},
    {"DAY_MINUTE", KW_ALL}, {"DAY_SECOND", KW_ALL}, {"DELAYED", KW_ALL},
    {"DETERMINISTIC", KW_NEW}, {"DISTINCTROW", KW_ALL}, {"DIV", KW_ALL}, {"DUAL", KW_ALL},
    {"EACH", KW_NEW}, {"ELSEIF", KW_NEW}, {"ENCLOSED", KW_ALL}, {"ESCAPED", KW_ALL},
    {"EXIT", KW_NEW}, {"EXPLAIN", KW_ALL}, {"FIELDS", KW_OLD}, {"FLOAT4", KW_ALL},
    {"FLOAT8", KW_ALL}, {"FORCE", KW_ALL}, {"FULLTEXT", KW_ALL}, {"HIGH_PRIORITY", KW_ALL},
    {"HOUR_MICROSECOND", KW_ALL}, {"HOUR_MINUTE", KW_ALL}, {"HOUR_SECOND", KW_ALL},
    {"IF", KW_ALL}, {"IGNORE", KW_ALL}, {"INFILE", KW_ALL}, {"INOUT", KW_NEW},
    {"INT1", KW_ALL}, {"INT2", KW_ALL}, {"INT3", KW_ALL}, {"INT4", KW_ALL}, {"INT8", KW_ALL},
    {"ITERATE", KW_NEW}, {"KEYS", KW_ALL}, {"KILL", KW_ALL}, {"LEAVE", KW_NEW},
    {"LIMIT", KW_ALL}, {"LINEAR", KW_83}, {"LINES", KW_ALL}, {"LOAD", KW_ALL},
    {"LOCALTIME", KW_ALL}, {"LOCALTIMESTAMP", KW_ALL}, {"LOCK", KW_ALL}, {"LONG", KW_ALL},
    {"LONGBLOB", KW_ALL}, {"LONGTEXT", KW_ALL}, {"LOOP", KW_NEW}, {"LOW_PRIORITY", KW_ALL},
    {"MASTER_SSL_VERIFY_SERVER_CERT", KW_83}, {"MEDIUMBLOB", KW_ALL}, {"MEDIUMINT", KW_ALL},
    {"MEDIUMTEXT", KW_ALL}, {"MIDDLEINT", KW_ALL}, {"MINUTE_MICROSECOND", KW_ALL},
    {"MINUTE_SECOND", KW_ALL}, {"MOD", KW_ALL}, {"MODIFIES", KW_NEW},
    {"NO_WRITE_TO_BINLOG", KW_ALL}, {"OPTIMIZE", KW_ALL}, {"OPTIONALLY", KW_ALL},
    {"OUT", KW_NEW}, {"OUTFILE", KW_ALL}, {"PURGE", KW_ALL}, {"RAID0", KW_UPTO82},
    {"RANGE", KW_83}, {"READ_ONLY", KW_83}, {"READS", KW_NEW}, {"READ_WRITE", KW_83},
    {"REGEXP", KW_ALL}, {"RELEASE", KW_NEW}, {"RENAME", KW_ALL}, {"REPEAT", KW_NEW},
    {"REPLACE", KW_ALL}, {"REQUIRE", KW_ALL}, {"RETURN", KW_NEW}, {"RLIKE", KW_ALL},
    {"SCHEMAS", KW_NEW}, {"SECOND_MICROSECOND", KW_ALL}, {"SENSITIVE", KW_NEW},
    {"SEPARATOR", KW_ALL}, {"SHOW", KW_ALL}, {"SONAME", KW_UPTO82}, {"SPATIAL", KW_ALL},
    {"SPECIFIC", KW_NEW}, {"SQL_BIG_RESULT", KW_ALL}, {"SQL_CALC_FOUND_ROWS", KW_ALL},
    {"SQLEXCEPTION", KW_NEW}, {"SQL_SMALL_RESULT", KW_ALL}, {"SSL", KW_ALL},
    {"STARTING", KW_ALL}, {"STRAIGHT_JOIN", KW_ALL}, {"TABLES", KW_OLD},
    {"TERMINATED", KW_ALL}, {"TINYBLOB", KW_ALL}, {"TINYINT", KW_ALL}, {"TINYTEXT", KW_ALL},
    {"TRIGGER", KW_NEW}, {"UNDO", KW_NEW}, {"UNLOCK", KW_ALL}, {"UNSIGNED", KW_ALL},
    {"USE", KW_ALL}, {"UTC_DATE", KW_ALL}, {"UTC_TIME", KW_ALL}, {"UTC_TIMESTAMP", KW_ALL},
    {"VARBINARY", KW_ALL}, {"VARCHARACTER", KW_ALL}, {"WHILE", KW_NEW}, {"X509", KW_ALL},
    {"XOR", KW_ALL}, {"YEAR_MONTH", KW_ALL}, {"ZEROFILL", KW_ALL},
};

/* The comma-separated list of one server generation, with its NUL. */
constexpr size_t keyword_text_size(uint8_t list) {
  // Each selected word adds its length plus one byte: a comma for every word but the last, and the
  // NUL for the last. For two selected words "A" and "BC" that is 2 + 3 = 5, just "A,BC" and its
  // NUL.
  size_t size = 0;
  for (const Keyword &k : kKeywords)
    if (k.lists & list) size += k.word.size() + 1; /* a comma, or the NUL */
  return size;
}

// The list is a template parameter, so keyword_text_size(List) is a constant expression and can
// serve as the array's bound.
template <uint8_t List>
constexpr auto keyword_text() {
  // Zero-initialised, so the last byte, which the loop never writes, stays the terminating NUL.
  // For "A,BC" the loop fills text[0..3] and text[4] keeps its 0.
  std::array<char, keyword_text_size(List)> text{};
  // at is the number of bytes written so far. Zero means no word has been placed yet, so no comma
  // goes in front of the first one.
  size_t at = 0;
  for (const Keyword &k : kKeywords) {
    if (!(k.lists & List)) continue;
    // A comma goes before every word but the first: n words take n - 1 commas. That leaves exactly
    // one of the bytes keyword_text_size counted for the NUL.
    if (at) text[at++] = ',';
    for (char c : k.word) text[at++] = c;
  }
  // Returned by value and kept in the constexpr globals below, so the pointer their data() gives
  // stays valid for the whole program.
  return text;
}

// The three texts are built at compile time. The SQL_KEYWORDS rule hands one of these pointers out
// directly, with nothing copied or allocated per call.
constexpr auto kKeywords83 = keyword_text<KW_83>();
constexpr auto kKeywords82 = keyword_text<KW_82>();
constexpr auto kKeywordsOld = keyword_text<KW_OLD>();

/* ------------------------------------------------------------------------
   The information table
   ------------------------------------------------------------------------ */

/* What the answers that are not constants read, gathered once per call.
   Before a connect there is no data source and its options count as
   unset; the server's texts count as empty. */
struct InfoState {
  // dbc is always the calling connection. ds is its data source and is null before a connect,
  // which the rules check before reading it.
  Dbc *dbc;
  DataSource *ds;
  // Set by server_at_least from the server's version text, with a null version passed on as an
  // empty text.
  bool from82, from83; /* server version at least "8.2", "8.3" */
  // True only when the server reports CLIENT_TRANSACTIONS in its capabilities and the data source,
  // if there is one, has not set no_transactions.
  bool transactions;   /* the server has them and the data source allows them */
  // These are copied from the data source's options. They all stay false without a data source,
  // because state_of value-initialises the struct.
  bool forward_cursor, dynamic_cursor, no_default_cursor, no_catalog;
};

// The result of a row: a constant, or what a rule computed. Only the member that matches the row's
// width is used: text for Width::text, number for the other two.
struct Answer {
  const char *text; /* a text answer, else null */
  uint32_t number;
  // When set, the rule has already recorded its diagnostic. NorvikGetInfo then returns SQL_ERROR
  // and writes nothing to the caller's value or length.
  bool failed;      /* recorded on the connection */
};

using Rule = Answer (*)(InfoState &);

// Width decides how NorvikGetInfo hands the answer back: a text pointer, a value stored into a
// SQLUSMALLINT, or one stored into a SQLUINTEGER.
enum class Width : uint8_t { text, u16, u32 };

// One SQLGetInfo answer. id is the info type the table is searched by. number and text hold a
// constant, and they are ignored when rule is set.
struct InfoRow {
  SQLUSMALLINT id;
  Width width;
  uint32_t number;
  const char *text;
  Rule rule; /* when set, the answer; else the constant */
};

/* A constant answer, and one that a rule gives. */
constexpr InfoRow text(SQLUSMALLINT id, const char *value) {
  // The constant builders put the value into the field their width reads and leave rule null, so
  // NorvikGetInfo answers from the row itself.
  return {id, Width::text, 0, value, nullptr};
}
constexpr InfoRow u16(SQLUSMALLINT id, uint32_t value) {
  return {id, Width::u16, value, nullptr, nullptr};
}
constexpr InfoRow u32(SQLUSMALLINT id, uint32_t value) {
  return {id, Width::u32, value, nullptr, nullptr};
}
// The rule-backed builders leave number at 0 and text null. NorvikGetInfo overwrites the answer
// with the rule's result before reading either of them.
constexpr InfoRow text_by(SQLUSMALLINT id, Rule rule) { return {id, Width::text, 0, nullptr, rule}; }
constexpr InfoRow u16_by(SQLUSMALLINT id, Rule rule) { return {id, Width::u16, 0, nullptr, rule}; }
constexpr InfoRow u32_by(SQLUSMALLINT id, Rule rule) { return {id, Width::u32, 0, nullptr, rule}; }

// Two overloads pick the field by argument type: a text fills text, and a uint32_t fills number.
// The rules pass unsigned literals such as 1u, which select the number form.
constexpr Answer is(const char *value) { return {value, 0, false}; }
constexpr Answer is(uint32_t value) { return {nullptr, value, false}; }

// Turns a null text into "", so text answers built with it are never null pointers.
const char *or_empty(const char *text) { return text ? text : ""; }

/* The conversions a data source supports from every character and numeric
   type. */
constexpr uint32_t kConvertFromText = 0xE3F3FF;
// One value shared by the dynamic, forward-only and static cursor attribute rows, so those answers
// cannot drift apart.
constexpr uint32_t kCursorAttributes1 = 97863; /* 0x17E47 */

/* Sorted by id: looked up by binary search. */
constexpr InfoRow kInfoRows[] = {
    u16(SQL_MAX_DRIVER_CONNECTIONS, 0),
    /* A connection that streams its results carries one at a time. */
    u16_by(SQL_MAX_CONCURRENT_ACTIVITIES,
           [](InfoState &s) { return is(s.ds && s.ds->no_cache ? 1u : 0u); }),
    /* Without a data source these are empty texts, never null. */
    text_by(SQL_DATA_SOURCE_NAME, [](InfoState &s) {
      /* The form made at connect, which diagnostic readers of other
         threads may be reading: never rendered again. */
      return is(s.ds ? or_empty(s.ds->dsn8) : "");
    }),
    text(SQL_DRIVER_NAME, "libnvodbc8.so"),
    text(SQL_DRIVER_VER, "08.4.0.0"),
    u32_by(SQL_FETCH_DIRECTION, [](InfoState &s) {
      // forward_cursor is tested first, so a data source with both forward_cursor and
      // no_default_cursor answers 1. Without a data source both flags are false and the answer is
      // 63.
      return is(s.forward_cursor ? 1u : s.no_default_cursor ? 55u : 63u);
    }),
    u16(SQL_ODBC_API_CONFORMANCE, 1),
    text(SQL_ROW_UPDATES, "N"),
    u16(SQL_ODBC_SAG_CLI_CONFORMANCE, 1),
    text_by(SQL_SERVER_NAME, [](InfoState &s) { return is(or_empty(s.dbc->handle.host_info)); }),
    text(SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    u16(SQL_ODBC_SQL_CONFORMANCE, 1),
    text_by(SQL_DATABASE_NAME, [](InfoState &s) {
      // This rule may talk to the server, so it can fail. It is the only rule here that returns an
      // Answer with failed set.
      Dbc *dbc = s.dbc;
      // Only with a live network connection is the current catalog asked for again. Otherwise the
      // stored dbc->database is answered, or "" when it is null.
      if (dbc->handle.net.vio) {
        // The guard covers the streaming check and the refresh together. It ends with the block,
        // before the stored name is read.
        LockUnlessHeld guard(dbc->lock);
        // While a streamed result is open, refuse_while_streaming records the diagnostic on the
        // connection, and the failed flag turns it into SQL_ERROR.
        if (streamed_result_open(dbc)) {
          refuse_while_streaming(SQL_HANDLE_DBC, dbc);
          return Answer{nullptr, 0, true};
        }
        // A nonzero return is taken as failure: an HY000 diagnostic is recorded and no name is
        // answered.
        if (reget_current_catalog(dbc)) {
          set_dbc_error(dbc, "HY000", "SQLGetInfo() failed to return current catalog.", 0);
          return Answer{nullptr, 0, true};
        }
      }
      // The pointer into the connection's own database text is handed out uncopied. Per the file's
      // header, the entry points convert and copy it.
      return is(or_empty(dbc->database));
    }),
    text(SQL_DBMS_NAME, "Dravon"),
    text_by(SQL_DBMS_VER, [](InfoState &s) { return is(or_empty(s.dbc->handle.server_version)); }),
    text(SQL_ACCESSIBLE_TABLES, "N"),
    text(SQL_ACCESSIBLE_PROCEDURES, "N"),
    text_by(SQL_PROCEDURES, [](InfoState &s) { return is(s.from82 ? "Y" : "N"); }),
    u16(SQL_CONCAT_NULL_BEHAVIOR, 0),
    u16(SQL_CURSOR_COMMIT_BEHAVIOR, 2),
    u16(SQL_CURSOR_ROLLBACK_BEHAVIOR, 2),
    text(SQL_DATA_SOURCE_READ_ONLY, "N"),
    u32(SQL_DEFAULT_TXN_ISOLATION, 0),
    text(SQL_EXPRESSIONS_IN_ORDERBY, "Y"),
    u16(SQL_IDENTIFIER_CASE, 4),
    text(SQL_IDENTIFIER_QUOTE_CHAR, "`"),
    u16(SQL_MAX_COLUMN_NAME_LEN, 192),
    u16(SQL_MAX_CURSOR_NAME_LEN, 18),
    u16(SQL_MAX_SCHEMA_NAME_LEN, 0),
    u16(SQL_MAX_PROCEDURE_NAME_LEN, 192),
    u16(SQL_MAX_CATALOG_NAME_LEN, 192),
    u16(SQL_MAX_TABLE_NAME_LEN, 192),
    text(SQL_MULT_RESULT_SETS, "Y"),
    text(SQL_MULTIPLE_ACTIVE_TXN, "Y"),
    text(SQL_OUTER_JOINS, "Y"),
    text(SQL_SCHEMA_TERM, ""),
    text_by(SQL_PROCEDURE_TERM, [](InfoState &s) { return is(s.from82 ? "stored procedure" : ""); }),
    text_by(SQL_CATALOG_NAME_SEPARATOR, [](InfoState &s) { return is(s.no_catalog ? "" : "."); }),
    text_by(SQL_CATALOG_TERM, [](InfoState &s) { return is(s.no_catalog ? "" : "database"); }),
    u32(SQL_SCROLL_CONCURRENCY, 7),
    u32_by(SQL_SCROLL_OPTIONS, [](InfoState &s) {
      // forward_cursor outranks dynamic_cursor: with both set the answer is 1. With neither set,
      // or without a data source, it is 17.
      return is(s.forward_cursor ? 1u : s.dynamic_cursor ? 21u : 17u);
    }),
    text(SQL_TABLE_TERM, "table"),
    u16_by(SQL_TXN_CAPABLE, [](InfoState &s) { return is(s.transactions ? 3u : 0u); }),
    text_by(SQL_USER_NAME, [](InfoState &s) {
      // Without a data source the answer is "". A null from ds_get_utf8attr also becomes "".
      return is(s.ds ? or_empty(ds_get_utf8attr(s.ds->uid, &s.ds->uid8)) : "");
    }),
    u32(SQL_CONVERT_FUNCTIONS, 0),
    u32(SQL_NUMERIC_FUNCTIONS, 0xFFFFFF),
    u32(SQL_STRING_FUNCTIONS, 0xDF7FFF),
    u32(SQL_SYSTEM_FUNCTIONS, 7),
    u32(SQL_TIMEDATE_FUNCTIONS, 0x1FFFFF),
    u32(SQL_CONVERT_BIGINT, kConvertFromText),
    u32(SQL_CONVERT_BINARY, 0),
    u32(SQL_CONVERT_BIT, kConvertFromText),
    u32(SQL_CONVERT_CHAR, kConvertFromText),
    u32(SQL_CONVERT_DATE, kConvertFromText),
    u32(SQL_CONVERT_DECIMAL, kConvertFromText),
    u32(SQL_CONVERT_DOUBLE, kConvertFromText),
    u32(SQL_CONVERT_FLOAT, kConvertFromText),
    u32(SQL_CONVERT_INTEGER, kConvertFromText),
    u32(SQL_CONVERT_LONGVARCHAR, kConvertFromText),
    u32(SQL_CONVERT_NUMERIC, kConvertFromText),
    u32(SQL_CONVERT_REAL, kConvertFromText),
    u32(SQL_CONVERT_SMALLINT, kConvertFromText),
    u32(SQL_CONVERT_TIME, kConvertFromText),
    u32(SQL_CONVERT_TIMESTAMP, kConvertFromText),
    u32(SQL_CONVERT_TINYINT, kConvertFromText),
    u32(SQL_CONVERT_VARBINARY, 0),
    u32(SQL_CONVERT_VARCHAR, kConvertFromText),
    u32(SQL_CONVERT_LONGVARBINARY, 0),
    u32_by(SQL_TXN_ISOLATION_OPTION, [](InfoState &s) { return is(s.transactions ? 15u : 2u); }),
    text(SQL_INTEGRITY, "N"),
    u16(SQL_CORRELATION_NAME, 1),
    u16(SQL_NON_NULLABLE_COLUMNS, 1),
    text(SQL_DRIVER_ODBC_VER, "03.51"),
    u32(SQL_LOCK_TYPES, 0),
    u32_by(SQL_POS_OPERATIONS, [](InfoState &s) { return is(s.forward_cursor ? 0u : 31u); }),
    u32_by(SQL_POSITIONED_STATEMENTS, [](InfoState &s) { return is(s.forward_cursor ? 0u : 3u); }),
    u32(SQL_GETDATA_EXTENSIONS, 15),
    u32(SQL_BOOKMARK_PERSISTENCE, 0),
    u32(SQL_STATIC_SENSITIVITY, 7),
    u16(SQL_FILE_USAGE, 0),
    u16(SQL_NULL_COLLATION, 1),
    u32(SQL_ALTER_TABLE, 3),
    text(SQL_COLUMN_ALIAS, "Y"),
    u16(SQL_GROUP_BY, 3),
    text_by(SQL_KEYWORDS, [](InfoState &s) {
      // The order of the tests matters. A server of 8.3 or later is also at least 8.2, so testing
      // from82 first would give it the 8.2 list.
      return is(s.from83 ? kKeywords83.data() : s.from82 ? kKeywords82.data() : kKeywordsOld.data());
    }),
    text(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"),
    u32(SQL_SCHEMA_USAGE, 0),
    u32_by(SQL_CATALOG_USAGE, [](InfoState &s) { return is(s.no_catalog ? 0u : 31u); }),
    u16(SQL_QUOTED_IDENTIFIER_CASE, 3),
    text(SQL_SPECIAL_CHARACTERS, " !\"#%&'()*+,-.:;<=>?@[\\]^`{|}~"),
    u32(SQL_SUBQUERIES, 31),
    u32(SQL_UNION, 3),
    u16(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    u16(SQL_MAX_COLUMNS_IN_INDEX, 32),
    u16(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    u16(SQL_MAX_COLUMNS_IN_SELECT, 0),
    u16(SQL_MAX_COLUMNS_IN_TABLE, 0),
    u16_by(SQL_MAX_INDEX_SIZE, [](InfoState &s) { return is(s.from82 ? 3072u : 1024u); }),
    text(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y"),
    u32(SQL_MAX_ROW_SIZE, 0),
    /* The first size of a new connection's network buffer. */
    u32_by(SQL_MAX_STATEMENT_LEN, [](InfoState &) {
      // Read at each call with a relaxed load, so a later change of NK_net_buffer_length shows in
      // the next answer. The cast keeps the low 32 bits.
      return is(static_cast<uint32_t>(NK_net_buffer_length.load(std::memory_order_relaxed)));
    }),
    u16_by(SQL_MAX_TABLES_IN_SELECT, [](InfoState &s) { return is(s.from82 ? 63u : 31u); }),
    u16(SQL_MAX_USER_NAME_LEN, 48),
    u32(SQL_MAX_CHAR_LITERAL_LEN, 0),
    u32(SQL_TIMEDATE_ADD_INTERVALS, 0),
    u32(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    text(SQL_NEED_LONG_DATA_LEN, "N"),
    u32(SQL_MAX_BINARY_LITERAL_LEN, 0),
    text(SQL_LIKE_ESCAPE_CLAUSE, "Y"),
    u16(SQL_CATALOG_LOCATION, 1),
    u32(SQL_OJ_CAPABILITIES, 123),
    u16(SQL_ACTIVE_ENVIRONMENTS, 0),
    u32(SQL_ALTER_DOMAIN, 0),
    u32(SQL_SQL_CONFORMANCE, 4),
    u32(SQL_DATETIME_LITERALS, 7),
    u32(SQL_BATCH_ROW_COUNT, 2),
    u32(SQL_BATCH_SUPPORT, 15),
    u32(SQL_CONVERT_WCHAR, kConvertFromText),
    u32(SQL_CONVERT_INTERVAL_DAY_TIME, 0),
    u32(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
    u32(SQL_CONVERT_WLONGVARCHAR, kConvertFromText),
    u32(SQL_CONVERT_WVARCHAR, kConvertFromText),
    u32(SQL_CREATE_ASSERTION, 0),
    u32(SQL_CREATE_CHARACTER_SET, 0),
    u32(SQL_CREATE_COLLATION, 0),
    u32(SQL_CREATE_DOMAIN, 0),
    u32(SQL_CREATE_SCHEMA, 0),
    u32(SQL_CREATE_TABLE, 3093),
    u32(SQL_CREATE_TRANSLATION, 0),
    u32_by(SQL_CREATE_VIEW, [](InfoState &s) { return is(s.from82 ? 7u : 0u); }),
    u32(SQL_DROP_ASSERTION, 0),
    u32(SQL_DROP_CHARACTER_SET, 0),
    u32(SQL_DROP_COLLATION, 0),
    u32(SQL_DROP_DOMAIN, 0),
    u32(SQL_DROP_SCHEMA, 0),
    u32(SQL_DROP_TABLE, 7),
    u32(SQL_DROP_TRANSLATION, 0),
    u32_by(SQL_DROP_VIEW, [](InfoState &s) { return is(s.from82 ? 7u : 0u); }),
    u32_by(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, [](InfoState &s) {
      // Dynamic cursor attributes are answered only when dynamic_cursor is set and forward_cursor
      // is not. A forward-only data source answers 0 even with dynamic_cursor on.
      return is(s.dynamic_cursor && !s.forward_cursor ? kCursorAttributes1 : 0u);
    }),
    u32_by(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, [](InfoState &s) {
      return is(s.dynamic_cursor && !s.forward_cursor ? 0x97F0u : 0u);
    }),
    u32_by(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, [](InfoState &s) {
      // With forward_cursor the answer is 1. Otherwise it is the same shared value the static rows
      // answer.
      return is(s.forward_cursor ? 1u : kCursorAttributes1);
    }),
    u32_by(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, [](InfoState &s) {
      return is(s.forward_cursor ? 0x780u : 0x1780u);
    }),
    u32(SQL_INDEX_KEYWORDS, 3),
    u32_by(SQL_INFO_SCHEMA_VIEWS, [](InfoState &s) {
      // As in SQL_KEYWORDS, from83 is tested before from82, because it implies from82.
      return is(s.from83 ? 0x43986Au : s.from82 ? 0x43886Au : 0u);
    }),
    u32(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0),
    u32(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0),
    u32(SQL_ODBC_INTERFACE_CONFORMANCE, 2),
    u32(SQL_PARAM_ARRAY_ROW_COUNTS, 2),
    u32(SQL_PARAM_ARRAY_SELECTS, 2),
    u32(SQL_SQL92_DATETIME_FUNCTIONS, 7),
    u32(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0),
    u32(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0),
    u32(SQL_SQL92_GRANT, 0x1FF0),
    u32(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 63),
    u32(SQL_SQL92_PREDICATES, 0x3E07),
    u32(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x1D2),
    u32(SQL_SQL92_REVOKE, 0x7F80),
    u32(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 15),
    u32(SQL_SQL92_STRING_FUNCTIONS, 255),
    u32(SQL_SQL92_VALUE_EXPRESSIONS, 15),
    u32(SQL_STANDARD_CLI_CONFORMANCE, 2),
    u32(SQL_STATIC_CURSOR_ATTRIBUTES1, kCursorAttributes1),
    u32(SQL_STATIC_CURSOR_ATTRIBUTES2, 0x1780),
    u32(SQL_AGGREGATE_FUNCTIONS, 127),
    u32(SQL_DDL_INDEX, 3),
    u32(SQL_INSERT_STATEMENT, 7),
    text(SQL_XOPEN_CLI_YEAR, "1992"),
    u32(SQL_CURSOR_SENSITIVITY, 0),
    text(SQL_DESCRIBE_PARAMETER, "N"),
    text_by(SQL_CATALOG_NAME, [](InfoState &s) { return is(s.no_catalog ? "" : "Y"); }),
    text_by(SQL_COLLATION_SEQ, [](InfoState &s) {
      // Before a connect there may be no character set, and a set may have no name. Both cases
      // answer "".
      const charset_info *cs = s.dbc->handle.charset;
      return is(cs ? or_empty(cs->name) : "");
    }),
    u16(SQL_MAX_IDENTIFIER_LEN, 192),
    u32(SQL_ASYNC_MODE, 0),
    u32(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
};

// Consecutive ids must strictly ascend. This also rejects a duplicate id, of which the binary
// search below would ever find only one.
constexpr bool ids_ascend() {
  for (size_t i = 1; i < std::size(kInfoRows); ++i)
    if (kInfoRows[i - 1].id >= kInfoRows[i].id) return false;
  return true;
}
// Inserting a row out of order, or twice, stops the build here rather than making lookups miss at
// run time.
static_assert(ids_ascend(), "kInfoRows must stay sorted by info type");

// std::lower_bound finds the first row whose id is not below the request. Only an exact match
// counts, so an id that falls between two rows lands on the larger one and yields null, as does an
// id past the end.
const InfoRow *info_row(SQLUSMALLINT id) {
  const InfoRow *end = std::end(kInfoRows);
  const InfoRow *row = std::lower_bound(std::begin(kInfoRows), end, id,
                                        [](const InfoRow &r, SQLUSMALLINT v) { return r.id < v; });
  return row != end && row->id == id ? row : nullptr;
}

/* A server version at least `version`. */
bool server_at_least(const Dbc *dbc, const char *version) {
  // A null version text is passed as "". The compare itself belongs to is_minimum_version.
  return is_minimum_version(or_empty(dbc->handle.server_version), version, 3);
}

// Built anew for each rule-backed answer, so each one reflects the connection and its data source
// as they are at that call.
InfoState state_of(Dbc *dbc) {
  // Value-initialised: every flag starts false, and ds stays null when the connection has no data
  // source.
  InfoState s{};
  s.dbc = dbc;
  s.ds = dbc->ds;
  s.from82 = server_at_least(dbc, "8.2");
  s.from83 = server_at_least(dbc, "8.3");
  const DataSource *ds = s.ds;
  // The capability bit comes from the server, and no_transactions from the data source. Both must
  // allow transactions.
  s.transactions = (dbc->handle.server_capabilities & CLIENT_TRANSACTIONS) &&
                   !(ds && ds->no_transactions);
  // Only a data source can set the cursor and catalog options. Without one they keep the false
  // from the value-initialisation.
  if (ds) {
    s.forward_cursor = ds->forward_cursor;
    s.dynamic_cursor = ds->dynamic_cursor;
    s.no_default_cursor = ds->no_default_cursor;
    s.no_catalog = ds->no_catalog;
  }
  return s;
}

}  // namespace

// Answers one info type. A text comes back through *text as a pointer the caller converts. A
// number is stored at value, with its size in *length.
SQLRETURN NorvikGetInfo(Dbc *dbc, SQLUSMALLINT type, const char **text, SQLPOINTER value,
                        SQLSMALLINT *length) {
  *text = nullptr;
  // An id missing from kInfoRows is an unsupported option. The HYC00 error is recorded on the
  // connection, and its return value is passed back.
  const InfoRow *row = info_row(type);
  if (!row) {
    // Room enough: the fixed words come to 34 characters, and a 16-bit id adds at most 5 digits.
    // snprintf would truncate rather than overrun in any case.
    char message[64];
    std::snprintf(message, sizeof message, "Unsupported option: %d to SQLGetInfo", int{type});
    return set_conn_error(dbc, NVERR_HYC00, message, 4000);
  }
  // The row's constant is the default answer. A rule-backed row replaces it with what the rule
  // computes.
  Answer answer{row->text, row->number, false};
  if (row->rule) {
    // The state is gathered only for rule-backed rows, so constant answers skip the version
    // compares entirely.
    InfoState state = state_of(dbc);
    answer = row->rule(state);
  }
  // On failure *text is still the null stored at the top, and neither value nor length is touched.
  if (answer.failed) return SQL_ERROR;
  // length is optional for the caller. Pointing it at a local lets the numeric cases store the
  // size unconditionally.
  SQLSMALLINT scratch_length;
  if (!length) length = &scratch_length;
  switch (row->width) {
    // Only the pointer is handed back here. *length is not set for texts, since the caller
    // measures and copies the converted text.
    case Width::text:
      *text = answer.text;
      break;
    // With a null value pointer the number goes into a local and is discarded. *length still
    // reports the 2-byte width.
    case Width::u16: {
      SQLUSMALLINT scratch;
      *(value ? static_cast<SQLUSMALLINT *>(value) : &scratch) =
          static_cast<SQLUSMALLINT>(answer.number);
      *length = sizeof(SQLUSMALLINT);
      break;
    }
    // The same as the 16-bit case, with a SQLUINTEGER, so *length reports 4 bytes.
    case Width::u32: {
      SQLUINTEGER scratch;
      *(value ? static_cast<SQLUINTEGER *>(value) : &scratch) = answer.number;
      *length = sizeof(SQLUINTEGER);
      break;
    }
  }
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Type information
   ------------------------------------------------------------------------ */

namespace {

/* A cell that holds a type or attribute number: one of the shared
   decimal texts, taken from the set in force when the result is built. */
using NumberCell = char (TypeNumberTexts::*)[6];

// Each row names its type number as a member of TypeNumberTexts rather than as a text. The set
// chosen when the result is built supplies the decimal text, so one table serves both ODBC 2 and
// ODBC 3 numbering.
constexpr NumberCell kBit = &TypeNumberTexts::sql_bit;
constexpr NumberCell kTinyint = &TypeNumberTexts::sql_tinyint;
constexpr NumberCell kBigint = &TypeNumberTexts::sql_bigint;
constexpr NumberCell kLongvarbinary = &TypeNumberTexts::sql_longvarbinary;
constexpr NumberCell kVarbinary = &TypeNumberTexts::sql_varbinary;
constexpr NumberCell kBinary = &TypeNumberTexts::sql_binary;
constexpr NumberCell kLongvarchar = &TypeNumberTexts::sql_longvarchar;
constexpr NumberCell kChar = &TypeNumberTexts::sql_char;
constexpr NumberCell kNumeric = &TypeNumberTexts::sql_numeric;
constexpr NumberCell kDecimal = &TypeNumberTexts::sql_decimal;
constexpr NumberCell kInteger = &TypeNumberTexts::sql_integer;
constexpr NumberCell kSmallint = &TypeNumberTexts::sql_smallint;
constexpr NumberCell kFloat = &TypeNumberTexts::sql_float;
constexpr NumberCell kReal = &TypeNumberTexts::sql_real;
constexpr NumberCell kDouble = &TypeNumberTexts::sql_double;
constexpr NumberCell kDate = &TypeNumberTexts::sql_date;
constexpr NumberCell kTime = &TypeNumberTexts::sql_time;
constexpr NumberCell kTimestamp = &TypeNumberTexts::sql_timestamp;
constexpr NumberCell kVarchar = &TypeNumberTexts::sql_varchar;
// Nullability and searchability are numbers too, and they are taken from the same set as the type
// numbers.
constexpr NumberCell kNullable = &TypeNumberTexts::sql_nullable;
constexpr NumberCell kNoNulls = &TypeNumberTexts::sql_no_nulls;
constexpr NumberCell kSearchable = &TypeNumberTexts::sql_searchable;
constexpr NumberCell kUnsearchable = &TypeNumberTexts::sql_unsearchable;

/* One row of the result; null pointers are null cells.  CASE_SENSITIVE
   and FIXED_PREC_SCALE are "0" and INTERVAL_PRECISION null in every row;
   SQL_DATATYPE and SQL_DATETIME_SUB follow from DATA_TYPE. */
struct TypeRow {
  // The stored columns of a result row, in result order. The columns fill_type_row derives or
  // fixes have no field here.
  const char *type_name;
  NumberCell data_type;
  const char *column_size, *literal_prefix, *literal_suffix, *create_params;
  NumberCell nullable, searchable;
  const char *unsigned_attribute, *auto_unique_value, *local_type_name;
  const char *minimum_scale, *maximum_scale, *num_prec_radix;
};

// N is a null cell and Q the quote literal, which keep each row on one line.
constexpr const char *N = nullptr;
constexpr const char *Q = "'";

// The order here is the order of the result. A name may appear twice with different DATA_TYPE
// cells: "double" is listed under kFloat and under kDouble, so a request for either type finds a
// row.
constexpr TypeRow kTypeRows[] = {
    {"bit", kBit, "1", N, N, N, kNullable, kSearchable, N, N, "bit(1)", N, N, N},
    {"tinyint", kTinyint, "3", N, N, N, kNullable, kSearchable, "0", "0", "tinyint", N, N, "10"},
    {"tinyint unsigned", kTinyint, "3", N, N, N, kNullable, kSearchable, "1", "0", "tinyint unsigned", N, N, "10"},
    {"tinyint auto_increment", kTinyint, "3", N, N, N, kNoNulls, kSearchable, "0", "1", "tinyint auto_increment", N, N, "10"},
    {"tinyint unsigned auto_increment", kTinyint, "3", N, N, N, kNoNulls, kSearchable, "1", "1", "tinyint unsigned auto_increment", N, N, "10"},
    {"bigint", kBigint, "19", N, N, N, kNullable, kSearchable, "0", "0", "bigint", N, N, "10"},
    {"bigint unsigned", kBigint, "20", N, N, N, kNullable, kSearchable, "1", "0", "bigint unsigned", N, N, "10"},
    {"bigint auto_increment", kBigint, "19", N, N, N, kNoNulls, kSearchable, "0", "1", "bigint auto_increment", N, N, "10"},
    {"bigint unsigned auto_increment", kBigint, "20", N, N, N, kNoNulls, kSearchable, "1", "1", "bigint unsigned auto_increment", N, N, "10"},
    {"long varbinary", kLongvarbinary, "16777215", "0x", N, N, kNullable, kSearchable, N, N, "mediumblob", N, N, N},
    {"blob", kLongvarbinary, "65535", Q, Q, N, kNullable, kSearchable, N, N, "binary large object (0-65535)", N, N, N},
    {"longblob", kLongvarbinary, "2147483647", Q, Q, N, kNullable, kSearchable, N, N, "binary large object, use mediumblob instead", N, N, N},
    {"tinyblob", kLongvarbinary, "255", Q, Q, N, kNullable, kSearchable, N, N, "binary large object (0-255)", N, N, N},
    {"mediumblob", kLongvarbinary, "16777215", Q, Q, N, kNullable, kSearchable, N, N, "binary large object", N, N, N},
    {"varbinary", kVarbinary, "255", Q, Q, "length", kNullable, kSearchable, N, N, "varbinary", N, N, N},
    {"binary", kBinary, "255", Q, Q, "length", kNullable, kSearchable, N, N, "binary", N, N, N},
    {"long varchar", kLongvarchar, "16777215", Q, Q, N, kNullable, kSearchable, N, N, "mediumtext", N, N, N},
    {"text", kLongvarchar, "65535", Q, Q, N, kNullable, kSearchable, N, N, "text(0-65535)", N, N, N},
    {"mediumtext", kLongvarchar, "16777215", Q, Q, N, kNullable, kSearchable, N, N, "mediumtext", N, N, N},
    {"longtext", kLongvarchar, "2147483647", Q, Q, N, kNullable, kSearchable, N, N, "longtext", N, N, N},
    {"tinytext", kLongvarchar, "255", Q, Q, N, kNullable, kSearchable, N, N, "tinytext", N, N, N},
    {"char", kChar, "255", Q, Q, "length", kNullable, kSearchable, N, N, "char", N, N, N},
    {"numeric", kNumeric, "19", N, N, "precision,scale", kNullable, kSearchable, "0", "0", "numeric", "0", "19", "10"},
    {"decimal", kDecimal, "19", N, N, "precision,scale", kNullable, kSearchable, "0", "0", "decimal", "0", "19", "10"},
    {"integer", kInteger, "10", N, N, N, kNullable, kSearchable, "0", "0", "integer", N, N, "10"},
    {"integer unsigned", kInteger, "10", N, N, N, kNullable, kSearchable, "1", "0", "integer unsigned", N, N, "10"},
    {"int", kInteger, "10", N, N, N, kNullable, kSearchable, "0", "0", "integer", N, N, "10"},
    {"int unsigned", kInteger, "10", N, N, N, kNullable, kSearchable, "1", "0", "integer unsigned", N, N, "10"},
    {"mediumint", kInteger, "7", N, N, N, kNullable, kSearchable, "0", "0", "Medium integer", N, N, "10"},
    {"mediumint unsigned", kInteger, "8", N, N, N, kNullable, kSearchable, "1", "0", "Medium integer unsigned", N, N, "10"},
    {"integer auto_increment", kInteger, "10", N, N, N, kNoNulls, kSearchable, "0", "1", "integer auto_increment", N, N, "10"},
    {"integer unsigned auto_increment", kInteger, "10", N, N, N, kNoNulls, kSearchable, "1", "1", "integer unsigned auto_increment", N, N, "10"},
    {"int auto_increment", kInteger, "10", N, N, N, kNoNulls, kSearchable, "0", "1", "integer auto_increment", N, N, "10"},
    {"int unsigned auto_increment", kInteger, "10", N, N, N, kNoNulls, kSearchable, "1", "1", "integer unsigned auto_increment", N, N, "10"},
    {"mediumint auto_increment", kInteger, "7", N, N, N, kNoNulls, kSearchable, "0", "1", "Medium integer auto_increment", N, N, "10"},
    {"mediumint unsigned auto_increment", kInteger, "8", N, N, N, kNoNulls, kSearchable, "1", "1", "Medium integer unsigned auto_increment", N, N, "10"},
    {"smallint", kSmallint, "5", N, N, N, kNullable, kSearchable, "0", "0", "smallint", N, N, "10"},
    {"smallint unsigned", kSmallint, "5", N, N, N, kNullable, kSearchable, "1", "0", "smallint unsigned", N, N, "10"},
    {"smallint auto_increment", kSmallint, "5", N, N, N, kNoNulls, kSearchable, "0", "1", "smallint auto_increment", N, N, "10"},
    {"smallint unsigned auto_increment", kSmallint, "5", N, N, N, kNoNulls, kSearchable, "1", "1", "smallint unsigned auto_increment", N, N, "10"},
    {"double", kFloat, "15", N, N, N, kNullable, kSearchable, "0", "0", "double", "0", "4", "10"},
    {"double auto_increment", kFloat, "15", N, N, N, kNoNulls, kSearchable, "0", "1", "double auto_increment", "0", "4", "10"},
    {"float", kReal, "7", N, N, N, kNullable, kUnsearchable, "0", "0", "float", "0", "2", "10"},
    {"float auto_increment", kReal, "7", N, N, N, kNoNulls, kUnsearchable, "0", "1", "float auto_increment", "0", "2", "10"},
    {"double", kDouble, "15", N, N, N, kNullable, kSearchable, "0", "0", "double", "0", "4", "10"},
    {"double auto_increment", kDouble, "15", N, N, N, kNoNulls, kSearchable, "0", "1", "double auto_increment", "0", "4", "10"},
    {"date", kDate, "10", Q, Q, N, kNullable, kSearchable, N, N, "date", N, N, N},
    {"time", kTime, "8", Q, Q, N, kNullable, kSearchable, N, N, "time", N, N, N},
    {"year", kSmallint, "4", N, N, N, kNullable, kSearchable, "0", "0", "year", N, N, "10"},
    /* With six digits of a second, which the server keeps: applications
       size their timestamp parameters from the first of these rows, and
       one that reads 21 sends a single digit. */
    {"datetime", kTimestamp, "26", Q, Q, N, kNullable, kSearchable, N, N, "datetime", "0", "6", N},
    {"timestamp", kTimestamp, "26", Q, Q, N, kNoNulls, kSearchable, N, N, "timestamp", "0", "6", N},
    {"varchar", kVarchar, "255", Q, Q, "length", kNullable, kSearchable, N, N, "varchar", N, N, N},
};

// Must equal the length of SQL_GET_TYPE_INFO_fields and of the cells array in fill_type_row, since
// rows are laid out at this stride.
constexpr unsigned kTypeInfoColumns = 19;
constexpr unsigned kTypeInfoRows = std::size(kTypeRows);
// Pins the number of rows, so adding or dropping a row means updating this figure deliberately.
static_assert(kTypeInfoRows == 52);

// The result's cells are typed char *. The static texts are cast to fit that type; no copy is
// made.
constexpr char *cell(const char *text) { return const_cast<char *>(text); }

// constexpr, so the column descriptions below can be set up without code running at startup.
constexpr NorvikField type_info_field(const char *name, enum_field_types type, uint64_t length,
                                      bool not_null) {
  return nvodbc_memory_field(name, type, length, not_null);
}

// Text columns are nullable unless stated otherwise. TYPE_NAME is the only one marked not-null.
constexpr NorvikField text_column(const char *name, uint64_t length, bool not_null = false) {
  return type_info_field(name, NORVIK_TYPE_VAR_STRING, length, not_null);
}
constexpr NorvikField short_column(const char *name, bool not_null = false) {
  return type_info_field(name, NORVIK_TYPE_SHORT, 5, not_null);
}
constexpr NorvikField long_column(const char *name) {
  return type_info_field(name, NORVIK_TYPE_LONG, 11, false);
}

/* TYPE_NAME is as wide as the longest name: its texts are utf8, three
   bytes a character at most, and the display size and length the column
   describes are its length over three. */
constexpr uint64_t longest_type_name() {
  // The longest name is "mediumint unsigned auto_increment", at 33 characters, so TYPE_NAME is
  // described as 3 * 33 = 99 bytes long.
  uint64_t longest = 0;
  for (const TypeRow &r : kTypeRows)
    longest = std::max<uint64_t>(longest, std::string_view(r.type_name).size());
  return longest;
}

/* The column descriptions, shared by every type-information result and
   never written. */
NorvikField SQL_GET_TYPE_INFO_fields[kTypeInfoColumns] = {
    text_column("TYPE_NAME", 3 * longest_type_name(), true),
    short_column("DATA_TYPE", true),
    long_column("COLUMN_SIZE"),
    text_column("LITERAL_PREFIX", 6),
    text_column("LITERAL_SUFFIX", 3),
    text_column("CREATE_PARAMS", 45),
    short_column("NULLABLE", true),
    short_column("CASE_SENSITIVE", true),
    short_column("SEARCHABLE", true),
    short_column("UNSIGNED_ATTRIBUTE"),
    short_column("FIXED_PREC_SCALE", true),
    short_column("AUTO_UNIQUE_VALUE"),
    text_column("LOCAL_TYPE_NAME", 180),
    short_column("MINIMUM_SCALE"),
    short_column("MAXIMUM_SCALE"),
    short_column("SQL_DATATYPE", true),
    short_column("SQL_DATETIME_SUB"),
    long_column("NUM_PREC_RADIX"),
    short_column("INTERVAL_PRECISION"),
};

/* The 19 cells of a row, the numbers from one set of texts. */
void fill_type_row(char **out, const TypeRow &r, const TypeNumberTexts &t) {
  // The pointer-to-member reads the type's decimal text from the chosen set. The same text feeds
  // DATA_TYPE and one of the derived columns.
  const char *data_type = t.*r.data_type;
  // The rows are identified by comparing member pointers. Date, time and timestamp rows get
  // sql_datetime as SQL_DATATYPE and their own type in SQL_DATETIME_SUB. Every other row repeats
  // DATA_TYPE and leaves the subcode null.
  const bool datetime = r.data_type == kDate || r.data_type == kTime || r.data_type == kTimestamp;
  // The cell order follows SQL_GET_TYPE_INFO_fields. The two "0" cells are CASE_SENSITIVE and
  // FIXED_PREC_SCALE, and the final null is INTERVAL_PRECISION.
  const char *cells[kTypeInfoColumns] = {
      r.type_name, data_type, r.column_size, r.literal_prefix, r.literal_suffix,
      r.create_params, t.*r.nullable, "0", t.*r.searchable, r.unsigned_attribute, "0",
      r.auto_unique_value, r.local_type_name, r.minimum_scale, r.maximum_scale,
      datetime ? t.sql_datetime : data_type, datetime ? data_type : nullptr, r.num_prec_radix,
      nullptr,
  };
  // Only pointers are stored: each cell refers to a static text or to the shared number set, and
  // nothing is allocated per cell.
  for (unsigned i = 0; i < kTypeInfoColumns; ++i) out[i] = cell(cells[i]);
}

/* Whether a row answers a request for the SQL type.  An ODBC 3 request
   may name the verbose date and time type (9), which the rows carry as
   their SQL_DATATYPE; in ODBC 2, 9 is the date type itself, so there only
   DATA_TYPE is compared. */
bool type_matches(char *const *row, SQLSMALLINT type, bool odbc2) {
  // Reads the decimal cells back as numbers: cell 1 is DATA_TYPE and cell 15 is SQL_DATATYPE. A
  // null cell is never passed here, since fill_type_row sets both for every row.
  if (std::atoi(row[1]) == type) return true;
  // Under ODBC 3 a request equal to sql_datetime matches every date, time and timestamp row
  // through cell 15. Under ODBC 2 only DATA_TYPE decides.
  return !odbc2 && std::atoi(row[15]) == type;
}

}  // namespace

// The statement is reset first, so any earlier result is dropped before the new one is attached.
SQLRETURN NorvikGetTypeInfo(Stmt *stmt, SQLSMALLINT type) {
  nv_SQLFreeStmt(stmt, FREE_STMT_RESET);
  const bool odbc2 = stmt->dbc->env->odbc_version == SQL_OV_ODBC2;
  // An ODBC 2 caller may still pass the ODBC 3 date and time codes. These are mapped to the ODBC 2
  // codes, which the ODBC 2 number set puts in DATA_TYPE.
  if (odbc2) {
    switch (type) {
      case SQL_TYPE_DATE: type = SQL_DATE; break;
      case SQL_TYPE_TIME: type = SQL_TIME; break;
      case SQL_TYPE_TIMESTAMP: type = SQL_TIMESTAMP; break;
      default: break;
    }
  }
  // Zero-filled room for every row, since at most all 52 rows match and the count is not known
  // before the loop.
  auto *result = static_cast<NorvikResult *>(nv_malloc(sizeof(NorvikResult), NV_FLAG_ZEROFILL));
  auto **rows = static_cast<char **>(
      nv_malloc(sizeof(char *) * kTypeInfoRows * kTypeInfoColumns, NV_FLAG_ZEROFILL));
  // If either allocation failed, both blocks are released and a memory error is recorded on the
  // connection. The statement gets no result.
  if (!result || !rows) {
    nv_no_flags_free(result);
    nv_no_flags_free(rows);
    set_mem_error(&stmt->dbc->handle);
    return handle_connection_error(stmt);
  }
  // Attached before the rows are filled, so from here on the statement holds both blocks, whatever
  // the rest of the call returns.
  stmt->result = result;
  stmt->built.owned = 1;
  stmt->built.rows = rows;

  /* One set for every cell, the form of the statement's own
     environment. */
  const TypeNumberTexts &numbers = nvodbc_type_numbers_for(odbc2);
  // count is both the number of matches and the slot written next. A row that does not match is
  // overwritten by the row after it. For SQL_CHAR the slot at index 0 is refilled until "char"
  // matches, and count ends at 1.
  uint64_t count = 0;
  for (const TypeRow &r : kTypeRows) {
    char **row = rows + count * kTypeInfoColumns;
    fill_type_row(row, r, numbers);
    // SQL_ALL_TYPES keeps every row, in table order.
    if (type == SQL_ALL_TYPES || type_matches(row, type, odbc2)) ++count;
  }
  /* The cells of a last row that did not match are left behind the count,
     where nothing reads them. */
  result->row_count = count;
  // The shared column descriptions are linked to the statement. Their failure returns SQL_ERROR
  // with the result left attached.
  if (norvik_link_fields(stmt, SQL_GET_TYPE_INFO_fields, kTypeInfoColumns) < 0)
    return SQL_ERROR;
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Supported functions
   ------------------------------------------------------------------------ */

/* SQLAllocConnect ... SQLTablePrivileges by their ODBC identifiers, in the
   order the driver has always listed them (6, SQLColAttributes and
   SQLColAttribute, twice). */
const SQLUSMALLINT nvodbc3_functions[NVODBC3_FUNCTION_COUNT] = {
    1,    2,  1001, 3,    4,  5,  1003, 6,  40,   7,  1004, 57,   8,    9,    1005, 10,
    11,   12, 13,   1021, 14, 15, 1006, 16, 1007, 42, 17,   43,   1008, 1009, 1010, 1011,
    1012, 44, 45,   1014, 46, 47, 18,   48, 19,   49, 20,   1016, 50,   21,   1017, 1018,
    1019, 22, 1020, 51,   52, 53, 54,   23, 24,   72, 55,   6,    56,   58,   41,   71,
    59,   60, 61,   62,   63, 64, 65,   66, 67,   68, 69,   70,
};

// Three forms of request: the ODBC 3 bitmap, the ODBC 2 array of flags, or a single function.
SQLRETURN NorvikGetFunctions(SQLUSMALLINT function, SQLUSMALLINT *supported) {
  if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // The bitmap is SQL_API_ODBC3_ALL_FUNCTIONS_SIZE 16-bit words. Id >> 4 picks the word and id &
    // 0xF the bit: 1001 sets bit 9 of word 62. The listed 6 twice sets the same bit twice, which
    // is harmless.
    std::memset(supported, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof *supported);
    for (SQLUSMALLINT id : nvodbc3_functions)
      supported[id >> 4] = static_cast<SQLUSMALLINT>(supported[id >> 4] | (1u << (id & 0xF)));
  } else if (function == SQL_API_ALL_FUNCTIONS) {
    // The ODBC 2 form is 100 flags indexed by id. The listed ids of 1000 and above are skipped,
    // since they have no slot there.
    constexpr size_t kOdbc2Functions = 100;
    std::memset(supported, 0, kOdbc2Functions * sizeof *supported);
    for (SQLUSMALLINT id : nvodbc3_functions)
      if (id < kOdbc2Functions) supported[id] = SQL_TRUE;
  } else {
    *supported = SQL_FALSE;
    // Every listed id is compared, so the duplicate 6 is harmless. An id not in the list keeps
    // SQL_FALSE.
    for (SQLUSMALLINT id : nvodbc3_functions)
      if (id == function) *supported = SQL_TRUE;
  }
  // Success in every case: an unknown function id is answered as unsupported, not as an error.
  return SQL_SUCCESS;
}
