// read_count - a preload library that counts the read system calls of the
// process it is loaded into: read, readv, recv, recvfrom and recvmsg (and
// the checked read of fortified builds) each add one and then go on to the
// C library's own.  fetch_bench loads it into its measuring children
// through LD_PRELOAD and reads the count with nvbench_read_calls() before
// and after the span it times, to show how many calls the client makes per
// row.  Nothing is filtered: inside that span the client reads only from
// its connection.
//
// Fortified headers define read() inline, which would clash with the
// definition below.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<uint64_t> calls{0};

/* The C library's function of that name, looked up on first use. */
template <class F>
F next(F *slot, const char *name) {
  if (*slot == nullptr) *slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  return *slot;
}

using read_fn = ssize_t (*)(int, void *, size_t);
using read_chk_fn = ssize_t (*)(int, void *, size_t, size_t);
using readv_fn = ssize_t (*)(int, const iovec *, int);
using recv_fn = ssize_t (*)(int, void *, size_t, int);
using recvfrom_fn = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);
using recvmsg_fn = ssize_t (*)(int, msghdr *, int);

read_fn real_read;
read_chk_fn real_read_chk;
readv_fn real_readv;
recv_fn real_recv;
recvfrom_fn real_recvfrom;
recvmsg_fn real_recvmsg;

void count() { calls.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned long long nvbench_read_calls(void) {
  return calls.load(std::memory_order_relaxed);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void *buf, size_t size) {
  count();
  return next(&real_read, "read")(fd, buf, size);
}

__attribute__((visibility("default"))) ssize_t __read_chk(int fd, void *buf, size_t size,
                                                          size_t buflen) {
  count();
  return next(&real_read_chk, "__read_chk")(fd, buf, size, buflen);
}

__attribute__((visibility("default"))) ssize_t readv(int fd, const iovec *iov, int count_) {
  count();
  return next(&real_readv, "readv")(fd, iov, count_);
}

__attribute__((visibility("default"))) ssize_t recv(int fd, void *buf, size_t size, int flags) {
  count();
  return next(&real_recv, "recv")(fd, buf, size, flags);
}

__attribute__((visibility("default"))) ssize_t recvfrom(int fd, void *buf, size_t size, int flags,
                                                        sockaddr *from, socklen_t *from_len) {
  count();
  return next(&real_recvfrom, "recvfrom")(fd, buf, size, flags, from, from_len);
}

__attribute__((visibility("default"))) ssize_t recvmsg(int fd, msghdr *message, int flags) {
  count();
  return next(&real_recvmsg, "recvmsg")(fd, message, flags);
}

}  // extern "C"
