'use strict';
// Renders a snapshot as one table per hardware item: label, value, unit.
// Box drawing and colour are for terminals; plain text aligns with spaces so
// that it stays readable in files and pipes.
const { formatReading } = require('../reading_format');
const { unitForKey, isAsleep, faultedKeys } = require('../sensor_metadata');
const { displayOrder } = require('../display_order');
const { limitLevel, alarmLevel, paintLevel } = require('../limit_level');
const { printable, displayWidth: width, padEnd, padStart } = require('./text_width');

// What a reading without a value because of its channel's fault shows.
const kFaultText = 'fault';

const plainPaint = { title: (t) => t, unit: (t) => t, missing: (t) => t, level: (t) => t };
const colourPaint = {
  title: (t) => `\x1b[1m${t}\x1b[22m`,
  unit: (t) => `\x1b[2m${t}\x1b[22m`,
  missing: (t) => `\x1b[2m${t}\x1b[22m`,
  level: paintLevel,
};

// One row per reading, in display order; `key` and `readingUnit` (the unit
// the details give, which a Yes/No reading does not show) for callers that
// add columns of their own, and `level`, the limit the value has reached
// (of `limits`, the item's from parseSensorLimits), or crit for an alarm
// that is on. A reading whose channel's fault is on says "fault" where its
// value would be, in the fault's red. An item that sleeps has
// none: its one reading says so, and emptyText shows it.
function itemRows(readings, item, limits) {
  if (readings === null || typeof readings !== 'object' || isAsleep(item, readings)) return [];
  const faulted = new Set(faultedKeys(item, readings));
  return displayOrder([...Object.keys(readings), ...faulted], item ? item.units.keys() : [])
    .filter((key) => key !== item?.suspendedKey)
    .map((key) => {
      if (faulted.has(key)) {
        return { key, readingUnit: unitForKey(item, key), label: printable(key), value: kFaultText, unit: '', missing: false, level: 'crit' };
      }
      const readingUnit = unitForKey(item, key);
      const { value, unit } = formatReading(readings[key], readingUnit);
      const level = alarmLevel(key, readings[key]) ?? limitLevel(readings[key], Object.fromEntries(limits?.get(key)?.limits ?? []));
      return { key, readingUnit, label: printable(key), value: printable(value), unit: printable(unit), missing: value === 'n/a', level };
    });
}

// What an item without rows shows: a device left unread while it sleeps is
// not one whose sensors gave nothing.
function emptyText(readings, item) {
  return isAsleep(item, readings) ? '(asleep)' : '(no readings)';
}

function itemTitle(name, item) {
  const model = item && item.model && item.model !== name ? ` (${item.model})` : '';
  return printable(name + model);
}

function plainTable(title, rows, paint, empty) {
  const lines = [paint.title(title)];
  if (rows.length === 0) lines.push(`  ${empty}`);
  const labelWidth = Math.max(0, ...rows.map((row) => width(row.label)));
  const valueWidth = Math.max(0, ...rows.map((row) => width(row.value)));
  for (const row of rows) {
    const value = padStart(row.value, valueWidth);
    const line = `  ${padEnd(row.label, labelWidth)}  ${row.missing ? paint.missing(value) : paint.level(value, row.level)}`;
    lines.push(row.unit ? `${line} ${paint.unit(row.unit)}` : line);
  }
  return lines.join('\n');
}

function boxTable(title, rows, paint, empty) {
  const column = (columnWidth, cell) => ({ width: columnWidth, cell });
  const widest = (field) => Math.max(...rows.map((row) => width(row[field])));
  let columns;
  if (rows.length === 0) {
    rows = [{ label: empty }];
    columns = [column(widest('label'), (row) => padEnd(row.label, columns[0].width))];
  } else {
    columns = [
      column(widest('label'), (row) => padEnd(row.label, columns[0].width)),
      column(widest('value'), (row) => (row.missing ? paint.missing(padStart(row.value, columns[1].width)) : paint.level(padStart(row.value, columns[1].width), row.level))),
    ];
    // Values without metadata have no unit; an empty unit column is left out.
    if (rows.some((row) => row.unit)) {
      columns.push(column(widest('unit'), (row) => paint.unit(padEnd(row.unit, columns[2].width))));
    }
  }
  // A long title widens the label column, keeping values next to their units.
  const inner = () => columns.reduce((sum, { width: columnWidth }) => sum + columnWidth, 0) + 3 * (columns.length - 1);
  columns[0].width += Math.max(0, width(title) - inner());
  const rule = (left, middle, right) => left + columns.map(({ width: columnWidth }) => '─'.repeat(columnWidth + 2)).join(middle) + right;
  const lines = [`┌${'─'.repeat(inner() + 2)}┐`, `│ ${paint.title(padEnd(title, inner()))} │`, rule('├', '┬', '┤')];
  for (const row of rows) lines.push(`│ ${columns.map(({ cell }) => cell(row)).join(' │ ')} │`);
  lines.push(rule('└', '┴', '┘'));
  return lines.join('\n');
}

/**
 * @param {object|null} snapshot the parsed status() text
 * @param {Map} metadata from parseSensorMetadata
 * @param {{box?: boolean, colour?: boolean, limits?: Map}} [style] `limits`
 *   from parseSensorLimits: with colour, a value at its max is amber, at its
 *   crit red
 * @returns {string} the tables, blank-line separated, ending in a newline
 */
function renderSnapshot(snapshot, metadata, { box = false, colour = false, limits = new Map() } = {}) {
  const names = snapshot !== null && typeof snapshot === 'object' ? Object.keys(snapshot) : [];
  if (names.length === 0) return 'The sensor library reports no hardware.\n';
  const paint = colour ? colourPaint : plainPaint;
  const table = box ? boxTable : plainTable;
  return displayOrder(names, metadata.keys())
    .map((name) => {
      const item = metadata.get(name);
      return table(itemTitle(name, item), itemRows(snapshot[name], item, limits.get(name)), paint, emptyText(snapshot[name], item));
    })
    .join('\n\n') + '\n';
}

module.exports = { renderSnapshot, itemRows, itemTitle, emptyText };
