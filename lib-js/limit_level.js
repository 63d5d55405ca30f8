'use strict';
// How close a reading is to the limits its hardware sets: every view colours
// a value by this, amber from `max` and red from `crit`. The command
// requires this file and the dashboard page loads it as a plain script.

// Some chips leave limits they do not use at zero, max and min alike; a
// high limit at or below a low one is such a limit, not a real one.
function highLimits(limits) {
  if (limits === null || typeof limits !== 'object') return {};
  const lows = ['min', 'lcrit'].map((name) => limits[name]).filter(Number.isFinite);
  const high = {};
  for (const name of ['max', 'crit']) {
    const value = limits[name];
    if (Number.isFinite(value) && lows.every((low) => value > low)) high[name] = value;
  }
  return high;
}

/**
 * @param {number|string|null} value the reading
 * @param {object|null|undefined} limits the reading's limits by name, as
 *   the details give them
 * @returns {'crit'|'max'|null} the highest limit the value has reached
 */
function limitLevel(value, limits) {
  if (typeof value !== 'number') return null;
  const { max, crit } = highLimits(limits);
  if (crit !== undefined && value >= crit) return 'crit';
  if (max !== undefined && value >= max) return 'max';
  return null;
}

// An alarm or fault that is on is as urgent as a reading at its crit limit,
// and every view shows it in the same red.
const kAlarmKey = /alarm|fault/i;

/** @returns {boolean} whether the reading of `key` is an alarm or a fault */
function isAlarmKey(key) {
  return kAlarmKey.test(key);
}

/** @returns {'crit'|null} 'crit' for an alarm or fault that is on */
function alarmLevel(key, value) {
  return isAlarmKey(key) && (value === 'Yes' || value === 1) ? 'crit' : null;
}

// The colour a terminal shows a value at a level in: amber is as near as
// the 16 colours come.
const kLevelColours = { max: 33, crit: 31 };

/** @returns {string} the text in the level's colour, as it is for none */
function paintLevel(text, level) {
  return level ? `\x1b[${kLevelColours[level]}m${text}\x1b[39m` : text;
}

if (typeof module === 'object' && module.exports) module.exports = { limitLevel, alarmLevel, paintLevel };
else globalThis.rigwatchLimits = { highLimits, limitLevel, isAlarmKey };
