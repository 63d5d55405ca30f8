'use strict';
// The web configuration file of `rigwatch serve`: the YAML format the
// Prometheus exporters share (TLS, basic auth, response headers), read into
// what the server needs. As in those exporters, a key that is not known is
// an error, so that a misspelt setting does not leave the server open.
// Every error names the line; none quotes the file, which holds hashes.
const crypto = require('node:crypto');
const http = require('node:http');
const path = require('node:path');
const tls = require('node:tls');
const { createBasicAuth } = require('./basic_auth');
const { kCipherNames, nodeCiphers } = require('./tls_cipher_names');
const { readRegularFile } = require('./regular_file');
const { fileErrorWords } = require('../file_error_words');

class WebConfigError extends Error {}

const kClientAuthTypes = [
  'NoClientCert',
  'RequestClientCert',
  'RequireAnyClientCert',
  'VerifyClientCertIfGiven',
  'RequireAndVerifyClientCert',
];
const kVersions = new Map([['TLS12', 'TLSv1.2'], ['TLS13', 'TLSv1.3']]);
// The exporters let only these be set, each to a value that cannot weaken
// what a browser does with the answers.
const kHeaders = new Map([
  ['content-security-policy', null],
  ['strict-transport-security', null],
  ['x-content-type-options', /^nosniff$/i],
  ['x-frame-options', /^(deny|sameorigin)$/i],
  ['x-xss-protection', null],
]);
// $2a$, $2b$, $2y$ (htpasswd), cost, then 22 characters of salt and 31 of hash.
const kBcryptHash = /^\$2[aby]\$(0[4-9]|[12]\d|3[01])\$[./A-Za-z0-9]{53}$/;
// The highest bcrypt cost taken. Each step doubles a check: in bcryptjs one
// takes about 0.65 s at 13 and 1.3 s at 14, and 47 hours at 31, which would
// hold the password thread, and every login behind it, for that long.
const kMostBcryptCost = 13;

// The parser is loaded with the first file read: a server started without
// one does not pay for it (a quarter of serve's start-up before it listens).
let yamlModule = null;
const yaml = () => (yamlModule ??= require('yaml'));

// `key:` with nothing after it, as YAML reads it.
const isLeftEmpty = (node) => node == null || (yaml().isScalar(node) && node.value === null);

/**
 * The nodes of one file, each error placed at the line of the node it is
 * about.
 */
function reader(file, source) {
  const { LineCounter } = yaml();
  const lines = new LineCounter();
  const document = yaml().parseDocument(source, { lineCounter: lines, prettyErrors: false, uniqueKeys: true });
  const lineOf = (node) => (node?.range ? lines.linePos(node.range[0]).line : 1);
  const fail = (node, message) => {
    throw new WebConfigError(`${file}:${lineOf(node)}: ${message}`);
  };
  const [syntax] = document.errors;
  if (syntax) {
    // The library's message ends with a quote of the text around the fault.
    const message = syntax.message.replace(/ at line \d+, column \d+[\s\S]*$/, '');
    throw new WebConfigError(`${file}:${lines.linePos(syntax.pos[0]).line}: ${message}`);
  }

  /** A map's values by key, refusing keys not in `known`. */
  function entries(node, where, known = null) {
    if (!yaml().isMap(node)) fail(node, `${where} is not a map of keys to values`);
    const found = new Map();
    for (const { key, value } of node.items) {
      if (!yaml().isScalar(key) || typeof key.value !== 'string') fail(key, `${where}: a key that is not a name`);
      if (known && !known.includes(key.value)) {
        fail(key, `${where}: unknown key '${key.value}' (known: ${known.join(', ')})`);
      }
      found.set(key.value, { key, value });
    }
    return found;
  }

  /** A scalar's text, or null when the value is left empty. */
  function text(node, where) {
    if (isLeftEmpty(node)) return null;
    if (!yaml().isScalar(node) || typeof node.value === 'object') fail(node, `${where} is not a single value`);
    return String(node.value);
  }

  function list(node, where) {
    if (isLeftEmpty(node)) return [];
    if (!yaml().isSeq(node)) fail(node, `${where} is not a list`);
    return node.items.map((item) => ({ node: item, text: text(item, `${where} item`) }));
  }

  return { root: document.contents, entries, text, list, fail };
}

function readTls(config, { key: section, value: node }, folder) {
  const keys = config.entries(node, 'tls_server_config', [
    'cert_file', 'key_file', 'client_auth_type', 'client_ca_file', 'min_version', 'max_version', 'cipher_suites',
  ]);
  const value = (name) => config.text(keys.get(name)?.value, `tls_server_config.${name}`);
  const at = (name) => keys.get(name)?.key ?? section;
  const files = {};
  for (const name of ['cert_file', 'key_file', 'client_ca_file']) {
    const given = value(name);
    if (given !== null) files[name] = path.resolve(folder, given);
  }
  for (const name of ['cert_file', 'key_file']) {
    if (!files[name]) config.fail(section, `tls_server_config needs ${name}`);
  }

  const clientAuth = value('client_auth_type') ?? 'NoClientCert';
  if (!kClientAuthTypes.includes(clientAuth)) {
    config.fail(at('client_auth_type'), `client_auth_type: '${clientAuth}' is not one of ${kClientAuthTypes.join(', ')}`);
  }
  const verifies = clientAuth === 'VerifyClientCertIfGiven' || clientAuth === 'RequireAndVerifyClientCert';
  if (verifies && !files.client_ca_file) {
    config.fail(at('client_auth_type'), `client_auth_type ${clientAuth} needs client_ca_file, the CA that signs the clients' certificates`);
  }
  if (files.client_ca_file && !verifies) {
    config.fail(at('client_ca_file'), `client_ca_file is not used with client_auth_type ${clientAuth}; verify certificates with VerifyClientCertIfGiven or RequireAndVerifyClientCert`);
  }

  const version = (name, initial) => {
    const given = value(name);
    if (given === null) return initial;
    if (!kVersions.has(given)) config.fail(at(name), `${name}: '${given}' is not one of ${[...kVersions.keys()].join(', ')}`);
    return kVersions.get(given);
  };
  const minVersion = version('min_version', 'TLSv1.2');
  const maxVersion = version('max_version', 'TLSv1.3');
  if (minVersion > maxVersion) config.fail(at('max_version'), 'max_version is below min_version');

  const suites = config.list(keys.get('cipher_suites')?.value, 'cipher_suites');
  for (const suite of suites) {
    if (!kCipherNames.includes(suite.text)) config.fail(suite.node, `cipher_suites: '${suite.text}' is not a suite this server offers (one of ${kCipherNames.join(', ')})`);
  }
  return { files, at, clientAuth, context: { minVersion, maxVersion, ...(suites.length ? { ciphers: nodeCiphers(suites.map((suite) => suite.text)) } : {}) } };
}

const holds = (pem, kind) => new RegExp(`-----BEGIN [A-Z ]*${kind}-----`).test(pem.toString('latin1'));

// Each file on its own first, so that the message says which is wrong and
// how, rather than what OpenSSL says of them together.
function checkTlsFiles(config, { files, at }, contents) {
  const certificateOf = (name) => {
    try {
      return new crypto.X509Certificate(contents[name]);
    } catch {
      const swapped = holds(contents[name], 'PRIVATE KEY') ? ', but a private key: are cert_file and key_file swapped?' : '';
      return config.fail(at(name), `${name}: ${files[name]} holds no PEM certificate${swapped}`);
    }
  };
  const certificate = certificateOf('cert_file');
  if (contents.client_ca_file) certificateOf('client_ca_file');
  let key;
  try {
    key = crypto.createPrivateKey(contents.key_file);
  } catch (error) {
    const why = error.code === 'ERR_MISSING_PASSPHRASE' ? ' without a passphrase (the key is encrypted)'
      : holds(contents.key_file, 'CERTIFICATE') ? ', but a certificate: are cert_file and key_file swapped?' : '';
    config.fail(at('key_file'), `key_file: ${files.key_file} holds no PEM private key${why}`);
  }
  if (!certificate.checkPrivateKey(key)) {
    config.fail(at('key_file'), `key_file: the key in ${files.key_file} does not match the certificate in ${files.cert_file}`);
  }
}

async function loadTlsFiles(config, tlsConfig) {
  const contents = {};
  for (const [name, file] of Object.entries(tlsConfig.files)) {
    try {
      contents[name] = await readRegularFile(file);
    } catch (error) {
      config.fail(tlsConfig.at(name), `${name}: cannot read ${file}: ${fileErrorWords(error)}`);
    }
  }
  checkTlsFiles(config, tlsConfig, contents);
  const context = { ...tlsConfig.context, cert: contents.cert_file, key: contents.key_file };
  if (contents.client_ca_file) context.ca = contents.client_ca_file;
  try {
    // What the server would do with them at its first connection, done now
    // so that a key that does not fit its certificate is told at once.
    tls.createSecureContext(context);
  } catch (error) {
    config.fail(tlsConfig.at('key_file'), `the certificate, key or CA files are not usable together: ${error.message}`);
  }
  return { context, clientAuth: tlsConfig.clientAuth };
}

function readUsers(config, node) {
  const users = new Map();
  for (const [name, { key, value }] of config.entries(node, 'basic_auth_users')) {
    if (name === '' || name.includes(':')) config.fail(key, `basic_auth_users: a user name cannot be empty or hold ':'`);
    const hash = config.text(value, `basic_auth_users.${name}`);
    if (hash === null || !kBcryptHash.test(hash)) {
      config.fail(key, `basic_auth_users: ${name}'s password is not a bcrypt hash ($2y$... as htpasswd -nB makes)`);
    }
    const cost = Number(hash.slice(4, 6));
    if (cost > kMostBcryptCost) {
      config.fail(key, `basic_auth_users: ${name}'s hash has bcrypt cost ${cost}, above ${kMostBcryptCost}, the most this server checks within a second; make a cheaper one, e.g. with htpasswd -nBC 10 ${name}`);
    }
    users.set(name, hash);
  }
  return users.size ? users : null;
}

function readHeaders(config, node) {
  const headers = {};
  const given = config.entries(node, 'http_server_config', ['headers']).get('headers')?.value;
  if (isLeftEmpty(given)) return headers;
  for (const [name, { key, value }] of config.entries(given, 'http_server_config.headers')) {
    const rule = kHeaders.get(name.toLowerCase());
    if (rule === undefined) config.fail(key, `headers: '${name}' cannot be set here (only ${[...kHeaders.keys()].join(', ')})`);
    const text = config.text(value, `headers.${name}`) ?? '';
    try {
      http.validateHeaderValue(name, text);
    } catch {
      config.fail(key, `headers: the value of ${name} is not a valid header value`);
    }
    if (rule && !rule.test(text)) config.fail(key, `headers: ${name} cannot be '${text}'`);
    headers[name] = text;
  }
  return headers;
}

/**
 * @typedef {object} WebConfig
 * @property {{context: import('node:tls').SecureContextOptions, clientAuth: string}|null} tls
 *   what https.createServer needs, and the client certificate policy by its
 *   Go name; null to serve plain HTTP
 * @property {((authorization: string|undefined) => Promise<boolean>)|null} authorize
 *   whether a request's Authorization header logs in, and as its
 *   `unknownUserCost` the bcrypt cost an unknown user is checked at; null
 *   when no login is asked for
 * @property {Object<string,string>} headers set on every answer
 */

/**
 * @param {string} file an absolute path; the paths in it are taken from its folder
 * @returns {Promise<WebConfig>}
 * @throws {WebConfigError} naming the file and the line at fault
 */
async function readWebConfig(file) {
  let text;
  try {
    text = await readRegularFile(file, 'utf8');
  } catch (error) {
    throw new WebConfigError(`${file}: cannot read it: ${fileErrorWords(error)}`);
  }
  const config = reader(file, text);
  // An empty file would serve plain HTTP with no login, as no file does,
  // while whoever named it meant it to set something.
  if (isLeftEmpty(config.root)) {
    config.fail(null, 'the file sets nothing (no tls_server_config, basic_auth_users or http_server_config); leave --web-config out to serve plain HTTP with no login');
  }
  const top = config.entries(config.root, 'the file', ['tls_server_config', 'basic_auth_users', 'http_server_config']);
  const node = (name) => top.get(name)?.value ?? null;
  const tlsConfig = isLeftEmpty(node('tls_server_config')) ? null : readTls(config, top.get('tls_server_config'), path.dirname(file));
  const users = isLeftEmpty(node('basic_auth_users')) ? null : readUsers(config, node('basic_auth_users'));
  const headers = isLeftEmpty(node('http_server_config')) ? {} : readHeaders(config, node('http_server_config'));
  return {
    tls: tlsConfig && (await loadTlsFiles(config, tlsConfig)),
    authorize: users && createBasicAuth(users),
    headers,
  };
}

module.exports = { readWebConfig, WebConfigError };
