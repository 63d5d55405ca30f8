'use strict';
// The docs' samples of the command's own output: its tables, piped, in
// docs/command.md, and the snapshot text of --json in docs/api.md, over the
// thinkpad-laptop fixture tree, with no sensors configuration of this
// machine's to change them. Needs the Linux provider.
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { replaceDocBlock } = require('./doc_block');

const root = path.resolve(__dirname, '..', '..');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'thinkpad-laptop');
const kTablesMarker = '<!-- the tables: made by node scripts/screenshots.js command -->';
const kSnapshotMarker = '<!-- the snapshot: made by node scripts/screenshots.js command -->';
const kSamples = [
  { page: 'command.md', marker: kTablesMarker, args: [] },
  { page: 'api.md', marker: kSnapshotMarker, args: ['--json'] },
];

function commandOutput(args) {
  const env = {
    ...process.env,
    RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'),
    RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc'),
    RIGWATCH_SENSORS_CONFIG: 'none',
  };
  return execFileSync(process.execPath, [path.join(root, 'bin', 'rigwatch.js'), ...args], { env, encoding: 'utf8' });
}

/** @param {string} docs the folder of the pages whose blocks of the command's output are replaced */
function shootCommand(docs) {
  for (const { page, marker, args } of kSamples) {
    replaceDocBlock(path.join(docs, page), marker, commandOutput(args).trimEnd().split('\n'));
  }
}

module.exports = { shootCommand, kTablesMarker, kSnapshotMarker };
