// The preview server's Host rule, for the Node processes that serve beside it (the simple-mode
// proxy and the remote inspector), and the preview's own origins.
//
// A "Host" header names this machine when it is missing (HTTP/1.0), an IP literal (v4, or v6 in
// brackets) with or without a port, "localhost" or a name under ".localhost", the machine's host
// name with or without ".local", or the project's "serverHostname". Names compare in ASCII lower
// case, one trailing dot ignored. Anything else is a site that rebinds its own name to this
// machine, and gets 403 with `HOST_REFUSAL`.
'use strict';
const net = require('net');
const os = require('os');

const HOST_REFUSAL = 'This preview does not answer to that host name. Open it at this machine\'s address or name, at ' +
  'localhost, or name the host as "serverHostname" in vantrel.json.\n';

const WHITE = ' \t\r\n\v\f';
function trim(text) {
  let from = 0;
  let to = text.length;
  while (from < to && WHITE.includes(text[from])) from += 1;
  while (to > from && WHITE.includes(text[to - 1])) to -= 1;
  return text.slice(from, to);
}

const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

// A name in lower case without one trailing dot ("localhost." is "localhost").
function plainName(name) {
  const out = asciiLower(trim(name || ''));
  return out.length > 1 && out.endsWith('.') ? out.slice(0, -1) : out;
}

const allDigits = (text) => /^[0-9]+$/.test(text);

// Dotted quads only, as inet_pton reads them: four decimal parts of 0-255, no leading zeros.
const IPV4 = /^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])){3}$/;
const isIPv4 = (text) => IPV4.test(text);
// v6 as inet_pton reads it: no zone, no brackets.
function isIPv6(text) {
  return !/[%[\]]/.test(text) && net.isIPv6(text);
}

const machineName = () => plainName(os.hostname());

// Whether `header` (a Host value, undefined when missing) names this machine; `serverHostname`
// is the project's chosen name ('' for none).
function allowedHost(header, serverHostname) {
  if (header === undefined || header === null) return true;
  const value = trim(String(header));
  if (value.startsWith('[')) {
    const close = value.indexOf(']');
    if (close < 0) return false;
    const rest = value.slice(close + 1);
    if (rest !== '' && !(rest.startsWith(':') && allDigits(rest.slice(1)))) return false;
    return isIPv6(value.slice(1, close));
  }
  let host = value;
  const colon = value.lastIndexOf(':');
  if (colon >= 0) {
    if (!allDigits(value.slice(colon + 1))) return false;
    host = value.slice(0, colon);
  }
  if (host === '' || host.includes(':')) return false;
  if (isIPv4(host)) return true;
  const name = plainName(host);
  if (name === 'localhost' || (name.length > 10 && name.endsWith('.localhost'))) return true;
  const own = machineName();
  if (own !== '' && (name === own || name === `${own}.local`)) return true;
  return Boolean(serverHostname) && name === plainName(serverHostname);
}

// The origins a page of the preview has: "http://" with each of this machine's addresses,
// "localhost", the machine's name (with and without ".local") and the chosen host name, on each
// of `ports`. Read afresh on every call, since addresses come and go.
function ownOrigins(serverHostname, ports) {
  const hosts = new Set(['localhost']);
  for (const list of Object.values(os.networkInterfaces())) {
    for (const entry of list || []) {
      if (entry.family === 'IPv4' || entry.family === 4) hosts.add(entry.address);
      else if (!entry.address.includes('%')) hosts.add(`[${entry.address.toLowerCase()}]`);
    }
  }
  const own = machineName();
  if (own) {
    hosts.add(own);
    hosts.add(`${own}.local`);
  }
  const chosen = plainName(serverHostname);
  if (chosen && chosen !== '-all-') hosts.add(chosen.includes(':') && !chosen.startsWith('[') ? `[${chosen}]` : chosen);
  const origins = new Set();
  for (const host of hosts) {
    for (const port of ports) origins.add(port === 80 ? `http://${host}` : `http://${host}:${port}`);
  }
  return origins;
}

// The allowed origin that `header` (an Origin value) names exactly, in the set's own spelling;
// null for any other.
function ownOrigin(header, serverHostname, ports) {
  if (typeof header !== 'string') return null;
  const wanted = asciiLower(trim(header));
  for (const origin of ownOrigins(serverHostname, ports)) if (origin === wanted) return origin;
  return null;
}

module.exports = { HOST_REFUSAL, allowedHost, ownOrigins, ownOrigin, plainName };
