'use strict';
// The blocks of README.md and docs/*.md marked runnable, run as a reader
// would run them: each page's in order, in an empty folder of its own whose
// node_modules/rigwatch is this checkout (so `npx rigwatch` and
// `require('rigwatch')` find it, as after npm install), on the ThinkPad
// fixture machine; a block's exit status and, where the page shows it, its
// output are the page's. The marks are read by helpers/doc_blocks.js and
// told in docs/development.md. Linux only, by test/js/platforms.js: the
// pages' machine is the Linux provider's, and the fleet recipe needs
// openssl, htpasswd and Debian's prometheus.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./helpers/child');
const { fencedBlocks } = require('./helpers/doc_blocks');
const { fixtureEnv } = require('./helpers/fixture_env');
const { freePort, request, toolEnv } = require('./helpers/serve');
const { poll } = require('./helpers/prometheus');

const kPages = ['README.md', ...fs.readdirSync(path.join(root, 'docs')).filter((name) => name.endsWith('.md')).sort()
  .map((name) => path.join('docs', name))];
const kBlockTimeoutMs = 60000;
const kPrometheusTimeoutMs = 60000;

// A reader's project: rigwatch installed as npm links a dependency, with
// its command in node_modules/.bin.
function project() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-docs-'));
  fs.mkdirSync(path.join(folder, 'node_modules', '.bin'), { recursive: true });
  fs.symlinkSync(root, path.join(folder, 'node_modules', 'rigwatch'));
  fs.symlinkSync(path.join('..', 'rigwatch', 'bin', 'rigwatch.js'), path.join(folder, 'node_modules', '.bin', 'rigwatch'));
  return folder;
}

// The blocks run bash, curl, openssl and the like, which the sanitizer
// run's preloaded runtime must stay out of (curl hangs under it): there the
// reader's node loads the plain build, which that run makes first.
function readerEnv(folder) {
  const env = { ...toolEnv(), ...fixtureEnv('thinkpad-laptop'), npm_config_update_notifier: 'false' };
  if (process.env.LD_PRELOAD !== env.LD_PRELOAD) env.RIGWATCH_BUILD_DIR = 'build';
  delete env.RIGWATCH_LIB_DIR;
  env.PATH = `${path.join(folder, 'node_modules', '.bin')}${path.delimiter}${env.PATH}`;
  return env;
}

// bash runs the block in a process group of its own, so that a background
// one is stopped as Ctrl-C stops it: the whole group gets SIGINT.
function startBlock(block, { cwd, env }) {
  const child = spawn('bash', ['-e', '-o', 'pipefail', '-c', block.text], { cwd, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const result = { stdout: '', stderr: '', child };
  child.stdout.setEncoding('utf8').on('data', (chunk) => { result.stdout += chunk; });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { result.stderr += chunk; });
  result.exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  return result;
}

function interrupt(child) {
  try {
    process.kill(-child.pid, 'SIGINT');
  } catch (error) {
    if (error.code !== 'ESRCH') throw error;
  }
}

async function runBlock(block, context, where) {
  const started = startBlock(block, context);
  const timer = setTimeout(() => interrupt(started.child), kBlockTimeoutMs);
  const { code, signal } = await started.exited;
  clearTimeout(timer);
  assert.equal(signal, null, `${where} ended by ${signal}\n${started.stdout}\n${started.stderr}`);
  assert.equal(code, block.run.exit, `${where} exit status\n${started.stdout}\n${started.stderr}`);
  return started;
}

// Started, and left to run until the page's blocks are done, once its
// stdout says what the mark waits for.
async function startBackground(block, context, where) {
  const started = startBlock(block, context);
  const ready = await poll(() => started.stdout.includes(block.run.background.until) || started.child.exitCode !== null,
    kBlockTimeoutMs);
  assert.ok(ready && started.child.exitCode === null,
    `${where} did not say "${block.run.background.until}"\n${started.stdout}\n${started.stderr}`);
  return { ...started, where };
}

// Ctrl-C: the command ends at once and quietly. npx passes the SIGINT on
// and then ends by it, as it does in a terminal.
async function stopBackground({ child, exited, stdout, stderr, where }) {
  interrupt(child);
  const { code, signal } = await exited;
  assert.ok(code === 0 || signal === 'SIGINT', `${where} ended with ${code ?? signal}\n${stdout}\n${stderr}`);
  assert.equal(stderr, '', `${where} wrote on stderr`);
}

// Debian's prometheus on the page's configuration, as written: every
// target it scrapes is up and its scrape has the machine's readings.
async function scrapeWith(file, { cwd, env }, where) {
  const port = await freePort();
  const prometheus = spawn('prometheus', [`--config.file=${file}`, `--storage.tsdb.path=${path.join(cwd, '.prometheus-data')}`,
    `--web.listen-address=127.0.0.1:${port}`, '--log.level=warn'], { cwd, env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  prometheus.stderr.setEncoding('utf8').on('data', (chunk) => { log += chunk; });
  const exited = once(prometheus, 'exit');
  const api = async (apiPath) => {
    const response = await request(port, apiPath).catch(() => null);
    return response?.status === 200 ? JSON.parse(response.body.toString()).data : null;
  };
  let targets = [];
  try {
    const scraped = await poll(async () => {
      targets = (await api('/api/v1/targets'))?.activeTargets ?? [];
      if (!targets.length || !targets.every(({ health }) => health === 'up')) return false;
      const success = (await api(`/api/v1/query?query=${encodeURIComponent('rigwatch_scrape_success == 1')}`))?.result ?? [];
      return success.length === targets.length;
    }, kPrometheusTimeoutMs);
    assert.ok(scraped, `${where}: ${JSON.stringify(targets.map(({ scrapeUrl, health, lastError }) => ({ scrapeUrl, health, lastError })))}\n${log}`);
  } finally {
    prometheus.kill('SIGTERM');
    await exited;
  }
}

async function runPage(page) {
  const blocks = fencedBlocks(fs.readFileSync(path.join(root, page), 'utf8'), page);
  const folder = project();
  const context = { cwd: folder, env: readerEnv(folder) };
  const background = [];
  let ran = 0;
  try {
    for (const [index, block] of blocks.entries()) {
      if (!block.run) continue;
      const where = `${page}:${block.line}`;
      ran++;
      if (block.run.file) {
        fs.writeFileSync(path.join(folder, block.run.file), block.text);
        if (block.run.prometheus) await scrapeWith(block.run.file, context, where);
        continue;
      }
      const blockContext = block.run.checkout ? { ...context, cwd: root } : context;
      if (block.run.background) {
        background.push(await startBackground(block, blockContext, where));
        continue;
      }
      const result = await runBlock(block, blockContext, where);
      const shown = blocks[index + 1];
      if (shown?.output) assert.equal(result[shown.output], shown.text, `${where}: ${shown.output} as ${page}:${shown.line} shows it`);
    }
  } finally {
    const stops = background.reverse().map(stopBackground);
    await Promise.all(stops.map((stop) => stop.catch(() => {})));
    fs.rmSync(folder, { recursive: true, force: true });
    for (const stop of stops) await stop;
  }
  return { ran, blocks: blocks.length };
}

// The pages run one after another: their servers listen on port 9479, as
// the pages say.
test('every runnable block of the README and the docs runs as the page says', { timeout: 10 * 60 * 1000 }, async (t) => {
  let total = 0;
  for (const page of kPages) {
    await t.test(page, async (pageTest) => {
      const { ran, blocks } = await runPage(page);
      pageTest.diagnostic(`${page}: ran ${ran} of its ${blocks} blocks`);
      total += ran;
    });
  }
  t.diagnostic(`ran ${total} runnable blocks of ${kPages.length} pages`);
  assert.ok(total > 0);
});

// GitHub's anchor for a heading: lower case, without what is neither a
// letter, a digit, a blank, "-" nor "_", blanks as "-".
const anchorOf = (heading) => heading.trim().toLowerCase().replace(/[^\p{L}\p{N}\- _]/gu, '').replace(/ /g, '-');

// Text moved between pages leaves links behind: each relative link leads to
// a file, and to a heading of it where it names one.
test('every relative link of the README, the docs and the changelog leads to a file and a heading there', () => {
  const pages = [...kPages, 'CHANGELOG.md'];
  const prose = (page) => fs.readFileSync(path.join(root, page), 'utf8').replace(/^```[\s\S]*?^```$/gm, '');
  const anchors = new Map(pages.map((page) => [page, new Set([...prose(page).matchAll(/^#+ (.*)$/gm)].map(([, heading]) => anchorOf(heading)))]));
  const broken = [];
  for (const page of pages) {
    for (const [, link] of prose(page).matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^[a-z]+:/.test(link)) continue;
      const [file, anchor] = link.split('#');
      const target = file ? path.normalize(path.join(path.dirname(page), file)) : page;
      if (!fs.existsSync(path.join(root, target))) broken.push(`${page}: ${link}: no such file`);
      else if (anchor && anchors.has(target) && !anchors.get(target).has(anchor)) broken.push(`${page}: ${link}: no such heading`);
    }
  }
  assert.deepEqual(broken, []);
});
