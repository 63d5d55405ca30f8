'use strict';
// Each fixture machine's whole /metrics text against the one kept beside
// it, so that a change to any metric shows in review as a change of that
// file. scripts/update-golden-expositions.js writes them anew. Linux only,
// by test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { maskedExposition, goldenFile } = require('./helpers/golden_exposition');
const { fixtureMachines } = require('./helpers/fixture_env');

test('every fixture machine\'s exposition is the one kept beside it', async () => {
  for (const machine of fixtureMachines()) {
    assert.equal(await maskedExposition(machine), fs.readFileSync(goldenFile(machine), 'utf8'),
      `${machine}: if the change is meant, run scripts/update-golden-expositions.js and review the diff`);
  }
});
