'use strict';
// The bcrypt checks of one server that wait for the password thread. The
// thread is handed one check at a time; the others wait here, not in its
// message queue, so that:
// - a check whose requests have all gone (their connections closed) is
//   dropped, at once, and never runs;
// - the same login asked by several requests at once (a browser opening the
//   dashboard, its script and its event stream) is checked once for all;
// - turns go round the clients: one that sends many wrong passwords waits
//   behind its own checks, not the others';
// - what waits has a bound, per client and for the server, past which a
//   request is answered at once rather than queued.
// A login already remembered never comes here (basic_auth.js).
const { comparePassword } = require('./password_checks');

const kDefaults = {
  // Checks not yet started, of all clients. At cost 12 (a third of a
  // second a check in bcryptjs) a full queue drains in about 5 s.
  mostWaiting: 16,
  // Of one client: more than a person or a scraper ever has waiting, since
  // the requests of one login share a check.
  mostWaitingPerClient: 4,
};

/** Too many checks wait; `status` is 429 for the client's own, 503 for the server's. */
class LoginsBusyError extends Error {
  constructor(status, retryAfterSeconds) {
    super(status === 429
      ? 'Too many logins from this address are waiting to be checked; try again shortly.'
      : 'Too many logins are waiting to be checked; try again shortly.');
    this.status = status;
    this.retryAfterSeconds = retryAfterSeconds;
  }
}

/** The eight groups of an IPv6 address, in hex. */
function ipv6Groups(address) {
  const [head, tail] = address.split('::').map((text) => (text ? text.split(':') : []));
  if (tail === undefined) return head;
  return [...head, ...new Array(Math.max(0, 8 - head.length - tail.length)).fill('0'), ...tail];
}

/**
 * The client a connection's checks are counted to: an IPv4 address as it
 * is, and an IPv6 one by its /64, the least a network gives one host.
 */
function clientOf(remoteAddress = '') {
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(remoteAddress);
  if (mapped) return mapped[1];
  if (!remoteAddress.includes(':')) return remoteAddress;
  return `${ipv6Groups(remoteAddress.split('%')[0]).slice(0, 4).map((group) => Number.parseInt(group, 16).toString(16)).join(':')}::/64`;
}

/**
 * @param {object} [options] bounds as in kDefaults
 * @param {(password: string, hash: string) => Promise<boolean>} [options.compare]
 *   the bcrypt check, the password thread's unless given
 * @returns {(check: {key: string, password: string, hash: string, client: string, signal: AbortSignal}) => Promise<boolean>}
 *   whether the password is the hash's; `key` names the login, so that
 *   checks of the same one are made once; `signal` aborts when the request
 *   is gone. Rejects with LoginsBusyError when the check cannot wait, and
 *   resolves false when it was dropped.
 */
function createLoginQueue(options = {}) {
  const { mostWaiting, mostWaitingPerClient } = { ...kDefaults, ...options };
  const compare = options.compare ?? comparePassword;
  // Clients with checks waiting, each with its checks in the order they
  // came.
  const turns = new Map();
  // When each client waiting, and the one whose check runs, last had a
  // turn, counted in turns.
  const lastTurn = new Map();
  let turnCount = 0;
  // Checks waiting or running, by login.
  const byKey = new Map();
  let waitingCount = 0;
  let running = false;
  // How long the last check took, for Retry-After.
  let lastCheckMs = 0;

  const retryAfter = () => Math.max(1, Math.ceil(((waitingCount + 1) * lastCheckMs) / 1000));

  function dequeue(entry) {
    const queue = turns.get(entry.client);
    queue.splice(queue.indexOf(entry), 1);
    if (queue.length === 0) turns.delete(entry.client);
    waitingCount -= 1;
    byKey.delete(entry.key);
  }

  // The next turn goes to the client whose last turn is longest ago, a
  // client that had none first; ties in the order they came.
  function nextClient() {
    const since = (client) => lastTurn.get(client) ?? -1;
    let next = null;
    for (const client of turns.keys()) {
      if (next === null || since(client) < since(next)) next = client;
    }
    return next;
  }

  function runNext() {
    if (running || turns.size === 0) return;
    const client = nextClient();
    const entry = turns.get(client)[0];
    dequeue(entry);
    lastTurn.set(client, turnCount++);
    for (const other of lastTurn.keys()) {
      if (other !== client && !turns.has(other)) lastTurn.delete(other);
    }
    entry.started = true;
    byKey.set(entry.key, entry);
    running = true;
    const started = performance.now();
    compare(entry.password, entry.hash).then(
      (matches) => entry.waiters.forEach((waiter) => waiter.resolve(matches)),
      (error) => entry.waiters.forEach((waiter) => waiter.reject(error)),
    ).finally(() => {
      lastCheckMs = performance.now() - started;
      running = false;
      byKey.delete(entry.key);
      runNext();
    });
  }

  function wait(entry, signal) {
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject };
      entry.waiters.push(waiter);
      signal.addEventListener('abort', () => {
        const index = entry.waiters.indexOf(waiter);
        if (index < 0) return;
        entry.waiters.splice(index, 1);
        // Its answer would go nowhere.
        resolve(false);
        if (!entry.started && entry.waiters.length === 0) dequeue(entry);
      }, { once: true });
    });
  }

  return ({ key, password, hash, client, signal }) => {
    if (signal.aborted) return Promise.resolve(false);
    const same = byKey.get(key);
    if (same) return wait(same, signal);
    if ((turns.get(client)?.length ?? 0) >= mostWaitingPerClient) {
      return Promise.reject(new LoginsBusyError(429, retryAfter()));
    }
    if (waitingCount >= mostWaiting) return Promise.reject(new LoginsBusyError(503, retryAfter()));
    const entry = { key, password, hash, client, waiters: [], started: false };
    const answer = wait(entry, signal);
    if (!turns.has(client)) turns.set(client, []);
    turns.get(client).push(entry);
    byKey.set(key, entry);
    waitingCount += 1;
    runNext();
    return answer;
  };
}

module.exports = { createLoginQueue, clientOf, LoginsBusyError, kDefaults };
