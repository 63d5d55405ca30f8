'use strict';
// The page rounds readings as the command does: the command's modules,
// loaded as the browser loads plain scripts (one after the other, in one
// global scope), give the same text for every unit.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { formatReading } = require('../../lib-js/reading_format');
const { kReadingCases } = require('./helpers/reading_cases');

function pageFormatReading() {
  const page = vm.createContext({});
  for (const file of ['units.js', 'reading_format.js']) {
    vm.runInContext(fs.readFileSync(path.join(__dirname, '..', '..', 'lib-js', file), 'utf8'), page, { filename: file });
  }
  return vm.runInContext('globalThis.rigwatchFormat.formatReading', page);
}

test('the page formats every reading as the command does', () => {
  const pageFormat = pageFormatReading();
  for (const [value, unit, expected] of kReadingCases) {
    const shown = pageFormat(value, unit);
    assert.equal([shown.value, shown.unit].filter(Boolean).join(' '), expected, `${value} ${unit}`);
  }
  const units = ['°C', 'V', 'A', 'W', 'RPM', 'MHz', '%', 'GiB', 'J', 'Yes/No', ''];
  const values = [0, -0, 45, 45.25, 12.2334, -3.14159, 0.0004567, 1e-7, 1234.5678, 99.95, 1e21, null, 'Yes', 'No'];
  for (const unit of units) {
    for (const value of values) {
      assert.deepEqual({ ...pageFormat(value, unit) }, formatReading(value, unit), `${value} ${unit}`);
    }
  }
});
