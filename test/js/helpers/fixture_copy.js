'use strict';
// A copy of a fixture tree that a test may write to; with `cpus`, as a
// machine of that many CPUs: /proc/stat, /proc/cpuinfo and each CPU's
// cpufreq rewritten for them, every one at its own clock and load.
// Or a copy with its sensors taken away, as a virtual machine.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./child');

function withCpus(directory, count) {
  const proc = path.join(directory, 'proc');
  const cpus = path.join(directory, 'sys', 'devices', 'system', 'cpu');
  const cpuIds = Array.from({ length: count }, (_, cpu) => cpu);

  const counters = cpuIds.map((cpu) => {
    const busy = 1000 + ((cpu * 37) % 100) * 90;
    return [busy, 10, Math.round(busy / 3), 10000 - busy, 5, 0, 3, 0, 0, 0];
  });
  const total = counters[0].map((_, i) => counters.reduce((sum, fields) => sum + fields[i], 0));
  const stat = fs.readFileSync(path.join(proc, 'stat'), 'utf8').split('\n').filter((line) => !/^cpu/.test(line));
  const cpuLines = [`cpu  ${total.join(' ')}`, ...counters.map((fields, cpu) => `cpu${cpu} ${fields.join(' ')}`)];
  fs.writeFileSync(path.join(proc, 'stat'), [...cpuLines, ...stat].join('\n'));

  const khz = (cpu) => 1200000 + ((cpu * 53) % 64) * 40000;
  const [firstProcessor] = fs.readFileSync(path.join(proc, 'cpuinfo'), 'utf8').split(/\n\n/);
  const processors = cpuIds.map((cpu) =>
    firstProcessor
      .replace(/^processor\t: \d+$/m, `processor\t: ${cpu}`)
      .replace(/^cpu MHz\t\t: .*$/m, `cpu MHz\t\t: ${(khz(cpu) / 1000).toFixed(3)}`)
      .replace(/^core id\t\t: \d+$/m, `core id\t\t: ${cpu}`),
  );
  fs.writeFileSync(path.join(proc, 'cpuinfo'), `${processors.join('\n\n')}\n`);

  fs.mkdirSync(cpus, { recursive: true });
  fs.writeFileSync(path.join(cpus, 'online'), `0-${count - 1}\n`);
  for (const cpu of cpuIds) {
    fs.mkdirSync(path.join(cpus, `cpu${cpu}`, 'cpufreq'), { recursive: true });
    fs.writeFileSync(path.join(cpus, `cpu${cpu}`, 'cpufreq', 'scaling_cur_freq'), `${khz(cpu)}\n`);
  }
}

/**
 * @param {string} fixture the name of a tree under test/fixtures/linux
 * @param {{cpus?: number}} [options] how many CPUs, if not the tree's own
 * @returns {{directory: string, env: object, remove(): void}}
 */
function fixtureCopy(fixture, { cpus } = {}) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-fixture-'));
  fs.cpSync(path.join(root, 'test', 'fixtures', 'linux', fixture), directory, { recursive: true, verbatimSymlinks: true });
  if (cpus) withCpus(directory, cpus);
  return {
    directory,
    env: { RIGWATCH_SYSFS_ROOT: path.join(directory, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(directory, 'proc') },
    remove: () => fs.rmSync(directory, { recursive: true, force: true }),
  };
}

/**
 * The thinkpad-laptop tree as a virtual machine shows itself: a CPU and
 * memory in procfs, and sys/class/hwmon and sys/class/thermal there but
 * empty, with no power supply.
 * @returns {{directory: string, env: object, remove(): void}} as fixtureCopy's
 */
function emptyMachineCopy() {
  const copy = fixtureCopy('thinkpad-laptop');
  const classes = path.join(copy.directory, 'sys', 'class');
  for (const name of ['hwmon', 'thermal', 'power_supply']) fs.rmSync(path.join(classes, name), { recursive: true, force: true });
  for (const name of ['hwmon', 'thermal']) fs.mkdirSync(path.join(classes, name));
  return copy;
}

module.exports = { fixtureCopy, emptyMachineCopy, withCpus };
