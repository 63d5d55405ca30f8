'use strict';
// Debian's `sensors` as an oracle for a fixture machine. libsensors reads
// /sys/class, /sys/devices and /etc with no root of its own to point
// elsewhere, so commands run in a private mount namespace where the
// fixture's sys/class, sys/devices and sensors.d are bound over /sys/class,
// /sys/devices and /etc/sensors.d, while /etc/sensors3.conf stays the
// distribution's. /sys itself is left alone: libsensors reads nothing
// unless /sys is a sysfs. Binding needs CAP_SYS_ADMIN, which root has here
// and in CI; the relative links of the fixture (a device's subsystem,
// driver) then resolve into the real /sys/bus, which only their names matter
// for.
const { execFile, spawnSync } = require('node:child_process');
const fs = require('node:fs');

// The fixture's folder is $0, the command to run "$@".
const bindFixture = [
  'mount --bind "$0/sys/class" /sys/class',
  'mount --bind "$0/sys/devices" /sys/devices',
  'mount --bind "$0/sensors.d" /etc/sensors.d',
  'exec "$@"',
].join(' && ');

// The command words that run the command after them with the fixture bound.
function namespaceLauncher(fixture) {
  return ['unshare', '--mount', '--propagation', 'private', 'sh', '-c', bindFixture, fixture];
}

// Why the oracle cannot run on this machine, or false when it can.
function oracleUnavailable(fixture) {
  if (spawnSync('sensors', ['-v']).error) return "Debian's sensors (package lm-sensors) is not installed";
  if (!fs.existsSync('/etc/sensors3.conf')) return "Debian's /etc/sensors3.conf (package libsensors-config) is not installed";
  if (!fs.existsSync('/etc/sensors.d')) return 'there is no /etc/sensors.d to bind the fixture\'s configuration over';
  const [command, ...args] = namespaceLauncher(fixture);
  const probe = spawnSync(command, [...args, 'true'], { encoding: 'utf8' });
  if (probe.error) return `${command}: ${probe.error.message}`;
  if (probe.status !== 0) return `the fixture cannot be bound in a private mount namespace: ${probe.stderr.trim()}`;
  return false;
}

// Runs a command with the fixture bound; resolves to its exit code and output.
function runInFixture(fixture, command, args = []) {
  const [unshare, ...launcherArgs] = namespaceLauncher(fixture);
  // sensors prints its numbers with the locale's decimal separator.
  const env = { ...process.env, LC_ALL: 'C' };
  return new Promise((resolve) => {
    execFile(unshare, [...launcherArgs, command, ...args], { env, timeout: 30000 }, (error, stdout, stderr) => {
      resolve({ code: error ? (error.code ?? error.signal) : 0, stdout, stderr });
    });
  });
}

// `sensors -j` on the fixture, with more arguments of sensors' own (`-c
// FILE`): its exit code, its complaints, and the chips it prints, by name,
// when it succeeds.
async function sensorsJson(fixture, args = []) {
  const { code, stdout, stderr } = await runInFixture(fixture, 'sensors', ['-j', ...args]);
  return { code, stderr, chips: code === 0 ? JSON.parse(stdout) : null };
}

module.exports = { namespaceLauncher, oracleUnavailable, runInFixture, sensorsJson };
