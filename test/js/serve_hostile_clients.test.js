'use strict';
// `rigwatch serve` behind TLS and logins while a client attacks it: each
// attack runs at full strength while a fresh correct login is made and a
// real Prometheus, started during the attack, scrapes. Both must get
// through within their timeouts. The attackers come from 127.0.0.2, the
// login and Prometheus from 127.0.0.1.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const tls = require('node:tls');
const bcrypt = require('bcryptjs');
const { commandScenarioOptions } = require('./helpers/scripted');
const { withServe, secureRequest, untilOutput } = require('./helpers/serve');
const { withPrometheusJobs, poll } = require('./helpers/prometheus');
const { makeCertificates } = require('./helpers/certificates');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-hostile-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
makeCertificates(scratch);
const ca = fs.readFileSync(path.join(scratch, 'ca.crt'));

const kPassword = 'correct horse';
// Cost 10, as htpasswd -B makes: each wrong password costs the server a
// real check.
const kFreshUsers = ['fresh0', 'fresh1', 'fresh2'];
const webConfig = path.join(scratch, 'web.yml');
fs.writeFileSync(webConfig, [
  'tls_server_config:',
  '  cert_file: server.crt',
  '  key_file: server.key',
  'basic_auth_users:',
  ...['prometheus', ...kFreshUsers].map((user) => `  ${user}: ${bcrypt.hashSync(kPassword, 10)}`),
  '',
].join('\n'));

const basic = (user, password) => `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`;
const kAttacker = '127.0.0.2';

/** `count` loops, each opening connections one after another with `open`, until stopped. */
function attack(count, open) {
  let stopped = false;
  let made = 0;
  const sockets = new Set();
  const loops = Array.from({ length: count }, async () => {
    while (!stopped) {
      await new Promise((resolve) => {
        const socket = open();
        sockets.add(socket);
        socket.on('error', () => {});
        socket.on('close', () => {
          sockets.delete(socket);
          resolve();
        });
      });
      made += 1;
    }
  });
  return {
    made: () => made,
    stop: () => {
      stopped = true;
      for (const socket of sockets) socket.destroy();
      return Promise.all(loops);
    },
  };
}

const kAttacks = [
  ['a flood of wrong passwords from connections that close at once', (port) => attack(50, () => {
    const socket = tls.connect({ host: '127.0.0.1', port, localAddress: kAttacker, ca }, () => {
      socket.write(`GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ${basic('prometheus', crypto.randomUUID())}\r\n\r\n`);
      setTimeout(() => socket.destroy(), 20);
    });
    return socket;
  })],
  ['silent TCP connections past the handshake cap, reopened as they close', (port) => attack(400, () => (
    net.connect({ host: '127.0.0.1', port, localAddress: kAttacker })
  ))],
  ['a flood of handshakes', (port) => attack(50, () => {
    const socket = tls.connect({ host: '127.0.0.1', port, localAddress: kAttacker, ca }, () => socket.destroy());
    return socket;
  })],
];

const scripted = () => ({ ...commandScenarioOptions({
  hardware: [{ name: 'Board', readings: [{ category: 2, sensor: 0, value: 45.5, unit: '°C', label: 'CPU Package' }] }],
  details: JSON.stringify({ hardware: [{ name: 'Board', sensors: [{ label: 'CPU Package', key: 'CPU Package', category: 2, unit: '°C' }] }] }),
  logOmit: ['getReading'],
}), timeoutMs: 180000 });

// A scrape must end within its timeout while the attack holds the server's
// one thread busy; 2 s rather than the helper's 1 s leaves room for a
// loaded test machine, still a fifth of Prometheus's default 10 s.
function prometheusJob(port) {
  return [
    '  - job_name: rigwatch',
    '    scrape_interval: 2s',
    '    scrape_timeout: 2s',
    '    scheme: https',
    '    tls_config:',
    `      ca_file: ${path.join(scratch, 'ca.crt')}`,
    '    basic_auth:',
    '      username: prometheus',
    `      password: '${kPassword}'`,
    '    static_configs:',
    `      - targets: ['127.0.0.1:${port}']`,
  ];
}

test('under attack a fresh correct login and Prometheus\'s scrapes get through, and a reload keeps Prometheus\'s login', async () => {
  const output = await withServe(['--lib-dir', 'libdir', '--web-config', webConfig], scripted(), async ({ port, child, output: seen }) => {
    for (const [index, [name, start]] of kAttacks.entries()) {
      const attacker = start(port);
      try {
        // At full strength: every loop has gone round a few times.
        assert.ok(await poll(() => attacker.made() >= 200, 20000), `${name}: the attack never got going`);
        const login = await secureRequest(port, '/metrics', { ca, headers: { Authorization: basic(kFreshUsers[index], kPassword) } });
        assert.equal(login.status, 200, `${name}: a fresh login`);

        await withPrometheusJobs(prometheusJob(port), [], async (prometheus) => {
          const scrapes = async (query) => Number((await prometheus.get(`/api/v1/query?query=${encodeURIComponent(query)}`))?.result[0]?.value[1] ?? 0);
          assert.ok(await poll(async () => (await scrapes('count_over_time(up[1m])')) >= 3, 30000), `${name}: ${prometheus.log()}`);
          // Prometheus's login is remembered by now; a reload keeps it.
          const reloads = (seen.stdout.match(/read the web configuration .* again/g) ?? []).length;
          child.kill('SIGHUP');
          await untilOutput(seen, new RegExp(`(read the web configuration .* again[\\s\\S]*){${reloads + 1}}`));
          const before = await scrapes('count_over_time(up[1m])');
          assert.ok(await poll(async () => (await scrapes('count_over_time(up[1m])')) >= before + 2, 30000), name);
          const target = (await prometheus.get('/api/v1/targets?state=active'))?.activeTargets?.[0];
          assert.equal(await scrapes('min_over_time(up[1m])'), 1, `${name}: ${JSON.stringify(target)}`);
        });
      } finally {
        await attacker.stop();
      }
    }
  });
  assert.equal(output.code, 0, output.stderr);
});
