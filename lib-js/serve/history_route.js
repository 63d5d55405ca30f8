'use strict';
// `GET /history?item=NAME`: one item's history, which the page asks for once
// the item's panel comes into view, so that a first load carries the charts
// on screen and not every chart of a machine of thousands of sensors. The
// answer is the item's columns (history_columns.js), gzipped when the client
// takes gzip, and made once per snapshot for every page that asks meanwhile.
const zlib = require('node:zlib');
const { encodeColumn, encodeTimes } = require('../history_columns');
const { unitInfo } = require('../units');

/**
 * @param {object} options
 * @param {import('./history').SensorHistory} options.history
 * @param {(name: string, key: string) => string} options.unitOf a sensor's unit
 * @param {number} options.step the answer has every step-th snapshot, as the hello's times
 * @returns {{route: object, clear(): void}} clear() drops the answers made,
 *   once a snapshot has changed the history
 */
function createHistoryRoute({ history, unitOf, step }) {
  // hardware name -> { json, gzip } of the answer; gzip is made on first
  // use. Only items the history holds are kept, so that names a client
  // makes up take no memory.
  const answers = new Map();

  function encode(times, sensors) {
    return { json: Buffer.from(JSON.stringify({ times: encodeTimes(times), sensors })), gzip: null };
  }

  // An item the history holds nothing of (none of its readings so far had a
  // number, or there is no such item) has an empty history.
  function answerOf(name) {
    let answer = answers.get(name);
    if (answer) return answer;
    const item = history.itemHistory(name, step);
    if (!item) return encode(history.times(step), {});
    const sensors = [...item.sensors].map(([key, values]) => [key, encodeColumn(values, unitInfo(unitOf(name, key)).decimals)]);
    // Object.fromEntries makes an own property of every key the library
    // gives, "__proto__" included, where assignment would not.
    answer = encode(item.times, Object.fromEntries(sensors));
    answers.set(name, answer);
    return answer;
  }

  const route = {
    path: '/history',
    methods: ['GET'],
    handle(request, response) {
      const name = new URL(request.url, 'http://localhost').searchParams.get('item');
      response.setHeader('Cache-Control', 'no-store');
      if (name === null) {
        const text = 'Name the item: /history?item=NAME.\n';
        response.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
        response.end(text);
        return;
      }
      const answer = answerOf(name);
      const gzip = /\bgzip\b/.test(request.headers['accept-encoding'] ?? '');
      if (gzip) answer.gzip ??= zlib.gzipSync(answer.json);
      const body = gzip ? answer.gzip : answer.json;
      response.writeHead(200, {
        'Content-Type': 'application/json',
        'Content-Length': body.length,
        Vary: 'Accept-Encoding',
        ...(gzip ? { 'Content-Encoding': 'gzip' } : {}),
      });
      response.end(body);
    },
  };
  return { route, clear: () => answers.clear() };
}

module.exports = { createHistoryRoute };
