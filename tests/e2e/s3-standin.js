// A local S3 server for the storage tests: a front that checks every request's AWS Signature V4
// with AWS's own signer, then forwards it to s3rver, which stores the objects.
//
//   node --openssl-legacy-provider s3-standin.js --port 0 --data DIR --log FILE
//        --bucket svc --bucket site:eu-west-1 --credentials AK:SK[:TOKEN] ...
//
// Prints "listening <port>" (the front) and "s3rver <port>" (s3rver itself, for unsigned reads of
// stored objects), then serves until it is stopped. Buckets are made at the start; a bucket
// without a region is in us-east-1. A request is answered with S3's own XML errors when its
// access key is unknown (403 InvalidAccessKeyId), its session token is not the one of its key
// (400 InvalidToken), its scope names another region than its bucket's (400
// AuthorizationHeaderMalformed), its body's SHA-256 is not its "x-amz-content-sha256" (400
// XAmzContentSHA256Mismatch), or its signature is not what the signer computes (403
// SignatureDoesNotMatch). Each request is logged as one JSON line: method, target, header fields
// in order, the body's SHA-256 and the status answered.
//
// A dripping mode, for the limits of the caller: "PUT /-drip-" (not signed; no bucket name begins
// with "-") with the body {"method":"PUT","target":"<regular expression>"} makes the answers to the
// requests of that method whose target matches drip: the request is still stored or read, then
// answered with 200 and a 64 KiB body of blanks sent at 2 bytes a second, until the caller goes.
// An empty body ends the mode. Dripped answers are logged with "dripped": true.
//
// s3rver checks only that a V4 access key is "S3RVER": the front sends that in place of the
// caller's. Its continuation tokens need Node's legacy OpenSSL provider (the flag above).
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const S3rver = require('s3rver');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Hash } = require('@smithy/hash-node');

function parseArguments(argv) {
  const options = { port: 0, data: null, log: null, buckets: [], credentials: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (name === '--port') options.port = Number(value);
    else if (name === '--data') options.data = value;
    else if (name === '--log') options.log = value;
    else if (name === '--bucket') {
      const [bucket, region] = value.split(':');
      options.buckets.push({ name: bucket, region: region || 'us-east-1' });
    } else if (name === '--credentials') {
      const [accessKeyId, secretAccessKey, sessionToken] = value.split(':');
      options.credentials.push({ accessKeyId, secretAccessKey, sessionToken });
    } else throw new Error(`unknown option ${name}`);
  }
  if (!options.data) throw new Error('--data DIR is required');
  return options;
}

const escapeXml = (text) =>
  String(text).replace(/[<>&'"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' })[c]);

function errorXml(code, message, extra = {}) {
  let body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${escapeXml(message)}</Message>`;
  for (const [name, value] of Object.entries(extra)) body += `<${name}>${escapeXml(value)}</${name}>`;
  return `${body}<RequestId>STANDIN</RequestId></Error>`;
}

function parseAuthorization(header) {
  const match = /^AWS4-HMAC-SHA256 Credential=([^,\s]+),\s*SignedHeaders=([^,\s]+),\s*Signature=([0-9a-f]+)$/.exec(header || '');
  if (!match) return null;
  const [accessKeyId, date, region, service, terminator] = match[1].split('/');
  return { accessKeyId, date, region, service, terminator, signedHeaders: match[2].split(';'), signature: match[3] };
}

function amzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  return m ? new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6])) : null;
}

function decodeComponent(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

function queryObject(raw) {
  const query = {};
  if (!raw) return query;
  for (const pair of raw.split('&')) {
    if (!pair) continue;
    const at = pair.indexOf('=');
    const name = decodeComponent(at < 0 ? pair : pair.slice(0, at));
    const value = decodeComponent(at < 0 ? '' : pair.slice(at + 1));
    if (name === null || value === null) return null;
    if (name in query) query[name] = [].concat(query[name], value);
    else query[name] = value;
  }
  return query;
}

async function verify(req, body, options) {
  const [rawPath, rawQuery = ''] = req.url.split(/\?(.*)/s);
  const auth = parseAuthorization(req.headers.authorization);
  if (!auth) return [403, 'AccessDenied', 'Access Denied'];
  const account = options.credentials.find((c) => c.accessKeyId === auth.accessKeyId);
  if (!account) return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  const token = req.headers['x-amz-security-token'];
  if ((account.sessionToken || token) && token !== account.sessionToken)
    return [400, 'InvalidToken', 'The provided token is malformed or otherwise invalid.'];
  const bucketName = decodeComponent(rawPath.split('/')[1] || '');
  const bucket = options.buckets.find((b) => b.name === bucketName);
  if (bucket && auth.region !== bucket.region)
    return [400, 'AuthorizationHeaderMalformed',
      `The authorization header is malformed; the region '${auth.region}' is wrong; expecting '${bucket.region}'`,
      { Region: bucket.region }];
  const declared = req.headers['x-amz-content-sha256'];
  const actual = crypto.createHash('sha256').update(body).digest('hex');
  if (!declared || (declared !== 'UNSIGNED-PAYLOAD' && declared !== actual))
    return [400, 'XAmzContentSHA256Mismatch', "The provided 'x-amz-content-sha256' header does not match what was computed.",
      { ClientComputedContentSHA256: declared || '', S3ComputedContentSHA256: actual }];
  const signingDate = amzDate(req.headers['x-amz-date']);
  const query = queryObject(rawQuery);
  if (!signingDate || !query || auth.service !== 's3' || auth.terminator !== 'aws4_request' ||
      auth.date !== req.headers['x-amz-date'].slice(0, 8))
    return [400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed.'];
  const headers = {};
  for (const name of auth.signedHeaders) {
    if (!(name in req.headers)) return [403, 'SignatureDoesNotMatch', `The signed header ${name} is missing.`];
    headers[name] = req.headers[name];
  }
  const signer = new SignatureV4({
    credentials: { accessKeyId: account.accessKeyId, secretAccessKey: account.secretAccessKey, sessionToken: account.sessionToken },
    region: auth.region,
    service: 's3',
    sha256: Hash.bind(null, 'sha256'),
    uriEscapePath: false,
    applyChecksum: false,
  });
  const request = { method: req.method, protocol: 'http:', hostname: req.headers.host, path: rawPath, query, headers, body };
  const signed = await signer.sign(request, { signingDate, signableHeaders: new Set(auth.signedHeaders) });
  const expected = /Signature=([0-9a-f]+)/.exec(signed.headers.authorization)[1];
  const signedList = /SignedHeaders=([^,\s]+)/.exec(signed.headers.authorization)[1];
  if (expected !== auth.signature || signedList !== auth.signedHeaders.join(';')) {
    // What S3 echoes on a mismatch: the string it signed (which names the token's scope) and the
    // canonical request. Clients must not pass these on.
    return [403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.',
      { AWSAccessKeyId: auth.accessKeyId, StringToSign: `AWS4-HMAC-SHA256\n${req.headers['x-amz-date']}\n${auth.date}/${auth.region}/s3/aws4_request`,
        SignatureProvided: auth.signature, CanonicalRequest: `${req.method}\n${rawPath}\n${rawQuery}\nx-amz-security-token:${token || ''}` }];
  }
  return null;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  fs.mkdirSync(options.data, { recursive: true });
  const s3rver = new S3rver({
    port: 0,
    address: '127.0.0.1',
    silent: true,
    directory: options.data,
    configureBuckets: options.buckets.map((b) => ({ name: b.name })),
  });
  const { port: backPort } = await s3rver.run();

  const log = (entry) => {
    if (options.log) fs.appendFileSync(options.log, `${JSON.stringify(entry)}\n`);
  };

  let drip = null;  // {method, target: RegExp}
  const dripsFor = (req) => drip && req.method === drip.method && drip.target.test(req.url);
  const dripInto = (res) => {
    res.writeHead(200, { 'Content-Type': 'application/xml', 'Content-Length': String(64 * 1024) });
    const timer = setInterval(() => res.write(' '), 500);
    res.on('close', () => clearInterval(timer));
  };

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      if (req.url === '/-drip-') {
        const rule = body.length ? JSON.parse(body.toString()) : null;
        drip = rule && { method: rule.method, target: new RegExp(rule.target) };
        res.writeHead(204);
        res.end();
        return;
      }
      const headers = [];
      for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      const entry = { method: req.method, target: req.url, headers, bodySha256: crypto.createHash('sha256').update(body).digest('hex') };
      let refusal;
      try {
        refusal = await verify(req, body, options);
      } catch (e) {
        refusal = [400, 'AuthorizationHeaderMalformed', `The request could not be checked: ${e.message}`];
      }
      if (refusal) {
        const [status, code, message, extra] = refusal;
        log({ ...entry, status, error: code });
        res.writeHead(status, { 'Content-Type': 'application/xml' });
        res.end(errorXml(code, message, extra));
        return;
      }
      const forwarded = { ...req.headers };
      forwarded.authorization = req.headers.authorization.replace(/Credential=[^/]+\//, 'Credential=S3RVER/');
      forwarded['content-length'] = String(body.length);
      delete forwarded['transfer-encoding'];
      const back = http.request({ host: '127.0.0.1', port: backPort, method: req.method, path: req.url, headers: forwarded }, (answer) => {
        if (dripsFor(req)) {
          answer.resume();
          log({ ...entry, status: 200, dripped: true });
          dripInto(res);
          return;
        }
        log({ ...entry, status: answer.statusCode });
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
      back.on('error', (e) => {
        log({ ...entry, status: 502, error: e.message });
        res.writeHead(502, { 'Content-Type': 'application/xml' });
        res.end(errorXml('InternalError', e.message));
      });
      back.end(body);
    });
  });
  server.listen(options.port, '127.0.0.1', () => {
    process.stdout.write(`listening ${server.address().port}\ns3rver ${backPort}\n`);
  });
  const stop = () => {
    server.close();
    s3rver.close().finally(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((e) => {
  process.stderr.write(`s3-standin: ${e.stack || e}\n`);
  process.exit(1);
});
