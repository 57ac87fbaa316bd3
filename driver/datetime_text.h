/*
  datetime_text.h - the date, time and timestamp text readers
  (datetime_text.cc) that conversion reads result values with and
  parameter rendering checks an application's text with: the forms the
  server writes and the compact digits of old TIMESTAMP columns, the
  checks of their fields, TIME values as durations, and fractions of a
  second.

  Nothing here allocates or reads past the length it is given, and
  numbers are read in the "C" form whatever the process locale is.
*/
#ifndef NV_DRIVER_DATETIME_TEXT_H
#define NV_DRIVER_DATETIME_TEXT_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

/* The days of a month of the year, 0 for a month outside 1 to 12. */
unsigned month_days(unsigned year, unsigned month);
/* Whether the fields make a date: a year of at most 4 digits, a month of 1
   to 12 and a day within it. */
inline bool valid_date(unsigned year, unsigned month, unsigned day) {
  return year <= 9999 && day >= 1 && day <= month_days(year, month);
}
/* Whether the fields make a time of day. */
inline bool valid_time(unsigned hour, unsigned minute, unsigned second) {
  return hour <= 23 && minute <= 59 && second <= 59;
}

/* Date and timestamp texts are read in the forms the server writes them
   ("2024-01-02", "2024-01-02 03:04:05.5"), with any one punctuation
   character between the date's parts, a year of 2 or 4 digits and 1 or 2
   digits to the other parts (a month of a four-digit year without a day
   is its first day), or in the compact digits of old TIMESTAMP columns
   (yyyymmdd, yymmdd, yyyymmddhhmmss, yymmddhhmmss), white space around
   them; the values must make a date and a time of day.  A date and a
   timestamp read the same text alike: a two-digit year is widened, 19
   before it from 70, else 20.  A month or day of 0 is the zero date,
   which reads as NULL unless zero_to_min makes it the first month or
   day. */

/* 0; 1 for the zero date without zero_to_min; 2 for a text that is no
   date or timestamp.  *time_lost (when given) tells that the text had a
   time of day other than midnight. */
int str_to_date(SQL_DATE_STRUCT *date, const char *text, size_t length, bool zero_to_min,
                bool *time_lost = nullptr);
/* The first six digits as hh mm ss; missing ones count as 0.  Returns 0. */
int str_to_time_st(SQL_TIME_STRUCT *time, const char *text, size_t length);
/* A TIME value, which the server holds as a duration: "[-]H+:MM:SS" with
   any number of hour digits (up to 838 on the server), an optional
   fraction after a ".", blanks around it.  False for a text of any other
   form, which leaves *span unspecified. */
struct TimeSpan {
  bool negative;
  uint64_t hours; /* held at the largest value when too long for 64 bits */
  unsigned minute, second;
  SQLUINTEGER fraction; /* nanoseconds */
};
bool str_to_time_span(const char *text, size_t length, TimeSpan *span);
/* 0; -1 for the zero date without zero_to_min; -2 for a text that is no
   date or timestamp (a date alone is midnight).  `length` may be
   SQL_NTS. */
int str_to_ts(SQL_TIMESTAMP_STRUCT *ts, const char *text, SQLLEN length, bool zero_to_min);
/* The fraction after the decimal point in nanoseconds (up to nine digits,
   0 when there is none); returns the offset of the decimal point, or
   `length` when there is none. */
size_t get_fractional_part(const char *text, size_t length, bool dot_only, SQLUINTEGER *fraction);

/* A date, with a time of day when the text has one, as it is written:
   nothing checked, a two-digit year not widened. */
struct DateTimeText {
  unsigned year, month, day, hour, minute, second;
  SQLUINTEGER fraction; /* nanoseconds */
  bool short_year;      /* written with one or two digits */
  bool has_time;
};

/* Reads the forms of a date or timestamp text, with white space around
   it: "y-m-d" (a year of 2 or 4 digits, a month and a day of 1 or 2, one
   punctuation character between them: "/" and "." are as common as "-";
   a four-digit year's month without the day, its first), optionally
   followed by white space or a "T" and "h:m:s" (1 or 2 digits each) with
   a fraction after a "."; or digits alone: yyyymmdd, yymmdd, and
   yyyymmddhhmmss or yymmddhhmmss with a fraction after a ".", the
   compact forms of old TIMESTAMP columns.  False for any other text:
   "hello", "12abc", a time alone, a number ("12.5") or a version
   ("1.2.3"). */
bool read_datetime_text(const char *text, size_t length, DateTimeText *out);
/* A compact TIMESTAMP value (digits only) in the form
   "yyyy-mm-dd hh:mm:ss"; false when its month is 00, which reads as
   NULL. */
bool full_timestamp_text(const char *text, size_t length, char out[20]);
/* "yyyy-mm-dd", the form the server sends a date in, at the start of a
   text of at least 10 bytes: year, month and day into part. */
bool server_date_form(const char *text, unsigned part[3]);

#endif /* NV_DRIVER_DATETIME_TEXT_H */
