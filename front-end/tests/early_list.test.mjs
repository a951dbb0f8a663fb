import test from 'node:test';
import assert from 'node:assert/strict';
import { arrayHead, parseTail } from '../src/client/list_pieces.js';
import { listInSteps } from '../src/client/early_list.js';
import { createCommandClient } from '../src/client/commands.js';

// Records whose texts hold what a scan of the list could take for its
// structure: quotes after backslashes, brackets and the "},{" between two
// records inside strings and inside nested lists.
const RECORDS = [
  { app_id: 'app-a', title: 'Plain', state_schema: { type: 'object' } },
  { app_id: 'app-b', title: 'Quote "in" it, a slash at the end \\', description: 'ends with \\"' },
  { app_id: 'app-c', title: 'Braces },{ and ] [ in a string', description: '{"app_id":"not-a-record"}' },
  { app_id: 'app-d', title: 'Nested', state_schema: { items: [{ a: 1 }, { b: [2, { c: '},{' }] }] } },
  { app_id: 'app-e', title: 'Ünïcödé ✓ and \u2028 and emoji 🧰', description: '' },
  { app_id: 'app-f', title: 'Last' },
];

function chunksOf(text, size) {
  const chunks = [];
  for (let i = 0; i < text.length; i += size) chunks.push(text.slice(i, i + size));
  return chunks;
}

// The first `count` records and the rest, as a reader of `chunks` gets them.
async function readInSteps(chunks, count, length) {
  const head = arrayHead(count);
  let first = null;
  for (const chunk of chunks) {
    const got = head.push(chunk);
    if (got !== null) {
      assert.equal(first, null, 'the first records are handed over once');
      first = got;
    }
  }
  const end = head.end();
  if (end.whole !== null) return { whole: end.whole };
  if (end.head !== null) return { first: JSON.parse(end.head), rest: [] };
  return { first: JSON.parse(first), rest: await parseTail(end.tail, { length }) };
}

test('a list read in two steps gives every record, in order, however its text arrives', async () => {
  const texts = [JSON.stringify(RECORDS), JSON.stringify(RECORDS, null, 2), ` \n${JSON.stringify(RECORDS)}\n `];
  for (const text of texts) {
    for (const size of [1, 3, 7, 64, text.length]) {
      for (const [count, length] of [[1, 1], [2, 10], [3, 1], [5, 40], [6, 1], [40, 1]]) {
        const name = `chunks of ${size}, ${count} first, pieces of ${length}${text.startsWith('[\n') ? ', indented' : ''}`;
        const { first, rest } = await readInSteps(chunksOf(text, size), count, length);
        assert.deepEqual(first, RECORDS.slice(0, count), name);
        assert.deepEqual(rest, RECORDS.slice(count), name);
      }
    }
  }
});

test('what is no list of records is left whole, and a cut-off list says so', async () => {
  const cases = [
    // [name, text, what comes of it]
    ['an empty list', '[]', { first: [], rest: [] }],
    ['an object', '{"error":"x"}', { whole: '{"error":"x"}' }],
    ['null', 'null', { whole: 'null' }],
    ['a list of numbers', '[1,2,3]', { whole: '[1,2,3]' }],
    ['nothing', '', { whole: '' }],
    ['cut off before the first records', '[{"app_id":"a"},{"app', { whole: '[{"app_id":"a"},{"app' }],
  ];
  for (const [name, text, expected] of cases) {
    assert.deepEqual(await readInSteps(chunksOf(text, 4), 2, 10), expected, name);
  }
  // Cut off after them: the rest cannot be read, at a record's end or not.
  for (const text of ['[{"a":1},{"b":2},{"c":3}', '[{"a":1},{"b":2},{"c":', '[{"a":1},{"b":2},{"c":3}]]']) {
    await assert.rejects(readInSteps(chunksOf(text, 5), 1, 1), SyntaxError, text);
  }
});

// A window whose fetch answers the list as a stream of chunks, counting
// the chunks read.
function streamingWindow(text, { status = 200, chunk = 50 } = {}) {
  const bytes = new TextEncoder().encode(text);
  const pieces = [];
  for (let i = 0; i < bytes.length; i += chunk) pieces.push(bytes.slice(i, i + chunk));
  const win = { pulled: 0, calls: [] };
  win.fetch = async (url, init) => {
    win.calls.push([url, init.method, init.body]);
    let at = 0;
    const body = new ReadableStream({
      pull(controller) {
        if (at >= pieces.length) {
          controller.close();
          return;
        }
        win.pulled += 1;
        controller.enqueue(pieces[at]);
        at += 1;
      },
    }, { highWaterMark: 0 });
    return { ok: status >= 200 && status < 300, status, body, json: async () => JSON.parse(text) };
  };
  return win;
}

test('the first records come before the rest is read, which is read only when asked for', async () => {
  const many = Array.from({ length: 200 }, (_, i) => ({ app_id: `app-${i}`, title: `Tool ${i}` }));
  const win = streamingWindow(JSON.stringify(many));
  const steps = listInSteps(win, 'http://127.0.0.1:5173', 10);
  assert.deepEqual(await steps.first, many.slice(0, 10));
  assert.deepEqual(win.calls, [['http://127.0.0.1:5173/invoke/list_mini_apps', 'POST', '{}']]);
  const pulledFirst = win.pulled;
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(win.pulled, pulledFirst, 'nothing more is read until the rest is asked for');
  assert.ok(pulledFirst < 10, `${pulledFirst} chunks read for the first records`);
  assert.deepEqual(await steps.rest(), many.slice(10));
  assert.deepEqual(await steps.whole(), many);
});

test('a chunk of more than the 64 KB looked through at a time gives every record, whatever character a slice ends in', async () => {
  const bytesOf = (text) => new TextEncoder().encode(text);
  let cutInACharacter = 0;
  for (const pad of [0, 1, 2, 3]) {
    const many = Array.from({ length: 600 }, (_, i) => ({ app_id: `app-${i}`, title: `${'x'.repeat(pad)}Tööl ✓ 🧰 ${i}`, description: 'é'.repeat(50) }));
    const text = JSON.stringify(many);
    // A byte 10xxxxxx goes on a character begun before it.
    if ((bytesOf(text)[64 * 1024] & 0xc0) === 0x80) cutInACharacter += 1;
    for (const count of [10, 500]) {
      const steps = listInSteps(streamingWindow(text, { chunk: text.length }), 'http://b', count);
      assert.deepEqual(await steps.first, many.slice(0, count), `${count} first, ${pad} more`);
      assert.deepEqual(await steps.rest(), many.slice(count), `${count} first, ${pad} more`);
    }
  }
  assert.ok(cutInACharacter > 0, 'some slice ends inside a character');
});

test('the list in steps fails as the command client fails, and keeps an unreadable answer unreadable', async () => {
  const refused = listInSteps(streamingWindow('{"error":"The tools folder cannot be read."}', { status: 500 }), 'http://b', 5);
  await assert.rejects(refused.first, { message: 'The tools folder cannot be read.' });
  await assert.rejects(refused.rest(), { message: 'The tools folder cannot be read.' });
  const unreachable = listInSteps({ fetch: async () => { throw new TypeError('Failed to fetch'); } }, 'http://b', 5);
  await assert.rejects(unreachable.first, { message: 'Failed to fetch' });
  const unreadable = listInSteps(streamingWindow('<html>'), 'http://b', 5);
  assert.equal(await unreadable.first, null);
  assert.deepEqual(await unreadable.rest(), []);
  const cutOff = listInSteps(streamingWindow('[{"a":1},{"b":2},{"c":3},{"d"'), 'http://b', 2);
  assert.deepEqual(await cutOff.first, [{ a: 1 }, { b: 2 }]);
  await assert.rejects(cutOff.rest(), { message: 'The rest of the list came cut off.' });
});

test('the Tools page takes the list in steps; every other ask gets the whole list', async () => {
  const bridge = 'http://127.0.0.1:5173';
  const many = Array.from({ length: 30 }, (_, i) => ({ app_id: `app-${i}` }));
  const early = () => ({ list_mini_apps: { via: bridge, at: 0, steps: listInSteps(streamingWindow(JSON.stringify(many)), bridge, 4) } });
  const asked = [];
  const fetch = async (url) => {
    asked.push(url);
    return { ok: true, status: 200, json: async () => ['asked'] };
  };
  const session = { getItem: () => bridge, setItem: () => {}, removeItem: () => {} };
  const make = (earlyReads) => createCommandClient({ origin: bridge, search: '?bridge=5173', session, fetch, earlyReads, now: () => 0 });

  const page = make(early());
  const steps = page.listMiniAppsInSteps();
  assert.deepEqual(await steps.first, many.slice(0, 4));
  assert.deepEqual(await steps.rest(), many.slice(4));
  // Taken once: the next ask is the bridge's, whole.
  assert.deepEqual(await page.listMiniApps(), ['asked']);
  assert.deepEqual(page.listMiniAppsInSteps().rest, null);

  // Another ask first (the palette, say) takes the early list whole.
  asked.length = 0;
  const palette = make(early());
  assert.deepEqual(await palette.listMiniApps(), many);
  assert.deepEqual(asked, []);
});
