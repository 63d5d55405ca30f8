'use strict';
// Which Host names a request may carry. A web page on another site can reach
// a server on this machine's loopback by DNS rebinding: its own name, made to
// resolve to 127.0.0.1, lets its scripts read the answers as same-origin.
// Those requests still name the page's site in Host, so a server that
// listens on loopback only answers requests that name loopback.
const net = require('node:net');

const loopback = new net.BlockList();
loopback.addSubnet('127.0.0.0', 8, 'ipv4');
loopback.addAddress('::1', 'ipv6');

/** 127.0.0.0/8, ::1, and IPv4-mapped forms of the former. */
function isLoopbackAddress(address) {
  if (net.isIPv4(address)) return loopback.check(address, 'ipv4');
  return net.isIPv6(address) && loopback.check(address, 'ipv6');
}

// name, name:port, [IPv6], [IPv6]:port; the port is not compared.
const kHostHeader = /^(?:\[([0-9A-Fa-f:.]+)\]|([^:[\]]+))(?::\d*)?$/;

function isLoopbackName(name, bracketed) {
  if (bracketed) return net.isIPv6(name) && loopback.check(name, 'ipv6');
  return name === 'localhost' || (net.isIPv4(name) && loopback.check(name, 'ipv4'));
}

/**
 * @param {string} listenAddress the address the server is bound to
 * @param {string[]} allowedHosts names or addresses to answer besides the
 *   loopback ones, without a port (an IPv6 address without brackets)
 * @returns {((host: string|undefined) => boolean)|null} whether a request
 *   with this Host header is answered; null when every one is, as on an
 *   address other than loopback with no names given
 */
function hostCheck(listenAddress, allowedHosts) {
  if (allowedHosts.length === 0 && !isLoopbackAddress(listenAddress)) return null;
  const allowed = new Set(allowedHosts.map((name) => name.toLowerCase()));
  return (host) => {
    const match = typeof host === 'string' ? kHostHeader.exec(host) : null;
    if (!match) return false;
    const bracketed = match[1] !== undefined;
    const name = (bracketed ? match[1] : match[2]).toLowerCase();
    return isLoopbackName(name, bracketed) || allowed.has(name);
  };
}

module.exports = { hostCheck };
