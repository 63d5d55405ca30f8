'use strict';
// Run by the install in a child process of its own: does the prebuild in the
// folder given load in this node, on this system? With the Linux provider
// beside the addon, the addon's init loads the provider from a scratch
// working directory, over empty sysfs and procfs roots, so the check reads
// no sensor of the machine. Exits 0 when everything loaded; otherwise 1,
// with the reason on stderr.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

async function check(prebuild) {
  const { rigwatch } = require(path.join(prebuild, 'addon.node'));
  const monitor = new rigwatch();
  const provider = path.join(prebuild, 'lib', 'Corvane64.dll');
  if (!fs.existsSync(provider)) return;

  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-prebuild-check-'));
  try {
    fs.mkdirSync(path.join(scratch, 'lib'));
    fs.copyFileSync(provider, path.join(scratch, 'lib', 'Corvane64.dll'));
    process.chdir(scratch);
    process.env.RIGWATCH_SYSFS_ROOT = scratch;
    process.env.RIGWATCH_PROCFS_ROOT = scratch;
    if (!(await monitor.init(0))) throw new Error(`the addon's init did not load ${provider}`);
    monitor.deInit();
  } finally {
    process.chdir(os.tmpdir());
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

check(process.argv[2]).then(
  () => process.exit(0),
  (error) => {
    process.stderr.write(`${String(error.message).split('\n')[0]}\n`);
    process.exit(1);
  },
);
