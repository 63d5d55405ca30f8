'use strict';
// The page rounds readings as the command does: the command's module,
// loaded as the browser loads a plain script, gives the same text for every
// unit.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { formatReading } = require('../../lib-js/reading_format');

function pageFormatReading() {
  const scope = {};
  vm.runInNewContext(fs.readFileSync(path.join(__dirname, '..', '..', 'lib-js', 'reading_format.js'), 'utf8'), { globalThis: scope });
  return scope.rigwatchFormat.formatReading;
}

test('the page formats every reading as the command does', () => {
  const pageFormat = pageFormatReading();
  const units = ['°C', 'V', 'A', 'W', 'RPM', 'MHz', '%', 'GiB', 'J', 'Yes/No', ''];
  const values = [0, -0, 45, 45.25, 12.2334, -3.14159, 0.0004567, 1e-7, 1234.5678, 99.95, 1e21, null, 'Yes', 'No'];
  for (const unit of units) {
    for (const value of values) {
      assert.deepEqual({ ...pageFormat(value, unit) }, formatReading(value, unit), `${value} ${unit}`);
    }
  }
});
