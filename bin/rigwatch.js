#!/usr/bin/env node
'use strict';
// The rigwatch command: picks the subcommand and turns its outcome into the
// exit status.
const { runCli } = require('../lib-js/cli/command');
const { CommandError } = require('../lib-js/open_monitor');

async function main(argv) {
  if (argv[0] === 'serve') {
    // A reader that goes away (`rigwatch serve | head -1`) ends the output,
    // not with a stack trace. The command sees its writes' failures itself.
    process.stdout.on('error', (error) => {
      if (error.code !== 'EPIPE') throw error;
      process.exit(process.exitCode ?? 0);
    });
    return require('../lib-js/serve/command').runServe(argv.slice(1));
  }
  return runCli(argv);
}

// The process ends here rather than when the event loop runs dry: a sensor
// library call that never returns would hold it open for good. What was
// written goes out first.
function exit(code) {
  process.stdout.write('', () => process.stderr.write('', () => process.exit(code)));
}

main(process.argv.slice(2)).then(exit, (error) => {
  const message = error instanceof CommandError ? error.message : `reading the sensors failed: ${error.message}`;
  process.stderr.write(`rigwatch: ${message}\n`);
  exit(1);
});
