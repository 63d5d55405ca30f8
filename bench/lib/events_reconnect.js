'use strict';
// Scrapes while dashboard clients reconnect: the exporter and the dashboard
// in one node process over the scripted provider with a machine of
// thousands of sensors and a full history, and clients that open /events,
// read its hello to the end and open it again, over and over. Rounds
// alternate a block of scrapes alone and a block with the clients at it, so
// a busy machine slows both sides of the ratio alike.
const { runProbe } = require('./probes');
const { scenario } = require('./scenarios');
const { summary, pairedRatio } = require('./stats');

const children = require.resolve('../children/events_reconnect');

/**
 * @param {{items: number, historySeconds: number, clients: number, settleMs: number,
 *   rounds: number, warmup: number, calls: number}} config
 */
async function eventsReconnectRow(config) {
  const sensors = config.items * scenario(1).hardware[0].readings.length;
  const { result } = await runProbe(children, 'scrapesWhileReconnecting', { args: config, files: { 'scenario.json': JSON.stringify(scenario(config.items)) } });
  const value = summary(result.reconnecting);
  const floor = summary(result.alone);
  const ratio = pairedRatio(value, floor);
  const mib = (result.helloBytes / (1024 * 1024)).toFixed(2);
  const rate = summary(result.hellosPerSecond).median.toFixed(0);
  return {
    figure: 'scrape p50, /events reconnects',
    setup:
      `${config.clients} clients reconnecting to /events (hello ${mib} MiB, ${rate}/s); GET /metrics on a kept-alive socket;` +
      ` scripted, ${sensors} sensors, ${config.historySeconds} s of history`,
    unit: 'us',
    value,
    floor: { what: 'scrape p50 with no client, same process and history', ...floor },
    ratio,
    target: { text: '<= 1.5 x floor', holds: ratio <= 1.5 },
  };
}

module.exports = { eventsReconnectRow };
