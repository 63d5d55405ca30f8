'use strict';
// `rigwatch serve` as a process over the scripted provider: how it starts,
// fails and stops, and how scrapes share, cache and give up on status().
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const net = require('node:net');
const { once } = require('node:events');
const { setTimeout: sleep } = require('node:timers/promises');
const { runCommand } = require('./helpers/command');
const { commandScenarioOptions, parseLog } = require('./helpers/scripted');
const { withServe, request, hasIpv6Loopback, sampleLines, promtoolComplaints } = require('./helpers/serve');

const board = {
  name: 'Board',
  readings: [
    { category: 2, sensor: 0, value: 45.5, unit: '°C', label: 'CPU Package' },
    { category: 3, sensor: 1, value: 1200, unit: 'RPM', label: 'CPU Fan' },
  ],
};
const details = {
  hardware: [{
    name: 'Board',
    sensors: [
      { label: 'CPU Package', key: 'CPU Package', category: 2, unit: '°C' },
      { label: 'CPU Fan', key: 'Fan CPU Fan', category: 3, unit: 'RPM' },
    ],
  }],
};

function scripted(extra = {}) {
  return commandScenarioOptions({ hardware: [board], details: JSON.stringify(details), logOmit: ['getReading'], ...extra });
}

const calls = (output, entry) => parseLog(output.files['calls.log']).filter((call) => call.entry === entry).length;
// status() asks for the hardware count once per snapshot.
const statusCalls = (output) => calls(output, 'getHardwareCount');

function assertOneLine(output, pattern) {
  assert.equal(output.stdout, '');
  assert.match(output.stderr, pattern);
  assert.equal(output.stderr.trimEnd().split('\n').length, 1, output.stderr);
  assert.doesNotMatch(output.stderr, /^\s+at /m);
}

test('bad arguments exit 2 with the reason', async () => {
  for (const [args, reason] of [
    [['--listen', '127.0.0.1'], /--listen: '127\.0\.0\.1' is not HOST:PORT/],
    [['--listen', '::1:9479'], /IPv6 address goes in brackets/],
    [['--listen', '127.0.0.1:70000'], /above 65535/],
    [['--interval', 'soon'], /--interval: 'soon'/],
    [['--watch'], /unknown option --watch/],
    [['--max-connections', '0'], /--max-connections: '0' is not a whole number/],
    [['--allowed-host', 'rig.example:80'], /--allowed-host: 'rig\.example:80' is neither a host name nor an address/],
  ]) {
    const output = await runCommand(['serve', ...args]);
    assert.equal(output.code, 2, args.join(' '));
    assert.match(output.stderr, reason);
    assert.doesNotMatch(output.stderr, /^\s+at /m);
  }
  const help = await runCommand(['serve', '--help']);
  assert.equal(help.code, 0);
  assert.match(help.stdout, /--listen HOST:PORT/);
});

test('a port in use, an address not of this machine, no library file to load: one line, exit 1', async () => {
  const occupier = net.createServer().listen(0, '127.0.0.1');
  await once(occupier, 'listening');
  try {
    const inUse = await runCommand(['serve', '--lib-dir', 'libdir', '--listen', `127.0.0.1:${occupier.address().port}`], scripted());
    assert.equal(inUse.code, 1);
    assertOneLine(inUse, /^rigwatch serve: cannot listen on 127\.0\.0\.1:\d+: the port is in use/);
    // The library is brought up only behind a server that listens.
    assert.deepEqual(parseLog(inUse.files['calls.log']), []);
  } finally {
    occupier.close();
  }
  // 192.0.2.0/24 is set aside for documentation and is no machine's.
  const foreign = await runCommand(['serve', '--lib-dir', 'libdir', '--listen', '192.0.2.1:0'], scripted());
  assert.equal(foreign.code, 1);
  assertOneLine(foreign, /^rigwatch serve: cannot listen on 192\.0\.2\.1:0: no network interface of this machine has that address/);

  const missing = await runCommand(['serve', '--lib-dir', 'libdir', '--listen', '127.0.0.1:0'], { ...scripted(), library: null });
  assert.equal(missing.code, 1);
  assertOneLine(missing, /^rigwatch serve: could not initialise the sensor library .*: there is no such file\./);
});

// What a scrape gives while the library is not ready: an answer at once,
// nothing of the library's, and a text promtool finds clean.
async function assertNotReady(port) {
  const response = await request(port, '/metrics');
  assert.equal(response.status, 200);
  assert.ok(response.ms < 1000, `answered after ${response.ms} ms`);
  const text = response.body.toString();
  const samples = sampleLines(text);
  for (const sample of ['rigwatch_scrape_success 0', 'rigwatch_library_ready 0']) assert.ok(samples.includes(sample), text);
  assert.deepEqual(samples.filter((line) => /^rigwatch_(sensor|hardware)_/.test(line)), [], text);
  assert.equal(promtoolComplaints(text), '');
}

// Scrapes until one finds the library ready; that scrape's samples.
async function readySamples(port, withinMs) {
  const deadline = performance.now() + withinMs;
  for (;;) {
    const samples = sampleLines((await request(port, '/metrics')).body.toString());
    if (samples.includes('rigwatch_library_ready 1')) return samples;
    assert.ok(performance.now() < deadline, `not ready within ${withinMs} ms: ${samples.join(' | ')}`);
    await sleep(100);
  }
}

test('an init() that never returns: serve listens anyway, scrapes say the library is not ready, one line after --timeout', async () => {
  let stopping;
  const output = await withServe(['--lib-dir', 'libdir', '--timeout', '1'], scripted({ delayMs: { initialize: 'forever' } }), async ({ port, child, output: seen }) => {
    await assertNotReady(port);
    const page = await request(port, '/');
    assert.equal(page.status, 200);
    // The line comes once, and no other follows it.
    while (seen.stderr === '') await sleep(50);
    await sleep(1500);
    await assertNotReady(port);
    stopping = performance.now();
    child.kill('SIGTERM');
    await once(child, 'exit');
  }, { at: 'listening' });
  assert.ok(stopping, 'the server never listened');
  assert.ok(performance.now() - stopping < 2000, `stopped after ${performance.now() - stopping} ms`);
  assert.equal(output.code, 0, output.stderr);
  assert.match(
    output.stderr,
    /^rigwatch serve: the sensor library is not ready after 1 s: init\(\) has not returned since \d{4}-\d\d-\d\dT[\d:.]+Z; \/metrics answers rigwatch_library_ready 0 until it is ready\n$/,
  );
  assert.doesNotMatch(output.stdout, /is ready/);
});

test('an init() that takes 2 s: not ready meanwhile, then the readings, and nothing on stderr', async () => {
  let samples;
  const output = await withServe(['--lib-dir', 'libdir'], scripted({ delayMs: { initialize: 2000 } }), async ({ port }) => {
    await assertNotReady(port);
    samples = await readySamples(port, 8000);
  }, { at: 'listening' });
  assert.ok(samples, 'the server never listened');
  assert.equal(output.code, 0, output.stderr);
  assert.equal(output.stderr, '');
  assert.ok(samples.includes('rigwatch_scrape_success 1'), samples.join('\n'));
  assert.ok(samples.includes('rigwatch_sensor_celsius{hardware="Board",sensor="CPU Package"} 45.5'), samples.join('\n'));
  assert.match(output.stdout, /listening on .*\nrigwatch serve: the sensor library is ready\n$/);
});

test('an init() that says no twice: tried again after 1 s, then 2 s, one line saying why, then the readings', async () => {
  let samples;
  const output = await withServe(['--lib-dir', 'libdir'], scripted({ initialize: [7, 7, 0] }), async ({ port }) => {
    await assertNotReady(port);
    samples = await readySamples(port, 10000);
  }, { at: 'listening' });
  assert.ok(samples, 'the server never listened');
  assert.equal(output.code, 0, output.stderr);
  assert.ok(samples.includes('rigwatch_sensor_rpm{hardware="Board",sensor="Fan CPU Fan"} 1200'), samples.join('\n'));
  assert.match(
    output.stderr,
    /^rigwatch serve: could not initialise the sensor library .*; trying again in 1 s, then less and less often, every 60 s at most; \/metrics answers rigwatch_library_ready 0 until it is ready\n$/,
  );
  const inits = parseLog(output.files['calls.log']).filter((call) => call.entry === 'initialize');
  assert.deepEqual(inits.map((call) => call.result), [7, 7, 0]);
  const gapsMs = inits.slice(1).map((call, i) => (call.t - inits[i].t) / 1000);
  assert.ok(gapsMs[0] >= 950 && gapsMs[1] >= 1950 && gapsMs[1] < 5000, `retried after ${gapsMs.join(' and ')} ms`);
});

test('a details() that never returns: serve listens, then exits 1 saying so after --timeout', async () => {
  let listened = false;
  const output = await withServe(['--lib-dir', 'libdir', '--timeout', '1'], scripted({ delayMs: { getDetails: 'forever' } }), async ({ port, child }) => {
    listened = true;
    await assertNotReady(port);
    await once(child, 'exit');
  }, { at: 'listening' });
  assert.ok(listened, 'the server never listened');
  assert.equal(output.code, 1);
  assert.equal(output.stderr, 'rigwatch serve: details() has not returned after 1 s\n');
});

for (const signal of ['SIGINT', 'SIGTERM']) {
  test(`${signal} stops the server: exit 0, the library shut down`, async () => {
    let port;
    const output = await withServe(['--lib-dir', 'libdir'], scripted(), async (server) => {
      port = server.port;
      assert.equal((await request(port, '/metrics')).status, 200);
      server.child.kill(signal);
    });
    assert.equal(output.code, 0, output.stderr);
    assert.equal(output.stderr, '');
    const entries = parseLog(output.files['calls.log']).map((call) => call.entry);
    assert.equal(entries.at(-1), 'shutdown');
    await assert.rejects(request(port, '/metrics'), { code: 'ECONNREFUSED' });
  });
}

test('--listen [::1]:PORT listens on the IPv6 loopback, and says so', async (t) => {
  if (!(await hasIpv6Loopback())) {
    t.skip('this machine has no IPv6 loopback');
    return;
  }
  const output = await withServe(['--lib-dir', 'libdir'], scripted(), async ({ port }) => {
    const response = await request(port, '/metrics', { host: '::1' });
    assert.ok(sampleLines(response.body.toString()).includes('rigwatch_scrape_success 1'));
  }, { listen: '[::1]:0' });
  assert.equal(output.code, 0, output.stderr);
  assert.match(output.stdout, /^rigwatch serve: listening on http:\/\/\[::1\]:\d+\//);
});

test('200 scrapes at once while status() takes a second: identical complete bodies from one call', async () => {
  let responses;
  const output = await withServe(['--lib-dir', 'libdir'], scripted({ delayMs: { getHardwareCount: 1000 } }), async ({ port }) => {
    responses = await Promise.all(Array.from({ length: 200 }, () => request(port, '/metrics')));
  });
  assert.equal(output.code, 0, output.stderr);
  const first = responses[0].body.toString();
  assert.ok(sampleLines(first).includes('rigwatch_sensor_celsius{hardware="Board",sensor="CPU Package"} 45.5'), first);
  for (const response of responses) {
    assert.equal(response.status, 200);
    assert.equal(Number(response.headers['content-length']), response.body.length);
    assert.equal(response.body.toString(), first);
  }
  assert.ok(statusCalls(output) <= 2, `${statusCalls(output)} status() calls`);
});

test('a label that is not UTF-8: scrapes get every reading, the bad byte replaced', async () => {
  const badLabel = { name: 'Board', readings: [...board.readings, { category: 2, sensor: 2, value: 30, label: { hex: '54b0' } }] };
  let body;
  const output = await withServe(['--lib-dir', 'libdir'], scripted({ hardware: [badLabel] }), async ({ port }) => {
    body = (await request(port, '/metrics')).body.toString();
  });
  assert.equal(output.code, 0, output.stderr);
  const samples = sampleLines(body);
  assert.ok(samples.includes('rigwatch_scrape_success 1'), body);
  assert.ok(samples.includes('rigwatch_sensor_celsius{hardware="Board",sensor="CPU Package"} 45.5'), body);
  assert.ok(samples.includes('rigwatch_sensor_value{hardware="Board",sensor="T\ufffd",unit=""} 30'), body);
});

test('an item with more readings of a kind than a snapshot carries: one line on stderr at start', async () => {
  const temperatures = Array.from({ length: 513 }, (_, i) => ({ label: `t${i}`, key: `t${i}`, category: 2, unit: '°C' }));
  const crowded = JSON.stringify({ hardware: [details.hardware[0], { name: 'Big', sensors: temperatures }] });
  const output = await withServe(['--lib-dir', 'libdir'], scripted({ details: crowded }), async ({ port }) => {
    assert.equal((await request(port, '/metrics')).status, 200);
  });
  assert.equal(output.code, 0, output.stderr);
  assert.equal(output.stderr,
    'rigwatch serve: Big has 513 temperature readings; a snapshot carries 512 of each kind per item, so the rest are not shown\n');
});

test('--interval answers from the last snapshot while it is that recent', async () => {
  const bodies = [];
  const output = await withServe(['--lib-dir', 'libdir', '--interval', '30'], scripted(), async ({ port }) => {
    for (let i = 0; i < 3; i++) bodies.push((await request(port, '/metrics')).body.toString());
  });
  assert.equal(output.code, 0, output.stderr);
  assert.equal(statusCalls(output), 1);
  assert.equal(new Set(bodies).size, 1);
});

test('status() that does not return in time: the scrape answers within its timeout with success 0 and no readings', async () => {
  const kCallMs = 3500;
  const output = await withServe(
    ['--lib-dir', 'libdir', '--interval', '5'],
    scripted({ delayMs: { getHardwareCount: kCallMs } }),
    async ({ port }) => {
      const started = performance.now();
      const headers = { 'X-Prometheus-Scrape-Timeout-Seconds': '2' };
      const late = request(port, '/metrics', { headers });
      // The server itself answers meanwhile.
      await sleep(200);
      const page = await request(port, '/');
      assert.equal(page.status, 200);
      assert.ok(page.ms < 500, `the page took ${page.ms} ms`);

      const timedOut = await late;
      assert.ok(timedOut.ms < 3000, `answered after ${timedOut.ms} ms`);
      assert.ok(timedOut.ms > 1500, `answered after ${timedOut.ms} ms, well before the timeout`);
      assert.equal(timedOut.status, 200);
      const samples = sampleLines(timedOut.body.toString());
      assert.ok(samples.includes('rigwatch_scrape_success 0'), timedOut.body.toString());
      assert.deepEqual(samples.filter((line) => line.startsWith('rigwatch_sensor_')), []);

      // Once the call has returned its snapshot is fresh, and answers.
      await sleep(kCallMs + 300 - (performance.now() - started));
      const fresh = await request(port, '/metrics', { headers });
      assert.ok(fresh.ms < 500, `answered after ${fresh.ms} ms`);
      assert.ok(sampleLines(fresh.body.toString()).includes('rigwatch_scrape_success 1'), fresh.body.toString());
    },
  );
  assert.equal(output.code, 0, output.stderr);
  // One call for both scrapes, and one line each when readings stopped and came back.
  assert.equal(statusCalls(output), 1);
  assert.match(output.stderr, /^rigwatch serve: scrapes get no readings: status\(\) has not returned since .*\nrigwatch serve: status\(\) gives snapshots again\n$/);
});

test('a getReading that never returns: scrapes answer in time with success 0, and SIGTERM still stops the server at once', async () => {
  let stopping;
  const output = await withServe(['--lib-dir', 'libdir'], scripted({ delayMs: { getReading: 'forever' }, logOmit: [] }), async ({ port, child }) => {
    for (const headers of [{ 'X-Prometheus-Scrape-Timeout-Seconds': '2' }, { 'X-Prometheus-Scrape-Timeout-Seconds': '1.5' }]) {
      const response = await request(port, '/metrics', { headers });
      assert.ok(response.ms < 3000, `answered after ${response.ms} ms`);
      const samples = sampleLines(response.body.toString());
      assert.ok(samples.includes('rigwatch_scrape_success 0'));
      assert.deepEqual(samples.filter((line) => line.startsWith('rigwatch_sensor_')), []);
    }
    stopping = performance.now();
    child.kill('SIGTERM');
    await once(child, 'exit');
  });
  assert.ok(performance.now() - stopping < 2000, `stopped after ${performance.now() - stopping} ms`);
  assert.equal(output.code, 0, output.stderr);
  // The hung call is still inside the library: its shutdown stays owed, and
  // nothing ran beside it.
  const entries = parseLog(output.files['calls.log']).map((call) => call.entry);
  assert.deepEqual(entries.filter((entry) => entry === 'shutdown' || entry === 'overlap'), []);
  assert.equal(calls(output, 'getHardwareCount'), 1);
});

test('--max-connections: kept-alive idle connections at the cap give way to a scrape; --allowed-host: a name answered besides loopback', async () => {
  const output = await withServe(['--lib-dir', 'libdir', '--max-connections', '4', '--allowed-host', 'rig.example'], scripted(), async ({ port }) => {
    const agent = new http.Agent({ keepAlive: true });
    try {
      const get = () => new Promise((resolve, reject) => {
        http.get({ host: '127.0.0.1', port, path: '/metrics', agent }, (response) => {
          response.resume();
          response.on('end', resolve);
        }).on('error', reject);
      });
      await Promise.all([get(), get(), get(), get()]);
      const idle = () => Object.values(agent.freeSockets).flat().length;
      assert.equal(idle(), 4);
      const scrape = await request(port, '/metrics');
      assert.ok(sampleLines(scrape.body.toString()).includes('rigwatch_scrape_success 1'));
      for (let waited = 0; idle() > 3 && waited < 5000; waited += 20) await sleep(20);
      assert.equal(idle(), 3, 'one idle connection gave way');
    } finally {
      agent.destroy();
    }

    for (const [path, host, status] of [
      ['/metrics', 'rig.example:9479', 200],
      ['/metrics', 'localhost', 200],
      ['/metrics', 'rebound.example:9479', 421],
      ['/', 'rebound.example', 421],
      ['/events', 'rebound.example', 421],
    ]) {
      const response = await request(port, path, { headers: { Host: host } });
      assert.equal(response.status, status, `${path} for Host ${host}`);
      if (status === 421) assert.match(response.body.toString(), /--allowed-host/);
    }
  });
  assert.equal(output.code, 0, output.stderr);
});
