/*
  sql_text.cc - the builder of the SQL text the driver writes itself (see
  sql_text.h).  Every name and value goes through nvodbc_dynstr_escaped,
  the one escaper of driver-built SQL.
*/
#include "driver/sql_text.h"

#include <cstring>

#include "driver/sql_escape.h"

// Accumulates driver-built SQL in a dynamic string that starts at 1024 bytes and grows by 1024,
// and the text is failed (ok_ false) when that set-up fails. Plain pieces are appended as given,
// while names and patterns go through escaped, which maps the escaper's result of 0, 1 or 2 onto
// ok_ and refused_. Once ok_ is false, every append, drop and truncate does nothing, so calls made
// after a failure are harmless.
SqlText::SqlText(const NorvikHandle *handle) : handle_(handle) {
  ok_ = !init_dynamic_string(&text_, "", 1024, 1024);
}

SqlText::SqlText(const Stmt *stmt) : SqlText(&stmt->dbc->handle) {}

SqlText::~SqlText() {
  if (text_.text) dynstr_free(&text_);
}

SqlText &SqlText::add(std::string_view text) {
  if (ok_ && dynstr_append_mem(&text_, text.data(), text.size())) ok_ = false;
  return *this;
}

SqlText &SqlText::escaped(const char *name, size_t length, NvEscapeMode mode) {
  // An empty name skips the escaper, so name("", 0) writes just two backquotes.
  if (!ok_ || !length) return *this;
  switch (nvodbc_dynstr_escaped(&text_, handle_, name, length, mode)) {
    case 0: break;
    // A refusal also fails the text, so ok() alone is enough to detect it.
    case 2: refused_ = true; [[fallthrough]];
    default: ok_ = false; break;
  }
  return *this;
}

SqlText &SqlText::add_escaped(const char *name, size_t length) {
  return escaped(name, length, NvEscapeMode::string);
}

SqlText &SqlText::add_literal_pattern(const char *name, size_t length) {
  return escaped(name, length, NvEscapeMode::like);
}

SqlText &SqlText::like_escape() {
  if (nvodbc_backslash_escapes(handle_)) return *this;
  return add(" ESCAPE '").add_escaped("\\", 1).add("'");
}

SqlText &SqlText::name(const char *name, size_t length) {
  return add("`").escaped(name, length, NvEscapeMode::identifier).add("`");
}

SqlText &SqlText::name(const char *text) {
  return text ? name(text, std::strlen(text)) : name("", 0);
}

bool SqlText::ends_with(std::string_view text) const {
  return ok_ && text_.length >= text.size() &&
         std::memcmp(text_.text + text_.length - text.size(), text.data(), text.size()) == 0;
}

void SqlText::drop(size_t count) {
  if (ok_) dynstr_trunc(&text_, count);
}

void SqlText::truncate(size_t length) {
  // The surplus is removed from the end: a text of length 10 cut to 7 loses 3 bytes, and a length
  // of 10 or more leaves it whole.
  if (ok_ && length < text_.length) dynstr_trunc(&text_, text_.length - length);
}
