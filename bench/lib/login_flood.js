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
const { makeCertificates } = require('../../test/js/helpers/certificates');
const { runProbe } = require('./probes');
const { summary } = require('./stats');

const kFigure = 'fresh login p99, wrong-password flood';
const kFloodConnections = 50;
// Prometheus's default scrape timeout.
const kTargetMs = 10000;

const children = require.resolve('../children/login_flood');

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
    const { result } = await runProbe(children, 'loginsUnderFlood', { args: { config, files, floodConnections: kFloodConnections } });
    flooded.push(p99(result.flooded) * 1000);
    quiet.push(p99(result.quiet) * 1000);
  }
  const value = summary(flooded);
  const floor = summary(quiet);
  return { ...row, value, floor, ratio: value.median / floor.median, target: { ...row.target, holds: value.median <= kTargetMs * 1000 } };
}

module.exports = { loginFloodRow };
