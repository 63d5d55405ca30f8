'use strict';
// The fenced blocks of a Markdown page and the marks before them: an HTML
// comment on the line before a fence, which GitHub does not show, says what
// the doc test does with the block (docs/development.md has the table).
//   <!-- runnable -->, <!-- runnable: exit 2 -->, <!-- runnable: checkout -->
//   <!-- runnable: background, until TEXT -->
//   <!-- runnable: file NAME -->, <!-- runnable: file NAME, prometheus -->
//   <!-- output -->, <!-- output: stderr -->

const kFence = /^```(\S*)\s*$/;
const kMark = /^<!--\s*(runnable|output)(?::\s*(.*?))?\s*-->$/;

/**
 * @typedef {object} Block
 * @property {number} line the fence's line, from 1
 * @property {string} info the fence's info string (sh, js, yaml, …)
 * @property {string} text the block's content, ending in a newline
 * @property {object|null} run what to do with it: {exit, checkout, background:
 *   {until}, file, prometheus}, or null for a block not marked runnable
 * @property {'stdout'|'stderr'|null} output the stream the block shows, or null
 */

// The options after "runnable:", parted by commas.
function runOptions(options, where) {
  const run = { exit: 0, checkout: false, background: null, file: null, prometheus: false };
  for (const option of (options ?? '').split(',').map((part) => part.trim()).filter(Boolean)) {
    let match;
    if ((match = /^exit (\d+)$/.exec(option))) run.exit = Number(match[1]);
    else if (option === 'checkout') run.checkout = true;
    else if (option === 'background') run.background = { until: null };
    else if ((match = /^until (.+)$/.exec(option)) && run.background) run.background.until = match[1];
    else if ((match = /^file (\S+)$/.exec(option))) run.file = match[1];
    else if (option === 'prometheus' && run.file) run.prometheus = true;
    else throw new Error(`${where}: "${option}" is not an option of runnable`);
  }
  if (run.background && !run.background.until) throw new Error(`${where}: a background block says until what`);
  return run;
}

/**
 * @param {string} text a Markdown page
 * @param {string} name the page's name, for messages
 * @returns {Block[]} every fenced block of the page, in order
 */
function fencedBlocks(text, name) {
  const lines = text.split('\n');
  const blocks = [];
  for (let at = 0; at < lines.length; at++) {
    const open = kFence.exec(lines[at]);
    if (!open) continue;
    const close = lines.findIndex((line, index) => index > at && line === '```');
    if (close < 0) throw new Error(`${name}:${at + 1}: the block is not closed`);
    const block = { line: at + 1, info: open[1], text: `${lines.slice(at + 1, close).join('\n')}\n`, run: null, output: null };
    for (let mark = at - 1; mark >= 0 && lines[mark].startsWith('<!--'); mark--) {
      const found = kMark.exec(lines[mark]);
      if (!found) continue;
      if (found[1] === 'runnable') block.run = runOptions(found[2], `${name}:${mark + 1}`);
      else block.output = found[2] === 'stderr' ? 'stderr' : 'stdout';
    }
    blocks.push(block);
    at = close;
  }
  return blocks;
}

module.exports = { fencedBlocks };
