// Commands reached over HTTP through the development bridge: arguments a
// command cannot take (too large, of the wrong kind, missing) answer 400
// with a short text and keep nothing; a command that refuses its work
// answers 422 with its reason. No browser: the page's own calls go the same
// way.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startDevBridge } from '../lib/dev_bridge.mjs';

let bridge;

before(async () => {
  bridge = await startDevBridge({ examples: false });
});

after(async () => {
  await bridge?.close();
});

async function post(command, args) {
  const res = await fetch(`${bridge.origin}/invoke/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  return { status: res.status, json: await res.json() };
}

test('arguments a command cannot take answer 400, keep nothing and quote little', async () => {
  const made = await bridge.invoke('create_mini_app', { title: 'Receipts', prompt: '', lifespan: 'Project' });
  const huge = 'x'.repeat(10 * 1024 * 1024);
  const calls = [
    ['create_mini_app', { title: huge, prompt: '', lifespan: 'Project' }, 'title'],
    ['enqueue_outbox_item', { targetAppId: made.app_id, mediaType: 'text_note', payload: huge, autoFlush: false }, 'payload'],
    ['enqueue_outbox_item', { targetAppId: huge, mediaType: 'text_note', payload: 'hi', autoFlush: false }, 'targetAppId'],
    ['create_program_blueprint', { goal: huge }, 'goal'],
    ['approve_and_execute_program', { programId: huge, approvedConnectorIds: [] }, 'programId'],
    ['save_mini_app_data', { appId: made.app_id }, 'data'],
    ['page_alive', { hidden: 1 }, 'hidden'],
  ];
  for (const [command, args, key] of calls) {
    const { status, json } = await post(command, args);
    assert.equal(status, 400, `${command} ${key}: ${String(json.error).slice(0, 200)}`);
    assert.ok(json.error.startsWith(`invalid args \`${key}\` for command \`${command}\`: `), json.error.slice(0, 200));
    assert.ok(json.error.length <= 250, `${command} ${key} answered ${json.error.length} characters`);
  }
  const tools = await bridge.invoke('list_mini_apps');
  assert.deepEqual(tools.map((t) => t.title), ['Receipts']);
  assert.deepEqual(await bridge.invoke('list_outbox_items'), []);
  const { __revision: revision, ...rows } = await bridge.invoke('load_mini_app_data', { appId: made.app_id });
  assert.equal(typeof revision, 'string');
  assert.deepEqual(rows, { activities: [], expenses: [], records: [] });

  const missing = await post('load_mini_app_data', { appId: 'app-none-000000' });
  assert.equal(missing.status, 422, missing.json.error);
});

test('a save whose data is not a tool\'s data is refused in words and the rows stay', async () => {
  const made = await bridge.invoke('create_mini_app', { title: 'Kept rows', prompt: '', lifespan: 'Project' });
  const rows = { expenses: [{ id: 'e1', vendor: 'Shop', amount: 5 }] };
  await bridge.invoke('save_mini_app_data', { appId: made.app_id, data: rows });
  for (const [data, said] of [[null, 'null'], [[1, 2], 'a list'], [[], 'a list'], ['all my rows', 'a text'], [12, 'a number']]) {
    const { status, json } = await post('save_mini_app_data', { appId: made.app_id, data });
    assert.equal(status, 422, JSON.stringify(json));
    assert.equal(json.error, `Nothing was saved: a tool's data is one JSON object holding its lists and values, and this was ${said}. The tool's data stays as it was.`);
  }
  const { __revision: revision, ...stored } = await bridge.invoke('load_mini_app_data', { appId: made.app_id });
  assert.equal(typeof revision, 'string');
  assert.deepEqual(stored, rows);
});

test('a body too big to take is answered 413, and the bridge serves on', async () => {
  const res = await fetch(`${bridge.origin}/invoke/list_mini_apps`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: 'x'.repeat(70 * 1024 * 1024),
  });
  assert.equal(res.status, 413);
  assert.equal(await res.text(), 'Payload Too Large');
  assert.ok(Array.isArray(await bridge.invoke('list_mini_apps')));
});
