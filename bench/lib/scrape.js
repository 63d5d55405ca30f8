'use strict';
// The exporter's figure: one /metrics scrape over loopback (gzip off)
// against status() alone, both in one node process over our Linux provider
// on the largest fixture tree, a real machine's. Rounds alternate a block
// of scrapes and a block of plain status() calls, each awaited one after
// the other, so a busy machine slows both sides of the ratio alike.
const fs = require('node:fs');
const path = require('node:path');
const { root, buildDir } = require('../../test/js/helpers/child');
const { runProbe } = require('./probes');
const { summary, pairedRatio } = require('./stats');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');

const children = require.resolve('../children/scrape');

/**
 * @param {{rounds: number, warmup: number, calls: number}} config
 */
async function scrapeRow(config) {
  const setup = 'GET /metrics over loopback, gzip off, kept-alive socket; Linux provider on intel-workstation';
  const target = { text: '<= 1.3 x floor', holds: null };
  const row = { figure: 'exporter scrape', setup, unit: 'us', value: null, floor: null, ratio: null, target };
  if (!fs.existsSync(linuxProvider)) return { ...row, note: 'not measured: no Linux provider in this build' };
  const { result } = await runProbe(children, 'scrapeAgainstStatus', {
    args: config,
    library: linuxProvider,
    env: { RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc') },
  });
  const { scrape, status, bytes } = result;
  const value = summary(scrape);
  const floor = summary(status);
  const ratio = pairedRatio(value, floor);
  return {
    ...row,
    setup: `${setup}, ${bytes} bytes`,
    value,
    floor: { what: 'status() alone, same process and tree', ...floor },
    ratio,
    target: { ...target, holds: ratio <= 1.3 },
  };
}

module.exports = { scrapeRow };
