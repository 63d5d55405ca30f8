'use strict';
// Remakes the docs' screenshots from fixture trees:
//   node scripts/screenshots.js [NAME...]   (default: all of them)
// Each one needs the build (npm install); the dashboard Debian's chromium,
// the terminal view tmux. The command's output goes into docs/command.md and
// docs/api.md as text.
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const docs = path.join(root, 'docs');
const shots = {
  dashboard: () => require('./screenshots/dashboard').shootDashboard(docs),
  terminal: () => require('./screenshots/terminal').shootTerminal(path.join(docs, 'command.md')),
  command: () => require('./screenshots/command').shootCommand(docs),
};

async function main(names) {
  for (const name of names) {
    if (!Object.hasOwn(shots, name)) throw new Error(`no screenshot named ${name}; there are: ${Object.keys(shots).join(', ')}`);
  }
  for (const name of names) {
    await shots[name]();
    process.stdout.write(`made the ${name} screenshot\n`);
  }
}

main(process.argv.length > 2 ? process.argv.slice(2) : Object.keys(shots)).catch((error) => {
  process.stderr.write(`screenshots: ${error.message}\n`);
  process.exit(1);
});
