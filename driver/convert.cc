/*
  convert.cc - result values into the application's C types.

  One column value, as the server sent it (text, or raw bytes for BIT
  columns), into the C type the application asked for: numbers, dates,
  times and timestamps parsed from the text, character data re-encoded
  into the application character set or UTF-16, binary data as bytes or
  hexadecimal, and the piecewise reading of long values over repeated
  SQLGetData calls (the statement's GetDataState).  Reading rows, and the
  fetch and SQLGetData workers that call sql_get_data, are in results.cc.

  Nothing here allocates: numbers are parsed in place from the row's
  text, a character that does not fit at the end of a piece waits in
  GetDataState, and the rewritten form of a compact TIMESTAMP is kept
  there too.  Numbers are read in the "C" form by the locale-free readers
  of numeric.h, so the process locale never matters and is never
  switched here.
*/
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "driver/column_types.h"
#include "driver/convert.h"
#include "driver/datetime_text.h"
#include "driver/desc.h"
#include "driver/diag.h"
#include "driver/internal_statements.h"
#include "driver/numeric.h"

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_c_space(char c) { return nvodbc_is_c_space(c); }

bool all_digits(const char *text, size_t length) {
  return std::all_of(text, text + length, is_digit);
}

/* ------------------------------------------------------------------------
   Diagnostics
   ------------------------------------------------------------------------ */

constexpr char kDecodeFailure[] =
    "Unknown failure when converting character from server character set.";
constexpr char kEncodeFailure[] =
    "Unknown failure when converting character to result character set.";

SQLRETURN set_warning(Stmt *stmt, const char *state, const char *message) {
  nvodbc_set_stmt_error(stmt, state, message, 0);
  stmt->error.retcode = SQL_SUCCESS_WITH_INFO;
  return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN truncated(Stmt *stmt) { return set_error(stmt, NVERR_01004, nullptr, 0); }

constexpr char kInvalidCharacterValue[] = "Invalid character value for cast specification";

SQLRETURN characters_replaced(Stmt *stmt) { return set_warning(stmt, "22018", kInvalidCharacterValue); }

/* A text read as a number or a date that holds none. */
SQLRETURN invalid_value(Stmt *stmt, const char *message = kInvalidCharacterValue) {
  return nvodbc_set_stmt_error(stmt, "22018", message, 0);
}

SQLRETURN out_of_range(Stmt *stmt) {
  return nvodbc_set_stmt_error(stmt, "22003", "Numeric value out of range", 0);
}

/* A value that reads as NULL needs somewhere to say so. */
SQLRETURN null_value(Stmt *stmt, SQLLEN *length) {
  if (!length) {
    return nvodbc_set_stmt_error(stmt, "22002", "Indicator variable required but not supplied", 0);
  }
  *length = SQL_NULL_DATA;
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Piecewise position
   ------------------------------------------------------------------------ */

constexpr uint64_t kUnknown = ~uint64_t{0};

uint64_t source_limit(const Stmt *stmt, uint64_t length) {
  const uint64_t max = stmt->options.max_length;
  return max && max < length ? max : length;
}

/* The saved position when it lies within [text, text + length]; null
   otherwise (the column was read before through another form of its
   text, so nothing of this one is left). */
char *position_in(char *position, char *text, uint64_t length) {
  const auto at = reinterpret_cast<uintptr_t>(position);
  const auto start = reinterpret_cast<uintptr_t>(text);
  return at >= start && at - start <= length ? position : nullptr;
}

/* One piece of a byte copy with room for `room` bytes.  `deliver` is
   false for a call that only asks for the length: it changes nothing. */
SQLRETURN copy_bytes(Stmt *stmt, SQLCHAR *target, SQLLEN room, bool deliver, SQLLEN *length,
                     char *source, SQLULEN source_length, uint64_t *copied) {
  GetDataState &gd = stmt->getdata;
  uint64_t available = source_limit(stmt, source_length);
  char *from = source;
  if (gd.source) {
    from = position_in(gd.source, source, available);
    if (!from || from == source + available) return SQL_NO_DATA;
    available -= static_cast<uint64_t>(from - source);
  }
  uint64_t n = 0;
  if (deliver) {
    n = room > 0 ? std::min(static_cast<uint64_t>(room), available) : 0;
    if (n) std::memcpy(target, from, n);
    gd.source = from + n;
  }
  *copied = n;
  if (length) *length = static_cast<SQLLEN>(available);
  if (room < 0 || static_cast<uint64_t>(room) < available) return truncated(stmt);
  return SQL_SUCCESS;
}

/* ------------------------------------------------------------------------
   Character conversion
   ------------------------------------------------------------------------ */

/* Reads the characters of a column value in its character set. */
struct Decoder {
  const charset_info *cs;
  const uint8_t *end;
  bool cut; /* SQL_ATTR_MAX_LENGTH ends the text early, maybe inside a character */

  enum Result { character, replaced, finished, failed };

  /* The character at *pos, or "?" in place of bytes that do not decode;
     advances *pos. */
  Result next(const uint8_t **pos, nv_wc_t *wc) const {
    const uint8_t *at = *pos;
    const int r = cs->cset->mb_wc(cs, wc, at, end);
    if (r > 0) {
      *pos = at + r;
      return character;
    }
    if (r == CS_ILLEGAL_SEQUENCE) {
      *pos = at + 1;
    } else if (r <= CS_NEED_MORE_INPUT && r >= CS_NEED_MORE_INPUT5) {
      /* A character cut by the length limit is not part of the value
         delivered; one cut by the end of the value itself is bad data. */
      *pos = end;
      if (cut) return finished;
    } else if (r < 0 && r >= -5) {
      /* A well-formed sequence of -r bytes without a Unicode mapping. */
      *pos = at + std::min<size_t>(static_cast<size_t>(-r), static_cast<size_t>(end - at));
    } else {
      return failed;
    }
    *wc = '?';
    return replaced;
  }
};

/* The longest encoding of one character that a piece can leave waiting. */
constexpr size_t kPartialRoom = sizeof(GetDataState::partial);

/* Into the application character set. */
struct AnsiEncoder {
  using Unit = SQLCHAR;
  static constexpr bool kAsciiRuns = false;
  const charset_info *cs;
  int operator()(nv_wc_t wc, Unit *out) const {
    const int n = cs->cset->wc_mb(cs, wc, out, out + kPartialRoom);
    return n > 0 ? n : 0;
  }
};

/* Into UTF-16. */
struct WideEncoder {
  using Unit = SQLWCHAR;
  /* An ASCII character is one unit of the same value. */
  static constexpr bool kAsciiRuns = true;
  int operator()(nv_wc_t wc, Unit *out) const {
    if (wc > 0x10FFFF || (wc >= 0xD800 && wc <= 0xDFFF)) return 0;
    return utf32toutf16(static_cast<UTF32>(wc), out);
  }
};

/* Whether every byte 0x00-0x7F at the start of a character decodes, in
   the character set, as one character of the same code point: then a run
   of such bytes converts without the decoder.  Worked out once per set by
   asking its decoder, and remembered (with the descriptor, so that a set
   loaded again is asked again). */
bool probe_ascii_identity(const charset_info *cs) {
  for (unsigned b = 0; b < 0x80; ++b) {
    const uint8_t alone[1] = {static_cast<uint8_t>(b)};
    const uint8_t followed[4] = {static_cast<uint8_t>(b), 'A', 'A', 'A'};
    nv_wc_t wc = ~nv_wc_t{0};
    if (cs->cset->mb_wc(cs, &wc, alone, alone + 1) != 1 || wc != b) return false;
    wc = ~nv_wc_t{0};
    if (cs->cset->mb_wc(cs, &wc, followed, followed + 4) != 1 || wc != b) return false;
  }
  return true;
}

bool ascii_identity(const charset_info *cs) {
  /* Each slot holds a descriptor's address with its answer in the low
     bit; descriptors are aligned, so the bit is free. */
  static std::atomic<uintptr_t> known[256];
  static_assert(alignof(charset_info) >= 2);
  const auto address = reinterpret_cast<uintptr_t>(cs);
  std::atomic<uintptr_t> &slot = known[cs->number % 256];
  const uintptr_t seen = slot.load(std::memory_order_relaxed);
  if ((seen & ~uintptr_t{1}) == address) return (seen & 1) != 0;
  const bool identity = probe_ascii_identity(cs);
  slot.store(address | (identity ? 1 : 0), std::memory_order_relaxed);
  return identity;
}

/* The length of the run of ASCII bytes at pos, at most `most`. */
size_t ascii_run(const uint8_t *pos, size_t most) {
  size_t n = 0;
#ifdef __SSE2__
  for (; n + 16 <= most; n += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pos + n));
    if (_mm_movemask_epi8(bytes)) break;
  }
#endif
  for (; n + 8 <= most; n += 8) {
    uint64_t word;
    std::memcpy(&word, pos + n, sizeof word);
    if (word & 0x8080808080808080u) break;
  }
  while (n < most && pos[n] < 0x80) ++n;
  return n;
}

/* Widens the run of ASCII bytes at from, at most `most` of them, into as
   many UTF-16 units at out (which need not be aligned); the run's length. */
size_t widen_ascii(const uint8_t *from, size_t most, unsigned char *out) {
  size_t n = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; n + 16 <= most; n += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + n));
    if (_mm_movemask_epi8(bytes)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * n), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * n + 16),
                     _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; n < most && from[n] < 0x80; ++n) {
    const SQLWCHAR unit = from[n];
    std::memcpy(out + n * sizeof unit, &unit, sizeof unit);
  }
  return n;
}

/* The next character of the value, encoded: its unit count; 0 at the end
   of the value; -1 (with the error set) when it cannot be converted at
   all.  *replaced tells that "?" stands in for it. */
template <class Encoder>
int next_encoded(Stmt *stmt, const Encoder &encode, const Decoder &decoder, const uint8_t **pos,
                 typename Encoder::Unit *out, bool *replaced) {
  if (*pos >= decoder.end) return 0;
  nv_wc_t wc = 0;
  const Decoder::Result r = decoder.next(pos, &wc);
  if (r == Decoder::finished) return 0;
  if (r == Decoder::failed) {
    set_error(stmt, NVERR_HY000, kDecodeFailure, 0);
    return -1;
  }
  *replaced = r == Decoder::replaced;
  int n = encode(wc, out);
  if (n > 0) return n;
  *replaced = true;
  n = encode('?', out);
  if (n > 0) return n;
  set_error(stmt, NVERR_HY000, kEncodeFailure, 0);
  return -1;
}

/* The units that the rest of the value from pos converts to; false with
   the error set when a character cannot be converted at all. */
template <class Encoder>
bool measure(Stmt *stmt, const Encoder &encode, const Decoder &decoder, const uint8_t *pos,
             uint64_t *units, bool ascii) {
  typename Encoder::Unit out[kPartialRoom + 1];
  for (;;) {
    if (ascii && pos < decoder.end) {
      const size_t run = ascii_run(pos, static_cast<size_t>(decoder.end - pos));
      pos += run;
      *units += run;
    }
    bool replaced = false;
    const int n = next_encoded(stmt, encode, decoder, &pos, out, &replaced);
    if (n < 0) return false;
    if (n == 0) return true;
    *units += static_cast<uint64_t>(n);
  }
}

/* One piece of a character conversion into a buffer of `capacity` units
   (one kept for the terminating 0).  The first piece also measures the
   whole converted length, so that every piece can report what is still
   to come. */
template <class Encoder>
SQLRETURN convert_piece(Stmt *stmt, const Encoder &encode, typename Encoder::Unit *target,
                        SQLLEN capacity, SQLLEN *length, const charset_info *from, char *source,
                        SQLULEN source_length) {
  using Unit = typename Encoder::Unit;
  constexpr uint64_t kUnitBytes = sizeof(Unit);
  GetDataState &gd = stmt->getdata;
  const bool first = gd.total_bytes == kUnknown;
  if (!first && gd.delivered_bytes >= gd.total_bytes) return SQL_NO_DATA;

  const uint64_t limit = source_limit(stmt, source_length);
  const auto *begin = reinterpret_cast<const uint8_t *>(source);
  const Decoder decoder{from, begin + limit, limit < source_length};
  const uint8_t *pos = begin;
  if (gd.source) {
    char *at = position_in(gd.source, source, limit);
    if (!at) return SQL_NO_DATA;
    pos = reinterpret_cast<const uint8_t *>(at);
  }
  /* Runs of ASCII are widened in one loop where the set allows it. */
  bool ascii = false;
  if constexpr (Encoder::kAsciiRuns) ascii = ascii_identity(from);

  SQLLEN scratch;
  if (!length) length = &scratch;
  if (!target || capacity <= 0) {
    if (first) {
      uint64_t units = 0;
      if (!measure(stmt, encode, decoder, pos, &units, ascii)) return SQL_ERROR;
      *length = static_cast<SQLLEN>(units * kUnitBytes);
    } else {
      *length = static_cast<SQLLEN>(gd.total_bytes - gd.delivered_bytes);
    }
    return truncated(stmt);
  }

  Unit *w = target;
  Unit *const room_end = target + (capacity - 1);
  uint64_t replaced_count = 0;

  /* What is left of a character cut at the end of the previous piece. */
  if (gd.partial_bytes > kPartialRoom || gd.partial_used > gd.partial_bytes) {
    gd.partial_bytes = gd.partial_used = 0;
  }
  if (const uint64_t waiting = (gd.partial_bytes - gd.partial_used) / kUnitBytes) {
    const size_t n = std::min<size_t>(waiting, static_cast<size_t>(room_end - w));
    std::memcpy(w, gd.partial + gd.partial_used, n * kUnitBytes);
    w += n;
    gd.partial_used += static_cast<uint32_t>(n * kUnitBytes);
  }
  if ((gd.partial_bytes - gd.partial_used) / kUnitBytes == 0)
    gd.partial_bytes = gd.partial_used = 0;
  bool full = w == room_end || gd.partial_bytes != 0;

  while (!full) {
    if constexpr (Encoder::kAsciiRuns) {
      if (ascii && pos < decoder.end) {
        const size_t room = static_cast<size_t>(room_end - w);
        const size_t run =
            widen_ascii(pos, std::min(room, static_cast<size_t>(decoder.end - pos)),
                        reinterpret_cast<unsigned char *>(w));
        pos += run;
        w += run;
        if (w == room_end) {
          full = true;
          break;
        }
      }
    }
    Unit out[kPartialRoom + 1];
    bool replaced = false;
    const int n = next_encoded(stmt, encode, decoder, &pos, out, &replaced);
    if (n < 0) return SQL_ERROR;
    if (n == 0) break;
    if (replaced) ++replaced_count;
    const size_t units = static_cast<size_t>(n);
    const size_t fit = std::min(units, static_cast<size_t>(room_end - w));
    std::memcpy(w, out, fit * kUnitBytes);
    w += fit;
    if (fit < units) {
      std::memcpy(gd.partial, out, units * kUnitBytes);
      gd.partial_bytes = static_cast<uint32_t>(units * kUnitBytes);
      gd.partial_used = static_cast<uint32_t>(fit * kUnitBytes);
    }
    full = w == room_end || fit < units;
  }
  const Unit terminator = 0;
  std::memcpy(w, &terminator, sizeof terminator); /* the target need not be aligned */
  gd.source = reinterpret_cast<char *>(const_cast<uint8_t *>(pos));

  const uint64_t written = static_cast<uint64_t>(w - target) * kUnitBytes;
  const uint64_t delivered_before = first ? 0 : gd.delivered_bytes;
  if (first) {
    uint64_t beyond = 0;
    if (full && !measure(stmt, encode, decoder, pos, &beyond, ascii)) return SQL_ERROR;
    gd.total_bytes = written + (gd.partial_bytes - gd.partial_used) + beyond * kUnitBytes;
  }
  gd.delivered_bytes = delivered_before + written;
  *length = static_cast<SQLLEN>(gd.total_bytes - delivered_before);

  SQLRETURN rc = SQL_SUCCESS;
  if (gd.delivered_bytes < gd.total_bytes) rc = truncated(stmt);
  if (replaced_count) rc = characters_replaced(stmt);
  return rc;
}

const charset_info *application_charset(const Stmt *stmt) {
  const charset_info *cs = stmt->dbc ? stmt->dbc->ansi_charset : nullptr;
  return cs ? cs : default_charset_info;
}

constexpr unsigned kBinaryCharset = 63;

/* The column's collation number: utf8_general_ci when it names none. */
unsigned column_charset(const NorvikField *field) {
  return field->charsetnr ? field->charsetnr : nv_charset_utf8mb3_general_ci.number;
}

/* The column's character set, or null with "07006" set. */
const charset_info *source_charset(Stmt *stmt, unsigned number) {
  const charset_info *cs = get_charset(number, 0);
  if (!cs) set_error(stmt, NVERR_07006, "Source character set not supported by client", 0);
  return cs;
}

}  // namespace

/* ------------------------------------------------------------------------
   Piecewise copies
   ------------------------------------------------------------------------ */

SQLRETURN copy_binary_result(Stmt *stmt, SQLCHAR *target, SQLLEN buffer_length, SQLLEN *length,
                             const NorvikField *, char *source, SQLULEN source_length) {
  uint64_t copied;
  return copy_bytes(stmt, target, buffer_length, target && buffer_length > 0, length, source,
                    source_length, &copied);
}

SQLRETURN copy_ansi_result(Stmt *stmt, SQLCHAR *target, SQLLEN buffer_length, SQLLEN *length,
                           const NorvikField *field, char *source, SQLULEN source_length) {
  const charset_info *to = application_charset(stmt);
  const unsigned number = column_charset(field);
  /* The same collation needs no conversion, and the bytes of a binary
     column have no characters to convert. */
  if (number == to->number || number == kBinaryCharset) {
    const bool deliver = target && buffer_length > 0;
    uint64_t copied = 0;
    const SQLRETURN rc = copy_bytes(stmt, target, buffer_length - 1, deliver, length, source,
                                    source_length, &copied);
    if (deliver && rc != SQL_NO_DATA) target[copied] = 0;
    return rc;
  }
  const charset_info *from = source_charset(stmt, number);
  if (!from) return SQL_ERROR;
  return convert_piece(stmt, AnsiEncoder{to}, target, buffer_length, length, from, source,
                       source_length);
}

SQLRETURN copy_wchar_result(Stmt *stmt, SQLWCHAR *target, SQLLEN buffer_units, SQLLEN *length,
                            const NorvikField *field, char *source, SQLULEN source_length) {
  const charset_info *from = source_charset(stmt, column_charset(field));
  if (!from) return SQL_ERROR;
  return convert_piece(stmt, WideEncoder{}, target, buffer_units, length, from, source,
                       source_length);
}

namespace {

/* copy_binhex_result in units of either width: `room` counts units (one
   kept for the terminator) and the length reported is in bytes. */
template <class Unit>
SQLRETURN binhex_piece(Stmt *stmt, Unit *target, SQLLEN room, SQLLEN *length, const char *source,
                       SQLULEN source_length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  GetDataState &gd = stmt->getdata;
  /* The maximum length counts hexadecimal digits, two per byte, rounded
     up.  It limits the value only: a piece may take any whole pairs that
     fit its buffer (capping each piece at the maximum length as well
     would leave a maximum of 1 with no room for a pair, and the value
     would never be read). */
  const uint64_t max = stmt->options.max_length;
  const uint64_t available = max ? std::min<uint64_t>(source_length, (max + 1) / 2) : source_length;
  const bool first = gd.hex_offset == kUnknown;
  const uint64_t offset = first ? 0 : gd.hex_offset;
  if (!first && offset >= available) return SQL_NO_DATA;
  const uint64_t rest = available - offset;
  uint64_t take = 0;
  if (target && room > 0) {
    take = std::min(static_cast<uint64_t>(room - 1) / 2, rest);
    const auto *bytes = reinterpret_cast<const uint8_t *>(source + offset);
    /* Unit by unit through memcpy: a wide target need not be aligned. */
    const auto put = [&](uint64_t at, char c) {
      const Unit unit = static_cast<Unit>(c);
      std::memcpy(target + at, &unit, sizeof unit);
    };
    for (uint64_t i = 0; i < take; ++i) {
      put(2 * i, kDigits[bytes[i] >> 4]);
      put(2 * i + 1, kDigits[bytes[i] & 0xF]);
    }
    put(2 * take, 0);
    gd.hex_offset = offset + take;
  }
  if (length) *length = static_cast<SQLLEN>(2 * rest * sizeof(Unit));
  return take < rest ? truncated(stmt) : SQL_SUCCESS;
}

}  // namespace

SQLRETURN copy_binhex_result(Stmt *stmt, SQLCHAR *target, SQLLEN buffer_length, SQLLEN *length,
                             const NorvikField *, char *source, SQLULEN source_length) {
  return binhex_piece(stmt, target, buffer_length, length, source, source_length);
}

/* ------------------------------------------------------------------------
   SQL_NUMERIC_STRUCT
   ------------------------------------------------------------------------ */

void sqlnum_scale(uint32_t *words, int power) {
  static constexpr uint32_t kPowers[] = {1, 10, 100, 1000, 10000};
  for (int i = 0; i < SQLNUM_WORDS; ++i) words[i] *= kPowers[power];
}

void sqlnum_carry(uint32_t *words) {
  for (int i = 0; i < SQLNUM_WORDS - 1; ++i) {
    words[i + 1] += words[i] >> 16;
    words[i] &= 0xFFFF;
  }
}

void sqlnum_from_str(const char *text, size_t length, SQL_NUMERIC_STRUCT *numeric, int *overflow,
                     int *fraction_lost) {
  const int64_t scale = numeric->scale;
  *overflow = 0;
  int lost = 0;
  const CDecimal d = scan_c_decimal(text, text + length);
  numeric->sign = d.negative ? 0 : 1;
  const int64_t count = d.count, low = d.low;

  /* Digit i (of count) stands for 10 to the power low + count - 1 - i.
     The value scaled keeps the digits at powers from -scale up: those
     below are dropped (silently in the fraction, as overflow when a
     negative scale would drop a non-zero whole digit), and zeros follow
     when the lowest digit stands above -scale. */
  const int64_t dropped = std::clamp<int64_t>(-scale - low, 0, count);
  const int64_t zeros = std::max<int64_t>(low + scale, 0);
  const int64_t kept = count - dropped;

  uint32_t words[SQLNUM_WORDS] = {};
  int64_t index = 0, significant = 0, last_nonzero = -1, first_nonzero = -1;
  uint32_t chunk = 0;
  int chunk_digits = 0;
  const auto push = [&](uint32_t digit) {
    chunk = chunk * 10 + digit;
    if (++chunk_digits == 4) {
      sqlnum_scale(words, 4);
      words[0] += chunk;
      sqlnum_carry(words);
      chunk = 0;
      chunk_digits = 0;
    }
  };
  for (const char *q = d.first; q < d.last; ++q) {
    if (!is_digit(*q)) continue;
    const uint32_t digit = static_cast<uint32_t>(*q - '0');
    if (index >= kept) {
      /* Dropped: its power is low + count - 1 - index. */
      if (digit && low + count - 1 - index >= 0) *overflow = 1;
      if (digit) lost = 1;
    } else {
      if (digit) {
        if (first_nonzero < 0) first_nonzero = index;
        last_nonzero = index;
      }
      if (first_nonzero >= 0) {
        if (++significant > 39)
          *overflow = 1;
        else
          push(digit);
      }
    }
    ++index;
  }
  if (first_nonzero >= 0) {
    if (significant + zeros > 39) {
      *overflow = 1;
    } else {
      for (int64_t i = 0; i < zeros; ++i) push(0);
    }
    sqlnum_scale(words, chunk_digits);
    words[0] += chunk;
    sqlnum_carry(words);
    if (words[SQLNUM_WORDS - 1] > 0xFFFF) *overflow = 1;
    /* The digits of the scaled value without its trailing zeros. */
    if (last_nonzero - first_nonzero + 1 > numeric->precision) *overflow = 1;
  }
  if (fraction_lost) *fraction_lost = lost && !*overflow;
  for (int i = 0; i < SQLNUM_WORDS; ++i) {
    numeric->val[2 * i] = static_cast<SQLCHAR>(words[i] & 0xFF);
    numeric->val[2 * i + 1] = static_cast<SQLCHAR>((words[i] >> 8) & 0xFF);
  }
}

/* ------------------------------------------------------------------------
   Types
   ------------------------------------------------------------------------ */

void binary2numeric(uint64_t *out, const char *bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < std::min<size_t>(count, 8); ++i) {
    value = value << 8 | static_cast<uint8_t>(bytes[i]);
  }
  *out = value;
}

bool is_binary_ctype(SQLSMALLINT c_type) {
  return c_type == SQL_C_BINARY || c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR;
}

bool odbc_supported_conversion(SQLSMALLINT sql_type, SQLSMALLINT c_type) {
  if (sql_type == SQL_BIT || sql_type == SQL_BINARY) return is_binary_ctype(c_type);
  return true;
}

bool driver_supported_conversion(const NorvikField *field, SQLSMALLINT c_type) {
  if (field->type != NORVIK_TYPE_BIT) return false;
  switch (c_type) {
    case SQL_C_NUMERIC:
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
      return true;
    default:
      return false;
  }
}

SQLSMALLINT unireg_to_c_datatype(const NorvikField *field) {
  switch (field->type) {
    case NORVIK_TYPE_TINY:
      return SQL_C_TINYINT;
    case NORVIK_TYPE_SHORT:
    case NORVIK_TYPE_YEAR:
      return SQL_C_SHORT;
    case NORVIK_TYPE_LONG:
    case NORVIK_TYPE_INT24:
      return SQL_C_LONG;
    case NORVIK_TYPE_FLOAT:
      return SQL_C_FLOAT;
    case NORVIK_TYPE_DOUBLE:
      return SQL_C_DOUBLE;
    case NORVIK_TYPE_TIMESTAMP:
    case NORVIK_TYPE_DATETIME:
      return SQL_C_TIMESTAMP;
    case NORVIK_TYPE_DATE:
    case NORVIK_TYPE_NEWDATE:
      return SQL_C_DATE;
    case NORVIK_TYPE_TIME:
      return SQL_C_TIME;
    case NORVIK_TYPE_BIT:
      return field->length < 2 ? SQL_C_BIT : SQL_C_BINARY;
    case NORVIK_TYPE_TINY_BLOB:
    case NORVIK_TYPE_MEDIUM_BLOB:
    case NORVIK_TYPE_LONG_BLOB:
    case NORVIK_TYPE_BLOB:
      return SQL_C_BINARY;
    default:
      return SQL_C_CHAR;
  }
}

/* ------------------------------------------------------------------------
   One value into a C type
   ------------------------------------------------------------------------ */

namespace {

bool zero_date_to_min(const Stmt *stmt) {
  return stmt->dbc && stmt->dbc->ds && stmt->dbc->ds->zero_date_to_min;
}

/* Holds the value of a fixed-size C type until it is copied out (the
   target of a row-wise binding need not be aligned). */
union FixedValue {
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f;
  double d;
  SQL_DATE_STRUCT date;
  SQL_TIME_STRUCT time;
  SQL_TIMESTAMP_STRUCT timestamp;
  SQL_NUMERIC_STRUCT numeric;
};

/* The outcome of a fixed-size conversion. */
struct Fixed {
  SQLRETURN rc;
  size_t size; /* 0: the value reads as NULL */
};

SQLRETURN fraction_dropped(Stmt *stmt) {
  return set_warning(stmt, "01S07", "Fractional truncation");
}

/* The whole number, with its sign, fraction and exponent: a DOUBLE 1e20
   is out of range for every integer type, not 1, and a DECIMAL 2.9 is 2
   with the loss of .9 said. */
/* The text of an integer column as the server sends it: an optional "-"
   and at most 19 digits, nothing else.  Read here in one pass, with the
   result parse_c_number gives for it (19 digits cannot overflow 64
   bits); false for any other text, which that reader takes. */
bool plain_integer(const char *text, size_t length, CNumber *n) {
  const bool negative = length > 0 && text[0] == '-';
  const size_t first = negative ? 1 : 0;
  if (length == first || length - first > 19) return false;
  uint64_t magnitude = 0;
  for (size_t i = first; i < length; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return false;
    magnitude = magnitude * 10 + digit;
  }
  *n = CNumber{CInteger{magnitude, negative, false}, false};
  return true;
}

/* A decimal text of the form the server sends for a DOUBLE of few
   digits: an optional "-", digits, and a "." with more digits, at most 15
   digits in all, nothing else.  Such a number and the power of ten it is
   divided by are both held exactly in a double, so their quotient is the
   correctly rounded value, the one parse_c_double gives; false for any
   other text. */
bool plain_double(const char *text, size_t length, double *out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = length > 0 && text[0] == '-';
  size_t i = negative ? 1 : 0;
  uint64_t mantissa = 0;
  unsigned digits = 0, fraction = 0;
  bool point = false;
  for (; i < length; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit <= 9) {
      mantissa = mantissa * 10 + digit;
      ++digits;
      if (point) ++fraction;
    } else if (text[i] == '.' && !point && digits > 0) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15 || (point && fraction == 0)) return false;
  const double value = static_cast<double>(mantissa) / kPowers[fraction];
  *out = negative ? -value : value;
  return true;
}

/* A number text as a double (plain_double's form read quickly). */
enum class DoubleText { number, not_a_number, out_of_range };
DoubleText read_double(const char *text, size_t length, double *out) {
  if (plain_double(text, length, out)) return DoubleText::number;
  if (!nvodbc_is_number_text(text, length)) return DoubleText::not_a_number;
  *out = parse_c_double(text, text + length);
  return std::isfinite(*out) ? DoubleText::number : DoubleText::out_of_range;
}

template <class T>
Fixed integer_into(Stmt *stmt, const char *text, size_t length, T *out) {
  CNumber n;
  if (!plain_integer(text, length, &n)) {
    if (!nvodbc_is_number_text(text, length)) return {invalid_value(stmt), 0};
    n = parse_c_number(text, text + length);
  }
  if (!fit_integer(n.whole, out)) return {out_of_range(stmt), 0};
  const SQLRETURN rc = n.fraction ? fraction_dropped(stmt) : SQLRETURN{SQL_SUCCESS};
  return {rc, sizeof(T)};
}

/* A bit is 0 or 1.  A number between 0 and 2 gives its whole part with
   the loss of the fraction said; anything below 0 (-0.5 too) or from 2 up
   has no bit. */
Fixed bit_into(Stmt *stmt, const char *text, size_t length, uint8_t *out) {
  if (!nvodbc_is_number_text(text, length)) return {invalid_value(stmt), 0};
  const CNumber n = parse_c_number(text, text + length);
  const bool zero = n.whole.magnitude == 0 && !n.fraction;
  if (n.whole.overflow || n.whole.magnitude > 1 || (n.whole.negative && !zero))
    return {out_of_range(stmt), 0};
  *out = static_cast<uint8_t>(n.whole.magnitude);
  return {n.fraction ? fraction_dropped(stmt) : SQLRETURN{SQL_SUCCESS}, 1};
}

/* "yyyy-mm-dd" read as the number yyyymmdd, which applications read dates
   into integers for. */
bool date_as_long(const char *text, size_t length, int32_t *out) {
  unsigned part[3];
  if (length < 10 || !server_date_form(text, part)) return false;
  if (length > 10 && text[10] != 0 && text[10] != ' ') return false;
  *out = static_cast<int32_t>(part[0] * 10000 + part[1] * 100 + part[2]);
  return true;
}

constexpr char kNotADate[] = "Data value is not a valid date value";
constexpr char kNotATime[] = "Data value is not a valid time(stamp) value";
constexpr char kNotATimestamp[] = "Data value is not a valid date/time(stamp) value";

/* The time of day that a TIME text (or a text read as one) gives.  A
   duration above 23:59:59 or below zero has none: "22008", false.  A
   text that is no duration is a compact hhmmss (up to six digits) or a
   timestamp, whose time it gives; any other text is "22018", false. */
bool time_of_day(Stmt *stmt, const char *text, size_t length, SQL_TIME_STRUCT *time,
                 SQLUINTEGER *fraction) {
  TimeSpan span;
  if (!str_to_time_span(text, length, &span)) {
    const std::string_view trimmed = nvodbc_trim_c_space({text, length});
    DateTimeText dt;
    if (!trimmed.empty() && trimmed.size() <= 6 && all_digits(trimmed.data(), trimmed.size())) {
      str_to_time_st(time, trimmed.data(), trimmed.size());
      *fraction = 0;
    } else if (read_datetime_text(text, length, &dt) && dt.has_time) {
      *time = {static_cast<SQLUSMALLINT>(dt.hour), static_cast<SQLUSMALLINT>(dt.minute),
               static_cast<SQLUSMALLINT>(dt.second)};
      *fraction = dt.fraction;
    } else {
      invalid_value(stmt, kNotATime);
      return false;
    }
    if (!valid_time(time->hour, time->minute, time->second)) {
      invalid_value(stmt, kNotATime);
      return false;
    }
    return true;
  }
  const bool zero = !span.hours && !span.minute && !span.second && !span.fraction;
  if (span.hours > 23 || (span.negative && !zero)) {
    nvodbc_set_stmt_error(stmt, "22008", "Datetime field overflow", 0);
    return false;
  }
  *time = {static_cast<SQLUSMALLINT>(span.hours), static_cast<SQLUSMALLINT>(span.minute),
           static_cast<SQLUSMALLINT>(span.second)};
  *fraction = span.fraction;
  return true;
}

Fixed convert_fixed(Stmt *stmt, SQLSMALLINT c_type, const NorvikField *field, const char *text,
                    size_t length, FixedValue *v) {
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
      if (date_as_long(text, length, &v->i32)) return {SQL_SUCCESS, 4};
      return integer_into(stmt, text, length, &v->i32);
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      return integer_into(stmt, text, length, &v->i16);
    case SQL_C_USHORT:
      return integer_into(stmt, text, length, &v->u16);
    case SQL_C_ULONG:
      return integer_into(stmt, text, length, &v->u32);
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      return integer_into(stmt, text, length, &v->i8);
    case SQL_C_UTINYINT:
      return integer_into(stmt, text, length, &v->u8);
    case SQL_C_SBIGINT:
      return integer_into(stmt, text, length, &v->i64);
    case SQL_C_UBIGINT:
      return integer_into(stmt, text, length, &v->u64);
    case SQL_C_BIT:
      return bit_into(stmt, text, length, &v->u8);
    case SQL_C_DOUBLE: {
      const DoubleText read = read_double(text, length, &v->d);
      if (read == DoubleText::not_a_number) return {invalid_value(stmt), 0};
      if (read == DoubleText::out_of_range) return {out_of_range(stmt), 0};
      return {SQL_SUCCESS, 8};
    }
    case SQL_C_FLOAT: {
      /* Read into a float straight from the text: rounded to a double
         first, a text just beyond half a unit above 1 ends exactly on it
         and rounds again to 1, and one just below half a unit beyond the
         largest float ends on that half unit and has no float.  The range
         is the float's own: what rounds to its largest value is that. */
      if (!nvodbc_is_number_text(text, length)) return {invalid_value(stmt), 0};
      v->f = parse_c_float(text, text + length);
      if (std::isinf(v->f)) return {out_of_range(stmt), 0};
      return {SQL_SUCCESS, 4};
    }
    case SQL_C_NUMERIC: {
      if (!nvodbc_is_number_text(text, length)) return {invalid_value(stmt), 0};
      int overflow = 0, fraction_lost = 0;
      sqlnum_from_str(text, length, &v->numeric, &overflow, &fraction_lost);
      if (overflow) return {out_of_range(stmt), 0};
      const SQLRETURN rc = fraction_lost ? fraction_dropped(stmt) : SQLRETURN{SQL_SUCCESS};
      return {rc, sizeof(SQL_NUMERIC_STRUCT)};
    }
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      bool time_lost = false;
      const int r = str_to_date(&v->date, text, length, zero_date_to_min(stmt), &time_lost);
      if (r == 2) return {invalid_value(stmt, kNotADate), 0};
      if (r == 1) return {SQL_SUCCESS, 0};
      /* A DATETIME read as a date drops its time of day. */
      const SQLRETURN rc = time_lost ? fraction_dropped(stmt) : SQLRETURN{SQL_SUCCESS};
      return {rc, sizeof(SQL_DATE_STRUCT)};
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      SQLRETURN rc = SQL_SUCCESS;
      if (field->type == NORVIK_TYPE_TIMESTAMP || field->type == NORVIK_TYPE_DATETIME) {
        SQL_TIMESTAMP_STRUCT ts;
        const int r = str_to_ts(&ts, text, static_cast<SQLLEN>(length), zero_date_to_min(stmt));
        if (r == -2) return {invalid_value(stmt, kNotATime), 0};
        if (r == -1) return {SQL_SUCCESS, 0};
        v->time = {ts.hour, ts.minute, ts.second};
        if (ts.fraction) rc = fraction_dropped(stmt);
      } else if (field->type == NORVIK_TYPE_DATE || field->type == NORVIK_TYPE_NEWDATE) {
        v->time = {0, 0, 0};
      } else {
        SQLUINTEGER fraction = 0;
        if (!time_of_day(stmt, text, length, &v->time, &fraction)) return {SQL_ERROR, 0};
        if (fraction) rc = fraction_dropped(stmt);
      }
      return {rc, sizeof(SQL_TIME_STRUCT)};
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      if (field->type == NORVIK_TYPE_TIME) {
        const time_t now = nvodbc_clock();
        struct tm today;
        localtime_r(&now, &today);
        SQL_TIME_STRUCT time;
        SQLUINTEGER fraction = 0;
        if (!time_of_day(stmt, text, length, &time, &fraction)) return {SQL_ERROR, 0};
        v->timestamp.year = static_cast<SQLSMALLINT>(today.tm_year + 1900);
        v->timestamp.month = static_cast<SQLUSMALLINT>(today.tm_mon + 1);
        v->timestamp.day = static_cast<SQLUSMALLINT>(today.tm_mday);
        v->timestamp.hour = time.hour;
        v->timestamp.minute = time.minute;
        v->timestamp.second = time.second;
        v->timestamp.fraction = fraction;
        return {SQL_SUCCESS, sizeof(SQL_TIMESTAMP_STRUCT)};
      }
      const int r =
          str_to_ts(&v->timestamp, text, static_cast<SQLLEN>(length), zero_date_to_min(stmt));
      if (r == -2) return {invalid_value(stmt, kNotATimestamp), 0};
      if (r == -1) return {SQL_SUCCESS, 0};
      return {SQL_SUCCESS, sizeof(SQL_TIMESTAMP_STRUCT)};
    }
    default:
      return {set_error(stmt, NVERR_07006, nullptr, 0), 0};
  }
}

}  // namespace

namespace {

/* A BIT column as character data, terminated like all character data: a
   BIT(1), described as SQL_BIT, is the text "0" or "1"; a longer one,
   described as binary, the hexadecimal digits of its bytes ("0201" for
   BIT(10) 513), as binary data reads as text. */
SQLRETURN bit_as_text(Stmt *stmt, SQLSMALLINT c_type, const NorvikField *field, SQLPOINTER target,
                      SQLLEN buffer_length, SQLLEN *length, char *value, SQLULEN value_length) {
  const bool wide = c_type == SQL_C_WCHAR;
  if (field->length >= 2) {
    return wide ? binhex_piece(stmt, static_cast<SQLWCHAR *>(target), buffer_length / 2, length,
                               value, value_length)
                : binhex_piece(stmt, static_cast<SQLCHAR *>(target), buffer_length, length, value,
                               value_length);
  }
  /* The digit lives where a later piece finds it again, and is read as
     the byte it is whatever character set the column names. */
  static constexpr char kDigits[] = "01";
  static constexpr NorvikField kDigit = [] {
    NorvikField f{};
    f.type = NORVIK_TYPE_BIT;
    f.charsetnr = NORVIK_BINARY_CHARSET_NUMBER;
    return f;
  }();
  uint64_t number;
  binary2numeric(&number, value, value_length);
  char *digit = const_cast<char *>(kDigits + (number ? 1 : 0));
  return wide ? copy_wchar_result(stmt, static_cast<SQLWCHAR *>(target), buffer_length / 2, length,
                                  &kDigit, digit, 1)
              : copy_ansi_result(stmt, static_cast<SQLCHAR *>(target), buffer_length, length,
                                 &kDigit, digit, 1);
}

/* sql_get_data, with the test of whether the column's SQL type converts to
   the C type made or, for a caller that made it already, skipped. */
SQLRETURN get_data(Stmt *stmt, SQLSMALLINT c_type, const NorvikField *field, SQLPOINTER target,
                   SQLLEN buffer_length, SQLLEN *length, char *value, SQLULEN value_length,
                   const DescRec *ard, bool convertible) {
  if (c_type == SQL_ARD_TYPE) {
    if (!ard) return set_error(stmt, NVERR_07009, nullptr, 0);
    c_type = ard->concise_type;
  }
  if (c_type == SQL_C_DEFAULT) {
    c_type = unireg_to_c_datatype(field);
    if (!buffer_length) buffer_length = bind_length(c_type, 0);
  }

  FixedValue fixed{};
  if (c_type == SQL_C_NUMERIC) {
    /* An ARD record that was never given a precision asks for none: the
       widest then, as without a record. */
    const bool given = ard && ard->precision > 0;
    fixed.numeric.precision = static_cast<SQLCHAR>(given ? ard->precision : 38);
    fixed.numeric.scale = static_cast<SQLSCHAR>(given ? ard->scale : 0);
  }

  if (!value) return null_value(stmt, length);
  /* A value delivered whole has nothing left, whatever type it is asked
     for again: a loop that reads until SQL_NO_DATA ends. */
  if (stmt->getdata.fixed_read) return SQL_NO_DATA;

  if (!convertible && !conversion_possible(stmt, field, c_type))
    return set_error(stmt, NVERR_07009, "Conversion is not possible", 0);

  SQLLEN *const caller_length = length;
  SQLLEN scratch;
  if (!length) length = &scratch;

  char bit_text[24];
  if (field->type == NORVIK_TYPE_BIT) {
    if (c_type == SQL_C_BINARY) {
      return copy_binary_result(stmt, static_cast<SQLCHAR *>(target), buffer_length, length, field,
                                value, value_length);
    }
    if (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR)
      return bit_as_text(stmt, c_type, field, target, buffer_length, length, value, value_length);
    uint64_t number;
    binary2numeric(&number, value, value_length);
    value = bit_text;
    value_length = static_cast<SQLULEN>(
        std::to_chars(bit_text, bit_text + sizeof bit_text, number).ptr - bit_text);
  }

  switch (c_type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
      const bool binary_blob = binary_large_object(field);
      if (c_type == SQL_C_CHAR && binary_blob) {
        return copy_binhex_result(stmt, static_cast<SQLCHAR *>(target), buffer_length, length,
                                  field, value, value_length);
      }
      if (field->type == NORVIK_TYPE_TIMESTAMP && value_length != 19 &&
          all_digits(value, value_length)) {
        char *full = stmt->getdata.timestamp_text;
        if (!full_timestamp_text(value, value_length, full)) return null_value(stmt, caller_length);
        value = full;
        value_length = 19;
      }
      auto *bytes = static_cast<SQLCHAR *>(target);
      return c_type == SQL_C_CHAR
                 ? copy_ansi_result(stmt, bytes, buffer_length, length, field, value, value_length)
                 : copy_binary_result(stmt, bytes, buffer_length, length, field, value,
                                      value_length);
    }
    case SQL_C_WCHAR:
      return copy_wchar_result(stmt, static_cast<SQLWCHAR *>(target), buffer_length / 2, length,
                               field, value, value_length);
    default:
      break;
  }

  if (bind_length(c_type, 0) <= 0) return set_error(stmt, NVERR_07006, nullptr, 0);
  /* A column already read in pieces has nothing left for a fixed-size
     read. */
  if (stmt->getdata.source) return SQL_NO_DATA;
  const Fixed result = convert_fixed(stmt, c_type, field, value, value_length, &fixed);
  if (result.rc == SQL_ERROR) return SQL_ERROR;
  if (!result.size) return null_value(stmt, caller_length);
  if (target) std::memcpy(target, &fixed, result.size);
  *length = static_cast<SQLLEN>(result.size);
  /* A call without a target only asked for the length. */
  if (target) stmt->getdata.fixed_read = true;
  return result.rc;
}

}  // namespace

bool conversion_possible(const Stmt *stmt, const NorvikField *field, SQLSMALLINT c_type) {
  if (c_type == SQL_C_DEFAULT) c_type = unireg_to_c_datatype(field);
  return odbc_supported_conversion(get_sql_data_type(stmt, field, nullptr), c_type) ||
         driver_supported_conversion(field, c_type);
}

bool described_conversion_possible(const DescRec *ird, SQLSMALLINT c_type) {
  const NorvikField *field = ird->row.field;
  if (c_type == SQL_C_DEFAULT) c_type = unireg_to_c_datatype(field);
  return odbc_supported_conversion(ird->concise_type, c_type) ||
         driver_supported_conversion(field, c_type);
}

SQLRETURN sql_get_data(Stmt *stmt, SQLSMALLINT c_type, const NorvikField *field, SQLPOINTER target,
                       SQLLEN buffer_length, SQLLEN *length, char *value, SQLULEN value_length,
                       const DescRec *ard) {
  return get_data(stmt, c_type, field, target, buffer_length, length, value, value_length, ard,
                  false);
}

SQLRETURN sql_get_data_convertible(Stmt *stmt, SQLSMALLINT c_type, const NorvikField *field,
                                   SQLPOINTER target, SQLLEN buffer_length, SQLLEN *length,
                                   char *value, SQLULEN value_length, const DescRec *ard) {
  return get_data(stmt, c_type, field, target, buffer_length, length, value, value_length, ard,
                  true);
}

QuickConversion quick_conversion(const DescRec *ird, SQLSMALLINT c_type) {
  /* BIT values are bytes, not text. */
  if (!ird->row.field || ird->row.field->type == NORVIK_TYPE_BIT) return QuickConversion::none;
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
      return QuickConversion::int32;
    case SQL_C_SBIGINT:
      return QuickConversion::int64;
    case SQL_C_DOUBLE:
      return QuickConversion::real;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      return QuickConversion::date;
    case SQL_C_CHAR: {
      /* Binary large objects are written in hexadecimal, and a compact
         TIMESTAMP in its full form, by sql_get_data alone. */
      const NorvikField *field = ird->row.field;
      const bool binary_blob = binary_large_object(field);
      if (binary_blob || field->type == NORVIK_TYPE_TIMESTAMP) return QuickConversion::none;
      return QuickConversion::text;
    }
    case SQL_C_WCHAR:
      return QuickConversion::wide;
    default:
      return QuickConversion::none;
  }
}

namespace {

/* A plain integer that fits T into target: its size, else 0. */
template <class T>
size_t quick_integer(const char *value, size_t length, void *target) {
  CNumber n;
  T v;
  if (!plain_integer(value, length, &n) || !fit_integer(n.whole, &v)) return 0;
  std::memcpy(target, &v, sizeof v);
  return sizeof v;
}

}  // namespace

size_t quick_convert(QuickConversion how, const char *value, size_t length, void *target) {
  switch (how) {
    /* A plain integer is never the "yyyy-mm-dd" that SQL_C_LONG reads as
       yyyymmdd. */
    case QuickConversion::int32: return quick_integer<int32_t>(value, length, target);
    case QuickConversion::int64: return quick_integer<int64_t>(value, length, target);
    case QuickConversion::real: {
      double v;
      if (read_double(value, length, &v) != DoubleText::number) return 0;
      std::memcpy(target, &v, sizeof v);
      return sizeof v;
    }
    case QuickConversion::date: {
      /* A zero month or day takes the general path, which knows the data
         source's rule for it, and so does a time of day that is lost. */
      unsigned part[3];
      if (length != 10 && (length != 19 || std::memcmp(value + 10, " 00:00:00", 9) != 0)) return 0;
      if (!server_date_form(value, part) || !valid_date(part[0], part[1], part[2])) return 0;
      const SQL_DATE_STRUCT v{static_cast<SQLSMALLINT>(part[0]),
                              static_cast<SQLUSMALLINT>(part[1]),
                              static_cast<SQLUSMALLINT>(part[2])};
      std::memcpy(target, &v, sizeof v);
      return sizeof v;
    }
    case QuickConversion::text:
    case QuickConversion::wide:
    case QuickConversion::none:
      break;
  }
  return 0;
}
