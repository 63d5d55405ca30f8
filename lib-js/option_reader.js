'use strict';
// What the parsers of both commands share: the walk over the words of a
// command line (`--name value`, `--name=value`), the usage error, and the
// options that choose and initialise the sensor library. Hand-written
// because `--watch` takes an optional value, which node:util's parseArgs
// cannot express.

class UsageError extends Error {}

// The mode a fresh rigwatch object holds before any init call.
const kDefaultMode = 0x80040;
const kMaxMode = 0xffffffff;

/**
 * Calls onOption(name, option) for each word of argv, in order; onOption
 * returns false for a name it does not know. `option` reads the word's
 * value: value() the inline one or the next word, noValue() refuses one,
 * optionalValue() the inline one, else the next word unless it is an
 * option, else null.
 * @param {string[]} argv
 * @param {(name: string, option: {value(): string, noValue(): void, optionalValue(): string|null}) => boolean} onOption
 * @throws {UsageError}
 */
function readOptions(argv, onOption) {
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    const equals = argument.indexOf('=');
    const name = argument.startsWith('--') && equals > 0 ? argument.slice(0, equals) : argument;
    const inlineValue = name === argument ? null : argument.slice(equals + 1);
    const option = {
      value() {
        if (inlineValue !== null) return inlineValue;
        if (i + 1 >= argv.length) throw new UsageError(`${name} needs a value`);
        return argv[++i];
      },
      noValue() {
        if (inlineValue !== null) throw new UsageError(`${name} takes no value`);
      },
      optionalValue() {
        if (inlineValue !== null) return inlineValue;
        return i + 1 < argv.length && !argv[i + 1].startsWith('-') ? argv[++i] : null;
      },
    };
    if (!onOption(name, option)) {
      throw new UsageError(argument.startsWith('-') ? `unknown option ${name}` : `unexpected argument '${argument}'`);
    }
  }
}

function parseMode(text) {
  const mode = /^(0[xX][0-9a-fA-F]+|\d+)$/.test(text) ? Number(text) : NaN;
  if (!(mode <= kMaxMode)) throw new UsageError(`--mode: '${text}' is not an integer from 0 to 0x${kMaxMode.toString(16)}`);
  return mode;
}

/**
 * The options both commands take to choose and initialise the library,
 * `--mode` and `--lib-dir`, stored into options.mode and options.libDir;
 * false for any other name, as readOptions' onOption returns.
 * @throws {UsageError}
 */
function readLibraryOption(name, option, options) {
  switch (name) {
    case '--mode':
      options.mode = parseMode(option.value());
      return true;
    case '--lib-dir': {
      const directory = option.value();
      if (directory === '') throw new UsageError('--lib-dir needs a directory');
      options.libDir = directory;
      return true;
    }
    default:
      return false;
  }
}

module.exports = { readOptions, readLibraryOption, UsageError, kDefaultMode };
