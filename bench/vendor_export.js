// The peer of a dumpwell export: the vendor's thin driver (`oracledb`) fetches
// a query's rows and writes them to a CSV file through a buffered stream, the
// way a small hand-written export tool would. Numbers are fetched as strings
// (exact, like dumpwell's NUMBER text), dates and timestamps as Date values
// written in ISO 8601 UTC form.
//
// Usage: node bench/vendor_export.js PORT SQL OUT.csv [rowsPerFetch]
// The driver is oracledb 26.0.0 of tests/crosscheck/node_modules;
// ORACLEDB_MODULE names another of its versions there (oracledb-7.0.1, ...).
// Prints one line of JSON: {"rows": N, "seconds": S, "maxRssKb": K,
// "cpuSeconds": C}, where the time runs from before the connection to the
// flushed, closed file, and C is the process's user plus system CPU time.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const oracledb = require(path.join(__dirname, '..', 'tests', 'crosscheck', 'node_modules',
  process.env.ORACLEDB_MODULE || 'oracledb-26.0.0'));

const [port, sql, outFile] = process.argv.slice(2, 5);
const tuned = process.argv[5] !== 'default';
const rowsPerFetch = tuned ? Number(process.argv[5] || 1000) : oracledb.fetchArraySize;

const pad = (n, width = 2) => String(Math.abs(n)).padStart(width, '0');

function text(value) {
  if (value instanceof Date) return value.toISOString();
  if (Buffer.isBuffer(value)) return value.toString('hex').toUpperCase();
  if (value instanceof oracledb.IntervalDS) {
    const negative = value.days < 0 || value.hours < 0 || value.minutes < 0 || value.seconds < 0 || value.fseconds < 0;
    return `${negative ? '-' : '+'}${pad(value.days)} ${pad(value.hours)}:${pad(value.minutes)}:${pad(value.seconds)}` +
      `.${pad(Math.round(value.fseconds / 1000), 6)}`;
  }
  if (value instanceof oracledb.IntervalYM) {
    const negative = value.years < 0 || value.months < 0;
    return `${negative ? '-' : '+'}${pad(value.years)}-${pad(value.months)}`;
  }
  return String(value);
}

// Same quoting rule as dumpwell's CSV: quote a field holding a comma, a
// double quote, CR or LF, or starting with white space, or the text "\.".
function csvField(value) {
  if (value === null || value === undefined) return '';
  const t = text(value);
  if (t === '\\.' || /[",\r\n]/.test(t) || /^\s/.test(t)) return `"${t.replace(/"/g, '""')}"`;
  return t;
}

function writeChunk(stream, chunk) {
  return stream.write(chunk) ? Promise.resolve() : new Promise((resolve) => stream.once('drain', resolve));
}

(async () => {
  const start = process.hrtime.bigint();
  const conn = await oracledb.getConnection({ user: 'bench', password: 'bench', connectString: `127.0.0.1:${port}/bench` });
  const out = fs.createWriteStream(outFile, { highWaterMark: 1 << 16 });
  let rows = 0;
  try {
    const result = await conn.execute(sql, [], {
      resultSet: true,
      ...(tuned ? { fetchArraySize: rowsPerFetch, prefetchRows: rowsPerFetch } : {}),
      fetchTypeHandler: (meta) => (meta.dbType === oracledb.DB_TYPE_NUMBER ? { type: oracledb.STRING } : undefined),
    });
    await writeChunk(out, result.metaData.map((column) => csvField(column.name)).join(',') + '\n');
    let batch;
    while ((batch = await result.resultSet.getRows(rowsPerFetch)).length) {
      let chunk = '';
      for (const row of batch) chunk += row.map(csvField).join(',') + '\n';
      rows += batch.length;
      await writeChunk(out, chunk);
    }
    await result.resultSet.close();
  } finally {
    await new Promise((resolve, reject) => out.end((error) => (error ? reject(error) : resolve())));
    await conn.close();
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const usage = process.resourceUsage();
  const cpuSeconds = (usage.userCPUTime + usage.systemCPUTime) / 1e6;
  console.log(JSON.stringify({ rows, seconds, maxRssKb: usage.maxRSS, cpuSeconds }));
})().catch((e) => { console.error(e); process.exitCode = 1; });
