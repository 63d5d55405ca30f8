'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { formatReading } = require('../../lib-js/reading_format');
const { parseSensorMetadata, unitForKey, hasHardwareSensors } = require('../../lib-js/sensor_metadata');
const { renderSnapshot } = require('../../lib-js/cli/table');
const { TerminalView } = require('../../lib-js/cli/terminal_view');
const { sleepingGpuName, sleepingGpuDetails } = require('./helpers/sleeping_gpu');
const { kReadingCases } = require('./helpers/reading_cases');

// One item with a sensor for each case of the shared table, as its details
// and its snapshot give them.
function caseItem() {
  const sensors = kReadingCases.map(([, unit], i) => ({ label: `s${i}`, key: `s${i}`, category: 8, unit }));
  const readings = Object.fromEntries(kReadingCases.map(([value], i) => [`s${i}`, value]));
  return { metadata: parseSensorMetadata(JSON.stringify({ hardware: [{ name: 'cases', sensors }] })), snapshot: { cases: readings } };
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

test('readings are rounded per unit, alike in the table and the terminal view', () => {
  for (const [value, unit, expected] of kReadingCases) {
    const shown = formatReading(value, unit);
    assert.equal([shown.value, shown.unit].filter(Boolean).join(' '), expected, `${value} ${unit}`);
  }

  const { metadata, snapshot } = caseItem();
  const table = renderSnapshot(snapshot, metadata).split('\n');
  let frame = [];
  const screen = { size: { width: 80, height: kReadingCases.length + 8 }, readsKeys: false, open() {}, close() {}, draw: (lines) => { frame = lines; } };
  new TerminalView({ screen, metadata, intervalSeconds: 1 }).showSnapshot({ takenAt: 0, readings: snapshot });
  kReadingCases.forEach(([value, unit, expected], i) => {
    const [number, ...unitWords] = expected.split(' ');
    const shownUnit = unitWords.length ? ` +${escapeRegExp(unitWords.join(' '))}` : '';
    assert.ok(table.some((line) => new RegExp(`^  s${i} +${escapeRegExp(expected)}$`).test(line)), `${value} ${unit} in\n${table.join('\n')}`);
    // Value, unit, then the lowest and highest so far, which are the value.
    const extremes = value === null ? '' : ` +${escapeRegExp(number)} +${escapeRegExp(number)}`;
    const row = new RegExp(`│ s${i} +${escapeRegExp(number)}${shownUnit}${extremes} +│`);
    assert.ok(frame.some((line) => row.test(line)), `${value} ${unit} in\n${frame.join('\n')}`);
  });
});

test('the values of one unit line up in a column', () => {
  const metadata = parseSensorMetadata(JSON.stringify({
    hardware: [{ name: 'memory', sensors: ['Available', 'Total'].map((key) => ({ label: key, key, category: 8, unit: 'GiB' })) }],
  }));
  assert.equal(renderSnapshot({ memory: { Available: 21.64, Total: 23.537 } }, metadata), 'memory\n  Available  21.640 GiB\n  Total      23.537 GiB\n');
});

const details = JSON.stringify({
  provider: { name: 'rigwatch-linux', version: '0.1.0' },
  hardware: [
    {
      name: 'nct6775-isa-0290',
      model: 'nct6798',
      sensors: [
        { label: 'CPU Fan', key: 'Fan CPU Fan', category: 3, unit: 'RPM' },
        { label: 'cpu fan', key: 'cpu fan', category: 3, unit: 'RPM' },
        { label: 'Vcore', key: 'Vcore', category: 1, unit: 'V' },
        // Without a key, or with one that is not a text: keyed by the label.
        { label: 'CPU Vcore', category: 1, unit: 'V' },
        { label: 'VIN1', key: 7, category: 1, unit: 'V' },
        { label: 'Intrusion', key: 'Intrusion', category: 8, unit: 'Yes/No' },
        { label: 'broken', key: 'broken' },
      ],
    },
    { name: 'dup', sensors: [{ label: 'T', key: 'T', category: 2, unit: 'K' }] },
    { name: 'dup', sensors: [{ label: 'T', key: 'T', category: 2, unit: '°C' }] },
    { model: 'no name' },
  ],
});

test('units follow the snapshot keys the details give, else the labels', () => {
  const metadata = parseSensorMetadata(details);
  const chip = metadata.get('nct6775-isa-0290');
  assert.equal(chip.model, 'nct6798');
  const cases = [
    ['Fan CPU Fan', 'RPM'],
    // The key stands, not the label.
    ['CPU Fan', ''],
    ['cpu fan', 'RPM'],
    ['CPU Vcore', 'V'],
    ['VIN1', 'V'],
    ['Vcore', 'V'],
    ['broken', ''],
    ['absent', ''],
  ];
  for (const [key, unit] of cases) assert.equal(unitForKey(chip, key), unit, key);
  // Of two items with one name the snapshot keeps the later one.
  assert.equal(unitForKey(metadata.get('dup'), 'T'), '°C');
  assert.equal(unitForKey(undefined, 'T'), '');
  assert.deepEqual([...metadata.keys()], ['nct6775-isa-0290', 'dup']);
});

test('details texts that are not our providers JSON give no metadata', () => {
  for (const text of ['', 'Corvane sensor library 4.2', 'null', '[1,2]', '{"hardware":{}}', '"x"']) {
    assert.equal(parseSensorMetadata(text).size, 0, text);
  }
});

test('a machine has hardware sensors when its details list a voltage, temperature, fan, current or power', () => {
  const sensor = (category, unit) => ({ label: `s${category}`, key: `s${category}`, category, unit });
  // A virtual machine's items: the cpu's loads and clocks, the memory's amounts.
  const cpu = { name: 'cpu', sensors: [sensor(7, '%'), sensor(6, 'MHz')] };
  const memory = { name: 'memory', sensors: [sensor(8, 'GiB'), sensor(7, '%')] };
  const machine = (...items) => JSON.stringify({ provider: { name: 'rigwatch-linux' }, hardware: items });
  const cases = [
    [machine(cpu, memory), false],
    [machine(), false],
    [machine(cpu, memory, { name: 'thermal', sensors: [] }), false],
    [machine(cpu, memory, { name: 'acpitz-acpi-0', sensors: [sensor(2, '°C')] }), true],
    ...[[1, 'V'], [3, 'RPM'], [4, 'A'], [5, 'W']].map(([category, unit]) => [machine(memory, { name: 'BAT0', sensors: [sensor(category, unit)] }), true]),
    // Texts that say nothing of the machine: not our providers' JSON, or an
    // item without a sensors list, as another library's details may be.
    ...['', 'Corvane sensor library 4.2', 'null', '[1,2]', '{}', '{"hardware":{}}', '"x"'].map((text) => [text, null]),
    [null, null],
    [JSON.stringify({ hardware: [{ name: 'CPU', readings: [{ category: 2 }] }] }), null],
    [JSON.stringify({ hardware: [cpu, null] }), null],
  ];
  for (const [text, expected] of cases) assert.equal(hasHardwareSensors(text), expected, text);
});

const snapshot = {
  'nct6775-isa-0290': { 'Fan CPU Fan': 1201.4, Vcore: 1.2244, Intrusion: 'No', 'cpu fan': null },
  'coretemp-isa-0000': { 'Core 10': 41, 'Core 2': 40, 'Package id 0': 45.25 },
  battery: null,
};

test('plain tables: listed items and keys in the details order, then the rest in natural order', () => {
  const text = renderSnapshot(snapshot, parseSensorMetadata(details));
  assert.equal(
    text,
    [
      'nct6775-isa-0290 (nct6798)',
      '  Fan CPU Fan   1201 RPM',
      '  cpu fan        n/a',
      '  Vcore        1.224 V',
      '  Intrusion       No',
      '',
      'battery',
      '  (no readings)',
      '',
      'coretemp-isa-0000',
      '  Core 2           40',
      '  Core 10          41',
      '  Package id 0  45.25',
      '',
    ].join('\n'),
  );
});

test('box tables frame each item; colour only when asked', () => {
  const metadata = parseSensorMetadata(details);
  const boxed = renderSnapshot({ 'nct6775-isa-0290': snapshot['nct6775-isa-0290'], battery: null }, metadata, { box: true });
  assert.equal(
    boxed,
    [
      // The long title widens the label column.
      '┌────────────────────────────┐',
      '│ nct6775-isa-0290 (nct6798) │',
      '├──────────────┬───────┬─────┤',
      '│ Fan CPU Fan  │  1201 │ RPM │',
      '│ cpu fan      │   n/a │     │',
      '│ Vcore        │ 1.224 │ V   │',
      '│ Intrusion    │    No │     │',
      '└──────────────┴───────┴─────┘',
      '',
      '┌───────────────┐',
      '│ battery       │',
      '├───────────────┤',
      '│ (no readings) │',
      '└───────────────┘',
      '',
    ].join('\n'),
  );
  assert.doesNotMatch(boxed, /\x1b/);
  const coloured = renderSnapshot(snapshot, metadata, { box: true, colour: true });
  assert.match(coloured, /\x1b\[1mnct6775-isa-0290 \(nct6798\)/);
  // Colour codes go around padded cells and leave the frame aligned.
  const tables = coloured.replace(/\x1b\[\d+m/g, '').trimEnd().split('\n\n');
  assert.equal(tables.length, 3);
  for (const table of tables) {
    assert.equal(new Set(table.split('\n').map((line) => [...line].length)).size, 1, table);
  }
});

test('without metadata values stand alone; control bytes are shown escaped', () => {
  const text = renderSnapshot({ 'evil\x1b[2J': { 'tab\there': 2.5, 'x\x7f': 'Yes' } }, new Map(), { box: true });
  assert.doesNotMatch(text, /[\x00-\x08\x0b-\x1f\x7f]/);
  assert.match(text, /evil\\x1b\[2J/);
  assert.match(text, /│ tab\\x09here │ 2\.5 │\n/);
});

test('a snapshot without hardware says so', () => {
  for (const empty of [null, {}]) {
    assert.equal(renderSnapshot(empty, new Map()), 'The sensor library reports no hardware.\n');
  }
});

test('an item whose device sleeps says asleep, in the tables and the terminal view, and nothing of before', () => {
  const gpu = sleepingGpuName;
  const metadata = parseSensorMetadata(JSON.stringify({
    hardware: [
      sleepingGpuDetails,
    ],
  }));
  const asleep = { [gpu]: { Suspended: 'Yes' } };
  assert.equal(renderSnapshot(asleep, metadata), `${gpu}\n  (asleep)\n`);
  assert.match(renderSnapshot(asleep, metadata, { box: true }), /\n│ \(asleep\) +│\n/);
  // Awake, the power state is no row of its own.
  assert.equal(renderSnapshot({ [gpu]: { edge: 45, Suspended: 'No' } }, metadata), `${gpu}\n  edge  45.0 °C\n`);

  let lines = [];
  const screen = { size: { width: 60, height: 12 }, readsKeys: false, open() {}, close() {}, draw: (frame) => { lines = frame; } };
  const view = new TerminalView({ screen, metadata, intervalSeconds: 1 });
  view.showSnapshot({ takenAt: 0, readings: { [gpu]: { edge: 45 } } });
  assert.ok(lines.some((line) => /edge +45\.0 °C/.test(line)), lines.join('\n'));
  view.showSnapshot({ takenAt: 1000, readings: asleep });
  assert.ok(lines.some((line) => /│ \(asleep\) +│/.test(line)), lines.join('\n'));
  assert.ok(!lines.some((line) => /edge|45\.0|Suspended/.test(line)), lines.join('\n'));
});
