/*
  message_capture.h - records what the runtime hands to error_handler_hook
  while a test runs, and puts the previous hook back afterwards.
*/
#ifndef NV_TESTS_RUNTIME_MESSAGE_CAPTURE_H
#define NV_TESTS_RUNTIME_MESSAGE_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/nvsys.h"

struct CapturedMessage {
  unsigned int code;
  std::string text;
  uint32_t flags;
};

class MessageCapture {
 public:
  MessageCapture() : saved_(error_handler_hook) {
    log().clear();
    error_handler_hook = &record;
  }
  ~MessageCapture() { error_handler_hook = saved_; }
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;

  const std::vector<CapturedMessage> &messages() const { return log(); }

 private:
  static std::vector<CapturedMessage> &log() {
    static std::vector<CapturedMessage> messages;
    return messages;
  }
  static void record(unsigned int code, const char *text, uint32_t flags) {
    log().push_back({code, text, flags});
  }
  nv_error_hook saved_;
};

#endif
