'use strict';
// Certificates from openssl for a server behind TLS, made afresh in a
// folder: a CA, a server certificate for 127.0.0.1 and localhost and a
// client certificate both signed by it, and a certificate the CA never
// signed. Each NAME has NAME.key and NAME.crt there.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { toolEnv } = require('./serve');

/** @param {string} folder where the files are written */
function makeCertificates(folder) {
  const openssl = (...args) => execFileSync('openssl', args, { cwd: folder, stdio: ['ignore', 'ignore', 'pipe'], env: toolEnv() });
  const key = (name) => ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', `${name}.key`];
  openssl('req', '-x509', ...key('ca'), '-out', 'ca.crt', '-days', '2', '-subj', '/CN=rigwatch test CA');
  openssl('req', '-x509', ...key('stranger'), '-out', 'stranger.crt', '-days', '2', '-subj', '/CN=stranger');
  for (const [name, extensions] of [
    ['server', 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n'],
    ['client', 'extendedKeyUsage=clientAuth\n'],
  ]) {
    fs.writeFileSync(path.join(folder, `${name}.ext`), extensions);
    openssl('req', ...key(name), '-out', `${name}.csr`, '-subj', `/CN=${name}`);
    openssl('x509', '-req', '-in', `${name}.csr`, '-CA', 'ca.crt', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', `${name}.crt`, '-days', '2', '-extfile', `${name}.ext`);
  }
}

module.exports = { makeCertificates };
