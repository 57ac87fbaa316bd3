/*
  sql_text.h - the one builder of the SQL text the driver writes itself:
  catalog queries and the statements of positioned operations.  Names and
  values go in through the escaper of sql_escape.cc, in the connection's
  character set and escape mode.
*/
#ifndef NV_DRIVER_SQL_TEXT_H
#define NV_DRIVER_SQL_TEXT_H

#include <cstddef>
#include <string_view>

#include "driver/handle.h"

/* A growing statement text.  Appending never fails visibly: a text that
   could not grow, or that was handed a name it cannot write safely, is
   marked, and every later append does nothing, so a builder checks ok()
   once at the end.  A failed text has length 0. */
class SqlText {
 public:
  /* Escapes by the connection's character set and escape mode. */
  explicit SqlText(const NorvikHandle *handle);
  explicit SqlText(const Stmt *stmt);
  ~SqlText();
  SqlText(const SqlText &) = delete;
  SqlText &operator=(const SqlText &) = delete;

  SqlText &add(std::string_view text);
  /* A name that is not well formed in the connection's character set
     cannot be written safely and fails the text (refused()). */
  /* The name as the inside of a string literal, so a quote or backslash
     cannot end the literal (LIKE wildcards stay wildcards). */
  SqlText &add_escaped(const char *name, size_t length);
  /* The name as the inside of a LIKE literal that matches only itself:
     escaped for LIKE (%, _ and \), then for the string. */
  SqlText &add_literal_pattern(const char *name, size_t length);
  /* After the literal of a LIKE pattern: the clause that makes the
     backslash its escape character where the session would give it none
     (NO_BACKSLASH_ESCAPES), written as a literal read under that mode;
     nothing where the backslash escapes already. */
  SqlText &like_escape();
  /* The name in backquotes with every backquote inside it doubled; the
     second form takes a NUL-terminated name (null: the empty name). */
  SqlText &name(const char *name, size_t length);
  SqlText &name(const char *text);

  bool ok() const { return ok_; }
  /* A name was not well formed in the connection's character set. */
  bool refused() const { return refused_; }
  const char *text() const { return text_.text; }
  size_t length() const { return ok_ ? text_.length : 0; }
  bool ends_with(std::string_view text) const;
  /* Drops the last `count` bytes. */
  void drop(size_t count);
  /* Drops the text after the first `length` bytes. */
  void truncate(size_t length);

 private:
  SqlText &escaped(const char *name, size_t length, NvEscapeMode mode);
  const NorvikHandle *handle_;
  dynamic_string text_{};
  bool ok_;
  bool refused_ = false;
};

#endif /* NV_DRIVER_SQL_TEXT_H */
