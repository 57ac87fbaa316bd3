/*
  dsconfig.h - the public interface of the data source configuration.

  The DataSource and Driver records with their attribute keys, attribute
  strings (KEY=value;...), reading and writing them in the ODBC system
  information through unixODBC's odbcinst library, and the UTF-16 / UTF-8
  text conversions that the driver and the installer tool share.

  SQLWCHAR is unixODBC's 16-bit unit (UNICODE and SQL_WCHART_CONVERT are
  never defined), so every wide string here is UTF-16.

  The driver calls these functions from its exported ODBC functions, so
  none of them lets a C++ exception out: memory comes from the runtime's
  heap wrappers, and running out of it is the function's failure result
  (as each declaration says).  Code that builds text in std::string or
  std::vector catches the failure and returns that result.
*/
#ifndef NV_DSCONFIG_DSCONFIG_H
#define NV_DSCONFIG_DSCONFIG_H

#include <sql.h>
#include <sqltypes.h>

#include <cstddef>
#include <cstdint>
#include <memory>

static_assert(sizeof(SQLWCHAR) == 2, "SQLWCHAR must be the 16-bit unit");

/* ------------------------------------------------------------------------
   Text conversions
   ------------------------------------------------------------------------ */

typedef unsigned char UTF8;
typedef SQLWCHAR UTF16;
typedef uint32_t UTF32;

/* One-character transcoders.  The decoders take the number of units
   available (the default: the input is NUL-terminated) and return 0 rather
   than read past it. */
int utf8toutf32(const UTF8 *in, UTF32 *out, size_t avail = SIZE_MAX);
int utf32toutf8(UTF32 c, UTF8 *out);
int utf16toutf32(const UTF16 *in, UTF32 *out, size_t avail = SIZE_MAX);
int utf32toutf16(UTF32 c, UTF16 *out);

struct charset_info;

/* Conversions between SQLWCHAR, UTF-8 and the character sets of the
   character-set library.  Lengths are SQL_NTS or counts (bytes of 8-bit
   text, units of wide text); an allocating conversion sets the length to
   -1 when memory runs out and returns a string to free with
   nv_no_flags_free.  The error counters, null where not wanted, count the
   characters that were replaced by "?" or that ended the conversion. */

/* Converts [from, from + from_length) into to, at most to_length bytes,
   writing no NUL; returns the bytes written and adds the replaced
   characters to *errors. */
uint32_t copy_and_convert(char *to, uint32_t to_length, const charset_info *to_cs,
                          const char *from, uint32_t from_length, const charset_info *from_cs,
                          uint32_t *errors);
/* New NUL-terminated wide string of 8-bit text in cs; len out: units (null
   with 0 for null or empty text).  Adds to *errors. */
SQLWCHAR *sqlchar_as_sqlwchar(const charset_info *cs, const SQLCHAR *str, SQLINTEGER *len,
                              uint32_t *errors);
/* New NUL-terminated string in to_cs; len out: bytes (an empty text gives
   an empty string).  Adds to *errors. */
SQLCHAR *sqlchar_as_sqlchar(const charset_info *from_cs, const charset_info *to_cs,
                            const SQLCHAR *str, SQLINTEGER *len, uint32_t *errors);
/* New NUL-terminated string in cs; len in: units, out: bytes (null with 0
   for null or empty text).  Sets *errors. */
SQLCHAR *sqlwchar_as_sqlchar(const charset_info *cs, const SQLWCHAR *str, SQLINTEGER *len,
                             uint32_t *errors);
/* Converts into out (out_bytes bytes) and NUL-terminates; returns the
   bytes before the NUL, or out_bytes when the text was cut to fit.  Null
   or empty text returns 0 and leaves out alone.  Sets *errors. */
SQLINTEGER sqlwchar_as_sqlchar_buf(const charset_info *cs, SQLCHAR *out, SQLINTEGER out_bytes,
                                   const SQLWCHAR *str, SQLINTEGER len, uint32_t *errors);

/* New NUL-terminated UTF-8 string; len in: units or SQL_NTS, out: bytes
   (0 with null for null/empty input, -1 when memory runs out).  Free with
   nv_no_flags_free.  An unpaired surrogate ends the text and is added to
   *errors. */
SQLCHAR *sqlwchar_as_utf8(const SQLWCHAR *str, SQLINTEGER *len, uint32_t *errors = nullptr);
/* Whether wide text (len units or SQL_NTS) is well-formed UTF-16: no
   surrogate without its other half.  Null text is. */
bool sqlwchar_well_formed(const SQLWCHAR *str, SQLINTEGER len);
/* Converts into out, which holds capacity + 1 units; returns the units
   written (the NUL follows them). */
SQLINTEGER utf8_as_sqlwchar(SQLWCHAR *out, SQLINTEGER capacity,
                            const SQLCHAR *in, SQLINTEGER in_len);

size_t sqlwcharlen(const SQLWCHAR *str);
SQLWCHAR *sqlwchardup(const SQLWCHAR *str, SQLINTEGER n);
const SQLWCHAR *sqlwcharchr(const SQLWCHAR *str, SQLWCHAR c);
int sqlwcharcasecmp(const SQLWCHAR *a, const SQLWCHAR *b);
void sqlwcharncpy(SQLWCHAR *dest, const SQLWCHAR *src, size_t n);
size_t sqlwcharncat2(SQLWCHAR *dest, const SQLWCHAR *src, size_t *room);
uint64_t sqlwchartoul(const SQLWCHAR *str, const SQLWCHAR **end = nullptr);
void sqlwcharfromul(SQLWCHAR *buf, uint64_t value);
char *nvodbc_strlwr(char *str, size_t len);

/* ------------------------------------------------------------------------
   Data source record and attribute keys
   ------------------------------------------------------------------------ */

struct DataSource {
  /* Text attributes (owned UTF-16, null when not set). */
  SQLWCHAR *dsn, *driver, *description, *server, *uid, *pwd, *database,
      *socket, *initstmt, *charset, *sslkey, *sslcert, *sslca, *sslcapath,
      *sslcipher, *corvix_id;
  uint32_t port, readtimeout, writetimeout, interactive, check_interval;
  /* UTF-8 renderings made by ds_get_utf8attr, one per text attribute. */
  char *dsn8, *driver8, *description8, *server8, *uid8, *pwd8, *database8,
      *socket8, *initstmt8, *charset8, *sslkey8, *sslcert8, *sslca8,
      *sslcapath8, *sslcipher8, *corvix_id8;
  /* Option fields: int32_t ones are booleans (0 or 1), uint32_t numbers. */
  int32_t found_rows, big_packets, compressed_proto, no_bigint, safe,
      auto_reconnect, auto_is_null, no_binary_result, no_prompt,
      dynamic_cursor, no_schema, no_default_cursor, no_locale, pad_space,
      no_cache;
  uint32_t update_delete_limit;
  int32_t full_column_names, ignore_space, named_pipe, no_catalog, use_dvcnf,
      no_transactions, forward_cursor, multi_statements, column_size_s32,
      min_date_to_zero, zero_date_to_min, dflt_bigint_bind_str;
  uint32_t fetch_size, batch_insert_size;
  int32_t log_query, no_i_s;
  uint32_t sslverify;
  int32_t ip_route, connection_balance;
  uint32_t pool_init_size, pool_max_active_size, pool_max_idle, pool_min_idle,
      pool_idle_life, pool_used_life, pool_checkout_timeout,
      pool_test_invalid_conn_period, pool_keep_idle_period,
      pool_clean_overdue_period, pool_lbs, pool_test_borrow, pool_test_return,
      pool_server_balance, pool_test_invalid_conn, pool_debug, pool_manager,
      pool_keep_idle, pool_clear_overdue, cache_insert_values, log_level;
};

DataSource *ds_new(void);
void ds_delete(DataSource *ds);
/* A copy as an attribute string carries it; null when memory runs out
   (also when a value of the copy could not be stored). */
DataSource *ds_copy(const DataSource *ds);
int ds_map_param(DataSource *ds, const SQLWCHAR *param, SQLWCHAR ***strdest,
                 uint32_t **intdest, int32_t **booldest);
void ds_set_options(DataSource *ds, uint64_t options);
uint64_t ds_get_options(const DataSource *ds);
int ds_set_strattr(SQLWCHAR **attr, const SQLWCHAR *val);
int ds_set_strnattr(SQLWCHAR **attr, const SQLWCHAR *val, SQLINTEGER len);
const char *ds_get_utf8attr(const SQLWCHAR *attrw, char **attr8);
int ds_setattr_from_utf8(SQLWCHAR **attr, const SQLCHAR *val8);

/* An owning pointer for C++ callers: the record goes with ds_delete. */
struct DataSourceDeleter {
  void operator()(DataSource *ds) const { ds_delete(ds); }
};
using DataSourcePtr = std::unique_ptr<DataSource, DataSourceDeleter>;

/* ------------------------------------------------------------------------
   Attribute strings
   ------------------------------------------------------------------------ */

int ds_from_kvpair(DataSource *ds, const SQLWCHAR *attrs, SQLWCHAR delim);
/* The same, and *out_of_memory tells whether a text value was lost for
   want of memory (reading goes on without it). */
int ds_from_kvpair(DataSource *ds, const SQLWCHAR *attrs, SQLWCHAR delim, bool *out_of_memory);
int ds_to_kvpair(const DataSource *ds, SQLWCHAR *attrs, size_t attrslen,
                 SQLWCHAR delim);
size_t ds_to_kvpair_len(const DataSource *ds);
int value_needs_escaped(const SQLWCHAR *str);

/* ------------------------------------------------------------------------
   ODBC system information
   ------------------------------------------------------------------------ */

constexpr size_t DRIVER_FIELD_UNITS = 256;

struct Driver {
  SQLWCHAR *name;     /* section name in ODBCINST.INI, "" when not known */
  SQLWCHAR *lib;      /* the section's "Driver" value */
  SQLWCHAR *setup_lib; /* the section's "SETUP" value, "" when none */
  char *name8, *lib8, *setup_lib8;
};

Driver *driver_new(void);
void driver_delete(Driver *driver);
int driver_lookup_name(Driver *driver);
int driver_lookup(Driver *driver);
int driver_from_kvpair_semicolon(Driver *driver, const SQLWCHAR *attrs);
int driver_to_kvpair_null(const Driver *driver, SQLWCHAR *attrs, size_t attrslen);

struct DriverDeleter {
  void operator()(Driver *driver) const { driver_delete(driver); }
};
using DriverPtr = std::unique_ptr<Driver, DriverDeleter>;

/* 0; -1 when the section has no keys; 1 when a value could not be read
   (one that is not UTF-8 posts an installer error that says so), or could
   not be stored for want of memory. */
int ds_lookup(DataSource *ds);
/* ds_lookup for a connect that cannot prompt: the keys that only a prompt
   or a listing reads (DESCRIPTION, Driver) are left unread. */
int ds_lookup_to_connect(DataSource *ds);
int ds_add(DataSource *ds);
int ds_exists(const SQLWCHAR *name);

/* Calls visit with the key and value of every boolean attribute, in the
   order a data source section stores them. */
void ds_for_each_boolean(const DataSource *ds,
                         void (*visit)(const char *key, int32_t value, void *context),
                         void *context);

/* The installer library's configuration mode: 0 both, 1 user, 2 system. */
unsigned int config_get(void);
unsigned int config_set(unsigned int mode);

/* Wide installer calls.  unixODBC's own wide forms keep only the low byte
   of each unit, so these convert to UTF-8 and call the 8-bit forms.  When
   a conversion runs out of memory the installer library is not called:
   the reader returns NV_PROFILE_OUT_OF_MEMORY, the writers false.  A
   value that is not UTF-8 is not converted: the reader returns
   NV_PROFILE_NOT_UTF8 and an empty text.  A list of names leaves out
   each name that is not UTF-8. */
constexpr int NV_PROFILE_OUT_OF_MEMORY = -2;
constexpr int NV_PROFILE_NOT_UTF8 = -3;
int NorvikGetPrivateProfileStringW(const SQLWCHAR *section, const SQLWCHAR *entry,
                                   const SQLWCHAR *def, SQLWCHAR *buf, int n,
                                   const SQLWCHAR *filename);
/* The reader's two halves for one section read key by key (a data
   source on every connect), with the section, key and file names in
   UTF-8 already: no name is converted again, and nothing is cleared.
   profile_key_list leaves the key names as the installer library lists
   them (UTF-8, each ended by NUL, the list by an empty name) in list, n
   bytes and one more, and returns the library's result.  profile_value
   converts the value into buf (n units) with the result
   NorvikGetPrivateProfileStringW gives; scratch holds n + 1 bytes. */
int profile_key_list(const char *section, char *list, int n, const char *file);
int profile_value(const char *section, const char *key, SQLWCHAR *buf, int n, char *scratch,
                  const char *file);
bool NorvikWritePrivateProfileStringW(const SQLWCHAR *section,
                                      const SQLWCHAR *entry,
                                      const SQLWCHAR *value,
                                      const SQLWCHAR *filename);
bool NorvikWriteDSNToIniW(const SQLWCHAR *dsn, const SQLWCHAR *driver);
bool NorvikRemoveDSNFromIniW(const SQLWCHAR *dsn);
bool NorvikValidDSNW(const SQLWCHAR *dsn);
void NorvikPostInstallerError(unsigned int code, const char *message);

/* ------------------------------------------------------------------------
   8-bit data source utilities
   ------------------------------------------------------------------------ */

/* Every text field is an owned C string (C library allocation) or null. */
struct NVODBCUtilDataSource {
  char *driver_lib; /* driver library path */
  char *dsn;
  char *driver; /* driver name */
  char *description;
  char *server;
  char *uid;
  char *pwd;
  char *database;
  char *port;
  char *socket;
  char *stmt; /* initial statement */
  char *option;
  uint32_t interactive;
  char *sslkey;
  char *sslcert;
  char *sslca;
  char *sslcapath;
  char *sslcipher;
  char *sslverify;
  char *charset;
  char *readtimeout;
  char *writetimeout;
  uint32_t alloc_value; /* the value given to NVODBCUtilAllocDataSource */
  uint32_t named_by;    /* NVODBCUTIL_NAMED_BY_DSN or NVODBCUTIL_NAMED_BY_DRIVER */
  uint32_t alloc_mark;  /* 3 from the allocator */
  uint32_t save_file;
};

constexpr uint32_t NVODBCUTIL_NAMED_BY_DRIVER = 0;
constexpr uint32_t NVODBCUTIL_NAMED_BY_DSN = 1;

struct NVODBCUtilDriver {
  char *name;
  char *lib;       /* driver library path */
  char *setup_lib; /* setup library path */
};

/* String styles of NVODBCUtilReadDataSourceStr. */
constexpr int NVODBCUTIL_STYLE_NUL = 0;       /* "a=1\0b=2\0\0" */
constexpr int NVODBCUTIL_STYLE_SEMICOLON = 1; /* "a=1;b=2" */
constexpr int NVODBCUTIL_STYLE_MIXED = 2;     /* ";" or NUL, ended by "\0\0" */

NVODBCUtilDataSource *NVODBCUtilAllocDataSource(uint32_t value);
NVODBCUtilDriver *NVODBCUtilAllocDriver(void);
void NVODBCUtilClearDataSource(NVODBCUtilDataSource *ds);
void NVODBCUtilClearDriver(NVODBCUtilDriver *driver);
int NVODBCUtilDefaultDataSource(NVODBCUtilDataSource *ds);
void NVODBCUtilFreeDataSource(NVODBCUtilDataSource *ds);
void NVODBCUtilFreeDriver(NVODBCUtilDriver *driver);
int NVODBCUtilInsertStr(char *buffer, const char *text, uint16_t size, uint16_t *position);
int NVODBCUtilReadConnectStr(NVODBCUtilDataSource *ds, const char *text);
int NVODBCUtilWriteConnectStr(const NVODBCUtilDataSource *ds, char *buffer, uint16_t size);
int NVODBCUtilWriteDataSourceStr(const NVODBCUtilDataSource *ds, int semicolon, char *buffer,
                                 uint16_t size);
int NVODBCUtilReadDataSourceStr(NVODBCUtilDataSource *ds, int style, const char *text);
bool NVODBCUtilReadDataSourceStrValTerm(int style, char c);
bool NVODBCUtilReadDataSourceStrTerm(int style, const char *position);
const char *NVODBCUtilGetIniFileName(bool use_odbcini);
int NVODBCUtilGetDataSourceNames(char *buffer, int size, int scope);
int NVODBCUtilGetDriverNames(char *buffer, int size);
int NVODBCUtilDSNExists(const char *name);
int NVODBCUtilReadDataSource(NVODBCUtilDataSource *ds, const char *name);
int NVODBCUtilReadDriver(NVODBCUtilDriver *driver, const char *name, const char *library);
int NVODBCUtilWriteDataSource(const NVODBCUtilDataSource *ds);
int NVODBCUtilWriteDriver(const NVODBCUtilDriver *driver);

#endif /* NV_DSCONFIG_DSCONFIG_H */
