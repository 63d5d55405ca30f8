'use strict';
// Terminal columns a text takes, for aligning and fitting tables. Labels and
// models from a sensor library can hold any UTF-8: CJK characters take two
// columns, combining marks none; string-width knows which.
const stringWidth = require('string-width');

const kEllipsis = '…';

// Names and labels come from the sensor library; a control byte in one
// (an escape sequence, say) must not reach the terminal as such.
function printable(text) {
  return text.replace(/[\u0000-\u001f\u007f-\u009f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

function displayWidth(text) {
  return stringWidth(text);
}

function padEnd(text, columns) {
  return text + ' '.repeat(Math.max(0, columns - displayWidth(text)));
}

function padStart(text, columns) {
  return ' '.repeat(Math.max(0, columns - displayWidth(text))) + text;
}

/**
 * The text cut to at most `columns` columns, with an ellipsis where it was
 * cut. Plain text only: an escape sequence would be cut through.
 */
function truncate(text, columns) {
  if (displayWidth(text) <= columns) return text;
  if (columns <= 0) return '';
  let kept = '';
  let used = 0;
  for (const character of text) {
    const characterWidth = displayWidth(character);
    if (used + characterWidth > columns - 1) break;
    kept += character;
    used += characterWidth;
  }
  return kept + kEllipsis;
}

module.exports = { printable, displayWidth, padEnd, padStart, truncate };
