// A stand-in server that follows a script, byte for byte: it listens on a
// loopback port, sends the packets it is given and records the ones the
// client sends, so that tests can put any greeting or reply on the wire
// and see exactly what the login wrote.  After the script it records
// whatever else arrives until the client closes the connection.
#ifndef NV_TESTS_CLIENT_SCRIPTED_PEER_H
#define NV_TESTS_CLIENT_SCRIPTED_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/net_fixture.h"

class ScriptedPeer {
 public:
  struct Step {
    bool send;            // else: receive one packet
    std::string payload;  // what to send
    bool raw = false;     // sent as it is, headers included, in one write
  };
  static Step send(std::string payload) { return {true, std::move(payload)}; }
  static Step receive() { return {false, {}}; }
  /* Bytes that go out as given, so that several packets arrive together;
     the sequence numbers in them are the caller's. */
  static Step send_raw(std::string bytes) { return {true, std::move(bytes), true}; }

  explicit ScriptedPeer(std::vector<Step> steps) : steps_(std::move(steps)) {
    listener_ = loopback_listener(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~ScriptedPeer() {
    join();
    if (listener_ >= 0) ::close(listener_);
  }
  ScriptedPeer(const ScriptedPeer &) = delete;
  ScriptedPeer &operator=(const ScriptedPeer &) = delete;

  unsigned int port() const { return static_cast<unsigned int>(port_); }
  // The payloads the client sent; waits for the client to close first.
  const std::vector<std::string> &received() {
    join();
    return received_;
  }

 private:
  static constexpr int kWaitMs = 10000;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

  static bool wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, kWaitMs) == 1;
  }

  static bool read_exact(int fd, unsigned char *to, size_t length) {
    while (length > 0) {
      if (!wait_readable(fd)) return false;
      const ssize_t n = ::read(fd, to, length);
      if (n <= 0) return false;
      to += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  bool read_packet(int fd, unsigned *seq) {
    unsigned char header[4];
    if (!read_exact(fd, header, sizeof header)) return false;
    const size_t length = header[0] | header[1] << 8 | header[2] << 16;
    std::string payload(length, '\0');
    if (!read_exact(fd, reinterpret_cast<unsigned char *>(payload.data()), length)) return false;
    received_.push_back(std::move(payload));
    *seq = header[3] + 1u;
    return true;
  }

  void run() {
    if (!wait_readable(listener_)) return;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    unsigned seq = 0;
    bool open = true;
    for (const Step &step : steps_) {
      if (step.send && step.raw) {
        write_all(fd, step.payload);
      } else if (step.send) {
        write_all(fd, packet(step.payload, seq++ & 0xFF));
      } else if (!read_packet(fd, &seq)) {
        open = false;
        break;
      }
    }
    while (open && read_packet(fd, &seq)) {
    }
    ::close(fd);
  }

  std::vector<Step> steps_;
  std::vector<std::string> received_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

#endif
