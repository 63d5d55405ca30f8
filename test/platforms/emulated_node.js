'use strict';
// An arm64 node that this x64 machine runs under Debian's qemu-user-static,
// with the cross toolchain's arm64 glibc and libstdc++ as its library root.
//
// The kernel here has no binfmt_misc entry for arm64, so an arm64 binary
// can only be started through qemu. The folder made holds `node`, a script
// that does so: on the PATH it serves npm, npx and the install script. Node
// takes process.execPath from the binary it runs, which a child could not be
// started from, so each emulated node is told at start that it is the script
// (a preload), and every process it starts with process.execPath (the test
// runner's, the tests' own) is emulated the same way.
const fs = require('node:fs');
const path = require('node:path');

const kQemu = 'qemu-aarch64-static';
const kArm64Root = '/usr/aarch64-linux-gnu';

// By its full path: the script also runs on a PATH that has nothing but node.
function qemuPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (dir && fs.existsSync(path.join(dir, kQemu))) return path.join(dir, kQemu);
  }
  throw new Error(`${kQemu} is not on PATH (Debian/Ubuntu: apt-get install qemu-user-static)`);
}

/** Makes dir/node for the arm64 binary given; returns dir. */
function emulatedNode(binary, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const script = path.join(dir, 'node');
  const preload = path.join(dir, 'exec-path.cjs');
  fs.writeFileSync(preload, `process.execPath = ${JSON.stringify(script)};\n`);
  fs.writeFileSync(script, `#!/bin/sh\nexec '${qemuPath()}' -L ${kArm64Root} '${binary}' --require '${preload}' "$@"\n`,
    { mode: 0o755 });
  return dir;
}

module.exports = { emulatedNode };
