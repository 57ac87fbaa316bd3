/*
  text_rules.h - the text rules: how text crosses between the
  application, the connection and UTF-16.  On the way out, the 8-bit and
  wide copies into a caller's buffer with their length and truncation
  rules, the SQLSTATE copies, and the output rules that record "01004"
  or "HY001" on the handle; on the way in, the holders that convert a
  caller's text for a worker (AnsiTextIn, WideTextIn).

  The exports and the workers that read or return text (attributes,
  diagnostics, prepare) use these; text_rules.cc holds their bodies.
*/
#ifndef NV_DRIVER_TEXT_RULES_H
#define NV_DRIVER_TEXT_RULES_H

#include "driver/handle.h"

/* The character set of wide conversions on a connection: its connection
   character set, utf8 before there is one. */
const charset_info *nvodbc_wide_charset(const Dbc *dbc);

/* What an output copy did: the full length of the text in the unit the
   caller's length cell counts, whether it was cut to the buffer, and
   whether a conversion ran out of memory (nothing written then). */
struct TextOut {
  SQLLEN length;
  bool cut;
  bool failed;
};

/* 8-bit output of a text in the connection character set c: converted to
   the application character set a when the connection knows both and they
   differ, else copied as it is.  A buffer of more than one byte receives
   at most buffer_length - 1 bytes and a NUL; the text counts as cut when
   its length is at least buffer_length. */
TextOut ansi_text_out(const Dbc *dbc, const char *text, SQLCHAR *buffer, SQLLEN buffer_length);
/* Wide output, converted from c (utf8 without a connection or before its
   first connect).  Room in characters: a buffer with room receives at most
   room - 1 characters and a NUL; cut when the text has room characters or
   more; the length counts characters. */
TextOut wide_text_out(const Dbc *dbc, const char *text, SQLWCHAR *buffer, SQLLEN room);
/* The same with the buffer measured in bytes: room is buffer_bytes / 2
   and the length counts bytes. */
TextOut wide_text_out_bytes(const Dbc *dbc, const char *text, SQLWCHAR *buffer,
                            SQLLEN buffer_bytes);
/* A SQLSTATE into a six-unit buffer, converted like the message; "00000"
   when the conversion fails. */
void ansi_sqlstate_out(const Dbc *dbc, const char *state, SQLCHAR *out);
void wide_sqlstate_out(const Dbc *dbc, const char *state, SQLWCHAR *out);

/* The output rule of the information, attribute and describe functions:
   the copy above, then "01004" recorded on the given handle and
   SQL_SUCCESS_WITH_INFO when the text was cut, "HY001" when a conversion
   ran out of memory, else the worker's result rc.  (Reading diagnostics
   uses the copies directly: it never records one.) */
SQLRETURN nvodbc_output_result(SQLSMALLINT type, SQLHANDLE handle, const TextOut &out,
                               SQLRETURN rc);

template <class Len>
SQLRETURN ansi_output_rule(SQLSMALLINT type, SQLHANDLE handle, const char *text,
                           SQLPOINTER buffer, SQLLEN buffer_length, Len *length_cell,
                           SQLRETURN rc) {
  TextOut out = ansi_text_out(nvodbc_handle_dbc(type, handle), text,
                              static_cast<SQLCHAR *>(buffer), buffer_length);
  if (length_cell && !out.failed) *length_cell = static_cast<Len>(out.length);
  return nvodbc_output_result(type, handle, out, rc);
}

enum class WideUnits { characters, bytes };

template <class Len>
SQLRETURN wide_output_rule(SQLSMALLINT type, SQLHANDLE handle, const char *text,
                           SQLPOINTER buffer, SQLLEN buffer_length, WideUnits units,
                           Len *length_cell, SQLRETURN rc) {
  const Dbc *dbc = nvodbc_handle_dbc(type, handle);
  auto *wide = static_cast<SQLWCHAR *>(buffer);
  TextOut out = units == WideUnits::bytes ? wide_text_out_bytes(dbc, text, wide, buffer_length)
                                          : wide_text_out(dbc, text, wide, buffer_length);
  if (length_cell && !out.failed) *length_cell = static_cast<Len>(out.length);
  return nvodbc_output_result(type, handle, out, rc);
}

/* A converted copy of a caller's text for a worker: NUL-terminated, with
   its byte length, freed by the holder unless a worker takes it
   (release). */
class TextCopy {
 public:
  TextCopy() = default;
  TextCopy(const TextCopy &) = delete;
  TextCopy &operator=(const TextCopy &) = delete;

  SQLINTEGER length() const { return length_; }
  /* Characters that were replaced by "?". */
  uint32_t errors() const { return errors_; }
  bool out_of_memory() const { return out_of_memory_; }
  /* The wide text had an unpaired surrogate: nothing was converted (and
     errors() counts it), so that no part of the text is used. */
  bool malformed() const { return malformed_; }
  /* Hands the copy (null when none was made) to the caller. */
  SQLCHAR *release() { return copy_.release(); }

 protected:
  /* Takes a conversion's result; a length of -1 means out of memory. */
  void take(SQLCHAR *copy, SQLINTEGER length) {
    copy_.reset(copy);
    out_of_memory_ = length < 0;
    length_ = out_of_memory_ ? 0 : length;
  }
  nv_heap_ptr<SQLCHAR> copy_;
  SQLINTEGER length_ = 0;
  uint32_t errors_ = 0;
  bool out_of_memory_ = false;
  bool malformed_ = false;
};

/* The input rule of the 8-bit functions: text in the application
   character set a, for a worker that takes the connection character set
   c.  When the connection does not know both or they are the same, the
   caller's text and length pass through unchanged (length SQL_NTS
   included); otherwise the worker gets a converted copy. */
class AnsiTextIn : public TextCopy {
 public:
  AnsiTextIn(const Dbc *dbc, SQLCHAR *text, SQLINTEGER length);
  SQLCHAR *text() const { return text_; }
  bool converted() const { return copy_ != nullptr; }

 private:
  SQLCHAR *text_;
};

/* The input rule of the wide functions: UTF-16 text converted to c (utf8
   without a connection or before its first connect); a null text stays
   null with length 0.  Text with an unpaired surrogate is not converted
   at all (malformed()): its users refuse it as a conversion error. */
class WideTextIn : public TextCopy {
 public:
  WideTextIn(const Dbc *dbc, const SQLWCHAR *text, SQLINTEGER length);
  SQLCHAR *text() const { return copy_.get(); }
};

#endif /* NV_DRIVER_TEXT_RULES_H */
