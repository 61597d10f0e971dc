// Cross-check of the Oracle test server with the vendor's own thin driver.
// Every expected value below is written out by hand from the scenario texts,
// not computed with the server's encoders.
//
// Run: SERVER_BINARY=build/oracle-test-server node --test tests/crosscheck/
// ORACLEDB_MODULE picks the driver (an npm alias such as oracledb-26.0.0) and
// DB_VERSION the release the server plays (its profile); tests/crosscheck/run.sh
// runs every pair.
'use strict';

process.env.TZ = 'UTC';  // DATE and TIMESTAMP values arrive as local-time Dates

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const DRIVER = process.env.ORACLEDB_MODULE || 'oracledb';
const oracledb = require(DRIVER);
const DRIVER_MAJOR = Number(require(`${DRIVER}/package.json`).version.split('.')[0]);

const DB_VERSION = process.env.DB_VERSION || '';
const release = (DB_VERSION || '19.3').split('.').map(Number);
const atLeast = (major, minor) => release[0] > major || (release[0] === major && release[1] >= minor);
// Thin mode needs a 12.1 server (TNS version 315); an 11.2 server is refused
// by the driver itself.
const SUPPORTED = atLeast(12, 1);
// VECTOR, BOOLEAN and the 23ai describe fields exist from 23.4 on (the
// scenario's own release is 23.4).
const MODERN = !DB_VERSION || atLeast(23, 4);
const whenSupported = SUPPORTED ? test : test.skip;
const SERVER = path.resolve(process.env.SERVER_BINARY || 'build/oracle-test-server');
const SCENARIOS = path.join(__dirname, 'scenarios');

// Starts a server on port 0 and resolves with { proc, port, tlsPort } once it
// listens. `extraArgs` may ask for a TLS listener too.
function startServer(scenario, extraArgs = []) {
  return new Promise((resolve, reject) => {
    const versionArgs = DB_VERSION ? ['--db-version', DB_VERSION] : [];
    const proc = spawn(SERVER, ['--port', '0', '--scenario', path.join(SCENARIOS, scenario), ...versionArgs,
      ...extraArgs],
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
  servers.fidelity = await startServer('fidelity.json');
});
after(async () => {
  for (const s of Object.values(servers)) await stopServer(s);
});

// Runs `body` with a server of `scenario` started for it alone and stopped
// after; `cleanExit` also asserts that the server exits with 0.
async function withServer(scenario, body, { extraArgs = [], cleanExit = false } = {}) {
  const s = await startServer(scenario, extraArgs);
  try {
    return await body(s);
  } finally {
    const code = await stopServer(s);
    if (cleanExit) assert.equal(code, 0);
  }
}

// A self-signed certificate for localhost and its key in `dir`, and a PEM
// wallet there that trusts it (the driver reads ewallet.pem).
function selfSignedWallet(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
    '-subj', '/CN=localhost', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  fs.writeFileSync(path.join(dir, 'ewallet.pem'), fs.readFileSync(key) + fs.readFileSync(cert));
  return { key, cert };
}

// withServer with a TLS listener too, whose certificate a wallet in a
// temporary directory trusts; `body` gets the server and that directory. The
// server must exit cleanly.
async function withTlsServer(scenario, body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dw-crosscheck-tls-'));
  try {
    const { key, cert } = selfSignedWallet(dir);
    return await withServer(scenario, (s) => body(s, dir),
      { extraArgs: ['--tls-port', '0', '--cert', cert, '--key', key], cleanExit: true });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Runs `body` with the connection `connecting` resolves to, and closes it after.
async function withConnection(connecting, body) {
  const c = await connecting;
  try {
    return await body(c);
  } finally {
    await c.close();
  }
}

// A plain connection to the server `s` as scott/tiger; `options` add or override.
function connectTo(s, service, options = {}) {
  return oracledb.getConnection({
    user: 'scott', password: 'tiger', connectString: `127.0.0.1:${s.port}/${service}`, ...options,
  });
}

// A TLS connection to the server `s`, trusting the wallet in `dir`; `login`
// replaces the password login.
function connectTls(s, dir, service, login = { user: 'scott', password: 'tiger' }) {
  return oracledb.getConnection({
    ...login, connectString: `tcps://127.0.0.1:${s.tlsPort}/${service}`, walletLocation: dir, sslServerDNMatch: false,
  });
}

// A connection to one of the shared servers, to service "cross" unless `options.service` names another.
function connect(name, options = {}) {
  return connectTo(servers[name], options.service || 'cross', options);
}

whenSupported('logs in and fetches NUMBER, VARCHAR2 and DATE rows', async () => {
  await withConnection(connect('basic'), async (c) => {
    assert.equal(c.oracleServerVersionString, DB_VERSION || '19.3.0.0.0');
    const r = await c.execute('SELECT ID, NAME, HIRED FROM EMP', [], { fetchInfo: { ID: { type: oracledb.STRING } } });
    assert.deepEqual(r.metaData.map((m) => [m.name, m.dbType]),
      [['ID', oracledb.DB_TYPE_NUMBER], ['NAME', oracledb.DB_TYPE_VARCHAR], ['HIRED', oracledb.DB_TYPE_DATE]]);
    assert.deepEqual(r.rows, [
      ['1', 'Alice', new Date('2024-03-15T05:07:09Z')],
      ['2', 'Bob', null],
      ['-123.45', 'Ünïcode ✓', new Date('1999-12-31T23:59:59Z')],
    ]);
  });
});

whenSupported('fetches every supported column type', async () => {
  await withConnection(connect('types'), async (c) => {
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
  });
});

const LONG_CLOB = 'Ωmega-'.repeat(60);

whenSupported('reads CLOB, NCLOB and BLOB contents inline', async () => {
  await withConnection(connect('types'), async (c) => {
    const r = await c.execute('SELECT C, NC, B FROM LOBS', [], {
      keepInStmtCache: false,
      fetchInfo: { C: { type: oracledb.STRING }, NC: { type: oracledb.STRING }, B: { type: oracledb.BUFFER } },
    });
    assert.deepEqual(r.rows, [
      ['clob ✓ content', 'nclob ✓', Buffer.from('cafebabe', 'hex')],
      [LONG_CLOB, 'ü'.repeat(300), Buffer.alloc(1000)],
      [null, null, null],
    ]);
  });
});

whenSupported('reads CLOB, NCLOB and BLOB contents through LOB reads', async () => {
  await withConnection(connect('types'), async (c) => {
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
  });
});

// 84 000 bytes of UTF-8 as a string: the value comes in chunks that split
// characters and fill more than one of the driver's 64 KiB buffers.
whenSupported('reads a CLOB larger than 64 KiB inline and through a LOB read', async () => {
  await withConnection(connect('types'), async (c) => {
    const big = 'Ωmega-'.repeat(12000);
    const inline = await c.execute('SELECT C FROM BIG_LOBS', [], {
      keepInStmtCache: false, fetchInfo: { C: { type: oracledb.STRING } },
    });
    assert.equal(inline.rows.length, 1);
    assert.ok(inline.rows[0][0] === big, `inline: ${inline.rows[0][0].length} characters`);
    const located = await c.execute('SELECT C FROM BIG_LOBS', [], { keepInStmtCache: false });
    assert.ok(await located.rows[0][0].getData() === big, 'through a LOB read');
  });
});

whenSupported('streams generated rows through several fetches', async () => {
  await withConnection(connect('types'), async (c) => {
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
  });
});

whenSupported('reports statement errors with their positions, and DML row counts', async () => {
  await withConnection(connect('types'), async (c) => {
    await assert.rejects(c.execute('SELECT ID, NAME FROM ERRS'),
      (e) => e.errorNum === 942 && e.offset === 16 && /^ORA-00942: table or view does not exist/.test(e.message));
    await assert.rejects(c.execute('SELECT NOTHING FROM NOWHERE'),
      (e) => e.errorNum === 900 && /^ORA-00900: invalid SQL statement/.test(e.message));
    await assert.rejects(c.execute('SELECT * FROM ALL_TYPES;'),
      (e) => e.errorNum === 911 && e.offset === 23);
    const u = await c.execute('UPDATE EMP SET SAL = SAL + 1');
    assert.equal(u.rowsAffected, 3);
  });
});

whenSupported('answers the built-in SYSTIMESTAMP and NLS parameter queries', async () => {
  await withConnection(connect('types'), async (c) => {
    const before = Date.now();
    const r = await c.execute('SELECT SYSTIMESTAMP FROM DUAL');
    const value = r.rows[0][0].getTime();
    assert.ok(Math.abs(value - before) < 5000, `SYSTIMESTAMP ${r.rows[0][0].toISOString()} is not now`);
    const nls = await c.execute('SELECT PARAMETER, VALUE FROM NLS_SESSION_PARAMETERS');
    assert.deepEqual(nls.rows.filter((row) => ['NLS_LANGUAGE', 'NLS_TERRITORY'].includes(row[0])),
      [['NLS_LANGUAGE', 'AMERICAN'], ['NLS_TERRITORY', 'AMERICA']]);
  });
});

whenSupported('login failures and verifiers', async () => {
  const ora = (code) => (e) => e.message.startsWith(`ORA-${String(code).padStart(5, '0')}`);
  await assert.rejects(connect('basic', { password: 'wrong' }), ora(1017));
  await assert.rejects(connect('basic', { user: 'nobody', password: 'x' }), ora(1017));
  await assert.rejects(connect('basic', { user: 'locked', password: 'x' }), ora(28000));
  const old = await connect('basic', { user: 'old', password: 'Old11g' });
  await old.close();
  await assert.rejects(connect('basic', { user: 'old', password: 'old11g' }), ora(1017));
});

// What a session sets before a query travels as piggybacks in front of the
// call (end-to-end attributes, current schema, application context): the
// server reads each and answers the call.
whenSupported('session attributes travel as piggybacks before the query', async () => {
  await withConnection(connect('basic'), async (c) => {
    c.clientId = 'dw';
    c.module = 'export';
    c.action = 'fetch';
    c.clientInfo = 'nightly';
    c.dbOp = 'daily';
    if (DRIVER_MAJOR >= 26) c.ecid = 'ecid-1';  // older thin drivers refuse it (NJS-089)
    c.currentSchema = 'HR';
    if (typeof c.appContext === 'function') c.appContext('CLIENTCONTEXT', [{ task: 'orders' }, { run: '7' }]);
    const r = await c.execute('SELECT ID, NAME, HIRED FROM EMP');
    assert.equal(r.rows.length, 3);
    c.module = '';  // cleared: sent again, empty
    assert.equal((await c.execute('SELECT ID, NAME, HIRED FROM EMP')).rows.length, 3);
  });
});

whenSupported('listener: follows a redirect and reports refusals', async () => {
  await withConnection(connect('basic', { service: 'moved' }), async (c) => {
    const r = await c.execute('SELECT ID, NAME, HIRED FROM EMP');
    assert.equal(r.rows.length, 3);
  });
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

whenSupported('faults: a connection dropped after some rows and a malformed reply', async () => {
  for (const sql of ['SELECT N FROM DROPPED', 'SELECT N FROM MALFORMED']) {
    const c = await connect('faults', { service: 'svc' });
    let fetched = 0;
    await assert.rejects((async () => {
    const r = await c.execute(sql, [], { resultSet: true });
    let rows;
    while ((rows = await r.resultSet.getRows(50)).length) fetched += rows.length;
    })(), /NJS-500|NJS-103/);  // 26.0.0 names the unknown message, older versions the lost connection
    if (sql.includes('DROPPED')) assert.equal(fetched, 150);
    await c.close().catch(() => {});
  }
});

(SUPPORTED && MODERN ? test : test.skip)('a 23ai server: vectors, BOOLEAN, a short LOB result read inline, cursors, JSON, BFILE reads', async () => {
  await withConnection(connect('modern', { service: 'free' }), async (c) => {
    assert.equal(c.oracleServerVersionString, DB_VERSION || '23.4.0.24.5');
    // Two rows fit in the first round trip: none may be lost to the define of the CLOB.
    const r = await c.execute('SELECT ID, FLAG, V64, V32, V8, NOTE FROM MODERN', [],
      { fetchInfo: { NOTE: { type: oracledb.STRING } } });
    assert.deepEqual(r.metaData.map((m) => m.vectorFormat), [undefined, undefined,
      oracledb.VECTOR_FORMAT_FLOAT64, oracledb.VECTOR_FORMAT_FLOAT32, oracledb.VECTOR_FORMAT_INT8, undefined]);
    assert.deepEqual(r.rows, [
      [1, true, new Float64Array([1.5, -2, 3.25]), new Float32Array([0.5, 4]), new Int8Array([-128, 0, 127]), 'first ✓'],
      [2, null, null, null, null, null],
    ]);
    // A column of a data use case domain with annotations, a vector of fixed dimensions.
    const tagged = await c.execute('SELECT EMAIL, EMB FROM TAGGED');
    assert.deepEqual([tagged.metaData[0].domainSchema, tagged.metaData[0].domainName, tagged.metaData[0].annotations],
      ['HR', 'EMAIL_D', { Display: 'E-mail', Hidden: '' }]);
    assert.equal(tagged.metaData[1].vectorDimensions, 2);
    assert.deepEqual(tagged.rows, [['ann@example.com', new Float32Array([0.5, 4])]]);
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
  });
});

whenSupported('a call cancelled by the driver (break and reset) leaves the connection usable', async () => {
  // Every reply of slow.json waits 300 ms.
  await withServer('slow.json', (s) => withConnection(connectTo(s, 'svc'), async (c) => {
    c.callTimeout = 100;
    await assert.rejects(c.execute('SELECT N FROM T'), (e) => /^NJS-123:/.test(e.message));
    c.callTimeout = 0;
    const r = await c.execute('SELECT N FROM T');
    assert.deepEqual(r.rows, [[1], [2]]);
  }));
});

whenSupported('logs in and queries over TLS', async () => {
  await withTlsServer('basic.json', (s, dir) => withConnection(connectTls(s, dir, 'cross'), async (c) => {
    const r = await c.execute('SELECT ID, NAME, HIRED FROM EMP');
    assert.equal(r.rows.length, 3);
  }));
});

test('the server stops cleanly on SIGTERM', async () => {
  const s = await startServer('basic.json');
  assert.equal(await stopServer(s), 0);
});

test('a release below the driver minimum is refused by the driver itself', { skip: SUPPORTED }, async () => {
  await assert.rejects(connect('basic'), (e) => /^NJS-138:/.test(e.message));
});

// The database zone: 26.0.0 takes it from the data-types reply (TZ_EX) or
// asks SELECT DBTIMEZONE FROM DUAL, and "TIMESTAMP WITH LOCAL TIME ZONE is
// returned in the database time zone and needs its offset to produce the
// original UTC instant" (its datahandlers/buffer.js). Older versions read the
// value as local time (here UTC).
const READS_DB_ZONE = DRIVER_MAJOR >= 26;

whenSupported('the announced database zone shifts TIMESTAMP WITH LOCAL TIME ZONE values', async () => {
  await withConnection(connect('fidelity'), async (c) => {
    const zone = await c.execute('SELECT DBTIMEZONE FROM DUAL');
    assert.deepEqual(zone.rows, [['+05:00']]);
    const r = await c.execute('SELECT LTZ FROM ZONES');
    assert.deepEqual(r.rows, READS_DB_ZONE
      ? [[new Date('2024-03-15T05:00:00Z')], [new Date('2024-06-30T19:30:00Z')]]
      : [[new Date('2024-03-15T10:00:00Z')], [new Date('2024-07-01T00:30:00Z')]]);
  });
});

whenSupported('TIMESTAMP WITH TIME ZONE values in region form arrive as their instants', async () => {
  // The driver drops a value's zone, region or offset alike; the server's
  // region-named database zone (its id in TZ_EX) does not stop the login.
  await withServer('zone_region_values.json', (s) => withConnection(connectTo(s, 'svc'), async (c) => {
    const r = await c.execute('SELECT ID, TSTZ FROM REGION_VALUES');
    assert.deepEqual(r.rows.map((row) => row[1]), [new Date('2024-07-01T12:00:00Z'), new Date('2024-01-15T12:00:00Z'),
      new Date('2024-03-15T05:07:09Z'), new Date('2024-03-15T02:00:00Z'), new Date('2024-07-01T12:00:00.5Z')]);
  }));
});

whenSupported('without TZ_EX the zone comes from the DBTIMEZONE query; a region zone is refused for LTZ', async () => {
  for (const [scenario, expected] of [
    ['zone_fallback.json', READS_DB_ZONE ? new Date('2024-03-15T13:30:00Z') : new Date('2024-03-15T10:00:00Z')],
    ['zone_region.json', READS_DB_ZONE ? null : new Date('2024-03-15T10:00:00Z')],
  ]) {
    await withServer(scenario, (s) => withConnection(connectTo(s, 'svc'), async (c) => {
      if (expected) {
        const r = await c.execute('SELECT LTZ FROM ZONES');
        assert.deepEqual(r.rows, [[expected]], scenario);
      } else {
        await assert.rejects(c.execute('SELECT LTZ FROM ZONES'), (e) => /^NJS-201:.*Europe\/Berlin/.test(e.message));
      }
    }));
  }
});

whenSupported('a result set closed early (cancel-cursors piggyback) leaves the connection usable', async () => {
  await withConnection(connect('fidelity'), async (c) => {
    for (let i = 0; i < 3; ++i) {
      const r = await c.execute('SELECT N FROM MANY', [], { resultSet: true, fetchArraySize: 10 });
      assert.deepEqual(await r.resultSet.getRows(3), [[1], [2], [3]]);
      await r.resultSet.close();
    }
    const again = await c.execute('SELECT N FROM PIGGY');
    assert.deepEqual(again.rows, [[1], [2]]);
  });
});

// Rows whose columns repeat the row before arrive without them, with a bit
// vector saying which are sent; across fetch calls the repeat refers to the
// last row of the batch before.
const REPEATS = [['sales', 'clerk', 1], ['sales', 'clerk', 2], ['sales', 'boss', 3], ['ops', 'boss', 3],
  ['ops', 'boss', 3], [null, 'boss', 5], [null, null, 6]];

whenSupported('rows with repeated columns (bit vector), in one fetch and across fetches', async () => {
  await withConnection(connect('fidelity'), async (c) => {
    assert.deepEqual((await c.execute('SELECT DEPT, ROLE, N FROM REPEATS')).rows, REPEATS);
    for (const size of [1, 2, 3]) {
      const r = await c.execute('SELECT DEPT, ROLE, N FROM REPEATS', [], { resultSet: true, fetchArraySize: size });
      const all = [];
      let rows;
      while ((rows = await r.resultSet.getRows(size)).length) all.push(...rows);
      await r.resultSet.close();
      assert.deepEqual(all, REPEATS, `fetchArraySize ${size}`);
    }
  });
});

whenSupported('logical UROWIDs (index-organized rows) beside a physical one', async () => {
  await withConnection(connect('fidelity'), async (c) => {
    const r = await c.execute('SELECT RID FROM IOT');
    assert.deepEqual(r.rows, [['*BAEADxsCwQL+'], ['AAAR3sAAEAAAACXAAA'], ['*AgECAw'], ['*AQIDBAU']]);
  });
});

whenSupported('server piggybacks, warnings and control packets in replies', async () => {
  const c = await connect('fidelity');
  try {
    const piggy = await c.execute('SELECT N FROM PIGGY');
    assert.deepEqual(piggy.rows, [[1], [2]]);
    // The session state sync names the current schema (and, from 7.0.1 on,
    // the database name) the way a server reports a changed session.
    assert.equal(c.currentSchema, 'SCOTT');
    if (DRIVER_MAJOR >= 7) assert.equal(c.dbName, 'TESTDB');
    const warned = await c.execute('UPDATE WARNED SET N = 1');
    assert.equal(warned.rowsAffected, 2);
    assert.equal(warned.warning?.errorNum, 24344);
    if (DRIVER_MAJOR >= 7) {
      const notice = await c.execute('SELECT N FROM NOTICE');
      assert.deepEqual(notice.rows, [[7]]);
      // A connection manager's shutdown notice lets the call go on; a TNS
      // error in a control packet fails it (the connection is not used again).
      assert.deepEqual((await c.execute('SELECT N FROM CMAN_DOWN')).rows, [[7]]);
      const t = await connect('fidelity');
      await assert.rejects(t.execute('SELECT N FROM TNS_FAILED'), (e) => /^NJS-513:.*TNS-12537/.test(e.message));
      await t.close().catch(() => {});
      await assert.rejects(c.execute('SELECT N FROM KILLED'), (e) => /^NJS-513:.*ORA-28/.test(e.message));
    } else {
      // 6.10.0 copies a send-message notification from an undefined buffer
      // (this.buf in its sqlnet/packet.js ControlPacket), so a real server's
      // notice breaks it just the same.
      await assert.rejects(c.execute('SELECT N FROM NOTICE'), /reading 'copy'/);
    }
  } finally {
    await c.close().catch(() => {});
  }
});

whenSupported('a listener that requires native network encryption refuses the thin driver', async () => {
  await withServer('encrypted.json', (s) => assert.rejects(connectTo(s, 'svc'),
    (e) => /^NJS-533:/.test(e.message) && /ORA-12660/.test(e.message)));
});

whenSupported('a certificate login over TLS negotiates the TCPS authentication service', async () => {
  // externalAuth over tcps makes the driver ask for the network services
  // negotiation; the server answers with the supervisor's service list, the
  // chosen TCPS authentication service and no encryption or integrity.
  await withTlsServer('network_services.json', (s, dir) =>
    withConnection(connectTls(s, dir, 'svc', { externalAuth: true }), async (c) => {
      const r = await c.execute('SELECT N FROM T');
      assert.deepEqual(r.rows, [[1], [2]]);
    }));
});

whenSupported('follows a TLS renegotiation request', async () => {
  await withTlsServer('renegotiate.json', (s, dir) => withConnection(connectTls(s, dir, 'svc'), async (c) => {
    const r = await c.execute('SELECT N FROM T');
    assert.deepEqual(r.rows, [[1], [2]]);
  }));
});

// The demo's scenario, as a new user meets it: every statement runs through
// the driver (LOBs read, the DB zone set up on the way) with the row counts
// the scenario lists.
whenSupported('the demo scenario', async () => {
  const demo = path.join(__dirname, '..', '..', 'demo', 'scenario.json');
  const login = { user: 'demo', password: 'demo' };
  await withServer(path.relative(SCENARIOS, demo), (s) => withConnection(connectTo(s, 'demo', login), async (c) => {
    const count = async (sql) => {
      const r = await c.execute(sql, [], { resultSet: true, fetchArraySize: 1000 });
      let n = 0;
      let rows;
      while ((rows = await r.resultSet.getRows(1000)).length) n += rows.length;
      await r.resultSet.close();
      return n;
    };
    assert.equal(await count('SELECT ID, NAME, AMOUNT, CREATED FROM ORDERS'), 5000);
    assert.equal(await count('SELECT ID, SENSOR, READING, TAKEN_AT FROM MEASUREMENTS'), 100000);
    const events = await c.execute('SELECT ORDER_ID, CUSTOMER, ORDER_TS, STATUS, TOTAL, NOTE FROM ORDER_EVENTS', [],
      { fetchInfo: { NOTE: { type: oracledb.STRING } } });
    assert.equal(events.rows.length, 3);
    await assert.rejects(c.execute('SELECT * FROM NO_SUCH_TABLE'), (e) => e.errorNum === 942);
    const zone = await c.execute('SELECT DBTIMEZONE FROM DUAL');
    assert.deepEqual(zone.rows, [['+00:00']]);
  }));
});

// Requests longer than the session data unit and network compression: a
// query of about 100 KB goes out in many packets, plain and, with
// networkCompression, compressed (the first packet a zlib stream, later ones
// raw deflate); the server's replies above the threshold come compressed.
// network.json switches compression on; the long query is added to a copy.
const LONG_SQL = (() => {
  let sql = 'SELECT N';
  for (let i = 0; sql.length < 100000; ++i) sql += `, N AS A${i}${'X'.repeat(60)}`;
  return sql + ' FROM T';
})();

whenSupported('network: a query over many packets, with and without network compression', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dw-crosscheck-network-'));
  try {
    const scenario = JSON.parse(fs.readFileSync(path.join(SCENARIOS, 'network.json'), 'utf8'));
    scenario.statements[LONG_SQL] = { columns: [{ name: 'N', type: 'NUMBER' }], rows: [['7'], ['8']] };
    const file = path.join(dir, 'network.json');
    fs.writeFileSync(file, JSON.stringify(scenario));
    await withServer(path.relative(SCENARIOS, file), async (s) => {
      for (const networkCompression of [false, true]) {
        await withConnection(connectTo(s, 'svc', { networkCompression }), async (c) => {
          // The driver's own record of what the accept agreed.
          assert.equal(Boolean(c._impl.nscon.sAtts.networkCompressionEnabled), networkCompression);
          assert.deepEqual((await c.execute(LONG_SQL)).rows, [[7], [8]]);
          const wide = await c.execute('SELECT T FROM WIDE', [], { fetchArraySize: 500 });
          assert.equal(wide.rows.length, 2000);
          assert.deepEqual([wide.rows[0][0], wide.rows[1999][0]], ['wide-1', 'wide-2000']);
        });
      }
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Login options a real server answers (login_options.json): a proxy login,
// administrative privileges, a password change at login (an expired password)
// and on an open session, an edition, a DRCP connection class and purity on
// a dedicated server, application context, and the session time zone from
// ORA_SDTZ. The server's session identity query shows what the login made
// of the session: USER, the proxy user, the edition, SESSIONTIMEZONE.
const SESSION_IDENTITY = "SELECT USER, SYS_CONTEXT('USERENV', 'PROXY_USER'), " +
  "SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), SESSIONTIMEZONE FROM DUAL";
const oraError = (code) => (e) => e.message.startsWith(`ORA-${String(code).padStart(5, '0')}:`);

whenSupported('login options: proxy, privileges, password changes, edition, DRCP class, session time zone',
  async () => {
    await withServer('login_options.json', async (s) => {
      const identity = (options, connectString) => withConnection(
        connectTo(s, 'svc', connectString ? { ...options, connectString } : options),
        async (c) => (await c.execute(SESSION_IDENTITY)).rows[0]);
      // The client's own zone (TZ=UTC), sent as "+00:0".
      assert.deepEqual(await identity({}), ['SCOTT', null, 'ORA$BASE', '+00:00']);
      assert.deepEqual(await identity({ user: 'scott[hr]' }), ['HR', 'SCOTT', 'ORA$BASE', '+00:00']);
      await assert.rejects(identity({ user: 'scott[nobody]' }), oraError(28150));
      assert.deepEqual((await identity({ privilege: oracledb.SYSDBA }))[0], 'SYS');
      for (const privilege of [oracledb.SYSOPER, oracledb.SYSASM, oracledb.SYSBACKUP, oracledb.SYSDG, oracledb.SYSKM,
        oracledb.SYSRAC]) {
        await assert.rejects(identity({ privilege }), oraError(1031), `privilege ${privilege}`);
      }
      assert.deepEqual((await identity({ edition: 'e2' }))[2], 'E2');
      await assert.rejects(identity({ edition: 'NO_SUCH' }), oraError(38802));
      // A dedicated server takes a connection class (the driver's global
      // setting), purity (a number in the descriptor) and application context.
      const pooled = `(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=${s.port}))` +
        '(CONNECT_DATA=(SERVICE_NAME=svc)(POOL_PURITY=2)))';
      const savedClass = oracledb.connectionClass;
      try {
        oracledb.connectionClass = 'DW_CLASS';
        assert.deepEqual((await identity({ appContext: [['CLIENTCONTEXT', 'K', 'V']] }, pooled))[0], 'SCOTT');
      } finally {
        oracledb.connectionClass = savedClass;
      }
      // ORA_EDITION names the edition; ORA_SDTZ the session zone (a region,
      // the keywords, an unknown region); without it the client's own zone
      // east of UTC.
      const saved = process.env.ORA_SDTZ;
      try {
        process.env.ORA_EDITION = 'E2';
        assert.equal((await identity({}))[2], 'E2');
        delete process.env.ORA_EDITION;
        process.env.TZ = 'Asia/Kolkata';
        assert.equal((await identity({}))[3], '+05:30');
        process.env.TZ = 'UTC';
        for (const [zone, expected] of [['Europe/Berlin', 'Europe/Berlin'], ['DBTIMEZONE', '+05:00'],
          ['LOCAL', '+02:00'], ['-03:30', '-03:30']]) {
          process.env.ORA_SDTZ = zone;
          assert.equal((await identity({}))[3], expected, zone);
        }
        process.env.ORA_SDTZ = 'Mars/Olympus';
        await assert.rejects(identity({}), oraError(1882));
      } finally {
        if (saved === undefined) delete process.env.ORA_SDTZ; else process.env.ORA_SDTZ = saved;
        delete process.env.ORA_EDITION;
        process.env.TZ = 'UTC';
      }
      // An expired password: refused without a new one, changed with it.
      await assert.rejects(identity({ user: 'expiring', password: 'old' }), oraError(28001));
      assert.deepEqual((await identity({ user: 'expiring', password: 'old', newPassword: 'new1' }))[0], 'EXPIRING');
      assert.deepEqual((await identity({ user: 'expiring', password: 'new1' }))[0], 'EXPIRING');
      await assert.rejects(identity({ user: 'expiring', password: 'old' }), oraError(1017));
      // A change on an open session; a wrong old password is refused.
      await withConnection(connectTo(s, 'svc', { user: 'hr', password: 'hr' }), async (c) => {
        await assert.rejects(c.changePassword('hr', 'wrong', 'x'), oraError(28008));
        await c.changePassword('hr', 'hr', 'hr2');
      });
      assert.deepEqual((await identity({ user: 'hr', password: 'hr2' }))[0], 'HR');
    });
  });

// Pipelining: against a server that offers "end of request" (23.4 on) the
// driver sends the calls of a pipeline without waiting and reads the replies
// in order; against older releases it runs them one by one. The results are
// the same: rows of a fetchAll that goes on past the pipeline, a fetchMany, a
// DML row count, a failing statement and a commit; in abort mode the first
// error ends the pipeline and the connection stays usable.
whenSupported('pipelined queries, fetches, DML and a failing statement', { skip: !oracledb.Pipeline }, async () => {
  await withConnection(connect('types'), async (c) => {
    assert.equal(Boolean(c._impl.supportsPipelining()), Boolean(DB_VERSION) && atLeast(23, 4));
    const p = new oracledb.Pipeline();
    p.addFetchAll('SELECT ID FROM GEN', [], {}, 250);
    p.addFetchMany('SELECT ID FROM GEN', [], {}, 3);
    p.addExecute('UPDATE EMP SET SAL = SAL + 1');
    p.addExecute('SELECT ID, NAME FROM ERRS');
    p.addFetchOne('SELECT ID FROM GEN');
    p.addCommit();
    const r = await c.runPipeline(p, true);
    assert.equal(r.length, 6);
    assert.equal(r[0].rows.length, 1000);
    assert.deepEqual(r[0].rows[999], [1000, 'row-1000', new Date('2024-02-11T15:00:00Z')]);
    assert.deepEqual(r[1].rows.map((row) => row[0]), [1, 2, 3]);
    assert.equal(r[2].rowsAffected, 3);
    assert.ok(r[3].error && r[3].error.errorNum === 942 && /^ORA-00942:/.test(r[3].error.message));
    assert.deepEqual(r[4].rows, [[1, 'row-1', new Date('2024-01-01T00:00:00Z')]]);
    assert.ok(!r[5] || !r[5].error);

    const abort = new oracledb.Pipeline();
    abort.addFetchMany('SELECT ID FROM GEN', [], {}, 2);
    abort.addExecute('SELECT ID, NAME FROM ERRS');
    abort.addExecute('UPDATE EMP SET SAL = SAL + 1');
    abort.addFetchOne('SELECT ID FROM GEN');
    await assert.rejects(c.runPipeline(abort, false), (e) => e.errorNum === 942);
    const after = await c.execute('SELECT ID FROM GEN', [], { maxRows: 2 });
    assert.deepEqual(after.rows.map((row) => row[0]), [1, 2]);
  });
});

// A pipelined reply whose token names another call (the hostile reply
// "pipelineToken"): the driver fails that operation with its own error and
// goes on (continue mode; in abort mode 26.0.0 then waits for one reply more
// than the server sends, its own count, so that mode is not played).
whenSupported('a pipelined reply with the wrong token fails its operation', { skip: !oracledb.Pipeline || !DB_VERSION ||
    !atLeast(23, 4) }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dw-crosscheck-token-'));
  try {
    const scenario = hostileScenario(dir, 'none', { faults: {}, statements: {
      'SELECT N FROM T': { columns: [{ name: 'N', type: 'NUMBER' }], rows: [['1']] },
      'SELECT N FROM SKEWED': { columns: [{ name: 'N', type: 'NUMBER' }], rows: [['2']],
        faults: { hostile: 'pipelineToken' } },
    } });
    await withServer(scenario, (s) => withConnection(connectTo(s, 'cross'), async (c) => {
      const p = new oracledb.Pipeline();
      p.addFetchAll('SELECT N FROM T');
      p.addFetchAll('SELECT N FROM SKEWED');
      p.addFetchAll('SELECT N FROM T');
      const r = await c.runPipeline(p, true);
      assert.deepEqual(r[0].rows, [[1]]);
      assert.match(r[1].error.message, /^NJS-179: .*token number 3 does not match expected token number 2/);
      assert.deepEqual(r[2].rows, [[1]]);
      assert.deepEqual((await c.execute('SELECT N FROM T')).rows, [[1]]);
    }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Hostile replies (the scenario fault "hostile"): bytes that a broken server
// or a man in the middle could send. The driver refuses each with an error of
// its own, without hanging. Each kind gets a server of its own, playing a
// scenario written for it. Driver behaviour asserted as such: an unknown
// packet type makes it fail on its own error table (NJS-068); 6.10.0 does not
// check the accept's data units (it connects and queries: null below) and
// meets the later faults as a connection it closes after failed recovery.
const HOSTILE_REPLIES_6 = {
  acceptSdu: null, acceptTdu: null, protocolReply: /^NJS-103:/, dataTypesReply: /^NJS-103:/,
};
const HOSTILE_REPLIES = [
  ['acceptSdu', /^NJS-509:.*Negotiated SDU 16 is outside the valid range/],
  ['acceptTdu', /^NJS-509:.*Negotiated TDU 2147483647 is outside the valid range/],
  ['protocolReply', /^NJS-103: unexpected message type 238/],
  ['dataTypesReply', /^NJS-103: unexpected message type 238/],
  ['markerType', /^NJS-509:/],
  ['controlLength', /^NJS-509:/],
  ['controlErrorLength', /^NJS-509:/],
  ['notificationLength', /^NJS-509:.*Invalid notification length 4000/],
  ['controlCommand', /^NJS-509:/],
  ['packetType', /^NJS-068:/],
  ['piggybackKind', /^NJS-127:.*opcode 127/],
];

// A scenario with one query and the fault `hostile`, in `dir`; its path as startServer takes it.
function hostileScenario(dir, hostile, extra = {}) {
  const file = path.join(dir, `${hostile}.json`);
  fs.writeFileSync(file, JSON.stringify({
    users: [{ name: 'scott', password: 'tiger' }],
    statements: { 'SELECT N FROM T': { columns: [{ name: 'N', type: 'NUMBER' }], rows: [['1']] } },
    faults: { hostile },
    ...extra,
  }));
  return path.relative(SCENARIOS, file);
}

whenSupported('hostile replies are refused with an error, not a hang', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dw-crosscheck-hostile-'));
  try {
    for (const [hostile, newer] of HOSTILE_REPLIES) {
      const expected = DRIVER_MAJOR >= 7 ? newer
        : hostile in HOSTILE_REPLIES_6 ? HOSTILE_REPLIES_6[hostile] : /^NJS-500:.*Error recovery failed/s;
      await withServer(hostileScenario(dir, hostile), async (s) => {
        if (expected === null) {
          await withConnection(connectTo(s, 'cross'), async (c) => {
            assert.deepEqual((await c.execute('SELECT N FROM T')).rows, [[1]]);
          });
          return;
        }
        await assert.rejects(async () => {
          const c = await connectTo(s, 'cross');
          try {
            await c.execute('SELECT N FROM T');
          } finally {
            await c.close().catch(() => {});
          }
        }, (e) => expected.test(e.message) || assert.fail(`${hostile}: ${e.message}`));
      });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Hostile network services replies: the driver asks for the negotiation for
// a certificate login over TLS (externalAuth) and refuses a reply without
// the magic number, a sub-packet of another type than it expects, a
// supervisor status other than OK, a service array without its magic or
// with elements of another type, and an authentication status it does not know.
whenSupported('hostile network services replies are refused with an error', { skip: DRIVER_MAJOR < 7 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dw-crosscheck-hostile-ano-'));
  try {
    const expected = {
      servicesMagic: /^NJS-531:/, servicesType: /^NJS-531:/, servicesStatus: /^NJS-532: Supervisor/,
      servicesArray: /^NJS-531:/, servicesArrayType: /^NJS-531:/, servicesAuthStatus: /^NJS-532: Authentication/,
    };
    for (const [hostile, pattern] of Object.entries(expected)) {
      const scenario = hostileScenario(dir, hostile, {
        users: [{ name: 'certuser', password: 'unused', certificate: 'localhost' }],
        listener: { networkServices: { authService: 'tcps' } },
      });
      await withTlsServer(scenario, (s, wallet) => assert.rejects(
        connectTls(s, wallet, 'svc', { externalAuth: true }).then((c) => c.close()),
        (e) => pattern.test(e.message) || assert.fail(`${hostile}: ${e.message}`)));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Bind variables: the server answers `SELECT :binds FROM DUAL` with the bound
// values in columns of the bound types. Long values (over 32 KiB) and LOBs
// (temporary LOBs the driver creates, writes and frees) included.
whenSupported('bind variables: positional and named, re-executed, long values and LOBs', async () => {
  await withConnection(connect('basic'), async (c) => {
    const echo = 'SELECT :1, :2, :3, :4, :5, :6, :7, :8, :9, :10 FROM DUAL';
    const first = await c.execute(echo, [
      'héllo', 42.5, new Date('2024-03-15T05:07:09Z'), Buffer.from('cafe', 'hex'),
      { val: 1.5, type: oracledb.DB_TYPE_BINARY_DOUBLE }, { val: -2.25, type: oracledb.DB_TYPE_BINARY_FLOAT },
      { val: 'ünï 中文', type: oracledb.DB_TYPE_NVARCHAR },
      { val: new Date('2024-03-15T05:07:09.123Z'), type: oracledb.DB_TYPE_TIMESTAMP_TZ },
      { val: new oracledb.IntervalYM({ years: 1, months: 6 }) },
      { val: new oracledb.IntervalDS({ days: -3, hours: -4, minutes: -5, seconds: -6, fseconds: -1000 }) },
    ]);
    assert.deepEqual(first.metaData.map((m) => [m.name, m.dbTypeName]), [
      [':1', 'VARCHAR2'], [':2', 'NUMBER'], [':3', 'TIMESTAMP'], [':4', 'RAW'], [':5', 'BINARY_DOUBLE'],
      [':6', 'BINARY_FLOAT'], [':7', 'NVARCHAR2'], [':8', 'TIMESTAMP WITH TIME ZONE'],
      [':9', 'INTERVAL YEAR TO MONTH'], [':10', 'INTERVAL DAY TO SECOND']]);
    assert.deepEqual(first.rows, [[
      'héllo', 42.5, new Date('2024-03-15T05:07:09Z'), Buffer.from('cafe', 'hex'), 1.5, -2.25, 'ünï 中文',
      new Date('2024-03-15T05:07:09.123Z'), new oracledb.IntervalYM({ years: 1, months: 6 }),
      new oracledb.IntervalDS({ days: -3, hours: -4, minutes: -5, seconds: -6, fseconds: -1000 })]]);
    // The same statement again (a re-execution of the cached cursor) with new values and nulls.
    const again = await c.execute(echo, ['', -1e-5, null, null, null, null, null, null, null, null]);
    assert.deepEqual(again.rows, [[null, -1e-5, null, null, null, null, null, null, null, null]]);

    // Named binds, one of them twice; a 40 000-character string and 33 000
    // bytes travel as long values after the others.
    const big = 'Ωmega-'.repeat(6667).slice(0, 40000);
    const named = await c.execute('SELECT :txt, :n, :raw, :txt FROM DUAL',
      { txt: big, n: 7, raw: Buffer.alloc(33000, 0xab) });
    assert.deepEqual(named.metaData.slice(0, 3).map((m) => [m.name, m.dbTypeName]),
      [[':TXT', 'LONG'], [':N', 'NUMBER'], [':RAW', 'LONG RAW']]);
    assert.ok(named.rows[0][0] === big && named.rows[0][3] === big, 'the long string twice');
    assert.deepEqual(named.rows[0].slice(1, 3), [7, Buffer.alloc(33000, 0xab)]);

    // LOB binds: temporary LOBs created and written before the execute, freed after.
    const clob = 'clob ✓ '.repeat(6000);
    const lobs = await c.execute('SELECT :c, :nc, :b FROM DUAL', {
      c: { val: clob, type: oracledb.DB_TYPE_CLOB },
      nc: { val: 'nclob ü', type: oracledb.DB_TYPE_NCLOB },
      b: { val: Buffer.alloc(50000, 7), type: oracledb.DB_TYPE_BLOB },
    }, { fetchInfo: { ':C': { type: oracledb.STRING }, ':NC': { type: oracledb.STRING }, ':B': { type: oracledb.BUFFER } } });
    assert.deepEqual(lobs.metaData.map((m) => m.dbTypeName), ['CLOB', 'NCLOB', 'BLOB']);
    assert.ok(lobs.rows[0][0] === clob, 'the CLOB');
    assert.deepEqual(lobs.rows[0].slice(1), ['nclob ü', Buffer.alloc(50000, 7)]);
    // A LOB the application created itself, read back through the echoed locator.
    const own = await c.createLob(oracledb.CLOB);
    await new Promise((resolve, reject) => own.on('error', reject).on('finish', resolve).end('own ✓ lob'));
    const located = await c.execute('SELECT :1 FROM DUAL', [own]);
    assert.equal(await located.rows[0][0].getData(), 'own ✓ lob');
    await own.close();
    // executeMany is for DML only: the driver refuses a query itself.
    await assert.rejects(c.executeMany('SELECT :1 FROM DUAL', [['a'], ['b']]), /NJS-157/);
  });
});

(MODERN ? whenSupported : test.skip)('bind variables of the 23ai types: BOOLEAN, JSON and VECTOR', async () => {
  await withConnection(connect('modern'), async (c) => {
    const r = await c.execute('SELECT :1, :2, :3, :4, :5 FROM DUAL', [
      true, { val: null, type: oracledb.DB_TYPE_BOOLEAN },
      { val: { a: 1, b: [1.5, 'x', null, true], c: { d: 'ü' } }, type: oracledb.DB_TYPE_JSON },
      { val: new Float32Array([1.5, -2]), type: oracledb.DB_TYPE_VECTOR },
      { val: new Int8Array([1, -128, 127]), type: oracledb.DB_TYPE_VECTOR },
    ]);
    assert.deepEqual(r.metaData.map((m) => m.dbTypeName), ['BOOLEAN', 'BOOLEAN', 'JSON', 'VECTOR', 'VECTOR']);
    assert.deepEqual(r.rows, [[true, null, { a: 1, b: [1.5, 'x', null, true], c: { d: 'ü' } },
      new Float32Array([1.5, -2]), new Int8Array([1, -128, 127])]]);
    const again = await c.execute('SELECT :1, :2, :3, :4, :5 FROM DUAL', [false, true,
      { val: [], type: oracledb.DB_TYPE_JSON }, { val: new Float64Array([3.25]), type: oracledb.DB_TYPE_VECTOR },
      { val: null, type: oracledb.DB_TYPE_VECTOR }]);
    assert.deepEqual(again.rows, [[false, true, [], new Float64Array([3.25]), null]]);
  });
});

// Replies to statements with binds beyond rows (binds.json): the out binds
// of a PL/SQL block, array DML row counts and batch errors, implicit results.
whenSupported('binds of PL/SQL and DML: out binds, row counts, batch errors, implicit results', async () => {
  await withServer('binds.json', (s) => withConnection(connectTo(s, 'cross'), async (c) => {
    const block = "BEGIN :total := :a + :b; :greeting := 'hello ' || :name; :d := SYSDATE; :c := :c || '!'; END;";
    const r = await c.execute(block, {
      total: { dir: oracledb.BIND_OUT, type: oracledb.NUMBER }, a: 40, b: 2,
      greeting: { dir: oracledb.BIND_OUT, type: oracledb.STRING, maxSize: 50 }, name: 'scott',
      d: { dir: oracledb.BIND_OUT, type: oracledb.DATE }, c: { dir: oracledb.BIND_INOUT, val: 'again', maxSize: 20 },
    });
    assert.deepEqual(r.outBinds,
      { total: 42, greeting: 'hello ✓ scott', d: new Date('2024-03-15T05:07:09Z'), c: 'again!' });
    const empty = await c.execute('BEGIN :empty := NULL; END;', { empty: { dir: oracledb.BIND_OUT, type: oracledb.STRING } });
    assert.deepEqual(empty.outBinds, { empty: null });
    // Out values that wait for the driver's flush request; twice (the second a re-execution).
    for (const id of [1, 2]) {
      const flushed = await c.execute('BEGIN GET_NOTE(:id, :note); END;',
        { id, note: { dir: oracledb.BIND_OUT, type: oracledb.STRING, maxSize: 40 } });
      assert.deepEqual(flushed.outBinds, { note: 'flushed ✓' });
    }

    const rows = [{ sal: 1, id: 1 }, { sal: 2, id: 2 }, { sal: 3, id: 3 }, { sal: 4, id: 4 }];
    const many = await c.executeMany('UPDATE EMP SET SAL = :sal WHERE ID = :id', rows,
      { batchErrors: true, dmlRowCounts: true });
    assert.equal(many.rowsAffected, 3);
    assert.deepEqual(many.dmlRowCounts, [1, 0, 2, 0]);
    assert.deepEqual(many.batchErrors.map((e) => [e.offset, e.message]),
      [[3, 'ORA-00001: unique constraint (SCOTT.PK_EMP) violated']]);
    // Without batch errors the call stops at the failing row.
    await assert.rejects(c.executeMany('UPDATE EMP SET SAL = :sal WHERE ID = :id', rows),
      (e) => e.errorNum === 1 && /^ORA-00001: unique constraint/.test(e.message));

    // DML RETURNING: one value a row for each bind of the clause; executed twice.
    for (const f of [2, 3]) {
      const returning = await c.execute('UPDATE EMP SET SAL = SAL * :f WHERE DEPT = :d RETURNING ID, NAME INTO :ids, :names', {
        f, d: 10, ids: { dir: oracledb.BIND_OUT, type: oracledb.NUMBER },
        names: { dir: oracledb.BIND_OUT, type: oracledb.STRING, maxSize: 30 },
      });
      assert.deepEqual([returning.rowsAffected, returning.outBinds], [2, { ids: [1, 2], names: ['Alice', null] }]);
    }
    // A PL/SQL array in, a REF CURSOR out.
    const arrays = await c.execute('BEGIN SUM_ALL(:numbers, :total); OPEN :rc FOR SELECT N FROM NUMS; END;', {
      numbers: { type: oracledb.NUMBER, dir: oracledb.BIND_IN, val: [1, 2, 3] },
      total: { dir: oracledb.BIND_OUT, type: oracledb.NUMBER }, rc: { dir: oracledb.BIND_OUT, type: oracledb.CURSOR },
    });
    assert.equal(arrays.outBinds.total, 6);
    assert.deepEqual(await arrays.outBinds.rc.getRows(10), [[7], [8], [9]]);
    await arrays.outBinds.rc.close();
    // DML with autocommit, executed and re-executed; a query described without executing.
    for (const id of [5, 6]) {
      assert.equal((await c.execute('DELETE FROM EMP WHERE ID = :id', [id], { autoCommit: true })).rowsAffected, 1);
    }
    assert.deepEqual((await c.getStatementInfo('SELECT ID, NAME FROM EMP')).metaData.map((m) => m.name), ['ID', 'NAME']);

    const implicit = await c.execute('BEGIN RETURN_RESULTS; END;');
    assert.deepEqual(implicit.implicitResults, [[[1, 'Alice'], [2, 'Bob']], [[7], [8], [9]]]);
  }), { cleanExit: true });
});
