/*
  libnorvik.cc - starting and ending the client library, the per-thread
  calls, the process-wide packet sizes, the library's description of
  itself and the error accessors of a handle.

  The library starts inside the first norvik_init of the process, which
  may come from several threads at once: the start runs once, under a
  lock, and is published only once it is complete, so that a start that
  failed is tried again by the next caller instead of passing for done.
  The handle itself and its options are in client.cc.
*/
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

unsigned int norvik_port = 0;
const char *norvik_unix_port = nullptr;
const charset_info *default_client_charset_info = &nv_charset_utf8mb3_general_ci;

std::atomic<uint64_t> NK_max_allowed_packet{1073741824};
std::atomic<uint64_t> NK_net_buffer_length{8192};

namespace {

constexpr unsigned int DEFAULT_TCP_PORT = 5258;
constexpr char DEFAULT_UNIX_SOCKET[] = "/tmp/norvik.sock";
constexpr char CLIENT_INFO[] = "8.3.81.51";
constexpr unsigned long CLIENT_VERSION = 80381;

/* A plain mutex: taking it cannot throw into a C caller. */
pthread_mutex_t start_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> client_started{false};
/* Under start_lock: the runtime was started by this library, so the
   library's end ends it too. */
bool runtime_ours = false;

const NorvikParameters parameters = {&NK_max_allowed_packet, &NK_net_buffer_length};

class StartLock {
 public:
  StartLock() { pthread_mutex_lock(&start_lock); }
  ~StartLock() { pthread_mutex_unlock(&start_lock); }
  StartLock(const StartLock &) = delete;
  StartLock &operator=(const StartLock &) = delete;
};

/* A TCP port written in decimal, or 0 when the text is not one: a value
   that is cut or wrapped would name another port. */
unsigned int parse_port(const char *text) {
  const char *end = text + std::strlen(text);
  unsigned int port = 0;
  const auto [stop, error] = std::from_chars(text, end, port);
  if (error != std::errc() || stop != end || stop == text || port == 0 || port > 65535) return 0;
  return port;
}

/* The default port: 5258, the services entry "norvik"/"tcp" when there is
   one, NORVIK_TCP_PORT when it names a port; the last one found wins.
   Read once: a later start keeps what the first found. */
void set_default_port() {
  if (norvik_port != 0) return;
  norvik_port = DEFAULT_TCP_PORT;
  servent entry;
  servent *found = nullptr;
  char buffer[1024];
  if (getservbyname_r("norvik", "tcp", &entry, buffer, sizeof buffer, &found) == 0 &&
      found != nullptr)
    norvik_port = ntohs(static_cast<uint16_t>(found->s_port));
  if (const char *env = std::getenv("NORVIK_TCP_PORT")) {
    if (unsigned int port = parse_port(env)) norvik_port = port;
  }
}

void set_default_socket() {
  if (norvik_unix_port != nullptr) return;
  norvik_unix_port = DEFAULT_UNIX_SOCKET;
  const char *env = std::getenv("NORVIK_UNIX_PORT");
  if (env == nullptr || *env == 0) return;
  /* Kept for the life of the process, as the environment may change. */
  if (char *copy = nv_strdup(env, 0)) norvik_unix_port = copy;
}

}  // namespace

int norvik_server_init(void) {
  if (client_started.load(std::memory_order_acquire)) return nv_thread_init();
  StartLock lock;
  if (client_started.load(std::memory_order_relaxed)) return nv_thread_init();
  if (!nv_init_done) {
    if (nv_init()) return 1;
    runtime_ours = true;
  }
  /* A runtime that someone else started has not met this thread. */
  if (nv_thread_init()) return 1;
  init_client_errs();
  if (norvik_client_plugin_init()) {
    finish_client_errs();
    return 1;
  }
  set_default_port();
  set_default_socket();
  signal(SIGPIPE, SIG_IGN);
  client_started.store(true, std::memory_order_release);
  return 0;
}

void norvik_server_end(void) {
  StartLock lock;
  if (!client_started.load(std::memory_order_relaxed)) return;
  norvik_client_plugin_deinit();
  finish_client_errs();
  vio_end();
  if (runtime_ours) {
    nv_end(0);
  } else {
    /* The runtime belongs to whoever started it: only let the character
       sets be registered again and end this thread's record. */
    free_charsets();
    nv_thread_end();
  }
  runtime_ours = false;
  client_started.store(false, std::memory_order_release);
}

int norvik_thread_init(void) { return nv_thread_init(); }

void norvik_thread_end(void) { nv_thread_end(); }

const NorvikParameters *norvik_get_parameters(void) { return &parameters; }

int norvik_set_max_allowed_packet(uint64_t bytes) {
  if (bytes < NORVIK_MIN_PACKET_SIZE) return 1;
  NK_max_allowed_packet.store(bytes, std::memory_order_relaxed);
  return 0;
}

int norvik_set_net_buffer_length(uint64_t bytes) {
  if (bytes < NORVIK_MIN_PACKET_SIZE || bytes > NORVIK_MAX_NET_BUFFER_LENGTH) return 1;
  NK_net_buffer_length.store(bytes, std::memory_order_relaxed);
  return 0;
}

const char *norvik_get_client_info(void) { return CLIENT_INFO; }

unsigned long norvik_get_client_version(void) { return CLIENT_VERSION; }

unsigned int norvik_thread_safe(void) { return 1; }

int norvik_embedded(void) { return 0; }

void norvik_debug(const char *) {}

void nv_pipe_sig_handler(int) { signal(SIGPIPE, nv_pipe_sig_handler); }

unsigned int norvik_errno(NorvikHandle *handle) {
  return handle != nullptr ? handle->net.last_errno : norvik_server_last_errno;
}

const char *norvik_error(NorvikHandle *handle) {
  return handle != nullptr ? handle->net.last_error : norvik_server_last_error;
}

const char *norvik_sqlstate(NorvikHandle *handle) {
  return handle != nullptr ? handle->net.sqlstate : "08001";
}
