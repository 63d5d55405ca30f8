'use strict';
// The whole /metrics text of `rigwatch serve` on a fixture machine, read
// with its own lm-sensors configuration where it has one, with
// what changes from run to run masked: the scrape's duration, and the
// folders the fixture lies in. Kept beside each machine as
// expected-metrics.txt; scripts/update-golden-expositions.js writes them
// anew, test/js/golden_exposition.test.js compares.
const path = require('node:path');
const { withServe, request } = require('./serve');
const { fixtureEnv, ownSensorsConfig, fixturesDir } = require('./fixture_env');

const goldenFile = (machine) => path.join(fixturesDir, machine, 'expected-metrics.txt');

/** @returns {Promise<string>} the masked exposition */
async function maskedExposition(machine) {
  const env = fixtureEnv(machine, { sensorsConfig: ownSensorsConfig(machine) });
  let text = null;
  // With no history the dashboard reads nothing, so the scrape is the
  // server's first snapshot, whose CPU loads cover the time since boot;
  // beside the dashboard's first read it would be one or the other.
  const output = await withServe(['--history', '0'], { env }, async ({ port }) => {
    const scrape = await request(port, '/metrics');
    if (scrape.status !== 200) throw new Error(`${machine}: /metrics answered ${scrape.status}`);
    text = scrape.body.toString();
  });
  if (output.code !== 0 || text === null) throw new Error(`${machine}: serve exited ${output.code}: ${output.stderr}`);
  return text
    .replace(/^(rigwatch_scrape_duration_seconds) \S+$/m, '$1 {duration}')
    .replaceAll(env.RIGWATCH_PROCFS_ROOT, '{procfs}')
    .replaceAll(fixturesDir, '{fixtures}');
}

module.exports = { maskedExposition, goldenFile };
