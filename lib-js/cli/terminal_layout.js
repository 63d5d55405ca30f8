'use strict';
// Lays boxes out on a screen of fixed size: as many columns as the width
// holds, the items in their order down each column and then across, so the
// screen reads like a page. What does not fit below scrolls, and a last line
// says how many items are out of sight and which keys bring them in.
const { truncate } = require('./text_width');

const kColumnGap = 1;

/**
 * @typedef {object} LayoutItem
 * @property {number} width the columns it asks for
 * @property {number} height its lines, the same at any width
 * @property {(width: number) => string[]} render its lines, each `width` columns wide
 */

// The items in order, a column taking them until the next would make it
// taller than `bound`. Also the smallest bound that would pack differently.
function packColumns(widths, heights, bound) {
  const columns = [];
  let column = null;
  let nextBound = Infinity;
  heights.forEach((height, index) => {
    if (column && column.height + height > bound) {
      nextBound = Math.min(nextBound, column.height + height);
      column = null;
    }
    if (!column) {
      column = { first: index, count: 0, height: 0, width: 0 };
      columns.push(column);
    }
    column.count += 1;
    column.height += height;
    column.width = Math.max(column.width, widths[index]);
  });
  return { columns, nextBound };
}

function totalWidth(columns) {
  return columns.reduce((sum, column) => sum + column.width, 0) + kColumnGap * Math.max(0, columns.length - 1);
}

/**
 * The lowest packing whose columns fit side by side in `width`: the bound
 * starts at the tallest item and grows to the next height that changes the
 * packing, so a wide screen gets many short columns and a narrow one a few
 * long ones. An item wider than the screen is drawn at the screen's width.
 */
function chooseColumns(items, width) {
  const widths = items.map((item) => Math.min(item.width, width));
  const heights = items.map((item) => item.height);
  let bound = Math.max(0, ...heights);
  for (;;) {
    const { columns, nextBound } = packColumns(widths, heights, bound);
    if (totalWidth(columns) <= width || nextBound === Infinity) return columns;
    bound = nextBound;
  }
}

// Every line of the laid-out items, top to bottom, and where each item sits.
function composeColumns(items, columns) {
  const height = Math.max(0, ...columns.map((column) => column.height));
  const places = [];
  const columnLines = columns.map((column) => {
    const lines = [];
    for (let index = column.first; index < column.first + column.count; index++) {
      places.push({ top: lines.length, bottom: lines.length + items[index].height });
      lines.push(...items[index].render(column.width));
    }
    while (lines.length < height) lines.push(' '.repeat(column.width));
    return lines;
  });
  const gap = ' '.repeat(kColumnGap);
  const lines = [];
  for (let row = 0; row < height; row++) lines.push(columnLines.map((column) => column[row]).join(gap).trimEnd());
  return { lines, places };
}

function hiddenLine({ above, below, total, scrollHint }) {
  const where = [above && `${above} above`, below && `${below} below`].filter(Boolean).join(', ');
  const count = above + below;
  return `${count} of ${total} item${total === 1 ? '' : 's'} not fully shown (${where})${scrollHint ? `; ${scrollHint}` : ''}`;
}

/**
 * One screenful.
 * @param {object} frame
 * @param {string[]} frame.header lines above the items, already fitted to the width
 * @param {LayoutItem[]} frame.items
 * @param {number} frame.width the terminal's columns
 * @param {number} frame.height the terminal's rows
 * @param {number} [frame.scroll] the first line of the items to show
 * @param {string} [frame.scrollHint] what to press to scroll, for the hidden-items line
 * @returns {{lines: string[], scroll: number, page: number, hidden: number}} at most
 *   `height` lines of at most `width` columns; `scroll` clamped to what can
 *   be scrolled; `page` the lines of items shown at once
 */
function layoutFrame({ header, items, width, height, scroll = 0, scrollHint = '' }) {
  const top = header.slice(0, height);
  const { lines: body, places } = composeColumns(items, chooseColumns(items, width));
  let page = Math.max(0, height - top.length);
  if (body.length <= page) return { lines: top.concat(body), scroll: 0, page, hidden: 0 };

  // The hidden-items line takes the last row.
  page = Math.max(1, page - 1);
  const first = Math.min(Math.max(0, scroll), body.length - page);
  const last = first + page;
  const above = places.filter((place) => place.top < first).length;
  const below = places.filter((place) => place.top >= first && place.bottom > last).length;
  const footer = truncate(hiddenLine({ above, below, total: items.length, scrollHint }), width);
  const lines = top.concat(body.slice(first, last), [footer]).slice(0, height);
  return { lines, scroll: first, page, hidden: above + below };
}

module.exports = { layoutFrame };
