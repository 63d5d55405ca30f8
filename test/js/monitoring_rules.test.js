'use strict';
// The alerting rules the package ships, through Prometheus's own tool: they
// load without a complaint, and their unit tests (series that must fire
// each alert beside series that must keep it quiet) pass.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { root } = require('./helpers/child');
const { toolEnv } = require('./helpers/serve');

const monitoring = path.join(root, 'monitoring');

function promtool(args) {
  const run = spawnSync('promtool', args, { cwd: monitoring, encoding: 'utf8', env: toolEnv() });
  if (run.error) throw new Error(`promtool cannot be run (Debian package prometheus): ${run.error.message}`);
  return { status: run.status, output: `${run.stdout}${run.stderr}` };
}

test('promtool check rules: the rules file is clean', () => {
  const { status, output } = promtool(['check', 'rules', 'rigwatch-alerts.yml']);
  assert.equal(status, 0, output);
  assert.doesNotMatch(output, /WARNING|FAILED/, output);
});

test('promtool test rules: every alert fires on its series and stays quiet on the others', () => {
  const { status, output } = promtool(['test', 'rules', 'rigwatch-alerts.test.yml']);
  assert.equal(status, 0, output);
  assert.match(output, /SUCCESS/, output);
});
