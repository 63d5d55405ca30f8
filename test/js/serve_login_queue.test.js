'use strict';
// The queue of logins waiting for bcrypt, with a check that answers when
// the test says so, and the remembered logins in front of it.
const test = require('node:test');
const assert = require('node:assert/strict');
const bcrypt = require('bcryptjs');
const { createLoginQueue, clientOf, LoginsBusyError } = require('../../lib-js/serve/login_queue');
const { createBasicAuth } = require('../../lib-js/serve/basic_auth');

/** A queue whose checks run one by one as `finish()` is called. */
function steppedQueue(bounds = {}) {
  const started = [];
  const queue = createLoginQueue({
    ...bounds,
    compare: (password) => new Promise((resolve) => started.push({ password, finish: () => resolve(password === 'right') })),
  });
  const open = new Map();
  const ask = (key, client = '10.0.0.1') => {
    const gone = new AbortController();
    const answer = queue({ key, password: key, hash: 'hash', client, signal: gone.signal });
    answer.catch(() => {});
    open.set(key, gone);
    return answer;
  };
  const finishNext = async () => {
    started.at(-1).finish();
    // The next check starts once the last one's answer is in.
    await new Promise(setImmediate);
  };
  return { started, ask, finishNext, leave: (key) => open.get(key).abort() };
}

test('turns go round the clients, the same login is checked once, and a check whose request left never runs', async () => {
  const { started, ask, finishNext, leave } = steppedQueue();
  const flood = ['w1', 'w2', 'w3', 'w4'].map((key) => ask(key, '10.0.0.66'));
  const fresh = ask('right', '10.0.0.1');
  const sameAgain = ask('right', '10.0.0.2');
  const leaver = ask('left', '10.0.0.3');
  leave('left');
  assert.equal(await leaver, false);
  const order = [];
  while (started.length < 5) {
    order.push(started.at(-1).password);
    await finishNext();
  }
  order.push(started.at(-1).password);
  await finishNext();
  // w1 was running when the others came; then the fresh login, ahead of the
  // rest of the flood, and the login that left never.
  assert.deepEqual(order, ['w1', 'right', 'w2', 'w3', 'w4']);
  assert.deepEqual(await Promise.all([fresh, sameAgain]), [true, true]);
  assert.deepEqual(await Promise.all(flood), [false, false, false, false]);
});

test('past the bound of one client 429, past the server\'s 503, both with Retry-After; a check that left frees its place', async () => {
  const { ask, leave } = steppedQueue({ mostWaiting: 3, mostWaitingPerClient: 2 });
  ask('running', '10.0.0.9');
  ask('a1', '10.0.0.1');
  ask('a2', '10.0.0.1');
  for (const [key, client, status] of [['a3', '10.0.0.1', 429], ['b1', '10.0.0.2', undefined], ['c1', '10.0.0.3', 503]]) {
    const answer = ask(key, client);
    if (status === undefined) continue;
    await assert.rejects(answer, (error) => error instanceof LoginsBusyError && error.status === status && error.retryAfterSeconds >= 1);
  }
  leave('a1');
  const again = ask('c2', '10.0.0.3');
  leave('c2');
  assert.equal(await again, false);
});

test('clients are counted by IPv4 address and by IPv6 /64', () => {
  for (const [address, client] of [
    ['10.1.2.3', '10.1.2.3'],
    ['::ffff:10.1.2.3', '10.1.2.3'],
    ['2001:db8:1:2:aaaa::1', '2001:db8:1:2::/64'],
    ['2001:db8:1:2:bbbb:cccc:dddd:eeee', '2001:db8:1:2::/64'],
    ['2001:db8::7', '2001:db8:0:0::/64'],
    ['::1', '0:0:0:0::/64'],
    ['fe80::1%eth0', 'fe80:0:0:0::/64'],
  ]) {
    assert.equal(clientOf(address), client, address);
  }
});

test('a remembered login answers without a check, and a reload keeps it while its hash is the same', async () => {
  const hash = bcrypt.hashSync('right', 4);
  const header = (user) => `Basic ${Buffer.from(`${user}:right`).toString('base64')}`;
  let checks = 0;
  const check = ({ password, hash: against }) => {
    checks += 1;
    return Promise.resolve(bcrypt.compareSync(password, against));
  };
  const first = createBasicAuth(new Map([['alice', hash], ['bob', hash]]));
  assert.equal(await first(header('alice'), check), true);
  assert.equal(await first(header('bob'), check), true);
  assert.equal(checks, 2);
  assert.equal(first(header('alice'), () => assert.fail('a remembered login was checked')), true);

  const reloaded = createBasicAuth(new Map([['alice', hash], ['bob', bcrypt.hashSync('right', 4)]]));
  reloaded.keepRemembered(first);
  assert.equal(reloaded(header('alice'), () => assert.fail('a login kept over the reload was checked')), true);
  assert.equal(await reloaded(header('bob'), check), true);
  assert.equal(checks, 3);
});
