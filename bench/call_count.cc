// call_count - a preload library that counts the read and write system
// calls of the process it is loaded into: read, readv, recv, recvfrom and
// recvmsg (and the checked read of fortified builds) each add one read,
// write, writev, send, sendto and sendmsg each add one write, and then go
// on to the C library's own.  fetch_bench and connect_bench load it into
// their measuring children through LD_PRELOAD and read the counts with
// nvbench_read_calls() and nvbench_write_calls() before and after the span
// they time, to show how many calls the client makes per row or per
// connect.  Nothing is filtered: inside those spans the client reads and
// writes only on its connection.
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

std::atomic<uint64_t> reads{0}, writes{0};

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
using write_fn = ssize_t (*)(int, const void *, size_t);
using writev_fn = ssize_t (*)(int, const iovec *, int);
using send_fn = ssize_t (*)(int, const void *, size_t, int);
using sendto_fn = ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t);
using sendmsg_fn = ssize_t (*)(int, const msghdr *, int);

read_fn real_read;
read_chk_fn real_read_chk;
readv_fn real_readv;
recv_fn real_recv;
recvfrom_fn real_recvfrom;
recvmsg_fn real_recvmsg;
write_fn real_write;
writev_fn real_writev;
send_fn real_send;
sendto_fn real_sendto;
sendmsg_fn real_sendmsg;

void count() { reads.fetch_add(1, std::memory_order_relaxed); }
void count_write() { writes.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned long long nvbench_read_calls(void) {
  return reads.load(std::memory_order_relaxed);
}

__attribute__((visibility("default"))) unsigned long long nvbench_write_calls(void) {
  return writes.load(std::memory_order_relaxed);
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

__attribute__((visibility("default"))) ssize_t write(int fd, const void *buf, size_t size) {
  count_write();
  return next(&real_write, "write")(fd, buf, size);
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const iovec *iov, int count_) {
  count_write();
  return next(&real_writev, "writev")(fd, iov, count_);
}

__attribute__((visibility("default"))) ssize_t send(int fd, const void *buf, size_t size,
                                                    int flags) {
  count_write();
  return next(&real_send, "send")(fd, buf, size, flags);
}

__attribute__((visibility("default"))) ssize_t sendto(int fd, const void *buf, size_t size,
                                                      int flags, const sockaddr *to,
                                                      socklen_t to_length) {
  count_write();
  return next(&real_sendto, "sendto")(fd, buf, size, flags, to, to_length);
}

__attribute__((visibility("default"))) ssize_t sendmsg(int fd, const msghdr *message, int flags) {
  count_write();
  return next(&real_sendmsg, "sendmsg")(fd, message, flags);
}

}  // extern "C"
