'use strict';
// What the prebuilt binaries may ask of the system that loads them, read
// with objdump and nm: the Linux ones no glibc symbol version above 2.34 and
// no libstdc++ (GLIBCXX_, CXXABI_) at all, and the Linux addon nothing of its
// host but Node-API, so that it loads in any runtime that offers Node-API
// (Bun and Deno have no libuv or V8 to give); the Windows addon no DLL of the
// mingw-w64 runtime, which a Windows machine does not have. (The Windows
// addon imports its host through an import library of Node-API's own list,
// so anything else would not link.) A cross-built Linux binary is read with
// the cross binutils, named by their prefix (aarch64-linux-gnu-).
const { spawnSync } = require('node:child_process');

const kNewestGlibc = [2, 34];
const kWindowsRuntimeDlls = /^(libstdc\+\+|libgcc_s|libwinpthread)[-\w]*\.dll$/i;

function binutil(tool, args, file, prefix) {
  const command = `${prefix}${tool}`;
  const run = spawnSync(command, [...args, file], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  const debian = prefix ? `binutils-${prefix.slice(0, -1)}` : 'binutils';
  if (run.error) throw new Error(`rigwatch: cannot run ${command} (Debian/Ubuntu: apt-get install ${debian}): ${run.error.message}`);
  if (run.status !== 0) throw new Error(`rigwatch: ${command} ${args.join(' ')} ${file} failed: ${run.stderr.trim()}`);
  return run.stdout;
}

function isNewer([major, minor], [newestMajor, newestMinor]) {
  return major > newestMajor || (major === newestMajor && minor > newestMinor);
}

/** The symbol versions of a Linux shared library that rule out a glibc 2.34 system, one text each. */
function linuxProblems(file, prefix = '') {
  const problems = new Set();
  for (const [, name, version] of binutil('objdump', ['-T'], file, prefix).matchAll(/\((GLIBC|GLIBCXX|CXXABI)_([\d.]+)\)/g)) {
    if (name !== 'GLIBC') {
      problems.add(`${name}_${version} (libstdc++ is not linked in)`);
      continue;
    }
    const [major, minor = 0] = version.split('.').map(Number);
    if (isNewer([major, minor], kNewestGlibc)) problems.add(`GLIBC_${version} (newer than ${kNewestGlibc.join('.')})`);
  }
  return [...problems];
}

// Symbols of the C runtime carry glibc's or libgcc's versions. Only what the
// addon needs counts: weak references (libitm's, which the static libstdc++
// names, and the toolchain's __gmon_start__) resolve to nothing where absent.
const kNodeApi = /^(napi|node_api)_\w+$/;
const kCRuntime = /@(GLIBC|GCC)_[\d.]+$/;

/** What a Linux addon imports that is neither Node-API nor the C runtime, one text each. */
function hostImportProblems(file, prefix = '') {
  return binutil('nm', ['-D', '--undefined-only'], file, prefix)
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter(([type]) => type === 'U')
    .map(([, symbol]) => symbol)
    .filter((symbol) => !kNodeApi.test(symbol) && !kCRuntime.test(symbol))
    .map((symbol) => `imports ${symbol}, which is neither Node-API nor the C runtime`);
}

/** The mingw-w64 runtime DLLs a Windows binary imports, one text each. */
function windowsProblems(file) {
  return [...binutil('objdump', ['-p'], file, '').matchAll(/^\s*DLL Name: (\S+)/gm)]
    .map(([, dll]) => dll)
    .filter((dll) => kWindowsRuntimeDlls.test(dll))
    .map((dll) => `imports ${dll} (the mingw-w64 runtime is not linked in)`);
}

module.exports = { linuxProblems, hostImportProblems, windowsProblems };
