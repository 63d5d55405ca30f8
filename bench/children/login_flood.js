'use strict';
// The probe of bench/lib/login_flood.js: the exporter's HTTP server behind
// TLS and basic auth, and fresh logins to it, first alone, then while the
// process of wrong_password_flood.js floods it.
const { once } = require('node:events');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');
const { createHttpServer } = require('../../lib-js/serve/server.js');
const { readWebConfig } = require('../../lib-js/serve/web_config.js');
const { print } = require('../../test/js/helpers/in_child');

const flood = path.join(__dirname, 'wrong_password_flood.js');

// files: the web configuration, the CA's certificate and the users'
// password.
async function loginsUnderFlood({ config, files, floodConnections }) {
  const ca = fs.readFileSync(files.ca);
  let user = 0;
  const login = (port) => new Promise((resolve, reject) => {
    const started = performance.now();
    const headers = { Authorization: 'Basic ' + Buffer.from('u' + ++user + ':' + files.password).toString('base64') };
    https.get({ host: '127.0.0.1', port, path: '/', agent: false, ca, headers }, (response) => {
      response.resume();
      response.on('end', () => (response.statusCode === 200 ? resolve(performance.now() - started) : reject(new Error('status ' + response.statusCode))));
    }).on('error', reject);
  });
  const logins = async (port, count) => {
    const times = [];
    for (let i = 0; i < count; i++) times.push(await login(port));
    return times;
  };

  const route = { path: '/', methods: ['GET'], handle: (request, response) => response.end('ok') };
  const server = createHttpServer([route], { webConfig: await readWebConfig(files.webConfig) });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  const quiet = await logins(port, config.logins);
  const child = spawn(process.execPath, [flood, String(port), String(floodConnections)], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, config.floodWarmupMs));
  const flooded = await logins(port, config.logins);
  child.kill('SIGKILL');
  await once(child, 'exit');
  server.close();
  server.closeAllConnections();
  print({ quiet, flooded });
}

module.exports = { loginsUnderFlood };
