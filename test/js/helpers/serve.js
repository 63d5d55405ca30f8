'use strict';
// `rigwatch serve` in its own process, as a user runs it, on a free port of
// the loopback interface; a plain HTTP client that leaves the body as it
// came (compressed or not); a port for servers started otherwise; and
// whether this machine can listen on ::1 at all.
const { spawnSync } = require('node:child_process');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const { once } = require('node:events');
const { setTimeout: sleep } = require('node:timers/promises');
const { runCommand } = require('./command');

/**
 * Starts `rigwatch serve --listen 127.0.0.1:0 ...args` (or another address
 * with port 0), runs `body` once the server says that the sensor library is
 * ready (or, with `at: 'listening'`, once it says where it listens), then
 * stops it with SIGTERM (unless body has stopped it itself) and returns
 * runCommand's result.
 * @param {string[]} args
 * @param {object} options runCommand options
 * @param {(server: {port: number, child: import('node:child_process').ChildProcess, output: object}) => Promise<void>} body
 * @param {{listen?: string, at?: 'ready'|'listening'}} [where]
 */
async function withServe(args, options, body, { listen = '127.0.0.1:0', at = 'ready' } = {}) {
  let running = null;
  const result = await runCommand(['serve', '--listen', listen, ...args], {
    ...options,
    onStdout(child, output) {
      if (running) return;
      const match = /listening on https?:\/\/(?:[\d.]+|\[[\da-f:]+\]):(\d+)\//.exec(output.stdout);
      if (!match || (at === 'ready' && !/^rigwatch serve: the sensor library is ready$/m.test(output.stdout))) return;
      running = Promise.resolve()
        .then(() => body({ port: Number(match[1]), child, output }))
        .finally(() => {
          if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        });
      // Seen after the child has gone.
      running.catch(() => {});
    },
  });
  if (running) await running;
  return result;
}

/** A port of the loopback interface that was free a moment ago. */
async function freePort() {
  const probe = net.createServer().listen(0, '127.0.0.1');
  await once(probe, 'listening');
  const { port } = probe.address();
  probe.close();
  await once(probe, 'close');
  return port;
}

/** Whether this machine has an IPv6 loopback interface to listen on. */
async function hasIpv6Loopback() {
  const probe = net.createServer().listen(0, '::1');
  const [listening] = await Promise.race([once(probe, 'listening').then(() => [true]), once(probe, 'error').then(() => [false])]);
  probe.close();
  return listening;
}

/**
 * @param {number} port
 * @param {string} path
 * @param {object} [options]
 * @param {string} [options.method]
 * @param {Object<string,string>} [options.headers]
 * @param {string} [options.host]
 * @returns {Promise<{status: number, headers: object, body: Buffer, ms: number}>}
 */
function request(port, path, { method = 'GET', headers = {}, host = '127.0.0.1' } = {}) {
  const started = performance.now();
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ host, port, path, method, headers, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () =>
        resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks), ms: performance.now() - started }),
      );
      response.on('error', reject);
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}

/**
 * A request over TLS; `tlsOptions` are https.request's (`ca` to trust,
 * `cert` and `key` to show). An event stream is answered once its headers
 * are in, with an empty body.
 * @returns {Promise<{status: number, headers: object, body: string}>}
 */
function secureRequest(port, requestPath, { headers = {}, timeoutMs = 10000, ...tlsOptions } = {}) {
  return new Promise((resolve, reject) => {
    const outgoing = https.request({ host: '127.0.0.1', port, path: requestPath, headers, agent: false, ...tlsOptions }, (response) => {
      const chunks = [];
      if (response.headers['content-type']?.startsWith('text/event-stream')) {
        response.destroy();
        resolve({ status: response.statusCode, headers: response.headers, body: '' });
        return;
      }
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString() }));
    });
    outgoing.setTimeout(timeoutMs, () => outgoing.destroy(new Error(`no answer within ${timeoutMs} ms`)));
    outgoing.on('error', reject);
    outgoing.end();
  });
}

/** Waits until a command's stdout and stderr together match `pattern`. */
async function untilOutput(output, pattern, timeoutMs = 10000) {
  for (const deadline = performance.now() + timeoutMs; !pattern.test(output.stdout + output.stderr); await sleep(50)) {
    if (performance.now() > deadline) throw new Error(`waited for ${pattern}: ${output.stdout}${output.stderr}`);
  }
}

/**
 * The samples of an exposition text, one line each, with the metadata lines
 * left out: `name{labels} value` as written.
 * @param {string} text
 */
function sampleLines(text) {
  return text.split('\n').filter((line) => line !== '' && !line.startsWith('#'));
}

/**
 * The environment for Prometheus's own programs: without the sanitizer
 * runtime that the sanitizer run preloads into every process it starts.
 */
function toolEnv() {
  const env = { ...process.env };
  for (const name of ['LD_PRELOAD', 'ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) delete env[name];
  return env;
}

/**
 * promtool's lint of an exposition text: its complaints, '' when clean.
 * @param {string} text
 */
function promtoolComplaints(text) {
  const run = spawnSync('promtool', ['check', 'metrics'], { input: text, encoding: 'utf8', env: toolEnv() });
  if (run.error) throw new Error(`promtool cannot be run (Debian package prometheus): ${run.error.message}`);
  return `${run.stdout}${run.stderr}`.trim() || (run.status === 0 ? '' : `promtool exited ${run.status}`);
}

module.exports = { withServe, request, secureRequest, untilOutput, freePort, hasIpv6Loopback, sampleLines, promtoolComplaints, toolEnv };
