// Reads a column value piece by piece through one of the driver's copy
// functions, as repeated SQLGetData calls do, and checks what every piece
// must satisfy: the pieces joined equal the whole conversion; each call
// reports the length still to come from its piece on; a piece fills its
// buffer whenever more remains, ends with a terminator and writes nothing
// past the buffer; truncation is reported while more remains; and the
// call after the last piece answers SQL_NO_DATA.
//
// Shared by the unit tests and the libFuzzer target, so it reports a
// broken rule as text instead of asserting.
#ifndef NV_TESTS_DRIVER_PIECE_READER_H
#define NV_TESTS_DRIVER_PIECE_READER_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/convert.h"
#include "driver/diag.h"
#include "driver/driver.h"

namespace nvtest {

enum class CopyKind { binary, ansi, wide, binhex };

struct Piece {
  SQLRETURN rc;
  SQLLEN length;
  std::string buffer;  // the whole buffer after the call, guard bytes included
  std::string state;   // SQLSTATE of the record the call left, "" for none
};

constexpr char kGuard = '\x7E';
constexpr size_t kGuardBytes = 8;

// One call with a buffer of buffer_length bytes (wide: buffer_length / 2
// units).
inline Piece read_piece(Stmt *stmt, CopyKind kind, const NorvikField &field, std::string &value,
                        SQLLEN buffer_length) {
  const size_t size = static_cast<size_t>(std::max<SQLLEN>(buffer_length, 0));
  std::vector<SQLWCHAR> storage((size + kGuardBytes) / sizeof(SQLWCHAR) + 1);
  auto *buffer = reinterpret_cast<SQLCHAR *>(storage.data());
  std::memset(buffer, kGuard, size + kGuardBytes);
  Piece piece{SQL_ERROR, -12345, {}, {}};
  nvodbc_clear_error(&stmt->error);
  char *source = value.data();
  switch (kind) {
    case CopyKind::binary:
      piece.rc = copy_binary_result(stmt, buffer, buffer_length, &piece.length, &field, source,
                                    value.size());
      break;
    case CopyKind::ansi:
      piece.rc = copy_ansi_result(stmt, buffer, buffer_length, &piece.length, &field, source,
                                  value.size());
      break;
    case CopyKind::wide:
      piece.rc = copy_wchar_result(stmt, reinterpret_cast<SQLWCHAR *>(buffer), buffer_length / 2,
                                   &piece.length, &field, source, value.size());
      break;
    case CopyKind::binhex:
      piece.rc = copy_binhex_result(stmt, buffer, buffer_length, &piece.length, &field, source,
                                    value.size());
      break;
  }
  piece.buffer.assign(reinterpret_cast<char *>(buffer), size + kGuardBytes);
  if (stmt->error.message[0]) piece.state = stmt->error.sqlstate;
  return piece;
}

// The bytes a piece of a buffer_length buffer holds when `remaining` bytes
// are still to come, and the size of its terminator.
inline size_t piece_room(CopyKind kind, SQLLEN buffer_length, size_t *terminator) {
  const size_t b = static_cast<size_t>(std::max<SQLLEN>(buffer_length, 0));
  switch (kind) {
    case CopyKind::binary:
      *terminator = 0;
      return b;
    case CopyKind::ansi:
      *terminator = b ? 1 : 0;
      return b ? b - 1 : 0;
    case CopyKind::wide:
      *terminator = b / 2 ? 2 : 0;
      return b / 2 ? (b / 2 - 1) * 2 : 0;
    case CopyKind::binhex:
      *terminator = b ? 1 : 0;
      return b ? (b - 1) / 2 * 2 : 0;
  }
  return 0;
}

// The whole conversion, read in one call with a buffer larger than any
// value needs.
inline bool read_whole(Stmt *stmt, CopyKind kind, const NorvikField &field, std::string &value,
                       std::string *whole, std::string *problem) {
  reset_getdata_position(stmt);
  const SQLLEN size = static_cast<SQLLEN>(value.size() * 8 + 16);
  size_t terminator = 0;
  const size_t room = piece_room(kind, size, &terminator);
  const Piece piece = read_piece(stmt, kind, field, value, size);
  if (piece.rc == SQL_ERROR) {
    *problem = "the whole conversion failed";
    return false;
  }
  if (piece.length < 0 || static_cast<size_t>(piece.length) > room ||
      (piece.rc == SQL_SUCCESS_WITH_INFO && piece.state != "22018")) {
    *problem = "the whole conversion did not fit, length " + std::to_string(piece.length);
    return false;
  }
  *whole = piece.buffer.substr(0, static_cast<size_t>(piece.length));
  return true;
}

// Reads the value with the buffer lengths given (used in turn, again from
// the start when they run out) and returns "" when every rule held, else
// what broke.
inline std::string check_pieces(Stmt *stmt, CopyKind kind, const NorvikField &field,
                                std::string value, const std::vector<SQLLEN> &lengths) {
  std::string whole, problem;
  if (!read_whole(stmt, kind, field, value, &whole, &problem)) return problem;
  reset_getdata_position(stmt);
  std::string joined;
  size_t remaining = whole.size();
  const size_t calls = 4 * whole.size() + 64;
  bool started = false;
  for (size_t call = 0; call < calls; ++call) {
    const SQLLEN b = lengths.empty() ? 16 : lengths[call % lengths.size()];
    const Piece piece = read_piece(stmt, kind, field, value, b);
    const std::string at = " (call " + std::to_string(call + 1) + ", buffer " + std::to_string(b) +
                           ", " + std::to_string(joined.size()) + " of " +
                           std::to_string(whole.size()) + " bytes read)";
    const size_t size = static_cast<size_t>(std::max<SQLLEN>(b, 0));
    if (piece.buffer.compare(size, kGuardBytes, std::string(kGuardBytes, kGuard)) != 0) {
      return "written past the buffer" + at;
    }
    if (piece.rc == SQL_NO_DATA) {
      if (remaining != 0 || !started) return "SQL_NO_DATA before the value was read" + at;
      return joined == whole ? "" : "the pieces joined differ from the whole conversion";
    }
    if (piece.rc == SQL_ERROR) return "a piece failed" + at;
    if (static_cast<size_t>(piece.length) != remaining) {
      return "reported length " + std::to_string(piece.length) + ", " + std::to_string(remaining) +
             " still to come" + at;
    }
    size_t terminator = 0;
    const size_t room = piece_room(kind, b, &terminator);
    // A call without a buffer only reports the length.
    const bool probe = b <= 0 || (kind == CopyKind::wide && b / 2 == 0);
    const size_t written = probe ? 0 : std::min(room, remaining);
    if (probe && piece.buffer.compare(0, size, std::string(size, kGuard)) != 0) {
      return "a length-only call wrote into the buffer" + at;
    }
    if (!probe) {
      started = true;
      if (terminator &&
          piece.buffer.compare(written, terminator, std::string(terminator, '\0')) != 0) {
        return "the piece is not terminated" + at;
      }
      joined.append(piece.buffer, 0, written);
      remaining -= written;
    }
    if (remaining > 0 || probe) {
      if (piece.rc != SQL_SUCCESS_WITH_INFO && !(probe && remaining == 0)) {
        return "a piece with more to come did not warn" + at;
      }
    } else if (piece.rc != SQL_SUCCESS && piece.rc != SQL_SUCCESS_WITH_INFO) {
      return "the last piece answered " + std::to_string(piece.rc) + at;
    }
    // The one record tells truncation, or characters replaced by "?".
    const std::string &state = piece.state;
    if (piece.rc == SQL_SUCCESS_WITH_INFO && state != "22018" &&
        (state != "01004" || (remaining == 0 && !probe))) {
      return "a piece warned with \"" + state + "\"" + at;
    }
    if (joined.compare(0, joined.size(), whole, 0, joined.size()) != 0) {
      return "a piece differs from the whole conversion" + at;
    }
  }
  return "no SQL_NO_DATA after " + std::to_string(calls) + " calls";
}

}  // namespace nvtest

#endif
