/*
  norvik.h - the public interface of the Norvik client library.

  Every type and call of the client lives here, one section per layer, in
  the order the layers build on each other:

    Transport: Vio, TLS          sockets, UNIX sockets and TLS
    Packet layer: Net            framing, compression, packet sizes
    Length-encoded integers      and the little-endian field helpers
    Client errors                codes 2000 to 2059 and the error setters
    Client handle and options    NorvikHandle, NorvikOptions, start-up
    Authentication plugins       ClientPlugin, PluginVio, the registry
    Connecting                   connect, reconnect, close, character sets
    Result sets                  type codes, field flags, NorvikField,
                                 NorvikResult, rows, ClientMethods, the
                                 query and result calls
    Prepared statements          NorvikBind, NorvikStmt and their calls
    Date and time                NorvikTime and its parsing

  Records keep their documented field order and stay standard-layout: the
  driver embeds a NorvikHandle in every connection record and reads the
  result and statement records directly.  Calls return 0 for success and
  non-zero for failure (or a null pointer) and leave the error number,
  message and SQLSTATE in the handle.
*/
#ifndef NV_CLIENT_NORVIK_H
#define NV_CLIENT_NORVIK_H

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "runtime/nvsys.h"

struct charset_info;
struct dynamic_array;
struct list_node;
struct NorvikField;
struct NorvikResult;
struct NorvikRowList;
struct RowBlocks;
struct NorvikStmt;
struct NorvikBind;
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
constexpr uint32_t VIO_BUFFERED_READ = 2; /* reads go through a read buffer */

constexpr size_t VIO_DESCRIPTION_SIZE = 30;
constexpr size_t VIO_READ_BUFFER_SIZE = 16384;
/* Reads of at least this many bytes bypass an empty read buffer. */
constexpr size_t VIO_DIRECT_READ_SIZE = 2048;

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
/* Waits up to `timeout_ms` (0: only looks) for `events` on the descriptor;
   bytes the object already holds (its read buffer, a TLS session's
   decrypted data) answer POLLIN at once.  Returns the events that
   occurred, 0 when the time ran out, -1 when poll failed. */
int vio_io_wait(Vio *vio, short events, int timeout_ms);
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

/* The two process-wide packet sizes: the largest packet a new connection
   accepts (1073741824 at start) and the first size of its buffer (8192).
   Any thread may read them while another changes them; they are changed
   only through the checked setters of the client handle section. */
extern std::atomic<uint64_t> NK_max_allowed_packet;
extern std::atomic<uint64_t> NK_net_buffer_length;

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
constexpr unsigned int CR_LOCALHOST_CONNECTION = 2010; /* host info text */
constexpr unsigned int CR_TCP_CONNECTION = 2011;       /* host info format */
constexpr unsigned int CR_SERVER_HANDSHAKE_ERR = 2012;
constexpr unsigned int CR_SERVER_LOST = 2013;
constexpr unsigned int CR_COMMANDS_OUT_OF_SYNC = 2014;
constexpr unsigned int CR_CANT_READ_CHARSET = 2019;
constexpr unsigned int CR_NET_PACKET_TOO_LARGE = 2020;
constexpr unsigned int CR_SSL_CONNECTION_ERROR = 2026;
constexpr unsigned int CR_MALFORMED_PACKET = 2027;
constexpr unsigned int CR_NULL_POINTER = 2029;
constexpr unsigned int CR_STMT_NOT_PREPARED = 2030;
constexpr unsigned int CR_PARAMS_NOT_BOUND = 2031;
constexpr unsigned int CR_DATA_TRUNCATED = 2032;
constexpr unsigned int CR_NO_PARAMETERS = 2033;
constexpr unsigned int CR_INVALID_PARAMETER_NUMBER = 2034;
constexpr unsigned int CR_LONG_DATA_TYPE = 2035;
constexpr unsigned int CR_UNSUPPORTED_BUFFER_TYPE = 2036;
constexpr unsigned int CR_WRONG_PROTOCOL = 2047;
constexpr unsigned int CR_INVALID_CONN_HANDLE = 2048;
constexpr unsigned int CR_SECURE_AUTH = 2049;
constexpr unsigned int CR_FETCH_CANCELLED = 2050;
constexpr unsigned int CR_NO_ROW_FETCHED = 2051;
constexpr unsigned int CR_NO_STMT_METADATA = 2052;
constexpr unsigned int CR_NO_RESULT_SET = 2053;
constexpr unsigned int CR_NOT_IMPLEMENTED = 2054;
constexpr unsigned int CR_SERVER_LOST_EXTENDED = 2055; /* a format for 2013 */
constexpr unsigned int CR_STMT_CLOSED = 2056;
constexpr unsigned int CR_COLUMN_COUNT_CHANGED = 2057;
constexpr unsigned int CR_ALREADY_CONNECTED = 2058;
constexpr unsigned int CR_PLUGIN_ERROR = 2059; /* plugin name, reason */

/* Texts of codes 2000 to 2059, index code - 2000. */
extern const char *client_errors[CR_MAX_ERROR - CR_MIN_ERROR + 2];
/* The text of a client error code; "Unknown Norvik error" outside the table. */
const char *client_error_text(unsigned int code);
void init_client_errs(void);
void finish_client_errs(void);

/* Errors raised without a handle (norvik_init out of memory, start-up),
   kept per thread: each thread reads the error of its own last call. */
extern thread_local unsigned int norvik_server_last_errno;
extern thread_local char norvik_server_last_error[NET_ERRMSG_SIZE];

extern const char unknown_sqlstate[];  /* "HY000" */
extern const char not_error_sqlstate[]; /* "00000" */

void set_norvik_error(NorvikHandle *handle, unsigned int code, const char *sqlstate);
void set_norvik_extended_error(NorvikHandle *handle, unsigned int code,
                               const char *sqlstate, const char *format, ...);
/* 2013 with the text of 2055: the step that lost the connection and the
   system error (errno). */
void set_server_lost(NorvikHandle *handle, const char *step);

/* ------------------------------------------------------------------------
   Client handle and options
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

/* Server status bits (of OK and EOF packets) */
constexpr uint32_t SERVER_STATUS_IN_TRANS = 1;
constexpr uint32_t SERVER_STATUS_AUTOCOMMIT = 2;
constexpr uint32_t SERVER_MORE_RESULTS_EXISTS = 8;
constexpr uint32_t SERVER_STATUS_CURSOR_EXISTS = 0x40;
constexpr uint32_t SERVER_STATUS_LAST_ROW_SENT = 0x80;
constexpr uint32_t SERVER_STATUS_NO_BACKSLASH_ESCAPES = 0x200;

/* NorvikHandle.status */
constexpr int32_t NORVIK_STATUS_READY = 0;
constexpr int32_t NORVIK_STATUS_GET_RESULT = 1; /* a result waits to be read */
constexpr int32_t NORVIK_STATUS_USE_RESULT = 2; /* rows are read row by row */

/* NorvikOptions.protocol */
constexpr uint32_t NORVIK_PROTOCOL_DEFAULT = 0; /* choose by host and socket */
constexpr uint32_t NORVIK_PROTOCOL_TCP = 1;
constexpr uint32_t NORVIK_PROTOCOL_SOCKET = 2;
constexpr uint32_t NORVIK_PROTOCOL_PIPE = 3;
constexpr uint32_t NORVIK_PROTOCOL_MEMORY = 4;
/* Left by an option file whose protocol value is unknown: no transport
   accepts it, so the connect fails with CR_WRONG_PROTOCOL. */
constexpr uint32_t NORVIK_PROTOCOL_INVALID = 0xFFFFFFFF;

/* The ids of norvik_options and what each reads at its value pointer. */
enum norvik_option : int {
  NORVIK_OPT_CONNECT_TIMEOUT = 0,         /* uint32_t seconds */
  NORVIK_OPT_COMPRESS = 1,                /* nothing */
  NORVIK_OPT_NAMED_PIPE = 2,              /* nothing: protocol PIPE */
  NORVIK_INIT_COMMAND = 3,                /* text, appended */
  NORVIK_READ_DEFAULT_FILE = 4,           /* text: option file to read at connect */
  NORVIK_READ_DEFAULT_GROUP = 5,          /* text: its group */
  NORVIK_SET_CHARSET_DIR = 6,             /* text */
  NORVIK_SET_CHARSET_NAME = 7,            /* text */
  NORVIK_OPT_LOCAL_INFILE = 8,            /* uint32_t or null */
  NORVIK_OPT_PROTOCOL = 9,                /* uint32_t */
  NORVIK_SHARED_MEMORY_BASE_NAME = 10,    /* ignored */
  NORVIK_OPT_READ_TIMEOUT = 11,           /* uint32_t seconds */
  NORVIK_OPT_WRITE_TIMEOUT = 12,          /* uint32_t seconds */
  NORVIK_OPT_USE_RESULT = 13,             /* not an option: refused */
  NORVIK_OPT_USE_REMOTE_CONNECTION = 14,  /* nothing */
  NORVIK_OPT_USE_EMBEDDED_CONNECTION = 15,
  NORVIK_OPT_GUESS_CONNECTION = 16,
  NORVIK_SET_CLIENT_IP = 17,              /* text */
  NORVIK_SECURE_AUTH = 18,                /* uint8_t */
  NORVIK_REPORT_DATA_TRUNCATION = 19,     /* uint8_t */
  NORVIK_OPT_RECONNECT = 20,              /* uint8_t */
  NORVIK_OPT_SSL_VERIFY_SERVER_CERT = 21, /* uint8_t */
  NORVIK_OPT_EXTRA_FLAG = 22,             /* uint8_t */
  NORVIK_OPT_KEEPALIVE = 23,              /* uint8_t or null */
  NORVIK_OPT_KEEPALIVE_IDLE = 24,         /* uint32_t seconds, 0 keeps */
  NORVIK_OPT_KEEPALIVE_INTERVAL = 25,     /* uint32_t seconds, 0 keeps */
  NORVIK_OPT_KEEPALIVE_COUNT = 26,        /* uint32_t, 0 keeps */
};

/* The LOCAL INFILE callbacks: open (state out, file name, user data),
   read (state, buffer, size), close (state), error (state, message out,
   size; returns the error number). */
typedef int (*norvik_local_infile_init)(void **state, const char *file_name, void *userdata);
typedef int (*norvik_local_infile_read)(void *state, char *buffer, unsigned int size);
typedef void (*norvik_local_infile_end)(void *state);
typedef int (*norvik_local_infile_error)(void *state, char *message, unsigned int size);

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
  dynamic_array *init_commands; /* of char *, each owned */
  char *cnf_file;
  char *cnf_group;
  char *charset_dir;
  char *charset_name;
  char *ssl_key;
  char *ssl_cert;
  char *ssl_ca;
  char *ssl_capath;
  char *ssl_cipher;
  uint64_t max_allowed_packet; /* 0: the process-wide one */
  uint8_t use_ssl;
  uint8_t compress;
  uint8_t extra_flag;
  uint8_t keepalive;
  int32_t methods_to_use;
  char *client_ip;
  uint8_t secure_auth;
  uint8_t report_data_truncation;
  norvik_local_infile_init local_infile_init;
  norvik_local_infile_read local_infile_read;
  norvik_local_infile_end local_infile_end;
  norvik_local_infile_error local_infile_error;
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
  /* The files the last statement text named after LOAD DATA LOCAL INFILE
     (each followed by a NUL, the list by one more), the only ones the
     server may ask for; null when none.  Owned by the handle, freed with
     the next command and by end_server. */
  char *local_infile_names;
  /* What the owner of the handle says about a reconnect, when set:
     norvik_reconnect asks it first with `fresh` null (non-zero refuses
     the reconnect), then once more with the new connection before that
     takes the handle's place (non-zero abandons it), so that the owner
     can bring the new session to the state the old one had.  Kept by a
     reconnect. */
  int (*reconnect_hook)(NorvikHandle *handle, NorvikHandle *fresh, void *arg);
  void *reconnect_arg;
  /* The blocks that the stored results of this connection gave back, for
     its next result (row_blocks.cc); null until the first stored result. */
  RowBlocks *row_blocks;
};

/* Library start-up, run by every norvik_init: the first call in the
   process (or the first after norvik_server_end) starts the runtime, the
   error texts, the plugin registry and the default port and socket, under
   a lock; later calls only register the calling thread.  0 or 1. */
int norvik_server_init(void);
/* Undoes norvik_server_init; a later norvik_server_init starts again. */
void norvik_server_end(void);
/* Register and unregister the calling thread with the runtime. */
int norvik_thread_init(void);
void norvik_thread_end(void);

/* Default TCP port (0 until start-up) and UNIX socket path. */
extern unsigned int norvik_port;
extern const char *norvik_unix_port;
/* The character set of a new handle: utf8_general_ci. */
extern const charset_info *default_client_charset_info;

/* Starts the library, then clears the given handle, or allocates one that
   norvik_close frees (null with library-wide error 2008 when memory runs
   out), and sets the defaults.  secure_auth starts on: the old password
   answer is sent only once the application switched it off. */
NorvikHandle *norvik_init(NorvikHandle *handle);
/* 0, or 1 for an unknown id, a null value pointer where one is read, a
   value that is refused or a copy that could not be made. */
int norvik_options(NorvikHandle *handle, norvik_option option, const void *value);
/* Replaces the five TLS texts by copies (null clears one).  0, or 1 when
   a copy could not be made. */
int norvik_ssl_set(NorvikHandle *handle, const char *key, const char *cert, const char *ca,
                   const char *capath, const char *cipher);
/* The TLS cipher in use, or null without TLS. */
const char *norvik_get_ssl_cipher(NorvikHandle *handle);
/* Reads the groups "client" and `group` (null: "client" only) of `file`
   (a path reads that file alone; a bare name is looked for in the option
   file directories) into the options.  0, or the client error number of
   the first value that was refused (CR_WRONG_PROTOCOL for an unknown
   protocol, CR_UNKNOWN_ERROR for the others) with its message written
   into `message` (of `message_size` bytes; may be null); every acceptable
   option is applied all the same. */
int norvik_read_default_options(NorvikOptions *options, const char *file, const char *group,
                                char *message, size_t message_size);
/* Frees every text and the TLS context of the handle's options, then
   clears the options whole. */
void norvik_close_free_options(NorvikHandle *handle);
/* Wipes a secret text before freeing it; null allowed. */
void free_secret(char *text);

/* The process-wide packet sizes, readable from any thread. */
struct NorvikParameters {
  const std::atomic<uint64_t> *p_max_allowed_packet;
  const std::atomic<uint64_t> *p_net_buffer_length;
};
const NorvikParameters *norvik_get_parameters(void);
/* The smallest packet limit and buffer the setters accept, the largest
   buffer, and the largest limit (asked for by the big-packets setting). */
constexpr uint64_t NORVIK_MIN_PACKET_SIZE = 1024;
constexpr uint64_t NORVIK_MAX_NET_BUFFER_LENGTH = MAX_PACKET_LENGTH;
constexpr uint64_t NORVIK_MAX_ALLOWED_PACKET_LARGEST = ~uint64_t{0};
/* 0, or 1 (nothing changed) for a value outside those bounds.  Later
   connections use the new value. */
int norvik_set_max_allowed_packet(uint64_t bytes);
int norvik_set_net_buffer_length(uint64_t bytes);

const char *norvik_get_client_info(void);      /* "8.3.81.51" */
unsigned long norvik_get_client_version(void); /* 80381 */
unsigned int norvik_thread_safe(void);         /* 1 */
int norvik_embedded(void);                     /* 0 */
void norvik_debug(const char *debug);          /* does nothing */
void nv_pipe_sig_handler(int sig);

/* The last error of the handle; a null handle gives the calling thread's
   last error raised without a handle, and SQLSTATE "08001". */
unsigned int norvik_errno(NorvikHandle *handle);
const char *norvik_error(NorvikHandle *handle);
const char *norvik_sqlstate(NorvikHandle *handle);

/* One reply of the server; an error packet becomes the handle's error.
   The length at handle->net.read_pos, or packet_error. */
size_t cli_safe_read(NorvikHandle *handle);
/* Ends the transport and the packet layer, frees the pending column
   descriptions; errno is kept. */
void end_server(NorvikHandle *handle);
void free_old_query(NorvikHandle *handle);

/* ------------------------------------------------------------------------
   Authentication plugins
   ------------------------------------------------------------------------ */

constexpr int NORVIK_CLIENT_PLUGIN_TYPES = 3; /* types 0 to 2 */
constexpr int NORVIK_CLIENT_AUTHENTICATION_PLUGIN = 2;
constexpr int NORVIK_ANY_PLUGIN = -1;
constexpr int NORVIK_AUTHENTICATION_INTERFACE_VERSION = 0x0100;
/* The built-in answer methods. */
constexpr const char NORVIK_NATIVE_PLUGIN[] = "norvik_native_password";
constexpr const char NORVIK_OLD_PLUGIN[] = "dravon_old_password";
/* The longest names the login and change-user packets carry, each
   followed by its NUL: the user, and a database or plugin name.  Longer
   ones are refused, never cut. */
constexpr size_t NORVIK_USERNAME_LENGTH = 48;
constexpr size_t NORVIK_NAME_LENGTH = 192;
/* Room for the longest login or change-user packet this client sends. */
constexpr size_t NORVIK_LOGIN_PACKET_SIZE = 1024;
/* The symbol a plugin library exports its declaration under. */
constexpr const char NORVIK_PLUGIN_DECLARATION_SYMBOL[] = "_norvik_client_plugin_declaration_";

/* Results of authenticate_user; a positive result is a client error
   number to set. */
constexpr int NORVIK_AUTH_OK = -1;          /* the server's final answer is still to be read */
constexpr int NORVIK_AUTH_OK_COMPLETE = -2; /* the final answer was read too */
constexpr int NORVIK_AUTH_ERROR = 0;        /* the error is set, else 2000 is */

struct PluginVio;

/* A plugin's declaration. */
struct ClientPlugin {
  int32_t type;
  int32_t interface_version;
  const char *name;
  const char *author;
  const char *description;
  uint32_t version[3];
  const char *license;
  void *api;
  /* error buffer, its size, argument count, arguments; 0 on success */
  int (*init)(char *error, size_t error_size, int argc, va_list args);
  void (*deinit)(void);
  int (*options)(const char *option, const void *value);
  int (*authenticate_user)(PluginVio *vio, NorvikHandle *handle);
};

/* What a plugin may learn of the connection. */
constexpr int PLUGIN_VIO_PROTOCOL_UNKNOWN = 0;
constexpr int PLUGIN_VIO_PROTOCOL_TCP = 1;
constexpr int PLUGIN_VIO_PROTOCOL_SOCKET = 2;
struct PluginVioInfo {
  int protocol;
  int socket;
};

/* The channel a plugin talks through, made for one exchange. */
struct PluginVio {
  /* length of the packet at *buf, or -1 */
  int (*read_packet)(PluginVio *vio, unsigned char **buf);
  /* 0, or 1 on failure */
  int (*write_packet)(PluginVio *vio, const unsigned char *packet, int length);
  void (*info)(PluginVio *vio, PluginVioInfo *info);
  NorvikHandle *handle;
  ClientPlugin *plugin;
  const char *db;
  struct {
    unsigned char *pkt;
    unsigned int pkt_len;
  } cached_server_reply;
  int packets_read;
  int packets_written;
  uint8_t change_user;
  int last_read_packet_len;
};

/* The built-in plugins, null-terminated. */
extern ClientPlugin *norvik_client_builtins[];
/* Set at start-up from LIBNORVIK_ENABLE_CLEARTEXT_PLUGIN. */
extern bool norvik_cleartext_plugin_enabled;

/* The registry: started by the library start-up (0 on success), ended by
   the library end. */
int norvik_client_plugin_init(void);
void norvik_client_plugin_deinit(void);
/* The plugin registered, or null with the handle's error set (2059). */
ClientPlugin *norvik_client_register_plugin(NorvikHandle *handle, ClientPlugin *plugin);
/* Loads "lib<name>.so" through the dynamic loader's search path and
   registers its declaration; type NORVIK_ANY_PLUGIN accepts any type.
   The plugin, or null with the handle's error set (2059). */
ClientPlugin *norvik_load_plugin(NorvikHandle *handle, const char *name, int type, int argc, ...);
ClientPlugin *norvik_load_plugin_v(NorvikHandle *handle, const char *name, int type, int argc,
                                   va_list args);
/* A registered plugin of that name and type, loaded when missing. */
ClientPlugin *norvik_client_find_plugin(NorvikHandle *handle, const char *name, int type);
int norvik_plugin_options(ClientPlugin *plugin, const char *option, const void *value);

/* The exchange after the greeting, with the challenge data the greeting
   carried for the method `data_plugin` (null: the user of a connection
   changes, answered with the stored challenge); the first answer goes out
   in the login packet.  0 once the server accepted the login, or 1 with
   the handle's error set. */
int run_plugin_auth(NorvikHandle *handle, char *data, unsigned int data_len,
                    const char *data_plugin, const char *db);
/* The argument of CHANGE_USER, written into `to` (NORVIK_LOGIN_PACKET_SIZE
   bytes): user and NUL, the answer (behind a length byte when asked),
   database and NUL, the 2-byte character set number unless it is
   negative, and the plugin name and NUL when one is given.  The length,
   or 0 with the handle's error set when a field does not fit. */
size_t build_change_user_packet(NorvikHandle *handle, unsigned char *to, const char *user,
                                const unsigned char *answer, size_t answer_length,
                                bool length_byte, const char *db, int charset_number,
                                const char *plugin_name);
int client_mpvio_read_packet(PluginVio *vio, unsigned char **buf);
int client_mpvio_write_packet(PluginVio *vio, const unsigned char *packet, int length);
void client_mpvio_info(PluginVio *vio, PluginVioInfo *info);

/* Password answers: SHA-1 answer of 20 bytes to a 20-byte challenge, and
   the old 8-character answer (NUL-terminated, 9 bytes) to the first 8
   bytes of a challenge; an empty or null password gives the empty old
   answer. */
constexpr size_t SCRAMBLE_LENGTH = 20;
constexpr size_t SCRAMBLE_LENGTH_323 = 8;
void scramble(char *to, const char *message, const char *password);
void scramble_323(char *to, const char *message, const char *password);
/* The old hash: two 31-bit words. */
void hash_password(uint32_t *result, const char *password, size_t password_length);
/* Stored-hash formats and the server side of the exchange.  The checks
   return 0 when the answer matches (20 bytes; the first 8 of an old
   answer).  The texts are "*" and 40 upper-case hex digits (42 bytes with
   the NUL) and 16 hex digits (17 bytes); reading one stops at its NUL,
   missing digits counting as 0.  octet2hex returns the end of its text. */
int check_scramble(const unsigned char *reply, const char *message,
                   const unsigned char *hash_stage2);
int check_scramble_323(const unsigned char *reply, const char *message, const uint32_t *salt);
void make_scrambled_password(char *to, const char *password);
void make_scrambled_password_323(char *to, const char *password);
void get_salt_from_password(unsigned char *hash_stage2, const char *password);
void make_password_from_salt(char *to, const unsigned char *hash_stage2);
void get_salt_from_password_323(uint32_t *result, const char *password);
void make_password_from_salt_323(char *to, const uint32_t *salt);
void create_random_string(char *to, unsigned int length, nv_rnd_state *rand_st);
char *octet2hex(char *to, const char *str, unsigned int length);

/* ------------------------------------------------------------------------
   Connecting
   ------------------------------------------------------------------------ */

/* The operating-system user that logs in when no user is given: the
   name of the effective user, else USER, LOGNAME or LOGIN, else
   "UNKNOWN_USER"; cut to `size` - 1 bytes. */
void read_user_name(char *name, size_t size);

/* Entries of a host list: at most 46 characters and the NUL. */
constexpr size_t NORVIK_HOST_ENTRY_SIZE = 47;

/* Connects the handle; a host text with ";" (else ",") between several
   hosts tries them in random order.  The handle, or null with its error
   set. */
NorvikHandle *norvik_real_connect(NorvikHandle *handle, const char *host, const char *user,
                                  const char *passwd, const char *db, unsigned int port,
                                  const char *unix_socket, uint64_t client_flag);
/* One attempt with one host. */
NorvikHandle *nv_real_connect(NorvikHandle *handle, const char *host, const char *user,
                              const char *passwd, const char *db, unsigned int port,
                              const char *unix_socket, uint64_t client_flag);
/* 1 for the server errors that refuse the login or the database (1044,
   1045, 1049): the server answered. */
int nv_server_is_ok(unsigned int error_number);
void recede_ip(char (*hosts)[NORVIK_HOST_ENTRY_SIZE], unsigned int last, unsigned int index);
/* Fixes the handle's character set before the login; 0 or 1. */
int norvik_init_character_set(NorvikHandle *handle);
/* "SET NAMES"; 0 or the handle's error number. */
int norvik_set_character_set(NorvikHandle *handle, const char *name);
/* The same SET with further assignments after the names ("a = 1, b = 2",
   the caller's own text, put in as it is; null or empty for none): one
   statement and one answer, the handle's character set changed only when
   the whole statement succeeded. */
int norvik_set_character_set_with(NorvikHandle *handle, const char *name,
                                  const char *assignments);
/* major * 10000 + minor * 100 + patch */
unsigned long norvik_get_server_version(NorvikHandle *handle);
/* Replaces a lost connection in place; 0 or 1. */
int norvik_reconnect(NorvikHandle *handle);
/* Sends QUIT when connected and frees what the handle holds; null
   allowed. */
void norvik_close(NorvikHandle *handle);
void disconnect(NorvikHandle *handle);
int norvik_change_user(NorvikHandle *handle, const char *user, const char *passwd,
                       const char *db);
/* Runs one statement as the login runs the init commands: without
   reconnecting, every result it gives read and dropped; 0 or 1. */
int norvik_run_init_command(NorvikHandle *handle, const char *text);
int cli_read_change_user_result(NorvikHandle *handle);

/* ------------------------------------------------------------------------
   Result sets and the text protocol
   ------------------------------------------------------------------------ */

/* Server column types, also the buffer types of NorvikBind. */
enum enum_field_types : uint32_t {
  NORVIK_TYPE_DECIMAL = 0,
  NORVIK_TYPE_TINY = 1,
  NORVIK_TYPE_SHORT = 2,
  NORVIK_TYPE_LONG = 3,
  NORVIK_TYPE_FLOAT = 4,
  NORVIK_TYPE_DOUBLE = 5,
  NORVIK_TYPE_NULL = 6,
  NORVIK_TYPE_TIMESTAMP = 7,
  NORVIK_TYPE_LONGLONG = 8,
  NORVIK_TYPE_INT24 = 9,
  NORVIK_TYPE_DATE = 10,
  NORVIK_TYPE_TIME = 11,
  NORVIK_TYPE_DATETIME = 12,
  NORVIK_TYPE_YEAR = 13,
  NORVIK_TYPE_NEWDATE = 14,
  NORVIK_TYPE_VARCHAR = 15,
  NORVIK_TYPE_BIT = 16,
  NORVIK_TYPE_NEWDECIMAL = 246,
  NORVIK_TYPE_ENUM = 247,
  NORVIK_TYPE_SET = 248,
  NORVIK_TYPE_TINY_BLOB = 249,
  NORVIK_TYPE_MEDIUM_BLOB = 250,
  NORVIK_TYPE_LONG_BLOB = 251,
  NORVIK_TYPE_BLOB = 252,
  NORVIK_TYPE_VAR_STRING = 253,
  NORVIK_TYPE_STRING = 254,
  NORVIK_TYPE_GEOMETRY = 255,
};

/* NorvikField.flags */
constexpr uint32_t NORVIK_FLAG_NOT_NULL = 0x1;
constexpr uint32_t NORVIK_FLAG_PRIMARY_KEY = 0x2;
constexpr uint32_t NORVIK_FLAG_BLOB = 0x10;
constexpr uint32_t NORVIK_FLAG_UNSIGNED = 0x20;
constexpr uint32_t NORVIK_FLAG_ZEROFILL = 0x40;
constexpr uint32_t NORVIK_FLAG_BINARY = 0x80;
constexpr uint32_t NORVIK_FLAG_AUTO_INCREMENT = 0x200;
constexpr uint32_t NORVIK_FLAG_TIMESTAMP = 0x400;
constexpr uint32_t NORVIK_FLAG_NUMERIC = 0x8000;

/* The character set number of binary data. */
constexpr unsigned int NORVIK_BINARY_CHARSET_NUMBER = 63;

/* Commands: the first byte of a command packet. */
enum enum_server_command : uint8_t {
  NORVIK_COM_QUIT = 1,
  NORVIK_COM_INIT_DB = 2,
  NORVIK_COM_QUERY = 3,
  NORVIK_COM_FIELD_LIST = 4,
  NORVIK_COM_REFRESH = 7,
  NORVIK_COM_SHUTDOWN = 8,
  NORVIK_COM_STATISTICS = 9,
  NORVIK_COM_PROCESS_INFO = 10,
  NORVIK_COM_KILL = 12,
  NORVIK_COM_DEBUG = 13,
  NORVIK_COM_PING = 14,
  NORVIK_COM_CHANGE_USER = 17,
  NORVIK_COM_STMT_PREPARE = 22,
  NORVIK_COM_STMT_EXECUTE = 23,
  NORVIK_COM_STMT_SEND_LONG_DATA = 24,
  NORVIK_COM_STMT_CLOSE = 25,
  NORVIK_COM_STMT_RESET = 26,
  NORVIK_COM_SET_OPTION = 27,
  NORVIK_COM_STMT_FETCH = 28,
};

/* One column description. */
struct NorvikField {
  char *name;
  char *org_name;
  char *table;
  char *org_table;
  char *db;
  char *catalog;
  char *def;
  uint64_t length;     /* display length */
  uint64_t max_length; /* longest value of a stored result, else 0 */
  uint32_t name_length;
  uint32_t org_name_length;
  uint32_t table_length;
  uint32_t org_table_length;
  uint32_t db_length;
  uint32_t catalog_length;
  uint32_t def_length;
  uint32_t flags;
  uint32_t decimals;
  uint32_t charsetnr;
  enum_field_types type;
};

/* A row: one pointer per column (null for NULL), and one more just past
   the last value. */
typedef char **NorvikRow;
typedef unsigned int NorvikFieldOffset;

/* One stored row.  Text rows fill data; binary rows keep their packet in
   data (read as bytes) with its length. */
struct NorvikRowData {
  NorvikRowData *next;
  NorvikRow data;
  uint64_t length;
};
typedef NorvikRowData *NorvikRowOffset;

/* The stored rows of a result. */
struct NorvikRowList {
  NorvikRowData *data; /* first row */
  mem_root alloc;      /* holds every row: block 8192, minimum remainder 24 */
  uint64_t rows;
  uint32_t fields;
};

struct NorvikResult {
  uint64_t row_count;
  NorvikField *fields;
  NorvikRowList *data;          /* null for a row-by-row result */
  NorvikRowData *data_cursor;   /* next stored row */
  uint64_t *lengths;            /* field_count entries, behind the record */
  NorvikHandle *handle;         /* while rows are read row by row */
  const ClientMethods *methods;
  NorvikRow row;                /* the row-by-row buffer, field_count + 1 */
  NorvikRow current_row;
  mem_root field_alloc;
  uint32_t field_count;
  uint32_t current_field;
  uint8_t eof;
  uint8_t unbuffered_fetch_cancelled;
};

/* The connection's character set, as norvik_get_character_set_info
   reports it. */
struct NorvikCharsetInfo {
  unsigned int number;
  unsigned int state;
  const char *csname;
  const char *name;
  const char *comment;
  const char *dir;
  unsigned int mbminlen;
  unsigned int mbmaxlen;
};

/* The operations a handle reads and sends through.  Results of type bool
   are true on failure. */
struct ClientMethods {
  bool (*read_query_result)(NorvikHandle *handle);
  bool (*advanced_command)(NorvikHandle *handle, enum_server_command command,
                           const unsigned char *header, size_t header_length,
                           const unsigned char *arg, size_t arg_length, bool skip_reply,
                           NorvikStmt *stmt);
  NorvikRowList *(*read_rows)(NorvikHandle *handle, NorvikField *fields,
                              unsigned int field_count);
  NorvikResult *(*use_result)(NorvikHandle *handle);
  void (*fetch_lengths)(uint64_t *to, NorvikRow column, unsigned int field_count);
  void (*flush_use_result)(NorvikHandle *handle, bool flush_all_results);
  NorvikField *(*list_fields)(NorvikHandle *handle);
  bool (*read_prepare_result)(NorvikHandle *handle, NorvikStmt *stmt);
  int (*stmt_execute)(NorvikStmt *stmt);
  int (*read_binary_rows)(NorvikStmt *stmt);
  int (*unbuffered_fetch)(NorvikHandle *handle, char **row);
  void (*free_context)(NorvikHandle *handle);
  const char *(*read_statistics)(NorvikHandle *handle);
  bool (*next_result)(NorvikHandle *handle);
  int (*read_change_user_result)(NorvikHandle *handle);
  int (*read_rows_from_cursor)(NorvikStmt *stmt);
  size_t (*auth_read_change_user_result)(NorvikHandle *handle);
};
extern const ClientMethods client_methods;

/* Queries and their results. */
int norvik_real_query(NorvikHandle *handle, const char *query, size_t length);
int norvik_query(NorvikHandle *handle, const char *query);
int norvik_send_query(NorvikHandle *handle, const char *query, size_t length);
int norvik_read_query_result(NorvikHandle *handle);
/* Null without an error (norvik_errno 0) for a statement without
   columns. */
NorvikResult *norvik_store_result(NorvikHandle *handle);
NorvikResult *norvik_use_result(NorvikHandle *handle);
/* Null at the end and on error; norvik_errno tells them apart.  The
   values of a row-by-row result lie in the connection's buffer, which the
   next read reuses; the read that finds the end leaves the value array
   and the lengths of the row before it as they were. */
NorvikRow norvik_fetch_row(NorvikResult *result);
uint64_t *norvik_fetch_lengths(NorvikResult *result);
void norvik_free_result(NorvikResult *result);
/* Lets go of the blocks that the handle keeps for its next stored result
   (a connection going idle holds no result memory); later results keep
   their blocks again. */
void norvik_release_row_blocks(NorvikHandle *handle);
void norvik_data_seek(NorvikResult *result, uint64_t row);
/* Set the stored-row cursor, returning the previous one / read it. */
NorvikRowOffset norvik_row_seek(NorvikResult *result, NorvikRowOffset row);
NorvikRowOffset norvik_row_tell(NorvikResult *result);
/* Set the description cursor, returning the previous one / read it. */
NorvikFieldOffset norvik_field_seek(NorvikResult *result, NorvikFieldOffset field);
NorvikFieldOffset norvik_field_tell(NorvikResult *result);
NorvikField *norvik_fetch_field(NorvikResult *result);
NorvikField *norvik_fetch_field_direct(NorvikResult *result, unsigned int field);
NorvikField *norvik_fetch_fields(NorvikResult *result);
uint64_t norvik_num_rows(NorvikResult *result);
unsigned int norvik_num_fields(NorvikResult *result);
int norvik_eof(NorvikResult *result);

/* The handle's counters and texts. */
unsigned int norvik_field_count(NorvikHandle *handle);
uint64_t norvik_affected_rows(NorvikHandle *handle); /* all ones when unknown */
uint64_t norvik_insert_id(NorvikHandle *handle);
unsigned int norvik_warning_count(NorvikHandle *handle);
const char *norvik_info(NorvikHandle *handle);
uint64_t norvik_thread_id(NorvikHandle *handle);
const char *norvik_get_server_info(NorvikHandle *handle);
const char *norvik_get_host_info(NorvikHandle *handle);
unsigned int norvik_get_proto_info(NorvikHandle *handle);
const char *norvik_character_set_name(NorvikHandle *handle);
void norvik_get_character_set_info(NorvikHandle *handle, NorvikCharsetInfo *info);

/* Commands. */
int norvik_select_db(NorvikHandle *handle, const char *db);
int norvik_ping(NorvikHandle *handle);
int norvik_autocommit(NorvikHandle *handle, bool on);
int norvik_commit(NorvikHandle *handle);
int norvik_rollback(NorvikHandle *handle);
int norvik_more_results(NorvikHandle *handle);
/* 0 another result is ready, -1 no more, above 0 an error. */
int norvik_next_result(NorvikHandle *handle);
NorvikResult *norvik_list_fields(NorvikHandle *handle, const char *table, const char *wild);
NorvikResult *norvik_list_dbs(NorvikHandle *handle, const char *wild);
NorvikResult *norvik_list_tables(NorvikHandle *handle, const char *wild);
NorvikResult *norvik_list_processes(NorvikHandle *handle);
int norvik_kill(NorvikHandle *handle, uint64_t thread_id);
int norvik_refresh(NorvikHandle *handle, unsigned int options);
int norvik_shutdown(NorvikHandle *handle, unsigned int level);
int norvik_set_server_option(NorvikHandle *handle, unsigned int option);
int norvik_dump_debug_info(NorvikHandle *handle);
const char *norvik_stat(NorvikHandle *handle);

/* Escaping.  `to` holds at least 2 * length + 1 bytes; the results are
   the lengths written before the NUL. */
size_t norvik_real_escape_string(NorvikHandle *handle, char *to, const char *from,
                                 size_t length);
size_t norvik_escape_string(char *to, const char *from, size_t length);
size_t norvik_hex_string(char *to, const char *from, size_t length);
void nvodbc_remove_escape(NorvikHandle *handle, char *name);

void norvik_set_local_infile_handler(NorvikHandle *handle, norvik_local_infile_init init,
                                     norvik_local_infile_read read,
                                     norvik_local_infile_end end,
                                     norvik_local_infile_error error, void *userdata);
void norvik_set_local_infile_default(NorvikHandle *handle);

/* Cluster nodes: the name is copied into `out`, which holds
   NORVIK_HOST_ENTRY_SIZE bytes.  0, or -1. */
int get_corvix_entry(NorvikHandle *handle, char *out);
int get_corvix_online_node(NorvikHandle *handle, char *out);

/* The operations behind client_methods. */
bool cli_read_query_result(NorvikHandle *handle);
bool cli_advanced_command(NorvikHandle *handle, enum_server_command command,
                          const unsigned char *header, size_t header_length,
                          const unsigned char *arg, size_t arg_length, bool skip_reply,
                          NorvikStmt *stmt);
NorvikRowList *cli_read_rows(NorvikHandle *handle, NorvikField *fields, unsigned int field_count);
NorvikResult *cli_use_result(NorvikHandle *handle);
void cli_fetch_lengths(uint64_t *to, NorvikRow column, unsigned int field_count);
void cli_flush_use_result(NorvikHandle *handle, bool flush_all_results);
NorvikField *cli_list_fields(NorvikHandle *handle);
const char *cli_read_statistics(NorvikHandle *handle);
size_t auth_read_change_user_result(NorvikHandle *handle);
/* The rows of field packets turned into descriptions in `alloc`. */
NorvikField *unpack_fields(NorvikHandle *handle, NorvikRowList *rows, mem_root *alloc,
                           unsigned int field_count, bool default_value);
void free_rows(NorvikRowList *rows);
/* The keep of a handle's stored rows (row_blocks.cc): one more row list
   drawing on it (made on first use; null when it cannot be made, which
   fails the result as any allocation of its store does), one less, and the handle letting go of it as its transport
   ends (end_server). */
root_block_source *row_block_source(NorvikHandle *handle);
void row_blocks_leave(root_block_source *source);
void row_blocks_close(NorvikHandle *handle);
/* For the tests: the bytes a handle keeps for its next stored result. */
uint64_t norvik_row_blocks_kept(const NorvikHandle *handle);
/* 0, or 1 with the handle's error set.  Only a file that the statement
   named is sent; for any other the server gets an empty file. */
int handle_local_infile(NorvikHandle *handle, const char *file_name);

/* Shared by the readers of text_protocol.cc and the result calls: an EOF packet
   (254, shorter than `limit`) and the warning count and server status it
   carries. */
inline bool is_eof_packet(const unsigned char *packet, size_t length, size_t limit) {
  return packet[0] == 254 && length < limit;
}
void read_eof_status(NorvikHandle *handle, const unsigned char *packet, size_t length);
/* The reply to QUERY (or PROCESS_INFO) whose first packet of `length`
   bytes is at read_pos: OK, LOCAL INFILE, or a result-set header and its
   descriptions.  False on success. */
bool read_query_reply(NorvikHandle *handle, size_t length);
/* The EOF limits: below 8 bytes while storing rows, at most 8 while
   reading row by row and flushing. */
constexpr size_t EOF_LIMIT_STORE = 8;
constexpr size_t EOF_LIMIT_USE = 9;

/* ------------------------------------------------------------------------
   Prepared statements
   ------------------------------------------------------------------------ */

/* NorvikStmt.state */
constexpr int32_t NORVIK_STMT_INIT_DONE = 1;
constexpr int32_t NORVIK_STMT_PREPARE_DONE = 2;
constexpr int32_t NORVIK_STMT_EXECUTE_DONE = 3;
constexpr int32_t NORVIK_STMT_FETCH_DONE = 4;

/* norvik_stmt_fetch results besides 0 and 1 */
constexpr int NORVIK_NO_DATA = 100;
constexpr int NORVIK_DATA_TRUNCATED = 101;

enum enum_stmt_attr_type : int {
  NORVIK_STMT_ATTR_UPDATE_MAX_LENGTH = 0, /* uint8_t */
  NORVIK_STMT_ATTR_CURSOR_TYPE = 1,       /* unsigned long: a cursor type */
  NORVIK_STMT_ATTR_PREFETCH_ROWS = 2,     /* unsigned long */
};
constexpr uint64_t NORVIK_CURSOR_TYPE_NO_CURSOR = 0;
constexpr uint64_t NORVIK_CURSOR_TYPE_READ_ONLY = 1;

/* One parameter or result column binding; the caller's records are copied
   into the statement.  A null length, is_null or error points at the
   record's own length_value, is_null_value or error_value.

   A result buffer of a fixed-size type (the integers, float, double, and
   NorvikTime for the date and time types) holds that type; for the other
   types buffer_length is the room the fetch may fill, and a value that
   does not fit is cut there, with *length its whole length and *error
   set. */
struct NorvikBind {
  uint64_t *length;
  uint8_t *is_null;
  void *buffer;
  uint8_t *error;
  unsigned char *row_ptr; /* this column in the current row, null for NULL */
  void (*store_param_func)(Net *net, NorvikBind *param);
  void (*fetch_result)(NorvikBind *bind, NorvikField *field, unsigned char **row);
  void (*skip_result)(NorvikBind *bind, NorvikField *field, unsigned char **row);
  uint64_t buffer_length;
  uint64_t offset; /* where norvik_stmt_fetch_column starts within the value */
  uint64_t length_value;
  uint32_t param_number;
  uint32_t pack_length;
  enum_field_types buffer_type;
  uint8_t error_value;
  uint8_t is_unsigned;
  uint8_t long_data_used;
  uint8_t is_null_value;
};

struct NorvikStmt {
  ::mem_root mem_root;   /* descriptions and bind arrays: 2048 / 2048 */
  list_node list;        /* in the handle's statement list */
  NorvikHandle *handle;  /* null once the handle is closed or the statement detached */
  NorvikBind *params;    /* param_count */
  NorvikBind *bind;      /* field_count */
  NorvikField *fields;
  NorvikRowList result;  /* stored binary rows: 4096 / 4096, minimum remainder 24 */
  NorvikRowData *data_cursor;
  /* no result set, no data, buffered, row by row, from cursor */
  int (*read_row_func)(NorvikStmt *stmt, unsigned char **row);
  uint64_t affected_rows;
  uint64_t insert_id;
  uint64_t stmt_id;
  uint64_t flags; /* cursor type */
  uint64_t prefetch_rows;
  uint32_t server_status;
  uint32_t last_errno;
  uint32_t param_count;
  uint32_t field_count;
  int32_t state;
  char last_error[NET_ERRMSG_SIZE];
  char sqlstate[SQLSTATE_LENGTH + 1];
  uint8_t send_types_to_server;
  uint8_t bind_param_done;
  uint8_t bind_result_done; /* 0 none, 1 bound, 3 bound and truncation reported */
  uint8_t unbuffered_fetch_cancelled;
  uint8_t update_max_length;
};

NorvikStmt *norvik_stmt_init(NorvikHandle *handle);
int norvik_stmt_prepare(NorvikStmt *stmt, const char *query, size_t length);
int norvik_stmt_execute(NorvikStmt *stmt);
int norvik_stmt_store_result(NorvikStmt *stmt);
int norvik_stmt_bind_param(NorvikStmt *stmt, NorvikBind *binds);
int norvik_stmt_bind_result(NorvikStmt *stmt, NorvikBind *binds);
/* 0, NORVIK_NO_DATA, NORVIK_DATA_TRUNCATED, or 1 on error. */
int norvik_stmt_fetch(NorvikStmt *stmt);
int norvik_stmt_fetch_column(NorvikStmt *stmt, NorvikBind *bind, unsigned int column,
                             uint64_t offset);
int norvik_stmt_send_long_data(NorvikStmt *stmt, unsigned int param_number, const char *data,
                               size_t length);
int norvik_stmt_reset(NorvikStmt *stmt);
int norvik_stmt_free_result(NorvikStmt *stmt);
int norvik_stmt_next_result(NorvikStmt *stmt);
int norvik_stmt_close(NorvikStmt *stmt);
unsigned int norvik_stmt_errno(NorvikStmt *stmt);
const char *norvik_stmt_error(NorvikStmt *stmt);
const char *norvik_stmt_sqlstate(NorvikStmt *stmt);
int norvik_stmt_attr_set(NorvikStmt *stmt, enum_stmt_attr_type attribute, const void *value);
int norvik_stmt_attr_get(NorvikStmt *stmt, enum_stmt_attr_type attribute, void *value);
NorvikResult *norvik_stmt_result_metadata(NorvikStmt *stmt);
NorvikResult *norvik_stmt_param_metadata(NorvikStmt *stmt);
void norvik_stmt_data_seek(NorvikStmt *stmt, uint64_t row);
NorvikRowOffset norvik_stmt_row_seek(NorvikStmt *stmt, NorvikRowOffset row);
NorvikRowOffset norvik_stmt_row_tell(NorvikStmt *stmt);
uint64_t norvik_stmt_num_rows(NorvikStmt *stmt);
uint64_t norvik_stmt_affected_rows(NorvikStmt *stmt);
uint64_t norvik_stmt_insert_id(NorvikStmt *stmt);
unsigned long norvik_stmt_param_count(NorvikStmt *stmt);
unsigned int norvik_stmt_field_count(NorvikStmt *stmt);

/* The operations behind client_methods, and the statement error setters. */
bool cli_read_prepare_result(NorvikHandle *handle, NorvikStmt *stmt);
int cli_stmt_execute(NorvikStmt *stmt);
int cli_read_binary_rows(NorvikStmt *stmt);
int cli_unbuffered_fetch(NorvikHandle *handle, char **row);
void set_stmt_error(NorvikStmt *stmt, unsigned int code, const char *sqlstate);
void set_stmt_errmsg(NorvikStmt *stmt, const Net *net);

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
