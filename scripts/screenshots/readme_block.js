'use strict';
// The README's samples of output stand in fenced blocks, each after a
// comment line that names the script that makes it; a sample is remade by
// replacing what its block holds, the fence lines kept.
const fs = require('node:fs');

/**
 * @param {string} readme path of README.md
 * @param {string} marker the comment line before the block
 * @param {string[]} lines the block's new content
 */
function replaceReadmeBlock(readme, marker, lines) {
  const text = fs.readFileSync(readme, 'utf8');
  const start = text.indexOf(marker);
  if (start < 0) throw new Error(`README.md has no line ${marker}`);
  const fenceOpen = text.indexOf('```', start);
  const contentStart = text.indexOf('\n', fenceOpen) + 1;
  const fenceClose = text.indexOf('\n```', contentStart - 1);
  if (fenceOpen < 0 || contentStart === 0 || fenceClose < 0) throw new Error(`no fenced block follows ${marker}`);
  fs.writeFileSync(readme, text.slice(0, contentStart) + lines.join('\n') + text.slice(fenceClose));
}

module.exports = { replaceReadmeBlock };
