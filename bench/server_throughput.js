// Throughput of the test server, measured with the vendor's thin driver:
// rows per second of a generated 10^7-row result, and the server's resident
// memory (VmRSS) sampled while it streams, which should stay flat.
//
// Usage: node bench/server_throughput.js [server binary] [rows]
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const oracledb = require(path.join(__dirname, '..', 'tests', 'crosscheck', 'node_modules', 'oracledb'));

const server = path.resolve(process.argv[2] || 'build/oracle-test-server');
const rowCount = Number(process.argv[3] || 10_000_000);
const sql = 'SELECT ID, NAME, CREATED, AMOUNT FROM BENCH';

const scenario = {
  users: [{ name: 'bench', password: 'bench' }],
  statements: {
    [sql]: {
      columns: [
        { name: 'ID', type: 'NUMBER', precision: 12 },
        { name: 'NAME', type: 'VARCHAR2', size: 30 },
        { name: 'CREATED', type: 'DATE' },
        { name: 'AMOUNT', type: 'NUMBER', precision: 12, scale: 2 },
      ],
      generate: {
        count: rowCount,
        columns: [
          { kind: 'sequence' },
          { kind: 'text', prefix: 'customer-' },
          { kind: 'date', stepSeconds: 61 },
          { kind: 'cycle', values: ['12.50', '999.99', '0.01', '-42'] },
        ],
      },
    },
  },
};

// User plus system CPU seconds the process has used so far.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, in clock ticks
}

function rssKb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dw-bench-'));
  const file = path.join(dir, 'scenario.json');
  fs.writeFileSync(file, JSON.stringify(scenario));
  const proc = spawn(server, ['--port', '0', '--scenario', file], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve) => readline.createInterface({ input: proc.stdout }).once('line', resolve));
  const port = Number(/:(\d+)$/.exec(line)[1]);
  try {
    const conn = await oracledb.getConnection({ user: 'bench', password: 'bench', connectString: `127.0.0.1:${port}/bench` });
    const samples = [];
    const start = process.hrtime.bigint();
    const result = await conn.execute(sql, [], { resultSet: true, fetchArraySize: 5000, prefetchRows: 5000 });
    let rows = 0;
    let batch;
    while ((batch = await result.resultSet.getRows(5000)).length) {
      rows += batch.length;
      if (rows % 500_000 < 5000) samples.push(rssKb(proc.pid));
    }
    await result.resultSet.close();
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const serverCpu = cpuSeconds(proc.pid);
    await conn.close();
    const first = samples[0];
    const peak = Math.max(...samples);
    console.log(`rows: ${rows}`);
    console.log(`seconds: ${seconds.toFixed(2)}`);
    console.log(`rows per second: ${Math.round(rows / seconds)}`);
    console.log(`server CPU seconds: ${serverCpu.toFixed(2)} (${Math.round(100 * serverCpu / seconds)}% of the run)`);
    console.log(`server VmRSS kB: first sample ${first}, last ${samples[samples.length - 1]}, peak ${peak} (${samples.length} samples)`);
    if (rows !== rowCount) process.exitCode = 1;
  } finally {
    proc.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exitCode = 1; });
