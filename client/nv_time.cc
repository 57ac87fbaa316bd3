/*
  nv_time - dates and times of the client library.

  Parses date, datetime and time texts and packed numbers into NorvikTime
  records, checks dates and time ranges, formats records as text and packs
  them into integers.  Also holds the local-time helpers (nv_system_gmt_sec,
  nv_init_time).  Texts are read within their given length only: they come
  straight from result rows and need not be terminated.  Character classes
  are those of latin1.
*/
#include <ctime>

#include "charsets/nv_ctype.h"
#include "client/norvik.h"

long nv_time_zone = 0;

namespace {

/* The length of each month of a common year; the 0 stands for any month
   number past December. */
constexpr unsigned char days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};

/* The order in which the parts of a date text come: year, month, day,
   hour, minute, second, fraction; the 255 says no AM/PM part is read. */
constexpr unsigned char internal_format_positions[] = {0, 1, 2, 3, 4, 5, 6, 255};

constexpr const auto &log_10_int = nv_pow10;

constexpr unsigned two_digit_year_pivot = 70; /* 70..99 are 19xx, 00..69 20xx */
constexpr uint64_t max_part_value = 999999;
constexpr unsigned fraction_digits = 6;
constexpr uint64_t time_max_hour = 838;
constexpr unsigned time_max_minute = 59;
constexpr unsigned time_max_second = 59;

bool is_space(unsigned char c) { return (ctype_latin1[c + 1] & CTYPE_SPACE) != 0; }
bool is_digit(unsigned char c) { return (ctype_latin1[c + 1] & CTYPE_DIGIT) != 0; }
bool is_punct(unsigned char c) { return (ctype_latin1[c + 1] & CTYPE_PUNCT) != 0; }

bool only_spaces(const unsigned char *p, const unsigned char *end) {
  for (; p != end; p++)
    if (!is_space(*p)) return false;
  return true;
}

/* Appends a decimal digit, staying at the largest value once it is
   reached: a long run of digits must read as too large, never wrap
   round to a small number. */
uint64_t add_digit(uint64_t value, unsigned char c) {
  constexpr uint64_t limit = (UINT64_MAX - 9) / 10;
  if (value > limit) return UINT64_MAX;
  return value * 10 + static_cast<unsigned>(c - '0');
}

enum_norvik_timestamp_type refuse(NorvikTime *l_time, enum_norvik_timestamp_type type) {
  set_zero_time(l_time, type);
  return type;
}

/* Part indexes in reading order. */
enum { part_year, part_month, part_day, part_hour, part_minute, part_second, part_fraction, part_count };

}  // namespace

void set_zero_time(NorvikTime *tm, enum_norvik_timestamp_type time_type) {
  *tm = NorvikTime{};
  tm->time_type = time_type;
}

unsigned calc_days_in_year(unsigned year) {
  bool leap = (year % 4 == 0 && year % 100 != 0) || (year % 400 == 0 && year != 0);
  return leap ? 366 : 365;
}

long calc_daynr(unsigned year, unsigned month, unsigned day) {
  if (year == 0 && month == 0 && day == 0) return 0;
  long y = year;
  long m = month;
  long delsum = 365 * y + 31 * (m - 1) + static_cast<long>(day);
  if (m <= 2)
    y--;
  else
    delsum -= (4 * m + 23) / 10;
  long century = ((y / 100 + 1) * 3) / 4;
  return delsum + y / 4 - century;
}

bool check_date(const NorvikTime *ltime, bool not_zero_date, unsigned long flags, int *was_cut) {
  if (!not_zero_date) return (flags & NV_TIME_NO_ZERO_DATE) != 0;

  if ((ltime->month == 0 || ltime->day == 0) &&
      ((flags & NV_TIME_NO_ZERO_IN_DATE) || !(flags & NV_TIME_FUZZY_DATE))) {
    *was_cut = NV_TIME_DATE_REFUSED;
    return true;
  }
  if (!(flags & NV_TIME_INVALID_DATES) && ltime->month != 0) {
    /* A record made elsewhere may carry any month number; those past
       December have no days rather than an entry read beyond the table. */
    unsigned month_days = ltime->month <= 12 ? days_in_month[ltime->month - 1] : days_in_month[12];
    bool leap_day = ltime->month == 2 && ltime->day == 29 && calc_days_in_year(ltime->year) == 366;
    if (ltime->day > month_days && !leap_day) {
      *was_cut = NV_TIME_DATE_REFUSED;
      return true;
    }
  }
  return false;
}

enum_norvik_timestamp_type str_to_datetime(const char *str, size_t length, NorvikTime *l_time,
                                           unsigned long flags, int *was_cut) {
  *was_cut = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(str);
  const unsigned char *const end = p + length;

  while (p != end && is_space(*p)) p++;
  if (p == end || !is_digit(*p)) {
    *was_cut = NV_TIME_CUT;
    return refuse(l_time, NORVIK_TIMESTAMP_NONE);
  }

  /* A run of digits (and the "T" between date and time) that fills the
     text or stops at the fraction is the compact form with fixed widths;
     anything else is delimited, each part read up to a non-digit. */
  const unsigned char *run_end = p;
  while (run_end != end && (is_digit(*run_end) || *run_end == 'T')) run_end++;
  const size_t run = static_cast<size_t>(run_end - p);
  const bool compact = run_end == end || *run_end == '.';
  const size_t year_width = run == 4 || run == 8 || run >= 14 ? 4 : 2;
  const size_t free_width = SIZE_MAX;
  const size_t part_width = compact ? 2 : free_width;

  uint64_t value[part_count] = {};
  size_t digits[part_count] = {};
  bool not_zero = false;
  bool found_delimiter = false;
  bool found_space = false;

  size_t parts = 0;
  size_t width = compact ? year_width : free_width;
  while (parts < part_count && p != end && is_digit(*p)) {
    uint64_t v = 0;
    size_t n = 0;
    for (; p != end && is_digit(*p) && n < width; p++, n++) {
      v = v * 10 + static_cast<unsigned>(*p - '0');
      if (v > max_part_value) {
        *was_cut = NV_TIME_CUT;
        return refuse(l_time, NORVIK_TIMESTAMP_NONE);
      }
    }
    const int position = internal_format_positions[parts];
    value[position] = v;
    digits[position] = n;
    not_zero |= v != 0;
    parts++;

    if (p == end || parts == part_count) break;
    if (parts - 1 == part_day && *p == 'T') {
      p++;
      width = part_width;
      continue;
    }
    if (parts - 1 == part_second) {
      if (*p == '.') {
        p++;
        width = fraction_digits;
        continue;
      }
      if (is_digit(*p)) { /* only the compact form gets here */
        width = 2;
        continue;
      }
      break;
    }
    for (; p != end && (is_punct(*p) || is_space(*p)); p++) {
      if (is_space(*p)) {
        if (parts - 1 != part_day) {
          *was_cut = NV_TIME_CUT;
          return refuse(l_time, NORVIK_TIMESTAMP_NONE);
        }
        found_space = true;
      }
      found_delimiter = true;
    }
    width = part_width;
  }

  if (found_delimiter && !found_space && (flags & NV_TIME_DATETIME_ONLY)) {
    *was_cut = NV_TIME_CUT;
    return refuse(l_time, NORVIK_TIMESTAMP_NONE);
  }
  if (!compact && digits[part_year] == 0) {
    *was_cut = NV_TIME_CUT;
    return refuse(l_time, NORVIK_TIMESTAMP_NONE);
  }

  value[part_fraction] *= log_10_int[fraction_digits - digits[part_fraction]];

  const size_t year_length = compact ? year_width : digits[part_year];
  if (year_length == 2 && not_zero)
    value[part_year] += value[part_year] < two_digit_year_pivot ? 2000 : 1900;

  if (parts < 3 || value[part_year] > 9999 || value[part_month] > 12 || value[part_day] > 31 ||
      value[part_hour] > 23 || value[part_minute] > 59 || value[part_second] > 59) {
    *was_cut = not_zero || !only_spaces(p, end) ? NV_TIME_CUT : 0;
    return refuse(l_time, NORVIK_TIMESTAMP_ERROR);
  }

  /* Every part is now within 32 bits and the fraction within 999999. */
  l_time->year = static_cast<uint32_t>(value[part_year]);
  l_time->month = static_cast<uint32_t>(value[part_month]);
  l_time->day = static_cast<uint32_t>(value[part_day]);
  l_time->hour = static_cast<uint32_t>(value[part_hour]);
  l_time->minute = static_cast<uint32_t>(value[part_minute]);
  l_time->second = static_cast<uint32_t>(value[part_second]);
  l_time->second_part = value[part_fraction];
  l_time->neg = 0;

  if (check_date(l_time, not_zero, flags, was_cut)) return refuse(l_time, NORVIK_TIMESTAMP_ERROR);

  l_time->time_type = parts <= 3 ? NORVIK_TIMESTAMP_DATE : NORVIK_TIMESTAMP_DATETIME;
  if (!only_spaces(p, end)) *was_cut = NV_TIME_CUT;
  return l_time->time_type;
}

int check_time_range(NorvikTime *my_time, int *warning) {
  if (my_time->minute >= 60 || my_time->second >= 60) return 1;

  /* 64 bits: a day count of 32 bits times 24 does not fit in 32. */
  uint64_t hours = my_time->hour + 24 * static_cast<uint64_t>(my_time->day);
  bool at_limit = hours == time_max_hour && my_time->minute == time_max_minute &&
                  my_time->second == time_max_second && my_time->second_part != 0;
  if (hours < time_max_hour || (hours == time_max_hour && !at_limit)) return 0;

  my_time->day = 0;
  my_time->hour = static_cast<uint32_t>(time_max_hour);
  my_time->minute = time_max_minute;
  my_time->second = time_max_second;
  my_time->second_part = 0;
  *warning |= NV_TIME_WARN_OUT_OF_RANGE;
  return 0;
}

bool str_to_time(const char *str, size_t length, NorvikTime *l_time, int *warning) {
  *warning = 0;
  l_time->neg = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(str);
  const unsigned char *const end = p + length;
  auto fail = [&]() {
    set_zero_time(l_time, NORVIK_TIMESTAMP_ERROR);
    return true;
  };

  while (p != end && is_space(*p)) p++;
  if (p == end) return fail();
  bool neg = false;
  if (*p == '-') {
    neg = true;
    p++;
    if (p == end) return fail();
  }

  /* Long enough to be a whole datetime: let the date parser have it. */
  if (end - p >= 12) {
    int was_cut = 0;
    enum_norvik_timestamp_type type =
        str_to_datetime(reinterpret_cast<const char *>(p), static_cast<size_t>(end - p), l_time,
                        NV_TIME_FUZZY_DATE | NV_TIME_DATETIME_ONLY, &was_cut);
    if (type != NORVIK_TIMESTAMP_NONE) {
      if (was_cut) *warning |= NV_TIME_WARN_TRUNCATED;
      return type == NORVIK_TIMESTAMP_ERROR;
    }
  }

  enum { days, hours, minutes, seconds, fraction, time_parts };
  uint64_t date[time_parts] = {};

  uint64_t n = 0;
  for (; p != end && is_digit(*p); p++) n = add_digit(n, *p);
  const unsigned char *const end_of_number = p;
  while (p != end && is_space(*p)) p++;

  int state;
  if (end - p >= 2 && p != end_of_number && is_digit(*p)) {
    date[days] = n;
    state = hours;
  } else if (end - p >= 2 && *p == ':' && is_digit(p[1])) {
    date[hours] = n;
    state = minutes;
    p++;
  } else {
    /* One number: hhmmss. */
    date[hours] = n / 10000;
    date[minutes] = n / 100 % 100;
    date[seconds] = n % 100;
    state = fraction;
  }

  while (state < fraction) {
    uint64_t v = 0;
    for (; p != end && is_digit(*p); p++) v = add_digit(v, *p);
    date[state++] = v;
    if (state == fraction || end - p < 2 || *p != ':' || !is_digit(p[1])) break;
    p++;
  }

  if (end - p >= 2 && *p == '.' && is_digit(p[1])) {
    p++;
    uint64_t v = 0;
    size_t n_digits = 0;
    for (; p != end && is_digit(*p); p++, n_digits++) {
      if (n_digits < fraction_digits) v = v * 10 + static_cast<unsigned>(*p - '0');
    }
    if (n_digits > fraction_digits) {
      *warning |= NV_TIME_WARN_TRUNCATED;
      n_digits = fraction_digits;
    }
    date[fraction] = v * log_10_int[fraction_digits - n_digits];
  }

  /* A number printed with an exponent is no time. */
  if (end - p >= 2 && (*p == 'e' || *p == 'E') &&
      (is_digit(p[1]) || (end - p >= 3 && (p[1] == '-' || p[1] == '+') && is_digit(p[2]))))
    return fail();

  for (uint64_t part : date)
    if (part > UINT32_MAX) return fail();

  l_time->year = 0;
  l_time->month = 0;
  l_time->day = static_cast<uint32_t>(date[days]);
  l_time->hour = static_cast<uint32_t>(date[hours]);
  l_time->minute = static_cast<uint32_t>(date[minutes]);
  l_time->second = static_cast<uint32_t>(date[seconds]);
  l_time->second_part = date[fraction];
  l_time->neg = neg ? 1 : 0;
  l_time->time_type = NORVIK_TIMESTAMP_TIME;

  if (check_time_range(l_time, warning)) return fail();

  if (!only_spaces(p, end)) *warning |= NV_TIME_WARN_TRUNCATED;
  return false;
}

int64_t number_to_datetime(int64_t nr, NorvikTime *time_res, unsigned long flags, int *was_cut) {
  *was_cut = 0;
  set_zero_time(time_res, NORVIK_TIMESTAMP_DATE);
  auto invalid = [&]() {
    *was_cut = NV_TIME_CUT;
    return int64_t{-1};
  };

  if (nr == 0 || nr > 10000100999999LL) {
    time_res->time_type = NORVIK_TIMESTAMP_DATETIME;
  } else if (nr <= 100) {
    return invalid();
  } else if (nr <= 691231) {
    nr = (nr + 20000000) * 1000000; /* YYMMDD, 2000-2069 */
  } else if (nr < 700101) {
    return invalid();
  } else if (nr < 991232) {
    nr = (nr + 19000000) * 1000000; /* YYMMDD, 1970-1999 */
  } else if (nr < 10000101) {
    return invalid();
  } else if (nr <= 99991231) {
    nr *= 1000000; /* YYYYMMDD */
  } else if (nr < 101000000) {
    return invalid();
  } else {
    time_res->time_type = NORVIK_TIMESTAMP_DATETIME;
    if (nr < 691231235960LL)
      nr += 20000000000000LL; /* YYMMDDhhmmss, 2000-2069 */
    else if (nr < 700101000000LL)
      return invalid();
    else if (nr <= 991231235959LL)
      nr += 19000000000000LL; /* YYMMDDhhmmss, 1970-1999 */
  }

  int64_t date = nr / 1000000;
  int64_t time = nr % 1000000;
  int64_t year = date / 10000;
  if (year > 9999) return invalid();
  time_res->year = static_cast<uint32_t>(year);
  time_res->month = static_cast<uint32_t>(date / 100 % 100);
  time_res->day = static_cast<uint32_t>(date % 100);
  time_res->hour = static_cast<uint32_t>(time / 10000);
  time_res->minute = static_cast<uint32_t>(time / 100 % 100);
  time_res->second = static_cast<uint32_t>(time % 100);

  if (time_res->month <= 12 && time_res->day <= 31 && time_res->hour <= 23 && time_res->minute <= 59 &&
      time_res->second <= 59 && !check_date(time_res, nr != 0, flags, was_cut))
    return nr;

  /* A zero refused as such is not a cut value. */
  if (nr == 0 && (flags & NV_TIME_NO_ZERO_DATE)) return -1;
  return invalid();
}

/* ------------------------------------------------------------------------
   Formatting and packing
   ------------------------------------------------------------------------ */

size_t nv_date_to_str(const NorvikTime *l_time, char *to) {
  return nv_snprintf(to, NV_TIME_STR_SIZE, "%04u-%02u-%02u", l_time->year, l_time->month, l_time->day);
}

size_t nv_datetime_to_str(const NorvikTime *l_time, char *to) {
  return nv_snprintf(to, NV_TIME_STR_SIZE, "%04u-%02u-%02u %02u:%02u:%02u", l_time->year, l_time->month,
                     l_time->day, l_time->hour, l_time->minute, l_time->second);
}

size_t nv_time_to_str(const NorvikTime *l_time, char *to) {
  /* A TIME parsed from "D hh:mm:ss" keeps its days apart; printing the
     hour field alone would lose them, so they are counted in. */
  uint64_t hours = l_time->hour + 24 * static_cast<uint64_t>(l_time->day);
  return nv_snprintf(to, NV_TIME_STR_SIZE, "%s%02llu:%02u:%02u", l_time->neg ? "-" : "",
                     static_cast<unsigned long long>(hours), l_time->minute, l_time->second);
}

size_t nv_TIME_to_str(const NorvikTime *l_time, char *to) {
  switch (l_time->time_type) {
    case NORVIK_TIMESTAMP_DATE:
      return nv_date_to_str(l_time, to);
    case NORVIK_TIMESTAMP_DATETIME:
      return nv_datetime_to_str(l_time, to);
    case NORVIK_TIMESTAMP_TIME:
      return nv_time_to_str(l_time, to);
    default:
      to[0] = '\0';
      return 0;
  }
}

uint64_t TIME_to_ulonglong_date(const NorvikTime *my_time) {
  return uint64_t{my_time->year} * 10000 + uint64_t{my_time->month} * 100 + my_time->day;
}

uint64_t TIME_to_ulonglong_time(const NorvikTime *my_time) {
  return uint64_t{my_time->hour} * 10000 + uint64_t{my_time->minute} * 100 + my_time->second;
}

uint64_t TIME_to_ulonglong_datetime(const NorvikTime *my_time) {
  return TIME_to_ulonglong_date(my_time) * 1000000 + TIME_to_ulonglong_time(my_time);
}

uint64_t TIME_to_ulonglong(const NorvikTime *my_time) {
  switch (my_time->time_type) {
    case NORVIK_TIMESTAMP_DATETIME:
      return TIME_to_ulonglong_datetime(my_time);
    case NORVIK_TIMESTAMP_DATE:
      return TIME_to_ulonglong_date(my_time);
    case NORVIK_TIMESTAMP_TIME:
      return TIME_to_ulonglong_time(my_time);
    default:
      return 0;
  }
}

unsigned year_2000_handling(unsigned year) {
  year += 1900;
  return year < 1970 ? year + 100 : year;
}

/* ------------------------------------------------------------------------
   Local time
   ------------------------------------------------------------------------ */

namespace {

/* calc_daynr of 1970-01-01 in seconds, plus the hour the initial offset
   of nv_time_zone carries. */
constexpr int64_t seconds_before_epoch = 62167222800LL;

/* The difference between the wanted local time and the one a conversion
   gave, with a change of day (or of month) counted as one day. */
int64_t local_difference(const NorvikTime *t, const struct tm &got) {
  int days = static_cast<int>(t->day) - got.tm_mday;
  if (days < -1)
    days = 1; /* the month wrapped forward */
  else if (days > 1)
    days = -1;
  return 3600LL * (days * 24 + (static_cast<int>(t->hour) - got.tm_hour)) +
         60LL * (static_cast<int>(t->minute) - got.tm_min) + (static_cast<int>(t->second) - got.tm_sec);
}

}  // namespace

int64_t nv_system_gmt_sec(const NorvikTime *t, long *my_timezone, bool *in_dst_time_gap) {
  *in_dst_time_gap = false;
  /* Only what a 32-bit time_t holds can go through the C library's
     conversions on every platform. */
  if (t->year > 2038 || t->year < 1969) return 0;
  if (t->year == 2038 && (t->month > 1 || t->day > 19)) return 0;
  if (t->year == 1969 && (t->month < 12 || t->day < 31)) return 0;

  int64_t seconds = static_cast<int64_t>(calc_daynr(t->year, t->month, t->day)) * 86400 +
                    int64_t{t->hour} * 3600 + int64_t{t->minute} * 60 + t->second + *my_timezone -
                    seconds_before_epoch;
  long zone = *my_timezone;

  struct tm got {};
  time_t probe = static_cast<time_t>(seconds);
  localtime_r(&probe, &got);
  for (int loop = 0; loop < 2; loop++) {
    int64_t diff = local_difference(t, got);
    if (diff == 0) break;
    zone += static_cast<long>(diff + 3600);
    seconds += diff;
    probe = static_cast<time_t>(seconds);
    localtime_r(&probe, &got);
  }
  int64_t rest = local_difference(t, got);
  if (rest == 3600 || rest == -3600) *in_dst_time_gap = true;

  *my_timezone = zone;
  return seconds;
}

void nv_init_time() {
  nv_time_zone = 3600;
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  NorvikTime t{};
  t.year = static_cast<uint32_t>(local.tm_year + 1900);
  t.month = static_cast<uint32_t>(local.tm_mon + 1);
  t.day = static_cast<uint32_t>(local.tm_mday);
  t.hour = static_cast<uint32_t>(local.tm_hour);
  t.minute = static_cast<uint32_t>(local.tm_min);
  t.second = static_cast<uint32_t>(local.tm_sec);
  t.time_type = NORVIK_TIMESTAMP_DATETIME;
  bool gap = false;
  nv_system_gmt_sec(&t, &nv_time_zone, &gap);
}
