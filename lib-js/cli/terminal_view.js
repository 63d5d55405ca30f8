'use strict';
// `rigwatch --watch` on a terminal: every item as a box with each reading's
// value, minimum and maximum since the start, laid out to fill the screen and
// redrawn in place. When the sensor library stops answering, the last
// readings stay on screen, marked stale, until a snapshot comes again.
const { formatReading } = require('../reading_format');
const { Extremes } = require('../extremes');
const { kOnOffUnit } = require('../units');
const { paintLevel } = require('../limit_level');
const { sensorBox, plainPaint } = require('./sensor_box');
const { layoutFrame } = require('./terminal_layout');
const { displayOrder } = require('../display_order');
const { itemRows, itemTitle, emptyText } = require('./table');
const { printable, padEnd, truncate, displayWidth } = require('./text_width');
const { kNoHardwareSensorsLine } = require('../empty_machine');

const kScrollHint = '↑↓ PgUp PgDn scroll';

const colourPaint = {
  title: (t) => `\x1b[1m${t}\x1b[22m`,
  dim: (t) => `\x1b[2m${t}\x1b[22m`,
  value: String,
  level: paintLevel,
};
// Stale readings are greyed out, on top of the banner that says why.
const staleColourPaint = { ...colourPaint, value: colourPaint.dim, level: colourPaint.dim };
const banner = (t) => `\x1b[7m${t}\x1b[27m`;

function clock(ms) {
  return new Date(ms).toLocaleTimeString('en-GB', { hour12: false });
}

// The table's rows, with the minimum and maximum beside each value; those
// of an on/off reading are kept as 0 and 1 and shown as No and Yes.
function boxRows(readings, item, extremes, hardware, limits) {
  return itemRows(readings, item, limits).map((row) => {
    const range = extremes.of(hardware, row.key);
    const unit = typeof readings[row.key] === 'string' ? kOnOffUnit : row.readingUnit;
    const shown = (number) => printable(formatReading(number, unit).value);
    return { ...row, min: range ? shown(range.min) : '', max: range ? shown(range.max) : '' };
  });
}

class TerminalView {
  #screen;
  #metadata;
  #limits;
  #intervalSeconds;
  #colour;
  #noHardwareSensors;
  #now;
  #extremes = new Extremes();
  #snapshot = null;
  #stale = null;
  #scroll = 0;
  #page = 1;

  /**
   * @param {object} options
   * @param {import('./terminal_screen').TerminalScreen} options.screen
   * @param {Map} options.metadata from parseSensorMetadata
   * @param {Map} [options.limits] from parseSensorLimits: with colour, a
   *   value at its max is amber, at its crit red
   * @param {number} options.intervalSeconds
   * @param {boolean} [options.colour]
   * @param {boolean} [options.noHardwareSensors] the details list no sensor
   *   the hardware measures: a line under the header says so, and where to
   *   look
   * @param {() => number} [options.now]
   */
  constructor({ screen, metadata, limits = new Map(), intervalSeconds, colour = false, noHardwareSensors = false, now = Date.now }) {
    this.#screen = screen;
    this.#metadata = metadata;
    this.#limits = limits;
    this.#intervalSeconds = intervalSeconds;
    this.#colour = colour;
    this.#noHardwareSensors = noHardwareSensors;
    this.#now = now;
  }

  /** @param {() => void} onQuit called when the user asks to quit (q, Ctrl-C) */
  open(onQuit) {
    this.#screen.open({ onKey: (key) => this.#key(key, onQuit), onResize: () => this.draw() });
    this.draw();
  }

  close() {
    this.#screen.close();
  }

  /** @param {import('../snapshot_source').Snapshot} snapshot */
  showSnapshot(snapshot) {
    this.#extremes.add(snapshot.readings);
    this.#snapshot = snapshot;
    this.#stale = null;
    this.draw();
  }

  /** @param {{call: string, since: number}} timeout the call that has not returned */
  showStale({ call, since }) {
    this.#stale = { call, since };
    this.draw();
  }

  draw() {
    const { width, height } = this.#screen.size;
    const header = this.#header(width);
    const items = this.#items();
    const frame = layoutFrame({
      header,
      items,
      width,
      height,
      scroll: this.#scroll,
      scrollHint: this.#screen.readsKeys ? kScrollHint : 'a larger window shows more',
    });
    this.#scroll = frame.scroll;
    this.#page = frame.page;
    this.#screen.draw(frame.lines);
  }

  #header(width) {
    const taken = this.#snapshot ? clock(this.#snapshot.takenAt) : 'waiting for the first snapshot';
    const left = `rigwatch  every ${this.#intervalSeconds} s  ${taken}`;
    const right = this.#screen.readsKeys ? 'q quits' : 'Ctrl-C quits';
    const gap = width - displayWidth(left) - displayWidth(right);
    const lines = [gap >= 2 ? `${left}${' '.repeat(gap)}${right}` : truncate(left, width)];
    if (this.#stale) {
      const seconds = Math.max(0, Math.round((this.#now() - this.#stale.since) / 1000));
      const text = `STALE: the sensor library stopped answering: ${this.#stale.call} has not returned since ` +
        `${clock(this.#stale.since)} (${seconds} s)${this.#snapshot ? '; the readings below are older' : ''}`;
      const fitted = padEnd(truncate(text, width), width);
      lines.push(this.#colour ? banner(fitted) : fitted);
    }
    // In the header, which never scrolls, so that the boxes of what there is
    // cannot push it out of sight.
    if (this.#noHardwareSensors) lines.push(truncate(kNoHardwareSensorsLine, width));
    lines.push('');
    const readings = this.#snapshot?.readings;
    if (this.#snapshot && (readings === null || typeof readings !== 'object' || Object.keys(readings).length === 0)) {
      lines.push('The sensor library reports no hardware.');
    }
    return lines;
  }

  #items() {
    const readings = this.#snapshot?.readings;
    if (readings === null || typeof readings !== 'object') return [];
    const paint = this.#colour ? (this.#stale ? staleColourPaint : colourPaint) : plainPaint;
    return displayOrder(Object.keys(readings), this.#metadata.keys()).map((name) => {
      const item = this.#metadata.get(name);
      const rows = boxRows(readings[name], item, this.#extremes, name, this.#limits.get(name));
      return sensorBox({ title: itemTitle(name, item), rows, empty: emptyText(readings[name], item) }, paint);
    });
  }

  #key(key, onQuit) {
    if (key.name === 'q' || (key.ctrl && key.name === 'c')) {
      onQuit();
      return;
    }
    const moves = {
      up: -1,
      down: 1,
      pageup: -this.#page,
      pagedown: this.#page,
      space: this.#page,
      home: -Infinity,
      end: Infinity,
    };
    if (!Object.hasOwn(moves, key.name)) return;
    const target = this.#scroll + moves[key.name];
    // Clamped by the next layout, which knows how far there is to go.
    this.#scroll = Number.isFinite(target) ? target : target > 0 ? Number.MAX_SAFE_INTEGER : 0;
    this.draw();
  }
}

module.exports = { TerminalView };
