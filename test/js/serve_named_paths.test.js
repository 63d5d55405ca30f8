'use strict';
// Paths `rigwatch serve` reads by name that are not regular files: a FIFO
// nobody writes, a socket, a device. Each is refused with one line naming
// it, at start and on SIGHUP, never waited on, and SIGTERM still ends the
// process at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { runCommand } = require('./helpers/command');
const { commandScenarioOptions } = require('./helpers/scripted');
const { withServe, untilOutput } = require('./helpers/serve');
const { makeCertificates } = require('./helpers/certificates');
const { fixtureEnv } = require('./helpers/fixture_env');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-named-paths-'));
makeCertificates(scratch);
const at = (name) => path.join(scratch, name);
execFileSync('mkfifo', [at('fifo')]);
const socketServer = net.createServer().listen(at('socket'));
test.after(() => {
  socketServer.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const kOdd = [[at('fifo'), 'a FIFO'], [at('socket'), 'a socket'], ['/dev/zero', 'a device']];

const scripted = () => commandScenarioOptions({
  hardware: [{ name: 'Board', readings: [{ category: 2, sensor: 0, value: 45.5, unit: '°C', label: 'CPU Package' }] }],
  details: JSON.stringify({ hardware: [{ name: 'Board', sensors: [{ label: 'CPU Package', key: 'CPU Package', category: 2, unit: '°C' }] }] }),
  logOmit: ['getReading'],
});

let files = 0;
/** A web configuration with TLS, whose cert_file or key_file may be `odd`. */
function webConfig({ cert = 'server.crt', key = 'server.key' } = {}) {
  const file = at(`web-${++files}.yml`);
  fs.writeFileSync(file, `tls_server_config:\n  cert_file: ${cert}\n  key_file: ${key}\n`);
  return file;
}

// The web configuration itself, or one of the files it names; `line` is
// where the refusal points.
const kWhere = [
  ['the web configuration', (odd) => ({ file: odd, says: `${odd}: cannot read it: ` })],
  ['cert_file', (odd) => {
    const file = webConfig({ cert: odd });
    return { file, says: `${file}:2: cert_file: cannot read ${odd}: ` };
  }],
  ['key_file', (odd) => {
    const file = webConfig({ key: odd });
    return { file, says: `${file}:3: key_file: cannot read ${odd}: ` };
  }],
];

/** Sends SIGTERM and returns how long the process took to end. */
async function stopTimed(child) {
  const started = performance.now();
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  await exited;
  return performance.now() - started;
}

test('at start each odd path is refused at once, in one line, and serve exits 1', async () => {
  for (const [where, make] of kWhere) {
    for (const [odd, kind] of kOdd) {
      const { file, says } = make(odd);
      const output = await runCommand(['serve', '--lib-dir', 'libdir', '--listen', '127.0.0.1:0', '--web-config', file], scripted());
      assert.equal(output.code, 1, `${where} ${kind}: ${output.stderr}`);
      assert.equal(output.stderr, `rigwatch serve: ${says}it is ${kind}, not a regular file\n`, `${where} ${kind}`);
    }
  }
});

test('on SIGHUP each odd path is refused in one line, the configuration read before stays, and SIGTERM ends serve within a second', async () => {
  for (const [where, make] of kWhere) {
    const good = at(`reloaded-${where.replace(/\W/g, '_')}.yml`);
    fs.copyFileSync(webConfig(), good);
    let stoppedInMs = null;
    const output = await withServe(['--lib-dir', 'libdir', '--web-config', good], scripted(), async ({ child, output: seen }) => {
      for (const [odd, kind] of kOdd) {
        const { file, says } = make(odd);
        // The server reads the path it was given; it is made to hold the odd one.
        fs.rmSync(good);
        if (file === odd) fs.symlinkSync(odd, good);
        else fs.copyFileSync(file, good);
        child.kill('SIGHUP');
        const expected = `rigwatch serve: ${says.replaceAll(file, good)}it is ${kind}, not a regular file; the web configuration read before stays in force`;
        await untilOutput(seen, new RegExp(expected.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
        fs.rmSync(good);
        fs.copyFileSync(webConfig(), good);
      }
      stoppedInMs = await stopTimed(child);
    });
    assert.equal(output.code, 0, `${where}: ${output.stderr}`);
    assert.ok(stoppedInMs < 1000, `${where}: SIGTERM took ${stoppedInMs} ms`);
  }
});

test('a sensors configuration that is a FIFO: serve gets the library ready, names the FIFO, and SIGTERM ends it within a second', async () => {
  const env = fixtureEnv('intel-workstation', { sensorsConfig: at('fifo') });
  let stoppedInMs = null;
  const output = await withServe([], { env }, async ({ child }) => {
    stoppedInMs = await stopTimed(child);
  });
  assert.equal(output.code, 0, output.stderr);
  assert.match(output.stderr, new RegExp(`${at('fifo')}.*is a FIFO, not a regular file`));
  assert.ok(stoppedInMs < 1000, `SIGTERM took ${stoppedInMs} ms`);
});
