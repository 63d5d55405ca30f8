'use strict';
// A sensor whose fault is on has no value in any view. The fixture's lm90
// has its remote diode open, as a board with nothing on that pin does: its
// driver reads temp2_fault 1 and temp2_input 0, which `sensors` prints as
// FAULT. No view may show that 0 as a temperature. Linux only, by
// test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchChromium } = require('./helpers/browser');
const { root, buildDir } = require('./helpers/child');
const { runCommand } = require('./helpers/command');
const { withServe, request, sampleLines } = require('./helpers/serve');
const { parseSensorMetadata } = require('../../lib-js/sensor_metadata');
const { TerminalView } = require('../../lib-js/cli/terminal_view');

const machine = path.join(root, 'test', 'fixtures', 'linux', 'superio-desktop');
const library = path.join(buildDir, 'Corvane64.dll');
const env = {
  RIGWATCH_SYSFS_ROOT: path.join(machine, 'sys'),
  RIGWATCH_PROCFS_ROOT: path.join(root, 'test', 'fixtures', 'linux', 'thinkpad-laptop', 'proc'),
  RIGWATCH_SENSORS_CONFIG: path.join(machine, 'sensors.d', 'board.conf'),
  RIGWATCH_LIB_DIR: (cwd) => path.join(cwd, 'libdir'),
};
const chip = 'lm90-i2c-3-4c';
const diode = 'CPU Diode';

async function command(args, options = {}) {
  const output = await runCommand(args, { library, env, ...options });
  assert.equal(output.stderr, '');
  return output.stdout;
}

// The line of a view's text that shows the diode's reading, not one of its
// alarms or its fault.
function diodeLine(text) {
  const lines = text.split('\n').filter((line) => /CPU Diode(?! \S)/.test(line));
  assert.equal(lines.length, 1, text);
  return lines[0];
}

// What the dashboard's row for the diode shows (label, value, min, max),
// and its line in its chart's legend on hover (label, value).
async function dashboardRow(port) {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    const found = await page.waitForFunction(
      (chip, diode) => {
        const panel = [...document.querySelectorAll('.panel')].find((section) => section.querySelector('.item-name').textContent === chip);
        const row = [...(panel?.querySelectorAll('tr.reading') ?? [])].find((tr) => tr.cells[0].textContent === diode);
        return row && [...row.cells].map((cell) => cell.textContent);
      },
      { timeout: 5000, polling: 50 },
      chip,
      diode,
    );
    const row = (await found.jsonValue()).join('  ');
    const chart = await page.evaluateHandle(
      (chip) => [...document.querySelectorAll('.panel')].find((section) => section.querySelector('.item-name').textContent === chip).querySelector('.chart'),
      chip,
    );
    // Drawn once in view.
    await chart.evaluate((figure) => figure.scrollIntoView({ block: 'center' }));
    const box = await (await page.waitForFunction((figure) => figure.querySelector('.u-over'), { timeout: 5000 }, chart)).boundingBox();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
    const legend = await page.waitForFunction(
      (figure, diode) => {
        const line = [...figure.querySelectorAll('.readout-row')].find((entry) => entry.querySelector('.readout-name').textContent === diode);
        return !figure.querySelector('.readout').hidden && line && `${diode}  ${line.querySelector('.readout-value').textContent}`;
      },
      { timeout: 5000, polling: 50 },
      chart,
      diode,
    );
    return { row, legend: await legend.jsonValue() };
  } finally {
    await browser.close();
  }
}

test('an open diode reads "fault" in every view, and never 0', async (t) => {
  const snapshot = JSON.parse(await command(['--json']));
  const details = await command(['--details']);
  const readings = snapshot[chip];
  assert.equal(readings[`${diode} Fault`], 'Yes');
  assert.equal(readings['Board Local'], 39);

  // The details say which reading stands for the diode's value while it
  // has none.
  const sensor = JSON.parse(details).hardware.find((item) => item.name === chip).sensors.find((s) => s.label === diode);
  assert.equal(sensor.faultKey, `${diode} Fault`);

  const served = {};
  const serve = await withServe(['--lib-dir', 'libdir'], { library, env }, async ({ port }) => {
    served.metrics = (await request(port, '/metrics')).body.toString();
    served.dashboard = await dashboardRow(port);
  });
  assert.equal(serve.code, 0, serve.stderr);

  let frame = [];
  const screen = { size: { width: 100, height: 60 }, readsKeys: false, open() {}, close() {}, draw: (lines) => { frame = lines; } };
  new TerminalView({ screen, metadata: parseSensorMetadata(details), intervalSeconds: 1 }).showSnapshot({ takenAt: 0, readings: { [chip]: readings } });

  // Each view as the text it shows for the diode; "fault" is where the
  // value would be.
  const views = [
    ['the snapshot', JSON.stringify(readings), (text) => assert.ok(!text.includes(`"${diode}":`), text)],
    ['the table', diodeLine(await command([])), (line) => assert.match(line, /^ +CPU Diode +fault$/)],
    ['--watch on a terminal', diodeLine(frame.join('\n')), (line) => assert.match(line, /│ CPU Diode +fault /)],
    ['the dashboard', served.dashboard.row, (row) => assert.equal(row, `${diode}  fault  —  —`)],
    ["the chart's legend on hover", served.dashboard.legend, (line) => assert.equal(line, `${diode}  fault`)],
    // No sample, so no 0 °C on a graph: only the fault's state and the
    // limits the chip is set to.
    [
      'the exposition',
      sampleLines(served.metrics).filter((line) => line.includes(`sensor="${diode}"`) || line.includes(`sensor="${diode} Fault"`)).join('\n'),
      (lines) => {
        assert.match(lines, /^rigwatch_sensor_state\{hardware="lm90-i2c-3-4c",sensor="CPU Diode Fault",channel="temp2"\} 1$/m);
        assert.doesNotMatch(lines, /^rigwatch_sensor_celsius\{/m);
      },
    ],
  ];
  // Nor does a view bring back as "fault" a reading the filter leaves out.
  const filtered = await command(['--exclude', ';CPU Diode$']);
  assert.match(filtered, /^ +CPU Diode Fault +Yes$/m);
  assert.doesNotMatch(filtered, /CPU Diode(?! \S)/);

  for (const [view, shown, check] of views) {
    await t.test(view, () => {
      check(shown);
      assert.doesNotMatch(shown.replace(/\{[^}]*\}/g, ''), /(?<![\d.])0(\.0+)?(?![\d.])/, `${view} shows a 0:\n${shown}`);
    });
  }
});
