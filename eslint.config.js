'use strict';
// eslint's recommended rules, the ones that find bugs, and nothing of
// style. Terminal escapes and control characters are matched on purpose
// (the views strip them from names), so no-control-regex is off.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['build*/**', 'prebuilds/**', 'lib/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2024, sourceType: 'commonjs', globals: globals.node },
    rules: { 'no-control-regex': 'off' },
  },
  { files: ['**/*.mjs'], languageOptions: { sourceType: 'module' } },
  // The dashboard's page script, with the chart library the page loads.
  { files: ['web/**/*.js'], languageOptions: { sourceType: 'script', globals: { ...globals.browser, uPlot: 'readonly' } } },
  // Functions that puppeteer runs in the page.
  { files: ['test/js/dashboard_browser.test.js', 'test/js/dashboard_layout.test.js', 'test/js/faulted_sensor.test.js', 'bench/lib/dashboard_page.js', 'scripts/screenshots/dashboard.js'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
