'use strict';
// A copy of a fixture tree whose readings move like a machine's during a
// build: idle, a burst of load that heats the chips and spins the fans up,
// then idle again. Screenshots are taken of it so that charts have curves
// to show; the files are rewritten as the kernel would update them.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { withCpus } = require('../../test/js/helpers/fixture_copy');

const root = path.resolve(__dirname, '..', '..');
const kUserHz = 100;

// Work load from 0 to 1 at `seconds` into a run of `totalSeconds`: idle for
// the first fifth, busy through the middle with some jitter, easing off.
function loadAt(seconds, totalSeconds) {
  const x = seconds / totalSeconds;
  const busy = x < 0.2 ? 0 : x < 0.3 ? (x - 0.2) / 0.1 : x < 0.75 ? 1 : x < 0.85 ? 1 - (x - 0.75) / 0.1 : 0;
  return Math.min(1, Math.max(0, 0.06 + 0.88 * busy + 0.05 * Math.sin(seconds * 1.7) + 0.03 * Math.sin(seconds * 4.1)));
}

// A reading that follows the load with the lag of a heat sink.
class Lagging {
  constructor(idle, busy, seconds) {
    Object.assign(this, { idle, busy, seconds, value: idle });
  }

  step(load, dt) {
    const target = this.idle + (this.busy - this.idle) * load;
    this.value += (target - this.value) * Math.min(1, dt / this.seconds);
    return this.value;
  }
}

// As the kernel's files change: a reader sees the old text or the new one,
// never a file cut short.
function writeFile(file, text) {
  fs.writeFileSync(`${file}.new`, text);
  fs.renameSync(`${file}.new`, file);
}

function replaceLine(file, pattern, replacement) {
  writeFile(file, fs.readFileSync(file, 'utf8').replace(pattern, replacement));
}

/**
 * The amd-desktop fixture, copied to a temporary directory.
 * @param {number} totalSeconds the length of the run the movement is shaped for
 * @param {{cpus?: number}} [options] how many CPUs, if not the tree's own
 */
function movingAmdDesktop(totalSeconds, { cpus } = {}) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-screenshot-'));
  fs.cpSync(path.join(root, 'test', 'fixtures', 'linux', 'amd-desktop'), directory, { recursive: true, verbatimSymlinks: true });
  if (cpus) {
    withCpus(directory, cpus);
    // A processor of that many cores, for the names the panels show.
    const info = path.join(directory, 'proc', 'cpuinfo');
    fs.writeFileSync(info, fs.readFileSync(info, 'utf8').replace(/^(model name\t: ).*$/gm, `$1AMD Ryzen Threadripper PRO ${cpus}-Core Processor`));
  }
  const cpufreq = (cpu) => path.join(directory, 'sys', 'devices', 'system', 'cpu', `cpu${cpu}`, 'cpufreq', 'scaling_cur_freq');
  const hwmon = (n, file) => path.join(directory, 'sys', 'class', 'hwmon', `hwmon${n}`, file);
  const stat = path.join(directory, 'proc', 'stat');
  const cpuinfo = path.join(directory, 'proc', 'cpuinfo');
  const meminfo = path.join(directory, 'proc', 'meminfo');

  const counters = fs.readFileSync(stat, 'utf8').split('\n').filter((line) => /^cpu\d/.test(line)).map((line) => line.split(/\s+/).slice(1).map(Number));
  const temps = {
    tctl: new Lagging(41, 78, 6),
    tccd: new Lagging(38, 74, 5),
    edge: new Lagging(44, 63, 8),
    junction: new Lagging(47, 71, 7),
    vram: new Lagging(52, 66, 10),
    nvme1: new Lagging(37, 49, 14),
    nvme1b: new Lagging(41, 55, 14),
    nvme2: new Lagging(35, 44, 16),
  };
  const fan = new Lagging(850, 2150, 4);
  let elapsed = 0;

  function write(dt) {
    elapsed += dt;
    const load = loadAt(elapsed, totalSeconds);
    const t = Object.fromEntries(Object.entries(temps).map(([name, reading]) => [name, reading.step(load, dt)]));
    const milli = (celsius) => `${Math.round(celsius * 1000)}\n`;
    writeFile(hwmon(2, 'temp1_input'), milli(t.tctl));
    writeFile(hwmon(2, 'temp3_input'), milli(t.tccd));
    writeFile(hwmon(4, 'temp1_input'), milli(t.edge));
    writeFile(hwmon(4, 'temp2_input'), milli(t.junction));
    writeFile(hwmon(4, 'temp3_input'), milli(t.vram));
    writeFile(hwmon(0, 'temp1_input'), milli(t.nvme1));
    writeFile(hwmon(0, 'temp2_input'), milli(t.nvme1b));
    writeFile(hwmon(1, 'temp1_input'), milli(t.nvme2));
    // The drive's composite temperature past its warning threshold.
    writeFile(hwmon(0, 'temp1_alarm'), t.nvme1 > 45 ? '1\n' : '0\n');
    // The other drive's warning, latched once set.
    if (elapsed > totalSeconds * 0.6) writeFile(hwmon(1, 'temp1_alarm'), '1\n');
    writeFile(hwmon(4, 'fan1_input'), `${Math.round(fan.step(load, dt))}\n`);
    writeFile(hwmon(4, 'pwm1'), `${Math.round(60 + 150 * load)}\n`);
    writeFile(hwmon(4, 'power1_average'), `${Math.round((18 + 95 * load) * 1e6)}\n`);
    writeFile(hwmon(4, 'freq1_input'), `${Math.round(500 + 1800 * load) * 1e6}\n`);

    // Each CPU busy by the load with its own wobble; /proc/stat counts in
    // USER_HZ ticks, and the provider measures between refreshes.
    const busyShare = (cpu) => Math.min(1, Math.max(0, load * (0.8 + 0.2 * Math.sin(elapsed * 0.9 + cpu * 1.3))));
    const lines = counters.map((fields, cpu) => {
      const ticks = kUserHz * dt;
      fields[0] += Math.round(ticks * busyShare(cpu));
      fields[3] += Math.round(ticks * (1 - busyShare(cpu)));
      return `cpu${cpu} ${fields.join(' ')}`;
    });
    const total = counters[0].map((_, i) => counters.reduce((sum, fields) => sum + fields[i], 0));
    replaceLine(stat, /^cpu .*$/m, `cpu  ${total.join(' ')}`);
    lines.forEach((line, cpu) => replaceLine(stat, new RegExp(`^cpu${cpu} .*$`, 'm'), line));
    const mhz = counters.map((_, cpu) => 2200 + 2700 * busyShare(cpu) + 40 * Math.sin(elapsed * 3 + cpu + 1));
    let cpu = 0;
    writeFile(cpuinfo, fs.readFileSync(cpuinfo, 'utf8').replace(/^cpu MHz\t\t: .*$/gm, () => `cpu MHz\t\t: ${mhz[cpu++].toFixed(3)}`));
    // A tree with cpufreq folders has its clocks read there, in kHz.
    mhz.forEach((value, i) => {
      if (fs.existsSync(cpufreq(i))) writeFile(cpufreq(i), `${Math.round(value * 1000)}\n`);
    });
    replaceLine(meminfo, /^MemAvailable:.*$/m, `MemAvailable:   ${Math.round(27890123 - 9e6 * load)} kB`);
  }

  return {
    directory,
    env: { RIGWATCH_SYSFS_ROOT: path.join(directory, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(directory, 'proc') },
    /** Advances the movement by `dt` seconds and rewrites the files. */
    step: (dt) => write(dt),
    remove: () => fs.rmSync(directory, { recursive: true, force: true }),
  };
}

module.exports = { movingAmdDesktop };
