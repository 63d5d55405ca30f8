'use strict';
// HTTP basic authentication against bcrypt hashes. bcrypt is slow on
// purpose, and in JavaScript slower still (tens of ms at cost 10), so it
// runs on a thread of its own, behind each server's queue of checks
// (login_queue.js), and a client that logs in right, as Prometheus does at
// every scrape, is remembered: only an answer never seen before costs a
// bcrypt run, and a remembered one never waits.
const crypto = require('node:crypto');

// What the client is told to log in to.
const kRealm = 'rigwatch';
// Logins remembered: a fleet's Prometheus servers and a few dashboards.
const kRemembered = 64;
const kBcryptAlphabet = './ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

/** The user name and password of an Authorization header, or null. */
function credentials(header) {
  const match = /^Basic[ \t]+([A-Za-z0-9+/]+={0,2})[ \t]*$/i.exec(header ?? '');
  if (!match) return null;
  const decoded = Buffer.from(match[1], 'base64').toString('utf8');
  const colon = decoded.indexOf(':');
  return colon < 0 ? null : { user: decoded.slice(0, colon), password: decoded.slice(colon + 1) };
}

const costOf = (hash) => Number(hash.slice(4, 6));

// A hash that no password matches, of the given cost. Checking a password
// against it costs what a real one of that cost does, since bcrypt derives
// the hash from the salt and the cost before it compares; so none has to
// be made, which would take the password thread as long again.
function throwawayHash(cost) {
  const characters = Array.from(crypto.randomBytes(53), (byte) => kBcryptAlphabet[byte & 63]);
  return `$2b$${String(cost).padStart(2, '0')}$${characters.join('')}`;
}

/**
 * @param {Map<string,string>} users bcrypt hashes by user name
 * @returns {((authorization: string|undefined, check: (login: {key: string, password: string, hash: string}) => Promise<boolean>) => boolean|Promise<boolean>) & {unknownUserCost: number, keepRemembered(previous: object): void}}
 *   whether an Authorization header names a user with its password, made
 *   by `check` when the login is not remembered; the bcrypt cost an unknown
 *   user is checked at; and keepRemembered, which takes over the logins a
 *   configuration read before remembered, of users whose hash is the same
 */
function createBasicAuth(users) {
  // An unknown user's password is checked against a hash of the highest
  // cost the file uses, so that it takes as long as a wrong password of a
  // user with that cost; a user of a lower cost answers sooner and so can
  // be told from an unknown one.
  const unknownUser = throwawayHash(Math.max(...[...users.values()].map(costOf)));
  // Keyed by a digest of the login and its hash, so no password is kept;
  // the user and hash tell whether a reload keeps it.
  const remembered = new Map();
  const digest = (user, password, hash) => crypto.createHash('sha256').update(`${user}\0${password}\0${hash}`).digest('base64');
  const remember = (key, login) => {
    if (remembered.size >= kRemembered) remembered.delete(remembered.keys().next().value);
    remembered.set(key, login);
  };

  const authorize = (authorization, check) => {
    const login = credentials(authorization);
    if (!login) return false;
    const hash = users.get(login.user);
    const key = digest(login.user, login.password, hash ?? '');
    if (hash && remembered.has(key)) return true;
    return check({ key, password: login.password, hash: hash ?? unknownUser }).then((matches) => {
      if (!matches || !hash) return false;
      remember(key, { user: login.user, hash });
      return true;
    });
  };
  authorize.unknownUserCost = costOf(unknownUser);
  authorize.remembered = remembered;
  authorize.keepRemembered = (previous) => {
    for (const [key, login] of previous.remembered) {
      if (users.get(login.user) === login.hash) remember(key, login);
    }
  };
  return authorize;
}

/** The header that asks a client to log in. */
const kChallenge = `Basic realm="${kRealm}", charset="UTF-8"`;

module.exports = { createBasicAuth, kChallenge };
