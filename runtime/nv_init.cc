/*
  nv_init - starting and ending the runtime.

  The runtime has no constructor: the driver and the client library call
  nv_init at their first use.  It sets the creation masks, the global locks
  and the calling thread's record, the home directory for "~" expansion and
  the UMASK / UMASK_DIR settings.  nv_end undoes it; nothing in the product
  calls it, so in practice the runtime lives as long as the process.
*/
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charsets/nv_ctype.h"
#include "runtime/nvsys.h"

bool nv_init_done;
char *home_dir;

namespace {

char home_dir_buff[NV_HOME_DIR_SIZE];

/* A creation mode from the environment: octal when written with a leading
   zero, decimal otherwise.  Unparsable or out-of-range text counts as 0,
   so the caller's minimum bits alone remain. */
int mode_from_env(const char *text) {
  while (nv_latin1_isspace(static_cast<unsigned char>(*text))) text++;
  int64_t value = 0;
  str2int(text, *text == '0' ? 8 : 10, 0, INT32_MAX, &value);
  return static_cast<int>(value);
}

void print_usage(void) {
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage)) return;
  auto seconds = [](const timeval &tv) {
    return (tv.tv_sec * 100.0 + tv.tv_usec / 10000) / 100.0;
  };
  std::fprintf(stderr,
               "\nUser time %.2f, System time %.2f\n"
               "Maximum resident set size %ld, Integral resident set size %ld\n"
               "Non-physical pagefaults %ld, Physical pagefaults %ld, Swaps %ld\n"
               "Blocks in %ld out %ld, Messages in %ld out %ld, Signals %ld\n"
               "Voluntary context switches %ld, Involuntary context switches %ld\n",
               seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss,
               usage.ru_idrss, usage.ru_minflt, usage.ru_majflt, usage.ru_nswap,
               usage.ru_inblock, usage.ru_oublock, usage.ru_msgsnd, usage.ru_msgrcv,
               usage.ru_nsignals, usage.ru_nvcsw, usage.ru_nivcsw);
}

}  // namespace

int nv_init(void) {
  if (nv_init_done) return 0;
  nv_init_done = true;
  nv_umask = 0660;
  nv_umask_dir = 0700;
  if (nv_thread_global_init()) {
    /* Not started: the next call must try again rather than report a
       runtime without locks or thread record as ready. */
    nv_init_done = false;
    return 1;
  }
  if (home_dir) return 0;
  /* A HOME that does not fit is left unused: a cut-off path would name
     some other directory. */
  const char *home = std::getenv("HOME");
  if (home && std::strlen(home) < sizeof home_dir_buff) {
    intern_filename(home_dir_buff, home);
    home_dir = home_dir_buff;
  }
  if (const char *text = std::getenv("UMASK")) nv_umask = mode_from_env(text) | 0600;
  if (const char *text = std::getenv("UMASK_DIR"))
    nv_umask_dir = mode_from_env(text) | 0700;
  return 0;
}

void nv_end(nv_flags flags) {
  if (!nv_init_done) return;
  if ((flags & NV_END_CHECK_OPEN_FILES) && (nv_file_opened || nv_stream_opened)) {
    char text[NV_ERRMSG_SIZE];
    nv_snprintf(text, sizeof text, globerrs[EE_OPEN_WARNING - 1],
                static_cast<int>(nv_file_opened), static_cast<int>(nv_stream_opened));
    nv_message_no_curses(EE_OPEN_WARNING, text, NV_MSG_BELL);
  }
  free_charsets();
  nv_error_unregister_all();
  nv_once_free();
  nv_thread_destroy_mutex();
  if (flags & NV_END_PRINT_USAGE) print_usage();
  nv_thread_end();
  nv_thread_global_end();
  nv_init_done = false;
}
