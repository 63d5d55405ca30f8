'use strict';
// `rigwatch serve --web-config`: the file's reader, and the server behind
// TLS and a login, scraped by a real Prometheus. Certificates come from
// openssl, made afresh in a scratch folder; Prometheus from Debian's
// prometheus package.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const bcrypt = require('bcryptjs');
const { readWebConfig } = require('../../lib-js/serve/web_config');
const { comparePassword } = require('../../lib-js/serve/password_checks');
const { runCommand } = require('./helpers/command');
const { commandScenarioOptions } = require('./helpers/scripted');
const { withServe, request, secureRequest: secureRequestTo, untilOutput: untilStdout } = require('./helpers/serve');
const { withPrometheusJobs, poll } = require('./helpers/prometheus');
const { makeCertificates } = require('./helpers/certificates');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-web-config-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

makeCertificates(scratch);
const pem = (name) => fs.readFileSync(path.join(scratch, name));

// Cost 4, the lowest, keeps the tests quick; the server reads any cost.
const hashOf = (password) => bcrypt.hashSync(password, 4);
const kPassword = 'correct horse';
const kHash = hashOf(kPassword);
// A hash as htpasswd would write it at another cost; only its cost is read,
// as none is ever checked.
const atCost = (cost) => `${kHash.slice(0, 4)}${String(cost).padStart(2, '0')}${kHash.slice(6)}`;

let fileCount = 0;
/** Writes a web configuration into the scratch folder; returns its path. */
function webConfigFile(lines, name = `web-${++fileCount}.yml`) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, `${lines.join('\n')}\n`);
  return file;
}

const kTls = ['tls_server_config:', '  cert_file: server.crt', '  key_file: server.key'];

test('the web configuration file: good files, and bad ones by the line at fault', async () => {
  // From another folder, so that paths taken from the working directory
  // would not be found.
  const before = process.cwd();
  process.chdir(os.tmpdir());
  try {
    for (const [lines, check] of [
      [kTls, (config) => {
        assert.equal(config.tls.clientAuth, 'NoClientCert');
        assert.equal(config.tls.context.minVersion, 'TLSv1.2');
        assert.deepEqual(config.tls.context.cert, pem('server.crt'));
        assert.equal(config.authorize, null);
      }],
      [[...kTls, '  client_auth_type: RequireAndVerifyClientCert', '  client_ca_file: ca.crt', '  min_version: TLS13',
        '  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256]'], (config) => {
        assert.equal(config.tls.clientAuth, 'RequireAndVerifyClientCert');
        assert.deepEqual(config.tls.context.ca, pem('ca.crt'));
        assert.equal(config.tls.context.minVersion, 'TLSv1.3');
        assert.match(config.tls.context.ciphers, /^ECDHE-ECDSA-AES128-GCM-SHA256:TLS_/);
      }],
      [['http_server_config:', '  headers:', '    Strict-Transport-Security: max-age=31536000', '    X-Frame-Options: deny'],
        (config) => assert.deepEqual(config.headers, { 'Strict-Transport-Security': 'max-age=31536000', 'X-Frame-Options': 'deny' })],
    ]) {
      check(await readWebConfig(webConfigFile(lines)));
    }

    const badHash = '$2y$10$tooShort';
    for (const [lines, line, reason] of [
      [['tls_server_config:', '  cert_file: server.crt', '  key_fle: server.key'], 3, /unknown key 'key_fle'/],
      [['basic_auth_users: {}', 'web_listen: 1'], 2, /unknown key 'web_listen'/],
      [['tls_server_config:', '  cert_file: server.crt'], 1, /needs key_file/],
      [[...kTls, '  client_auth_type: VerifyAlways'], 4, /'VerifyAlways' is not one of/],
      [[...kTls, '  client_auth_type: RequireAndVerifyClientCert'], 4, /needs client_ca_file/],
      [[...kTls, '  client_ca_file: ca.crt'], 4, /client_ca_file is not used with client_auth_type NoClientCert/],
      [[...kTls, '  min_version: TLS11'], 4, /min_version: 'TLS11' is not one of TLS12, TLS13/],
      [[...kTls, '  cipher_suites:', '    - TLS_RSA_WITH_RC4_128_SHA'], 5, /'TLS_RSA_WITH_RC4_128_SHA' is not a suite/],
      [[], 1, /the file sets nothing .*; leave --web-config out to serve plain HTTP with no login$/],
      [['# all of it a comment'], 1, /the file sets nothing/],
      [['tls_server_config:', '  cert_file: missing.crt', '  key_file: server.key'], 2, new RegExp(`cannot read ${path.join(scratch, 'missing.crt')}: there is no such file$`)],
      [['tls_server_config:', '  cert_file: .', '  key_file: server.key'], 2, /cannot read .*: it is a folder, not a regular file$/],
      [['tls_server_config:', '  cert_file: server.crt', '  key_file: client.key'], 3,
        new RegExp(`the key in ${path.join(scratch, 'client.key')} does not match the certificate in ${path.join(scratch, 'server.crt')}$`)],
      [['tls_server_config:', '  cert_file: server.key', '  key_file: server.crt'], 2, /holds no PEM certificate, but a private key: are cert_file and key_file swapped\?$/],
      [['tls_server_config:', '  cert_file: server.crt', '  key_file: ca.crt'], 3, /holds no PEM private key, but a certificate: are cert_file and key_file swapped\?$/],
      [['basic_auth_users:', `  alice: ${kHash}`, `  bob: '${badHash}'`], 3, /bob's password is not a bcrypt hash/],
      [['basic_auth_users:', `  alice: ${kHash}`, `  alice: ${kHash}`], 3, /unique/],
      [['basic_auth_users:', `  bob: ${kHash}`, `  alice: ${atCost(31)}`], 3,
        /alice's hash has bcrypt cost 31, above 13, the most this server checks within a second; make a cheaper one, e.g. with htpasswd -nBC 10 alice$/],
      [['basic_auth_users:', `  alice: ${atCost(14)}`], 2, /alice's hash has bcrypt cost 14, above 13/],
      [['basic_auth_users:', '  alice: [1'], 3, /./],
      [['http_server_config:', '  headers:', '    Server: rigwatch'], 3, /'Server' cannot be set here/],
      [['http_server_config:', '  headers:', '    X-Frame-Options: allow-from x'], 3, /X-Frame-Options cannot be 'allow-from x'/],
    ]) {
      const file = webConfigFile(lines);
      await assert.rejects(readWebConfig(file), (error) => {
        assert.ok(error.message.startsWith(`${file}:${line}: `), `${lines.join(' | ')}: ${error.message}`);
        assert.match(error.message, reason);
        for (const hash of [badHash, kHash, atCost(31), atCost(14)]) assert.ok(!error.message.includes(hash), error.message);
        return true;
      });
    }
  } finally {
    process.chdir(before);
  }
});

test('a login is checked against the bcrypt hash, and an unknown user costs as much as a wrong password', async () => {
  // Cost 10, as htpasswd -B makes, so that a check that skips bcrypt shows.
  const { authorize: authorizeWith } = await readWebConfig(webConfigFile(['basic_auth_users:', `  alice: ${bcrypt.hashSync(kPassword, 10)}`]));
  const authorize = (header) => authorizeWith(header, ({ password, hash }) => comparePassword(password, hash));
  const basic = (text) => `Basic ${Buffer.from(text).toString('base64')}`;
  for (const [header, allowed] of [
    [basic(`alice:${kPassword}`), true],
    [basic(`alice:${kPassword}`).replace('Basic', 'basic'), true],
    [basic(`alice:${kPassword}x`), false],
    [basic(`mallory:${kPassword}`), false],
    [basic('alice'), false],
    [undefined, false],
    [`Bearer ${kPassword}`, false],
  ]) {
    assert.equal(await authorize(header), allowed, String(header));
  }
  const timed = async (header) => {
    const started = performance.now();
    await authorize(header);
    return performance.now() - started;
  };
  const wrongPassword = await timed(basic('alice:wrong'));
  const unknownUser = await timed(basic('mallory:wrong'));
  assert.ok(unknownUser > wrongPassword / 2, `unknown user ${unknownUser} ms, wrong password ${wrongPassword} ms`);
});

test('an unknown user is checked at the highest cost among the users, the highest taken included', async () => {
  for (const [costs, unknownUserCost] of [
    [[10], 10],
    [[4, 13, 4], 13],
    [[12, 4, 10], 12],
  ]) {
    const lines = ['basic_auth_users:', ...costs.map((cost, index) => `  user${index}: ${atCost(cost)}`)];
    const { authorize } = await readWebConfig(webConfigFile(lines));
    assert.equal(authorize.unknownUserCost, unknownUserCost, costs.join(', '));
  }
});

const board = {
  name: 'Board',
  readings: [{ category: 2, sensor: 0, value: 45.5, unit: '°C', label: 'CPU Package' }],
};
const details = {
  hardware: [{ name: 'Board', sensors: [{ label: 'CPU Package', key: 'CPU Package', category: 2, unit: '°C' }] }],
};
const scripted = () => commandScenarioOptions({ hardware: [board], details: JSON.stringify(details), logOmit: ['getReading'] });

const basicHeader = (user, password) => ({ Authorization: `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}` });

/** A request over TLS that trusts the test CA; `ca`, `cert`, `key` override. */
const secureRequest = (port, requestPath, options = {}) => secureRequestTo(port, requestPath, { ca: pem('ca.crt'), ...options });

test('over TLS with a login: plain HTTP and no login are refused on every path, SIGHUP puts a new password in force', async () => {
  const lines = (hash) => [...kTls, 'basic_auth_users:', `  prometheus: ${hash}`, 'http_server_config:', '  headers:', '    X-Frame-Options: deny'];
  const file = webConfigFile(lines(kHash), 'reloaded.yml');
  const output = await withServe(['--lib-dir', 'libdir', '--web-config', file], scripted(), async ({ port, child, output: seen }) => {
    assert.match(seen.stdout, /listening on https:\/\/127\.0\.0\.1:\d+\//);
    await assert.rejects(request(port, '/metrics'));
    for (const where of ['/metrics', '/', '/events', '/docs/troubleshooting.md', '/nowhere']) {
      const refused = await secureRequest(port, where);
      assert.equal(refused.status, 401, where);
      assert.match(refused.headers['www-authenticate'], /^Basic realm="rigwatch"/);
      assert.equal(refused.headers['x-frame-options'], 'deny');
      assert.ok(!refused.body.includes('rigwatch_'), where);
    }
    const scraped = await secureRequest(port, '/metrics', { headers: basicHeader('prometheus', kPassword) });
    assert.equal(scraped.status, 200);
    assert.match(scraped.body, /rigwatch_sensor_celsius\{hardware="Board",sensor="CPU Package"\} 45\.5/);
    assert.equal((await secureRequest(port, '/events', { headers: basicHeader('prometheus', kPassword) })).status, 200);
    // Below the lowest version the file allows by default.
    await assert.rejects(secureRequest(port, '/metrics', { maxVersion: 'TLSv1.1', minVersion: 'TLSv1' }));

    fs.writeFileSync(file, `${lines(hashOf('new password')).join('\n')}\n`);
    child.kill('SIGHUP');
    await untilStdout(seen, /read the web configuration .* again/);
    assert.equal((await secureRequest(port, '/metrics', { headers: basicHeader('prometheus', kPassword) })).status, 401);
    assert.equal((await secureRequest(port, '/metrics', { headers: basicHeader('prometheus', 'new password') })).status, 200);

    fs.writeFileSync(file, 'basic_auth_users:\n  prometheus: [\n');
    child.kill('SIGHUP');
    await untilStdout(seen, /stays in force/);
    assert.equal((await secureRequest(port, '/metrics', { headers: basicHeader('prometheus', 'new password') })).status, 200);

    fs.writeFileSync(file, `${lines(atCost(31)).join('\n')}\n`);
    child.kill('SIGHUP');
    await untilStdout(seen, /cost 31, .*stays in force/);
    assert.equal((await secureRequest(port, '/metrics', { headers: basicHeader('prometheus', 'new password') })).status, 200);
  });
  assert.equal(output.code, 0, output.stderr);
  assert.match(output.stderr, /reloaded\.yml:3: .*; the web configuration read before stays in force/);
  assert.match(output.stderr, /reloaded\.yml:5: basic_auth_users: prometheus's hash has bcrypt cost 31, above 13, .*htpasswd -nBC 10 prometheus; the web configuration read before stays in force/);
  assert.ok(!output.stderr.includes('$2'), output.stderr);
});

test('a client certificate signed by the CA, when the file asks for one', async () => {
  for (const [clientAuth, withoutCertificate, stranger] of [
    ['RequireAndVerifyClientCert', false, false],
    ['VerifyClientCertIfGiven', true, false],
    ['RequireAnyClientCert', false, true],
  ]) {
    const caLine = clientAuth === 'RequireAnyClientCert' ? [] : ['  client_ca_file: ca.crt'];
    const file = webConfigFile([...kTls, `  client_auth_type: ${clientAuth}`, ...caLine]);
    const output = await withServe(['--lib-dir', 'libdir', '--web-config', file], scripted(), async ({ port }) => {
      const outcome = (options) => secureRequest(port, '/metrics', options).then((answer) => answer.status === 200, () => false);
      assert.equal(await outcome({ cert: pem('client.crt'), key: pem('client.key') }), true, clientAuth);
      assert.equal(await outcome({}), withoutCertificate, `${clientAuth} without a certificate`);
      assert.equal(await outcome({ cert: pem('stranger.crt'), key: pem('stranger.key') }), stranger, `${clientAuth} with a stranger's`);
    });
    assert.equal(output.code, 0, output.stderr);
  }
});

test('a wrong web configuration file at start: exit 1 with the file and line', async () => {
  for (const [lines, message] of [
    [[...kTls, '  min_version: TLS10'], ":4: min_version: 'TLS10' is not one of TLS12, TLS13"],
    [['basic_auth_users:', `  alice: ${atCost(31)}`], ":2: basic_auth_users: alice's hash has bcrypt cost 31, above 13, the most this server checks within a second; make a cheaper one, e.g. with htpasswd -nBC 10 alice"],
  ]) {
    const file = webConfigFile(lines);
    const output = await runCommand(['serve', '--lib-dir', 'libdir', '--listen', '127.0.0.1:0', '--web-config', file], scripted());
    assert.equal(output.code, 1);
    assert.equal(output.stdout, '');
    assert.equal(output.stderr, `rigwatch serve: ${file}${message}\n`);
  }
});

test('a real Prometheus scrapes over TLS with basic auth: up 1, and up 0 with a 401 for a wrong password', async () => {
  const file = webConfigFile([...kTls, 'basic_auth_users:', `  prometheus: ${kHash}`]);
  const output = await withServe(['--lib-dir', 'libdir', '--web-config', file], scripted(), async ({ port }) => {
    const job = (name, password) => [
      `  - job_name: ${name}`,
      '    scheme: https',
      '    tls_config:',
      `      ca_file: ${path.join(scratch, 'ca.crt')}`,
      '    basic_auth:',
      '      username: prometheus',
      `      password: '${password}'`,
      '    static_configs:',
      `      - targets: ['127.0.0.1:${port}']`,
    ];
    await withPrometheusJobs([...job('right', kPassword), ...job('wrong', 'not it')], [], async (prometheus) => {
      // Prometheus takes up new targets at most every 5 s.
      let seen = [];
      await poll(async () => {
        seen = (await prometheus.get('/api/v1/targets?state=active'))?.activeTargets ?? [];
        return seen.length === 2 && seen.every((target) => target.health !== 'unknown');
      }, 20000);
      const byJob = Object.fromEntries(seen.map((target) => [target.labels.job, target]));
      assert.equal(byJob.right?.health, 'up', `${JSON.stringify(seen)}\n${prometheus.log()}`);
      assert.equal(byJob.wrong?.health, 'down', JSON.stringify(seen));
      assert.match(byJob.wrong.lastError, /401/);
      const up = await prometheus.get(`/api/v1/query?query=${encodeURIComponent('up')}`);
      const values = Object.fromEntries(up.result.map((series) => [series.metric.job, series.value[1]]));
      assert.deepEqual(values, { right: '1', wrong: '0' });
    });
  });
  assert.equal(output.code, 0, output.stderr);
});
