'use strict';
// The command against a sensor library that stops answering: the one-shot
// forms give up after --timeout and say which call did not return; --watch
// says the readings stopped and goes on; a signal ends it at once, without
// shutting the library down underneath the call.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runCommand } = require('./helpers/command');
const { commandScenarioOptions, entriesOf } = require('./helpers/scripted');
const { cannot } = require('./platforms');

// The call never returns, as on a locked bus.
const kHung = 'forever';

const board = { name: 'Board', readings: [{ category: 2, sensor: 0, value: 40, unit: '°C', label: 'T' }] };

function scripted(scenario) {
  return commandScenarioOptions({ hardware: [board], details: '{}', logOmit: ['getReading'], ...scenario });
}


test('the one-shot forms give up after --timeout, naming the call that did not return', async () => {
  const cases = [
    [['--json'], 'initialize', 'init()'],
    [['--details'], 'getDetails', 'details()'],
    [[], 'getDetails', 'details()'],
    [[], 'getHardwareCount', 'status()'],
    [['--json'], 'getHardwareCount', 'status()'],
    [['--prom'], 'getHardwareCount', 'status()'],
  ];
  for (const [args, entry, call] of cases) {
    const started = performance.now();
    const output = await runCommand([...args, '--timeout', '0.5', '--lib-dir', 'libdir'],
      { ...scripted({ delayMs: { [entry]: kHung } }), timeoutMs: 20000 });
    const elapsed = performance.now() - started;
    const name = `${args.join(' ') || 'tables'} with ${entry} hung`;
    assert.equal(output.timedOut, false, name);
    assert.equal(output.code, 1, `${name}: ${output.stderr}`);
    assert.equal(output.stdout, '', name);
    assert.equal(output.stderr, `rigwatch: ${call} did not return within 0.5 s: the sensor library stopped answering\n`, name);
    assert.ok(elapsed < 10000, `${name}: exited after ${Math.round(elapsed)} ms`);
    // Never shut down underneath the call.
    assert.ok(!entriesOf(output).includes('shutdown'), name);
  }
});

test('--watch piped: a late status() is reported once on stderr, and so is its return', { skip: cannot('interruptChild') }, async () => {
  // Each snapshot takes 1.2 s against a timeout of 0.5 s.
  let sent = false;
  const output = await runCommand(['--watch', '0.2', '--json', '--timeout', '0.5', '--lib-dir', 'libdir'], {
    ...scripted({ delayMs: { getHardwareCount: 1200 } }),
    onStdout: (child, seen) => {
      if (!sent && seen.stdout.split('\n').length > 2) {
        sent = true;
        child.kill('SIGTERM');
      }
    },
  });
  assert.equal(output.code, 0, output.stderr);
  for (const line of output.stdout.trimEnd().split('\n')) assert.equal(line, '{"Board":{"T":40.0}}');
  const notices = output.stderr.trimEnd().split('\n');
  assert.match(notices[0], /^rigwatch: the sensor library stopped answering: status\(\) has not returned since \d\d:\d\d:\d\d$/);
  assert.equal(notices[1], 'rigwatch: the sensor library answers again');
  assert.equal(entriesOf(output).at(-1), 'shutdown');
});

test('SIGINT or SIGTERM with status() hung inside the library: exit within 2 s, no shutdown', { skip: cannot('interruptChild') }, async () => {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    let signalledAt = null;
    const output = await runCommand(['--watch', '--timeout', '0.3', '--lib-dir', 'libdir'], {
      ...scripted({ delayMs: { getHardwareCount: kHung } }),
      timeoutMs: 20000,
      onStdout: () => {},
      // Signalled once the command has said that the library stopped answering.
      onStderr: (child, seen) => {
        if (signalledAt === null && seen.stderr.includes('stopped answering')) {
          signalledAt = performance.now();
          child.kill(signal);
        }
      },
    });
    assert.ok(signalledAt !== null, output.stderr);
    const took = performance.now() - signalledAt;
    assert.equal(output.timedOut, false, signal);
    assert.equal(output.code, 0, `${signal}: ${output.stderr}`);
    assert.ok(took < 2000, `${signal}: exited ${Math.round(took)} ms after the signal`);
    assert.ok(!entriesOf(output).includes('shutdown'), signal);
  }
});
