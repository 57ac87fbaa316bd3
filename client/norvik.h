/*
  norvik.h - the public interface of the Norvik client library.

  The transport (Vio over TCP/IP, UNIX sockets and TLS), the packet layer
  with its compressed framing and the length-encoded integers, the client
  error numbers, and the client handle.  The sections below each belong to
  one layer; the later layers (connecting, authentication, the text and
  binary protocols, date and time parsing) add their own sections.

  Records keep their documented field order and stay standard-layout: the
  driver embeds a NorvikHandle in every connection record.
*/
#ifndef NV_CLIENT_NORVIK_H
#define NV_CLIENT_NORVIK_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "runtime/nvsys.h"

struct charset_info;
struct dynamic_array;
struct list_node;
struct NorvikField;
struct ClientMethods;
struct NorvikHandle;

/* ------------------------------------------------------------------------
   Transport: Vio
   ------------------------------------------------------------------------ */

enum enum_vio_type {
  VIO_CLOSED = 0,
  VIO_TYPE_TCPIP = 1,
  VIO_TYPE_SOCKET = 2,
  VIO_TYPE_NAMEDPIPE = 3,
  VIO_TYPE_SSL = 4,
};

/* vio_new flags */
constexpr uint32_t VIO_LOCALHOST = 1;
constexpr uint32_t VIO_BUFFERED_READ = 2; /* accepted, ignored */

constexpr size_t VIO_DESCRIPTION_SIZE = 30;
constexpr size_t VIO_READ_BUFFER_SIZE = 16384;

struct Vio;
struct VioSSLFd;

struct Vio {
  int sd;
  uint8_t localhost;
  int fcntl_mode;
  sockaddr_storage remote;
  int addr_len;
  int type;
  char desc[VIO_DESCRIPTION_SIZE];
  char *read_buffer;
  char *read_pos;
  char *read_end;
  /* operations */
  void (*viodelete)(Vio *);
  int (*vioerrno)(Vio *);
  ssize_t (*read)(Vio *, unsigned char *, size_t);
  ssize_t (*write)(Vio *, const unsigned char *, size_t);
  int (*vioblocking)(Vio *, bool set_blocking, bool *old_mode);
  bool (*is_blocking)(Vio *);
  int (*viokeepalive)(Vio *, bool on, int idle, int interval, int count);
  int (*fastsend)(Vio *);
  int (*peer_addr)(Vio *, char *host, uint16_t *port, size_t host_size);
  void (*in_addr)(Vio *, void *); /* never set, never called */
  bool (*should_retry)(Vio *);
  bool (*was_interrupted)(Vio *);
  int (*vioclose)(Vio *);
  void (*timeout)(Vio *, unsigned int which, unsigned int seconds);
  void *ssl_arg; /* the TLS session (SSL *) once the handshake succeeded */
};

Vio *vio_new(int sd, int type, uint32_t flags);
void vio_reset(Vio *vio, int type, int sd, uint32_t flags);
const char *vio_description(Vio *vio);
int vio_type(Vio *vio);
int vio_fd(Vio *vio);

/* Socket operations (the slots of types 1 and 2). */
void vio_delete(Vio *vio);
int vio_errno(Vio *vio);
ssize_t vio_read(Vio *vio, unsigned char *buf, size_t size);
ssize_t vio_write(Vio *vio, const unsigned char *buf, size_t size);
int vio_blocking(Vio *vio, bool set_blocking, bool *old_mode);
bool vio_is_blocking(Vio *vio);
int vio_keepalive(Vio *vio, bool on, int idle, int interval, int count);
int vio_fastsend(Vio *vio);
int vio_peer_addr(Vio *vio, char *host, uint16_t *port, size_t host_size);
bool vio_should_retry(Vio *vio);
bool vio_was_interrupted(Vio *vio);
int vio_close(Vio *vio);
void vio_timeout(Vio *vio, unsigned int which, unsigned int seconds);

/* Other transport calls. */
bool vio_poll_read(Vio *vio, unsigned int seconds);
bool vio_peek_read(Vio *vio, unsigned int *bytes);
size_t vio_pending(Vio *vio);
ssize_t vio_read_buff(Vio *vio, unsigned char *buf, size_t size);
void vio_end(void);

/* connect() with a limit in seconds (0: none); 0 or -1 with errno. */
int nv_connect(int fd, const sockaddr *name, socklen_t namelen, unsigned int seconds);

/* ------------------------------------------------------------------------
   Transport: TLS
   ------------------------------------------------------------------------ */

struct VioSSLFd {
  void *ssl_context; /* SSL_CTX * */
};

/* TLS slot operations (type 4). */
ssize_t vio_ssl_read(Vio *vio, unsigned char *buf, size_t size);
ssize_t vio_ssl_write(Vio *vio, const unsigned char *buf, size_t size);
int vio_ssl_blocking(Vio *vio, bool set_blocking, bool *old_mode);
int vio_ssl_close(Vio *vio);
void vio_ssl_delete(Vio *vio);

VioSSLFd *new_VioSSLConnectorFd(const char *key_file, const char *cert_file,
                                const char *ca_file, const char *ca_path,
                                const char *cipher);
VioSSLFd *new_VioSSLAcceptorFd(const char *key_file, const char *cert_file,
                               const char *ca_file, const char *ca_path,
                               const char *cipher);
void free_vio_ssl_acceptor_fd(VioSSLFd *fd);
/* Frees the context, then the holder (null allowed). */
void free_vio_ssl_fd(VioSSLFd *fd);

/* Handshake on a connected socket, bounded by `timeout` seconds (0: none);
   0 on success (the Vio is then of type 4), 1 on failure. */
int sslconnect(VioSSLFd *ptr, Vio *vio, long timeout);
int sslaccept(VioSSLFd *ptr, Vio *vio, long timeout);

/* The server-certificate check asked for by client flag
   CLIENT_SSL_VERIFY_SERVER_CERT: the chain must have verified and the
   certificate must be issued for `host` (names matched as host names,
   letter case ignored; an address literal matched as an address).
   0 when it holds, 1 otherwise. */
int ssl_verify_server_cert(Vio *vio, const char *host);

/* Name of the cipher in use, or null without TLS. */
const char *vio_ssl_cipher_name(Vio *vio);

/* ------------------------------------------------------------------------
   Packet layer: Net
   ------------------------------------------------------------------------ */

constexpr size_t NET_HEADER_SIZE = 4;
constexpr size_t COMP_HEADER_SIZE = 3;
constexpr size_t MAX_PACKET_LENGTH = 0xFFFFFF;
constexpr size_t packet_error = ~static_cast<size_t>(0);
constexpr unsigned int NET_READ_TIMEOUT_DEFAULT = 31536000; /* one year */
constexpr unsigned int NET_WRITE_TIMEOUT_DEFAULT = 31536000;
constexpr unsigned int NET_RETRY_COUNT = 1;
constexpr size_t NET_ERRMSG_SIZE = 512;
constexpr size_t SQLSTATE_LENGTH = 5;

/* Net.error */
constexpr uint8_t NET_ERROR_NONE = 0;
constexpr uint8_t NET_ERROR_NO_BUFFER = 1;
constexpr uint8_t NET_ERROR_UNUSABLE = 2;

/* Net.last_errno values set by the packet layer. */
constexpr unsigned int ER_OUT_OF_RESOURCES = 1041;
constexpr unsigned int ER_NET_PACKET_TOO_LARGE = 1153;
constexpr unsigned int ER_NET_FCNTL_ERROR = 1155;
constexpr unsigned int ER_NET_UNCOMPRESS_ERROR = 1157;
constexpr unsigned int ER_NET_READ_ERROR = 1158;
constexpr unsigned int ER_NET_READ_INTERRUPTED = 1159;
constexpr unsigned int ER_NET_ERROR_ON_WRITE = 1160;
constexpr unsigned int ER_NET_WRITE_INTERRUPTED = 1161;

struct Net {
  Vio *vio;
  unsigned char *buff;
  unsigned char *buff_end;
  unsigned char *write_pos;
  unsigned char *read_pos;
  int fd;
  uint64_t remain_in_buf;
  uint64_t buf_length;
  uint64_t where_b;
  uint64_t max_packet;
  uint64_t max_packet_size;
  uint32_t pkt_nr;
  uint32_t compress_pkt_nr;
  uint32_t write_timeout;
  uint32_t read_timeout;
  uint32_t retry_count;
  uint8_t reading_or_writing;
  unsigned char save_char;
  uint8_t compress;
  uint32_t last_errno;
  uint8_t error;
  char last_error[NET_ERRMSG_SIZE];
  char sqlstate[SQLSTATE_LENGTH + 1];
};

/* The two process-wide packet sizes. */
extern uint64_t NK_max_allowed_packet; /* 1073741824 */
extern uint64_t NK_net_buffer_length;  /* 8192 */

bool nv_net_init(Net *net, Vio *vio);
void nv_net_local_init(Net *net);
void net_end(Net *net);
bool net_realloc(Net *net, size_t length);
void net_clear(Net *net, bool drain);
bool net_flush(Net *net);
bool nv_net_write(Net *net, const unsigned char *packet, size_t len);
bool net_write_command(Net *net, unsigned char command, const unsigned char *header,
                       size_t head_len, const unsigned char *packet, size_t len);
/* Length of one logical message at net->read_pos, or packet_error. */
size_t nv_net_read(Net *net);
void nv_net_set_read_timeout(Net *net, unsigned int seconds);
void nv_net_set_write_timeout(Net *net, unsigned int seconds);
void net_clear_error(Net *net);

/* ------------------------------------------------------------------------
   Length-encoded integers and little-endian fields
   ------------------------------------------------------------------------ */

constexpr unsigned long NULL_LENGTH = ~0UL;

/* Reads at *packet and advances it.  The callers know the bytes that are
   there; the _safe forms take the end of the data, return false for a
   value that does not fit and leave *packet alone then. */
unsigned long net_field_length(unsigned char **packet);
uint64_t net_field_length_ll(unsigned char **packet);
bool net_field_length_safe(const unsigned char **packet, const unsigned char *end,
                           uint64_t *value);
unsigned char *net_store_length(unsigned char *packet, uint64_t length);
/* Bytes net_store_length writes for `length`. */
unsigned int net_length_size(uint64_t length);

inline uint32_t uint2korr(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
inline uint32_t uint3korr(const unsigned char *p) {
  return uint2korr(p) | static_cast<uint32_t>(p[2]) << 16;
}
inline uint32_t uint4korr(const unsigned char *p) {
  return uint3korr(p) | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t uint8korr(const unsigned char *p) {
  return static_cast<uint64_t>(uint4korr(p)) | static_cast<uint64_t>(uint4korr(p + 4)) << 32;
}
inline void int2store(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void int3store(unsigned char *p, uint32_t v) {
  int2store(p, v);
  p[2] = static_cast<unsigned char>(v >> 16);
}
inline void int4store(unsigned char *p, uint32_t v) {
  int3store(p, v);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline void int8store(unsigned char *p, uint64_t v) {
  int4store(p, static_cast<uint32_t>(v));
  int4store(p + 4, static_cast<uint32_t>(v >> 32));
}

/* ------------------------------------------------------------------------
   Client errors
   ------------------------------------------------------------------------ */

constexpr int CR_MIN_ERROR = 2000;
constexpr int CR_MAX_ERROR = 2059;

constexpr unsigned int CR_UNKNOWN_ERROR = 2000;
constexpr unsigned int CR_SOCKET_CREATE_ERROR = 2001;
constexpr unsigned int CR_CONNECTION_ERROR = 2002;
constexpr unsigned int CR_CONN_HOST_ERROR = 2003;
constexpr unsigned int CR_IPSOCK_ERROR = 2004;
constexpr unsigned int CR_UNKNOWN_HOST = 2005;
constexpr unsigned int CR_SERVER_GONE_ERROR = 2006;
constexpr unsigned int CR_VERSION_ERROR = 2007;
constexpr unsigned int CR_OUT_OF_MEMORY = 2008;
constexpr unsigned int CR_WRONG_HOST_INFO = 2009;
constexpr unsigned int CR_LOCALHOST_CONNECTION = 2010;
constexpr unsigned int CR_TCP_CONNECTION = 2011;
constexpr unsigned int CR_SERVER_HANDSHAKE_ERR = 2012;
constexpr unsigned int CR_SERVER_LOST = 2013;
constexpr unsigned int CR_COMMANDS_OUT_OF_SYNC = 2014;
constexpr unsigned int CR_CANT_READ_CHARSET = 2019;
constexpr unsigned int CR_NET_PACKET_TOO_LARGE = 2020;
constexpr unsigned int CR_SSL_CONNECTION_ERROR = 2026;
constexpr unsigned int CR_MALFORMED_PACKET = 2027;
constexpr unsigned int CR_SERVER_LOST_EXTENDED = 2055;

/* Texts of codes 2000 to 2059, index code - 2000. */
extern const char *client_errors[CR_MAX_ERROR - CR_MIN_ERROR + 2];
/* The text of a client error code; "Unknown Norvik error" outside the table. */
const char *client_error_text(unsigned int code);
void init_client_errs(void);
void finish_client_errs(void);

/* Errors raised without a handle. */
extern unsigned int norvik_server_last_errno;
extern char norvik_server_last_error[NET_ERRMSG_SIZE];

extern const char unknown_sqlstate[];  /* "HY000" */
extern const char not_error_sqlstate[]; /* "00000" */

void set_norvik_error(NorvikHandle *handle, unsigned int code, const char *sqlstate);
void set_norvik_extended_error(NorvikHandle *handle, unsigned int code,
                               const char *sqlstate, const char *format, ...);

/* ------------------------------------------------------------------------
   Client handle
   ------------------------------------------------------------------------ */

/* Client capability flags */
constexpr uint64_t CLIENT_LONG_PASSWORD = 0x1;
constexpr uint64_t CLIENT_FOUND_ROWS = 0x2;
constexpr uint64_t CLIENT_LONG_FLAG = 0x4;
constexpr uint64_t CLIENT_CONNECT_WITH_DB = 0x8;
constexpr uint64_t CLIENT_COMPRESS = 0x20;
constexpr uint64_t CLIENT_LOCAL_FILES = 0x80;
constexpr uint64_t CLIENT_PROTOCOL_41 = 0x200;
constexpr uint64_t CLIENT_INTERACTIVE = 0x400;
constexpr uint64_t CLIENT_SSL = 0x800;
constexpr uint64_t CLIENT_TRANSACTIONS = 0x2000;
constexpr uint64_t CLIENT_SECURE_CONNECTION = 0x8000;
constexpr uint64_t CLIENT_MULTI_STATEMENTS = 0x10000;
constexpr uint64_t CLIENT_MULTI_RESULTS = 0x20000;
constexpr uint64_t CLIENT_PS_MULTI_RESULTS = 0x40000;
constexpr uint64_t CLIENT_PLUGIN_AUTH = 0x80000;
constexpr uint64_t CLIENT_MULTI_HOST = 0x100000;
constexpr uint64_t CLIENT_SSL_VERIFY_SERVER_CERT = 0x40000000;
constexpr uint64_t CLIENT_REMEMBER_OPTIONS = 0x80000000;

/* Server status bits */
constexpr uint32_t SERVER_MORE_RESULTS_EXISTS = 8;

struct NorvikOptions {
  uint32_t connect_timeout;
  uint32_t read_timeout;
  uint32_t write_timeout;
  uint32_t port;
  uint32_t protocol;
  uint32_t keepalive_idle;
  uint32_t keepalive_interval;
  uint32_t keepalive_count;
  uint64_t client_flag;
  char *host;
  char *user;
  char *password;
  char *unix_socket;
  char *db;
  dynamic_array *init_commands;
  char *cnf_file;
  char *cnf_group;
  char *charset_dir;
  char *charset_name;
  char *ssl_key;
  char *ssl_cert;
  char *ssl_ca;
  char *ssl_capath;
  char *ssl_cipher;
  uint64_t max_allowed_packet;
  uint8_t use_ssl;
  uint8_t compress;
  uint8_t extra_flag;
  uint8_t keepalive;
  int32_t methods_to_use;
  char *client_ip;
  uint8_t secure_auth;
  uint8_t report_data_truncation;
  int (*local_infile_init)(void **, const char *, void *);
  int (*local_infile_read)(void *, char *, unsigned int);
  void (*local_infile_end)(void *);
  int (*local_infile_error)(void *, char *, unsigned int);
  void *local_infile_userdata;
};

struct NorvikHandle {
  Net net;
  VioSSLFd *connector_fd;
  char *host;
  char *user;
  char *passwd;
  char *unix_socket;
  char *server_version;
  char *host_info;
  char *info;
  char *db;
  const charset_info *charset;
  NorvikField *fields;
  mem_root field_alloc;
  uint64_t affected_rows;
  uint64_t insert_id;
  uint64_t thread_id;
  uint64_t packet_length;
  uint32_t port;
  uint64_t client_flag;
  uint64_t server_capabilities;
  uint32_t protocol_version;
  uint32_t field_count;
  uint32_t server_status;
  uint32_t server_language;
  uint32_t warning_count;
  NorvikOptions options;
  int32_t status;
  uint8_t free_me;
  uint8_t reconnect;
  char scramble[21];
  list_node *stmts;
  const ClientMethods *methods;
  uint8_t *unbuffered_fetch_owner;
  char *info_buffer;
};

/* One reply of the server; an error packet becomes the handle's error.
   The length at handle->net.read_pos, or packet_error. */
size_t cli_safe_read(NorvikHandle *handle);
/* Ends the transport and the packet layer, frees the pending column
   descriptions; errno is kept. */
void end_server(NorvikHandle *handle);
void free_old_query(NorvikHandle *handle);

/* ------------------------------------------------------------------------
   Date and time
   ------------------------------------------------------------------------ */

enum enum_norvik_timestamp_type : int32_t {
  NORVIK_TIMESTAMP_NONE = -2,  /* the text is not a date at all */
  NORVIK_TIMESTAMP_ERROR = -1, /* a date, but an invalid one */
  NORVIK_TIMESTAMP_DATE = 0,
  NORVIK_TIMESTAMP_DATETIME = 1,
  NORVIK_TIMESTAMP_TIME = 2,
};

/* A broken-down date, datetime or time.  A TIME keeps whole days in day
   and the rest in hour. */
struct NorvikTime {
  uint32_t year;
  uint32_t month;
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint64_t second_part; /* microseconds */
  uint8_t neg;          /* a negative TIME */
  enum_norvik_timestamp_type time_type;
};

/* Flags of the date check (str_to_datetime, number_to_datetime,
   check_date). */
constexpr unsigned long NV_TIME_FUZZY_DATE = 1;       /* month or day 0 allowed */
constexpr unsigned long NV_TIME_DATETIME_ONLY = 2;    /* refuse what cannot be a datetime */
constexpr unsigned long NV_TIME_NO_ZERO_IN_DATE = 0x800000;
constexpr unsigned long NV_TIME_NO_ZERO_DATE = 0x1000000;
constexpr unsigned long NV_TIME_INVALID_DATES = 0x2000000; /* day not checked against the month */

/* The single warning value of str_to_datetime and number_to_datetime. */
constexpr int NV_TIME_CUT = 1;           /* text cut or invalid */
constexpr int NV_TIME_DATE_REFUSED = 2;  /* the date check failed */
/* Bits of the warning word of str_to_time and check_time_range. */
constexpr int NV_TIME_WARN_TRUNCATED = 1;
constexpr int NV_TIME_WARN_OUT_OF_RANGE = 2;

/* Room for the text of any record, whatever its field values, with the
   terminating NUL: the formatting routines never write more. */
constexpr size_t NV_TIME_STR_SIZE = 66;

/* The type found; on NORVIK_TIMESTAMP_ERROR and NORVIK_TIMESTAMP_NONE the
   record is zeroed and carries that type. */
enum_norvik_timestamp_type str_to_datetime(const char *str, size_t length, NorvikTime *l_time,
                                           unsigned long flags, int *was_cut);
/* false on success; a failure leaves a zeroed record of type
   NORVIK_TIMESTAMP_ERROR.  *warning gets NV_TIME_WARN_* bits. */
bool str_to_time(const char *str, size_t length, NorvikTime *l_time, int *warning);
/* The packed value YYYYMMDDhhmmss, or -1. */
int64_t number_to_datetime(int64_t nr, NorvikTime *time_res, unsigned long flags, int *was_cut);
/* true when the date is refused. */
bool check_date(const NorvikTime *ltime, bool not_zero_date, unsigned long flags, int *was_cut);
/* 1 when minute or second is 60 or more; otherwise 0, with a value
   beyond 838:59:59 clamped to it. */
int check_time_range(NorvikTime *my_time, int *warning);
unsigned calc_days_in_year(unsigned year);
long calc_daynr(unsigned year, unsigned month, unsigned day);
void set_zero_time(NorvikTime *tm, enum_norvik_timestamp_type time_type);

/* Each writes at most NV_TIME_STR_SIZE bytes and returns the length. */
size_t nv_time_to_str(const NorvikTime *l_time, char *to);
size_t nv_date_to_str(const NorvikTime *l_time, char *to);
size_t nv_datetime_to_str(const NorvikTime *l_time, char *to);
size_t nv_TIME_to_str(const NorvikTime *l_time, char *to);

uint64_t TIME_to_ulonglong_datetime(const NorvikTime *my_time);
uint64_t TIME_to_ulonglong_date(const NorvikTime *my_time);
uint64_t TIME_to_ulonglong_time(const NorvikTime *my_time);
uint64_t TIME_to_ulonglong(const NorvikTime *my_time);

unsigned year_2000_handling(unsigned year);

/* Seconds since 1970 of a local time; *my_timezone is adjusted, and
   *in_dst_time_gap set when the time falls in a daylight-saving gap. */
int64_t nv_system_gmt_sec(const NorvikTime *t, long *my_timezone, bool *in_dst_time_gap);
extern long nv_time_zone;
void nv_init_time();

#endif /* NV_CLIENT_NORVIK_H */
