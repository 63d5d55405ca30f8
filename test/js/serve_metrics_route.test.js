'use strict';
// GET /metrics in-process, over a source and an exposition the test
// controls: what a scrape answers when the exposition cannot be rendered,
// and that a body kept for a snapshot is not kept past new limits.
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const zlib = require('node:zlib');
const { createMetricsRoute } = require('../../lib-js/serve/metrics_route');
const { createHttpServer } = require('../../lib-js/serve/server');
const { createExposition } = require('../../lib-js/exposition');
const { parseSensorLimits } = require('../../lib-js/sensor_metadata');
const { request, sampleLines } = require('./helpers/serve');

test('a render that fails: 500 and a rendering error, not a read failure, and the next scrape renders again', async (t) => {
  const snapshot = { text: '{}', readings: { chip: { Temp: 40 } }, takenAt: Date.now(), durationMs: 2 };
  // One snapshot for every scrape, as --interval gives.
  const source = { read: async () => snapshot };
  let renders = 0;
  const exposition = {
    contentType: 'text/plain; version=0.0.4; charset=utf-8',
    async render({ success }) {
      renders += 1;
      if (renders === 1) throw new Error('exposition broke');
      return `rigwatch_scrape_success ${success ? 1 : 0}\n`;
    },
  };
  const readFailures = [];
  const renderFailures = [];
  const handlerErrors = [];
  const route = createMetricsRoute({
    source,
    exposition,
    intervalMs: 60000,
    onReadFailure: (error) => readFailures.push(error.message),
    onRenderFailure: (error) => renderFailures.push(error.message),
  });
  const server = createHttpServer([route], { onHandlerError: (error) => handlerErrors.push(error.message) });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  t.after(() => server.close());
  const { port } = server.address();

  const failed = await request(port, '/metrics');
  assert.equal(failed.status, 500);
  assert.match(failed.headers['content-type'], /^text\/plain/);
  assert.match(failed.body.toString(), /^The metrics could not be rendered/);
  assert.deepEqual(renderFailures, ['exposition broke']);
  assert.deepEqual(readFailures, []);
  assert.deepEqual(handlerErrors, []);

  const next = await request(port, '/metrics');
  assert.equal(next.status, 200);
  assert.deepEqual(sampleLines(next.body.toString()), ['rigwatch_scrape_success 1']);
  assert.equal(renders, 2);
  assert.deepEqual(readFailures, []);
});

test('new limits are rendered even while the snapshot stays the same', async (t) => {
  const snapshot = { text: '{}', readings: { chip: { Temp: 40 } }, takenAt: Date.now(), durationMs: 2 };
  const detailsWithMax = (max) => JSON.stringify({ hardware: [{ name: 'chip', sensors: [{ label: 'Temp', unit: '°C', limits: { max } }] }] });
  let limits = parseSensorLimits(detailsWithMax(80));
  const ready = { source: { read: async () => snapshot }, exposition: createExposition(detailsWithMax(70)), limits: { current: () => limits } };
  const server = createHttpServer([createMetricsRoute({ library: () => ready, intervalMs: 60000 })]);
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  t.after(() => server.close());
  const { port } = server.address();
  const limitOf = async () =>
    sampleLines((await request(port, '/metrics')).body.toString()).filter((line) => line.startsWith('rigwatch_sensor_limit_'));

  assert.deepEqual(await limitOf(), ['rigwatch_sensor_limit_celsius{hardware="chip",sensor="Temp",limit="max"} 80']);
  limits = parseSensorLimits(detailsWithMax(85));
  assert.deepEqual(await limitOf(), ['rigwatch_sensor_limit_celsius{hardware="chip",sensor="Temp",limit="max"} 85']);
});

test('a gzip scrape unzips to the exposition, for a body compressed on the thread and one compressed in the pool', async (t) => {
  const line = (i) => `rigwatch_sensor_celsius{hardware="chip",sensor="Temp ${i}"} ${40 + (i % 7)}\n`;
  for (const samples of [3, 5000]) {
    const text = Array.from({ length: samples }, (_, i) => line(i)).join('');
    const snapshot = { text: '{}', readings: {}, takenAt: Date.now(), durationMs: 1 };
    const exposition = { contentType: 'text/plain; version=0.0.4; charset=utf-8', render: async () => text };
    const server = createHttpServer([createMetricsRoute({ source: { read: async () => snapshot }, exposition })]);
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    t.after(() => server.close());
    const answer = await request(server.address().port, '/metrics', { headers: { 'Accept-Encoding': 'gzip' } });
    assert.equal(answer.headers['content-encoding'], 'gzip', `${text.length} bytes`);
    assert.equal(Number(answer.headers['content-length']), answer.body.length);
    assert.equal(zlib.gunzipSync(answer.body).toString(), text, `${text.length} bytes`);
  }
});
