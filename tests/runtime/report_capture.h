// Captures what the runtime reports through error_handler_hook for the
// lifetime of the object.
#ifndef NV_TESTS_RUNTIME_REPORT_CAPTURE_H
#define NV_TESTS_RUNTIME_REPORT_CAPTURE_H

#include <string>
#include <vector>

#include "runtime/nvsys.h"

struct Report {
  unsigned int code;
  std::string text;
};

class ReportCapture {
 public:
  // The hook is a capture-less lambda so it can convert to the plain nv_error_hook function type.
  // That is why the list is reached through a static function rather than a member. The list is
  // cleared here, so each capture starts empty.
  ReportCapture() : saved_(error_handler_hook) {
    reports().clear();
    error_handler_hook = [](unsigned int code, const char *text, uint32_t) {
      reports().push_back({code, text});
    };
  }
  ~ReportCapture() { error_handler_hook = saved_; }
  const std::vector<Report> &all() const { return reports(); }
  std::vector<unsigned int> codes() const {
    std::vector<unsigned int> out;
    for (const Report &r : reports()) out.push_back(r.code);
    return out;
  }

 private:
  // Every ReportCapture shares this one list, so nested captures see the same reports.
  static std::vector<Report> &reports() {
    static std::vector<Report> list;
    return list;
  }
  nv_error_hook saved_;
};

#endif
