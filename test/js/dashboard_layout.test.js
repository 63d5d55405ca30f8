'use strict';
// The dashboard read at a glance, in a real browser, at a phone's, a
// tablet's and a laptop's width, on a machine of 64 CPUs and on the
// fixture with the most items: nothing scrolls sideways, every value lies
// in its panel, every value axis has ticks to read a value from, short
// names are whole, and a chart names its lines on hover. Linux only, by
// test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchChromium } = require('./helpers/browser');
const { buildDir } = require('./helpers/child');
const { withServe } = require('./helpers/serve');
const { fixtureCopy, emptyMachineCopy } = require('./helpers/fixture_copy');
const { kNoHardwareSensorsLine } = require('../../lib-js/empty_machine');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');

let browser;
test.before(async () => {
  browser = await launchChromium();
});
test.after(() => browser?.close());

// The phones first (the small one is the narrowest the page is made for).
const kViewports = [
  { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true },
  { width: 320, height: 640, deviceScaleFactor: 1, isMobile: true, hasTouch: true },
  { width: 768, height: 1024, deviceScaleFactor: 1 },
  { width: 1280, height: 800, deviceScaleFactor: 1 },
];

// The fixture machines, each a copy with a folder for /proc (the
// superio-desktop tree has none: its CPU and memory are not read).
const kMachines = [
  { name: 'intel-workstation with 64 CPUs', tree: 'intel-workstation', cpus: 64 },
  { name: 'superio-desktop', tree: 'superio-desktop' },
];

function machineCopy(t, { tree, cpus }) {
  const copy = fixtureCopy(tree, { cpus });
  t.after(copy.remove);
  fs.mkdirSync(copy.env.RIGWATCH_PROCFS_ROOT, { recursive: true });
  return copy;
}

// A page whose every chart is drawn: as tall as the page, since only the
// panels in view are drawn, once each chart has two readings to draw.
async function openDrawnPage(port, viewport, problems) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  await page.setViewport(viewport);
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForSelector('.status.live', { timeout: 10000 });
  // A page that grows past the window as it fills leaves a chart out of
  // view: the window grows with it.
  const deadline = Date.now() + 30000;
  for (;;) {
    await page.setViewport({ ...viewport, height: await page.evaluate(() => document.documentElement.scrollHeight) });
    const drawn = await page.waitForFunction(
      () =>
        document.documentElement.scrollHeight > innerHeight
          ? 'grew'
          : [...document.querySelectorAll('.chart')].every((chart) => Number(chart.dataset.readings) >= 2 && chart.dataset.valueTicks) && 'drawn',
      { timeout: Math.max(1, deadline - Date.now()) },
    );
    if ((await drawn.jsonValue()) === 'drawn') return page;
  }
}

// What would make the page hard to read at its width, one line each.
function readingFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    if (document.documentElement.scrollWidth > innerWidth) faults.push(`the page is ${document.documentElement.scrollWidth} px wide in ${innerWidth}`);
    for (const section of document.querySelectorAll('.panel')) {
      const name = section.querySelector('.item-name').textContent;
      const box = section.getBoundingClientRect();
      for (const node of section.querySelectorAll('.value, td.extreme, .badge, canvas')) {
        const rect = node.getBoundingClientRect();
        if (rect.width > 0 && (rect.left < box.left - 1 || rect.right > box.right + 1)) faults.push(`${name}: "${node.textContent}" lies outside its panel`);
      }
      for (const node of section.querySelectorAll('.item-name, .model, .badge-label, figcaption, td.label, .core .label')) {
        const text = node.textContent;
        if (text.length <= 12 && node.scrollWidth > node.clientWidth + 1) faults.push(`${name}: "${text}" is cut short`);
      }
      for (const chart of section.querySelectorAll('.chart')) {
        const ticks = JSON.parse(chart.dataset.valueTicks ?? '[]');
        const caption = chart.querySelector('figcaption').textContent;
        if (ticks.length < 3) faults.push(`${name}: ${caption} has the ticks ${JSON.stringify(ticks)}`);
        if (new Set(ticks).size !== ticks.length) faults.push(`${name}: ${caption} repeats a tick in ${JSON.stringify(ticks)}`);
        if (JSON.parse(chart.dataset.timeTicks ?? '[]').length === 0) faults.push(`${name}: ${caption} has no time on its axis`);
      }
    }
    return faults;
  });
}

for (const machine of kMachines) {
  test(`${machine.name} at 390, 320, 768 and 1280 px: no sideways scrolling, every value in its panel, three ticks on every value axis, short names whole`, async (t) => {
    const copy = machineCopy(t, machine);
    const problems = [];
    const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env: copy.env }, async ({ port }) => {
      for (const viewport of kViewports) {
        const page = await openDrawnPage(port, viewport, problems);
        assert.deepEqual(await readingFaults(page), [], `at ${viewport.width} px`);
        assert.ok(await page.$eval('#no-sensors', (line) => line.hidden));
        await page.close();
      }
    });
    assert.equal(output.code, 0, output.stderr);
    assert.deepEqual(problems, []);
  });
}

test('a phone shows the value of every row, and the minimum and maximum on the row when it has no room for their columns', async (t) => {
  const copy = machineCopy(t, kMachines[0]);
  const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env: copy.env }, async ({ port }) => {
    const page = await openDrawnPage(port, kViewports[0], []);
    const rows = await page.$$eval('tr.reading', (found) =>
      found.map((row) => ({ label: row.cells[0].textContent, value: row.cells[1].textContent, columns: [...row.cells].filter((cell) => cell.offsetWidth > 0).length, title: row.title })),
    );
    assert.ok(rows.length > 20);
    for (const row of rows) {
      assert.match(row.value, /\d|fault/, row.label);
      assert.equal(row.columns, 2, row.label);
      assert.match(row.title, new RegExp(`^${row.label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}: min .+, max .+$`));
    }
    await page.close();
  });
  assert.equal(output.code, 0, output.stderr);
});

test("a chart's legend on hover names each of its lines with its value at the pointer, in the colour of its row", async (t) => {
  const copy = machineCopy(t, { tree: 'superio-desktop' });
  const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env: copy.env }, async ({ port }) => {
    const page = await openDrawnPage(port, kViewports[3], []);
    // The it8728's voltages: six rails, each a line of its own.
    const chart = await page.evaluateHandle(() =>
      [...document.querySelectorAll('.panel')].find((section) => section.querySelector('.item-name').textContent === 'it8728-isa-0a30').querySelector('.chart'),
    );
    const box = await (await chart.$('.u-over')).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForFunction((figure) => !figure.querySelector('.readout').hidden, { timeout: 5000 }, chart);
    const shown = await chart.evaluate((figure) => {
      const panel = figure.closest('.panel');
      const rows = [...panel.querySelector('tbody').querySelectorAll('tr.reading')];
      return {
        readout: [...figure.querySelectorAll('.readout-row')].map((row) => [row.querySelector('.readout-name').textContent, row.querySelector('.readout-value').textContent, getComputedStyle(row.querySelector('.swatch')).backgroundColor]),
        table: rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent, getComputedStyle(row.querySelector('.swatch')).backgroundColor]),
        time: figure.querySelector('.readout-time').textContent,
        nearest: figure.querySelectorAll('.readout-row.nearest').length,
      };
    });
    // The fixture's readings stand still, so the value at any time is the one the table shows.
    assert.deepEqual(shown.readout, shown.table);
    assert.equal(shown.table.length, 6);
    assert.match(shown.time, /^\d\d:\d\d:\d\d$/);
    assert.equal(shown.nearest, 1);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height + 200);
    await page.waitForFunction((figure) => figure.querySelector('.readout').hidden, { timeout: 5000 }, chart);
    await page.close();
  });
  assert.equal(output.code, 0, output.stderr);
});

test('a machine without hardware sensors says so in one line above its panels, at 320 px too, linking the troubleshooting entry the server answers', async (t) => {
  const copy = emptyMachineCopy();
  t.after(copy.remove);
  const problems = [];
  const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env: copy.env }, async ({ port }) => {
    const page = await openDrawnPage(port, kViewports[1], problems);
    const shown = await page.$eval('#no-sensors', (line) => ({
      hidden: line.hidden,
      text: line.textContent,
      href: line.querySelector('a').href,
    }));
    assert.equal(shown.hidden, false);
    assert.equal(shown.text, kNoHardwareSensorsLine);
    assert.equal(shown.href, `http://127.0.0.1:${port}/docs/troubleshooting.md#a-sensor-is-missing`);
    assert.deepEqual(await readingFaults(page), []);
    assert.deepEqual(await page.$$eval('.item-name', (names) => names.map((name) => name.textContent)), ['cpu', 'memory']);
    const entry = await page.evaluate(async (href) => {
      const response = await fetch(href);
      return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
    }, shown.href);
    assert.deepEqual([entry.status, entry.type], [200, 'text/plain; charset=utf-8']);
    assert.match(entry.text, /^## A sensor is missing$/m);
    await page.close();
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(problems, []);
});
