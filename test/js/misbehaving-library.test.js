'use strict';
// A sensor library that breaks its side of the contract (texts that fill
// their fields with no NUL, calls that write nothing, absurd details sizes,
// calls after shutdown) must neither crash the host nor make the addon read
// past a buffer. Under npm run test:sanitize these runs prove the second.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runInChild } = require('./helpers/child');
const { providers, scenarioOptions } = require('./helpers/scripted');

const children = require.resolve('./children/misbehaving-library');

const labelField = 136;
const nameCapacity = 256;

// Runs every case in one child: the provider reads its scenario anew at each
// initialize, so each case rewrites the file and initialises a new object.
// A case resolves { value } or { error }.
async function runCases(cases) {
  const output = await runInChild(children, 'cases', {
    args: cases.map(({ scenario, operation }) => ({ scenario, operation })),
    library: providers.all,
    ...scenarioOptions({}),
  });
  assert.equal(output.code, 0, output.stderr);
  assert.equal(output.lines.length, cases.length, output.stderr);
  return output.lines;
}

function item(name, label) {
  return { name, readings: [{ category: 1, sensor: 0, value: 1.5, label }] };
}

test('texts that fill their fields without a NUL are cut at the field, never read beyond', async () => {
  const longLabel = 'L'.repeat(labelField);
  const longName = 'N'.repeat(nameCapacity);
  const cases = [
    {
      what: 'a label of exactly its field',
      scenario: { hardware: [item('Board', longLabel)] },
      expected: { value: JSON.stringify({ Board: { [longLabel]: 1.5 } }) },
    },
    {
      what: 'a label longer than its field',
      scenario: { hardware: [item('Board', `${longLabel}tail`)] },
      expected: { value: JSON.stringify({ Board: { [longLabel]: 1.5 } }) },
    },
    {
      what: 'a name as long as the capacity, and one longer',
      scenario: { hardware: [item(longName, 'V'), item(`${'M'.repeat(nameCapacity)}tail`, 'V')] },
      expected: {
        value: JSON.stringify({ ['M'.repeat(nameCapacity)]: { V: 1.5 }, [longName]: { V: 1.5 } }),
      },
    },
    {
      // The cut falls inside the two bytes of a degree sign.
      what: 'a label whose cut splits a UTF-8 sequence',
      scenario: { hardware: [item('Board', `${'L'.repeat(labelField - 1)}°`)] },
      expected: { error: '[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xC2' },
    },
  ];
  const results = await runCases(cases.map((c) => ({ ...c, operation: 'status' })));
  cases.forEach(({ what, expected }, index) => assert.deepEqual(results[index], expected, what));
});

test('a name call that writes nothing keys the item by the empty text, not by the last name', async () => {
  const [result] = await runCases([{
    operation: 'status',
    scenario: { hardware: [item('Board', 'A'), item(null, 'B'), item('Card', 'C')] },
  }]);
  assert.deepEqual(result, { value: '{"":{"B":1.5},"Board":{"A":1.5},"Card":{"C":1.5}}' });
});

// The everyday sizes are tested with the details operation; these are the
// ones that could turn into a huge or a negative allocation.
test('details sizes at the ends of the int32 range give the text or nothing', async () => {
  const text = '{"provider":"scripted"}';
  const cases = [
    { what: 'the most negative size', size: -2147483648, expected: [''] },
    // Whether 2 GiB can be had depends on the machine.
    { what: 'the largest size', size: 2147483647, expected: ['', text] },
  ];
  const results = await runCases(cases.map(({ size }) => ({
    operation: 'details',
    scenario: { details: text, detailsSize: size },
  })));
  cases.forEach(({ what, expected }, index) => {
    assert.ok('value' in results[index], `${what}: ${JSON.stringify(results[index])}`);
    assert.ok(expected.includes(results[index].value), `${what}: ${JSON.stringify(results[index])}`);
  });
});

test('an object still initialised after another shut the library down reads nothing, safely', async () => {
  const scenario = { hardware: [item('Board', 'A')], details: 'text' };
  const output = await runInChild(children, 'readAfterShutdown', { library: providers.all, ...scenarioOptions(scenario) });
  assert.equal(output.code, 0, output.stderr);
  assert.deepEqual(output.lines, [[true, true], true, [true, 'null', ''], true]);
});
