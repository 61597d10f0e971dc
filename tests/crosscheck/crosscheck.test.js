// Cross-check of the Oracle test server with the vendor's own thin driver.
// Every expected value below is written out by hand from the scenario texts,
// not computed with the server's encoders.
//
// Run: SERVER_BINARY=build/oracle-test-server node --test tests/crosscheck/
'use strict';

process.env.TZ = 'UTC';  // DATE and TIMESTAMP values arrive as local-time Dates

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const oracledb = require('oracledb');

const SERVER = path.resolve(process.env.SERVER_BINARY || 'build/oracle-test-server');
const SCENARIOS = path.join(__dirname, 'scenarios');

// Starts a server on port 0 and resolves with { proc, port, tlsPort } once it
// listens. `extraArgs` may ask for a TLS listener too.
function startServer(scenario, extraArgs = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(SERVER, ['--port', '0', '--scenario', path.join(SCENARIOS, scenario), ...extraArgs],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('server did not start')), 10000);
    proc.on('error', reject);
    const wanted = extraArgs.includes('--tls-port') ? 2 : 1;
    const lines = [];
    readline.createInterface({ input: proc.stdout }).on('line', (line) => {
      lines.push(line);
      if (lines.length !== wanted) return;
      clearTimeout(timer);
      const m = /^listening on 127\.0\.0\.1:(\d+)$/.exec(lines[0]);
      const t = wanted === 2 ? /^tls listening on 127\.0\.0\.1:(\d+)$/.exec(lines[1]) : null;
      if (!m || (wanted === 2 && !t)) return reject(new Error('unexpected first lines: ' + lines.join(' | ')));
      resolve({ proc, port: Number(m[1]), tlsPort: t ? Number(t[1]) : undefined });
    });
  });
}

// Stops a server with SIGTERM; resolves with its exit code.
function stopServer(server) {
  return new Promise((resolve) => {
    if (server.proc.exitCode !== null) return resolve(server.proc.exitCode);
    server.proc.once('exit', (code) => resolve(code));
    server.proc.kill('SIGTERM');
  });
}

const servers = {};
before(async () => {
  servers.basic = await startServer('basic.json');
  servers.types = await startServer('types.json');
  servers.faults = await startServer('faults.json');
  servers.modern = await startServer('modern.json');
});
after(async () => {
  for (const s of Object.values(servers)) await stopServer(s);
});

function connect(name, options = {}) {
  const s = servers[name];
  return oracledb.getConnection({
    user: 'scott', password: 'tiger', connectString: `127.0.0.1:${s.port}/${options.service || 'cross'}`,
    ...options,
  });
}

test('logs in and fetches NUMBER, VARCHAR2 and DATE rows', async () => {
  const c = await connect('basic');
  try {
    assert.equal(c.oracleServerVersionString, '19.3.0.0.0');
    const r = await c.execute('SELECT ID, NAME, HIRED FROM EMP', [], { fetchInfo: { ID: { type: oracledb.STRING } } });
    assert.deepEqual(r.metaData.map((m) => [m.name, m.dbType]),
      [['ID', oracledb.DB_TYPE_NUMBER], ['NAME', oracledb.DB_TYPE_VARCHAR], ['HIRED', oracledb.DB_TYPE_DATE]]);
    assert.deepEqual(r.rows, [
      ['1', 'Alice', new Date('2024-03-15T05:07:09Z')],
      ['2', 'Bob', null],
      ['-123.45', 'Ünïcode ✓', new Date('1999-12-31T23:59:59Z')],
    ]);
  } finally {
    await c.close();
  }
});

test('fetches every supported column type', async () => {
  const c = await connect('types');
  try {
    const r = await c.execute('SELECT * FROM ALL_TYPES', [],
      { fetchInfo: { N1: { type: oracledb.STRING }, N2: { type: oracledb.STRING } } });
    assert.deepEqual(r.metaData.map((m) => m.dbTypeName), [
      'NUMBER', 'NUMBER', 'BINARY_FLOAT', 'BINARY_DOUBLE', 'VARCHAR2', 'NVARCHAR2', 'CHAR', 'NCHAR',
      'DATE', 'TIMESTAMP', 'TIMESTAMP WITH TIME ZONE', 'TIMESTAMP WITH LOCAL TIME ZONE',
      'INTERVAL YEAR TO MONTH', 'INTERVAL DAY TO SECOND', 'RAW', 'LONG', 'LONG RAW', 'ROWID', 'UROWID',
      'BOOLEAN']);
    const [first, second, third] = r.rows;
    assert.deepEqual(first, [
      '123.45', '-.01', 1.5, -2.25, 'héllo wörld', 'ünï 中文', 'ab   ', 'x  ',
      new Date('2024-03-15T05:07:09Z'), new Date('2024-03-15T05:07:09.123Z'),
      new Date('2024-03-15T08:37:09.500Z'),  // 05:07:09.5 at -03:30
      new Date('2024-03-15T10:00:00Z'),
      new oracledb.IntervalYM({ years: 1, months: 6 }),
      new oracledb.IntervalDS({ days: 1, hours: 2, minutes: 3, seconds: 4, fseconds: 500000000 }),
      Buffer.from([0xde, 0xad, 0xbe, 0xef]), 'long text ✓', Buffer.from([0x01, 0x02, 0xff]),
      'AAAR3sAAEAAAACXAAA', 'AAAR3sAAEAAAACXAAB', true,
    ]);
    assert.deepEqual(second, [
      '100000000000000000000', '0', -0.5, 1e300, null, null, 'abcde', 'xyz',
      new Date('1999-12-31T23:59:59Z'), new Date('2000-01-01T00:00:00Z'),
      new Date('2024-03-14T21:07:09Z'),  // 05:07:09 at +08:00
      new Date('1970-01-01T00:00:00Z'),
      new oracledb.IntervalYM({ years: -2, months: -3 }),
      new oracledb.IntervalDS({ days: -3, hours: -4, minutes: -5, seconds: -6, fseconds: -1000 }),
      Buffer.from([0]), null, null, 'AAAAAAAAAAAAAAAAAB', 'AAAAAAAAAAAAAAAAAC', false,
    ]);
    assert.deepEqual(third, new Array(20).fill(null));
  } finally {
    await c.close();
  }
});

const LONG_CLOB = 'Ωmega-'.repeat(60);

test('reads CLOB, NCLOB and BLOB contents inline', async () => {
  const c = await connect('types');
  try {
    const r = await c.execute('SELECT C, NC, B FROM LOBS', [], {
      keepInStmtCache: false,
      fetchInfo: { C: { type: oracledb.STRING }, NC: { type: oracledb.STRING }, B: { type: oracledb.BUFFER } },
    });
    assert.deepEqual(r.rows, [
      ['clob ✓ content', 'nclob ✓', Buffer.from('cafebabe', 'hex')],
      [LONG_CLOB, 'ü'.repeat(300), Buffer.alloc(1000)],
      [null, null, null],
    ]);
  } finally {
    await c.close();
  }
});

test('reads CLOB, NCLOB and BLOB contents through LOB reads', async () => {
  const c = await connect('types');
  try {
    const r = await c.execute('SELECT C, NC, B FROM LOBS');
    const values = [];
    for (const row of r.rows) {
      values.push(await Promise.all(row.map((lob) => (lob ? lob.getData() : null))));
    }
    assert.deepEqual(values, [
      ['clob ✓ content', 'nclob ✓', Buffer.from('cafebabe', 'hex')],
      [LONG_CLOB, 'ü'.repeat(300), Buffer.alloc(1000)],
      [null, null, null],
    ]);
    const clob = r.rows[1][0];
    assert.equal(clob.length, 360);
    assert.equal(await clob.getData(7, 6), 'Ωmega-');  // characters 7..12
  } finally {
    await c.close();
  }
});

test('streams generated rows through several fetches', async () => {
  const c = await connect('types');
  try {
    const r = await c.execute('SELECT ID FROM GEN', [], { resultSet: true });
    let count = 0;
    let last;
    let rows;
    while ((rows = await r.resultSet.getRows(97)).length) {
      count += rows.length;
      last = rows[rows.length - 1];
    }
    await r.resultSet.close();
    assert.equal(count, 1000);
    // Row 1000: sequence 1000, "row-1000", 2024-01-01 plus 999 hours.
    assert.deepEqual(last, [1000, 'row-1000', new Date('2024-02-11T15:00:00Z')]);
  } finally {
    await c.close();
  }
});

test('reports statement errors with their positions, and DML row counts', async () => {
  const c = await connect('types');
  try {
    await assert.rejects(c.execute('SELECT ID, NAME FROM ERRS'),
      (e) => e.errorNum === 942 && e.offset === 16 && /^ORA-00942: table or view does not exist/.test(e.message));
    await assert.rejects(c.execute('SELECT NOTHING FROM NOWHERE'),
      (e) => e.errorNum === 900 && /^ORA-00900: invalid SQL statement/.test(e.message));
    await assert.rejects(c.execute('SELECT * FROM ALL_TYPES;'),
      (e) => e.errorNum === 911 && e.offset === 23);
    const u = await c.execute('UPDATE EMP SET SAL = SAL + 1');
    assert.equal(u.rowsAffected, 3);
  } finally {
    await c.close();
  }
});

test('answers the built-in SYSTIMESTAMP and NLS parameter queries', async () => {
  const c = await connect('types');
  try {
    const before = Date.now();
    const r = await c.execute('SELECT SYSTIMESTAMP FROM DUAL');
    const value = r.rows[0][0].getTime();
    assert.ok(Math.abs(value - before) < 5000, `SYSTIMESTAMP ${r.rows[0][0].toISOString()} is not now`);
    const nls = await c.execute('SELECT PARAMETER, VALUE FROM NLS_SESSION_PARAMETERS');
    assert.deepEqual(nls.rows.filter((row) => ['NLS_LANGUAGE', 'NLS_TERRITORY'].includes(row[0])),
      [['NLS_LANGUAGE', 'AMERICAN'], ['NLS_TERRITORY', 'AMERICA']]);
  } finally {
    await c.close();
  }
});

test('login failures and verifiers', async () => {
  const ora = (code) => (e) => e.message.startsWith(`ORA-${String(code).padStart(5, '0')}`);
  await assert.rejects(connect('basic', { password: 'wrong' }), ora(1017));
  await assert.rejects(connect('basic', { user: 'nobody', password: 'x' }), ora(1017));
  await assert.rejects(connect('basic', { user: 'locked', password: 'x' }), ora(28000));
  const old = await connect('basic', { user: 'old', password: 'Old11g' });
  await old.close();
  await assert.rejects(connect('basic', { user: 'old', password: 'old11g' }), ora(1017));
});

test('listener: follows a redirect and reports refusals', async () => {
  const c = await connect('basic', { service: 'moved' });
  const r = await c.execute('SELECT ID, NAME, HIRED FROM EMP');
  assert.equal(r.rows.length, 3);
  await c.close();
  await assert.rejects(connect('basic', { service: 'gone' }),
    (e) => /^NJS-518:/.test(e.message) && /Service "gone" is not registered/.test(e.message));
  await assert.rejects(connect('basic', { service: 'busy' }),
    (e) => /^NJS-511:/.test(e.message) && /ORA-12519/.test(e.message));
  const bySid = (sid) => `(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=${servers.basic.port}))` +
    `(CONNECT_DATA=(SID=${sid})))`;
  const sid = await connect('basic', { connectString: bySid('orcl') });
  await sid.close();
  await assert.rejects(connect('basic', { connectString: bySid('NOPE') }), (e) => /^NJS-519:/.test(e.message));
});

test('faults: a connection dropped after some rows and a malformed reply', async () => {
  for (const sql of ['SELECT N FROM DROPPED', 'SELECT N FROM MALFORMED']) {
    const c = await connect('faults', { service: 'svc' });
    let fetched = 0;
    await assert.rejects((async () => {
      const r = await c.execute(sql, [], { resultSet: true });
      let rows;
      while ((rows = await r.resultSet.getRows(50)).length) fetched += rows.length;
    })(), /NJS-500/);
    if (sql.includes('DROPPED')) assert.equal(fetched, 150);
    await c.close().catch(() => {});
  }
});

test('a 23ai server: vectors, BOOLEAN, a short LOB result read inline, cursors, JSON, BFILE reads', async () => {
  const c = await connect('modern', { service: 'free' });
  try {
    assert.equal(c.oracleServerVersionString, '23.4.0.24.5');
    // Two rows fit in the first round trip: none may be lost to the define of the CLOB.
    const r = await c.execute('SELECT ID, FLAG, V64, V32, V8, NOTE FROM MODERN', [],
      { fetchInfo: { NOTE: { type: oracledb.STRING } } });
    assert.deepEqual(r.metaData.map((m) => m.vectorFormat), [undefined, undefined,
      oracledb.VECTOR_FORMAT_FLOAT64, oracledb.VECTOR_FORMAT_FLOAT32, oracledb.VECTOR_FORMAT_INT8, undefined]);
    assert.deepEqual(r.rows, [
      [1, true, new Float64Array([1.5, -2, 3.25]), new Float32Array([0.5, 4]), new Int8Array([-128, 0, 127]), 'first ✓'],
      [2, null, null, null, null, null],
    ]);
    const cursors = await c.execute('SELECT DEPT, CURSOR(SELECT N FROM STAFF) FROM DEPTS');
    assert.deepEqual(cursors.rows, [['sales', [['ann'], ['bo'], ['cy']]], ['empty', null]]);
    const docs = await c.execute('SELECT DOC FROM DOCS');
    assert.deepEqual(docs.rows, [
      [{ name: 'Ünïcode ✓', qty: 3, price: 12.5, tags: ['a', 'b'], ok: true, none: null,
        nested: { deep: [1, { x: -0.25 }] }, long: 'x'.repeat(300) }],
      [[1, 'two', false]], ['just a string'], [42], [null],
    ]);
    const f = await c.execute('SELECT F FROM FILES');
    assert.deepEqual(await f.rows[0][0].getData(), Buffer.from('Hello'));
  } finally {
    await c.close();
  }
});

test('a call cancelled by the driver (break and reset) leaves the connection usable', async () => {
  const s = await startServer('slow.json');  // every reply waits 300 ms
  try {
    const c = await oracledb.getConnection({ user: 'scott', password: 'tiger', connectString: `127.0.0.1:${s.port}/svc` });
    c.callTimeout = 100;
    await assert.rejects(c.execute('SELECT N FROM T'), (e) => /^NJS-123:/.test(e.message));
    c.callTimeout = 0;
    const r = await c.execute('SELECT N FROM T');
    assert.deepEqual(r.rows, [[1], [2]]);
    await c.close();
  } finally {
    await stopServer(s);
  }
});

test('logs in and queries over TLS', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dw-crosscheck-tls-'));
  try {
    const key = path.join(dir, 'key.pem');
    const cert = path.join(dir, 'cert.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
      '-subj', '/CN=localhost', '-keyout', key, '-out', cert], { stdio: 'ignore' });
    // The driver trusts the certificates of a PEM wallet.
    fs.writeFileSync(path.join(dir, 'ewallet.pem'), fs.readFileSync(key) + fs.readFileSync(cert));
    const s = await startServer('basic.json', ['--tls-port', '0', '--cert', cert, '--key', key]);
    try {
      const c = await oracledb.getConnection({
        user: 'scott', password: 'tiger', connectString: `tcps://127.0.0.1:${s.tlsPort}/cross`,
        walletLocation: dir, sslServerDNMatch: false,
      });
      const r = await c.execute('SELECT ID, NAME, HIRED FROM EMP');
      assert.equal(r.rows.length, 3);
      await c.close();
    } finally {
      assert.equal(await stopServer(s), 0);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the server stops cleanly on SIGTERM', async () => {
  const s = await startServer('basic.json');
  assert.equal(await stopServer(s), 0);
});
