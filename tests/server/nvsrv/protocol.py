"""Constants of the wire protocol and the length-encoded integers."""

import struct

PROTOCOL_VERSION = 10
DEFAULT_VERSION = "8.3.0-nvserver"
MAX_PAYLOAD = 0xFFFFFF

CLIENT_LONG_PASSWORD = 0x1
CLIENT_FOUND_ROWS = 0x2
CLIENT_LONG_FLAG = 0x4
CLIENT_CONNECT_WITH_DB = 0x8
CLIENT_NO_SCHEMA = 0x10
CLIENT_COMPRESS = 0x20
CLIENT_ODBC = 0x40
CLIENT_LOCAL_FILES = 0x80
CLIENT_IGNORE_SPACE = 0x100
CLIENT_PROTOCOL_41 = 0x200
CLIENT_INTERACTIVE = 0x400
CLIENT_SSL = 0x800
CLIENT_TRANSACTIONS = 0x2000
CLIENT_SECURE_CONNECTION = 0x8000
CLIENT_MULTI_STATEMENTS = 0x10000

DEFAULT_CAPABILITIES = (CLIENT_LONG_PASSWORD | CLIENT_FOUND_ROWS | CLIENT_LONG_FLAG
                        | CLIENT_CONNECT_WITH_DB | CLIENT_NO_SCHEMA | CLIENT_COMPRESS
                        | CLIENT_ODBC | CLIENT_LOCAL_FILES | CLIENT_IGNORE_SPACE
                        | CLIENT_PROTOCOL_41 | CLIENT_INTERACTIVE | CLIENT_TRANSACTIONS
                        | CLIENT_SECURE_CONNECTION)

STATUS_IN_TRANS = 0x1
STATUS_AUTOCOMMIT = 0x2
STATUS_MORE_RESULTS = 0x8
STATUS_NO_BACKSLASH_ESCAPES = 0x200

COM_QUIT, COM_INIT_DB, COM_QUERY, COM_FIELD_LIST = 1, 2, 3, 4
COM_REFRESH, COM_SHUTDOWN, COM_STATISTICS, COM_PROCESS_INFO = 7, 8, 9, 10
COM_PROCESS_KILL, COM_DEBUG, COM_PING, COM_CHANGE_USER = 12, 13, 14, 17
COM_STMT_PREPARE, COM_STMT_EXECUTE, COM_STMT_SEND_LONG_DATA = 22, 23, 24
COM_STMT_CLOSE, COM_STMT_RESET, COM_SET_OPTION, COM_STMT_FETCH = 25, 26, 27, 28

# Column type codes.
T_DECIMAL, T_TINY, T_SHORT, T_LONG, T_FLOAT, T_DOUBLE, T_NULL = 0, 1, 2, 3, 4, 5, 6
T_TIMESTAMP, T_LONGLONG, T_INT24, T_DATE, T_TIME, T_DATETIME = 7, 8, 9, 10, 11, 12
T_YEAR, T_VARCHAR, T_BIT, T_NEWDECIMAL = 13, 15, 16, 246
T_ENUM, T_SET, T_TINY_BLOB, T_MEDIUM_BLOB, T_LONG_BLOB, T_BLOB = 247, 248, 249, 250, 251, 252
T_VAR_STRING, T_STRING = 253, 254

# Column flags.
F_NOT_NULL, F_PRI_KEY, F_UNIQUE_KEY, F_BLOB, F_UNSIGNED = 0x1, 0x2, 0x4, 0x10, 0x20
F_ZEROFILL, F_BINARY, F_ENUM, F_AUTO_INCREMENT, F_TIMESTAMP, F_SET = 0x40, 0x80, 0x100, 0x200, 0x400, 0x800
F_NUM = 0x8000

BINARY_CHARSET = 63


def lenenc_int(n):
    if n < 251:
        return bytes([n])
    if n < 1 << 16:
        return b"\xfc" + struct.pack("<H", n)
    if n < 1 << 24:
        return b"\xfd" + struct.pack("<I", n)[:3]
    return b"\xfe" + struct.pack("<Q", n)


def lenenc_str(b):
    return lenenc_int(len(b)) + b


def read_lenenc(buf, pos):
    first = buf[pos]
    if first < 251:
        return first, pos + 1
    if first == 251:
        return None, pos + 1
    if first == 252:
        return struct.unpack_from("<H", buf, pos + 1)[0], pos + 3
    if first == 253:
        return buf[pos + 1] | buf[pos + 2] << 8 | buf[pos + 3] << 16, pos + 4
    return struct.unpack_from("<Q", buf, pos + 1)[0], pos + 9


def cstring(buf, pos):
    end = buf.find(b"\0", pos)
    if end < 0:
        return bytes(buf[pos:]), len(buf)
    return bytes(buf[pos:end]), end + 1
