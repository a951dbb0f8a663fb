// The document reader worker. Quorvel starts it under Node and speaks to it
// over its standard streams: one JSON request a line on stdin, one JSON
// answer a line on stdout, each answer carrying the id of its request.
//
//   {"id":1,"name":"report.pdf","op":"extract","opts":{"maxChars":250000,"tableRows":250},"path":"/abs/file"}
//   {"address":"/abs/file.zip#a.txt","id":2,"op":"entry","opts":{"tableRows":250}}
//
// answered by {"id":N,"result":<reading>} or {"id":N,"error":"why"}. Nothing
// else is ever written to stdout: whatever a library prints goes to stderr,
// which Quorvel only reads to tell why a worker died.

import { createInterface } from 'node:readline';

import { readEntry, readFileAt } from './read.js';

const writeAnswer = process.stdout.write.bind(process.stdout);
for (const level of ['log', 'info', 'warn', 'debug', 'trace']) console[level] = console.error;

function answer(id, body) {
  writeAnswer(`${JSON.stringify({ id, ...body })}\n`);
}

function errorText(err) {
  const text = err && typeof err.message === 'string' && err.message ? err.message : String(err);
  return text.toWellFormed();
}

async function handle(request) {
  const id = request.id;
  const opts = request.opts && typeof request.opts === 'object' ? request.opts : {};
  try {
    if (request.op === 'extract') {
      answer(id, { result: await readFileAt(String(request.path ?? ''), String(request.name ?? ''), opts) });
    } else if (request.op === 'entry') {
      answer(id, { result: await readEntry(String(request.address ?? ''), opts) });
    } else {
      answer(id, { error: `unknown request ${JSON.stringify(String(request.op))}` });
    }
  } catch (err) {
    answer(id, { error: errorText(err) });
  }
}

// Requests are answered one after another, in the order they came.
let queue = Promise.resolve();
const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  if (!line.trim()) return;
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    // Not a request: nothing can be answered without an id.
    return;
  }
  if (!request || typeof request !== 'object') return;
  queue = queue.then(() => handle(request));
});
lines.on('close', () => {
  queue.then(() => process.exit(0));
});
