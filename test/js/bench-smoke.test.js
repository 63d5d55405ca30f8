'use strict';
// The benchmark driver with tiny counts: it must still build its table and
// its results file. The numbers of such a run mean nothing and are not read.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./helpers/child');

test('npm run bench runs every figure and writes its table and results', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-bench-smoke-'));
  try {
    const out = path.join(dir, 'results.json');
    const run = spawnSync(process.execPath, [path.join(root, 'bench', 'run.js'), '--smoke', '--no-build', '--out', out], {
      cwd: root,
      encoding: 'utf8',
      timeout: 120000,
    });
    assert.equal(run.status, 0, run.stderr);
    const results = JSON.parse(fs.readFileSync(out, 'utf8'));
    assert.equal(results.mode, 'smoke');
    const figures = [
      'snapshot walk',
      'snapshot walk',
      'snapshot walk',
      'JS thread blocked per status()',
      'wake after init',
      'Linux provider refresh',
      // the largest fixture tree, then a copy of this machine's hwmon chips
      'status(), Linux provider',
      'status(), Linux provider',
      // generated trees: two sizes and one of many items, each against both
      // floors and four in flight; then one under ulimit -n 1024
      ...Array.from({ length: 3 }, () => [
        'status(), Linux provider, generated tree',
        'status(), Linux provider, generated tree, kept-descriptor floor',
        'status(), Linux provider, generated tree, 4 in flight',
      ]).flat(),
      'status(), Linux provider, generated tree',
      'status(), Linux provider, generated tree, kept-descriptor floor',
      'status(), Linux provider, configured',
      'status(), Linux provider, a file that never answers',
      'status(), Linux provider, per NVIDIA GPU',
      'status(), Linux provider, no NVIDIA GPU',
      'concurrency',
      'memory',
      'memory, Linux provider',
      'exporter scrape',
      // TLS off, then TLS and basic auth, against node_exporter in the same
      // Prometheus; then TLS off on 10,000 generated sensors
      'scrape time in Prometheus',
      'scrape time in Prometheus',
      'scrape time in Prometheus',
      // 200 clients, 50, and 200 over TLS
      'RSS peak growth under pipelining non-readers',
      'RSS peak growth under pipelining non-readers',
      'RSS peak growth under pipelining non-readers',
      'fresh login p99, wrong-password flood',
      'scrape p50, /events reconnects',
      'dashboard renderer CPU per update',
      'dashboard first load',
      'JS thread blocked by deInit()',
      // the largest fixture tree, then 1,000 generated sensors
      'CPU per spaced status()',
      'CPU per spaced status()',
      // history on, then --history 0
      'serve idle CPU per second',
      'serve idle CPU per second',
      'serve RSS',
      'one-shot rigwatch',
    ];
    assert.deepEqual(results.rows.map((row) => row.figure), figures);
    for (const row of results.rows) {
      // A figure either was measured, with a verdict where it has a target,
      // or says why not.
      if (row.note) continue;
      assert.ok(Number.isFinite(row.value.median), `${row.setup}: no value`);
      assert.ok(row.value.runs.length > 0, `${row.setup}: no runs`);
      if (row.ratio !== null) assert.ok(Number.isFinite(row.ratio), `${row.setup}: no ratio`);
      assert.ok(row.target.holds === null || typeof row.target.holds === 'boolean', row.setup);
    }
    const table = run.stdout.split('\n').filter((line) => line.startsWith('|'));
    assert.equal(table.length, 2 + figures.length, run.stdout);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
