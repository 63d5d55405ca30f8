'use strict';
// /metrics of `rigwatch serve` over the scripted provider: one family per
// unit in base units, the hardware's limits beside them in the same units,
// labels exactly the snapshot's names, a text promtool finds nothing to
// complain about.
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { commandScenarioOptions } = require('./helpers/scripted');
const { withServe, request, sampleLines, promtoolComplaints } = require('./helpers/serve');
const { createExposition } = require('../../lib-js/exposition');
const { SensorFilter } = require('../../lib-js/sensor_filter');
const { parseSensorMetadata, parseSensorLimits } = require('../../lib-js/sensor_metadata');
const { sleepingGpuName, sleepingGpuDetails } = require('./helpers/sleeping_gpu');

// A name with a double quote, a backslash and text outside ASCII; the
// exposition escapes the first two and leaves the rest as it is.
const hardware = 'Board "A\\B" é 温度';
const hardwareLabel = String.raw`Board \"A\\B\" é 温度`;

// label, category, unit (the record's and the details'), value; then the
// sample it must give, or null for none.
const cases = [
  ['CPU Package', 2, '°C', 45.26, String.raw`rigwatch_sensor_celsius{hardware="${hardwareLabel}",sensor="CPU Package"} 45.26`],
  ['Temp "in\\side"\nnext', 2, '°C', -3.5, String.raw`rigwatch_sensor_celsius{hardware="${hardwareLabel}",sensor="Temp \"in\\side\"\nnext"} -3.5`],
  ['Vcore', 1, 'V', 1.224, String.raw`rigwatch_sensor_volts{hardware="${hardwareLabel}",sensor="Vcore"} 1.224`],
  ['12V Current', 4, 'A', 2.5, String.raw`rigwatch_sensor_amperes{hardware="${hardwareLabel}",sensor="12V Current"} 2.5`],
  ['Package Power', 5, 'W', 35.75, String.raw`rigwatch_sensor_watts{hardware="${hardwareLabel}",sensor="Package Power"} 35.75`],
  ['Energy', 8, 'J', 123456.5, String.raw`rigwatch_sensor_joules_total{hardware="${hardwareLabel}",sensor="Energy"} 123456.5`],
  // The snapshot keys this one "Fan System Fan", as the details say.
  ['System Fan', 3, 'RPM', 1200, String.raw`rigwatch_sensor_rpm{hardware="${hardwareLabel}",sensor="Fan System Fan"} 1200`],
  ['fan2', 3, 'RPM', 812, String.raw`rigwatch_sensor_rpm{hardware="${hardwareLabel}",sensor="fan2"} 812`],
  ['Core Clock', 6, 'MHz', 3400.5, String.raw`rigwatch_sensor_hertz{hardware="${hardwareLabel}",sensor="Core Clock"} 3400500000`],
  ['Total Load', 7, '%', 12.5, String.raw`rigwatch_sensor_ratio{hardware="${hardwareLabel}",sensor="Total Load"} 0.125`],
  ['Memory Used', 8, 'GiB', 7.5, String.raw`rigwatch_sensor_bytes{hardware="${hardwareLabel}",sensor="Memory Used"} 8053063680`],
  ['Intrusion', 8, 'Yes/No', 1, String.raw`rigwatch_sensor_state{hardware="${hardwareLabel}",sensor="Intrusion"} 1`],
  ['Fault', 8, 'Yes/No', 0, String.raw`rigwatch_sensor_state{hardware="${hardwareLabel}",sensor="Fault"} 0`],
  ['Humidity', 8, '%RH', 40, String.raw`rigwatch_sensor_value{hardware="${hardwareLabel}",sensor="Humidity",unit="%RH"} 40`],
  // Not in the details: no unit known.
  ['Mystery', 8, 'x', 7, String.raw`rigwatch_sensor_value{hardware="${hardwareLabel}",sensor="Mystery",unit=""} 7`],
  // NaN comes through the snapshot as null: no sample.
  ['Broken', 2, '°C', 'NaN', null],
];

// Where the snapshot keys a reading other than by its label.
const snapshotKeys = { 'System Fan': 'Fan System Fan' };

// The limits the details give some of them, in the reading's unit; then the
// samples they must give, in the family's base unit. An on/off reading has
// no limit family, and a limit that is no number is left out.
const limits = {
  'CPU Package': { max: 80, crit: 95.5 },
  'Core Clock': { max: 4700 },
  'Total Load': { max: 100 },
  Energy: { cap: 1e9 },
  'System Fan': { min: 300 },
  Humidity: { max: 90 },
  Intrusion: { max: 1 },
  Vcore: { min: 'low', max: null },
};
const limitSamples = [
  String.raw`rigwatch_sensor_limit_celsius{hardware="${hardwareLabel}",sensor="CPU Package",limit="max"} 80`,
  String.raw`rigwatch_sensor_limit_celsius{hardware="${hardwareLabel}",sensor="CPU Package",limit="crit"} 95.5`,
  String.raw`rigwatch_sensor_limit_hertz{hardware="${hardwareLabel}",sensor="Core Clock",limit="max"} 4700000000`,
  String.raw`rigwatch_sensor_limit_ratio{hardware="${hardwareLabel}",sensor="Total Load",limit="max"} 1`,
  String.raw`rigwatch_sensor_limit_joules{hardware="${hardwareLabel}",sensor="Energy",limit="cap"} 1000000000`,
  String.raw`rigwatch_sensor_limit_rpm{hardware="${hardwareLabel}",sensor="Fan System Fan",limit="min"} 300`,
  String.raw`rigwatch_sensor_limit_value{hardware="${hardwareLabel}",sensor="Humidity",unit="%RH",limit="max"} 90`,
];

const details = {
  provider: { name: 'rigwatch-scripted', version: '0.1.0' },
  hardware: [
    {
      name: hardware,
      model: 'Test "board"',
      driver: 'scripted',
      source: 'C:\\boards\\a',
      sensors: cases
        .filter(([label]) => label !== 'Mystery')
        .map(([label, category, unit]) => ({ label, key: snapshotKeys[label] ?? label, category, unit, limits: limits[label] ?? {} })),
    },
    { name: 'Quiet', sensors: [] },
  ],
};

const scenario = {
  hardware: [
    {
      name: hardware,
      readings: cases.map(([label, category, unit, value], sensor) => ({ category, sensor, value, unit, label })),
    },
    { name: 'Quiet' },
  ],
  details: JSON.stringify(details),
  logOmit: ['getReading'],
};

test('/metrics: a family per unit in base units, the limits beside them, labels as the snapshot names them, clean for promtool', async () => {
  let plain;
  const output = await withServe(['--lib-dir', 'libdir'], commandScenarioOptions(scenario), async ({ port }) => {
    plain = await request(port, '/metrics');
    assert.equal(plain.status, 200);
    assert.equal(plain.headers['content-type'], 'text/plain; version=0.0.4; charset=utf-8');
    assert.equal(Number(plain.headers['content-length']), plain.body.length);

    const gzipped = await request(port, '/metrics', { headers: { 'Accept-Encoding': 'br;q=1, gzip;q=0.5' } });
    assert.equal(gzipped.headers['content-encoding'], 'gzip');
    // Another snapshot, so only its duration may differ.
    const unzipped = zlib.gunzipSync(gzipped.body).toString();
    const withoutDuration = (text) => text.replace(/^rigwatch_scrape_duration_seconds .*$/m, '');
    assert.equal(withoutDuration(unzipped), withoutDuration(plain.body.toString()));
    const refused = await request(port, '/metrics', { headers: { 'Accept-Encoding': 'gzip;q=0, identity' } });
    assert.equal(refused.headers['content-encoding'], undefined);

    const head = await request(port, '/metrics', { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    assert.ok(Number(head.headers['content-length']) > 0);
  });
  assert.equal(output.code, 0, output.stderr);

  const text = plain.body.toString();
  assert.equal(promtoolComplaints(text), '');
  const samples = sampleLines(text);
  const sensorSamples = samples.filter((line) => line.startsWith('rigwatch_sensor_'));
  assert.deepEqual(sensorSamples.sort(), [...cases.map((row) => row[4]).filter(Boolean), ...limitSamples].sort());
  assert.ok(samples.includes('rigwatch_scrape_success 1'), text);
  assert.match(text, /^rigwatch_scrape_duration_seconds \d+(\.\d+)?(e-\d+)?$/m);
  assert.deepEqual(
    samples.filter((line) => line.startsWith('rigwatch_hardware_info')),
    [
      String.raw`rigwatch_hardware_info{hardware="${hardwareLabel}",model="Test \"board\"",driver="scripted",source="C:\\boards\\a"} 1`,
      'rigwatch_hardware_info{hardware="Quiet",model="",driver="",source=""} 1',
    ],
  );
  // Every family says what it is, once, before its samples: energy, which
  // only grows, a counter, every other a gauge.
  for (const family of new Set(samples.map((line) => line.split(/[{ ]/)[0]))) {
    const type = `# TYPE ${family} ${family === 'rigwatch_sensor_joules_total' ? 'counter' : 'gauge'}\n`;
    const at = text.indexOf(`# HELP ${family} `);
    assert.ok(at >= 0 && text.indexOf(type) > at, family);
    assert.ok(text.indexOf(`\n${family}`) > text.indexOf(type), family);
  }
});

test('a scrape that got no snapshot: success 0, the wait, no readings, the limits still', async () => {
  const exposition = createExposition(JSON.stringify(details));
  const text = await exposition.render({ readings: { [hardware]: { 'CPU Package': 45 } }, success: false, durationSeconds: 1.75 });
  assert.equal(promtoolComplaints(text), '');
  const samples = sampleLines(text);
  assert.ok(samples.includes('rigwatch_scrape_success 0'));
  assert.ok(samples.includes('rigwatch_scrape_duration_seconds 1.75'));
  // The limits are the details', not the read's.
  assert.deepEqual(samples.filter((line) => line.startsWith('rigwatch_sensor_')).sort(), [...limitSamples].sort());
});

test('a details text that is not our providers\' JSON: every reading in rigwatch_sensor_value, no info', async () => {
  const exposition = createExposition('Vendor library 2.1');
  const text = await exposition.render({
    readings: { Board: { Temp: 40, Alarm: 'Yes' }, Empty: null },
    success: true,
    durationSeconds: 0.002,
  });
  assert.equal(promtoolComplaints(text), '');
  assert.deepEqual(sampleLines(text), [
    'rigwatch_scrape_success 1',
    'rigwatch_scrape_duration_seconds 0.002',
    'rigwatch_sensor_state{hardware="Board",sensor="Alarm"} 1',
    'rigwatch_sensor_value{hardware="Board",sensor="Temp",unit=""} 40',
  ]);
});

test('an item whose device sleeps: rigwatch_hardware_suspended says so, its Suspended reading in no other family', async () => {
  const gpu = sleepingGpuName;
  const exposition = createExposition(JSON.stringify({
    hardware: [
      sleepingGpuDetails,
      { name: 'Board', sensors: [{ label: 'Intrusion', key: 'Intrusion', category: 8, unit: 'Yes/No' }] },
    ],
  }));
  const samplesOf = async (readings) => {
    const text = await exposition.render({ readings, success: true, durationSeconds: 0.001 });
    assert.equal(promtoolComplaints(text), '');
    return sampleLines(text).filter((line) => !/^rigwatch_(scrape|hardware_info)/.test(line));
  };
  assert.deepEqual(await samplesOf({ [gpu]: { Suspended: 'Yes' }, Board: { Intrusion: 'No' } }), [
    `rigwatch_hardware_suspended{hardware="${gpu}"} 1`,
    'rigwatch_sensor_state{hardware="Board",sensor="Intrusion"} 0',
  ]);
  // Awake, or not in the snapshot at all: 0.
  assert.deepEqual(await samplesOf({ [gpu]: { edge: 45 }, Board: { Intrusion: 'No' } }), [
    `rigwatch_hardware_suspended{hardware="${gpu}"} 0`,
    `rigwatch_sensor_celsius{hardware="${gpu}",sensor="edge"} 45`,
    'rigwatch_sensor_state{hardware="Board",sensor="Intrusion"} 0',
  ]);
  assert.deepEqual(await samplesOf({ Board: { Intrusion: 'Yes' } }), [
    `rigwatch_hardware_suspended{hardware="${gpu}"} 0`,
    'rigwatch_sensor_state{hardware="Board",sensor="Intrusion"} 1',
  ]);
});

test('scaled values keep the digits of the reading and no more, samples and limits alike', async () => {
  // unit, reading, then its sample: the shortest text that reads back as it.
  const cases = [
    ['MHz', 2048.001, '2048001000'],
    ['MHz', 2021.0344, '2021034400'],
    ['MHz', 1.005, '1005000'],
    ['MHz', 1.5e-7, '0.15'],
    ['MHz', 4.5e21, '4.5e+27'],
    ['%', 45.3, '0.453'],
    ['%', 36.96585398672042, '0.3696585398672042'],
    ['%', -0.5, '-0.005'],
    // GiB as the Linux provider gives it, kibibytes / 2^20: the bytes again.
    ['GiB', 9.75725269317627, '10476770304'],
    ['GiB', 21.64, '23235773071.36'],
    // Unscaled: the reading's own text.
    ['°C', 0.30000000000000004, '0.30000000000000004'],
  ];
  const sensors = cases.map(([unit, value], i) => ({ label: `s${i}`, key: `s${i}`, category: 8, unit, limits: { max: value } }));
  const exposition = createExposition(JSON.stringify({ hardware: [{ name: 'Board', sensors }] }));
  const readings = { Board: Object.fromEntries(cases.map(([, value], i) => [`s${i}`, value])) };
  const samples = sampleLines(await exposition.render({ readings, success: true, durationSeconds: 0.001 }));
  cases.forEach(([unit, value, expected], i) => {
    const values = samples.filter((line) => line.includes(`sensor="s${i}"`)).map((line) => line.split(' ').pop());
    assert.deepEqual(values, [expected, expected], `${value} ${unit}: limit and reading`);
  });
});

test('the filters: an item they leave no sensor of is in no family, one they leave a sensor of in each that applies', async () => {
  const gpu = sleepingGpuName;
  const detailsOf = (boardSensors) => JSON.stringify({
    hardware: [
      { ...sleepingGpuDetails, sensors: sleepingGpuDetails.sensors.map((sensor) => ({ ...sensor, limits: sensor.key === 'edge' ? { crit: 100 } : {} })) },
      { name: 'Board', sensors: boardSensors },
      { name: 'Quiet', sensors: [] },
    ],
  });
  const board = [
    { label: 'Energy', key: 'Energy', category: 8, unit: 'J', limits: { cap: 1e9 } },
    { label: 'Fan', key: 'Fan', category: 3, unit: 'RPM', limits: { min: 300 } },
  ];
  const detailsText = detailsOf(board);
  // The details read again, naming a sensor found since.
  const laterLimits = parseSensorLimits(detailsOf([...board, { label: 'Pump', key: 'Pump', category: 3, unit: 'RPM', limits: { min: 500 } }]));
  const awake = { [gpu]: { edge: 45 }, Board: { Energy: 1000, Fan: 900 }, Quiet: {} };
  const asleep = { ...awake, [gpu]: { Suspended: 'Yes' } };
  const everything = [
    'info amdgpu-pci-0300', 'info Board', 'info Quiet', 'suspended amdgpu-pci-0300 0',
    'celsius amdgpu-pci-0300;edge', 'limit_celsius amdgpu-pci-0300;edge crit',
    'joules_total Board;Energy', 'limit_joules Board;Energy cap', 'rpm Board;Fan', 'limit_rpm Board;Fan min',
  ];

  // The filter, the scrape (its readings as status() gives them, before the
  // filter), then what the exposition names: each family (rigwatch_ and
  // sensor_ left off) with its item, sensor and limit, or the power state.
  const cases = [
    [{}, { readings: awake }, everything],
    // A filter that leaves anything out leaves out an item with no sensor.
    [{ exclude: [/;Energy$/] }, { readings: awake }, everything.filter((name) => !/Energy|Quiet/.test(name))],
    [{ include: [/^Board;Fan$/] }, { readings: awake }, ['info Board', 'rpm Board;Fan', 'limit_rpm Board;Fan min']],
    // The GPU left no sensor, awake or asleep: in no family at all.
    ...[awake, asleep].map((readings) => [{ exclude: [/^amdgpu-/] }, { readings }, everything.filter((name) => !/amdgpu|Quiet/.test(name))]),
    // Left its one sensor, asleep: no reading of it, and the power state says why.
    [{ include: [/;edge$/] }, { readings: asleep }, ['info amdgpu-pci-0300', 'suspended amdgpu-pci-0300 1', 'limit_celsius amdgpu-pci-0300;edge crit']],
    // The reading that says an item sleeps is no sensor of it.
    [{ include: [/;Suspended$/] }, { readings: asleep }, []],
    // A sensor the details do not list, only the snapshot.
    [{ include: [/;Hotplugged$/] }, { readings: { ...awake, Board: { Hotplugged: 3 } } }, ['info Board', 'value Board;Hotplugged']],
    // No snapshot: the items the details leave a sensor of, with their limits.
    [{ include: [/;Fan$/] }, { readings: null, success: false }, ['info Board', 'limit_rpm Board;Fan min']],
    [{ include: [/;Pump$/] }, { readings: awake, limits: laterLimits }, ['info Board', 'limit_rpm Board;Pump min']],
  ];
  const named = (line) => {
    const [, family, hardware, sensor, limit, value] =
      /^rigwatch_(?:sensor_)?(\w+)\{hardware="([^"]*)"(?:,sensor="([^"]*)")?(?:,unit="[^"]*")?(?:,limit="([^"]*)")?[^}]*\} (\S+)$/.exec(line);
    return [family, [hardware, sensor].filter(Boolean).join(';'), limit ?? (family === 'hardware_suspended' ? value : null)]
      .filter(Boolean).join(' ').replace(/^hardware_/, '');
  };
  for (const [patterns, scrape, expected] of cases) {
    const filter = new SensorFilter(patterns);
    const select = filter.selection(parseSensorMetadata(detailsText));
    const exposition = createExposition(detailsText, { filter });
    const text = await exposition.render({ success: true, durationSeconds: 0.001, ...scrape, readings: select(scrape.readings) });
    assert.equal(promtoolComplaints(text), '');
    const names = sampleLines(text).filter((line) => !line.startsWith('rigwatch_scrape_')).map(named);
    assert.deepEqual(names.sort(), [...expected].sort(), JSON.stringify(patterns, (key, value) => (value instanceof RegExp ? String(value) : value)));
  }
});
