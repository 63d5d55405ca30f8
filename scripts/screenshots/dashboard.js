'use strict';
// docs/dashboard.png and docs/dashboard-phone.png: headless chromium on the
// dashboard of `rigwatch serve` over the Linux provider, at a desktop's and
// a phone's size, on a fixture tree of 64 CPUs whose readings move for a
// while first, so that the charts have a history to show.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { launchChromium } = require('../../test/js/helpers/browser');
const { movingAmdDesktop } = require('./moving_fixture');

const root = path.resolve(__dirname, '..', '..');
const kSeconds = 60;
const kStepMs = 250;

function startServe(env, libDir) {
  const child = spawn(process.execPath, [path.join(root, 'bin', 'rigwatch.js'), 'serve', '--listen', '127.0.0.1:0', '--lib-dir', libDir], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let output = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
      if (match) resolve({ child, port: Number(match[1]) });
    });
    child.on('exit', (code) => reject(new Error(`rigwatch serve exited ${code} before listening: ${output}`)));
  });
}

// What each picture shows: the first screen of the page as it opens.
const kViews = [
  { name: 'dashboard.png', viewport: { width: 1600, height: 1000, deviceScaleFactor: 1 } },
  { name: 'dashboard-phone.png', viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true } },
];

/** @param {string} outDir where the pictures go */
async function shootDashboard(outDir) {
  const fixture = movingAmdDesktop(kSeconds, { cpus: 64 });
  const libDir = path.join(fixture.directory, 'libdir');
  fs.mkdirSync(path.join(libDir, 'lib'), { recursive: true });
  fs.symlinkSync(path.join(root, 'build', 'Release', 'Corvane64.dll'), path.join(libDir, 'lib', 'Corvane64.dll'));
  fixture.step(0);
  const { child, port } = await startServe(fixture.env, libDir);
  const browser = await launchChromium();
  try {
    const mover = setInterval(() => fixture.step(kStepMs / 1000), kStepMs);
    process.stdout.write(`moving the fixture's readings for ${kSeconds} s…\n`);
    await new Promise((resolve) => setTimeout(resolve, kSeconds * 1000));
    clearInterval(mover);
    for (const { name, viewport } of kViews) {
      const page = await browser.newPage();
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
      await page.setViewport(viewport);
      await page.goto(`http://127.0.0.1:${port}/`);
      await page.waitForSelector('.status.live', { timeout: 5000 });
      // The charts in view, drawn with their history, which comes after.
      await page.waitForFunction(
        () => [...document.querySelectorAll('.chart')].filter((chart) => chart.querySelector('canvas')).every((chart) => Number(chart.dataset.readings) > 1),
        { timeout: 5000 },
      );
      await page.screenshot({ path: path.join(outDir, name) });
    }
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    fixture.remove();
  }
}

module.exports = { shootDashboard };
