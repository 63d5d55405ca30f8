'use strict';
// The dashboard clients of the events reconnect row
// (bench/lib/events_reconnect.js), on a worker thread of their own so that
// reading their hellos takes nothing from the server's thread: workerData
// gives the port and how many clients. A message stops them, and the answer
// counts their hellos.
const { parentPort, workerData } = require('node:worker_threads');
const { reconnectingEventsClient } = require('../../test/js/helpers/reconnecting_events_client');

const readers = Array.from({ length: workerData.clients }, () => reconnectingEventsClient(workerData.port));
parentPort.once('message', async () => {
  await Promise.all(readers.map((reader) => reader.stop()));
  parentPort.postMessage({
    hellos: readers.reduce((sum, reader) => sum + reader.hellos, 0),
    helloBytes: Math.max(0, ...readers.map((reader) => reader.helloBytes)),
  });
});
