'use strict';
// The limits of serve's exposition read again from details(), over a
// details() the test answers and a clock it sets: at most once a minute,
// driven by scrapes, never two calls at once, and a failure keeps the
// limits known and is told once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { LimitRefresh } = require('../../lib-js/serve/limit_refresh');

const detailsWithCrit = (crit) => JSON.stringify({
  hardware: [{ name: 'k10temp-pci-00c3', sensors: [{ label: 'Tctl', key: 'Tctl', unit: '°C', limits: { max: 80, crit } }] }],
});
const critOf = (limits) => limits.get('k10temp-pci-00c3').get('Tctl').limits.get('crit');
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('limits are read again at most once a minute, by scrapes; a failure keeps the old ones and is told once', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let clock = 1000;
  const calls = [];
  const told = [];
  const refresh = new LimitRefresh({
    details: () => new Promise((resolve, reject) => calls.push({ at: clock - 1000, resolve, reject })),
    detailsText: detailsWithCrit(95),
    timeoutMs: 10000,
    now: () => clock,
    onFailure: (error) => told.push(`failed: ${error.message}`),
    onRecovery: () => told.push('recovered'),
  });
  const scrapeAt = async (ms) => {
    clock = 1000 + ms;
    const limits = refresh.current();
    await settle();
    return limits;
  };

  const first = await scrapeAt(0);
  assert.equal(critOf(first), 95);
  assert.equal(await scrapeAt(59999), first, 'the same limits, so a rendered body is reused');
  assert.equal(calls.length, 0);

  // The scrape that finds them a minute old starts a call and does not wait for it.
  assert.equal(await scrapeAt(60000), first);
  assert.equal(calls.length, 1);
  calls[0].resolve(detailsWithCrit(90));
  await settle();
  assert.equal(critOf(await scrapeAt(60001)), 90);
  assert.equal(calls.length, 1);

  // A call that hangs: told once its timeout passes, never joined by a second.
  await scrapeAt(120000);
  assert.equal(calls.length, 2);
  t.mock.timers.tick(10000);
  await settle();
  assert.deepEqual(told, ['failed: details() has not returned since 1970-01-01T00:02:01.000Z']);
  assert.equal(critOf(await scrapeAt(300000)), 90);
  assert.equal(calls.length, 2);
  // When it does return, its limits count.
  calls[1].resolve(detailsWithCrit(85));
  await settle();
  assert.deepEqual(told.slice(1), ['recovered']);

  // Failures in a row: one line, the limits known stay, a call a minute.
  assert.equal(critOf(await scrapeAt(300001)), 85);
  calls[2].reject(new Error('no thread'));
  await scrapeAt(330000);
  await scrapeAt(360001);
  calls[3].reject(new Error('no thread'));
  assert.equal(critOf(await scrapeAt(360002)), 85);
  assert.deepEqual(told.slice(2), ['failed: no thread']);
  assert.deepEqual(calls.map(({ at }) => at), [60000, 120000, 300001, 360001]);
});
