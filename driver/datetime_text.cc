/*
  datetime_text.cc - reading date, time and timestamp text: the forms of
  a date or timestamp with their checks, the compact TIMESTAMP digits
  rewritten in the server's form, the time of day and TIME durations,
  and fractions of a second.  What a value becomes in the application's
  C type is decided in convert.cc, what a parameter's text may be in
  render.cc.
*/
#include "driver/datetime_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "driver/numeric.h"
#include "driver/process.h"

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_c_space(char c) { return nvodbc_is_c_space(c); }

unsigned two_digits(const char *p) {
  return static_cast<unsigned>((p[0] - '0') * 10 + (p[1] - '0'));
}

/* Up to 14 digits as the full yyyymmddhhmmss, padded on the right with
   zeros; a two-digit year form (`widen`) gets its century first: 19 for
   years from 70, else 20. */
void full_digits(const char *digits, size_t count, bool widen, char out[14]) {
  size_t at = 0;
  if (widen && count) {
    const bool old = digits[0] >= '7';
    out[at++] = old ? '1' : '2';
    out[at++] = old ? '9' : '0';
  }
  const size_t n = std::min(count, 14 - at);
  std::memcpy(out + at, digits, n);
  std::memset(out + at + n, '0', 14 - at - n);
}

/* The N digits at text as a number into *value; false, with *value
   untouched, when one of them is not a digit. */
template <size_t N>
bool fixed_digits(const char *text, unsigned *value) {
  unsigned v = 0;
  for (size_t i = 0; i < N; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

constexpr bool is_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

}  // namespace

bool full_timestamp_text(const char *text, size_t length, char out[20]) {
  char d[14];
  full_digits(text, length, length == 6 || length == 10 || length == 12, d);
  if (d[4] == '0' && d[5] == '0') return false;
  const char form[] = "0000-00-00 00:00:00";
  std::memcpy(out, form, sizeof form);
  const int place[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
  for (int i = 0; i < 14; ++i) out[place[i]] = d[i];
  return true;
}

bool server_date_form(const char *text, unsigned part[3]) {
  return text[4] == '-' && text[7] == '-' && fixed_digits<4>(text, &part[0]) &&
         fixed_digits<2>(text + 5, &part[1]) && fixed_digits<2>(text + 8, &part[2]);
}

bool read_datetime_text(const char *text, size_t length, DateTimeText *out) {
  const std::string_view trimmed = nvodbc_trim_c_space({text, length});
  const char *p = trimmed.data();
  const char *const end = p + trimmed.size();
  *out = DateTimeText{};
  /* Nothing more, or a fraction of a second and nothing more. */
  const auto rest = [&] {
    if (p == end) return true;
    if (*p != '.') return false;
    const char *point = p++;
    while (p < end && is_digit(*p)) ++p;
    get_fractional_part(point, static_cast<size_t>(p - point), true, &out->fraction);
    return p == end;
  };
  size_t run = 0;
  while (p + run < end && is_digit(p[run])) ++run;
  const bool compact_date = (run == 6 || run == 8) && p + run == end;
  const bool compact_time = (run == 12 || run == 14) && (p + run == end || p[run] == '.');
  if (compact_date || compact_time) {
    out->short_year = run == 6 || run == 12;
    out->year = two_digits(p);
    if (!out->short_year) out->year = out->year * 100 + two_digits(p + 2);
    const char *q = p + (out->short_year ? 2 : 4);
    out->month = two_digits(q);
    out->day = two_digits(q + 2);
    if (compact_time) {
      out->has_time = true;
      out->hour = two_digits(q + 4);
      out->minute = two_digits(q + 6);
      out->second = two_digits(q + 8);
    }
    p += run;
    return rest();
  }
  /* A group of at least one and at most `most` digits; its digit count,
     0 for none or too many. */
  const auto group = [&](size_t most, unsigned *value) -> size_t {
    size_t n = 0;
    unsigned v = 0;
    for (; p < end && is_digit(*p); ++n, ++p) {
      if (n == most) return 0;
      v = v * 10 + static_cast<unsigned>(*p - '0');
    }
    *value = v;
    return n;
  };
  const auto separator = [&](bool wanted(char)) {
    if (p == end || !wanted(*p)) return false;
    ++p;
    return true;
  };
  const auto colon = [](char c) { return c == ':'; };
  /* A year of two or four digits.  Shorter texts of numbers and points
     are numbers or versions, not dates: "12.5" is no 12 May, "1.2.3" no
     3 February of the year 1 (or 2001). */
  const size_t year_digits = group(4, &out->year);
  if (year_digits != 2 && year_digits != 4) return false;
  out->short_year = year_digits == 2;
  if (!separator(is_punctuation) || !group(2, &out->month)) return false;
  /* A month alone ("2024-05") is its first day, with a year of four
     digits. */
  out->day = 1;
  if (p == end) return !out->short_year;
  if (!separator(is_punctuation) || !group(2, &out->day)) return false;
  if (p == end) return true;
  if (*p == 'T') {
    ++p;
  } else {
    if (!is_c_space(*p)) return false;
    while (p < end && is_c_space(*p)) ++p;
  }
  if (!group(2, &out->hour) || !separator(colon) || !group(2, &out->minute) ||
      !separator(colon) || !group(2, &out->second))
    return false;
  out->has_time = true;
  return rest();
}

namespace {

/* A date or timestamp text read and checked, the one reading of a text
   as a date whatever C type it goes into: 0; 1 for the zero date (a
   month or day of 0) without zero_to_min, which then takes month and day
   1 for 0; 2 for a text that is no valid date or timestamp.  A two-digit
   year is widened: 19 before it from 70, else 20. */
int checked_date(const char *text, size_t length, bool zero_to_min, DateTimeText *dt) {
  if (!read_datetime_text(text, length, dt)) return 2;
  if (dt->short_year) dt->year += dt->year >= 70 ? 1900 : 2000;
  if (dt->month == 0 || dt->day == 0) {
    if (!zero_to_min) return 1;
    dt->month = std::max(dt->month, 1u);
    dt->day = std::max(dt->day, 1u);
  }
  if (!valid_date(dt->year, dt->month, dt->day) || !valid_time(dt->hour, dt->minute, dt->second))
    return 2;
  return 0;
}

}  // namespace

unsigned month_days(unsigned year, unsigned month) {
  static constexpr unsigned char kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  /* The server's calendar: the year 0 has no 29 February. */
  const bool leap = year % 4 == 0 && (year % 100 != 0 || (year % 400 == 0 && year != 0));
  return kDays[month - 1] + (month == 2 && leap ? 1u : 0u);
}

int str_to_date(SQL_DATE_STRUCT *date, const char *text, size_t length, bool zero_to_min,
                bool *time_lost) {
  DateTimeText dt;
  const int r = checked_date(text, length, zero_to_min, &dt);
  if (r) return r;
  date->year = static_cast<SQLSMALLINT>(dt.year);
  date->month = static_cast<SQLUSMALLINT>(dt.month);
  date->day = static_cast<SQLUSMALLINT>(dt.day);
  if (time_lost) *time_lost = dt.hour || dt.minute || dt.second || dt.fraction;
  return 0;
}

int str_to_time_st(SQL_TIME_STRUCT *time, const char *text, size_t length) {
  char d[6] = {'0', '0', '0', '0', '0', '0'};
  size_t n = 0;
  for (size_t i = 0; i < length && n < 6; ++i) {
    if (is_digit(text[i])) d[n++] = text[i];
  }
  time->hour = static_cast<SQLUSMALLINT>(two_digits(d));
  time->minute = static_cast<SQLUSMALLINT>(two_digits(d + 2));
  time->second = static_cast<SQLUSMALLINT>(two_digits(d + 4));
  return 0;
}

bool str_to_time_span(const char *text, size_t length, TimeSpan *span) {
  const char *p = text;
  const char *end = text + length;
  while (p < end && is_c_space(*p)) ++p;
  while (end > p && is_c_space(end[-1])) --end;
  span->negative = p < end && *p == '-';
  if (span->negative) ++p;
  /* Up to two digits, at least one, that stay below 60. */
  const auto part = [&](unsigned *out) {
    unsigned v = 0;
    int n = 0;
    for (; n < 2 && p < end && is_digit(*p); ++n, ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
    *out = v;
    return n > 0 && v < 60;
  };
  uint64_t hours = 0;
  const char *const hours_from = p;
  for (; p < end && is_digit(*p); ++p) {
    const auto digit = static_cast<uint64_t>(*p - '0');
    hours = hours > (UINT64_MAX - digit) / 10 ? UINT64_MAX : hours * 10 + digit;
  }
  if (p == hours_from || p == end || *p++ != ':') return false;
  if (!part(&span->minute) || p == end || *p++ != ':' || !part(&span->second)) return false;
  span->hours = hours;
  span->fraction = 0;
  if (p < end && *p == '.') {
    get_fractional_part(p, static_cast<size_t>(end - p), true, &span->fraction);
    for (++p; p < end && is_digit(*p);) ++p;
  }
  return p == end;
}

size_t get_fractional_part(const char *text, size_t length, bool dot_only, SQLUINTEGER *fraction) {
  std::string_view point = ".";
  if (!dot_only && decimal_point && decimal_point_length) {
    point = std::string_view(decimal_point, decimal_point_length);
  }
  const std::string_view whole(text, length);
  const size_t at = whole.find(point);
  *fraction = 0;
  if (at == std::string_view::npos) return length;
  SQLUINTEGER nanoseconds = 0;
  int n = 0;
  for (size_t i = at + point.size(); n < 9 && i < length && is_digit(text[i]); ++n, ++i) {
    nanoseconds = nanoseconds * 10 + static_cast<SQLUINTEGER>(text[i] - '0');
  }
  for (; n < 9; ++n) nanoseconds *= 10;
  *fraction = nanoseconds;
  return at;
}

int str_to_ts(SQL_TIMESTAMP_STRUCT *ts, const char *text, SQLLEN length, bool zero_to_min) {
  size_t size = 0;
  if (length == SQL_NTS)
    size = std::strlen(text);
  else if (length > 0)
    size = static_cast<size_t>(length);
  DateTimeText dt;
  const int r = checked_date(text, size, zero_to_min, &dt);
  if (r) return -r;
  ts->year = static_cast<SQLSMALLINT>(dt.year);
  ts->month = static_cast<SQLUSMALLINT>(dt.month);
  ts->day = static_cast<SQLUSMALLINT>(dt.day);
  ts->hour = static_cast<SQLUSMALLINT>(dt.hour);
  ts->minute = static_cast<SQLUSMALLINT>(dt.minute);
  ts->second = static_cast<SQLUSMALLINT>(dt.second);
  ts->fraction = dt.fraction;
  return 0;
}

