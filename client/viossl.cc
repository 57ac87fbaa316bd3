/*
  viossl.cc - the TLS operations of a Vio, the client and server
  handshakes and the server-certificate check.

  After a successful handshake the object is reset in place to type 4:
  reads, writes, close and delete go through the TLS session, the other
  operations still act on the socket.  A read buffer is kept and from then
  on holds what SSL_read hands out; the handshake starts only with it
  empty.  The session writes through a socket BIO that sends with
  MSG_NOSIGNAL, so a vanished peer is an error and not a SIGPIPE in the
  application's process.
*/
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "client/norvik.h"

namespace {

SSL *session_of(Vio *vio) { return static_cast<SSL *>(vio->ssl_arg); }

int nosignal_write(BIO *bio, const char *data, int length) {
  int fd = -1;
  BIO_get_fd(bio, &fd);
  errno = 0;
  const int r = static_cast<int>(send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL));
  BIO_clear_retry_flags(bio);
  if (r <= 0 && BIO_sock_should_retry(r)) BIO_set_retry_write(bio);
  return r;
}

BIO_METHOD *nosignal_method = nullptr;
std::once_flag nosignal_once;

void make_nosignal_method() {
  const BIO_METHOD *plain = BIO_s_socket();
  BIO_METHOD *m = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
  if (m == nullptr) return;
  BIO_meth_set_write(m, nosignal_write);
  BIO_meth_set_read(m, BIO_meth_get_read(plain));
  BIO_meth_set_puts(m, BIO_meth_get_puts(plain));
  BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(plain));
  BIO_meth_set_create(m, BIO_meth_get_create(plain));
  BIO_meth_set_destroy(m, BIO_meth_get_destroy(plain));
  nosignal_method = m;
}

bool attach_socket(SSL *ssl, int fd) {
  std::call_once(nosignal_once, make_nosignal_method);
  if (nosignal_method == nullptr) return SSL_set_fd(ssl, fd) == 1;
  BIO *bio = BIO_new(nosignal_method);
  if (bio == nullptr) return false;
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);
  return true;
}

/* Whether a handshake step that returned `r` stopped only because a
   signal cut its read or write short (a handler installed without
   SA_RESTART, as many applications install theirs); `error` is errno as
   the step left it.  OpenSSL answers WANT_READ or WANT_WRITE for that over
   a socket, SSL_ERROR_SYSCALL over a transport that does not retry. */
bool interrupted(SSL *ssl, int r, int error) {
  const int e = SSL_get_error(ssl, r);
  return error == EINTR &&
         (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_SYSCALL);
}

/* Runs the handshake step until it completes, fails, or `timeout` seconds
   have passed in all; a silent or trickling peer cannot hold the connect
   longer than its limit.  A signal is no failure: the step runs again.
   Without a limit the socket blocks, and each read and write waits as
   long as the socket's own time-outs let it. */
int handshake(SSL *ssl, int fd, long timeout, int (*step)(SSL *)) {
  int r;
  if (timeout <= 0) {
    for (;;) {
      r = step(ssl);
      if (r > 0 || !interrupted(ssl, r, errno)) return r;
    }
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  for (;;) {
    r = step(ssl);
    if (r > 0) break;
    const int error = errno;
    const int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE && !interrupted(ssl, r, error))
      break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r = -1;
      break;
    }
    pollfd p{};
    p.fd = fd;
    p.events = e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    const int pr = poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (pr < 0 && errno != EINTR) {
      r = -1;
      break;
    }
  }
  fcntl(fd, F_SETFL, flags);
  return r;
}

int ssl_do(VioSSLFd *ptr, Vio *vio, long timeout, int (*step)(SSL *)) {
  /* The handshake reads from the socket itself.  Bytes the read buffer
     already holds came in the clear before it; the peer broke the
     protocol, and they must neither be dropped nor be taken for protected
     data.  The connect reports that case as a malformed exchange before it
     asks for TLS. */
  if (vio->read_pos < vio->read_end) return 1;
  bool was_blocking = true;
  vio_blocking(vio, true, &was_blocking);
  SSL *ssl = ptr != nullptr ? SSL_new(static_cast<SSL_CTX *>(ptr->ssl_context)) : nullptr;
  if (ssl == nullptr) {
    ERR_clear_error();
  } else {
    SSL_clear(ssl);
    if (SSL_SESSION *session = SSL_get_session(ssl)) SSL_SESSION_set_timeout(session, timeout);
    if (attach_socket(ssl, vio->sd) && handshake(ssl, vio->sd, timeout, step) > 0) {
      // A buffered object stays buffered, now over the session.
      vio_reset(vio, VIO_TYPE_SSL, SSL_get_fd(ssl),
                vio->read_buffer != nullptr ? VIO_BUFFERED_READ : 0);
      vio->ssl_arg = ssl;
      return 0;
    }
    ERR_clear_error();
    SSL_free(ssl);
  }
  bool ignored;
  vio_blocking(vio, was_blocking, &ignored);
  return 1;
}

int do_connect(SSL *ssl) { return SSL_connect(ssl); }
int do_accept(SSL *ssl) { return SSL_accept(ssl); }

int clamp(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

ssize_t vio_ssl_read(Vio *vio, unsigned char *buf, size_t size) {
  errno = 0;
  return SSL_read(session_of(vio), buf, clamp(size));
}

ssize_t vio_ssl_write(Vio *vio, const unsigned char *buf, size_t size) {
  errno = 0;
  return SSL_write(session_of(vio), buf, clamp(size));
}

int vio_ssl_blocking(Vio *, bool set_blocking, bool *old_mode) {
  // A TLS session here is always run on a blocking socket.
  *old_mode = true;
  return set_blocking ? 0 : 1;
}

int vio_ssl_close(Vio *vio) {
  if (SSL *ssl = session_of(vio)) {
    SSL_set_quiet_shutdown(ssl, 1);
    SSL_shutdown(ssl);
  }
  return vio_close(vio);
}

void vio_ssl_delete(Vio *vio) {
  if (vio == nullptr) return;
  if (vio->type == VIO_TYPE_SSL) vio_ssl_close(vio);
  if (SSL *ssl = session_of(vio)) {
    SSL_free(ssl);
    vio->ssl_arg = nullptr;
  }
  vio_delete(vio);
}

int sslconnect(VioSSLFd *ptr, Vio *vio, long timeout) { return ssl_do(ptr, vio, timeout, do_connect); }

int sslaccept(VioSSLFd *ptr, Vio *vio, long timeout) { return ssl_do(ptr, vio, timeout, do_accept); }

int ssl_verify_server_cert(Vio *vio, const char *host) {
  SSL *ssl = session_of(vio);
  if (ssl == nullptr || host == nullptr || *host == '\0') return 1;
  // A name is only worth checking on a certificate whose chain holds.
  if (SSL_get_verify_result(ssl) != X509_V_OK) return 1;
  X509 *cert = SSL_get1_peer_certificate(ssl);
  if (cert == nullptr) return 1;
  unsigned char address[16];
  int ok;
  if (inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1)
    ok = X509_check_ip_asc(cert, host, 0);
  else
    ok = X509_check_host(cert, host, std::strlen(host), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
  X509_free(cert);
  return ok == 1 ? 0 : 1;
}

const char *vio_ssl_cipher_name(Vio *vio) {
  SSL *ssl = vio != nullptr ? session_of(vio) : nullptr;
  return ssl != nullptr ? SSL_get_cipher_name(ssl) : nullptr;
}
