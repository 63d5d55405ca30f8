'use strict';
// Writes each fixture machine's expected-metrics.txt anew from what
// `rigwatch serve` answers now (build first: npm test or scripts/build.js).
// Review the diff: it is the change every scraper sees.
//
//   RIGWATCH_BUILD_DIR=build node scripts/update-golden-expositions.js
const fs = require('node:fs');
const { maskedExposition, goldenFile } = require('../test/js/helpers/golden_exposition');
const { fixtureMachines } = require('../test/js/helpers/fixture_env');

(async () => {
  for (const machine of fixtureMachines()) {
    fs.writeFileSync(goldenFile(machine), await maskedExposition(machine));
    console.log(`wrote ${goldenFile(machine)}`);
  }
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
