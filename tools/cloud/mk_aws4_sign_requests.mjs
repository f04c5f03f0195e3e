// Prints a JSON array of generated S3 requests, each signed by the aws4 package, so the C++
// signer can be compared with an independent implementation of Signature Version 4.
// Usage: node mk_aws4_sign_requests.mjs [count]
import aws4 from 'aws4';

const count = Number(process.argv[2] ?? 100);

// mulberry32: the same requests on every run.
let seed = 0x5eed152;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const pad = (value, width = 2) => String(value).padStart(width, '0');

const keyPieces = ['notes', 'a b', 'ü', 'c+d', '(old)', '1', '!', '*', "'", '~', 'x.md',
  'Übung', '$', '&', '=', ',', ';', ':', '@', 'tab\tname', '100%'];
const queryNames = ['prefix', 'delimiter', 'continuation-token', 'max-keys', 'list-type',
  'encoding-type', 'start-after', 'x-id'];
const queryValues = ['', 'a b/', 'x+y', '+', '/', 'ü', '2', "it's (1)*!", '~tilde', '%41'];
const headerValues = ['  a   b ', 'plain', 'text/markdown; charset=utf-8', 'ü value', '"quoted"'];

function encodePath(key) {
  return key.split('/').map(encodeURIComponent).join('/');
}

const cases = [];
for (let index = 0; index < count; index += 1) {
  const depth = 1 + Math.floor(random() * 3);
  const segments = [];
  for (let level = 0; level < depth; level += 1) {
    segments.push(pick(keyPieces) + (random() < 0.5 ? pick(keyPieces) : ''));
  }
  const key = segments.join('/') + (random() < 0.15 ? '/' : '');
  const method = pick(['GET', 'HEAD', 'PUT', 'DELETE']);

  const query = [];
  const names = [...queryNames];
  const queryCount = Math.floor(random() * 4);
  for (let q = 0; q < queryCount; q += 1) {
    const name = names.splice(Math.floor(random() * names.length), 1)[0];
    query.push([name, pick(queryValues)]);
  }

  const headers = [];
  let body = null;
  if (method === 'PUT') {
    body = random() < 0.3 ? '' : 'body ' + index + ' ü\n';
    headers.push(['Content-Type', pick(['text/markdown', 'application/x-directory'])]);
    if (random() < 0.5) headers.push(['If-None-Match', '*']);
  }
  if (method === 'DELETE' && random() < 0.5) headers.push(['if-match', '"etag' + index + '"']);
  if (random() < 0.5) headers.push(['X-Amz-Meta-Note', pick(headerValues)]);

  const secure = random() < 0.5;
  const host = secure ? 's3.example.test' : '127.0.0.1:9000';
  const region = pick(['us-east-1', 'eu-central-1', 'ap-southeast-2']);
  const when = new Date(Date.UTC(2015 + Math.floor(random() * 15), Math.floor(random() * 12),
    1 + Math.floor(random() * 28), Math.floor(random() * 24), Math.floor(random() * 60),
    Math.floor(random() * 60)));
  const amzDate = `${when.getUTCFullYear()}${pad(when.getUTCMonth() + 1)}${pad(when.getUTCDate())}` +
    `T${pad(when.getUTCHours())}${pad(when.getUTCMinutes())}${pad(when.getUTCSeconds())}Z`;
  const credentials = {
    accessKeyId: 'AKID' + index,
    secretAccessKey: 'secret/' + index + '+key',
  };
  if (random() < 0.4) credentials.sessionToken = 'token+' + index + '/=';

  const signed = {
    service: 's3',
    region,
    method,
    host,
    path: '/notes/' + encodePath(key) +
      (query.length ? '?' + query.map(([n, v]) => `${encodeURIComponent(n)}=${encodeURIComponent(v)}`).join('&') : ''),
    headers: Object.fromEntries([['Host', host], ['X-Amz-Date', amzDate], ...headers]),
    // The transport adds the length itself and it is not signed.
    extraHeadersToIgnore: { 'content-length': true },
  };
  if (body !== null) signed.body = body;
  aws4.sign(signed, credentials);

  cases.push({
    endpoint: (secure ? 'https://' : 'http://') + host,
    region,
    method,
    key,
    query,
    headers,
    body,
    amzDate,
    accessKeyId: credentials.accessKeyId,
    secretAccessKey: credentials.secretAccessKey,
    sessionToken: credentials.sessionToken ?? null,
    authorization: signed.headers.Authorization,
  });
}
process.stdout.write(JSON.stringify(cases));
