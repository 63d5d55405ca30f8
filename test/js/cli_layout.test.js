'use strict';
// The terminal view's pieces that need no terminal: the column layout, the
// boxes and the widths they are measured in.
const test = require('node:test');
const assert = require('node:assert/strict');
const { layoutFrame } = require('../../lib-js/cli/terminal_layout');
const { sensorBox } = require('../../lib-js/cli/sensor_box');
const { displayWidth, truncate } = require('../../lib-js/cli/text_width');

// An item drawn as its letter, repeated to the width it is given.
function block(letter, width, height) {
  return { width, height, render: (columns) => Array(height).fill(letter.repeat(columns)) };
}
const fill = (letter, width) => letter.repeat(width);

test('items fill columns in order, down then across, as many as the width holds', () => {
  const three = () => [block('A', 3, 2), block('B', 3, 2), block('C', 3, 2)];
  const cases = [
    {
      name: 'side by side when the width holds them all',
      items: three(), width: 11, height: 5,
      lines: ['H', 'AAA BBB CCC', 'AAA BBB CCC'],
    },
    {
      name: 'two columns, the first one filled first',
      items: three(), width: 10, height: 8,
      lines: ['H', 'AAA CCC', 'AAA CCC', 'BBB', 'BBB'],
    },
    {
      name: 'one column on a narrow screen',
      items: three(), width: 5, height: 8,
      lines: ['H', 'AAA', 'AAA', 'BBB', 'BBB', 'CCC', 'CCC'],
    },
    {
      name: 'a column as wide as its widest item, the others drawn to it',
      items: [block('A', 2, 1), block('B', 4, 1), block('C', 3, 3)], width: 8, height: 5,
      lines: ['H', 'AAAA CCC', 'BBBB CCC', '     CCC'],
    },
    {
      name: 'an item wider than the screen drawn at the screen width',
      items: [block('A', 30, 1)], width: 6, height: 5,
      lines: ['H', 'AAAAAA'],
    },
    {
      name: 'shorter columns rather than fewer: four items of different heights',
      items: [block('A', 1, 4), block('B', 1, 1), block('C', 1, 1), block('D', 1, 2)], width: 3, height: 9,
      lines: ['H', 'A B', 'A C', 'A D', 'A D'],
    },
    { name: 'nothing to show', items: [], width: 10, height: 5, lines: ['H'] },
  ];
  for (const { name, items, width, height, lines } of cases) {
    const frame = layoutFrame({ header: ['H'], items, width, height });
    assert.deepEqual(frame.lines, lines, name);
    assert.equal(frame.hidden, 0, name);
  }
});

test('what does not fit scrolls, and the last line says how much is hidden and how to see it', () => {
  const items = () => ['A', 'B', 'C', 'D'].map((letter) => block(letter, 40, 3));
  const hint = '↑↓ scroll';
  const cases = [
    {
      name: 'from the top',
      scroll: 0,
      lines: ['H', fill('A', 40), fill('A', 40), fill('A', 40), fill('B', 40),
        '3 of 4 items not fully shown (3 below); ↑↓ scroll'],
      shown: 0,
    },
    {
      name: 'from the middle of an item',
      scroll: 4,
      lines: ['H', fill('B', 40), fill('B', 40), fill('C', 40), fill('C', 40),
        '4 of 4 items not fully shown (2 above, 2 below); ↑↓ scroll'],
      shown: 4,
    },
    {
      name: 'past the end: the last page',
      scroll: 99,
      lines: ['H', fill('C', 40), fill('D', 40), fill('D', 40), fill('D', 40),
        '3 of 4 items not fully shown (3 above); ↑↓ scroll'],
      shown: 8,
    },
    {
      name: 'above the top: the first page',
      scroll: -5,
      lines: ['H', fill('A', 40), fill('A', 40), fill('A', 40), fill('B', 40),
        '3 of 4 items not fully shown (3 below); ↑↓ scroll'],
      shown: 0,
    },
  ];
  for (const { name, scroll, lines, shown } of cases) {
    const frame = layoutFrame({ header: ['H'], items: items(), width: 60, height: 6, scroll, scrollHint: hint });
    assert.deepEqual(frame.lines, lines, name);
    assert.equal(frame.scroll, shown, name);
    assert.equal(frame.page, 4, name);
  }

  // However small the screen, the frame never passes its edges.
  for (const [width, height] of [[10, 3], [1, 1], [45, 2]]) {
    const frame = layoutFrame({ header: ['H', ''], items: items(), width, height, scrollHint: hint });
    assert.ok(frame.lines.length <= height, `${width}×${height}`);
    for (const line of frame.lines) assert.ok(displayWidth(line) <= width, `${width}×${height}: ${line}`);
  }
});

const rows = [
  { label: 'Package id 0', value: '56.0', unit: '°C', min: '52.0', max: '58.0', missing: false },
  { label: '温度センサー', value: '41.5', unit: '°C', min: '40.0', max: '41.5', missing: false },
  { label: 'Intrusion', value: 'No', unit: '', min: '', max: '', missing: false },
  { label: 'fan1', value: 'n/a', unit: '', min: '800', max: '2900', missing: true },
];

test('a sensor box: value, unit, minimum and maximum per sensor, at any width', () => {
  const box = sensorBox({ title: 'coretemp-isa-0000 (Intel(R) Core(TM) i5-8350U CPU @ 1.70GHz)', rows });
  assert.equal(box.height, rows.length + 3);
  assert.deepEqual(box.render(box.width), [
    '┌ coretemp-isa-0000 (Intel(R) Core(TM) i… ─┐',
    '│                        Value   Min   Max │',
    '│ Package id 0         56.0 °C  52.0  58.0 │',
    '│ 温度センサー         41.5 °C  40.0  41.5 │',
    '│ Intrusion              No                │',
    '│ fan1                  n/a      800  2900 │',
    '└──────────────────────────────────────────┘',
  ]);
  // Narrower: the labels and the title are cut first, the figures stay whole.
  assert.deepEqual(box.render(36).slice(0, 4), [
    '┌ coretemp-isa-0000 (Intel(R) Co… ─┐',
    '│                Value   Min   Max │',
    '│ Package id…  56.0 °C  52.0  58.0 │',
    '│ 温度センサ…  41.5 °C  40.0  41.5 │',
  ]);
  for (const width of [box.width, 60, 36, 20, 8]) {
    for (const line of box.render(width)) assert.equal(displayWidth(line), width, `${width}: ${line}`);
  }
  assert.deepEqual(sensorBox({ title: 'Quiet', rows: [] }).render(20), [
    '┌ Quiet ───────────┐',
    '│ (no readings)    │',
    '└──────────────────┘',
  ]);
});

test('widths are terminal columns, not characters', () => {
  const cases = [
    ['°C', 2],
    ['温度', 4],
    ['e\u0301', 1],
    ['\x1b[1mbold\x1b[22m', 4],
  ];
  for (const [text, columns] of cases) assert.equal(displayWidth(text), columns, JSON.stringify(text));
  assert.equal(truncate('Package id 0', 8), 'Package…');
  assert.equal(truncate('温度センサー', 5), '温度…');
  assert.equal(truncate('short', 8), 'short');
});
