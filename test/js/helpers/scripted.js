'use strict';
// The scripted provider for JavaScript tests: where each variant is built,
// the runInChild options that give a child its scenario and call log, and
// the log's parser. The formats are described in providers/scripted/README.md.
const path = require('node:path');
const { buildDir } = require('./child');
const { platform } = require('../platforms');

const libraryFile = (target) => platform().sharedLibrary(target);

// The variants: all seven entries, or all but the named ordinal.
const providers = {
  all: path.join(buildDir, libraryFile('scripted_provider')),
  no871: path.join(buildDir, libraryFile('scripted_provider_no871')),
  no945: path.join(buildDir, libraryFile('scripted_provider_no945')),
  no564: path.join(buildDir, libraryFile('scripted_provider_no564')),
};

const scenarioFile = 'scenario.json';
const logFile = 'calls.log';

/**
 * runInChild options that write `scenario` as scenario.json into the child's
 * working directory, point the provider at it and at calls.log there, and
 * read the log back. Spread them into the options of the call:
 * `runInChild(script, entry, { library: providers.all, ...scenarioOptions(s) })`.
 * @param {object} scenario
 */
function scenarioOptions(scenario) {
  return {
    files: { [scenarioFile]: JSON.stringify(scenario) },
    env: {
      RIGWATCH_SCRIPTED_SCENARIO: `{cwd}/${scenarioFile}`,
      RIGWATCH_SCRIPTED_LOG: `{cwd}/${logFile}`,
    },
    read: [logFile],
  };
}

/**
 * runCommand options for the command over the scripted provider: the
 * scenario as scenario.json in the command's working directory, named by a
 * relative path (the command keeps such paths meaning the same files after
 * it changes directory), its call log read back.
 * @param {object} scenario
 * @param {string[]} [alsoRead] further files of the working directory to read back
 */
function commandScenarioOptions(scenario, alsoRead = []) {
  return {
    library: providers.all,
    files: { [scenarioFile]: JSON.stringify(scenario) },
    env: { RIGWATCH_SCRIPTED_SCENARIO: scenarioFile, RIGWATCH_SCRIPTED_LOG: logFile },
    read: [logFile, ...alsoRead],
  };
}

/**
 * A text of raw bytes, for labels, names, units and details that JSON cannot
 * hold (invalid UTF-8 such as 0xB0, a sequence cut short).
 * @param {Buffer|number[]} bytes
 */
function rawText(bytes) {
  return { hex: Buffer.from(bytes).toString('hex') };
}

/**
 * The call log as an array of objects, one per line; an absent log (null)
 * gives an empty array.
 * @param {string|null} text
 */
function parseLog(text) {
  if (text == null) return [];
  return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

/** The parsed call log of a runInChild result made with scenarioOptions. */
function logOf(output) {
  return parseLog(output.files[logFile]);
}

/** The entry names of that log, in call order. */
function entriesOf(output) {
  return logOf(output).map((call) => call.entry);
}

module.exports = { providers, scenarioOptions, commandScenarioOptions, rawText, parseLog, logOf, entriesOf, scenarioFile, logFile };
