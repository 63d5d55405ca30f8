'use strict';
// One hardware item of the terminal view as a box: its name on the top
// border, then a line per sensor with its value and unit, and the lowest and
// highest value seen. Drawn at whatever width its column has: a wider column
// gives the labels room, a narrower one cuts them short first.
const { displayWidth, padEnd, padStart, truncate } = require('./text_width');

const kHeadings = { value: 'Value', min: 'Min', max: 'Max' };
const kMinLabelWidth = 3;
// A long model name in the title does not widen the box past this; a wider
// column shows more of it.
const kTitleBoxWidthCap = 44;
const kCellGap = '  ';

/** Plain painting: the text as it is. */
const plainPaint = { title: String, dim: String, value: String, level: String };

/**
 * @typedef {object} BoxRow every text printable already
 * @property {string} label
 * @property {string} value
 * @property {string} unit '' when none
 * @property {string} min '' when none
 * @property {string} max
 * @property {boolean} missing the value is n/a
 * @property {'max'|'crit'|null} [level] the limit the value has reached
 */

function widest(rows, field, floor = 0) {
  return Math.max(floor, ...rows.map((row) => displayWidth(row[field])));
}

/**
 * @param {{title: string, rows: BoxRow[], empty?: string}} item `empty`: what
 *   a box without rows says instead
 * @param {{title(t: string): string, dim(t: string): string, value(t: string): string,
 *          level(t: string, level: string|null): string}} [paint]
 * @returns {import('./terminal_layout').LayoutItem}
 */
function sensorBox({ title, rows, empty = '(no readings)' }, paint = plainPaint) {
  const unitWidth = widest(rows, 'unit');
  const numberWidth = widest(rows, 'value');
  const valueWidth = Math.max(kHeadings.value.length, numberWidth + (unitWidth ? 1 + unitWidth : 0));
  const minWidth = widest(rows, 'min', kHeadings.min.length);
  const maxWidth = widest(rows, 'max', kHeadings.max.length);
  const figuresWidth = valueWidth + minWidth + maxWidth + 2 * kCellGap.length;
  const labelWidth = widest(rows, 'label', rows.length === 0 ? displayWidth(empty) : 1);
  // A border and a space on each side of the content.
  const rowsBoxWidth = labelWidth + kCellGap.length + figuresWidth + 4;
  // '┌ title ─┐'
  const titleBoxWidth = displayWidth(title) + 5;

  function valueCell(row, brush) {
    const number = padStart(row.value, numberWidth);
    const shown = row.missing ? brush.dim(number) : row.level ? brush.level(number, row.level) : brush.value(number);
    const unit = unitWidth ? ` ${brush.dim(padEnd(row.unit, unitWidth))}` : '';
    return ' '.repeat(valueWidth - numberWidth - (unitWidth ? 1 + unitWidth : 0)) + shown + unit;
  }

  function draw(width, brush) {
    const labels = Math.max(kMinLabelWidth, width - 4 - kCellGap.length - figuresWidth);
    const fitted = truncate(title, width - 5);
    const lines = [`┌ ${brush.title(fitted)} ${'─'.repeat(Math.max(1, width - 4 - displayWidth(fitted)))}┐`];
    if (rows.length === 0) {
      lines.push(`│ ${brush.dim(padEnd(truncate(empty, width - 4), width - 4))} │`);
    } else {
      const headings = [
        padStart(kHeadings.value, valueWidth),
        padStart(kHeadings.min, minWidth),
        padStart(kHeadings.max, maxWidth),
      ].join(kCellGap);
      lines.push(`│ ${' '.repeat(labels)}${kCellGap}${brush.dim(headings)} │`);
      for (const row of rows) {
        const cells = [
          valueCell(row, brush),
          brush.value(padStart(row.min, minWidth)),
          brush.value(padStart(row.max, maxWidth)),
        ];
        lines.push(`│ ${padEnd(truncate(row.label, labels), labels)}${kCellGap}${cells.join(kCellGap)} │`);
      }
    }
    lines.push(`└${'─'.repeat(width - 2)}┘`);
    return lines;
  }

  // Narrower than the figures need, the lines are cut at the edge, which
  // only plain text can be.
  const narrowest = kMinLabelWidth + 4 + (rows.length === 0 ? 0 : kCellGap.length + figuresWidth);
  function render(width) {
    if (width >= narrowest) return draw(width, paint);
    return draw(narrowest, plainPaint).map((line) => padEnd(truncate(line, width), width));
  }

  // Top and bottom border, and the headings above the sensors.
  const height = rows.length === 0 ? 3 : rows.length + 3;
  return { width: Math.max(rowsBoxWidth, Math.min(titleBoxWidth, kTitleBoxWidthCap)), height, render };
}

module.exports = { sensorBox, plainPaint };
