/*
  viosslfactories.cc - making the TLS contexts a connection hands to
  sslconnect: the protocol floor, the certificate, key and CA loading, the
  cipher list and the peer-verification mode.

  Contexts negotiate TLS 1.2 or later: older versions are refused by
  OpenSSL's default security level and are not safe to offer.  Key exchange
  uses the library's own groups; no fixed Diffie-Hellman parameters.  A
  context given no CA file or directory trusts the system store, which is
  read once per process and shared; one given a CA that cannot be read is
  not made.
*/
#include <cstdio>
#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "client/norvik.h"

namespace {

std::once_flag ssl_library_once;

void init_ssl_library() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

void drain_errors() { ERR_clear_error(); }

/* The system's trusted certificates, read once for the process and shared
   by every context given no CA of its own: reading the whole store is
   the dearest step of a context, and a pool or a loop of connects would
   pay it each time.  Null when the store could not be set up. */
X509_STORE *system_store = nullptr;
std::once_flag system_store_once;

void load_system_store() {
  X509_STORE *store = X509_STORE_new();
  if (store != nullptr && X509_STORE_set_default_paths(store) != 1) {
    X509_STORE_free(store);
    store = nullptr;
  }
  drain_errors();
  system_store = store;
}

/* The context trusts the system store.  False when there is none. */
bool use_system_store(SSL_CTX *ctx) {
  std::call_once(system_store_once, load_system_store);
  if (system_store == nullptr) return false;
  SSL_CTX_set1_cert_store(ctx, system_store);
  return true;
}

VioSSLFd *fail(VioSSLFd *holder, SSL_CTX *ctx) {
  drain_errors();
  SSL_CTX_free(ctx);
  nv_no_flags_free(holder);
  return nullptr;
}

VioSSLFd *new_VioSSLFd(const char *key_file, const char *cert_file, const char *ca_file,
                       const char *ca_path, const char *cipher, const SSL_METHOD *method) {
  std::call_once(ssl_library_once, init_ssl_library);

  auto *holder = static_cast<VioSSLFd *>(nv_malloc(sizeof(VioSSLFd), NV_FLAG_REPORT | NV_FLAG_ZEROFILL));
  if (holder == nullptr) return nullptr;
  SSL_CTX *ctx = SSL_CTX_new(method);
  if (ctx == nullptr) return fail(holder, nullptr);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return fail(holder, ctx);

  if (cipher != nullptr && SSL_CTX_set_cipher_list(ctx, cipher) == 0) return fail(holder, ctx);

  if (ca_file == nullptr && ca_path == nullptr) {
    if (!use_system_store(ctx)) return fail(holder, ctx);
  } else if (SSL_CTX_load_verify_locations(ctx, ca_file, ca_path) == 0) {
    // The application named whom to trust.  Falling back to the system
    // store would accept any publicly certified server in place of the
    // one its own CA vouches for, so a CA that cannot be read is an error.
    return fail(holder, ctx);
  }

  if (cert_file != nullptr) {
    const char *message = nullptr;
    const char *file = cert_file;
    if (SSL_CTX_use_certificate_file(ctx, cert_file, SSL_FILETYPE_PEM) <= 0) {
      message = "SSL error: Unable to get certificate from '%s'\n";
    } else {
      // A PEM file may hold the key next to the certificate.
      file = key_file != nullptr ? key_file : cert_file;
      if (SSL_CTX_use_PrivateKey_file(ctx, file, SSL_FILETYPE_PEM) <= 0)
        message = "SSL error: Unable to get private key from '%s'\n";
      else if (SSL_CTX_check_private_key(ctx) == 0)
        message = "SSL error: Private key does not match the certificate public key\n";
    }
    if (message != nullptr) {
      std::fprintf(stderr, message, file);
      std::fflush(stderr);
      return fail(holder, ctx);
    }
  }

  holder->ssl_context = ctx;
  return holder;
}

}  // namespace

VioSSLFd *new_VioSSLConnectorFd(const char *key_file, const char *cert_file,
                                const char *ca_file, const char *ca_path,
                                const char *cipher) {
  VioSSLFd *holder = new_VioSSLFd(key_file, cert_file, ca_file, ca_path, cipher, TLS_client_method());
  if (holder == nullptr) return nullptr;
  // A CA names whom to trust: then the server must prove itself.
  const int mode = (ca_file != nullptr || ca_path != nullptr) ? SSL_VERIFY_PEER : SSL_VERIFY_NONE;
  SSL_CTX_set_verify(static_cast<SSL_CTX *>(holder->ssl_context), mode, nullptr);
  return holder;
}

VioSSLFd *new_VioSSLAcceptorFd(const char *key_file, const char *cert_file,
                               const char *ca_file, const char *ca_path,
                               const char *cipher) {
  VioSSLFd *holder = new_VioSSLFd(key_file, cert_file, ca_file, ca_path, cipher, TLS_server_method());
  if (holder == nullptr) return nullptr;
  auto *ctx = static_cast<SSL_CTX *>(holder->ssl_context);
  SSL_CTX_sess_set_cache_size(ctx, 128);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, nullptr);
  SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char *>(&holder),
                                 sizeof(holder));
  return holder;
}

void free_vio_ssl_fd(VioSSLFd *fd) {
  if (fd == nullptr) return;
  SSL_CTX_free(static_cast<SSL_CTX *>(fd->ssl_context));
  nv_no_flags_free(fd);
}

void free_vio_ssl_acceptor_fd(VioSSLFd *fd) { free_vio_ssl_fd(fd); }
