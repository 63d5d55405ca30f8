'use strict';
// The README's samples of output stand in fenced blocks, each after a
// comment line that names the script that makes it; a sample is remade by
// replacing what its block holds, the fence lines kept.
const fs = require('node:fs');

// Where the content of the block after the marker begins and ends.
function blockBounds(text, marker) {
  const start = text.indexOf(marker);
  if (start < 0) throw new Error(`README.md has no line ${marker}`);
  const fenceOpen = text.indexOf('\n```', start);
  const contentStart = fenceOpen < 0 ? -1 : text.indexOf('\n', fenceOpen + 1) + 1;
  const fenceClose = contentStart <= 0 ? -1 : text.indexOf('\n```', contentStart - 1);
  if (fenceClose < 0) throw new Error(`no fenced block follows ${marker}`);
  return { contentStart, contentEnd: fenceClose + 1 };
}

/** @returns {string} the block's content, ending in a newline */
function readReadmeBlock(readme, marker) {
  const text = fs.readFileSync(readme, 'utf8');
  const { contentStart, contentEnd } = blockBounds(text, marker);
  return text.slice(contentStart, contentEnd);
}

/**
 * @param {string} readme path of README.md
 * @param {string} marker the comment line before the block
 * @param {string[]} lines the block's new content
 */
function replaceReadmeBlock(readme, marker, lines) {
  const text = fs.readFileSync(readme, 'utf8');
  const { contentStart, contentEnd } = blockBounds(text, marker);
  fs.writeFileSync(readme, `${text.slice(0, contentStart)}${lines.join('\n')}\n${text.slice(contentEnd)}`);
}

module.exports = { readReadmeBlock, replaceReadmeBlock };
