'use strict';
// HTTP basic authentication against bcrypt hashes. bcrypt is slow on
// purpose, and in JavaScript slower still (tens of ms at cost 10), so it
// runs on a thread of its own, and a client that logs in right, as
// Prometheus does at every scrape, is remembered: only an answer never seen
// before costs a bcrypt run.
const crypto = require('node:crypto');
const { comparePassword, hashPassword } = require('./password_checks');

// What the client is told to log in to.
const kRealm = 'rigwatch';
// Logins remembered: a fleet's Prometheus servers and a few dashboards.
const kRemembered = 64;

/** The user name and password of an Authorization header, or null. */
function credentials(header) {
  const match = /^Basic[ \t]+([A-Za-z0-9+/]+={0,2})[ \t]*$/i.exec(header ?? '');
  if (!match) return null;
  const decoded = Buffer.from(match[1], 'base64').toString('utf8');
  const colon = decoded.indexOf(':');
  return colon < 0 ? null : { user: decoded.slice(0, colon), password: decoded.slice(colon + 1) };
}

const costOf = (hash) => Number(hash.slice(4, 6));

/**
 * @param {Map<string,string>} users bcrypt hashes by user name
 * @returns {Promise<((authorization: string|undefined) => Promise<boolean>) & {unknownUserCost: number}>}
 *   whether an Authorization header names a user with its password, and
 *   the bcrypt cost an unknown user is checked at
 */
async function createBasicAuth(users) {
  // An unknown user's password is checked against a hash of the highest
  // cost the file uses, made afresh at each read of the file, so that it
  // takes as long as a wrong password of a user with that cost; a user of
  // a lower cost answers sooner and so can be told from an unknown one.
  const cost = Math.max(...[...users.values()].map(costOf));
  const unknownUser = await hashPassword(crypto.randomBytes(16).toString('hex'), cost);
  // Keyed by a digest of the login and its hash, so no password is kept.
  const remembered = new Set();
  const digest = (user, password, hash) => crypto.createHash('sha256').update(`${user}\0${password}\0${hash}`).digest('base64');

  const authorize = async (authorization) => {
    const login = credentials(authorization);
    if (!login) return false;
    const hash = users.get(login.user);
    const key = digest(login.user, login.password, hash ?? '');
    if (hash && remembered.has(key)) return true;
    const matches = await comparePassword(login.password, hash ?? unknownUser);
    if (!matches || !hash) return false;
    if (remembered.size >= kRemembered) remembered.delete(remembered.values().next().value);
    remembered.add(key);
    return true;
  };
  authorize.unknownUserCost = costOf(unknownUser);
  return authorize;
}

/** The header that asks a client to log in. */
const kChallenge = `Basic realm="${kRealm}", charset="UTF-8"`;

module.exports = { createBasicAuth, kChallenge };
