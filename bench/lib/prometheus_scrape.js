'use strict';
// What a scrape of `rigwatch serve` costs as Prometheus itself measures it
// (its scrape_duration_seconds: the request, the body read and parsed, the
// samples stored), against node_exporter's hwmon collector on the same
// tree (the largest fixture, a real machine's, and a generated one of
// 10,000 sensors), all scraped every second by one Prometheus in the same
// run, so that the machine, the Prometheus and the seconds are the same
// for all.
//
// Each entry of kTargets is one `rigwatch serve` process and one job of
// that Prometheus, and gives one row: its own arguments and the job's own
// scrape settings (a scheme, tls_config, basic_auth) beside the defaults,
// made in a folder of its own for the files they name.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { once } = require('node:events');
const bcrypt = require('bcryptjs');
const { setTimeout: sleep } = require('node:timers/promises');
const { root, buildDir } = require('../../test/js/helpers/child');
const { request, freePort, toolEnv } = require('../../test/js/helpers/serve');
const { withPrometheusJobs, poll } = require('../../test/js/helpers/prometheus');
const { makeCertificates } = require('../../test/js/helpers/certificates');
const { writeSensorTree } = require('./sensor_tree');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');
const command = path.join(root, 'bin', 'rigwatch.js');

const kFigure = 'scrape time in Prometheus';
// The floor, and beside it what Prometheus takes for a scrape that carries
// nothing (node_exporter with no collector and none of its own metrics):
// on a virtual machine, every process asleep for the second between two
// scrapes, that alone is most of a millisecond.
const kHwmonOnly = ['--collector.disable-defaults', '--collector.hwmon'];
const kNodeExporters = {
  node_exporter: (trees) => [...kHwmonOnly, `--path.sysfs=${trees.fixture.sysfs}`],
  node_exporter_large: (trees) => [...kHwmonOnly, `--path.sysfs=${trees.large.sysfs}`],
  empty: () => ['--collector.disable-defaults', '--web.disable-exporter-metrics'],
};
const kLargeSensors = 10000;
// Prometheus takes up new targets at most every 5 s; both must have been
// scraped for `warmupSeconds` before the window starts.
const kStartupMs = 20000;

/**
 * @type {{job: string, setup: string, tree: string, floor: string, maxRatio: number|null,
 *         options(folder: string): {args: string[], scrape: object}}[]}
 *   args: after `rigwatch serve --listen 127.0.0.1:0`; scrape: keys of the
 *   job's scrape_config; tree and floor: which tree it reads and which
 *   node_exporter job on that tree it is held against; maxRatio: the target
 *   against it, null for a figure only reported
 */
const kTargets = [
  { job: 'rigwatch', setup: 'rigwatch serve, TLS off', tree: 'fixture', floor: 'node_exporter', maxRatio: 0.1, options: () => ({ args: [], scrape: {} }) },
  { job: 'rigwatch_tls', setup: 'rigwatch serve, TLS 1.3 and basic auth', tree: 'fixture', floor: 'node_exporter', maxRatio: null, options: tlsWithLogin },
  { job: 'rigwatch_large', setup: 'rigwatch serve, TLS off', tree: 'large', floor: 'node_exporter_large', maxRatio: 0.15, options: () => ({ args: [], scrape: {} }) },
];
const kTreeNames = { fixture: 'intel-workstation', large: `${kLargeSensors.toLocaleString('en')} generated hwmon sensors` };

// A certificate for 127.0.0.1 from a CA made for the run, and a login
// whose hash has htpasswd -B's cost: what an operator would deploy.
function tlsWithLogin(folder) {
  makeCertificates(folder);
  const password = 'bench password';
  const webConfig = path.join(folder, 'web.yml');
  fs.writeFileSync(webConfig, [
    'tls_server_config:',
    '  cert_file: server.crt',
    '  key_file: server.key',
    'basic_auth_users:',
    `  prometheus: ${bcrypt.hashSync(password, 10)}`,
    '',
  ].join('\n'));
  return {
    args: ['--web-config', webConfig],
    scrape: {
      scheme: 'https',
      tls_config: { ca_file: path.join(folder, 'ca.crt') },
      basic_auth: { username: 'prometheus', password },
    },
  };
}

const treeEnv = ({ sysfs, procfs }) => ({ RIGWATCH_SYSFS_ROOT: sysfs, RIGWATCH_PROCFS_ROOT: procfs, RIGWATCH_SENSORS_CONFIG: 'none' });

async function get(port, urlPath) {
  const { status, body } = await request(port, urlPath);
  return { status, body: body.toString('utf8') };
}

/** A child process whose stderr is kept for the error that names it. */
function start(executable, args, env) {
  const child = spawn(executable, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const running = { child, stdout: '', stderr: '', exited: once(child, 'exit') };
  child.stdout.setEncoding('utf8').on('data', (chunk) => { running.stdout += chunk; });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { running.stderr += chunk; });
  return running;
}

async function stop({ child, exited }) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  await exited;
}

async function until(what, running, check) {
  for (const deadline = performance.now() + kStartupMs; performance.now() < deadline; await sleep(100)) {
    if (running.child.exitCode !== null) break;
    const value = await check().catch(() => null);
    if (value) return value;
  }
  throw new Error(`${what} did not come up: ${running.stderr.trim()}`);
}

async function startServe(job, args, tree) {
  const running = start(process.execPath, [command, 'serve', '--listen', '127.0.0.1:0', ...args], { ...process.env, ...treeEnv(tree) });
  const port = await until(`rigwatch serve (${job})`, running, async () => {
    const match = /listening on https?:\/\/127\.0\.0\.1:(\d+)\//.exec(running.stdout);
    return match && /the sensor library is ready/.test(running.stdout) ? Number(match[1]) : null;
  });
  return Object.assign(running, { port });
}

async function startNodeExporter(job, trees) {
  const port = await freePort();
  const running = start('prometheus-node-exporter', [...kNodeExporters[job](trees), `--web.listen-address=127.0.0.1:${port}`], toolEnv());
  await until(`node_exporter (${job})`, running, async () => (await get(port, '/metrics')).status === 200);
  return Object.assign(running, { port });
}

// JSON is YAML, so each job is written as the object it is.
function jobLines(jobs) {
  return jobs.map(({ job, port, scrape }) =>
    `  - ${JSON.stringify({ job_name: job, static_configs: [{ targets: [`127.0.0.1:${port}`] }], ...scrape })}`,
  );
}

const queryPath = (expression, time) => `/api/v1/query?query=${encodeURIComponent(expression)}&time=${time}`;

async function query(prometheus, expression, time) {
  const data = await prometheus.get(queryPath(expression, time));
  if (!data) throw new Error(`Prometheus gave no answer to ${expression}: ${prometheus.log().trim()}`);
  return data.result;
}

// Every job's scrape durations over the window that ends at `time` (s since
// the epoch), in us: the median as Prometheus gives it, the lowest and the
// highest, and every sample as a run.
async function durations(prometheus, jobs, seconds, time) {
  const out = {};
  for (const job of jobs) {
    const selector = `scrape_duration_seconds{job=${JSON.stringify(job)}}[${seconds}s]`;
    const [median] = await query(prometheus, `quantile_over_time(0.5, ${selector})`, time);
    const [samples] = await query(prometheus, selector, time);
    if (!median || !samples) throw new Error(`Prometheus holds no scrape of ${job}`);
    const runs = samples.values.map(([, value]) => Number(value) * 1e6);
    out[job] = { median: Number(median.value[1]) * 1e6, min: Math.min(...runs), max: Math.max(...runs), runs };
  }
  return out;
}

async function measure(config, scratch) {
  const started = [];
  try {
    const trees = {
      fixture: { sysfs: path.join(fixture, 'sys'), procfs: path.join(fixture, 'proc') },
      large: writeSensorTree(path.join(scratch, 'prometheus-large'), { sensors: kLargeSensors }),
    };
    const jobs = [];
    for (const job of Object.keys(kNodeExporters)) {
      const exporter = await startNodeExporter(job, trees);
      started.push(exporter);
      jobs.push({ job, port: exporter.port, scrape: {} });
    }
    for (const target of kTargets) {
      const folder = path.join(scratch, target.job);
      fs.mkdirSync(folder, { recursive: true });
      const { args, scrape } = target.options(folder);
      const serve = await startServe(target.job, args, trees[target.tree]);
      started.push(serve);
      jobs.push({ job: target.job, port: serve.port, scrape });
    }
    const names = jobs.map(({ job }) => job);
    const everyJob = `count(count_over_time(up[${config.warmupSeconds + 1}s]) >= ${config.warmupSeconds}) == ${names.length}`;
    let stats = null;
    await withPrometheusJobs(jobLines(jobs), [], async (prometheus) => {
      const scraping = await poll(async () => (await prometheus.get(queryPath(everyJob, Date.now() / 1000)))?.result.length, kStartupMs);
      if (!scraping) throw new Error(`Prometheus scraping every job did not come up: ${prometheus.log().trim()}`);
      const windowStart = Date.now();
      await sleep(config.seconds * 1000);
      // Past the window's last scrape by a little, so that it is stored.
      await sleep(100);
      const windowEnd = (windowStart + config.seconds * 1000) / 1000;
      stats = await durations(prometheus, names, config.seconds, windowEnd);
      // A target no scrape of the window reached has no figure. One scrape
      // past its 1 s timeout on a loaded machine leaves the others, and the
      // median counts it at the timeout.
      const up = await query(prometheus, `max_over_time(up[${config.seconds}s])`, windowEnd);
      const down = up.filter((series) => series.value[1] !== '1').map((series) => series.metric.job);
      if (down.length) throw new Error(`Prometheus reached ${down.join(', ')} on no scrape of the window`);
    });
    return stats;
  } finally {
    for (const running of started.reverse()) await stop(running);
  }
}

const installed = (program) => !spawnSync(program, ['--version'], { env: toolEnv(), stdio: 'ignore' }).error;

function missing() {
  if (!fs.existsSync(linuxProvider)) return 'not measured: no Linux provider in this build';
  if (!installed('prometheus')) return 'not measured: no prometheus (Debian package prometheus)';
  if (!installed('prometheus-node-exporter')) return 'not measured: no node_exporter (Debian package prometheus-node-exporter)';
  if (!installed('openssl')) return 'not measured: no openssl (Debian package openssl) for the TLS certificates';
  return null;
}

/**
 * @param {{seconds: number, warmupSeconds: number}} config
 * @param {string} scratch a folder for the targets' certificates and web configurations
 */
async function prometheusScrapeRows(config, scratch) {
  const rowOf = (target) => ({
    figure: kFigure,
    setup: `${target.setup}, against node_exporter's hwmon collector; ${kTreeNames[target.tree]}, every 1 s for ${config.seconds} s`,
    unit: 'us',
    value: null,
    floor: null,
    ratio: null,
    target: target.maxRatio === null ? { text: 'none (reported)', holds: null } : { text: `<= ${target.maxRatio} x floor`, holds: null },
  });
  const note = missing();
  if (note) return kTargets.map((target) => ({ ...rowOf(target), note }));
  const stats = await measure(config, scratch);
  return kTargets.map((target) => {
    const floor = stats[target.floor];
    const row = rowOf(target);
    const value = stats[target.job];
    const ratio = value.median / floor.median;
    return {
      ...row,
      value,
      floor: { what: "node_exporter's scrape, same Prometheus and seconds", ...floor },
      ratio,
      target: { ...row.target, holds: target.maxRatio === null ? null : ratio <= target.maxRatio },
      emptyScrape: stats.empty,
    };
  });
}

module.exports = { prometheusScrapeRows };
