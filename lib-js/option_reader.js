'use strict';
// The command line of both commands, read from a table of option
// definitions: the walk over the words (`--name value`, `--name=value`),
// the usage error, the options section of the help, and the options that
// both commands take (the library's, and the help). Hand-written because
// `--watch` takes an optional value, which node:util's parseArgs cannot
// express.

class UsageError extends Error {}

// The mode a fresh rigwatch object holds before any init call.
const kDefaultMode = 0x80040;
// --timeout of both commands: how long a call into the sensor library may
// take before the command gives up on it or says so.
const kDefaultTimeoutSeconds = 10;
const kMaxMode = 0xffffffff;

/**
 * One option of a command. Without `takes` it is a flag: false, true when
 * given, and it refuses a value.
 * @typedef {object} OptionDefinition
 * @property {string[]} names as typed: ['-h', '--help']
 * @property {string} key the property of the options object that holds it
 * @property {'value'|'optional'} [takes] a value that must follow, or one
 *   that may (the next word unless it is an option)
 * @property {*} [initial] the value when the option is not given (null for
 *   one that takes a value)
 * @property {boolean} [repeats] it may be given more than once: its value
 *   is the list of the values given, in order, [] when none
 * @property {*} [bare] for 'optional': the value when none follows
 * @property {(text: string, name: string) => *} [parse] the value from its
 *   text, or a UsageError; the text as it is without one
 * @property {string} usage how the help shows it: '--watch [SECONDS]'
 * @property {string[]} help the lines that say what it does
 */

function optionValue({ takes, bare, parse = (text) => text }, name, word) {
  switch (takes) {
    case 'value':
      return parse(word.value(), name);
    case 'optional': {
      const text = word.optionalValue();
      return text === null ? bare : parse(text, name);
    }
    default:
      word.noValue();
      return true;
  }
}

/**
 * @param {string[]} argv
 * @param {OptionDefinition[]} definitions
 * @returns {object} by each definition's key, its value (the last one given
 *   wins, unless it repeats)
 * @throws {UsageError}
 */
function readOptions(argv, definitions) {
  const byName = new Map(definitions.flatMap((definition) => definition.names.map((name) => [name, definition])));
  const initial = (definition) => {
    if (definition.repeats) return [];
    if (definition.initial !== undefined) return definition.initial;
    return definition.takes ? null : false;
  };
  const options = Object.fromEntries(definitions.map((definition) => [definition.key, initial(definition)]));
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    const equals = argument.indexOf('=');
    const name = argument.startsWith('--') && equals > 0 ? argument.slice(0, equals) : argument;
    const inlineValue = name === argument ? null : argument.slice(equals + 1);
    const definition = byName.get(name);
    if (!definition) {
      throw new UsageError(argument.startsWith('-') ? `unknown option ${name}` : `unexpected argument '${argument}'`);
    }
    const word = {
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
    const value = optionValue(definition, name, word);
    if (definition.repeats) options[definition.key].push(value);
    else options[definition.key] = value;
  }
  return options;
}

/**
 * The help's options section: each usage in a column as wide as the widest
 * needs, its lines beside it.
 * @param {OptionDefinition[]} definitions in the order the help lists them
 */
function optionsHelp(definitions) {
  const width = Math.max(...definitions.map(({ usage }) => usage.length)) + 2;
  return definitions
    .flatMap(({ usage, help }) => help.map((line, i) => `  ${(i === 0 ? usage : '').padEnd(width)}${line}`))
    .join('\n');
}

// setTimeout cannot wait longer than 2^31-1 ms; a day is well inside that.
const kMaxSeconds = 86400;

/**
 * A parse for a number of seconds: decimal, a fraction allowed, up to a day,
 * and above 0 unless `zero` may be given.
 */
function seconds({ zero = false } = {}) {
  const range = zero ? `from 0 to ${kMaxSeconds}` : `above 0 and up to ${kMaxSeconds}`;
  return (text, name) => {
    const value = /^(\d+(\.\d*)?|\.\d+)$/.test(text) ? Number(text) : NaN;
    if (!(value <= kMaxSeconds && (zero ? value >= 0 : value > 0))) {
      throw new UsageError(`${name}: '${text}' is not a number of seconds ${range}`);
    }
    return value;
  };
}

/** For a text option that must not be empty: `what` it needs. */
function nonEmpty(what) {
  return (text, name) => {
    if (text === '') throw new UsageError(`${name} needs ${what}`);
    return text;
  };
}

function parseMode(text) {
  const mode = /^(0[xX][0-9a-fA-F]+|\d+)$/.test(text) ? Number(text) : NaN;
  if (!(mode <= kMaxMode)) throw new UsageError(`--mode: '${text}' is not an integer from 0 to 0x${kMaxMode.toString(16)}`);
  return mode;
}

/** The options both commands take to choose and initialise the library. */
const kLibraryOptions = [
  {
    names: ['--mode'],
    key: 'mode',
    takes: 'value',
    initial: kDefaultMode,
    parse: parseMode,
    usage: '--mode N',
    help: ['mode passed to init(), decimal or 0x-hex', `(default 0x${kDefaultMode.toString(16)})`],
  },
  {
    names: ['--lib-dir'],
    key: 'libDir',
    takes: 'value',
    parse: nonEmpty('a directory'),
    usage: '--lib-dir DIR',
    help: ['use the sensor library DIR/lib/Corvane64.dll', '(same as RIGWATCH_LIB_DIR=DIR)'],
  },
];

function parsePattern(text, name) {
  try {
    return new RegExp(text);
  } catch (error) {
    throw new UsageError(`${name}: '${text}' is not a regular expression: ${error.message.replace(/^.*: /, '')}`);
  }
}

/** --include and --exclude of both commands, read into a SensorFilter by the caller. */
const kFilterOptions = [
  {
    names: ['--include'],
    key: 'include',
    takes: 'value',
    repeats: true,
    parse: parsePattern,
    usage: '--include REGEX',
    help: [
      'show only sensors whose HARDWARE;SENSOR (item name,',
      'a semicolon, the snapshot key) REGEX finds; repeatable:',
      'a sensor is shown when it matches any --include',
    ],
  },
  {
    names: ['--exclude'],
    key: 'exclude',
    takes: 'value',
    repeats: true,
    parse: parsePattern,
    usage: '--exclude REGEX',
    help: [
      'leave out sensors whose HARDWARE;SENSOR REGEX finds;',
      'repeatable, and stronger than --include',
    ],
  },
];

const kHelpOption = { names: ['-h', '--help'], key: 'help', usage: '-h, --help', help: ['show this help'] };

/**
 * --timeout, which both commands take; what it bounds differs, and so does
 * its help.
 * @param {string[]} help
 */
const timeoutOption = (help) => ({
  names: ['--timeout'],
  key: 'timeout',
  takes: 'value',
  initial: kDefaultTimeoutSeconds,
  parse: seconds(),
  usage: '--timeout SECONDS',
  help,
});

module.exports = {
  readOptions, optionsHelp, seconds, nonEmpty, kLibraryOptions, kFilterOptions, kHelpOption, timeoutOption, UsageError,
  kDefaultMode, kDefaultTimeoutSeconds,
};
