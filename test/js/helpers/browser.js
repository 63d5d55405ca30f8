'use strict';
// Debian's chromium, headless, driven by puppeteer-core (no browser
// download), for the tests, the bench and the screenshots.
const { toolEnv } = require('./serve');

const kChromium = '/usr/bin/chromium';

/** @returns {Promise<import('puppeteer-core').Browser>} */
function launchChromium() {
  const puppeteer = require('puppeteer-core');
  return puppeteer.launch({
    executablePath: kChromium,
    headless: true,
    // Chromium's sandbox cannot start as root (CI runs as root).
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
    // The browser is not under test: over the sanitizer build the suite
    // preloads the sanitizer runtime, with which chromium does not start.
    env: toolEnv(),
  });
}

module.exports = { launchChromium, kChromium };
