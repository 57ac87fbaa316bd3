"""A pyodbc application on the driver: run with the data source name as its
argument; prints what it reads back (tests/driver_dm/clients_test.cc compares
it)."""
import datetime
import decimal
import sys

import pyodbc

conn = pyodbc.connect('DSN=' + sys.argv[1], autocommit=False)
cur = conn.cursor()
cur.execute("CREATE TABLE people (id INT, name VARCHAR(40), born DATE, seen DATETIME, "
            "paid DECIMAL(10,2))")
rows = [
    (1, 'Ann', datetime.date(1990, 1, 31), datetime.datetime(2024, 5, 6, 7, 8, 9),
     decimal.Decimal('12.50')),
    (2, 'Grüße €', datetime.date(2000, 2, 29), None, decimal.Decimal('-0.01')),
    (3, None, None, None, None),
]
# One execution with a parameter array.  The driver describes every
# parameter as text, so the types are given.
cur.fast_executemany = True
cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_WVARCHAR, 40, 0),
                   (pyodbc.SQL_TYPE_DATE, 0, 0), (pyodbc.SQL_TYPE_TIMESTAMP, 19, 0),
                   (pyodbc.SQL_DECIMAL, 10, 2)])
cur.executemany("INSERT INTO people VALUES (?, ?, ?, ?, ?)", rows)
conn.commit()
# The input sizes stay with the cursor: a fresh one describes its
# parameters again.
cur = conn.cursor()

cur.execute("SELECT id, name, born, seen, paid FROM people ORDER BY id")
print([tuple(r) for r in cur.fetchall()])
cur.execute("SELECT id FROM people WHERE name = ?", 'Grüße €')
print(cur.fetchall())
cur.execute("SELECT id, name FROM people ORDER BY id")
print(cur.fetchmany(2))
print(cur.fetchmany(2))
print(cur.fetchmany(2))

cur.execute("DELETE FROM people WHERE id = 1")
conn.rollback()
cur.execute("SELECT COUNT(*) FROM people")
print(cur.fetchone()[0])

try:
    cur.execute("SELECT * FROM no_such_table")
except pyodbc.Error as e:
    print(type(e).__name__, e.args[0])
conn.close()
print('done')
