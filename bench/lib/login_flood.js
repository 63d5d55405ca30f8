'use strict';
// A fresh correct login while others flood the server with wrong passwords:
// the exporter's HTTP server behind TLS and basic auth (bcrypt cost 10, as
// `htpasswd -B` makes) in one process, the flood in another, from
// 127.0.0.2: 50 connections, each sending one wrong password and closing
// 20 ms later, then connecting again. The login is a new TLS connection
// from 127.0.0.1 with a user's right password that the server has not seen
// yet, one after another; the figure is their 99th percentile, the floor
// the same logins with no flood.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bcrypt = require('bcryptjs');
const { root } = require('../../test/js/helpers/child');
const { makeCertificates } = require('../../test/js/helpers/certificates');
const { runProbe } = require('./probes');
const { summary } = require('./stats');

const kFigure = 'fresh login p99, wrong-password flood';
const kFloodConnections = 50;
// Prometheus's default scrape timeout.
const kTargetMs = 10000;
const serverPath = (...parts) => JSON.stringify(path.join(root, 'lib-js', ...parts));

const flood = `
const tls = require('node:tls');
const crypto = require('node:crypto');
const [port, count] = process.argv.slice(1).map(Number);
function wrongPassword() {
  const header = 'Basic ' + Buffer.from('u0:' + crypto.randomUUID()).toString('base64');
  const socket = tls.connect({ port, host: '127.0.0.1', localAddress: '127.0.0.2', rejectUnauthorized: false }, () => {
    socket.write('GET / HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nAuthorization: ' + header + '\\r\\n\\r\\n');
    setTimeout(() => socket.destroy(), 20);
  });
  socket.on('error', () => {});
  socket.once('close', () => setImmediate(wrongPassword));
}
for (let i = 0; i < count; i++) wrongPassword();
`;

const probe = (config, files) => `
const { once } = require('node:events');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const { createHttpServer } = require(${serverPath('serve', 'server.js')});
const { readWebConfig } = require(${serverPath('serve', 'web_config.js')});
const ca = fs.readFileSync(${JSON.stringify(files.ca)});
const password = ${JSON.stringify(files.password)};
let user = 0;

const login = (port) => new Promise((resolve, reject) => {
  const started = performance.now();
  const headers = { Authorization: 'Basic ' + Buffer.from('u' + ++user + ':' + password).toString('base64') };
  https.get({ host: '127.0.0.1', port, path: '/', agent: false, ca, headers }, (response) => {
    response.resume();
    response.on('end', () => (response.statusCode === 200 ? resolve(performance.now() - started) : reject(new Error('status ' + response.statusCode))));
  }).on('error', reject);
});
const logins = async (port, count) => {
  const times = [];
  for (let i = 0; i < count; i++) times.push(await login(port));
  return times;
};

(async () => {
  const route = { path: '/', methods: ['GET'], handle: (request, response) => response.end('ok') };
  const server = createHttpServer([route], { webConfig: await readWebConfig(${JSON.stringify(files.webConfig)}) });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  const quiet = await logins(port, ${config.logins});
  const child = spawn(process.execPath, ['-e', ${JSON.stringify(flood)}, String(port), '${kFloodConnections}'], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, ${config.floodWarmupMs}));
  const flooded = await logins(port, ${config.logins});
  child.kill('SIGKILL');
  await once(child, 'exit');
  server.close();
  server.closeAllConnections();
  print({ quiet, flooded });
})();
`;

// Users u1... with one hash, each a login the server has not yet seen.
function filesIn(folder, users) {
  fs.mkdirSync(folder, { recursive: true });
  makeCertificates(folder);
  const password = 'correct horse';
  const hash = bcrypt.hashSync(password, 10);
  const webConfig = path.join(folder, 'web.yml');
  fs.writeFileSync(webConfig, [
    'tls_server_config:', '  cert_file: server.crt', '  key_file: server.key',
    'basic_auth_users:', ...Array.from({ length: users + 1 }, (_, user) => `  u${user}: ${hash}`), '',
  ].join('\n'));
  return { webConfig, ca: path.join(folder, 'ca.crt'), password };
}

function p99(values) {
  const order = [...values].sort((a, b) => a - b);
  return order[Math.min(order.length - 1, Math.ceil(order.length * 0.99) - 1)];
}

/**
 * @param {{runs: number, logins: number, floodWarmupMs: number}} config
 * @param {string} scratch
 */
async function loginFloodRow(config, scratch) {
  const row = {
    figure: kFigure,
    setup: `${config.logins} fresh logins one after another, TLS, bcrypt cost 10, while ${kFloodConnections} connections from another address each send a wrong password and close after 20 ms`,
    unit: 'us',
    value: null,
    floor: null,
    ratio: null,
    target: { text: `p99 <= ${kTargetMs / 1000} s (a scrape timeout)`, holds: null },
  };
  if (spawnSync('openssl', ['version'], { stdio: 'ignore' }).error) {
    return { ...row, note: 'not measured: no openssl (Debian package openssl) for the TLS certificate' };
  }
  const files = filesIn(path.join(scratch, 'login-flood'), 2 * config.logins);
  const flooded = [];
  const quiet = [];
  for (let run = 0; run < config.runs; run++) {
    const { result } = await runProbe(probe(config, files));
    flooded.push(p99(result.flooded) * 1000);
    quiet.push(p99(result.quiet) * 1000);
  }
  const value = summary(flooded);
  const floor = summary(quiet);
  return { ...row, value, floor, ratio: value.median / floor.median, target: { ...row.target, holds: value.median <= kTargetMs * 1000 } };
}

module.exports = { loginFloodRow };
