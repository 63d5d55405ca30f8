'use strict';
// A small Server-Sent Events client for tests: it connects, collects the
// events as they come and lets a test wait for the next one of a name.
const http = require('node:http');

/**
 * @param {number} port
 * @param {string} [path]
 * @returns {Promise<{status: number, headers: object, events: {name: string, data: any}[],
 *   comments: string[], next(name: string, timeoutMs?: number): Promise<any>, ended: Promise<void>, close(): void}>}
 */
function openEventStream(port, path = '/events') {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path, agent: false }, (response) => {
      const stream = {
        status: response.statusCode,
        headers: response.headers,
        events: [],
        comments: [],
        ended: new Promise((done) => response.on('close', done)),
        close: () => request.destroy(),
        next: (name, timeoutMs = 5000) => waitFor(name, timeoutMs),
      };
      let buffer = '';
      let consumed = 0;
      const waiters = [];
      function waitFor(name, timeoutMs) {
        return new Promise((found, fail) => {
          const waiter = { name, found };
          waiter.timer = setTimeout(() => {
            waiters.splice(waiters.indexOf(waiter), 1);
            fail(new Error(`no "${name}" event within ${timeoutMs} ms; got ${stream.events.map((event) => event.name).join(', ')}`));
          }, timeoutMs);
          waiters.push(waiter);
          deliver();
        });
      }
      // Each waiter takes the first event of its name that no earlier waiter took.
      function deliver() {
        while (waiters.length > 0) {
          const waiter = waiters[0];
          const index = stream.events.findIndex((event, i) => i >= consumed && event.name === waiter.name);
          if (index < 0) return;
          consumed = index + 1;
          waiters.shift();
          clearTimeout(waiter.timer);
          waiter.found(stream.events[index].data);
        }
      }
      response.setEncoding('utf8');
      response.on('data', (chunk) => {
        buffer += chunk;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const fields = { event: 'message', data: [] };
          for (const line of block.split('\n')) {
            if (line.startsWith(':')) stream.comments.push(line.slice(1).trim());
            else if (line.startsWith('event: ')) fields.event = line.slice(7);
            else if (line.startsWith('data: ')) fields.data.push(line.slice(6));
          }
          if (fields.data.length > 0) stream.events.push({ name: fields.event, data: JSON.parse(fields.data.join('\n')) });
        }
        deliver();
      });
      response.on('error', () => {});
      resolve(stream);
    });
    request.on('error', reject);
  });
}

module.exports = { openEventStream };
