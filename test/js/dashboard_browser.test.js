'use strict';
// The dashboard in a real browser (Debian's chromium, driven by
// puppeteer-core) against `rigwatch serve` over the Linux provider on a
// fixture tree whose files the test rewrites. Linux only, by
// test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchChromium } = require('./helpers/browser');
const { buildDir } = require('./helpers/child');
const { runCommand } = require('./helpers/command');
const { withServe, freePort } = require('./helpers/serve');
const { providers } = require('./helpers/scripted');
const { formatReading } = require('../../lib-js/reading_format');
const { SnapshotSource } = require('../../lib-js/snapshot_source');
const { createDashboard } = require('../../lib-js/serve/dashboard');
const { createHttpServer } = require('../../lib-js/serve/server');
const { displayOrder } = require('../../lib-js/display_order');
const { parseSensorMetadata } = require('../../lib-js/sensor_metadata');
const { itemRows } = require('../../lib-js/cli/table');
const { fixtureCopy: treeCopy } = require('./helpers/fixture_copy');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');
const hostileLabel = '<img src=x onerror=alert(1)>';

let browser;
test.before(async () => {
  browser = await launchChromium();
});
test.after(() => browser?.close());

// A copy of a fixture tree the test may write to, with a label file that
// holds markup.
function fixtureCopy(t) {
  const copy = treeCopy('amd-desktop');
  t.after(copy.remove);
  fs.writeFileSync(path.join(copy.directory, 'sys', 'class', 'hwmon', 'hwmon1', 'temp1_label'), `${hostileLabel}\n`);
  return {
    ...copy,
    // k10temp's Tctl
    setTctl: (celsius) => fs.writeFileSync(path.join(copy.directory, 'sys', 'class', 'hwmon', 'hwmon2', 'temp1_input'), `${celsius * 1000}\n`),
  };
}

// A page that records what would mean a fault: console errors, uncaught
// exceptions, failed requests and dialogs (an injected alert()). The page
// writes to the panels in view only, and draws only their charts: a test
// looks at a page tall enough to show all of a fixture's panels, unless it
// asks for less.
async function openPage(port, problems, { height = 3000 } = {}) {
  const page = await browser.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('dialog', (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    dialog.dismiss();
  });
  await page.setViewport({ width: 1400, height });
  await page.goto(`http://127.0.0.1:${port}/`);
  return page;
}

// What the page shows: each panel's name, its rows as [label, value, min,
// max], the cells of its bands as [label, value] and its badges' labels.
function panels(page) {
  return page.$$eval('.panel', (sections) =>
    sections.map((section) => ({
      name: section.querySelector('.item-name').textContent,
      rows: [...section.querySelectorAll('tr.reading')].map((row) => [...row.cells].map((cell) => cell.textContent)),
      cells: [...section.querySelectorAll('.core')].map((cell) => [cell.querySelector('.label').title, cell.querySelector('.value').textContent]),
      badges: [...section.querySelectorAll('.badge-label')].map((badge) => badge.textContent),
    })),
  );
}

function row(page, item, label) {
  return page.evaluate(
    (item, label) => {
      const section = [...document.querySelectorAll('.panel')].find((panel) => panel.querySelector('.item-name').textContent === item);
      const found = [...(section?.querySelectorAll('tr.reading') ?? [])].find((tr) => tr.cells[0].textContent === label);
      return found ? [...found.cells].map((cell) => cell.textContent) : null;
    },
    item,
    label,
  );
}

function waitForRow(page, item, label, expected, timeout) {
  return page.waitForFunction(
    (item, label, expected) => {
      const section = [...document.querySelectorAll('.panel')].find((panel) => panel.querySelector('.item-name').textContent === item);
      const found = [...(section?.querySelectorAll('tr.reading') ?? [])].find((tr) => tr.cells[0].textContent === label);
      return found && expected.every((text, i) => text === null || found.cells[i + 1].textContent === text);
    },
    { timeout, polling: 50 },
    item,
    label,
    expected,
  );
}

// Pixels of each chart's canvas in the colours of its lines (the swatches
// of its group's rows): what uPlot drew of the data, not only its axes and
// grid; none for a chart not drawn.
function seriesPixels(page) {
  return page.$$eval('.panel', (sections) =>
    sections.flatMap((section) => {
      const groups = section.querySelectorAll('tbody');
      return [...section.querySelectorAll('.chart')].map((chart, i) => {
        const colours = [...groups[i].querySelectorAll('.swatch')].map((swatch) => getComputedStyle(swatch).backgroundColor.match(/\d+/g).map(Number));
        const canvas = chart.querySelector('canvas');
        const { data } = canvas ? canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height) : { data: [] };
        let count = 0;
        for (let p = 0; p < data.length; p += 4) {
          const near = ([r, g, b]) => Math.abs(data[p] - r) < 40 && Math.abs(data[p + 1] - g) < 40 && Math.abs(data[p + 2] - b) < 40;
          if (data[p + 3] > 200 && colours.some(near)) count += 1;
        }
        return { caption: `${section.querySelector('.item-name').textContent}: ${chart.querySelector('figcaption').textContent}`, count, points: Number(chart.dataset.points) };
      });
    }),
  );
}

// What the command reads on the tree: the snapshot and the metadata of its
// details, for the page to be held to.
async function commandView(env) {
  const json = await runCommand(['--json'], { env });
  assert.equal(json.code, 0, json.stderr);
  const details = await runCommand(['--details'], { env });
  assert.equal(details.code, 0, details.stderr);
  return { snapshot: JSON.parse(json.stdout), metadata: parseSensorMetadata(details.stdout) };
}

const shown = (value, unit) => {
  const reading = formatReading(value, unit);
  return `${reading.value} ${reading.unit}`;
};

test('every item and sensor, live values, min and max, drawn charts, labels as text, and the history for a later page', async (t) => {
  const fixture = fixtureCopy(t);
  fixture.setTctl(52);
  const { snapshot, metadata } = await commandView(fixture.env);

  const problems = [];
  const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env: fixture.env }, async ({ port }) => {
    const page = await openPage(port, problems);
    await page.waitForSelector('.status.live', { timeout: 5000 });

    // Every item of the snapshot has its panel, in the command's order, and
    // every sensor its row or, for on/off states, its badge.
    const shownPanels = await panels(page);
    assert.deepEqual(shownPanels.map((panel) => panel.name), displayOrder(Object.keys(snapshot), metadata.keys()));
    for (const panel of shownPanels) {
      const labels = [...panel.rows.map(([label]) => label), ...panel.badges].sort();
      assert.deepEqual(labels, Object.keys(snapshot[panel.name]).sort(), panel.name);
    }
    const nvme = shownPanels.find((panel) => panel.rows.some(([label]) => label === hostileLabel));
    assert.ok(nvme, 'the label with markup is shown as it is');
    assert.deepEqual(nvme.badges, [`${hostileLabel} Alarm`]);
    assert.equal(await page.$$eval('.panel img', (images) => images.length), 0, 'no element was made from a label');

    // A value that changes in the tree changes on the page within 3 s, and
    // the extremes follow it up and down.
    assert.deepEqual(await row(page, 'k10temp-pci-00c3', 'Tctl'), ['Tctl', shown(52, '°C'), shown(52, '°C'), shown(52, '°C')]);
    const changed = Date.now();
    fixture.setTctl(61.5);
    await waitForRow(page, 'k10temp-pci-00c3', 'Tctl', [shown(61.5, '°C'), shown(52, '°C'), shown(61.5, '°C')], 3000);
    assert.ok(Date.now() - changed < 3000);
    fixture.setTctl(45);
    await waitForRow(page, 'k10temp-pci-00c3', 'Tctl', [shown(45, '°C'), shown(45, '°C'), shown(61.5, '°C')], 3000);

    // One chart per item and unit group, each with its lines drawn.
    const charts = await seriesPixels(page);
    const groups = Object.entries(snapshot).flatMap(([, sensors]) => Object.values(sensors).filter((value) => typeof value === 'number'));
    assert.ok(charts.length >= Object.keys(snapshot).length && charts.length < groups.length, `${charts.length} charts`);
    for (const chart of charts) assert.ok(chart.count > 20, `${chart.caption}: ${chart.count} pixels of its lines`);

    // A page opened later starts from the server's history: its first
    // drawing already spans the seconds before it connected, and its
    // extremes include values it never saw.
    const seen = charts[0].points;
    const late = await openPage(port, problems);
    await late.waitForSelector('.status.live', { timeout: 5000 });
    // The history of the panels in view comes after the hello.
    await late.waitForFunction((seen) => Number(document.querySelector('.chart')?.dataset.readings) >= seen, { timeout: 5000 }, seen);
    const [first] = await seriesPixels(late);
    assert.ok(seen >= 3 && first.points >= seen, `the late page's first chart has ${first.points} points, the first page's ${seen}`);
    assert.ok(first.count > 20, `${first.caption}: ${first.count} pixels of its lines`);
    assert.deepEqual(await row(late, 'k10temp-pci-00c3', 'Tctl'), ['Tctl', shown(45, '°C'), shown(45, '°C'), shown(61.5, '°C')]);
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(problems, []);
});

test('a device that sleeps: its panel says asleep, in place of values, until it wakes', async (t) => {
  const fixture = fixtureCopy(t);
  const gpu = 'amdgpu-pci-0a00';
  const power = path.join(fixture.directory, 'sys', 'devices', 'pci0000:00', '0000:00:03.1', '0000:0a:00.0', 'power');
  fs.mkdirSync(power);
  const setState = (state) => fs.writeFileSync(path.join(power, 'runtime_status'), `${state}\n`);
  setState('suspended');
  const problems = [];
  const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env: fixture.env }, async ({ port }) => {
    const page = await openPage(port, problems);
    await page.waitForSelector('.status.live', { timeout: 5000 });
    const panel = async () => {
      const shownPanel = (await panels(page)).find((entry) => entry.name === gpu);
      const note = await page.$$eval('.panel', (sections, name) => {
        const section = sections.find((entry) => entry.querySelector('.item-name').textContent === name);
        const found = section.querySelector('.asleep-note');
        return found && !found.hidden ? found.textContent : null;
      }, gpu);
      return { ...shownPanel, note };
    };
    // Asleep from the start: nothing was ever read, and the power state is
    // no badge of its own. Nor were its label files, which would have woken
    // it: its readings go by their channels' names.
    assert.deepEqual(await panel(), { name: gpu, rows: [], cells: [], badges: [], note: 'asleep' });

    setState('active');
    await waitForRow(page, gpu, 'temp1', [shown(48, '°C'), null, null], 3000);
    assert.equal((await panel()).note, null);

    setState('suspended');
    await waitForRow(page, gpu, 'temp1', ['asleep', shown(48, '°C'), shown(48, '°C')], 3000);
    assert.equal((await panel()).note, 'asleep');
  });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(problems, []);
});

test('a status() that never returns: the page says readings stopped, and since when', async () => {
  const scenario = {
    hardware: [{ name: 'Board', readings: [{ category: 2, sensor: 0, value: 40, label: 'CPU' }] }],
    details: JSON.stringify({ hardware: [{ name: 'Board', sensors: [{ label: 'CPU', key: 'CPU', category: 2, unit: '°C' }] }] }),
    delayMs: { getReading: 'forever' },
  };
  const problems = [];
  const output = await withServe(
    ['--lib-dir', 'libdir'],
    { library: providers.all, files: { 'scenario.json': JSON.stringify(scenario) }, env: { RIGWATCH_SCRIPTED_SCENARIO: 'scenario.json' } },
    async ({ port }) => {
      const page = await openPage(port, problems);
      await page.waitForSelector('.status.stale', { timeout: 6000 });
      const status = await page.$eval('.status', (line) => line.textContent);
      const [, hours, minutes, seconds] = /^Readings stopped since (\d\d):(\d\d):(\d\d): status\(\) has not returned$/.exec(status) ?? [];
      assert.ok(hours, status);
      // The browser shows local time, as this process reads it.
      const since = new Date();
      since.setHours(Number(hours), Number(minutes), Number(seconds));
      const apart = Math.abs(Date.now() - since) % 86400000;
      assert.ok(Math.min(apart, 86400000 - apart) < 10000, `${status}, at ${new Date().toTimeString()}`);
      assert.deepEqual(await panels(page), [{ name: 'Board', rows: [], cells: [], badges: [] }]);
    },
  );
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(problems, []);
});

test('a library that takes 3 s to initialise: the page says it waits for it, then shows the readings', async () => {
  const scenario = {
    hardware: [{ name: 'Board', readings: [{ category: 2, sensor: 0, value: 40, label: 'CPU' }] }],
    details: JSON.stringify({ hardware: [{ name: 'Board', sensors: [{ label: 'CPU', key: 'CPU', category: 2, unit: '°C' }] }] }),
    delayMs: { initialize: 3000 },
  };
  const problems = [];
  let shownWaiting = null;
  const output = await withServe(
    ['--lib-dir', 'libdir'],
    { library: providers.all, files: { 'scenario.json': JSON.stringify(scenario) }, env: { RIGWATCH_SCRIPTED_SCENARIO: 'scenario.json' } },
    async ({ port }) => {
      const page = await openPage(port, problems);
      await page.waitForSelector('.status.waiting', { timeout: 2500 });
      shownWaiting = await page.$eval('.status', (line) => line.textContent);
      assert.deepEqual(await panels(page), []);
      await waitForRow(page, 'Board', 'CPU', [shown(40, '°C')], 8000);
      assert.equal(await page.$eval('.status', (line) => line.className), 'status live');
    },
    { at: 'listening' },
  );
  assert.match(shownWaiting ?? 'the server never listened', /^Waiting for the sensor library since \d\d:\d\d:\d\d…$/);
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(problems, []);
});

test('a page that loses the server says so, and starts over from the server it reconnects to', async (t) => {
  const fixture = fixtureCopy(t);
  fixture.setTctl(50);
  const port = await freePort();
  const serveOn = (body) => withServe(['--lib-dir', 'libdir', '--listen', `127.0.0.1:${port}`], { library: linuxProvider, env: fixture.env }, body);
  // The connection errors while the server is away are expected here.
  let page;
  const first = await serveOn(async () => {
    page = await openPage(port, []);
    await page.waitForSelector('.status.live', { timeout: 5000 });
  });
  assert.equal(first.code, 0, first.stderr);
  await page.waitForSelector('.status.lost', { timeout: 3000 });
  assert.equal(await page.$eval('.status', (line) => line.textContent), 'Connection lost, reconnecting…');

  // The new server's extremes, not the old one's: the page started over
  // from its hello.
  fixture.setTctl(66);
  const output = await serveOn(async () => {
    await waitForRow(page, 'k10temp-pci-00c3', 'Tctl', [shown(66, '°C'), shown(66, '°C'), shown(66, '°C')], 8000);
    assert.equal(await page.$eval('.status', (line) => line.className), 'status live');
  });
  assert.equal(output.code, 0, output.stderr);
});

test('a page asks for the history of the panels in view, writes and draws only them, and the others as they come into view', async (t) => {
  // An in-process dashboard over a library that gives 40 snapshots of 12
  // items and then keeps each call until the test answers it.
  const names = Array.from({ length: 12 }, (_, i) => `Board ${i}`);
  let calls = 0;
  const held = [];
  const readings = () => Object.fromEntries(names.map((name, i) => [name, { CPU: 40 + ((calls * 7 + i) % 30) / 10, Fan: 900 + calls * 3 }]));
  let helloReadings = null;
  const monitor = {
    status() {
      if (++calls > 40) return new Promise((resolve) => held.push(resolve));
      helloReadings = readings();
      return Promise.resolve(JSON.stringify(helloReadings));
    },
  };
  const sensors = [{ label: 'CPU', key: 'CPU', category: 2, unit: '°C' }, { label: 'Fan', key: 'Fan', category: 3, unit: 'RPM' }];
  const detailsText = JSON.stringify({ hardware: names.map((name) => ({ name, sensors })) });
  const dashboard = createDashboard({ source: new SnapshotSource(monitor), detailsText, intervalMs: 10, historyMs: 10000, staleAfterMs: 60000 });
  const asked = [];
  const routes = dashboard.routes.map((route) =>
    route.path === '/history' ? { ...route, handle: (request, response) => (asked.push(new URL(request.url, 'http://x').searchParams.get('item')), route.handle(request, response)) } : route,
  );
  const server = createHttpServer(routes);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    dashboard.close();
    server.close();
    server.closeAllConnections();
    // The call kept in flight would otherwise hold the process until its
    // time limit.
    for (const resolve of held) resolve('{}');
  });
  while (calls <= 40) await new Promise((resolve) => setTimeout(resolve, 10));

  const problems = [];
  const { port } = server.address();
  const page = await openPage(port, problems, { height: 500 });
  await page.waitForSelector('.status.live', { timeout: 5000 });
  const panelsNow = () =>
    page.$$eval('.panel', (sections) =>
      sections.map((section) => ({
        name: section.querySelector('.item-name').textContent,
        values: [...section.querySelectorAll('tr.reading td.value')].map((cell) => cell.textContent),
        drawn: [...section.querySelectorAll('.chart')].map((chart) => (chart.querySelector('canvas') ? Number(chart.dataset.readings) : null)),
      })),
    );
  const chartsRead = (panel, count) =>
    page.waitForFunction(
      (panel, count) => [...[...document.querySelectorAll('.panel')].at(panel).querySelectorAll('.chart')].every((chart) => chart.dataset.readings === String(count)),
      { timeout: 5000 },
      panel,
      count,
    );
  const valuesOf = (item) => [shown(item.CPU, '°C'), shown(item.Fan, 'RPM')];

  // The first panel's charts have the whole history, what the server
  // recorded of each snapshot. The hello filled every panel, but the last,
  // out of view, is neither drawn nor asked the history of.
  await chartsRead(0, 40);
  const [chart] = await seriesPixels(page);
  assert.equal(chart.points, 40);
  assert.ok(chart.count > 20, `${chart.caption}: ${chart.count} pixels of its lines`);
  const first = await panelsNow();
  assert.deepEqual(first.map((panel) => panel.name), names);
  const last = first.at(-1);
  assert.deepEqual(last.values, valuesOf(helloReadings[last.name]));
  assert.deepEqual(last.drawn, [null, null]);
  assert.ok(asked.includes(names[0]) && !asked.includes(last.name), `asked for ${asked.join(', ')}`);

  // A new snapshot is written to the panels in view only.
  const fresh = readings();
  held.shift()(JSON.stringify(fresh));
  await chartsRead(0, 41);
  const updated = await panelsNow();
  assert.deepEqual(updated[0].values, valuesOf(fresh[names[0]]));
  assert.deepEqual(updated.at(-1).values, valuesOf(helloReadings[last.name]));

  // The last panel, brought into view, catches up, asks for its history
  // once and draws it.
  await page.$$eval('.panel', (sections) => sections.at(-1).scrollIntoView());
  await chartsRead(-1, 41);
  const scrolled = (await panelsNow()).at(-1);
  assert.deepEqual(scrolled.values, valuesOf(fresh[last.name]));
  assert.deepEqual(scrolled.drawn, [41, 41]);
  assert.equal(asked.filter((name) => name === last.name).length, 1, 'asked once');
  assert.deepEqual(problems, []);
});

// How the page lays out a panel, at the width it is open at: what no panel
// may do (a box that scrolls, a row outside its panel, a label on two
// lines, one cut short without its whole text on hover), the labels of its
// rows, band cells and badges in the page's order, what each badge says,
// and where each band and limit line was drawn.
function layout(page) {
  return page.$$eval('.panel', (sections) => {
    const faults = [];
    const lines = (node) => {
      const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
      let most = 0;
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(text);
        most = Math.max(most, new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size);
      }
      return most;
    };
    // Pixels of a canvas (transparent where nothing is drawn) within
    // `tolerance` of an [r, g, b] colour and at least `opacity` opaque.
    const pixels = (canvas, [r, g, b], tolerance, opacity = 100) => {
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let count = 0;
      for (let p = 0; p < data.length; p += 4) {
        if (data[p + 3] >= opacity && Math.abs(data[p] - r) <= tolerance && Math.abs(data[p + 1] - g) <= tolerance && Math.abs(data[p + 2] - b) <= tolerance) count += 1;
      }
      return count;
    };
    const rgb = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim().match(/[\da-f]{2}/gi).map((hex) => parseInt(hex, 16));
    return sections.map((section) => {
      const name = section.querySelector('.item-name').textContent;
      const box = section.getBoundingClientRect();
      if (section.scrollHeight > section.clientHeight + 1 || section.scrollWidth > section.clientWidth + 1) faults.push(`${name}: the panel overflows`);
      for (const node of section.querySelectorAll('*')) {
        const style = getComputedStyle(node);
        if (/auto|scroll/.test(style.overflowY + style.overflowX)) faults.push(`${name}: a ${node.tagName} scrolls`);
      }
      for (const node of section.querySelectorAll('table *, .core')) {
        const rect = node.getBoundingClientRect();
        if (rect.top < box.top - 1 || rect.bottom > box.bottom + 1 || rect.left < box.left - 1 || rect.right > box.right + 1) {
          faults.push(`${name}: ${node.tagName} "${node.textContent.slice(0, 40)}" lies outside its panel`);
        }
      }
      for (const node of section.querySelectorAll('.item-name, .model, figcaption, .badge, th, td.label, .core .label')) {
        if (lines(node) > 1) faults.push(`${name}: "${node.textContent}" wraps`);
        if (node.scrollWidth > node.clientWidth + 1 && !node.title) faults.push(`${name}: "${node.textContent}" is cut short with nothing on hover`);
      }
      const keyOf = (node) => node.querySelector('.label')?.title ?? node.title;
      return {
        name,
        labels: [...section.querySelectorAll('tr.reading td.label, .core')].map(keyOf),
        badges: [...section.querySelectorAll('.badge')].map((badge) => [badge.querySelector('.badge-label').textContent, badge.querySelector('.badge-state').textContent]),
        bands: [...section.querySelectorAll('.chart.band')].map((chart) => ({
          caption: chart.querySelector('figcaption').textContent,
          // The band's fill: its swatch's colour, a fifth opaque.
          fill: pixels(chart.querySelector('canvas'), getComputedStyle(section.querySelector('.swatch.band')).backgroundColor.match(/\d+/g).map(Number), 8, 40),
          columns: new Set([...section.querySelectorAll('.core')].map((cell) => Math.round(cell.getBoundingClientRect().left))).size,
        })),
        limitPixels: Object.fromEntries([...section.querySelectorAll('.chart')].map((chart) => [
          chart.querySelector('figcaption').textContent,
          { max: pixels(chart.querySelector('canvas'), rgb('--warn'), 12), crit: pixels(chart.querySelector('canvas'), rgb('--bad'), 12) },
        ])),
        levels: Object.fromEntries([...section.querySelectorAll('tr.reading')].map((row) => [row.cells[0].textContent, row.cells[1].className.match(/level-(\w+)/)?.[1] ?? null])),
        faults,
      };
    });
  });
}

for (const [tree, cpus] of [['intel-workstation', undefined], ['intel-workstation with 64 CPUs', 64]]) {
  test(`${tree}: every reading in its panel without scrolling, in the command's order, labels on one line, badges in words, bands and limits`, async (t) => {
    const fixture = treeCopy('intel-workstation', { cpus });
    t.after(fixture.remove);
    // coretemp's Core 0 past its max (80 °C), Core 1 past its crit (100 °C)
    // by enough that its line does not hide the crit's.
    const coretemp = path.join(fixture.directory, 'sys', 'class', 'hwmon', 'hwmon1');
    fs.writeFileSync(path.join(coretemp, 'temp2_input'), '85000\n');
    fs.writeFileSync(path.join(coretemp, 'temp3_input'), '108000\n');
    const { snapshot, metadata } = await commandView(fixture.env);

    const problems = [];
    const output = await withServe(['--lib-dir', 'libdir'], { library: linuxProvider, env: fixture.env }, async ({ port }) => {
      const page = await openPage(port, problems);
      await page.setViewport({ width: 1024, height: 768 });
      await page.waitForSelector('.status.live', { timeout: 5000 });
      // As tall as the page, which a viewport's height leaves as it is, so
      // that every chart is in view and drawn; a second reading, so that
      // each has a line to draw.
      await page.setViewport({ width: 1024, height: await page.evaluate(() => document.documentElement.scrollHeight) });
      await page.waitForFunction(() => [...document.querySelectorAll('.chart')].every((chart) => Number(chart.dataset.readings) >= 2), { timeout: 5000 });
      const shown = await layout(page);

      assert.deepEqual(shown.flatMap((panel) => panel.faults), []);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'the page scrolls sideways');
      assert.deepEqual(shown.map((panel) => panel.name), displayOrder(Object.keys(snapshot), metadata.keys()));
      for (const panel of shown) {
        const item = metadata.get(panel.name);
        // The command's rows, the on/off ones as badges and the others
        // gathered by unit, each unit where its first row is.
        const rows = itemRows(snapshot[panel.name], item);
        const states = rows.filter((row) => row.readingUnit === 'Yes/No');
        const byUnit = new Map();
        for (const row of rows.filter((entry) => entry.readingUnit !== 'Yes/No')) byUnit.set(row.readingUnit, [...(byUnit.get(row.readingUnit) ?? []), row]);
        assert.deepEqual(panel.labels, [...byUnit.values()].flat().map((row) => row.key), panel.name);
        assert.deepEqual(panel.badges, states.map((row) => [row.key, row.value]), panel.name);
      }

      const cpu = shown.find((panel) => panel.name === 'cpu');
      if (cpus) {
        assert.deepEqual(cpu.bands.map((band) => band.caption), ['Load and levels (%)', 'Clock (MHz)']);
        // The clocks differ from core to core, so their band has a width.
        assert.ok(cpu.bands[1].fill > 300, `${cpu.bands[1].fill} pixels of the clocks' band`);
        assert.ok(cpu.bands[1].columns >= 3, `the cores in ${cpu.bands[1].columns} columns`);
      } else {
        assert.deepEqual(cpu.bands, [], 'four cores are lines of their own');
      }

      const hot = shown.find((panel) => panel.name === 'coretemp-isa-0000');
      assert.deepEqual(hot.levels, { 'Package id 0': null, 'Core 0': 'max', 'Core 1': 'crit' });
      const lines = hot.limitPixels['Temperature (°C)'];
      assert.ok(lines.max > 50 && lines.crit > 50, `limit lines of ${lines.max} and ${lines.crit} pixels`);
      // The chip's voltages leave max and min at 0, which are no limits.
      const board = shown.find((panel) => panel.name === 'nct6798-isa-0290');
      assert.deepEqual(Object.values(board.levels).filter(Boolean), []);
      for (const [caption, pixels] of Object.entries(board.limitPixels)) assert.deepEqual(pixels, { max: 0, crit: 0 }, caption);
    });
    assert.equal(output.code, 0, output.stderr);
    assert.deepEqual(problems, []);
  });
}
