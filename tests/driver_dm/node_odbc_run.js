// A node application on the driver through the odbc package: run with a
// data source name and a connection string for the same server; prints
// what it reads back, a line a step (tests/driver_dm/node_odbc_test.cc
// compares it).  Binary values are printed in hex.
'use strict';
const odbc = require('odbc');

const [dsn, connectionString] = process.argv.slice(2);
const text = (v) => JSON.stringify(v, (k, x) => {
  if (typeof x === 'bigint') return `${x}n`;
  if (x instanceof ArrayBuffer) return `0x${Buffer.from(x).toString('hex')}`;
  if (x && x.type === 'Buffer') return `0x${Buffer.from(x.data).toString('hex')}`;
  return x;
});
const show = (label, ...values) => console.log(label, ...values.map(text));
const rows = (result) => [...result];

async function main() {
  const c = await odbc.connect(`DSN=${dsn}`);
  show('connected', c.connected, c.autocommit);
  await c.query('CREATE TABLE people (id INT NOT NULL PRIMARY KEY, score DOUBLE, ' +
                'name VARCHAR(40), photo VARBINARY(16), big BIGINT, seen DATETIME, ' +
                'paid DECIMAL(10,2), note TEXT)');
  const insert = 'INSERT INTO people VALUES (?, ?, ?, ?, ?, ?, ?, ?)';
  let r = await c.query(insert, [1, 2.5, "it's a \\ test", Buffer.from([0, 1, 255]),
                                 9007199254740993n, '2024-02-29 23:59:58', '12.34', 'short']);
  show('insert', r.count);
  await c.query(insert, [2, -0.001, 'Grüße € ☃', null, -1, null, '-0.01', 'x'.repeat(5000)]);
  await c.query(insert, [3, null, '', Buffer.alloc(0), null, null, null, '']);

  r = await c.query('SELECT * FROM people ORDER BY id');
  show('columns', r.columns.map((k) => [k.name, k.dataType, k.columnSize, k.decimalDigits,
                                        k.nullable]));
  for (const row of r) {
    show('row', row.id, row.score, row.name, row.photo, row.big, row.seen, row.paid,
         row.note === null ? null : row.note.length);
  }
  show('marks', rows(await c.query("SELECT '?' AS a, ? AS b /* ? */, 'it''s' AS c -- ?\n",
                                   ['x'])));

  // A statement prepared once and run with two sets of values.
  const s = await c.createStatement();
  await s.prepare('SELECT id FROM people WHERE name = ? OR id = ?');
  await s.bind(["it's a \\ test", 3]);
  show('prepared', rows(await s.execute()));
  await s.bind(['Grüße € ☃', 0]);
  show('prepared', rows(await s.execute()));
  await s.close();

  // A cursor in blocks of two rows.
  const cursor = await c.query('SELECT id FROM people ORDER BY id', {cursor: true, fetchSize: 2});
  show('cursor', rows(await cursor.fetch()), rows(await cursor.fetch()), cursor.noData);
  await cursor.close();

  // Transactions.
  await c.beginTransaction();
  await c.query('DELETE FROM people WHERE id = 1');
  await c.rollback();
  await c.beginTransaction();
  show('update', (await c.query('UPDATE people SET score = 0 WHERE id = 3')).count);
  await c.commit();
  show('after', rows(await c.query('SELECT id, score FROM people ORDER BY id')));

  // Errors: the SQLSTATE, the server's number and message.
  for (const sql of ['SELECT * FROM missing_table', 'INSERT INTO people (id) VALUES (1)']) {
    try {
      await c.query(sql);
      show('error', 'none');
    } catch (e) {
      show('error', e.odbcErrors.map((d) => [d.state, d.code, d.message]));
    }
  }

  // A procedure's OUT and INOUT parameters.
  await c.query('CREATE PROCEDURE twice (IN a INT, OUT b INT, INOUT c VARCHAR(20)) ' +
                "BEGIN SET b = a * 2; SET c = CONCAT(c, '!'); END");
  show('procedure', (await c.callProcedure(null, null, 'twice', [21, undefined, 'hé'])).parameters);

  // The catalog.
  show('tables', rows(await c.tables(null, null, 'people', null)));
  show('columns', rows(await c.columns(null, null, 'people', null))
         .map((k) => [k.COLUMN_NAME, k.DATA_TYPE, k.TYPE_NAME, k.COLUMN_SIZE, k.NULLABLE]));
  show('key', rows(await c.primaryKeys(null, null, 'people'))
         .map((k) => [k.TABLE_NAME, k.COLUMN_NAME, k.KEY_SEQ, k.PK_NAME]));
  await c.close();

  // A connection string naming the driver and the server, and a pool.
  const d = await odbc.connect(connectionString);
  show('string', rows(await d.query('SELECT COUNT(*) AS n FROM people')));
  await d.close();
  // The same cursor streamed from the connection (NO_CACHE): the package
  // positions on each row of a block (SQLSetPos) to read it.
  const streamed = await odbc.connect(`${connectionString};NO_CACHE=1`);
  const block = await streamed.query('SELECT id, name FROM people ORDER BY id',
                                     {cursor: true, fetchSize: 2});
  show('streamed', rows(await block.fetch()), rows(await block.fetch()), block.noData);
  await block.close();
  await streamed.close();
  const pool = await odbc.pool({connectionString, initialSize: 2});
  show('pool', rows(await pool.query('SELECT name FROM people WHERE id = ?', [2])));
  await pool.close();
  try {
    await odbc.connect(`${connectionString};UID=nobody;PWD=wrong`);
    show('login', 'accepted');
  } catch (e) {
    show('login', e.odbcErrors.map((d) => [d.state, d.code, d.message]));
  }
  console.log('done');
}

main().catch((e) => {
  console.log('failed', e, e.odbcErrors);
  process.exit(1);
});
