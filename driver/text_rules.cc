/*
  text_rules.cc - the text rules: 8-bit and wide output copies with their
  length and truncation rules, the SQLSTATE copies, the output rule's
  diagnostics, and the input holders that convert a caller's text for a
  worker.

  When the application and connection character sets are the same (the
  usual case of an 8-bit connection) no copy is made on either way.
*/
#include "driver/text_rules.h"

#include <algorithm>
#include <cstring>

#include "driver/diag.h"
#include "driver/process.h"

namespace {

// True only when both sets are known and their numbers differ, so a null set on either side means
// the text is used as it is.
bool differ(const charset_info *a, const charset_info *b) {
  return a && b && a->number != b->number;
}

// Clamps a negative length to zero, so a wide buffer with no room writes nothing and any text then
// counts as cut.
SQLLEN room_of(SQLLEN length) { return length > 0 ? length : 0; }

}  // namespace

// Tries the connection's set first, then the cached utf8 set, then a lookup by name.
const charset_info *nvodbc_wide_charset(const Dbc *dbc) {
  if (dbc && dbc->cxn_charset) return dbc->cxn_charset;
  if (utf8_charset_info) return utf8_charset_info;
  return get_charset_by_csname("utf8", CS_PRIMARY, 0);
}

TextOut ansi_text_out(const Dbc *dbc, const char *text, SQLCHAR *buffer, SQLLEN buffer_length) {
  if (!text) text = "";
  nv_heap_ptr<SQLCHAR> copy;
  const char *from = text;
  SQLLEN full;
  // SQL_NTS makes the conversion measure the text to its NUL; the converted length comes back in
  // `length`, and a negative one means out of memory, so nothing is written.
  if (dbc && differ(dbc->cxn_charset, dbc->ansi_charset)) {
    SQLINTEGER length = SQL_NTS;
    copy.reset(sqlchar_as_sqlchar(dbc->cxn_charset, dbc->ansi_charset,
                               reinterpret_cast<const SQLCHAR *>(text), &length, nullptr));
    if (length < 0) return {0, false, true};
    from = reinterpret_cast<const char *>(copy.get());
    full = length;
  } else {
    full = static_cast<SQLLEN>(std::strlen(text));
  }
  // A buffer of one byte or less gets nothing, not even a NUL. With full 10 and buffer_length 4,
  // three bytes and a NUL are copied.
  if (buffer && buffer_length > 1) {
    SQLLEN n = std::min(full, buffer_length - 1);
    std::memcpy(buffer, from, static_cast<size_t>(n));
    buffer[n] = 0;
  }
  // A text exactly buffer_length long counts as cut, because the NUL needs the last byte.
  return {full, full >= buffer_length, false};
}

namespace {

/* UTF-16 copy of a text in c, its length in units, or -1 out of memory. */
SQLINTEGER to_wide(const Dbc *dbc, const char *text, nv_heap_ptr<SQLWCHAR> &copy) {
  SQLINTEGER length = SQL_NTS;
  copy.reset(sqlchar_as_sqlwchar(nvodbc_wide_charset(dbc),
                                reinterpret_cast<const SQLCHAR *>(text), &length, nullptr));
  return length;
}

TextOut wide_copy(const Dbc *dbc, const char *text, SQLWCHAR *buffer, SQLLEN room, SQLLEN scale) {
  nv_heap_ptr<SQLWCHAR> copy;
  SQLINTEGER n = to_wide(dbc, text ? text : "", copy);
  if (n < 0) return {0, false, true};
  // With room 1, k is 0 and only the NUL is written.
  if (buffer && room >= 1) {
    SQLLEN k = std::min<SQLLEN>(n, room - 1);
    if (k > 0) std::memcpy(buffer, copy.get(), static_cast<size_t>(k) * sizeof(SQLWCHAR));
    buffer[k] = 0;
  }
  // The reported length is n times scale, so in the bytes form 5 characters report 5 *
  // sizeof(SQLWCHAR).
  return {static_cast<SQLLEN>(n) * scale, n >= room, false};
}

}  // namespace

TextOut wide_text_out(const Dbc *dbc, const char *text, SQLWCHAR *buffer, SQLLEN room) {
  return wide_copy(dbc, text, buffer, room_of(room), 1);
}

TextOut wide_text_out_bytes(const Dbc *dbc, const char *text, SQLWCHAR *buffer,
                            SQLLEN buffer_bytes) {
  // Bytes are halved into characters: buffer_bytes 11 gives room 5, which is four characters and a
  // NUL.
  return wide_copy(dbc, text, buffer, room_of(buffer_bytes) / 2,
                   static_cast<SQLLEN>(sizeof(SQLWCHAR)));
}

void ansi_sqlstate_out(const Dbc *dbc, const char *state, SQLCHAR *out) {
  if (ansi_text_out(dbc, state, out, NVODBC_SQLSTATE_SIZE).failed)
    std::memcpy(out, "00000", NVODBC_SQLSTATE_SIZE);
}

void wide_sqlstate_out(const Dbc *dbc, const char *state, SQLWCHAR *out) {
  if (wide_text_out(dbc, state, out, NVODBC_SQLSTATE_SIZE).failed) {
    for (int i = 0; i < 5; ++i) out[i] = '0';
    out[5] = 0;
  }
}

SQLRETURN nvodbc_output_result(SQLSMALLINT type, SQLHANDLE handle, const TextOut &out,
                               SQLRETURN rc) {
  // Out of memory is checked before a cut, so a failed copy records HY001 and never 01004.
  if (out.failed) return set_handle_error(type, handle, NVERR_HY001, nullptr, 0);
  if (out.cut) return set_handle_error(type, handle, NVERR_01004, nullptr, 0);
  return rc;
}

AnsiTextIn::AnsiTextIn(const Dbc *dbc, SQLCHAR *text, SQLINTEGER length) : text_(text) {
  length_ = length;
  // On passthrough, length_ keeps the caller's value, SQL_NTS included.
  if (!text || !dbc || !differ(dbc->ansi_charset, dbc->cxn_charset)) return;
  SQLCHAR *copy = sqlchar_as_sqlchar(dbc->ansi_charset, dbc->cxn_charset, text, &length, &errors_);
  take(copy, length);
  text_ = copy_.get();
}

WideTextIn::WideTextIn(const Dbc *dbc, const SQLWCHAR *text, SQLINTEGER length) {
  if (!text) return;
  // The surrogate check runs before any conversion, so a malformed text stays null with length 0.
  if (!sqlwchar_well_formed(text, length)) {
    malformed_ = true;
    errors_ = 1;
    return;
  }
  SQLCHAR *copy = sqlwchar_as_sqlchar(nvodbc_wide_charset(dbc), text, &length, &errors_);
  take(copy, length);
}
