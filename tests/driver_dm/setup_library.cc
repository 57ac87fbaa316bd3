// A setup library for the driver-manager tests: the driver loads it to
// prompt for connection settings.  Driver_Prompt shows no dialog; the
// test chooses its answer through the environment:
//
//   NVTEST_PROMPT_ANSWER  "cancel" (the user cancelled), or the
//                         connection string the user "entered" (ASCII)
//   NVTEST_PROMPT_LOG     a file to which each call appends its completion
//                         mode, a tab, the input string and a line feed
//
// Built without NVTEST_PROMPT it exports no Driver_Prompt, as a broken
// setup library would.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef NVTEST_PROMPT
extern "C" __attribute__((visibility("default"))) int Driver_Prompt(
    SQLHWND, SQLWCHAR *in, SQLUSMALLINT completion, SQLWCHAR *out, SQLSMALLINT out_max,
    SQLSMALLINT *out_length) {
  if (const char *log_path = std::getenv("NVTEST_PROMPT_LOG")) {
    std::string line = std::to_string(completion) + "\t";
    for (const SQLWCHAR *p = in; p && *p; ++p) line += *p < 0x80 ? static_cast<char>(*p) : '?';
    if (FILE *log = std::fopen(log_path, "a")) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fclose(log);
    }
  }
  const char *answer = std::getenv("NVTEST_PROMPT_ANSWER");
  if (answer == nullptr || std::strcmp(answer, "cancel") == 0) return 0;
  const size_t length = std::strlen(answer);
  if (out && out_max > 0) {
    size_t n = length < static_cast<size_t>(out_max - 1) ? length : static_cast<size_t>(out_max - 1);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(answer[i]);
    out[n] = 0;
  }
  if (out_length) *out_length = static_cast<SQLSMALLINT>(length);
  return 1;
}
#else
extern "C" __attribute__((visibility("default"))) int nvtest_setup_without_prompt(void) { return 0; }
#endif
