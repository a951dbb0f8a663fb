// The phone capture page in Chromium, served as the bridge serves it, with
// the bridge's routes answered by a loopback stand-in and its event stream
// by Playwright: the tools and the sent items are listed, a note is posted
// with the page's token, and a frame on /ws reloads the list.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFixture, startServer, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();
const token = 'tok-3f0e&x';
const q = `token=${encodeURIComponent(token)}`;

function page_answer() {
  return { status: 200, body: readFixture('companion.html'), headers: { 'Content-Type': 'text/html; charset=utf-8' } };
}

async function openPage(routes) {
  const server = await startServer({ [`GET /companion?${q}`]: page_answer(), ...routes });
  const page = await chromium.newPage({ viewport: { width: 390, height: 844 } });
  const sockets = [];
  await page.routeWebSocket(/\/ws\?/, (ws) => sockets.push(ws));
  await page.goto(`${server.origin}/companion?${q}`);
  return { server, page, sockets };
}

test('lists the tools and the sent items, posts a note and reloads on an event', async () => {
  const queued = { id: 'outbox-1', payload: 'milk <2>', status: 'queued', extracted_summary: null };
  const done = { ...queued, status: 'completed', extracted_summary: 'Added Corner Shop, $4.50.' };
  const failed = { id: 'outbox-0', payload: 'A photo', status: 'failed', extracted_summary: null };
  const { server, page, sockets } = await openPage({
    [`GET /api/apps?${q}`]: { status: 200, json: [{ app_id: 'app-exp', title: 'Expenses' }, { app_id: 'trip', title: 'Trip "B" & <C>' }] },
    [`GET /api/outbox?${q}`]: [{ status: 200, json: [] }, { status: 200, json: [queued, failed] }, { status: 200, json: [done, failed] }],
    [`POST /api/outbox?${q}`]: { status: 200, json: [queued, failed] },
  });
  try {
    const badge = page.locator('#ws-badge');
    await page.waitForFunction(() => document.querySelector('#ws-badge').textContent === 'Connected');
    assert.equal(sockets.length, 1);
    assert.equal(sockets[0].url(), `ws://127.0.0.1:${server.port}/ws?${q}`);
    assert.deepEqual(
      await page.locator('#app-select option').evaluateAll((os) => os.map((o) => [o.value, o.textContent])),
      [['app-exp', 'Expenses'], ['trip', 'Trip "B" & <C>']],
    );
    assert.equal(await page.locator('#outbox-list').textContent(), 'Nothing sent yet.');

    // An empty note sends nothing; a note goes to the chosen tool.
    await page.click('text=Add to tool');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'payload-input');
    await page.selectOption('#app-select', 'trip');
    await page.fill('#payload-input', '  milk <2>  ');
    await page.click('text=Add to tool');
    await page.locator('#outbox-list li', { hasText: 'Received. Quorvel is reading it.' }).waitFor();
    const post = server.requests.find((r) => r.method === 'POST');
    assert.equal(post.headers['content-type'], 'application/json');
    assert.deepEqual(post.json, { target_app_id: 'trip', media_type: 'text_note', payload: 'milk <2>', auto_flush: true });
    assert.equal(await page.inputValue('#payload-input'), '');
    assert.equal(await page.locator('#outbox-list li b').first().textContent(), 'milk <2>');
    assert.equal(await page.locator('#outbox-list li').nth(1).textContent(), 'A photoQuorvel could not read this one.');

    // Any frame on the event stream reloads the list.
    sockets[0].send(JSON.stringify({ event_type: 'OutboxItemProcessed', payload: { item_id: 'outbox-1' } }));
    await page.locator('#outbox-list li', { hasText: 'Added Corner Shop, $4.50.' }).waitFor();
    assert.equal(server.requests.filter((r) => r.method === 'GET' && r.path.startsWith('/api/outbox')).length, 3);
    const asked = server.requests.filter((r) => r.path !== '/favicon.ico');
    assert.ok(asked.every((r) => r.path.endsWith(q)), asked.map((r) => r.path).join(' '));

    sockets[0].close();
    await page.waitForFunction(() => document.querySelector('#ws-badge').textContent === 'Not connected');
    assert.equal(await badge.textContent(), 'Not connected');
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await server.close();
  }
});

test('a list answered late does not hide that a note was read', async () => {
  const queued = { id: 'outbox-1', payload: 'milk', status: 'queued', extracted_summary: null };
  const done = { ...queued, status: 'completed', extracted_summary: 'Added Corner Shop, $4.50.' };
  const { server, page, sockets } = await openPage({
    [`GET /api/apps?${q}`]: { status: 200, json: [{ app_id: 'trip', title: 'Trip' }] },
    [`GET /api/outbox?${q}`]: { status: 200, json: [] },
    [`POST /api/outbox?${q}`]: { status: 200, json: [queued] },
  });
  try {
    await page.waitForFunction(() => document.querySelector('#ws-badge').textContent === 'Connected');
    await page.locator('#outbox-list', { hasText: 'Nothing sent yet.' }).waitFor();
    // The list the send asks for is held back until the one the event asks
    // for, which already says the note was read, has been drawn.
    let releaseSendsList = null;
    await page.route(/\/api\/outbox\?/, async (route) => {
      if (route.request().method() !== 'GET') return route.continue();
      if (!releaseSendsList) {
        await new Promise((resolve) => { releaseSendsList = resolve; });
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([queued]) });
      }
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([done]) });
    });
    await page.fill('#payload-input', 'milk');
    await page.click('text=Add to tool');
    while (!releaseSendsList) await new Promise((resolve) => setTimeout(resolve, 10));
    sockets[0].send(JSON.stringify({ event_type: 'OutboxItemProcessed', payload: { item_id: 'outbox-1' } }));
    await page.locator('#outbox-list li', { hasText: 'Added Corner Shop, $4.50.' }).waitFor();
    const late = page.waitForEvent('requestfinished', (r) => r.url().includes('/api/outbox') && r.method() === 'GET');
    releaseSendsList();
    await late;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await page.locator('#outbox-list li .line').first().textContent(), 'Added Corner Shop, $4.50.');
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await server.close();
  }
});

test('a note that does not send is put back', async () => {
  const { server, page } = await openPage({
    [`GET /api/apps?${q}`]: { status: 200, json: [{ app_id: 'app-exp', title: 'Expenses' }] },
    [`GET /api/outbox?${q}`]: { status: 200, json: [] },
    [`POST /api/outbox?${q}`]: { status: 500, json: { error: 'Sync error: disk full' } },
  });
  try {
    await page.locator('#app-select option').first().waitFor({ state: 'attached' });
    await page.fill('#payload-input', 'eggs');
    await page.click('text=Add to tool');
    await page.locator('#send-status', { hasText: 'It did not send. Check this phone is on the same Wi-Fi as the computer.' }).waitFor();
    assert.equal(await page.inputValue('#payload-input'), 'eggs');
  } finally {
    await server.close();
  }
});

test('a token the bridge refuses shows how to connect again', async () => {
  const { server, page, sockets } = await openPage({
    [`GET /api/apps?${q}`]: { status: 403, json: { error: "Scan the code in Quorvel's Phone capture page to connect." } },
  });
  try {
    await page.locator('#outbox-list', { hasText: 'Scan the code in Quorvel again to connect this phone.' }).waitFor();
    assert.equal(await page.locator('#ws-badge').textContent(), 'Not connected');
    assert.equal(sockets.length, 0);
    assert.equal(server.requests.filter((r) => r.path.startsWith('/api/outbox')).length, 0);
  } finally {
    await server.close();
  }
});

// A mono 8,000 Hz 16-bit WAV of the given length, a full-scale square wave.
function wav(seconds) {
  const samples = Math.round(seconds * 8000);
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0, 'latin1');
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8, 'latin1');
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(8000, 24);
  data.writeUInt32LE(16000, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36, 'latin1');
  data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) data.writeInt16LE(i % 40 < 20 ? 32767 : -32768, 44 + i * 2);
  return data;
}

// The frame size of a baseline JPEG.
function jpegSize(bytes) {
  for (let i = 2; i < bytes.length; ) {
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker === 0xc0 || marker === 0xc2) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  return null;
}

test('a photo is scaled to 1,400 pixels and a recording sent as 16 kHz WAV', async () => {
  const { server, page } = await openPage({
    [`GET /api/apps?${q}`]: { status: 200, json: [{ app_id: 'app-exp', title: 'Expenses' }] },
    [`GET /api/outbox?${q}`]: { status: 200, json: [] },
    [`POST /api/outbox?${q}`]: { status: 200, json: [] },
  });
  try {
    await page.locator('#app-select option').first().waitFor({ state: 'attached' });
    const posts = () => server.requests.filter((r) => r.method === 'POST');
    const postNumber = async (n) => {
      for (let i = 0; i < 200 && posts().length < n; i++) await new Promise((r) => setTimeout(r, 25));
      assert.ok(posts().length >= n, `no post ${n}; the status reads "${await page.locator('#send-status').textContent()}"`);
      return posts()[n - 1].json;
    };

    const png = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 2800;
      canvas.height = 99;
      canvas.getContext('2d').fillRect(0, 0, 40, 40);
      return canvas.toDataURL('image/png').split(',')[1];
    });
    await page.setInputFiles('#photo-input', { name: 'r.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
    const photo = await postNumber(1);
    assert.equal(photo.media_type, 'receipt_image');
    assert.ok(photo.payload.startsWith('data:image/jpeg;base64,'));
    // 2800 x 99 scaled by 1400 / 2800: 1400 x 49.5, rounded to 50.
    assert.deepEqual(jpegSize(Buffer.from(photo.payload.split(',')[1], 'base64')), { width: 1400, height: 50 });

    await page.setInputFiles('#voice-input', { name: 'v.wav', mimeType: 'audio/wav', buffer: wav(0.5) });
    const voice = await postNumber(2);
    assert.equal(voice.media_type, 'voice_memo');
    assert.ok(voice.payload.startsWith('data:audio/wav;base64,'));
    const sent = Buffer.from(voice.payload.slice('data:audio/wav;base64,'.length), 'base64');
    const samples = 8000; // ceil(0.5 s x 16,000)
    assert.equal(sent.length, 44 + samples * 2);
    assert.equal(sent.toString('latin1', 0, 4), 'RIFF');
    assert.equal(sent.readUInt32LE(4), 36 + samples * 2);
    assert.equal(sent.toString('latin1', 8, 16), 'WAVEfmt ');
    assert.deepEqual([sent.readUInt32LE(16), sent.readUInt16LE(20), sent.readUInt16LE(22)], [16, 1, 1]);
    assert.deepEqual([sent.readUInt32LE(24), sent.readUInt32LE(28), sent.readUInt16LE(32), sent.readUInt16LE(34)], [16000, 32000, 2, 16]);
    assert.equal(sent.toString('latin1', 36, 40), 'data');
    assert.equal(sent.readUInt32LE(40), samples * 2);
    // Full-scale samples stay within 16 bits: clamped, never wrapped.
    let loud = 0;
    for (let i = 44; i < sent.length; i += 2) if (Math.abs(sent.readInt16LE(i)) > 30000) loud++;
    assert.ok(loud > samples / 4, `${loud} loud samples`);
    assert.equal(await page.locator('#send-status').textContent(), '');

    await page.setInputFiles('#voice-input', { name: 'long.wav', mimeType: 'audio/wav', buffer: wav(181) });
    await page.locator('#send-status', { hasText: 'That recording is over three minutes. Send a shorter one.' }).waitFor();
    assert.equal(posts().length, 2);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await server.close();
  }
});
