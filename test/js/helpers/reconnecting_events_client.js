'use strict';
// A dashboard client that connects to the event stream, reads its hello to
// the end and drops the connection, over and over, until stop(). A bare
// socket, so that the client costs the server its reads and little else.
const net = require('node:net');

/**
 * @param {number} port of 127.0.0.1
 * @returns {{hellos: number, helloBytes: number, stop(): Promise<void>}}
 *   hellos: how many were read to the end; helloBytes: the most bytes a
 *   connection took up to its hello's end, the answer's head included
 */
function reconnectingEventsClient(port) {
  let stopped = false;
  let socket = null;
  let hellos = 0;
  let helloBytes = 0;
  const done = (async () => {
    while (!stopped) {
      await new Promise((resolve) => {
        socket = net.connect(port, '127.0.0.1');
        socket.on('error', () => {});
        socket.on('close', resolve);
        socket.write('GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
        // The hello's data is one line, so the first blank line after its
        // name ends it.
        let bytes = 0;
        let inHello = false;
        let tail = '';
        socket.on('data', (chunk) => {
          bytes += chunk.length;
          let text = tail + chunk.toString('latin1');
          if (!inHello) {
            const start = text.indexOf('event: hello\n');
            inHello = start >= 0;
            if (inHello) text = text.slice(start);
          }
          tail = text.slice(-16);
          if (inHello && text.includes('\n\n')) {
            hellos += 1;
            helloBytes = Math.max(helloBytes, bytes);
            socket.destroy();
          }
        });
      });
    }
  })();
  return {
    get hellos() {
      return hellos;
    },
    get helloBytes() {
      return helloBytes;
    },
    stop() {
      stopped = true;
      socket?.destroy();
      return done;
    },
  };
}

module.exports = { reconnectingEventsClient };
