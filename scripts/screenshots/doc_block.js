'use strict';
// The docs' samples of output stand in fenced blocks, each after a comment
// line that names the script that makes it; a sample is remade by replacing
// what its block holds, the fence lines kept.
const fs = require('node:fs');
const path = require('node:path');

// Where the content of the block after the marker begins and ends.
function blockBounds(text, marker, file) {
  const start = text.indexOf(marker);
  if (start < 0) throw new Error(`${path.basename(file)} has no line ${marker}`);
  const fenceOpen = text.indexOf('\n```', start);
  const contentStart = fenceOpen < 0 ? -1 : text.indexOf('\n', fenceOpen + 1) + 1;
  const fenceClose = contentStart <= 0 ? -1 : text.indexOf('\n```', contentStart - 1);
  if (fenceClose < 0) throw new Error(`no fenced block follows ${marker} in ${path.basename(file)}`);
  return { contentStart, contentEnd: fenceClose + 1 };
}

/**
 * @param {string} file path of a Markdown page
 * @param {string} marker the comment line before the block
 * @returns {string} the block's content, ending in a newline
 */
function readDocBlock(file, marker) {
  const text = fs.readFileSync(file, 'utf8');
  const { contentStart, contentEnd } = blockBounds(text, marker, file);
  return text.slice(contentStart, contentEnd);
}

/**
 * @param {string} file path of a Markdown page
 * @param {string} marker the comment line before the block
 * @param {string[]} lines the block's new content
 */
function replaceDocBlock(file, marker, lines) {
  const text = fs.readFileSync(file, 'utf8');
  const { contentStart, contentEnd } = blockBounds(text, marker, file);
  fs.writeFileSync(file, `${text.slice(0, contentStart)}${lines.join('\n')}\n${text.slice(contentEnd)}`);
}

module.exports = { readDocBlock, replaceDocBlock };
