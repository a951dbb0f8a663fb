// The Tasks, Phone capture, Help and Settings pages end to end: the built
// page in headless Chromium against the development bridge (the real
// dispatcher over a real application state on temporary folders). Where the
// application does not answer a command yet, a scenario checks what the page
// shows for the answer it gets, and stands in for the missing answers only
// where it must to reach the behaviour it is about. Each scenario keeps a
// screenshot.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, noPageErrors, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  bridge = await startDevBridge();
});
after(async () => {
  await bridge?.close();
});

// Commands the page sends through the bridge, as they leave the page.
function recordInvokes(page) {
  const sent = [];
  page.on('request', (request) => {
    const m = /\/invoke\/([a-z_]+)$/.exec(new URL(request.url()).pathname);
    if (m) sent.push({ command: m[1], args: JSON.parse(request.postData() || '{}') });
  });
  return sent;
}

// The desktop window's IPC object, answered by the bridge's real dispatcher:
// start at sign-in and the other commands sent only over the desktop IPC then
// reach the application as they do in its own window.
async function asDesktopWindow(page) {
  await page.addInitScript((origin) => {
    window.__QUORVEL_IPC__ = {
      async invoke(command, args) {
        const res = await fetch(`${origin}/invoke/${command}`, {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args ?? {}),
        });
        const json = await res.json().catch(() => null);
        if (!res.ok) throw (json && json.error) || `Command failed: ${command}`;
        return json;
      },
      windowOp: async (op) => (op === 'is_maximized' ? false : null),
    };
  }, bridge.origin);
}

test('the Settings page switches start at sign-in and the model settings', async () => {
  const page = await chromium.newPage();
  const autostart = path.join(bridge.data, 'autostart.desktop');
  await asDesktopWindow(page);
  await page.goto(`${bridge.origin}/?view=settings`);
  await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
  assert.equal(await page.title(), 'Settings · Quorvel');

  const tick = page.getByLabel(/^Start Quorvel when I sign in to this computer/);
  await tick.waitFor();
  assert.equal(await tick.isChecked(), false);
  await tick.check();
  await page.getByText('Quorvel will start when you sign in.').waitFor();
  assert.equal(existsSync(autostart), true, 'the start-at-sign-in file is written');
  assert.equal(await bridge.invoke('get_start_at_sign_in'), true);

  // The model settings: every model entry is listed; the two ticks store the engine settings.
  const settings = await bridge.invoke('get_engine_settings');
  assert.ok(settings.models.length > 0);
  for (const model of settings.models) await page.locator(`[data-model="${model.key}"]`).waitFor();
  // A Download for each missing file this copy can download (its digest
  // checked), and none for the others, which would be refused.
  const missing = settings.models.filter((m) => !m.exists_on_disk && /^[0-9a-f]{64}$/.test(m.sha256) && m.download_url).length;
  assert.equal(await page.getByRole('button', { name: 'Download', exact: true }).count(), missing);
  await page.locator('summary').getByText('Advanced', { exact: true }).click();
  const templates = page.getByLabel(/^Build tools from templates, without the model/);
  const planning = page.getByLabel('Take longer to plan tasks that use several sources');
  assert.equal(await templates.isChecked(), settings.force_fallback === true);
  await templates.setChecked(!settings.force_fallback);
  await eventually(() => bridge.invoke('get_engine_settings'), (s) => s.force_fallback === !settings.force_fallback);
  await planning.setChecked(!settings.thinking_mode_enabled);
  const changed = await eventually(() => bridge.invoke('get_engine_settings'), (s) => s.thinking_mode_enabled === !settings.thinking_mode_enabled);
  // The second change started from the answer of the first: the template tick stayed as set.
  assert.equal(changed.force_fallback, !settings.force_fallback);
  assert.equal(changed.llama_server_url, settings.llama_server_url);
  await saveScreenshot(page, 'settings-page');

  // Built again, the page reads both back; switched off, the file is gone.
  await page.reload();
  await page.getByLabel(/^Start Quorvel when I sign in/).waitFor();
  await eventually(() => page.getByLabel(/^Start Quorvel when I sign in/).isChecked(), (on) => on === true);
  await page.locator('summary').getByText('Advanced', { exact: true }).click();
  assert.equal(await page.getByLabel(/^Build tools from templates/).isChecked(), !settings.force_fallback);
  await page.getByLabel(/^Start Quorvel when I sign in/).uncheck();
  await page.getByText('Quorvel will not start when you sign in.').waitFor();
  assert.equal(existsSync(autostart), false);
  await bridge.invoke('update_engine_settings', {
    llamaServerUrl: settings.llama_server_url, forceFallback: settings.force_fallback, thinkingModeEnabled: settings.thinking_mode_enabled,
  });
  noPageErrors(page);
});

// What the application answers a command with: its answer, or {error}.
async function answerOf(command, args = {}) {
  try {
    return { value: await bridge.invoke(command, args) };
  } catch (err) {
    return { error: err.message };
  }
}

test('in the desktop window a command the application lacks is an error on the page, never a preview answer', async () => {
  const page = await chromium.newPage();
  await asDesktopWindow(page);
  const sent = recordInvokes(page);
  await page.goto(`${bridge.origin}/?view=settings`);
  await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
  const listed = await answerOf('list_connectors');
  if (listed.error) {
    await page.getByRole('alert').getByText(`The connections could not be listed: ${listed.error}`).waitFor();
    // No sample connectors stand in for the missing answer.
    assert.equal(await page.locator('.settings-item-head', { hasText: 'Not available yet' }).count(), 0);
  }

  // A connection with a key: the typed key goes to the application, and
  // what it answers is what the page says; it is never reported kept when
  // it was not.
  const weather = {
    summary: {
      connector_id: 'web.weather', display_name: 'Weather', description: '', permissions_required: [], sample_only: false,
      outside: {
        connection_id: 'weather', connection_name: 'Weather', host: 'api.weather.example', allowed_level: 'read',
        scope: [{ does: 'reads the forecast', access: 'read' }], sign_in: { kind: 'key', label: 'API key', have: false, kept: false },
      },
    },
    parameter_schema: {}, grammar: '',
  };
  await page.route('**/invoke/list_connectors', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([weather]) }));
  await page.reload();
  const key = page.getByLabel('API key', { exact: true });
  await key.fill('sk-typed-secret');
  await page.getByRole('button', { name: 'Save the API key' }).click();
  const stored = await answerOf('set_connection_sign_in', { connectionId: 'weather', secret: 'sk-typed-secret', keep: false });
  const item = page.locator('[data-connection="weather"]');
  if (stored.error) {
    const shown = stored.error.includes(': ') ? stored.error.slice(stored.error.indexOf(': ') + 2) : stored.error;
    await item.getByRole('status').getByText(shown).waitFor();
    assert.equal(await key.inputValue(), 'sk-typed-secret', 'the typed key is kept on the page');
    assert.equal(await item.getByText('Entered', { exact: false }).count(), 0);
  }
  // The press sends the call on its own time: it is waited for, not assumed.
  const signIn = await eventually(async () => sent.find((s) => s.command === 'set_connection_sign_in'), (s) => !!s);
  assert.deepEqual(signIn.args, { connectionId: 'weather', secret: 'sk-typed-secret', keep: false });
  await saveScreenshot(page, 'settings-missing-command');
  noPageErrors(page);
});

test('the Settings page\'s library, catalogue, account and About, as the application answers them now', async () => {
  const page = await chromium.newPage();
  const sent = recordInvokes(page);
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  const report = await bridge.invoke('library_report');
  await page.getByText(`Quorvel ships with ${report.shipped.parts} parts.`, { exact: false }).waitFor();
  // Commands the application lacks fail; the cards read a failure as nothing there yet: not signed in, no catalogue.
  // A list the page cannot do without says why it is missing.
  const listed = await answerOf('list_connectors');
  if (listed.error) await page.getByRole('alert').getByText(`The connections could not be listed: ${listed.error}`).waitFor();
  await page.getByText('Not signed in', { exact: true }).waitFor();
  await page.getByText('The catalogue is not open yet.').waitFor();
  assert.equal(await page.getByRole('tab', { name: 'Waiting for a person' }).isVisible(), false);
  assert.equal(await page.locator('.catalogue-tabs').isVisible(), false, 'a closed catalogue shows no tabs');

  // A hostile library file is checked in the page and shown as words; nothing is sent.
  const before = sent.length;
  await page.locator('.library-card input[type=file][accept^=".json,application"]').setInputFiles({
    name: 'odd.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ parts: [{ id: 'data.grid', level: 'control', name: '<script>window.__hit=1</script><img src=x onerror=window.__hit=2>', about: 'x' }] })),
  });
  await page.getByText('Left for the review to weigh').waitFor();
  await page.getByText('This file says nothing about itself yet.').waitFor();
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  assert.deepEqual(sent.slice(before).map((s) => s.command), []);

  // A file name holding a separator is refused before any command is sent.
  await page.locator('.library-card input[type=file][multiple]').setInputFiles({ name: '..json', mimeType: 'application/json', buffer: Buffer.from('{}') });
  await page.getByText(/^\.\.json: That name cannot be used for a file/).waitFor();
  assert.ok(!sent.some((s) => s.command === 'add_library_file'));

  await page.getByRole('button', { name: 'About Quorvel' }).click();
  const about = page.getByRole('dialog', { name: 'About Quorvel' });
  await about.getByText('Version 0.5.0, a beta').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Help');
  await about.getByRole('button', { name: 'Licences' }).click();
  const licences = page.getByRole('dialog', { name: 'Licences' });
  await licences.getByText('SIL OPEN FONT LICENSE Version 1.1', { exact: false }).first().waitFor();
  await saveScreenshot(page, 'settings-licences');
  await page.keyboard.press('Escape');
  assert.equal(await licences.count(), 0);
  noPageErrors(page);
});

test('the Phone capture page shows the QR picture and the pairing address', async () => {
  const page = await chromium.newPage();
  const sent = recordInvokes(page);
  const info = await bridge.invoke('get_companion_info');
  await page.goto(bridge.pageUrl({ view: 'companion' }));
  await page.getByRole('heading', { name: 'Connect your phone' }).waitFor();
  assert.equal(await page.locator('.companion-qr svg').count(), info.qr_svg ? 1 : 0);
  // The address shown is the one the code carries, token and all: typed
  // into a phone's browser (here, on the bridge's loopback) it opens the
  // phone page, where the address with the token cut out was refused.
  const shown = await page.locator('.companion-address').textContent();
  assert.equal(shown, info.companion_url);
  const phone = await chromium.newPage({ viewport: { width: 390, height: 844 } });
  const typed = await phone.goto(shown.replace(/^http:\/\/[^/]+/, bridge.origin));
  assert.equal(typed.status(), 200);
  await phone.locator('#ws-badge', { hasText: 'Connected' }).waitFor();

  // "Add to tool" with an empty box focuses it and sends nothing.
  await page.getByRole('button', { name: 'Add to tool' }).click();
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'qv-capture-note');
  assert.ok(!sent.some((s) => s.command === 'enqueue_outbox_item'));
  await saveScreenshot(page, 'phone-capture');

  // A note goes to the chosen tool, and the next one goes there too: the
  // choice stays when the page is drawn again after the add.
  const tools = await bridge.invoke('list_mini_apps');
  const chosen = tools[1];
  const rows = (d) => Object.values(d).filter(Array.isArray).reduce((n, list) => n + list.filter((r) => JSON.stringify(r).includes('Quillmore')).length, 0);
  await page.selectOption('#qv-capture-tool', chosen.app_id);
  for (const note of ['Quillmore Timber: $18 screws', 'Quillmore Timber: $7 glue']) {
    await page.fill('#qv-capture-note', note);
    await page.getByRole('button', { name: 'Add to tool' }).click();
    await page.locator('.companion-item', { hasText: note }).waitFor();
    assert.equal(await page.inputValue('#qv-capture-tool'), chosen.app_id);
  }
  const added = sent.filter((s) => s.command === 'enqueue_outbox_item').map((s) => s.args.targetAppId);
  assert.deepEqual(added, [chosen.app_id, chosen.app_id]);
  // Both notes landed there (a tool keeping its rows in two lists may hold each twice).
  await eventually(() => bridge.invoke('load_mini_app_data', { appId: chosen.app_id }), (d) => rows(d) >= 2);
  for (const other of tools.filter((t) => t.app_id !== chosen.app_id)) {
    assert.equal(rows(await bridge.invoke('load_mini_app_data', { appId: other.app_id })), 0, other.app_id);
  }

  // The QR picture goes in as a drawing only, and the address is shown whole.
  await page.route('**/invoke/get_companion_info', (route) => route.fulfill({
    status: 200, contentType: 'application/json',
    body: JSON.stringify({
      ...info, pairing_token: 'secret-token-123', companion_url: 'http://192.168.1.20:4180/companion?token=secret-token-123',
      qr_svg: '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__hit=1" viewBox="0 0 4 4"><script>window.__hit=2</script><rect width="4" height="4"/><a href="javascript:window.__hit=3"><rect width="1" height="1"/></a></svg>',
    }),
  }));
  await page.reload();
  await page.locator('.companion-qr svg rect').first().waitFor();
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  assert.equal(await page.locator('.companion-qr script').count(), 0);
  assert.equal(await page.locator('.companion-qr [onload]').count(), 0);
  await page.locator('.companion-qr svg a').first().click({ force: true });
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  assert.equal(await page.locator('.companion-address').textContent(), 'http://192.168.1.20:4180/companion?token=secret-token-123');
  // Where the code is shown, a phone paired before is told to scan it once.
  assert.equal(await page.locator('.companion-connect .companion-again').textContent(), 'A phone paired before scans this new code once.');
  noPageErrors(page);
});

test('a note saved for later on the Phone capture page waits until the person adds it, and the list follows what is sent', async () => {
  const page = await chromium.newPage();
  const sent = recordInvokes(page);
  await page.goto(bridge.pageUrl({ view: 'companion' }));
  await page.getByRole('heading', { name: 'Connect your phone' }).waitFor();
  const tools = await bridge.invoke('list_mini_apps');
  const tool = tools[0].app_id;
  const holds = async (word) => JSON.stringify(await bridge.invoke('load_mini_app_data', { appId: tool })).includes(word);
  const item = (text) => page.locator('.companion-item', { hasText: text });
  const waiting = page.getByRole('button', { name: 'Add waiting items' });
  await page.selectOption('#qv-capture-tool', tool);

  // Kept for later: listed as such, and not in the tool.
  await page.fill('#qv-capture-note', 'Brambleworth Nursery: $23 seedlings');
  await page.getByRole('button', { name: 'Save for later' }).click();
  await item('Brambleworth').locator('.status', { hasText: 'Saved for later' }).waitFor();
  assert.equal(await waiting.isVisible(), true);
  assert.equal(await holds('Brambleworth'), false);

  // A note added at once does not take the saved one with it.
  await page.fill('#qv-capture-note', 'Dunmore Hardware: $9 hinges');
  await page.getByRole('button', { name: 'Add to tool' }).click();
  await item('Dunmore').locator('.status', { hasText: 'Added' }).waitFor();
  await eventually(() => holds('Dunmore'), (h) => h);
  assert.equal(await item('Brambleworth').locator('.status', { hasText: 'Saved for later' }).count(), 1);
  assert.equal(await holds('Brambleworth'), false);

  // The person adds the waiting items.
  await waiting.click();
  await item('Brambleworth').locator('.status', { hasText: 'Added' }).waitFor();
  assert.equal(await holds('Brambleworth'), true);
  assert.equal(await waiting.isVisible(), false);
  assert.ok(sent.some((s) => s.command === 'flush_outbox_queue'));
  await saveScreenshot(page, 'phone-capture-saved');

  // A note sent from elsewhere (as from the phone) shows up and changes
  // state in the list without the page being opened again.
  const before = sent.filter((s) => s.command === 'list_outbox_items').length;
  await bridge.invoke('enqueue_outbox_item', { targetAppId: tool, mediaType: 'TextNote', payload: 'Ostler Paints: $31 primer', autoFlush: true });
  await item('Ostler').locator('.status', { hasText: 'Added' }).waitFor();
  assert.ok(sent.filter((s) => s.command === 'list_outbox_items').length > before);
  noPageErrors(page);
});

test('the Help page lists its sections and goes to the pages they name', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'help' }));
  await page.getByRole('heading', { name: 'How Quorvel works' }).waitFor();
  const titles = await page.locator('.help-card h2').allTextContents();
  assert.deepEqual(titles, ['Tools', 'Sketch a tool', 'Describe it, or build from a file', 'Pages, pop-ups and panels', 'Change a tool',
    'A tool as an app of its own', 'Tasks', 'Services outside this computer', 'Phone capture', 'Adding to Quorvel', 'Keys']);
  await page.getByText('Ctrl+K finds a tool or a page. Ctrl+, opens Settings. F1 opens this page. Escape closes a dialog or a menu.').waitFor();
  await page.getByText(/Ctrl\+D copies it and Ctrl\+Z undoes the last change\./).waitFor();
  assert.equal(await page.title(), 'Help · Quorvel');
  await saveScreenshot(page, 'help-page');
  await page.getByRole('button', { name: 'Run a task' }).click();
  await page.getByRole('heading', { name: 'Run a task' }).waitFor();
  await page.keyboard.press('F1');
  await page.getByRole('button', { name: 'Phone capture', exact: true }).last().click();
  await page.getByRole('heading', { name: 'Send things from your phone' }).waitFor();
  noPageErrors(page);
});

test('the Tasks page follows only its own StepExecuting events and escapes what a run reports', async () => {
  const page = await chromium.newPage();
  // The page on another loopback name than the bridge, as the desktop window is on its own scheme:
  // the event stream is opened only to a server other than the page's own origin.
  await page.goto(bridge.pageUrl({ view: 'tasks' }).replace('127.0.0.1', 'localhost'));
  await page.getByRole('heading', { name: 'Run a task' }).waitFor();
  const tools = await bridge.invoke('list_mini_apps');
  const first = tools[0].title.split(/\s(?:&|and)\s/i)[0].trim();
  await page.getByRole('button', { name: `Add every invoice in my Downloads folder to ${first}` }).waitFor();

  // An empty goal asks for one.
  await page.getByRole('button', { name: 'Show the steps' }).click();
  await page.getByText('Describe the task first.').waitFor();

  const box = page.getByLabel('What should Quorvel do?');
  await box.fill('Add a $120 call-out fee to the tracker');

  // The plan and the run stand in for the program commands (tasks_page.test.mjs runs them for real),
  // so that the socket can carry StepExecuting events of other programs and text that is not JSON.
  const appId = tools[0].app_id;
  const plan = {
    program_id: 'prog-1',
    steps: [
      { step_index: 1, summary: 'Read the fee from the request', raw_intent: '', connector_id: 'mail.search_messages' },
      { step_index: 2, summary: '', raw_intent: 'Add the fee as a row', connector_id: 'app.mutate_state' },
    ],
    required_manifest: [{ connector_id: 'mail.search_messages' }, { connector_id: 'app.mutate_state' }],
    status: 'Draft',
    superintendent: { warnings_or_errors: ['The amount has no date.'] },
  };
  let finishRun;
  const runAnswer = new Promise((resolve) => { finishRun = resolve; });
  const approved = [];
  const sampleConnector = (id, name) => ({
    summary: { connector_id: id, display_name: name, description: '', permissions_required: [], sample_only: true, outside: null },
    parameter_schema: {}, grammar: '',
  });
  const connectors = [sampleConnector('doc.extract_invoice', 'Receipt & Invoice Reader'), sampleConnector('app.mutate_state', 'Tool Data Updater')];
  await page.route('**/invoke/list_connectors', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(connectors) }));
  await page.route('**/invoke/create_program_blueprint', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(plan) }));
  await page.route('**/invoke/approve_and_execute_program', async (route) => {
    approved.push(JSON.parse(route.request().postData()));
    const run = await runAnswer;
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(run) });
  });
  let socket = null;
  const socketAddress = [];
  await page.routeWebSocket(/\/ws\?token=/, (ws) => {
    socketAddress.push(ws.url());
    socket = ws;
  });

  await page.getByRole('button', { name: 'Show the steps' }).click();
  await page.getByRole('heading', { name: 'These are the steps' }).waitFor();
  await page.getByText('Add the fee as a row').waitFor();
  await page.getByText('The amount has no date.').waitFor();
  await page.getByText('Email is not connected to an account yet, so it returns example data.').waitFor();
  await page.getByRole('button', { name: 'Run task' }).click();

  await page.getByRole('heading', { name: 'Running…' }).waitFor();
  await eventually(() => socket !== null, (open) => open);
  const info = await bridge.invoke('get_companion_info');
  assert.equal(socketAddress[0], `${info.server_url.replace(/^http/, 'ws')}/ws?token=${encodeURIComponent(info.pairing_token)}`);
  socket.send(JSON.stringify({ event_type: 'StepExecuting', payload: { program_id: 'other', step_index: 2, summary: 'Not ours' } }));
  socket.send('not json');
  socket.send(JSON.stringify({ event_type: 'StepExecuting', payload: { program_id: 'prog-1', step_index: 2, connector_id: 'app.mutate_state', summary: 'Adding the fee as a row' } }));
  await page.getByText('Adding the fee as a row').waitFor();
  assert.equal(await page.locator('.runner-step.done').count(), 1);
  assert.equal(await page.locator('.runner-step.now').getAttribute('data-step'), '2');
  assert.equal(await page.getByText('Not ours').count(), 0);
  await saveScreenshot(page, 'tasks-running');
  assert.deepEqual(approved, [{ programId: 'prog-1', approvedConnectorIds: ['mail.search_messages', 'app.mutate_state'] }]);

  finishRun({
    traces: [
      { connector_id: 'mail.search_messages', note: '', step_output: { example_data: true } },
      { connector_id: 'app.mutate_state', note: '', step_output: { mutated: true, tool: tools[0].title, app_id: appId, appended_record: { id: 'r1', vendor: '<b>Sparky & Co</b>', amount: 120 } } },
    ],
    final_output: {},
  });
  await page.getByRole('heading', { name: 'Done: added 1 row.' }).waitFor();
  await page.getByText(`Added <b>Sparky & Co</b>, $120.00 to ${tools[0].title}.`).waitFor();
  await page.getByText('Part of this used example data, because that connection has no account yet.').waitFor();
  await saveScreenshot(page, 'tasks-done');
  // Events after the run are ignored.
  socket.send(JSON.stringify({ event_type: 'StepExecuting', payload: { program_id: 'prog-1', step_index: 1, summary: 'Late' } }));
  await page.getByRole('button', { name: `Open ${tools[0].title}` }).click();
  await page.locator('.editor').first().waitFor();
  assert.equal(await page.getByText('Late', { exact: true }).count(), 0);
  noPageErrors(page);
});
