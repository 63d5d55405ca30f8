'use strict';
// The dashboard's server side over a monitor the test answers by hand: the
// poller's one call at a time, what a page gets when it connects and as
// snapshots come, readings that stop, and the answers' headers.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const zlib = require('node:zlib');
const { SnapshotSource } = require('../../lib-js/snapshot_source');
const { createDashboard } = require('../../lib-js/serve/dashboard');
const { createHttpServer } = require('../../lib-js/serve/server');
const { EventStreams } = require('../../lib-js/serve/events');
const { SensorHistory } = require('../../lib-js/serve/history');
const { createMetricsRoute } = require('../../lib-js/serve/metrics_route');
const { createExposition } = require('../../lib-js/exposition');
const { openEventStream } = require('./helpers/event_stream');
const { reconnectingEventsClient } = require('./helpers/reconnecting_events_client');
const { decodeColumn, decodeTimes } = require('../../lib-js/history_columns');

const details = JSON.stringify({
  provider: { name: 'test' },
  hardware: [
    {
      name: 'chip',
      model: 'Model X',
      sensors: [
        { label: 'Temp', key: 'Temp', category: 2, unit: '°C', limits: { max: 80, crit: 95 } },
        { label: 'CPU', key: 'Fan CPU', category: 3, unit: 'RPM', limits: {} },
        { label: 'Alarm', key: 'Alarm', category: 8, unit: 'Yes/No' },
      ],
    },
  ],
});

// status() calls the test settles one by one; answer() settles every call
// from then on at once.
function manualMonitor() {
  const pending = [];
  let answer = null;
  return {
    calls: 0,
    pending,
    status() {
      this.calls += 1;
      if (answer) return Promise.resolve(answer());
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    answerWith(next) {
      answer = next;
      for (const call of pending.splice(0)) call.resolve(next());
    },
  };
}

function reading(temp, alarm = 'No') {
  return JSON.stringify({ chip: { Alarm: alarm, 'Fan CPU': 1000, Temp: temp } });
}

// A history of a thousand snapshots, which a page is sent whole, unless the
// test says otherwise.
async function startDashboard(t, monitor, options = {}) {
  const source = new SnapshotSource(monitor);
  const intervalMs = options.intervalMs ?? 50;
  const dashboard = createDashboard({ source, detailsText: details, intervalMs, historyMs: 1000 * intervalMs, ...options });
  const server = createHttpServer(dashboard.routes);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    dashboard.close();
    server.close();
    server.closeAllConnections();
  });
  return { source, dashboard, server, port: server.address().port };
}

function get(port, path, headers = {}, method = 'GET') {
  const started = performance.now();
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path, headers, method, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () =>
        resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString('utf8'), ms: performance.now() - started }),
      );
    });
    request.on('error', reject);
    request.end();
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An item's history as the page rebuilds it: its times and each sensor's
// readings over them.
async function itemHistory(port, name, { gzip = true } = {}) {
  const answer = await getBuffer(port, `/history?item=${encodeURIComponent(name)}`, gzip ? { 'Accept-Encoding': 'gzip, deflate' } : {});
  assert.equal(answer.status, 200, answer.body.toString());
  assert.equal(answer.headers['content-encoding'], gzip ? 'gzip' : undefined);
  const { times, sensors } = JSON.parse(gzip ? zlib.gunzipSync(answer.body) : answer.body);
  return { times: decodeTimes(times), sensors: Object.fromEntries(Object.entries(sensors).map(([key, column]) => [key, decodeColumn(column)])), bytes: answer.body.length };
}

function getBuffer(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path, headers, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

// Answers the poller's first `count` calls, the i-th with readings(i), and
// leaves the next one in flight.
async function answerCalls(monitor, count, readings) {
  for (let i = 0; i <= count; i++) {
    while (monitor.pending.length === 0) await sleep(2);
    if (i < count) monitor.pending.shift().resolve(readings(i));
  }
}

test('a page gets the history\'s times first, then each snapshot with the extremes, and asks for an item\'s readings', async (t) => {
  const monitor = manualMonitor();
  let temp = 40;
  monitor.answerWith(() => reading((temp += 5)));
  const { port } = await startDashboard(t, monitor);
  await sleep(200);

  const stream = await openEventStream(port);
  assert.equal(stream.status, 200);
  assert.match(stream.headers['content-type'], /^text\/event-stream/);
  assert.equal(stream.headers['cache-control'], 'no-store');
  const hello = await stream.next('hello');
  assert.equal(hello.intervalMs, 50);
  assert.equal(hello.historyMs, 50000);
  assert.equal(hello.stale, null);
  // Said only of a machine without hardware sensors; this one has a temperature and a fan.
  assert.ok(!Object.hasOwn(hello, 'noHardwareSensors'));
  // The page orders items and sensors as the command does, by the details'
  // order, and draws the limits of those that have any.
  assert.deepEqual(hello.itemOrder, ['chip']);
  assert.deepEqual(hello.hardware, [{
    name: 'chip',
    model: 'Model X',
    units: { Temp: '°C', 'Fan CPU': 'RPM', Alarm: 'Yes/No' },
    sensorOrder: ['Temp', 'Fan CPU', 'Alarm'],
    limits: { Temp: { max: 80, crit: 95 } },
  }]);
  const times = decodeTimes(hello.history.times);
  const history = await itemHistory(port, 'chip');
  const temps = history.sensors.Temp;
  assert.ok(temps.length >= 2, `history of ${temps.length}`);
  // The item's answer may hold snapshots recorded since the hello.
  assert.deepEqual(history.times.slice(0, times.length), times);
  assert.deepEqual(temps, temps.map((_, i) => 45 + 5 * i));
  assert.deepEqual(history.sensors.Alarm, temps.map(() => 0));
  assert.deepEqual(Object.keys(hello.history), ['times'], 'the readings only when asked');
  const at = times.length - 1;
  assert.deepEqual(hello.extremes.chip.Temp, [45, temps[at]]);
  assert.deepEqual(hello.snapshot.readings, JSON.parse(reading(temps[at])));

  const snapshot = await stream.next('snapshot');
  assert.equal(snapshot.readings.chip.Temp, temps[at] + 5);
  assert.ok(snapshot.takenAt > times.at(-1));
  assert.deepEqual(snapshot.extremes.chip.Temp, [45, temps[at] + 5]);
  stream.close();
});

test('a snapshot carries the extremes it changed, null for a sensor forgotten, and a page that opens meanwhile has the rest in its hello', async (t) => {
  const monitor = manualMonitor();
  // A ring of three snapshots: a sensor gone for three is forgotten.
  const { port } = await startDashboard(t, monitor, { intervalMs: 10, historyMs: 30, staleAfterMs: 60000 });
  const stream = await openEventStream(port);
  await stream.next('hello');
  const answer = async (readings) => {
    while (monitor.pending.length === 0) await sleep(2);
    monitor.pending.shift().resolve(JSON.stringify({ chip: readings }));
    return (await stream.next('snapshot')).extremes;
  };
  assert.deepEqual(await answer({ Alarm: 'No', 'Fan CPU': 1000, Temp: 40 }), { chip: { Alarm: [0, 0], 'Fan CPU': [1000, 1000], Temp: [40, 40] } });
  assert.deepEqual(await answer({ Alarm: 'No', 'Fan CPU': 1000, Temp: 45 }), { chip: { Temp: [40, 45] } });
  assert.deepEqual(await answer({ Alarm: 'No', Temp: 42 }), {});
  const late = await openEventStream(port);
  assert.deepEqual((await late.next('hello')).extremes, { chip: { Alarm: [0, 0], 'Fan CPU': [1000, 1000], Temp: [40, 45] } });
  assert.deepEqual(await answer({ Alarm: 'Yes', Temp: 42 }), { chip: { Alarm: [0, 1] } });
  assert.deepEqual(await answer({ Alarm: 'Yes', Temp: 42 }), { chip: { 'Fan CPU': null } });
  assert.deepEqual((await late.next('snapshot')).extremes, { chip: { Alarm: [0, 1] } }, 'the late page was sent the same events');
  stream.close();
  late.close();
});

test('with no history kept the sensors are read only while a page is open, and a page gets the snapshots but no history', async (t) => {
  const withoutHistory = manualMonitor();
  withoutHistory.answerWith(() => reading(42));
  const { port } = await startDashboard(t, withoutHistory, { historyMs: 0 });
  // Polls of both would be due alike; the one made second has polled.
  const withHistory = manualMonitor();
  await startDashboard(t, withHistory);
  while (withHistory.pending.length === 0) await sleep(2);
  assert.equal(withoutHistory.calls, 0);

  const stream = await openEventStream(port);
  const hello = await stream.next('hello');
  assert.equal(hello.historyMs, 0);
  assert.deepEqual(hello.history, { times: [] });
  assert.equal(hello.snapshot, null);
  const snapshot = await stream.next('snapshot');
  assert.deepEqual(snapshot.readings, JSON.parse(reading(42)));
  assert.deepEqual(snapshot.extremes.chip.Temp, [42, 42]);
  const later = await openEventStream(port);
  const laterHello = await later.next('hello');
  assert.deepEqual(laterHello.history, { times: [] });
  assert.deepEqual(laterHello.extremes.chip.Temp, [42, 42]);
  const { times, sensors } = await itemHistory(port, 'chip');
  assert.deepEqual({ times, sensors }, { times: [], sensors: {} });
  later.close();
  stream.close();
});

test('before the library is ready: pages are told it is waited for, no status() is made, and they start over once it is', async (t) => {
  const monitor = manualMonitor();
  monitor.answerWith(() => reading(42));
  const { port, dashboard } = await startDashboard(t, monitor, { detailsText: null });
  const stream = await openEventStream(port);
  const hello = await stream.next('hello');
  assert.deepEqual(hello.waiting, { since: hello.startedAt });
  assert.deepEqual(hello.hardware, []);
  assert.equal(hello.snapshot, null);
  await sleep(200);
  assert.equal(monitor.calls, 0);

  dashboard.ready(details);
  const ready = await stream.next('hello');
  assert.equal(ready.waiting, null);
  assert.deepEqual(ready.hardware.map((item) => item.name), ['chip']);
  assert.equal((await stream.next('snapshot')).readings.chip.Temp, 42);
  stream.close();
});

test('pages that connect between two snapshots share one hello and one answer of an item\'s history, built once, and the next snapshot makes new ones', async (t) => {
  const builds = t.mock.method(SensorHistory.prototype, 'times');
  const itemBuilds = t.mock.method(SensorHistory.prototype, 'itemHistory');
  const monitor = manualMonitor();
  const { port } = await startDashboard(t, monitor, { intervalMs: 10, staleAfterMs: 60000 });
  await answerCalls(monitor, 5, (i) => reading(40 + i));
  builds.mock.resetCalls();
  const streams = await Promise.all(Array.from({ length: 20 }, () => openEventStream(port)));
  const hellos = await Promise.all(streams.map((stream) => stream.next('hello')));
  assert.equal(builds.mock.callCount(), 1, 'one hello for 20 pages');
  for (const hello of hellos) assert.deepEqual(hello, hellos[0]);
  assert.equal(decodeTimes(hellos[0].history.times).length, 5);
  const answers = await Promise.all(Array.from({ length: 10 }, (_, i) => itemHistory(port, 'chip', { gzip: i % 2 === 0 })));
  assert.equal(itemBuilds.mock.callCount(), 1, 'one answer for 10 requests, gzipped or not');
  for (const answer of answers) assert.deepEqual(answer.sensors.Temp, [40, 41, 42, 43, 44]);

  monitor.pending.shift().resolve(reading(50));
  await Promise.all(streams.map((stream) => stream.next('snapshot')));
  const late = await openEventStream(port);
  assert.equal(decodeTimes((await late.next('hello')).history.times).length, 6);
  assert.equal(builds.mock.callCount(), 2);
  assert.deepEqual((await itemHistory(port, 'chip')).sensors.Temp, [40, 41, 42, 43, 44, 50]);
  assert.equal(itemBuilds.mock.callCount(), 2);
  for (const stream of [...streams, late]) stream.close();
});

test('the hello shared while the library was awaited is not given to a page that connects once it is ready', async (t) => {
  const monitor = manualMonitor();
  const { port, dashboard } = await startDashboard(t, monitor, { detailsText: null, staleAfterMs: 60000 });
  const early = await openEventStream(port);
  assert.notEqual((await early.next('hello')).waiting, null);
  dashboard.ready(details);
  // The first snapshot stays in flight.
  while (monitor.pending.length === 0) await sleep(2);
  const late = await openEventStream(port);
  const hello = await late.next('hello');
  assert.equal(hello.waiting, null);
  assert.deepEqual(hello.hardware.map((item) => item.name), ['chip']);
  early.close();
  late.close();
});

test('an item\'s history: what was recorded, in the unit\'s decimals, over the hello\'s times, small gzipped; an empty one of an item it holds nothing of', async (t) => {
  const monitor = manualMonitor();
  const { port } = await startDashboard(t, monitor, { intervalMs: 10, staleAfterMs: 60000 });
  // Temperatures in one decimal (and one past it), a fan that moves and
  // stops reading now and then, an alarm that goes on and off.
  const temp = (i) => 40 + ((i * 37) % 100) / 10 + (i === 7 ? 0.04 : 0);
  const fan = (i) => (i % 9 === 4 ? null : 1000 + ((i * 13) % 50));
  await answerCalls(monitor, 60, (i) => JSON.stringify({ chip: { Alarm: i % 5 ? 'No' : 'Yes', 'Fan CPU': fan(i), Temp: temp(i) } }));
  const stream = await openEventStream(port);
  const times = decodeTimes((await stream.next('hello')).history.times);
  assert.equal(times.length, 60);
  assert.ok(times.every((time, i) => i === 0 || time > times[i - 1]), 'times oldest first');
  const plain = await itemHistory(port, 'chip', { gzip: false });
  const gzipped = await itemHistory(port, 'chip');
  const expected = {
    Alarm: times.map((_, i) => (i % 5 ? 0 : 1)),
    'Fan CPU': times.map((_, i) => fan(i)),
    Temp: times.map((_, i) => Number(temp(i).toFixed(1))),
  };
  for (const answer of [plain, gzipped]) {
    assert.deepEqual(answer.times, times);
    assert.deepEqual(answer.sensors, expected);
  }
  assert.ok(gzipped.bytes < plain.bytes / 2, `${gzipped.bytes} bytes gzipped, ${plain.bytes} not`);

  assert.deepEqual(await itemHistory(port, 'nothing', { gzip: false }), { times, sensors: {}, bytes: (await getBuffer(port, '/history?item=nothing')).body.length });
  assert.equal((await getBuffer(port, '/history')).status, 400);
  stream.close();
});

test('a history longer than a page is sent whole goes at a step, the hello\'s times and an item\'s readings alike', async (t) => {
  const monitor = manualMonitor();
  // 3,000 snapshots of history: every third is sent.
  const { port } = await startDashboard(t, monitor, { intervalMs: 10, historyMs: 30000, staleAfterMs: 60000 });
  await answerCalls(monitor, 20, (i) => reading(40 + i));
  const stream = await openEventStream(port);
  const times = decodeTimes((await stream.next('hello')).history.times);
  const history = await itemHistory(port, 'chip');
  assert.deepEqual(history.times, times);
  // The 3rd, 6th, ... 18th snapshot recorded.
  assert.deepEqual(history.sensors.Temp, [42, 45, 48, 51, 54, 57]);
  stream.close();
});

test('a hung status() is one call, and pages are told readings stopped and since when, until it returns', async (t) => {
  const monitor = manualMonitor();
  const { port } = await startDashboard(t, monitor, { staleAfterMs: 150 });
  const stream = await openEventStream(port);
  const hello = await stream.next('hello');
  assert.equal(hello.snapshot, null);
  assert.equal(hello.stale, null);
  assert.deepEqual(hello.hardware.map((item) => item.name), ['chip'], 'the details name the items before any snapshot');

  const stale = await stream.next('stale');
  assert.match(stale.reason, /^status\(\) has not returned since /);
  assert.ok(stale.since >= hello.startedAt && stale.since <= Date.now(), `since ${stale.since}`);
  await sleep(400);
  assert.equal(monitor.calls, 1, 'the poller waits on the call in flight instead of starting more');
  assert.equal(stream.events.filter((event) => event.name === 'stale').length, 1, 'told once');

  const late = await openEventStream(port);
  assert.deepEqual((await late.next('hello')).stale, stale, 'a page that opens meanwhile is told too');

  monitor.pending[0].resolve(reading(50));
  assert.equal((await stream.next('snapshot')).readings.chip.Temp, 50);
  stream.close();
  late.close();
  const again = await openEventStream(port);
  assert.equal((await again.next('hello')).stale, null);
  again.close();
});

test('a failing status() stops the readings with its message, and the next snapshot resumes them', async (t) => {
  const monitor = manualMonitor();
  const { port } = await startDashboard(t, monitor);
  const stream = await openEventStream(port);
  await stream.next('hello');
  while (monitor.pending.length === 0) await sleep(5);
  monitor.pending.shift().reject(new Error('the library gave up'));
  assert.equal((await stream.next('stale')).reason, 'the library gave up');
  monitor.answerWith(() => reading(42));
  assert.equal((await stream.next('snapshot')).readings.chip.Temp, 42);
  stream.close();
});

test('snapshots another reader took are recorded instead of taking new ones', async (t) => {
  const monitor = manualMonitor();
  monitor.answerWith(() => reading(40));
  const { source, port } = await startDashboard(t, monitor, { intervalMs: 100 });
  // A scraper that always wants a fresh snapshot, three times per interval.
  const until = Date.now() + 600;
  let scrapes = 0;
  while (Date.now() < until) {
    await source.read();
    scrapes += 1;
    await sleep(30);
  }
  assert.ok(monitor.calls <= scrapes + 2, `${monitor.calls} calls for ${scrapes} scrapes`);
  const stream = await openEventStream(port);
  const times = decodeTimes((await stream.next('hello')).history.times);
  assert.ok(times.length >= 3 && times.length <= 8, `${times.length} snapshots recorded in 600 ms`);
  assert.equal(new Set(times).size, times.length, 'none twice');
  stream.close();
});

test('every answer forbids other origins and sniffing; the files have their types and revalidate', async (t) => {
  const monitor = manualMonitor();
  const { port } = await startDashboard(t, monitor);
  const files = [
    ['/', /^text\/html; charset=utf-8$/, /<script src="\/dashboard.js" defer><\/script>/],
    ['/dashboard.js', /^text\/javascript/, /EventSource/],
    ['/units.js', /^text\/javascript/, /rigwatchUnits/],
    ['/reading_format.js', /^text\/javascript/, /formatReading/],
    ['/display_order.js', /^text\/javascript/, /rigwatchOrder/],
    ['/limit_level.js', /^text\/javascript/, /rigwatchLimits/],
    ['/history_columns.js', /^text\/javascript/, /rigwatchHistoryColumns/],
    ['/chart_axes.js', /^text\/javascript/, /rigwatchChartAxes/],
    ['/chart_readout.js', /^text\/javascript/, /rigwatchChartReadout/],
    ['/empty_machine.js', /^text\/javascript/, /rigwatchEmptyMachine/],
    ['/dashboard.css', /^text\/css/, /prefers-color-scheme/],
    ['/uplot.js', /^text\/javascript/, /uPlot/],
    ['/uplot.css', /^text\/css/, /\.uplot/],
    ['/favicon.svg', /^image\/svg\+xml$/, /<svg/],
    ['/docs/troubleshooting.md', /^text\/plain; charset=utf-8$/, /^## A sensor is missing$/m],
  ];
  for (const [path, type, body] of files) {
    const answer = await get(port, path);
    assert.equal(answer.status, 200, path);
    assert.match(answer.headers['content-type'], type, path);
    assert.match(answer.body, body, path);
    assert.equal(answer.headers['content-security-policy'], "default-src 'self'", path);
    assert.equal(answer.headers['x-content-type-options'], 'nosniff', path);
    const again = await get(port, path, { 'If-None-Match': answer.headers.etag });
    assert.equal(again.status, 304, path);
  }
  const history = await get(port, '/history?item=chip');
  assert.equal(history.headers['content-security-policy'], "default-src 'self'");
  assert.equal(history.headers['cache-control'], 'no-store');
  const head = await get(port, '/events', {}, 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.headers['content-security-policy'], "default-src 'self'");
  assert.match(head.headers['content-type'], /^text\/event-stream/);
});

test('streams are kept alive, past the cap a page is refused, and close() ends every stream', async (t) => {
  const monitor = manualMonitor();
  monitor.answerWith(() => reading(40));
  const { dashboard, port } = await startDashboard(t, monitor, { streams: { maxStreams: 2, keepAliveMs: 30 } });
  const streams = [await openEventStream(port), await openEventStream(port)];
  await Promise.all(streams.map((stream) => stream.next('hello')));
  await sleep(100);
  assert.ok(streams[0].comments.includes('keep-alive'), 'a comment line now and then');
  const refused = await get(port, '/events');
  assert.equal(refused.status, 503);
  assert.ok(Number(refused.headers['retry-after']) > 0);

  streams.pop().close();
  await sleep(50);
  const third = await openEventStream(port);
  await third.next('hello');
  streams.push(third);

  dashboard.close();
  await Promise.all(streams.map((stream) => stream.ended));
  const calls = monitor.calls;
  await sleep(200);
  assert.equal(monitor.calls, calls, 'the poller has stopped');
});

test('a page that stops reading is dropped once its backlog passes the limit; the others get every event', () => {
  // Just enough of a response: what was written, and how much of it the
  // peer has not taken yet.
  function response(reads) {
    const stream = { text: '', destroyed: false, writableLength: 0, on() {}, writeHead() {}, end() {} };
    stream.write = (chunk) => {
      stream.text += chunk;
      if (!reads) stream.writableLength += chunk.length;
      return reads;
    };
    stream.destroy = () => { stream.destroyed = true; };
    return stream;
  }
  const streams = new EventStreams({ maxBacklogBytes: 1000 });
  const reader = response(true);
  const stuck = response(false);
  // What a page started with is not held against it: this one is dropped
  // only once it leaves the limit unread beyond its large hello.
  const stuckAfterHello = response(false);
  streams.accept({ method: 'GET' }, reader, () => Buffer.alloc(0));
  streams.accept({ method: 'GET' }, stuck, () => Buffer.alloc(0));
  streams.accept({ method: 'GET' }, stuckAfterHello, () => Buffer.alloc(3000, 'x'));
  for (let i = 0; i < 20; i += 1) streams.broadcast('snapshot', { i, padding: 'x'.repeat(100) });
  streams.close();
  assert.equal(stuck.destroyed, true);
  assert.ok(stuck.text.length < 1200, `${stuck.text.length} bytes queued for the stuck page`);
  assert.equal(stuckAfterHello.destroyed, true);
  assert.ok(stuckAfterHello.text.length > 4000 && stuckAfterHello.text.length < 4200, `${stuckAfterHello.text.length} bytes queued`);
  assert.equal(reader.destroyed, false);
  assert.equal(reader.text.match(/^event: snapshot$/gm).length, 20);
});

// A machine of 4,096 sensors: 64 items of 64 temperatures.
function largeMachine() {
  const names = Array.from({ length: 64 }, (_, item) => `chip${item}`);
  const keys = Array.from({ length: 64 }, (_, sensor) => `temp${sensor + 1}`);
  const detailsText = JSON.stringify({
    hardware: names.map((name) => ({ name, sensors: keys.map((key) => ({ label: key, key, category: 2, unit: '°C' })) })),
  });
  let call = 0;
  const readings = () => {
    call += 1;
    return JSON.stringify(Object.fromEntries(names.map((name, item) => [name, Object.fromEntries(keys.map((key, sensor) => [key, 30 + ((call + item + sensor) % 400) / 8]))])));
  };
  return { detailsText, readings };
}

test('scrapes keep their pace while clients reconnect to the event stream over and over', async (t) => {
  const { detailsText, readings } = largeMachine();
  const monitor = manualMonitor();
  monitor.answerWith(readings);
  // Two minutes of history of a snapshot a second, taken as fast as the
  // poller can: its clock runs an interval ahead at each reading until then.
  let skew = 0;
  let filling = true;
  const now = () => (filling ? (skew += 1000) : skew) + Date.now();
  const source = new SnapshotSource(monitor);
  const dashboard = createDashboard({ source, detailsText, now, historyMs: 120000 });
  const metrics = createMetricsRoute({ source, exposition: createExposition(detailsText) });
  const server = createHttpServer([metrics, ...dashboard.routes]);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    dashboard.close();
    server.close();
    server.closeAllConnections();
  });
  const { port } = server.address();
  while (monitor.calls < 125) await sleep(5);
  filling = false;

  const scrapeMs = async (count) => {
    const times = [];
    for (let i = 0; i < count; i++) {
      const answer = await get(port, '/metrics');
      assert.equal(answer.status, 200);
      times.push(answer.ms);
    }
    return times.sort((a, b) => a - b)[count >> 1];
  };
  const alone = await scrapeMs(15);
  const clients = Array.from({ length: 8 }, () => reconnectingEventsClient(port));
  await sleep(200);
  const busy = await scrapeMs(15);
  await Promise.all(clients.map((client) => client.stop()));
  const hellos = clients.reduce((sum, client) => sum + client.hellos, 0);
  assert.ok(hellos >= 16, `${hellos} hellos read`);
  assert.ok(busy < 3 * alone + 100, `scrape median ${busy.toFixed(1)} ms while clients reconnect, ${alone.toFixed(1)} ms alone`);
});
