'use strict';
// The dashboard in a real browser (Debian's chromium, driven by
// puppeteer-core) against `rigwatch serve` over the Linux provider on the
// NVIDIA fixture machine, read through the stand-in NVML: each GPU is a
// panel of its readings and alarms, and the sleeping one says so. Linux
// only, by test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { buildDir } = require('./helpers/child');
const { launchChromium } = require('./helpers/browser');
const { runCommand } = require('./helpers/command');
const { withServe } = require('./helpers/serve');
const { nvidiaEnv } = require('./helpers/nvidia_fixture');
const { formatReading } = require('../../lib-js/reading_format');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');

test('each NVIDIA GPU has its panel: its readings as rows, its alarms as badges', async (t) => {
  const browser = await launchChromium();
  t.after(() => browser.close());
  const { env } = nvidiaEnv();
  const json = await runCommand(['--lib-dir', 'libdir', '--json'], { library: linuxProvider, env });
  assert.equal(json.code, 0, json.stderr);
  const snapshot = JSON.parse(json.stdout);

  const problems = [];
  const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env }, async ({ port }) => {
    const page = await browser.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
    await page.setViewport({ width: 1400, height: 900 });
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForSelector('.status.live', { timeout: 5000 });
    const panels = await page.$$eval('.panel', (sections) =>
      sections.map((section) => ({
        name: section.querySelector('.item-name').textContent,
        rows: [...section.querySelectorAll('tr.reading')].map((row) => [...row.cells].map((cell) => cell.textContent)),
        badges: [...section.querySelectorAll('.badge-label')].map((badge) => badge.textContent),
        asleep: !section.querySelector('.asleep-note').hidden,
      })),
    );
    for (const name of ['nvidia-pci-0100', 'nvidia-pci-0200']) {
      const panel = panels.find((shown) => shown.name === name);
      assert.ok(panel, `${name} has a panel`);
      assert.equal(panel.asleep, false, name);
      const numeric = Object.keys(snapshot[name]).filter((key) => typeof snapshot[name][key] === 'number').sort();
      const states = Object.keys(snapshot[name]).filter((key) => typeof snapshot[name][key] === 'string').sort();
      assert.deepEqual(panel.rows.map(([label]) => label).sort(), numeric, name);
      assert.deepEqual([...panel.badges].sort(), states, name);
    }
    const gpu = panels.find((shown) => shown.name === 'nvidia-pci-0100');
    const core = gpu.rows.find(([label]) => label === 'GPU Core');
    const reading = formatReading(61, '°C');
    assert.equal(core[1], `${reading.value} ${reading.unit}`);
    // The sleeping GPU's panel says so, as a sleeping hwmon chip's does.
    const asleep = panels.find((shown) => shown.name === 'nvidia-pci-0300');
    assert.equal(asleep.asleep, true);
    assert.deepEqual(asleep.rows, []);
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(problems, []);
});
