'use strict';
// `rigwatch --watch` on a real pseudo-terminal (tmux): the live view fits
// the screen it has, follows a resize, scrolls with the keys, says when the
// library stops answering, and gives the terminal back as it found it; over
// our Linux provider, it says "fault" for a faulted sensor and names what a
// machine without hardware sensors lacks.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root, buildDir, placeLibrary } = require('./helpers/child');
const { providers, parseLog } = require('./helpers/scripted');
const { TmuxTerminal } = require('./helpers/tmux');
const { desktopScenario, desktopItemNames } = require('./helpers/desktop_scenario');
const { displayWidth } = require('../../lib-js/cli/text_width');
const { emptyMachineCopy } = require('./helpers/fixture_copy');
const { kNoHardwareSensorsLine } = require('../../lib-js/empty_machine');

// A working directory with `library` as lib/Corvane64.dll.
function workDirectory(t, library) {
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-terminal-'));
  t.after(() => fs.rmSync(cwd, { recursive: true, force: true }));
  fs.mkdirSync(path.join(cwd, 'lib'));
  placeLibrary(library, path.join(cwd, 'lib', 'Corvane64.dll'));
  return cwd;
}

function viewIn(t, cwd, { width, height, args = [], env }) {
  const terminal = new TmuxTerminal(
    [process.execPath, path.join(root, 'bin', 'rigwatch.js'), '--watch', '0.2', '--lib-dir', '.', ...args],
    { width, height, cwd, env },
  );
  t.after(() => terminal.close());
  return terminal;
}

// The view over the scripted provider playing `scenario`.
function startView(t, scenario, { width, height, args = [] }) {
  const cwd = workDirectory(t, providers.all);
  fs.writeFileSync(path.join(cwd, 'scenario.json'), JSON.stringify(scenario));
  const terminal = viewIn(t, cwd, { width, height, args, env: { RIGWATCH_SCRIPTED_SCENARIO: 'scenario.json', RIGWATCH_SCRIPTED_LOG: 'calls.log' } });
  return { terminal, log: () => parseLog(fs.readFileSync(path.join(cwd, 'calls.log'), 'utf8')) };
}

// The view over our Linux provider reading the tree that `env` names.
function startLinuxView(t, env, { width, height, args = [] }) {
  return viewIn(t, workDirectory(t, path.join(buildDir, 'Corvane64.dll')), { width, height, args, env });
}

const boxTitles = (screen) => desktopItemNames.filter((name) => screen.some((line) => line.includes(`┌ ${name}`)));
// Box tops on the row with the most of them: the number of columns.
const columns = (screen) => Math.max(...screen.map((line) => line.split('┌').length - 1));
const hiddenLine = (screen) => screen.find((line) => /items? not fully shown/.test(line));

test('the view fits 160×50 and 80×24, follows a resize and scrolls; SIGINT restores the terminal', async (t) => {
  const { terminal, log } = startView(t, desktopScenario(), { width: 160, height: 50 });
  const wide = await terminal.waitFor((screen) => boxTitles(screen).length === desktopItemNames.length,
    { what: 'frame with all 13 items' });
  assert.equal(terminal.display('#{alternate_on} #{cursor_flag}'), '1 0');
  assert.match(wide[0], /^rigwatch {2}every 0\.2 s {2}\d\d:\d\d:\d\d +q quits$/);
  assert.equal(hiddenLine(wide), undefined);
  assert.ok(columns(wide) >= 3, wide.join('\n'));
  // Value, minimum and maximum, the unit after the value.
  assert.ok(wide.some((line) => /│ Tctl +61\.8 °C +61\.8 +61\.8 │/.test(line)), wide.join('\n'));
  assert.ok(wide.some((line) => /│ Fan CPU Fan +1185 RPM +1185 +1185 │/.test(line)));
  // An on/off reading's range in its own words.
  assert.ok(wide.some((line) => /│ Intrusion +No +No +No │/.test(line)), wide.join('\n'));
  // Control characters in a label are shown escaped, never sent to the terminal.
  assert.ok(wide.some((line) => line.includes('│ temp2\\x1b]0;owned\\x07 ')), wide.join('\n'));

  // A capture can fall between the writes of one redraw, so each wait is
  // for a whole frame of the new layout, not for its first sign.
  terminal.resize(80, 24);
  const small = await terminal.waitFor(
    (screen) => hiddenLine(screen) !== undefined && screen.every((line) => displayWidth(line) <= 80),
    { what: 'frame laid out for 80×24' },
  );
  assert.ok(small.length <= 24);
  for (const line of small) assert.ok(displayWidth(line) <= 80, line);
  assert.ok(columns(small) < columns(wide));
  assert.match(hiddenLine(small), /^\d+ of 13 items not fully shown \(\d+ below\); ↑↓ PgUp PgDn scroll$/);
  assert.ok(!boxTitles(small).includes('corsairpsu-hid-3-1'));

  // The last page brings the last item in, and says what is above.
  terminal.sendKeys('End');
  await terminal.waitFor(
    (screen) => boxTitles(screen).includes('corsairpsu-hid-3-1') && /\(\d+ above\)/.test(hiddenLine(screen) ?? ''),
    { what: 'last page, saying what is above' },
  );

  process.kill(terminal.commandPid(), 'SIGINT');
  assert.equal(await terminal.exitStatus(), 0);
  // The normal screen again, with the cursor shown and nothing of the view.
  assert.equal(terminal.display('#{alternate_on} #{cursor_flag}'), '0 1');
  assert.ok(!terminal.capture().some((line) => line.includes('┌')));
  assert.equal(log().at(-1).entry, 'shutdown');
});

test('q quits and gives the terminal back', async (t) => {
  const { terminal } = startView(t, desktopScenario(), { width: 100, height: 30 });
  await terminal.waitFor((screen) => boxTitles(screen).length > 0, { what: 'first frame' });
  terminal.sendKeys('q');
  assert.equal(await terminal.exitStatus(), 0);
  assert.equal(terminal.display('#{alternate_on} #{cursor_flag}'), '0 1');
});

test('a label that is not UTF-8 is shown with a replacement character, beside the other readings', async (t) => {
  const badLabel = {
    hardware: [{
      name: 'B',
      readings: [{ category: 2, sensor: 0, value: 1, label: { hex: '54b0' } }, { category: 2, sensor: 1, value: 2, label: 'ok' }],
    }],
  };
  const { terminal } = startView(t, badLabel, { width: 100, height: 30 });
  const screen = await terminal.waitFor((lines) => lines.some((line) => line.includes('┌ B')), { what: 'first frame' });
  assert.ok(screen.some((line) => /│ T\ufffd +1 /.test(line)), screen.join('\n'));
  assert.ok(screen.some((line) => /│ ok +2 /.test(line)), screen.join('\n'));
  terminal.sendKeys('q');
  assert.equal(await terminal.exitStatus(), 0);
});

test('a status() slower than --timeout marks the readings stale until it returns', async (t) => {
  // Every snapshot takes 1.5 s against a timeout of 1 s: each one is late,
  // and each arrives.
  const scenario = desktopScenario({ delayMs: { getHardwareCount: 1500 } });
  const { terminal } = startView(t, scenario, { width: 160, height: 50, args: ['--timeout', '1'] });
  const stale = await terminal.waitFor(
    (screen) => screen.some((line) => line.includes('STALE')) && boxTitles(screen).length > 0,
    { what: 'stale frame over readings', timeoutMs: 15000 },
  );
  assert.match(stale[1],
    /^STALE: the sensor library stopped answering: status\(\) has not returned since \d\d:\d\d:\d\d \(\d+ s\); the readings below are older/);
  await terminal.waitFor((screen) => !screen.some((line) => line.includes('STALE')) && boxTitles(screen).length > 0,
    { what: 'fresh frame after the stale one', timeoutMs: 15000 });
});

test('at 80×24 over the Linux provider, states in words: a faulted sensor, a machine without hardware sensors', async (t) => {
  const fitsWidth = (screen) => screen.every((line) => displayWidth(line) <= 80);

  await t.test('the lm90\'s open diode reads fault, never 0.0 °C', async (t) => {
    // As test/js/faulted_sensor.test.js reads it; the filter keeps its chip alone on screen.
    const machine = path.join(root, 'test', 'fixtures', 'linux', 'superio-desktop');
    const terminal = startLinuxView(t, {
      RIGWATCH_SYSFS_ROOT: path.join(machine, 'sys'),
      RIGWATCH_PROCFS_ROOT: path.join(root, 'test', 'fixtures', 'linux', 'thinkpad-laptop', 'proc'),
      RIGWATCH_SENSORS_CONFIG: path.join(machine, 'sensors.d', 'board.conf'),
    }, { width: 80, height: 24, args: ['--include', '^lm90-'] });
    const screen = await terminal.waitFor(
      (lines) => lines.some((line) => line.includes('CPU Diode Fault')) && lines.some((line) => line.startsWith('└')) && fitsWidth(lines),
      { what: 'frame of the lm90' },
    );
    const diode = screen.filter((line) => /│ CPU Diode(?! \S)/.test(line));
    assert.equal(diode.length, 1, screen.join('\n'));
    assert.match(diode[0], /^│ CPU Diode +fault +│$/);
    assert.ok(screen.some((line) => /│ Board Local +39\.0 °C /.test(line)), screen.join('\n'));
    assert.ok(!screen.some((line) => line.includes('0.0 °C')), screen.join('\n'));
    // A machine with sensors has no word of lacking them.
    assert.ok(!screen.some((line) => line.includes('No hardware sensors')), screen.join('\n'));
  });

  await t.test('a virtual machine\'s cpu and memory, and the line that says where its sensors are', async (t) => {
    const machine = emptyMachineCopy();
    t.after(() => machine.remove());
    const terminal = startLinuxView(t, { ...machine.env, RIGWATCH_SENSORS_CONFIG: 'none' }, { width: 80, height: 24 });
    const screen = await terminal.waitFor(
      (lines) => lines.some((line) => line.includes('┌ memory')) && lines.some((line) => line.includes('┌ cpu')) && fitsWidth(lines),
      { what: 'frame of the cpu and memory' },
    );
    // Whole, on a line of its own, under the top line.
    assert.equal(screen[1], kNoHardwareSensorsLine, screen.join('\n'));
    assert.equal(hiddenLine(screen), undefined, screen.join('\n'));
    terminal.sendKeys('q');
    assert.equal(await terminal.exitStatus(), 0);
  });
});
