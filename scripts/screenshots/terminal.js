'use strict';
// The docs' picture of the terminal view: `rigwatch --watch` on a 120×36
// tmux pane over a copy of the amd-desktop fixture tree, whose readings
// change between refreshes so that minimum and maximum part from the value;
// the pane goes into docs/command.md as text. Needs tmux and the Linux provider.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');
const { TmuxTerminal } = require('../../test/js/helpers/tmux');
const { replaceDocBlock } = require('./doc_block');

const root = path.resolve(__dirname, '..', '..');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'amd-desktop');
const kMarker = '<!-- terminal view: made by node scripts/screenshots.js terminal -->';
const kSize = { width: 120, height: 36 };
const kIntervalSeconds = 0.5;
const kTickMs = 100;

// hwmon attributes and the value each refresh gets, in the units of sysfs.
const kChanges = {
  'hwmon2/temp1_input': [52300, 58100, 63750, 61200],
  'hwmon2/temp3_input': [47000, 51250, 56500, 54000],
  'hwmon4/temp1_input': [48000, 53000, 57000, 55000],
  'hwmon4/temp2_input': [51000, 58000, 64000, 62000],
  'hwmon4/fan1_input': [1100, 1450, 1720, 1610],
  'hwmon4/power1_average': [28000000, 96000000, 142000000, 118000000],
  'hwmon4/freq1_input': [500000000, 1900000000, 2400000000, 2250000000],
  'hwmon0/temp1_input': [38850, 39850, 40850, 41850],
};

// /proc/stat: jiffies added per CPU every kTickMs, busy and idle, a mix that
// shifts with each step, so that every snapshot sees the CPUs at work.
const kLoads = [[30, 70], [55, 45], [80, 20], [12, 88]];

function advanceCpuTimes(procStat, step) {
  const increments = (cpu) => kLoads[(cpu + step) % kLoads.length];
  const total = kLoads.map((_, cpu) => increments(cpu)).reduce(([b, i], [cb, ci]) => [b + cb, i + ci], [0, 0]);
  const lines = fs.readFileSync(procStat, 'utf8').split('\n').map((line) => {
    const match = /^(cpu(\d*))(\s+)(.*)$/.exec(line);
    if (!match) return line;
    // user is the first field, idle the fourth.
    const fields = match[4].split(' ').map(Number);
    const [busy, idle] = match[2] === '' ? total : increments(Number(match[2]));
    fields[0] += busy;
    fields[3] += idle;
    return `${match[1]}${match[3]}${fields.join(' ')}`;
  });
  fs.writeFileSync(procStat, lines.join('\n'));
}

function applyStep(tree, step) {
  for (const [attribute, values] of Object.entries(kChanges)) {
    fs.writeFileSync(path.join(tree, 'sys', 'class', 'hwmon', attribute), `${values[step]}\n`);
  }
}

/** @param {string} page the page whose terminal view block is replaced */
async function shootTerminal(page) {
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-screenshot-'));
  let terminal = null;
  let step = 0;
  const ticker = setInterval(() => advanceCpuTimes(path.join(tree, 'proc', 'stat'), step), kTickMs);
  try {
    fs.cpSync(fixture, tree, { recursive: true, verbatimSymlinks: true });
    applyStep(tree, 0);
    terminal = new TmuxTerminal(
      [process.execPath, path.join(root, 'bin', 'rigwatch.js'), '--watch', String(kIntervalSeconds)],
      { ...kSize, cwd: tree, env: { RIGWATCH_SYSFS_ROOT: 'sys', RIGWATCH_PROCFS_ROOT: 'proc' } },
    );
    await terminal.waitFor((screen) => screen.some((line) => line.includes('┌ amdgpu')), { what: 'first frame' });
    for (step = 1; step < kChanges['hwmon4/fan1_input'].length; step++) {
      applyStep(tree, step);
      await sleep(kIntervalSeconds * 1000 * 2);
    }
    const capture = terminal.capture();
    while (capture.length && capture.at(-1).trim() === '') capture.pop();
    terminal.sendKeys('q');
    await terminal.exitStatus();
    replaceDocBlock(page, kMarker, capture);
  } finally {
    clearInterval(ticker);
    terminal?.close();
    fs.rmSync(tree, { recursive: true, force: true });
  }
}

module.exports = { shootTerminal };
