'use strict';
// The exporter under clients that pipeline and never read: the server (our
// Linux provider on the largest fixture tree, as the scrape row) in one
// process, the clients in another, so that the clients' own buffers stay
// out of the figure. Each client writes 100 GET /metrics every 10 ms
// without reading an answer, and connects again whenever the server has
// closed it. The figure is how far the server's RSS rose during the run
// above its RSS before (after a full collection), sampled every 50 ms: 200
// clients, 50, and 200 over TLS. Each row also keeps the growth left at the
// end, after another full collection.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { root, buildDir } = require('../../test/js/helpers/child');
const { makeCertificates } = require('../../test/js/helpers/certificates');
const { runProbe } = require('./probes');
const { summary } = require('./stats');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');

const kFigure = 'RSS peak growth under pipelining non-readers';
const kMaxGrowthMb = 150;
// clients: how many; tls: over TLS, whose row is reported without a target.
const kSetups = [
  { clients: 200, tls: false },
  { clients: 50, tls: false },
  { clients: 200, tls: true },
];

const children = require.resolve('../children/pipelining');

// A certificate for 127.0.0.1 from a CA made for the run, and a web
// configuration that serves with it.
function tlsFilesIn(folder) {
  fs.mkdirSync(folder, { recursive: true });
  makeCertificates(folder);
  const webConfig = path.join(folder, 'web.yml');
  fs.writeFileSync(webConfig, 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n');
  return { webConfig, ca: path.join(folder, 'ca.crt') };
}

function missing(setup) {
  if (!fs.existsSync(linuxProvider)) return 'not measured: no Linux provider in this build';
  if (setup.tls && spawnSync('openssl', ['version'], { stdio: 'ignore' }).error) {
    return 'not measured: no openssl (Debian package openssl) for the TLS certificate';
  }
  return null;
}

async function pipeliningRow(config, setup, scratch) {
  const row = {
    figure: kFigure,
    setup: `${setup.clients} clients${setup.tls ? ' over TLS' : ''}, GET /metrics pipelined, never read, ${config.seconds} s; Linux provider on intel-workstation`,
    unit: 'MB',
    value: null,
    floor: null,
    ratio: null,
    target: setup.tls ? { text: 'none (reported)', holds: null } : { text: `growth < ${kMaxGrowthMb} MB`, holds: null },
  };
  const note = missing(setup);
  if (note) return { ...row, note };
  const tlsFiles = setup.tls ? tlsFilesIn(path.join(scratch, 'pipelining-tls')) : null;
  const mb = (bytes) => bytes / (1024 * 1024);
  const peakGrowth = [];
  const endGrowth = [];
  for (let run = 0; run < config.runs; run++) {
    const { result } = await runProbe(children, 'rssUnderNonReaders', {
      args: { config, count: setup.clients, tls: setup.tls, tlsFiles },
      library: linuxProvider,
      env: { RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc') },
      nodeArgs: ['--expose-gc'],
    });
    peakGrowth.push(mb(result.peakGrowth));
    endGrowth.push(mb(result.endGrowth));
  }
  const value = summary(peakGrowth);
  return {
    ...row,
    value,
    target: { ...row.target, holds: setup.tls ? null : value.max < kMaxGrowthMb },
    endGrowth: summary(endGrowth),
  };
}

/**
 * @param {{runs: number, seconds: number, warmup: number}} config
 * @param {string} scratch a folder for the TLS row's certificate
 * @param {(what: string) => void} step told of each row as it starts
 */
async function pipeliningRows(config, scratch, step) {
  const rows = [];
  for (const setup of kSetups) {
    step(`${setup.clients} pipelining non-readers${setup.tls ? ' over TLS' : ''}, ${config.runs} x ${config.seconds} s`);
    rows.push(await pipeliningRow(config, setup, scratch));
  }
  return rows;
}

module.exports = { pipeliningRows };
