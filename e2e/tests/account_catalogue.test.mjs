// The account block, the sign-in steps, the catalogue of packs and the
// Settings page's connections and models in headless Chromium. The page runs
// as in the desktop window: its IPC object hands every command to the
// development bridge's real dispatcher. The account service, the identity
// provider and the catalogue lie outside this program: a stand-in on a
// loopback port plays all three (the bridge is pointed at it), and the
// application signs in with the provider by fetching its page, which sends
// it straight back. Only the answers a scenario scripts to reach a case
// (connections of outside services, model files of given sizes) are
// answered here, and every call is recorded.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;
let services;

// The stand-in services: answers by "METHOD /path" (the query left off),
// each a function of the request; every request is recorded.
async function startServices() {
  const requests = [];
  let routes = {};
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const body = Buffer.concat(chunks).toString('utf8');
      let json;
      try {
        json = body ? JSON.parse(body) : undefined;
      } catch {
        json = undefined;
      }
      const request = { method: req.method, path: url.pathname, query: url.searchParams, headers: req.headers, body, json };
      requests.push(request);
      const route = routes[`${req.method} ${url.pathname}`];
      const answer = route ? (await route(request)) ?? {} : { status: 404, json: { error: 'no such path' } };
      const text = answer.text ?? JSON.stringify(answer.json ?? {});
      res.writeHead(answer.status ?? 200, { 'Content-Type': answer.type ?? 'application/json', ...(answer.headers ?? {}) });
      res.end(text);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    sent: (method, path) => requests.filter((r) => r.method === method && r.path === path),
    use(next) {
      routes = next;
      requests.length = 0;
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

const b64url = (text) => Buffer.from(text, 'utf8').toString('base64url');
// An account token that runs until 2100, and an identity token with claims.
const ACCOUNT_TOKEN = `h.${b64url(JSON.stringify({ exp: 4102444800 }))}.s`;
const idToken = (claims) => `h.${b64url(JSON.stringify(claims))}.s`;
const SIGNED_IN = { json: { account: { id: 'acct-1' }, device: 'dev-1', token: ACCOUNT_TOKEN } };

before(async () => {
  services = await startServices();
  bridge = await startDevBridge({
    env: {
      QUORVEL_ACCOUNT_SERVICE: `${services.origin}/account`,
      QUORVEL_CATALOGUE: `${services.origin}/catalogue/`,
      QUORVEL_SIGN_IN_PROVIDERS: `${services.origin}/idp`,
      QUORVEL_SIGN_IN_OPENER: 'fetch',
      QUORVEL_GOOGLE_CLIENT_ID: 'google-client',
      QUORVEL_APPLE_CLIENT_ID: 'apple-client',
      COMPUTERNAME: 'e2e-desk',
    },
  });
});
after(async () => {
  await bridge?.close();
  await services?.close();
});
// Every test starts signed out (the device key stays, as it does after a sign-out).
beforeEach(async () => {
  services.use({ 'DELETE /account/v1/app/device': () => ({ status: 204, text: '' }) });
  await bridge.invoke('account_sign_out').catch(() => {});
});

// Opens Settings with `answers` (command -> (args) => value, or a thrown
// text) standing in for the commands a scenario scripts; every other
// command goes to the bridge `on`. Answers .calls.
async function openSettings(answers = {}, on = bridge) {
  const page = await chromium.newPage();
  const calls = [];
  await page.exposeFunction('__qvAnswer', async (command, args) => {
    calls.push({ command, args });
    if (command in answers) {
      try {
        return { value: await answers[command](args) };
      } catch (err) {
        return { error: String(err?.message ?? err) };
      }
    }
    const res = await fetch(`${on.origin}/invoke/${command}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args ?? {}),
    });
    const json = await res.json().catch(() => null);
    return res.ok ? { value: json } : { error: json?.error || `Command failed: ${command}` };
  });
  await page.addInitScript(() => {
    window.__QUORVEL_IPC__ = {
      async invoke(command, args) {
        const answer = await window.__qvAnswer(command, args ?? {});
        if ('error' in answer) throw answer.error;
        return answer.value;
      },
      windowOp: async (op) => (op === 'is_maximized' ? false : null),
    };
  });
  await page.goto(`${on.origin}/?view=settings`);
  await page.getByRole('heading', { name: 'Account', exact: true }).waitFor();
  return { page, calls, sent: (command) => calls.filter((c) => c.command === command) };
}

const account = page => page.locator('.account-card');
const accountFile = (on) => path.join(on.data, 'root', 'auth', 'wexlan_account.json');

test('signing in with an e-mailed code, and signing out', async () => {
  services.use({
    'POST /account/v1/app/email/code': () => ({ json: {} }),
    'POST /account/v1/app/email/signin': ({ json }) =>
      (json.code === '123456' ? SIGNED_IN : { status: 400, json: { error: 'That code has run out. Send a new one.' } }),
    'GET /account/v1/app/emails': () => ({ status: 500, text: 'down', type: 'text/plain' }),
    'DELETE /account/v1/app/device': () => ({ status: 204, text: '' }),
    'GET /catalogue/v1/submissions': () => ({ json: { submissions: [], reviewer: false } }),
    'GET /catalogue/v1/index': () => ({ json: { packs: [] } }),
  });
  const { page } = await openSettings();
  // Not signed in: the reviewers' tab stays hidden.
  await account(page).getByText('Not signed in', { exact: true }).waitFor();
  assert.equal(await page.getByRole('tab', { name: 'Waiting for a person' }).isVisible(), false);
  await account(page).getByRole('button', { name: 'Sign in…' }).click();
  const google = account(page).getByRole('button', { name: 'Continue with Google' });
  await google.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Continue with Google');
  await account(page).getByRole('button', { name: 'Continue with email' }).click();

  // The typed address survives moving between the forms.
  await account(page).getByLabel('Email address').fill('Ann@Example.org');
  await account(page).getByRole('button', { name: 'Use a password instead' }).click();
  assert.equal(await account(page).getByLabel('Email address').inputValue(), 'Ann@Example.org');
  assert.match(await page.evaluate(() => document.activeElement?.id), /^qv-sign-in-password-/);
  await account(page).getByRole('button', { name: 'Use a code instead' }).click();
  await account(page).getByRole('button', { name: 'Send code' }).click();
  await account(page).getByText('We\'ve sent a 6-digit code to Ann@Example.org. It works for 15 minutes.').waitFor();
  assert.deepEqual(services.sent('POST', '/account/v1/app/email/code').map((r) => r.json), [{ email: 'Ann@Example.org' }]);

  // The service's own words for a refused code; five digits send nothing.
  await account(page).getByLabel('Code').fill('654321');
  await account(page).getByRole('button', { name: 'Sign in', exact: true }).click();
  await account(page).getByText('That code has run out. Send a new one.').waitFor();
  await account(page).getByLabel('Code').fill('12345');
  await account(page).getByRole('button', { name: 'Sign in', exact: true }).click();
  // A code on its way holds the button until the service answers.
  assert.equal(await account(page).getByRole('button', { name: 'Sign in', exact: true }).isEnabled(), true);
  await account(page).getByLabel('Code').fill('123456');
  await account(page).getByRole('button', { name: 'Sign in', exact: true }).click();
  await account(page).getByText('Signed in to your Wexlan account').waitFor();
  // The service heard the refused code and the good one, and nothing between.
  assert.deepEqual(services.sent('POST', '/account/v1/app/email/signin').map((r) => r.json.code), ['654321', '123456']);
  const signIn = services.sent('POST', '/account/v1/app/email/signin').at(-1).json;
  assert.deepEqual(Object.keys(signIn), ['app', 'code', 'email', 'name', 'platform', 'pub']);
  assert.equal(signIn.email, 'Ann@Example.org');
  assert.equal(signIn.name, 'e2e-desk');
  assert.equal(signIn.pub.length, 43);
  await account(page).getByText('Ann@Example.org', { exact: true }).waitFor();
  // The file on disk is sealed: neither JSON nor the token in the clear.
  const kept = readFileSync(accountFile(bridge));
  assert.equal(kept.includes(ACCOUNT_TOKEN), false);
  assert.equal(kept.includes('Ann@Example.org'), false);
  assert.throws(() => JSON.parse(kept.toString('utf8')));
  // The e-mail preference failed: no tick. The catalogue asked as the account.
  // The tick may stand while the preference is being asked; once the
  // failed answer is in, it is gone.
  await eventually(() => services.sent('GET', '/account/v1/app/emails').length, (n) => n > 0);
  await eventually(() => account(page).getByLabel('Email me about major updates to Quorvel').count(), (n) => n === 0);
  await eventually(() => services.sent('GET', '/catalogue/v1/submissions').length, (n) => n > 0);
  assert.equal(services.sent('GET', '/catalogue/v1/submissions')[0].headers.authorization, `Bearer ${ACCOUNT_TOKEN}`);
  await saveScreenshot(page, 'account-signed-in');

  await account(page).getByRole('button', { name: 'Sign out' }).click();
  await account(page).getByText('Not signed in', { exact: true }).waitFor();
  assert.equal(services.sent('DELETE', '/account/v1/app/device')[0].headers.authorization, `Bearer ${ACCOUNT_TOKEN}`);
  assert.deepEqual(await bridge.invoke('account_state'), { email: '', provider: '', signed_in: false });
  assert.deepEqual(page.pageErrors.map((e) => e.message), []);
});

test('a provider sign-in, the e-mail tick, a cancelled sign-in and deleting the account', async () => {
  let hold = null;
  let nonce = '';
  services.use({
    // The provider sends the "browser" straight back with a code, or (Apple)
    // keeps it waiting.
    'GET /idp/authorize': ({ query }) => {
      if (query.get('client_id') === 'apple-client') return new Promise((resolve) => { hold = resolve; });
      nonce = query.get('nonce');
      return { status: 302, text: '', headers: { Location: `${query.get('redirect_uri')}?code=c-1&state=${query.get('state')}` } };
    },
    'POST /idp/token': () => ({ json: { id_token: idToken({ email: 'bo@example.org', nonce }) } }),
    'POST /account/v1/app/signin': () => SIGNED_IN,
    'GET /account/v1/app/emails': () => ({ json: { address: 'bo@example.org', level: 'major' } }),
    'POST /account/v1/app/emails': () => ({ json: { address: 'bo@example.org' } }),
    'DELETE /account/v1/app/me': () => ({ status: 204, text: '' }),
    'GET /catalogue/v1/submissions': () => ({ json: { submissions: [], reviewer: false } }),
    'GET /catalogue/v1/index': () => ({ json: { packs: [] } }),
  });
  const { page, sent } = await openSettings();
  await account(page).getByRole('button', { name: 'Sign in…' }).click();

  // Apple waits for the browser: Cancel ends the flow in the application.
  await account(page).getByRole('button', { name: 'Continue with Apple' }).click();
  await account(page).getByText('Signing in…').waitFor();
  await eventually(() => hold !== null, (held) => held);
  await account(page).getByRole('button', { name: 'Cancel' }).click();
  await account(page).getByRole('button', { name: 'Continue with Google' }).waitFor();
  assert.equal(sent('account_cancel_sign_in').length, 1);
  await eventually(() => sent('account_sign_in_with').length, (n) => n === 1);
  hold({ status: 400, text: '' });

  await account(page).getByRole('button', { name: 'Continue with Google' }).click();
  await account(page).getByText('Signed in with Google').waitFor();
  const form = new URLSearchParams(services.sent('POST', '/idp/token')[0].body);
  assert.equal(form.get('code'), 'c-1');
  assert.equal(form.get('client_id'), 'google-client');
  assert.equal(form.get('client_secret'), null);
  const signIn = services.sent('POST', '/account/v1/app/signin')[0].json;
  assert.equal(signIn.id_token, idToken({ email: 'bo@example.org', nonce }));
  await account(page).getByText('bo@example.org', { exact: true }).waitFor();

  const tick = account(page).getByLabel('Email me about major updates to Quorvel');
  await eventually(() => tick.isChecked(), (on) => on === true);
  await tick.uncheck();
  await eventually(() => services.sent('POST', '/account/v1/app/emails').length, (n) => n === 1);
  assert.deepEqual(services.sent('POST', '/account/v1/app/emails')[0].json, { level: null, wording: 'Email me about major updates to Quorvel' });
  await eventually(() => tick.isChecked(), (on) => on === false);

  await account(page).getByRole('button', { name: 'Delete account…' }).click();
  const confirm = page.getByRole('alertdialog', { name: 'Delete your Wexlan account?' });
  await confirm.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancel');
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await confirm.count(), 0);
  assert.equal(services.sent('DELETE', '/account/v1/app/me').length, 0);
  await account(page).getByRole('button', { name: 'Delete account…' }).click();
  await confirm.getByRole('button', { name: 'Delete account' }).click();
  await account(page).getByText('Not signed in', { exact: true }).waitFor();
  assert.equal(services.sent('DELETE', '/account/v1/app/me')[0].headers.authorization, `Bearer ${ACCOUNT_TOKEN}`);
  assert.deepEqual(page.pageErrors.map((e) => e.message), []);
});

const TIDES = {
  id: 'harbour.tides', name: 'Tides', about: 'Tide times', host: 'https://api.tides.example',
  actions: [{ id: 'today', name: 'Today\'s tides', does: 'Reads today\'s tide times.', path: '/v1/today' }],
};
const PACK_FILE = `${JSON.stringify({
  format: 1,
  pack: {
    id: 'harbour.tides', name: 'Tide tables', version: '1.0.0', by: 'Ann Lee', about: 'Tide times for the harbour.', licence: 'MIT',
    says: { reaches: ['api.tides.example'], changes_outside: false, sign_in: 'none', brings_pages: false, pages_change_rows: false, replaces: [] },
  },
  connectors: [TIDES],
}, null, 2)}\n`;
const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

test('the catalogue: finding packs, adding one after checking it here, refusing what does not match', async () => {
  const packs = [
    { id: 'harbour.tides', name: 'Tide tables', version: '1.0.0', by: 'Ann Lee', about: 'Tide times for the harbour.', brings: '1 connection (Tides).',
      kinds: [], says: { reaches: ['api.tides.example'] }, facts: ['Tides asks api.tides.example.'], checked_by: 'person', published: '2026-03-02',
      licence: 'MIT', homepage: 'https://tides.example', picture: '/v1/pictures/tides', file: '/v1/files/tides', sha256: sha256(PACK_FILE) },
    { id: 'moon.phases', name: 'Moon phases', version: '2.0.0', by: 'Bo', about: 'The moon.', brings: '1 part.', kinds: ['viz.line'],
      says: {}, facts: [], checked_by: 'ai', licence: 'CC0-1.0', file: '/v1/files/moon', sha256: sha256(PACK_FILE) },
    { id: '../evil', name: 'Evil', version: '1.0.0', by: 'Eve', about: 'Reaches outside the folder.', brings: '', kinds: [], says: {}, facts: [],
      licence: 'MIT', file: '/v1/files/tides', sha256: sha256(PACK_FILE) },
  ];
  const text = (body, type = 'text/plain') => () => ({ text: body, type });
  services.use({
    'GET /catalogue/v1/index': () => ({ json: { packs } }),
    'GET /catalogue/v1/files/tides': text(PACK_FILE, 'application/json'),
    'GET /catalogue/v1/files/moon': text(PACK_FILE.replace('Tide times', 'Tide timez'), 'application/json'),
    'GET /catalogue/v1/pictures/tides': text('data:image/svg+xml;base64,PHN2Zy8+'),
  });
  const { page, sent } = await openSettings();
  const card = page.locator('.catalogue-card');
  await card.getByRole('heading', { name: 'Tide tables' }).waitFor();
  await card.getByText('A person checked that it does what it says, on 2 March 2026. Licence: MIT.').waitFor();
  // A picture that is not a PNG, JPEG or WebP data address is not shown.
  await eventually(() => card.locator('.catalogue-picture').count(), (n) => n === 0);

  const search = card.getByLabel('Find a pack');
  await search.fill('ann harbour');
  await eventually(() => card.locator('.catalogue-pack').count(), (n) => n === 1);
  await search.fill('ann moon');
  await card.getByText('No pack matches those words.').waitFor();
  await search.fill('');

  // A file one byte off what was checked is refused.
  await card.locator('[data-pack="moon.phases"]').getByRole('button', { name: 'Add…' }).click();
  await card.getByText('The file that came is not the file that was checked, so it was not added.').waitFor();

  // A pack whose id holds a separator is never written.
  await card.locator('[data-pack="../evil"]').getByRole('button', { name: 'Add…' }).click();
  await card.locator('[data-pack="../evil"]').getByRole('button', { name: 'Add to my library' }).click();
  await card.getByText('That pack\'s id cannot be used as a file name.').waitFor();
  assert.equal(sent('add_library_file').length, 0);

  // A file of the person's own under the pack's name is kept beside it, and said.
  const { folder } = await bridge.invoke('library_report');
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'harbour.tides.json'), '{"parts": [], "mine": true}');
  const tides = card.locator('[data-pack="harbour.tides"]');
  await tides.getByRole('button', { name: 'Add…' }).click();
  await tides.getByText('Checked on this computer').waitFor();
  await tides.getByText('The program\'s check: it does as it says.').waitFor();
  await tides.getByRole('button', { name: 'Add to my library' }).click();
  await tides.getByText(new RegExp('^Tide tables is in your library folder\\. Start Quorvel again to use it\\. Its connections reach nothing until you allow them in Settings, under Connections\\. '
    + 'A file named harbour\\.tides\\.json was in the library folder already, with other contents; it is kept as harbour\\.tides\\.json\\.replaced-\\d+ in the same folder, and the file added takes its place\\.$')).waitFor();
  const kept = readdirSync(folder).filter((name) => name.startsWith('harbour.tides.json.replaced-'));
  assert.equal(kept.length, 1);
  assert.equal(readFileSync(path.join(folder, kept[0]), 'utf8'), '{"parts": [], "mine": true}');
  assert.equal(readFileSync(path.join(folder, 'harbour.tides.json'), 'utf8'), PACK_FILE);
  assert.deepEqual(sent('add_library_file').map((c) => c.args), [{ name: 'harbour.tides.json', content: PACK_FILE }]);
  // Signed out, the catalogue was only read, never as an account.
  assert.ok(services.requests.every((r) => r.method === 'GET' && !r.headers.authorization));
  assert.ok(services.sent('GET', '/catalogue/v1/pictures/tides').length > 0);
  await saveScreenshot(page, 'catalogue-packs');
  assert.deepEqual(page.pageErrors.map((e) => e.message), []);
});

test('sending a pack in five steps', async () => {
  services.use({
    'POST /account/v1/app/email/signin': () => SIGNED_IN,
    'GET /account/v1/app/emails': () => ({ json: { address: 'ann@example.org', level: null } }),
    'GET /catalogue/v1/index': () => ({ json: { packs: [] } }),
    'GET /catalogue/v1/submissions': () => ({ json: { submissions: [], reviewer: true } }),
    'GET /catalogue/v1/review': () => ({ json: { waiting: [] } }),
    'POST /catalogue/v1/submissions': () => ({ json: { state: 'with a person', why: ['Its page is looked at by a person.'] } }),
  });
  await bridge.invoke('account_sign_in', { email: 'ann@example.org', code: '123456' });
  const { page, sent } = await openSettings();
  const card = page.locator('.catalogue-card');
  // Signed in, open, and a reviewer: the reviewers' tab shows.
  await card.getByRole('tab', { name: 'Waiting for a person' }).waitFor();
  await card.getByRole('tab', { name: 'Send a pack' }).click();
  await card.getByText('Signed in:').waitFor();
  await card.getByRole('button', { name: 'Next' }).click();

  const file = JSON.stringify({ parts: [{ id: 'ext.tide_chart', level: 'visual', name: 'Tide chart', about: 'A chart of the tides', frame: 'tide.html' }] });
  await card.locator('#qv-send-file').setInputFiles({ name: 'tides.json', mimeType: 'application/json', buffer: Buffer.from(file) });
  await card.getByText('Its controls bring a page that is not in the file: tide.html. Choose it.').waitFor();
  assert.equal(await card.getByRole('button', { name: 'Next' }).isDisabled(), true);
  await card.locator('#qv-send-pages').setInputFiles({ name: 'tide.html', mimeType: 'text/html', buffer: Buffer.from('<canvas></canvas><script>parent.postMessage({type:"quorvel:ready"},"*")</script>') });
  await card.getByText('brings 1 part (Tide chart).').waitFor();
  assert.equal(await card.getByRole('button', { name: 'Next' }).isDisabled(), false);
  await card.getByRole('button', { name: 'Next' }).click();

  await card.getByLabel('Name').fill('Tide tables');
  await card.getByLabel('Made by').fill('Ann Lee');
  assert.equal(await card.getByLabel('Id').inputValue(), 'ann_lee.tide_tables');
  await card.getByLabel('What it is for').fill('Tides');
  await card.getByRole('button', { name: 'Next' }).click();
  await card.getByText(/^The pack says what it is for \("about"\)/).waitFor();
  await card.getByLabel('What it is for').fill('Tide times for the harbour.');
  await card.getByLabel('Licence').fill('MIT');
  await card.getByRole('button', { name: 'Next' }).click();

  await card.getByText('It brings a page of its own that runs script, and does not say so.').waitFor();
  await card.getByLabel('It brings a page of its own, which runs its script inside a frame.').check();
  await card.getByText('What you have said matches what is in the file.').waitFor();
  await card.getByRole('button', { name: 'Next' }).click();

  await card.getByRole('heading', { name: 'Tide tables 1.0.0' }).waitFor();
  const send = card.getByRole('button', { name: 'Send', exact: true });
  const ticks = ['I made this pack', 'It holds no key', 'I have added it to Quorvel', 'If it stops doing what it says'];
  for (const [i, tick] of ticks.entries()) {
    assert.equal(await send.isDisabled(), true, `before tick ${i + 1}`);
    await card.getByLabel(new RegExp(`^${tick}`)).check();
  }
  assert.equal(await send.isDisabled(), false);
  await send.click();
  await card.getByRole('heading', { name: 'A person will look at it' }).waitFor();
  await card.getByText('Your submissions show what was decided.').waitFor();
  const body = sent('catalogue_send')[0].args;
  assert.equal(body.path, '/v1/submissions');
  // What the catalogue got: the same body, as the signed-in account.
  const posted = services.sent('POST', '/catalogue/v1/submissions');
  assert.equal(posted.length, 1);
  assert.deepEqual(posted[0].json, body.body);
  assert.equal(posted[0].headers.authorization, `Bearer ${ACCOUNT_TOKEN}`);
  assert.deepEqual(body.body.ticks, { mine_to_share: true, no_keys: true, tried_it: true, will_keep_it_true: true });
  const pack = JSON.parse(body.body.pack);
  assert.deepEqual(Object.keys(pack), ['format', 'pack', 'parts', 'pages']);
  assert.equal(pack.pack.id, 'ann_lee.tide_tables');
  assert.equal(pack.pack.says.brings_pages, true);
  assert.ok(pack.pages['tide.html'].startsWith('<canvas>'));
  await saveScreenshot(page, 'catalogue-sent');
  assert.deepEqual(page.pageErrors.map((e) => e.message), []);
});

test('your submissions and the reviewers\' queue, as an account whose token is renewed first', async () => {
  // Signed in with a token that has run out: the first call that needs it
  // renews it with a signed challenge, and the catalogue only sees the new one.
  const EXPIRED = `h.${b64url(JSON.stringify({ exp: 1 }))}.s`;
  let waiting = [{ id: 's-7', name: 'Moon phases', version: '2.0.0', at: '2026-03-04T09:00:00Z',
    ai: { verdict: 'looks fine', reasons: ['It only draws a line.'] }, to_look_at: ['It brings a page of its own.'] }];
  let decisions = 0;
  services.use({
    'POST /account/v1/app/email/signin': () => ({ json: { account: { id: 'acct-2' }, device: 'dev-2', token: EXPIRED } }),
    'POST /account/v1/app/token/challenge': () => ({ json: { challenge: 'ch-1' } }),
    'POST /account/v1/app/token': () => ({ json: { token: ACCOUNT_TOKEN } }),
    'GET /account/v1/app/emails': () => ({ json: { address: 'rev@example.org', level: null } }),
    'GET /catalogue/v1/index': () => ({ json: { packs: [] } }),
    'GET /catalogue/v1/submissions': () => ({ json: { reviewer: true, submissions: [
      { name: 'Tide tables', version: '1.0.0', at: '2026-03-02T10:00:00Z', state: 'sent back', why: ['It reaches a host it does not name.'] }] } }),
    'GET /catalogue/v1/review': () => ({ json: { waiting } }),
    'GET /catalogue/v1/submissions/s-7': () => ({ json: { note: 'Draws the moon.', pack: '{"format":1,"parts":[]}' } }),
    'POST /catalogue/v1/review/s-7': () => {
      decisions += 1;
      if (decisions === 1) return { status: 409, json: { error: 'Someone decided on it first.' } };
      waiting = [];
      return { json: {} };
    },
  });
  await bridge.invoke('account_sign_in', { email: 'rev@example.org', code: '123456' });
  const { page, sent } = await openSettings();
  const card = page.locator('.catalogue-card');
  await card.getByRole('tab', { name: 'Waiting for a person' }).waitFor();
  const renewals = services.sent('POST', '/account/v1/app/token');
  assert.ok(renewals.length >= 1);
  for (const r of renewals) {
    assert.deepEqual(Object.keys(r.json), ['challenge', 'dev', 'sig']);
    assert.equal(r.json.challenge, 'ch-1');
    assert.equal(r.json.dev, 'dev-2');
    assert.equal(r.json.sig.length, 86);
  }
  assert.deepEqual(services.sent('POST', '/account/v1/app/token/challenge')[0].json, { dev: 'dev-2' });

  await card.getByRole('tab', { name: 'Your submissions' }).click();
  await card.getByRole('heading', { name: 'Tide tables 1.0.0' }).waitFor();
  await card.getByText(/: sent back$/).waitFor();
  await card.getByText('It reaches a host it does not name.').waitFor();

  await card.getByRole('tab', { name: 'Waiting for a person' }).click();
  await card.getByRole('heading', { name: 'Moon phases 2.0.0' }).waitFor();
  await card.getByText('The automatic check: looks fine.').waitFor();
  await card.getByText('It brings a page of its own.').waitFor();
  await card.getByRole('button', { name: 'Look at it' }).click();
  await card.getByText('Draws the moon.').waitFor();
  await card.getByText('{"format":1,"parts":[]}').waitFor();
  await card.getByLabel('A note').fill('  The moon is upside down.  ');
  // The catalogue's own words when it refuses; the queue stays.
  await card.getByRole('button', { name: 'Send back' }).click();
  await card.getByText('Someone decided on it first.').waitFor();
  await card.getByRole('button', { name: 'Send back' }).click();
  await card.getByText('Nothing is waiting for a person.').waitFor();
  const posted = services.sent('POST', '/catalogue/v1/review/s-7');
  assert.equal(posted.length, 2);
  assert.deepEqual(posted[1].json, { decision: 'send back', note: 'The moon is upside down.' });
  assert.deepEqual(sent('catalogue_send').map((c) => c.args.path), ['/v1/review/s-7', '/v1/review/s-7']);
  // Every request as the account carried the renewed token, never the old one.
  const asAccount = services.requests.filter((r) => r.path.startsWith('/catalogue/') && r.headers.authorization);
  assert.ok(asAccount.length >= 4);
  assert.ok(asAccount.every((r) => r.headers.authorization === `Bearer ${ACCOUNT_TOKEN}`));
  await saveScreenshot(page, 'catalogue-review');
  assert.deepEqual(page.pageErrors.map((e) => e.message), []);
});

test('with no account service or catalogue set up, every step says so and nothing is kept', async () => {
  // A blank setting falls back to the brand's address, which this build lacks.
  const bare = await startDevBridge({ examples: false, env: { QUORVEL_ACCOUNT_SERVICE: ' ', QUORVEL_CATALOGUE: ' ' } });
  try {
    const { page } = await openSettings({}, bare);
    const NOT_SET_UP = 'The account service is not set up in this copy of Quorvel.';
    await page.locator('.catalogue-card').getByText('The catalogue is not open yet.').waitFor();
    await account(page).getByRole('button', { name: 'Sign in…' }).click();
    await account(page).getByRole('button', { name: 'Continue with Google' }).click();
    await account(page).getByText(NOT_SET_UP).waitFor();
    await account(page).getByRole('button', { name: 'Continue with email' }).click();
    await account(page).getByLabel('Email address').fill('ann@example.org');
    await account(page).getByRole('button', { name: 'Send code' }).click();
    await account(page).getByText(NOT_SET_UP).waitFor();

    const refused = (command, args) => bare.invoke(command, args).then(() => null, (e) => e.message);
    assert.equal(await refused('account_sign_in', { email: 'ann@example.org', code: '123456' }), NOT_SET_UP);
    assert.equal(await refused('account_sign_in_password', { email: 'ann@example.org', password: 'pw' }), NOT_SET_UP);
    assert.equal(await refused('catalogue_read', { path: '/v1/index' }), 'The catalogue is not open yet.');
    assert.equal(await bare.invoke('catalogue_open'), false);
    // Not even the device key was made.
    assert.equal(existsSync(accountFile(bare)), false);
    assert.deepEqual(await bare.invoke('account_state'), { email: '', provider: '', signed_in: false });
    assert.deepEqual(page.pageErrors.map((e) => e.message), []);
  } finally {
    await bare.close();
  }
});

test('connections and model files as the Settings page shows them', async () => {
  const outside = (over) => ({ connection_id: 'tides', connection_name: 'Tide service', host: 'api.tides.example', access: 'read', does: 'Reads tide times.',
    sends: 'place', allowed: true, ...over });
  const connectors = [
    { summary: { connector_id: 'fs.scan_directory', display_name: 'Local Folder', description: 'Looks through a folder.', sample_only: false, outside: null } },
    { summary: { connector_id: 'core.loop_items', display_name: 'Loop', description: 'x', sample_only: false, outside: null } },
    { summary: { connector_id: 'web.tides', display_name: 'Tides', description: 'Tide times', sample_only: false,
      outside: outside({ scope: [{ does: 'Reads tide times.', access: 'read' }], sign_in: { kind: 'key', label: 'API key', have: false, kept: false, help: 'From your account page.' } }) } },
    { summary: { connector_id: 'web.board', display_name: 'Board', description: 'Posts', sample_only: false,
      outside: outside({ connection_id: 'board', connection_name: 'Harbour board', host: 'board.example', access: 'change', allowed: false, allowed_level: 'none',
        scope: [{ does: 'Reads notes.', access: 'read' }, { does: 'Posts a note.', access: 'change' }],
        sign_in: { kind: 'page', label: 'Harbour board', have: false, kept: false, at: 'login.board.example', grants: 'post notes for you' } }) } },
  ];
  const settings = {
    llama_server_url: '', thinking_mode_enabled: false, force_fallback: false,
    models: [{ key: 'primary_llm', role: 'writer', size_bytes: 2912157696, exists_on_disk: true }, { key: 'whisper_audio', role: 'speech', size_bytes: 672456704, exists_on_disk: true }],
  };
  const { page, sent } = await openSettings({
    list_connectors: () => connectors,
    get_engine_settings: () => settings,
    set_connection_access: () => null,
    set_connection_sign_in: () => { throw 'Connector error (web.tides): The key was refused: 401'; },
    updates_state: () => ({ offered: false }),
    remove_all_tool_apps: () => 1,
  });
  const tides = page.locator('[data-connection="tides"]');
  const board = page.locator('[data-connection="board"]');
  await tides.waitFor();
  // On this computer only the grid's connector; not the core one.
  await page.getByText('Local Folder', { exact: true }).waitFor();
  assert.equal(await page.getByText('Loop', { exact: true }).count(), 0);
  // Allowed with no level reads only; a reading-only connection offers two levels, one that changes three.
  await tides.getByText('Reading only', { exact: true }).first().waitFor();
  assert.deepEqual(await tides.locator('select option').allTextContents(), ['Not allowed', 'Reading only']);
  assert.deepEqual(await board.locator('select option').allTextContents(), ['Not allowed', 'Reading only', 'Reading and changing']);
  // A page sign-in not yet entered is kept by default.
  assert.equal(await board.getByLabel(/^Stay signed in on this computer/).isChecked(), true);
  await board.getByText('Not signed in').waitFor();

  // An empty key is not sent; a refused one shows the reason after its first ": ".
  await tides.getByRole('button', { name: 'Save the API key' }).click();
  assert.equal(await page.evaluate(() => document.activeElement?.type), 'password');
  assert.equal(sent('set_connection_sign_in').length, 0);
  await tides.getByLabel('API key').fill('  abc-123  ');
  await tides.getByRole('button', { name: 'Save the API key' }).click();
  await tides.getByText('The key was refused: 401').waitFor();
  assert.deepEqual(sent('set_connection_sign_in').map((c) => c.args), [{ connectionId: 'tides', secret: 'abc-123', keep: false }]);

  // Every model file on disk: sizes, no Download button, no second sentence.
  await page.getByText('Builds tools from your words and works out the steps of a task. 2.7 GiB').waitFor();
  await page.getByText('Turns a spoken note into text. 641 MiB').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Download', exact: true }).count(), 0);
  await page.getByText('What Quorvel uses to build tools from your words, plan tasks, and read photos and voice notes.', { exact: true }).waitFor();
  // Updates not offered: the card stays hidden.
  await eventually(() => sent('updates_state').length, (n) => n > 0);
  assert.equal(await page.getByRole('heading', { name: 'Updates' }).isVisible(), false);
  await page.getByRole('button', { name: 'Remove every tool\'s shortcut' }).click();
  await page.getByText('One tool\'s shortcuts are gone.').waitFor();
  await saveScreenshot(page, 'settings-connections');

  // A new level is stored and the page built again from fresh answers.
  const reads = sent('list_connectors').length;
  await board.locator('select').selectOption('change');
  await eventually(() => sent('list_connectors').length, (n) => n > reads);
  assert.deepEqual(sent('set_connection_access').map((c) => c.args), [{ connectionId: 'board', level: 'change' }]);
  assert.deepEqual(page.pageErrors.map((e) => e.message), []);
});
