// Shared by the client handle tests: a handle set up by norvik_init and
// freed with its options, and a field of the handle or its options by
// name, as text, so that tables of cases can say what a handle holds.
#ifndef NV_TESTS_CLIENT_HANDLE_FIELDS_H
#define NV_TESTS_CLIENT_HANDLE_FIELDS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "client/norvik.h"

// Owns a caller-supplied handle for one test: ok records whether norvik_init returned that same
// handle, and the destructor frees its options whether or not ok is true. Copies are deleted so
// the options are freed by only one holder.
struct InitHandle {
  // Value-initialized, so the handle starts zeroed before norvik_init writes to it.
  NorvikHandle handle{};
  bool ok;
  InitHandle() : ok(norvik_init(&handle) == &handle) {}
  ~InitHandle() { norvik_close_free_options(&handle); }
  InitHandle(const InitHandle &) = delete;
  InitHandle &operator=(const InitHandle &) = delete;
};

// Lets a null C string take part in text comparisons as the literal "(null)", which is how case
// tables write an unset field.
inline std::string text_or_null(const char *text) { return text ? text : "(null)"; }

// Lowercase hex with no padding, e.g. 32 gives "0x20" and 0 gives "0x0". The 24 bytes hold "0x",
// up to 16 digits and the terminator.
inline std::string hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
  return buf;
}

// Joins the stored init statements with "|", e.g. "SET a=1" then "SET b=2" gives "SET a=1|SET
// b=2". A missing list gives "(null)", while a list with count 0 gives "".
inline std::string init_commands(const NorvikOptions &o) {
  if (!o.init_commands) return "(null)";
  std::string joined;
  // The list's buffer is read as an array of count C-string pointers, in the order the statements
  // were added.
  auto **commands = reinterpret_cast<char **>(o.init_commands->buffer);
  for (uint32_t i = 0; i < o.init_commands->count; i++)
    joined += (i ? "|" : "") + std::string(commands[i]);
  return joined;
}

// The named field as text; numbers in decimal, client_flag in hex.
inline std::string handle_field(const NorvikHandle &h, const std::string &name) {
  using Getter = std::function<std::string(const NorvikHandle &)>;
  // num and text turn a pointer to a NorvikOptions member into a Getter. num prints through
  // std::to_string and text through text_or_null, so each table entry below names only the member.
  auto num = [](auto member) {
    return Getter([member](const NorvikHandle &x) { return std::to_string(x.options.*member); });
  };
  auto text = [](auto member) {
    return Getter([member](const NorvikHandle &x) { return text_or_null(x.options.*member); });
  };
  // Static, so it is built on the first call and shared by every later lookup. client_flag,
  // init_commands and reconnect need their own lambdas; reconnect because it is read from the
  // handle itself rather than from its options.
  static const std::map<std::string, Getter> fields = {
      {"connect_timeout", num(&NorvikOptions::connect_timeout)},
      {"read_timeout", num(&NorvikOptions::read_timeout)},
      {"write_timeout", num(&NorvikOptions::write_timeout)},
      {"port", num(&NorvikOptions::port)},
      {"protocol", num(&NorvikOptions::protocol)},
      {"keepalive_idle", num(&NorvikOptions::keepalive_idle)},
      {"keepalive_interval", num(&NorvikOptions::keepalive_interval)},
      {"keepalive_count", num(&NorvikOptions::keepalive_count)},
      {"client_flag", [](const NorvikHandle &x) { return hex(x.options.client_flag); }},
      {"host", text(&NorvikOptions::host)},
      {"user", text(&NorvikOptions::user)},
      {"password", text(&NorvikOptions::password)},
      {"unix_socket", text(&NorvikOptions::unix_socket)},
      {"db", text(&NorvikOptions::db)},
      {"init_commands", [](const NorvikHandle &x) { return init_commands(x.options); }},
      {"cnf_file", text(&NorvikOptions::cnf_file)},
      {"cnf_group", text(&NorvikOptions::cnf_group)},
      {"charset_dir", text(&NorvikOptions::charset_dir)},
      {"charset_name", text(&NorvikOptions::charset_name)},
      {"ssl_key", text(&NorvikOptions::ssl_key)},
      {"ssl_cert", text(&NorvikOptions::ssl_cert)},
      {"ssl_ca", text(&NorvikOptions::ssl_ca)},
      {"ssl_capath", text(&NorvikOptions::ssl_capath)},
      {"ssl_cipher", text(&NorvikOptions::ssl_cipher)},
      {"max_allowed_packet", num(&NorvikOptions::max_allowed_packet)},
      {"compress", num(&NorvikOptions::compress)},
      {"extra_flag", num(&NorvikOptions::extra_flag)},
      {"keepalive", num(&NorvikOptions::keepalive)},
      {"methods_to_use", num(&NorvikOptions::methods_to_use)},
      {"client_ip", text(&NorvikOptions::client_ip)},
      {"secure_auth", num(&NorvikOptions::secure_auth)},
      {"report_data_truncation", num(&NorvikOptions::report_data_truncation)},
      {"reconnect", [](const NorvikHandle &x) { return std::to_string(x.reconnect); }},
  };
  // An unknown name records a non-fatal test failure and yields "", so a misspelt field in a case
  // table fails that case instead of stopping the run.
  auto it = fields.find(name);
  if (it == fields.end()) {
    ADD_FAILURE() << "no field " << name;
    return "";
  }
  return it->second(h);
}

#endif
