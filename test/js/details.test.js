'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild } = require('./helpers/child');
const { providers, scenarioOptions, rawText, logOf } = require('./helpers/scripted');

const children = require.resolve('./children/details');

async function detailsOf(scenario, library = providers.all) {
  const output = await runInChild(children, 'details', { library, ...scenarioOptions(scenario) });
  assert.equal(output.code, 0, output.stderr);
  const calls = logOf(output).filter((call) => call.entry === 'getDetails');
  return { text: output.lines[0], calls };
}

test('details follows the library\'s two-call size protocol', async (t) => {
  const cases = [
    { name: 'exact size', scenario: { details: 'cpu: 4 cores' }, text: 'cpu: 4 cores', calls: 2 },
    { name: 'size larger than the text', scenario: { details: 'short', detailsSize: 64 }, text: 'short', calls: 2 },
    { name: 'a NUL inside the text', scenario: { details: rawText(Buffer.from('head\0tail')) }, text: 'head', calls: 2 },
    { name: 'size 0', scenario: { details: 'unseen', detailsSize: 0 }, text: '', calls: 1 },
    { name: 'negative size', scenario: { details: 'unseen', detailsSize: -5 }, text: '', calls: 1 },
    { name: 'no NUL within the size', scenario: { details: 'abcdefgh', detailsSize: 4 }, text: 'abcd', calls: 2 },
    { name: 'a second call that writes nothing', scenario: { details: null, detailsSize: 16 }, text: '', calls: 2 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { text, calls } = await detailsOf(c.scenario);
      assert.equal(text, c.text);
      assert.equal(calls.length, c.calls);
      assert.deepEqual(calls.map((call) => call.buffer), [false, true].slice(0, c.calls));
      if (c.calls === 2) assert.equal(calls[1].size, calls[0].sizeOut, 'the second call gets the reported size back');
    });
  }
});

test('a library without the details entry gives the empty text', async () => {
  const { text, calls } = await detailsOf({ details: 'unreachable' }, providers.no945);
  assert.equal(text, '');
  assert.equal(calls.length, 0);
});

test('two details calls in a row each ask the library', async () => {
  const output = await runInChild(children, 'twoDetails', { library: providers.all, ...scenarioOptions({ details: 'v1' }) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [['v1', 'v1']]);
  assert.equal(logOf(output).filter((call) => call.entry === 'getDetails').length, 4);
});
