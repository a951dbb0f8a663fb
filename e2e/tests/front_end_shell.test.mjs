// The application shell as it runs in the desktop window: a stand-in for the
// window's IPC object hands the app's commands to the development bridge
// (the real dispatcher) and answers the shell's own (model set-up, crash
// notices, heartbeats, window operations) from the test.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  bridge = await startDevBridge();
});
after(async () => {
  await bridge?.close();
});

const MB = 1048576;
const missingModel = {
  applies: true,
  fetches: true,
  program_here: false,
  packaged: false,
  folder: '',
  files: [
    { key: 'writer', wanted: false, needed: true, here: false, bytes: 4700 * MB, from: 'the model hub' },
    { key: 'adapter', wanted: true, needed: false, here: false, bytes: 80 * MB, from: 'Quorvel' },
  ],
};

// Opens the page with window.__QUORVEL_IPC__ in place. `shell` answers the
// shell's own commands by name; every other command goes to the bridge.
async function desktopPage({ shell = {}, maximised = false } = {}) {
  const page = await chromium.newPage();
  const calls = [];
  const windowOps = [];
  let isMax = maximised;
  await page.exposeFunction('__qvIpcInvoke', async (command, args) => {
    calls.push({ command, args });
    const own = {
      model_setup_state: () => ({ ...missingModel, applies: false, fetches: false }),
      crash_notice: () => null,
      page_alive: () => null,
      ...shell,
    }[command];
    if (own) return own(args) ?? null;
    try {
      return { ok: await bridge.invoke(command, args) };
    } catch (err) {
      return { error: err.message };
    }
  });
  await page.exposeFunction('__qvWindowOp', async (op) => {
    windowOps.push(op);
    if (op === 'toggle_maximize') isMax = !isMax;
    return op === 'is_maximized' ? isMax : null;
  });
  await page.addInitScript(() => {
    const unwrap = (answer) => {
      if (answer && typeof answer === 'object' && 'error' in answer) throw answer.error;
      return answer && typeof answer === 'object' && 'ok' in answer ? answer.ok : answer;
    };
    window.__QUORVEL_IPC__ = {
      invoke: async (command, args) => {
        try {
          return unwrap(await window.__qvIpcInvoke(command, args));
        } catch (err) {
          // The window's IPC rejects with the error's text.
          throw typeof err === 'string' ? err : String(err?.message ?? err);
        }
      },
      windowOp: (op) => window.__qvWindowOp(op),
    };
  });
  await page.goto(`${bridge.origin}/`);
  return { page, calls, windowOps };
}

test('the model sheet comes before the first view and closes on Not now', async () => {
  const { page, calls } = await desktopPage({ shell: { model_setup_state: () => missingModel } });
  const sheet = page.getByRole('dialog', { name: 'Quorvel needs its model' });
  await sheet.waitFor();
  await sheet.getByText('Size: 4.7 GB.').waitFor();
  await sheet.getByText('From: the model hub and Quorvel.').waitFor();
  await sheet.getByText(/and a small file of Quorvel's own goes with it/).waitFor();
  await sheet.getByText(/The program that runs the model is not on this computer/).waitFor();
  assert.equal(await page.getByRole('heading', { name: 'Your tools' }).count(), 0, 'no view before the sheet closes');
  // Before any download: no progress bar and an empty status line.
  assert.equal(await sheet.getByRole('progressbar').count(), 0);
  assert.equal(await sheet.getByRole('status').innerText(), '');
  await saveScreenshot(page, 'shell-model-sheet');
  await sheet.getByRole('button', { name: 'Not now' }).click();
  await page.getByRole('heading', { name: 'Your tools' }).waitFor();
  assert.equal(calls.filter((c) => c.command === 'download_model_artifact').length, 0);
  // The heartbeat started at once; in the desktop window only.
  assert.deepEqual(calls.find((c) => c.command === 'page_alive')?.args, { hidden: false });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-app-window')), true);
});

test('a failed download shows its text without its prefix; then needed files come first', async () => {
  let fail = true;
  const order = [];
  const { page } = await desktopPage({
    shell: {
      model_setup_state: () => missingModel,
      download_model_artifact: ({ artifactKey }) => {
        order.push(artifactKey);
        if (fail) return { error: 'Model download error: The hub did not answer.' };
        return { key: artifactKey };
      },
    },
  });
  const sheet = page.getByRole('dialog', { name: 'Quorvel needs its model' });
  await sheet.getByRole('button', { name: 'Download' }).click();
  // The program's reason, without its prefix, and what can be done instead.
  const said = sheet.getByText(/^The hub did not answer\. Have the file already\? Put it in the models folder/);
  await said.waitFor();
  assert.match(await said.textContent(), /Give its address in Settings, under Model\.$/);
  assert.equal(await sheet.getByRole('button', { name: 'Download' }).isEnabled(), true);
  fail = false;
  await sheet.getByRole('button', { name: 'Download' }).click();
  await page.getByRole('heading', { name: 'Your tools' }).waitFor();
  assert.deepEqual(order, ['writer', 'writer', 'adapter']);
});

test('background downloads start when the sheet does not apply', async () => {
  const { page, calls } = await desktopPage({ shell: { model_setup_state: () => ({ ...missingModel, applies: false }), download_model_artifact: () => null } });
  await page.getByRole('heading', { name: 'Your tools' }).waitFor();
  await eventually(async () => calls.filter((c) => c.command === 'download_model_artifact').map((c) => c.args.artifactKey),
    (keys) => keys.length === 1 && keys[0] === 'adapter');
  assert.equal(await page.getByRole('dialog', { name: 'Quorvel needs its model' }).count(), 0);
});

test('a crash notice is shown at the bottom right with its buttons', async () => {
  const { page, calls } = await desktopPage({
    shell: { crash_notice: () => ({ title: 'Quorvel closed unexpectedly', text: 'A report <b>was</b> saved.' }), crash_folder: () => true },
  });
  const notice = page.getByRole('alertdialog', { name: 'Quorvel closed unexpectedly' });
  await notice.waitFor();
  await notice.getByText('A report <b>was</b> saved.').waitFor();
  await notice.getByRole('button', { name: 'Open the Logs folder' }).click();
  await eventually(async () => calls.some((c) => c.command === 'crash_folder'), Boolean);
  await saveScreenshot(page, 'shell-crash-notice');
  await notice.getByRole('button', { name: 'Close' }).click();
  assert.equal(await page.getByRole('alertdialog').count(), 0);
});

test('window buttons, keys and the palette', async () => {
  const { page, windowOps } = await desktopPage();
  await page.getByRole('heading', { name: 'Your tools' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.ownBar), '1');
  const maximise = page.getByRole('button', { name: 'Maximise' });
  await maximise.click();
  await page.getByRole('button', { name: 'Restore down' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.maximised), '1');
  assert.ok(windowOps.includes('toggle_maximize'));
  assert.equal(windowOps.includes('snap_layouts'), false);

  // The palette: a text that matches nothing offers only a new tool of that name.
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Find a tool or a page' });
  await palette.waitFor();
  await page.keyboard.type('zz top');
  assert.deepEqual(await palette.getByRole('option').allInnerTexts(), ['New tool called “zz top”\nMake one']);
  await page.keyboard.press('Escape');
  assert.equal(await palette.count(), 0);
  // Up on the first entry selects the last (the last tool); Enter opens it.
  await page.keyboard.press('Control+k');
  await palette.getByRole('option').first().waitFor();
  await page.keyboard.press('ArrowUp');
  const options = palette.getByRole('option');
  const last = options.nth((await options.count()) - 1);
  assert.equal(await last.getAttribute('aria-selected'), 'true');
  const title = (await last.innerText()).split('\n')[0];
  await page.keyboard.press('Enter');
  await page.getByLabel('Tool name').waitFor();
  assert.equal(await page.getByLabel('Tool name').inputValue(), title);
  await saveScreenshot(page, 'shell-palette-opened-tool');

  await page.locator('body').click({ position: { x: 5, y: 400 } });
  await page.keyboard.press('F1');
  await eventually(() => page.title(), (t) => t === 'Help · Quorvel');
  await page.keyboard.press('Control+,');
  await eventually(() => page.title(), (t) => t === 'Settings · Quorvel');
  await page.getByTitle('Go to your tools').click();
  await eventually(() => page.title(), (t) => t === 'Quorvel');
});
