'use strict';
// Debian's prometheus, started for one test on a free port of the loopback
// interface, with its storage in a folder of its own, and its HTTP API.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');
const { setTimeout: sleep } = require('node:timers/promises');
const { request, freePort, toolEnv } = require('./serve');

/**
 * Runs `body` with a Prometheus that scrapes `targets` (host:port) every
 * second as the job "rigwatch" and evaluates `ruleFiles` every second, then
 * stops it and removes its storage.
 * @param {string[]} targets
 * @param {string[]} ruleFiles absolute paths
 * @param {(prometheus: {get(path: string): Promise<any>, log(): string}) => Promise<void>} body
 *   get: the `data` of an API answer, null for an answer that is not 200
 */
function withPrometheus(targets, ruleFiles, body) {
  const job = [
    '  - job_name: rigwatch',
    '    static_configs:',
    `      - targets: [${targets.map((target) => `'${target}'`).join(', ')}]`,
  ];
  return withPrometheusJobs(job, ruleFiles, body);
}

/**
 * As withPrometheus, with the lines of its scrape_configs list given whole,
 * for jobs with a scheme, TLS or logins of their own.
 * @param {string[]} jobLines YAML lines, each job an item of the list ("  - job_name: …"
 *   or "  - {…}")
 * @param {string[]} ruleFiles
 * @param {(prometheus: {get(path: string): Promise<any>, log(): string}) => Promise<void>} body
 */
async function withPrometheusJobs(jobLines, ruleFiles, body) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-prometheus-'));
  try {
    const port = await freePort();
    const config = path.join(scratch, 'prometheus.yml');
    fs.writeFileSync(config, [
      'global:',
      '  scrape_interval: 1s',
      '  scrape_timeout: 1s',
      '  evaluation_interval: 1s',
      `rule_files: [${ruleFiles.map((file) => JSON.stringify(file)).join(', ')}]`,
      'scrape_configs:',
      ...jobLines,
      '',
    ].join('\n'));
    const prometheus = spawn('prometheus', [
      `--config.file=${config}`,
      `--storage.tsdb.path=${path.join(scratch, 'data')}`,
      `--web.listen-address=127.0.0.1:${port}`,
      '--log.level=warn',
    ], { env: toolEnv(), stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    prometheus.stderr.on('data', (chunk) => { log += chunk; });
    const exited = once(prometheus, 'exit');
    try {
      await body({
        async get(apiPath) {
          if (prometheus.exitCode !== null) throw new Error(`prometheus exited ${prometheus.exitCode}: ${log}`);
          const response = await request(port, apiPath).catch(() => null);
          return response?.status === 200 ? JSON.parse(response.body.toString()).data : null;
        },
        log: () => log,
      });
    } finally {
      prometheus.kill('SIGTERM');
      await exited;
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

/**
 * Calls `check` every 250 ms until it returns true or `ms` have passed; its
 * last answer either way.
 */
async function poll(check, ms) {
  for (const deadline = performance.now() + ms; ; await sleep(250)) {
    const done = await check();
    if (done || performance.now() >= deadline) return done;
  }
}

module.exports = { withPrometheus, withPrometheusJobs, poll };
