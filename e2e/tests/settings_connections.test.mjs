// The Settings page's connections against the real connector commands of the
// development bridge: the built-in connectors, the shipped web connections
// and two connections of a library file whose service is a stand-in on a
// loopback port; a level granted, a key kept and forgotten, and a sign-in on
// the service's own page, the test playing the browser that comes back.

import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startServer, useBrowser } from '../lib/harness.mjs';
import { eventually, noPageErrors, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;
let service;
let folder;
const opened = () => path.join(folder, 'opened.txt');

before(async () => {
  service = await startServer({
    'POST /token': () => ({ status: 200, json: { access_token: 'harbour-pass', refresh_token: 'harbour-renew', expires_in: 3600 } }),
  });
  folder = mkdtempSync(path.join(tmpdir(), 'quorvel-connections-'));
  const data = path.join(folder, 'data');
  mkdirSync(path.join(data, 'library'), { recursive: true });
  writeFileSync(path.join(data, 'library', 'harbour.json'), JSON.stringify({
    connectors: [
      {
        id: 'tides', name: 'Tides', about: 'Tide times for the harbour.', host: service.origin,
        sign_in: { label: 'Tide key', name: 'X-Tide-Key', help: 'On your account page.' },
        actions: [{ id: 'now', name: 'Tide now', does: 'Reads the tide now.', path: '/now/{harbour}', settings: { harbour: 'The harbour.' } }],
      },
      {
        id: 'harbour', name: 'Harbour board', about: 'Notes on the harbour board.', host: service.origin,
        sign_in: {
          label: 'Harbour board', kind: 'page', authorize: `${service.origin}/authorize`, token: `${service.origin}/token`,
          client_id: 'quorvel-test', scopes: ['notes'], grants: 'Reads and pins notes on the board.',
        },
        actions: [
          { id: 'latest', name: 'Latest', does: 'Reads the newest note.', path: '/notes' },
          { id: 'pin', name: 'Pin', does: 'Pins a note.', access: 'change', method: 'POST', path: '/notes', body: { text: '{text}' }, settings: { text: 'The note.' } },
        ],
      },
    ],
  }));
  // The opener writes the address it was given, as a browser would be sent it.
  const opener = path.join(folder, 'opener.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s' "$1" > '${opened()}.part' && mv '${opened()}.part' '${opened()}'\n`);
  chmodSync(opener, 0o755);
  bridge = await startDevBridge({ data, env: { QUORVEL_OPENER: opener } });
});

after(async () => {
  await bridge?.close();
  await service?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function summaryOf(connectorId) {
  const listed = await bridge.invoke('list_connectors');
  return listed.find((c) => c.summary.connector_id === connectorId)?.summary;
}

test('the connections as the application lists them', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  await page.getByRole('heading', { name: 'Connections' }).waitFor();
  // On this computer: the built-in connectors but the two control-flow steps; the sample-only ones marked.
  await page.getByText('Folders and files', { exact: true }).waitFor();
  await page.locator('.settings-item', { hasText: 'Email' }).getByText('Not available yet').waitFor();
  assert.equal(await page.getByText('Only if', { exact: true }).count(), 0);
  // Outside: one block a connection, with every action it has and the levels it can be given.
  const weather = page.locator('[data-connection="web.weather"]');
  await weather.getByText('Reads when the sun rises and sets today', { exact: false }).waitFor();
  assert.equal(await weather.locator('.settings-scope li').count(), 3);
  assert.deepEqual(await weather.locator('select option').allTextContents(), ['Not allowed', 'Reading only']);
  const board = page.locator('[data-connection="harbour"]');
  assert.deepEqual(await board.locator('select option').allTextContents(), ['Not allowed', 'Reading only', 'Reading and changing']);
  await board.getByText('Not signed in').waitFor();
  noPageErrors(page);
});

test('a level, a key kept and forgotten', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  const tides = page.locator('[data-connection="tides"]');
  await tides.waitFor();
  await tides.getByText('Not entered yet').waitFor();

  await tides.locator('select').selectOption('read');
  await eventually(() => summaryOf('tides.now'), (s) => s?.outside.allowed_level === 'read');
  await page.locator('[data-connection="tides"]').getByText('Reading only', { exact: true }).first().waitFor();

  const again = page.locator('[data-connection="tides"]');
  await again.getByLabel('Tide key').fill('  tide-key-1  ');
  await again.getByLabel(/^Keep it on this computer/).check();
  await again.getByRole('button', { name: 'Save the Tide key' }).click();
  await page.locator('[data-connection="tides"]').getByText('Entered, and kept on this computer').waitFor();
  const kept = readFileSync(path.join(bridge.data, 'root', 'connection_sign_ins.json'), 'utf8');
  assert.ok(kept.includes('"tides"'));
  assert.ok(!kept.includes('tide-key-1'), 'the key is never written in the clear');
  const summary = await summaryOf('tides.now');
  assert.equal(summary.outside.sign_in.have, true);
  assert.equal(summary.outside.sign_in.kept, true);
  await saveScreenshot(page, 'settings-connection-key');

  await page.locator('[data-connection="tides"]').getByRole('button', { name: 'Forget it' }).click();
  await page.locator('[data-connection="tides"]').getByText('Not entered yet').waitFor();
  assert.equal(existsSync(path.join(bridge.data, 'root', 'connection_sign_ins.json')), false);
  noPageErrors(page);
});

test('a sign-in on the service\'s own page', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  const board = page.locator('[data-connection="harbour"]');
  await board.getByRole('button', { name: 'Sign in' }).click();
  await board.getByText(`Waiting for you to sign in on 127.0.0.1:${service.port}, in your browser.`).waitFor();

  // The browser is sent to the service's page; it comes back to the loopback listener with a code.
  const address = await eventually(() => (existsSync(opened()) ? readFileSync(opened(), 'utf8') : ''), (a) => a.length > 0);
  // Should no browser open, the page itself links to the sign-in page.
  const link = board.getByRole('link', { name: 'Open the sign-in page' });
  await link.waitFor();
  assert.equal(await link.getAttribute('href'), address);
  assert.equal(await link.getAttribute('target'), '_blank');
  assert.match(await link.getAttribute('rel'), /noopener/);
  const sent = new URL(address);
  assert.equal(`${sent.origin}${sent.pathname}`, `${service.origin}/authorize`);
  assert.equal(sent.searchParams.get('client_id'), 'quorvel-test');
  assert.equal(sent.searchParams.get('code_challenge_method'), 'S256');
  assert.equal(sent.searchParams.get('scope'), 'notes');
  const back = new URL(sent.searchParams.get('redirect_uri'));
  assert.equal(back.hostname, '127.0.0.1');
  const stray = await fetch(`${back.origin}/signed-in?state=not-it&code=x`);
  assert.match(await stray.text(), /This is not the sign-in Quorvel is waiting for\./);
  const answer = await fetch(`${back.origin}/signed-in?state=${sent.searchParams.get('state')}&code=the-code`);
  assert.match(await answer.text(), /You are signed in\./);

  await page.locator('[data-connection="harbour"]').getByText('Signed in, and kept on this computer').waitFor();
  const trade = service.requests.find((r) => r.method === 'POST' && r.path === '/token');
  const form = new URLSearchParams(trade.body);
  assert.equal(form.get('grant_type'), 'authorization_code');
  assert.equal(form.get('code'), 'the-code');
  assert.equal(form.get('redirect_uri'), back.href);
  assert.equal(form.get('code_verifier').length, 64);
  const kept = readFileSync(path.join(bridge.data, 'root', 'connection_sign_ins.json'), 'utf8');
  assert.ok(!kept.includes('harbour-pass') && !kept.includes('harbour-renew'));
  await saveScreenshot(page, 'settings-connection-page-sign-in');

  await page.locator('[data-connection="harbour"]').getByRole('button', { name: 'Sign out' }).click();
  await page.locator('[data-connection="harbour"]').getByText('Not signed in').waitFor();
  noPageErrors(page);
});
