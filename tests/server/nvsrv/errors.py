"""Errors the server sends: one table of number, SQLSTATE and message text.

Every error the server raises is made from an entry here, so that the
numbers and texts a client sees are the same wherever the error comes from.
Scripted faults bring their own number, state and text.
"""


class ServerError(Exception):
    """An error the client receives as an error packet."""

    def __init__(self, code, sqlstate, message):
        super().__init__(message)
        self.code, self.sqlstate, self.message = code, sqlstate, message


class ConnectionClosed(Exception):
    """The connection is over (the peer left, or a fault ends it)."""


class Err:
    """One entry of the table; calling it with the text's arguments makes
    the exception, warning() makes the entry of a warning list."""

    __slots__ = ("code", "sqlstate", "text")

    def __init__(self, code, sqlstate, text):
        self.code, self.sqlstate, self.text = code, sqlstate, text

    def message(self, *args):
        return self.text % args if args else self.text

    def __call__(self, *args):
        return ServerError(self.code, self.sqlstate, self.message(*args))

    def warning(self, *args):
        return ("Warning", self.code, self.message(*args))


ACCESS_DENIED = Err(1045, "28000", "Access denied for user '%s'@'localhost' (using password: %s)")
DBACCESS_DENIED = Err(1044, "42000", "Access denied for user '%s'@'localhost' to database '%s'")
BAD_DB = Err(1049, "42000", "Unknown database '%s'")
NO_DB = Err(1046, "3D000", "No database selected")
WRONG_DB_NAME = Err(1102, "42000", "Incorrect database name '%s'")
DB_CREATE_EXISTS = Err(1007, "HY000", "Can't create database '%s'; database exists")
DB_DROP_EXISTS = Err(1008, "HY000", "Can't drop database '%s'; database doesn't exist")
PARSE = Err(1064, "42000", "You have an error in your SQL syntax; check the manual that corresponds "
            "to your Norvik server version for the right syntax to use near '%s' at line 1")
EMPTY_QUERY = Err(1065, "42000", "Query was empty")
INVALID_CHARACTER_STRING = Err(1300, "HY000", "Invalid %s character string: '%s'")
UNKNOWN_COM = Err(1047, "08S01", "Unknown command")
SPECIFIC_ACCESS = Err(1227, "42000", "Access denied; you need (at least one of) the %s "
                      "privilege(s) for this operation")
NO_SUCH_THREAD = Err(1094, "HY000", "Unknown thread id: %d")
KILL_DENIED = Err(1095, "HY000", "You are not owner of thread %d")
NO_SUCH_TABLE = Err(1146, "42S02", "Table '%s.%s' doesn't exist")
TABLE_EXISTS = Err(1050, "42S01", "Table '%s' already exists")
BAD_FIELD = Err(1054, "42S22", "Unknown column '%s' in 'field list'")
DUP_ENTRY = Err(1062, "23000", "Duplicate entry for key '%s'")
BAD_NULL = Err(1048, "23000", "Column '%s' cannot be null")
NO_REFERENCED_ROW = Err(1452, "23000", "Cannot add or update a child row: a foreign key constraint fails")
CONSTRAINT_FAILED = Err(4025, "23000", "CONSTRAINT failed: %s")
NON_UNIQ = Err(1052, "23000", "Column '%s' in field list is ambiguous")
WRONG_VALUE_COUNT = Err(1136, "21S01", "Column count doesn't match value count at row %d")
DUP_FIELDNAME = Err(1060, "42S21", "Duplicate column name '%s'")
SP_DOES_NOT_EXIST = Err(1305, "42000", "%s %s.%s does not exist")
SP_ALREADY_EXISTS = Err(1304, "42000", "%s %s already exists")
SP_WRONG_NO_OF_ARGS = Err(1318, "42000", "Incorrect number of arguments for %s %s.%s; expected %d, got %d")
SP_NOT_VAR_ARG = Err(1414, "42000", "OUT or INOUT argument %d for routine %s.%s is not a variable or NEW pseudo-variable in BEFORE trigger")
CANT_DROP_KEY = Err(1091, "42000", "Can't DROP '%s'; check that column/key exists")
LOCK_WAIT_TIMEOUT = Err(1205, "HY000", "Lock wait timeout exceeded; try restarting transaction")
QUERY_INTERRUPTED = Err(1317, "70100", "Query execution was interrupted")
READ_ONLY = Err(1036, "HY000", "Table is read only")
UNKNOWN_ERROR = Err(1105, "HY000", "%s")
WRONG_ARGUMENTS = Err(1210, "HY000", "Incorrect arguments to %s")
NOT_A_CLUSTER = Err(1105, "HY000", "This server is not part of a cluster")
UNKNOWN_SYSTEM_VARIABLE = Err(1193, "HY000", "Unknown system variable '%s'")
WRONG_VALUE_FOR_VAR = Err(1231, "42000", "Variable '%s' can't be set to the value of '%s'")
UNKNOWN_CHARACTER_SET = Err(1115, "42000", "Unknown character set: '%s'")
UNKNOWN_COLLATION = Err(1273, "HY000", "Unknown collation: '%s'")
NOT_ALLOWED_COMMAND = Err(1148, "42000", "The used command is not allowed with this Norvik version")
UNKNOWN_STMT_HANDLER = Err(1243, "HY000", "Unknown prepared statement handler (%d) given")
INCORRECT_STRING_VALUE = Err(1366, "HY000", "Incorrect string value: '%s' for column '%s' at row %d")
INCORRECT_NUMBER_VALUE = Err(1366, "HY000", "Incorrect integer value: '%s' for column '%s' at row %d")
INCORRECT_DECIMAL_VALUE = Err(1366, "HY000", "Incorrect decimal value: '%s' for column '%s' at row %d")
DATA_TRUNCATED = Err(1265, "01000", "Data truncated for column '%s' at row %d")
DATA_TOO_LONG = Err(1406, "22001", "Data too long for column '%s' at row %d")
OUT_OF_RANGE = Err(1264, "22003", "Out of range value for column '%s' at row %d")
NO_DEFAULT_FOR_FIELD = Err(1364, "HY000", "Field '%s' doesn't have a default value")
NOT_SUPPORTED_YET = Err(1235, "42000", "This version of Norvik doesn't yet support '%s'")
DIVISION_BY_ZERO = Err(1365, "22012", "Division by 0")
TRUNCATED_WRONG_VALUE = Err(1292, "22007", "Truncated incorrect %s value: '%s'")
TOO_BIG_PRECISION = Err(1426, "42000", "Too big precision %d specified for '%s'. Maximum is %d.")
TOO_BIG_SCALE = Err(1425, "42000", "Too big scale %d specified for '%s'. Maximum is %d.")
M_BIGGER_THAN_D = Err(1427, "42000", "For float(M,D), double(M,D) or decimal(M,D), M must be >= D "
                      "(column '%s').")
ILLEGAL_VALUE_FOR_TYPE = Err(1367, "22007", "Illegal %s '%s' value found during parsing")
DECIMAL_OUT_OF_RANGE = Err(1690, "22003", "DECIMAL value is out of range")


def parse_error(near):
    """The syntax error, quoting the text from where the statement went wrong."""
    return PARSE(near[:80])
