'use strict';
// What every view says of a machine whose details list no sensor the
// hardware measures (a virtual machine, a container, a board whose driver is
// not loaded): one line, under 80 columns, that names the troubleshooting
// entry. The command requires this file; it is written as units.js is, so
// that the dashboard page can load it as a plain script and reach it
// through globalThis.rigwatchEmptyMachine.

// The entry's heading as docs/troubleshooting.md has it; rigwatch serve
// answers the page itself at /docs/troubleshooting.md.
const kMissingSensorEntry = 'docs/troubleshooting.md#a-sensor-is-missing';
const kNoHardwareSensorsLine = `No hardware sensors found: see ${kMissingSensorEntry}`;

const kEmptyMachineExports = { kMissingSensorEntry, kNoHardwareSensorsLine };
if (typeof module === 'object' && module.exports) module.exports = kEmptyMachineExports;
else globalThis.rigwatchEmptyMachine = kEmptyMachineExports;
