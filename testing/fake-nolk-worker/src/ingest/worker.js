// A stand-in for the document reader worker, for tests: it speaks the same
// line protocol and does what the document's first line tells it to, so
// that every way a worker can answer, fail or die is at hand.
//
// An "extract" request reads its file; a first line starting with "#" is a
// directive, anything else is answered with the file's text. An "entry"
// request takes its address as the directive.
//
//   (no directive)        {"status":"ok","text":<the file>,"kind":"fake",...}
//   #error <text>         an "error" answer with that text
//   #error-null           an "error" answer of null
//   #error-object         an "error" answer of {"code":7}
//   #both                 an answer with both "error" and "result"
//   #no-result            an answer with neither
//   #null-result          "result": null
//   #bad-reading          "result": {"status":5}
//   #not-json <n>         a line of n "x" characters (default: "progress 50%")
//   #other-ids            JSON lines for other ids, with no id, not an
//                         object, then the real answer
//   #latin1               the answer with a byte that is not UTF-8 in its text
//   #garbage              a line of bytes that are not UTF-8
//   #crash <a|b|c>        writes the lines a, b, c on stderr and exits 1
//   #stderr-bytes <n>     writes one stderr line of n "e"s, then exits 1
//   #oom                  dies as Node does out of memory, unless it runs
//                         with --max-old-space-size=4096
//   #hang                 never answers
//   #close-output         closes stdout and keeps running
//   #hold <folder>        writes <folder>/<pid>-<id>.started, answers once
//                         <folder>/release exists
//   #parts <json array>   a reading whose parts are that array
//   #image                a reading of a picture (family "image")
//
// Every reading's meta holds the request line as received ("request"), the
// process id ("pid"), the heap argument ("heap"), the request's name and,
// for a file, its mode and its folder's ("mode", "folder_mode").
// "entry" addresses: "fail" answers an error, "blank" a blank text,
// "nolabel:<x>" a text with no label, "cut:<x>" a text the reader kept only
// the start of (with its notice), anything else "Text of <address>".

const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const heap = process.execArgv.find((a) => a.startsWith('--max-old-space-size=')) || '';

function send(value) {
  process.stdout.write(`${JSON.stringify(value)}\n`);
}

function modes(file) {
  try {
    return { mode: fs.statSync(file).mode & 0o777, folder_mode: fs.statSync(path.dirname(file)).mode & 0o777 };
  } catch {
    return { mode: null, folder_mode: null };
  }
}

function reading(fields, line, request) {
  return {
    status: 'ok',
    text: '',
    kind: 'fake',
    family: 'text',
    label: 'Fake',
    mime: 'text/plain',
    meta: { request: line, pid: process.pid, heap, name: request.name ?? null, ...(request.path ? modes(request.path) : {}) },
    notices: [],
    stats: null,
    parts: [],
    uses: [],
    readers: 'fake',
    ...fields,
  };
}

function dieLikeNode(lines) {
  for (const l of lines) process.stderr.write(`${l}\n`);
  process.exit(1);
}

function extract(request, line) {
  const id = request.id;
  let content = '';
  try {
    content = fs.readFileSync(request.path, 'utf8');
  } catch (err) {
    send({ id, error: `the file could not be opened: ${err.code}` });
    return;
  }
  const first = content.split('\n')[0];
  const [directive, ...restWords] = first.startsWith('#') ? first.split(' ') : [''];
  const rest = restWords.join(' ');
  switch (directive) {
    case '#error': return send({ id, error: rest });
    case '#error-null': return send({ id, error: null });
    case '#error-object': return send({ id, error: { code: 7 } });
    case '#both': return send({ id, error: 'both', result: reading({ text: 'x' }, line, request) });
    case '#no-result': return send({ id });
    case '#null-result': return send({ id, result: null });
    case '#bad-reading': return send({ id, result: { status: 5 } });
    case '#not-json':
      process.stdout.write(`${rest ? 'x'.repeat(Number(rest)) : 'progress 50%'}\n`);
      return undefined;
    case '#other-ids':
      send({ id: id + 100, result: reading({ text: 'wrong' }, line, request) });
      send({ result: reading({ text: 'no id' }, line, request) });
      send([id]);
      send({ id: String(id), result: reading({ text: 'id as text' }, line, request) });
      send({ id: id + 0.5, result: reading({ text: 'id as fraction' }, line, request) });
      return send({ id, result: reading({ text: 'the real answer' }, line, request) });
    case '#latin1': {
      const head = Buffer.from(`{"id":${id},"result":{"status":"ok","text":"caf`);
      process.stdout.write(Buffer.concat([head, Buffer.from([0xe9]), Buffer.from('"}}\n')]));
      return undefined;
    }
    case '#garbage':
      process.stdout.write(Buffer.from([0xff, 0xfe, 0x80, 0x0a]));
      return undefined;
    case '#crash': return dieLikeNode(rest.split('|'));
    case '#stderr-bytes': return dieLikeNode(['e'.repeat(Number(rest))]);
    case '#stderr-binary':
      process.stderr.write(Buffer.from([0x45, 0x72, 0x72, 0x6f, 0x72, 0x3a, 0x20, 0xff, 0x0a]));
      process.exit(1);
      return undefined;
    case '#oom':
      if (heap === '--max-old-space-size=4096') return send({ id, result: reading({ text: 'read with a larger heap' }, line, request) });
      return dieLikeNode(['', '<--- Last few GCs --->', 'FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory', `Node.js ${process.version}`]);
    case '#oom-always':
      return dieLikeNode(['FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory', `Node.js ${process.version}`]);
    case '#hang': return undefined;
    case '#close-output':
      fs.closeSync(1);
      setInterval(() => {}, 1000);
      return undefined;
    case '#hold': {
      fs.writeFileSync(path.join(rest, `${process.pid}-${id}.started`), '');
      const timer = setInterval(() => {
        if (!fs.existsSync(path.join(rest, 'release'))) return;
        clearInterval(timer);
        send({ id, result: reading({ text: 'held' }, line, request) });
      }, 5);
      return undefined;
    }
    case '#image': return send({ id, result: reading({ text: 'pixels', family: 'image', kind: 'png' }, line, request) });
    case '#parts': return send({ id, result: reading({ text: content.split('\n').slice(1).join('\n'), parts: JSON.parse(rest) }, line, request) });
    default: return send({ id, result: reading({ text: content }, line, request) });
  }
}

function entry(request, line) {
  const id = request.id;
  const address = String(request.address);
  if (address === 'fail') return send({ id, error: 'that part is damaged' });
  if (address === 'blank') return send({ id, result: reading({ text: '  \n ' }, line, request) });
  if (address.startsWith('nolabel:')) return send({ id, result: reading({ text: `Text of ${address}`, label: '', kind: 'kind-x' }, line, request) });
  if (address.startsWith('cut:')) {
    return send({ id, result: reading({ text: `Start of ${address}`, label: 'Part label', notices: ['Only the first 16 of 900 characters are kept.'] }, line, request) });
  }
  return send({ id, result: reading({ text: `  Text of ${address}  `, label: 'Part label' }, line, request) });
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  const request = JSON.parse(line);
  if (request.op === 'entry') entry(request, line);
  else extract(request, line);
});
