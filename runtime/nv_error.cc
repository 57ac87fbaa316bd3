/*
  nv_error - the error registry, the formatting of runtime messages and the
  default message hook.

  The registry is a list of code ranges kept sorted by code; its first node,
  the runtime's own table, is static and stays for the life of the process.
  It changes only at library start-up and end, so readers take no lock.
  Every message is formatted into a fixed buffer and handed to
  error_handler_hook, which by default writes it to standard error.
*/
#include <unistd.h>

#include <cstdio>

#include "runtime/nvsys.h"

nv_error_hook error_handler_hook = nv_message_no_curses;
nv_error_hook fatal_error_handler_hook = nv_message_no_curses;
const char *nv_progname = nullptr;

namespace {

errmsgs_range nv_errmsgs_globerrs{nullptr, globerrs, EE_ERROR_FIRST, EE_ERROR_LAST};

constexpr char BELL = '\007';
constexpr int DISK_FULL_RETRY_SECONDS = 60;
constexpr int DISK_FULL_REPRINT_SECONDS = 600;
constexpr int DISK_FULL_REPRINT_EVERY = 10;

const char *registered_format(int code) {
  const errmsgs_range *range = nv_errmsgs_list;
  while (range && range->last < code) range = range->next;
  if (!range || code < range->first) return nullptr;
  const char *format = range->formats[code - range->first];
  return format && *format ? format : nullptr;
}

void format_text(char *text, const char *format, ...) {
  va_list args;
  va_start(args, format);
  nv_vsnprintf(text, NV_ERRMSG_SIZE, format, args);
  va_end(args);
}

}  // namespace

errmsgs_range *nv_errmsgs_list = &nv_errmsgs_globerrs;

void nv_error(int code, uint32_t msg_flags, ...) {
  char text[NV_ERRMSG_SIZE];
  if (const char *format = registered_format(code)) {
    va_list args;
    va_start(args, msg_flags);
    nv_vsnprintf(text, sizeof text, format, args);
    va_end(args);
  } else {
    format_text(text, "Unknown error %d", code);
  }
  (*error_handler_hook)(static_cast<unsigned int>(code), text, msg_flags);
}

void nv_printf_error(int code, const char *format, uint32_t msg_flags, ...) {
  va_list args;
  va_start(args, msg_flags);
  nv_printv_error(code, format, msg_flags, args);
  va_end(args);
}

void nv_printv_error(int code, const char *format, uint32_t msg_flags, va_list args) {
  char text[NV_ERRMSG_SIZE];
  nv_vsnprintf(text, sizeof text, format, args);
  (*error_handler_hook)(static_cast<unsigned int>(code), text, msg_flags);
}

void nv_message(int code, const char *text, uint32_t msg_flags) {
  (*error_handler_hook)(static_cast<unsigned int>(code), text, msg_flags);
}

int nv_error_register(const char **formats, int first, int last) {
  auto *range = static_cast<errmsgs_range *>(nv_malloc(sizeof(errmsgs_range), NV_FLAG_REPORT));
  if (!range) return 1;
  *range = errmsgs_range{nullptr, formats, first, last};

  /* A range may start on the last code of the one before it; that shared
     code keeps the earlier text because lookups stop at the first range
     that reaches it. */
  errmsgs_range **link = &nv_errmsgs_list;
  while (*link && (*link)->last <= first) link = &(*link)->next;
  if (*link && (*link)->first <= last) {
    nv_no_flags_free(range);
    return 1;
  }
  range->next = *link;
  *link = range;
  return 0;
}

const char **nv_error_unregister(int first, int last) {
  for (errmsgs_range **link = &nv_errmsgs_list; *link; link = &(*link)->next) {
    errmsgs_range *range = *link;
    if (range->first != first || range->last != last) continue;
    /* The runtime's own table is static and must outlive every caller. */
    if (range == &nv_errmsgs_globerrs) return nullptr;
    const char **formats = range->formats;
    *link = range->next;
    nv_no_flags_free(range);
    return formats;
  }
  return nullptr;
}

void nv_error_unregister_all(void) {
  for (errmsgs_range *range = nv_errmsgs_list; range;) {
    errmsgs_range *next = range->next;
    if (range != &nv_errmsgs_globerrs) nv_no_flags_free(range);
    range = next;
  }
  nv_errmsgs_globerrs.next = nullptr;
  nv_errmsgs_list = &nv_errmsgs_globerrs;
}

void nv_message_no_curses(unsigned int /*code*/, const char *text, uint32_t msg_flags) {
  std::fflush(stdout);
  if (msg_flags & NV_MSG_BELL) std::fputc(BELL, stderr);
  if (nv_progname) {
    std::fputs(nv_progname, stderr);
    std::fputs(": ", stderr);
  }
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void wait_for_free_space(const char *filename, int errors) {
  if (errors == 0)
    nv_error(EE_DISK_FULL, NV_MSG_DISK_FULL, filename, nv_errno(), DISK_FULL_RETRY_SECONDS);
  if (errors % DISK_FULL_REPRINT_EVERY == 0)
    nv_printf_error(EE_DISK_FULL, "Retry in %d secs. Message reprinted in %d secs",
                    NV_MSG_DISK_FULL, DISK_FULL_RETRY_SECONDS, DISK_FULL_REPRINT_SECONDS);
  sleep(DISK_FULL_RETRY_SECONDS);
}
