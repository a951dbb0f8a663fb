// What the page does the same in any engine and any locale, through the
// development bridge: its own tooltips, which go as their control moves, is
// pressed or loses the pointer; money written one way whatever the
// browser's locale; a shared tool or a tool's own window showing only the
// buttons that work there, in the Phone layout on a narrow screen;
// Settings' Advanced group left open staying open; and a press whose call
// is refused saying so on the page.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, laterStyleTaken, makeToolThrough, noPageErrors, openToolInUse, part, saveScreenshot, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

const EXPENSES = [
  { id: 'e1', date: '2026-10-28', vendor: 'Apex Flow Plumbing', amount: 1450 },
  { id: 'e2', date: '2026-10-30', vendor: 'VoltEdge Electrical', amount: 980 },
  { id: 'e3', date: '2026-11-01', vendor: 'Melbourne Designer Tiles', amount: 2320 },
  { id: 'e4', date: '2026-11-02', vendor: 'Bunnings Trade', amount: 645.5 },
];

async function costsTool(title = 'Kitchen costs') {
  const banner = part('w_banner', 'text.banner', title, 'subtitle', { col: 1, row: 1, col_span: 12, row_span: 1 });
  const grid = part('w_grid', 'data.grid', 'Costs', 'expenses', { col: 1, row: 2, col_span: 12, row_span: 3 },
    { columns: ['date', 'vendor', 'amount'] });
  return makeToolThrough(bridge, title, [banner, grid], { expenses: EXPENSES });
}

const tooltip = (page) => page.locator('.tooltip');
const shown = async (page) => (await tooltip(page).count()) > 0 && tooltip(page).isVisible();

test('a tooltip shows after a rest and goes when its control moves, is pressed or loses the pointer', async () => {
  const page = await chromium.newPage();
  // The page's timers run on a clock the test can move on: a box that does
  // not show is looked for once the rest it waits for is over.
  await page.clock.install();
  const appId = await costsTool('Tooltips');
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  const button = page.locator('.editor-quickrow').getByRole('button', { name: 'Checklist', exact: true });
  await button.waitFor();
  const words = await button.getAttribute('title');
  assert.ok(words && words.trim(), 'the button has words to show');
  const away = async () => page.mouse.move(2, 890);

  // Rested on, the page's own box says the words under the button, and the
  // engine has no title to show a tooltip of its own.
  await button.hover();
  await tooltip(page).waitFor({ state: 'visible' });
  assert.equal(await tooltip(page).textContent(), words);
  assert.equal(await button.getAttribute('title'), null);
  const [box, under] = [await tooltip(page).boundingBox(), await button.boundingBox()];
  assert.ok(box.y >= under.y + under.height, 'the box is under the button');
  // The pointer leaves: the box goes and the title is back.
  await away();
  await eventually(() => shown(page), (on) => !on);
  assert.equal(await button.getAttribute('title'), words);

  // The control moves away under it: the box goes.
  await button.hover();
  await tooltip(page).waitFor({ state: 'visible' });
  await page.evaluate(() => { document.querySelector('.editor-quickrow').style.marginTop = '120px'; });
  await eventually(() => shown(page), (on) => !on);
  await page.evaluate(() => { document.querySelector('.editor-quickrow').style.marginTop = ''; });
  await away();

  // Pressed: the box goes, and does not come back while the pointer stays.
  await button.hover();
  await tooltip(page).waitFor({ state: 'visible' });
  await page.mouse.down();
  assert.equal(await shown(page), false);
  await page.mouse.up();
  await page.clock.fastForward(5_000);
  assert.equal(await shown(page), false);
  await away();

  // A control with an empty title shows no box at all.
  await page.evaluate(() => {
    const empty = document.createElement('button');
    empty.id = 'no-words';
    empty.title = ' ';
    empty.textContent = 'No words';
    empty.style.cssText = 'position:fixed;left:300px;top:300px;z-index:9999';
    document.body.append(empty);
  });
  await page.locator('#no-words').hover();
  await page.clock.fastForward(5_000);
  assert.equal(await shown(page), false);
  noPageErrors(page);
});

// A press that draws the page anew puts a new control under the pointer:
// it shows no box while the pointer stays on the spot, and does once the
// pointer has gone and come back.
test('a control drawn anew under a press shows no tooltip until the pointer moves on', async () => {
  const page = await chromium.newPage();
  await page.clock.install();
  const appId = await costsTool('Tooltips after a press');
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId }));
  await page.locator('.editor-quickrow').waitFor();
  // A button that, pressed, is drawn anew in its place, as a part's
  // buttons are when a press redraws the tool.
  await page.evaluate(() => {
    const make = () => {
      const b = document.createElement('button');
      b.className = 'redrawn';
      b.title = 'Drawn anew when pressed';
      b.textContent = 'Press me';
      b.style.cssText = 'position:fixed;left:400px;top:400px;z-index:9999';
      b.addEventListener('click', () => b.replaceWith(make()));
      return b;
    };
    document.body.append(make());
  });
  const button = page.locator('button.redrawn');
  await button.hover();
  await page.clock.fastForward(1_000);
  assert.equal(await shown(page), true, 'the box after a rest');
  await button.click();
  await page.mouse.move(412, 410);
  await page.clock.fastForward(5_000);
  assert.equal(await shown(page), false, 'no box over the spot just pressed');
  await page.mouse.move(2, 890);
  await button.hover();
  await page.clock.fastForward(1_000);
  assert.equal(await shown(page), true, 'the box once the pointer came back');
  noPageErrors(page);
});

test('money reads the same on the Tools page and in the tool whatever the browser\'s locale', async () => {
  for (const locale of ['de-DE', 'en-US', 'fr-FR']) {
    const page = await chromium.newPage({ locale });
    const appId = await costsTool(`Costs in ${locale}`);
    await page.goto(bridge.pageUrl());
    const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
    const total = tile.locator('.tile-fact', { hasText: 'Total' }).locator('.tile-fact-value');
    await total.waitFor();
    assert.equal(await total.textContent(), '$5,395.50', locale);

    await openToolInUse(page, bridge, appId);
    const amounts = page.locator('[data-part-id="w_grid"] input[data-col="amount"]');
    await amounts.first().waitFor();
    assert.deepEqual(await amounts.evaluateAll((all) => all.map((a) => a.value)), ['$1,450.00', '$980.00', '$2,320.00', '$645.50'], locale);
    await page.locator('[data-part-id="w_grid"]').getByText('$5,395.50', { exact: true }).waitFor();
    noPageErrors(page);
    await page.context().close();
  }
});

// Each of the use bar's buttons that a tool's own window and a shared tool
// cannot carry out.
const ELSEWHERE = ['Own window', 'Make it an app…', 'Share…', 'Shared', 'Edit', 'Notices…'];
const buttonsOfBar = (page) => page.locator('.editor-topbar button').evaluateAll((all) => all.map((b) => b.textContent.trim()));

test('a shared tool and a tool\'s own window show only the buttons that work there, in the Phone layout on a phone', async () => {
  const appId = await costsTool('Home renovation & receipts');
  await bridge.invoke('set_tool_shared', { appId, on: true });
  const share = await bridge.invoke('tool_share_info', { appId });
  const address = share.url.replace(/^http:\/\/[^/]+/, bridge.origin);

  const phone = await chromium.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  // A phone opens the shared tool at the computer's plain http address,
  // where a page has no clipboard API; what a copy takes is noted.
  await phone.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
    document.addEventListener('copy', () => { window.copied = document.activeElement?.value ?? ''; }, true);
  });
  await phone.goto(address);
  await phone.locator('.tool-window-body .editor').waitFor();
  await phone.locator('.editor.viewport-phone').waitFor();
  const onPhone = await buttonsOfBar(phone);
  for (const name of ELSEWHERE) assert.ok(!onPhone.includes(name), `${name} is not shown on the shared page: ${onPhone}`);
  assert.ok(onPhone.includes('Print'), onPhone.join(', '));
  // The tool's name shows whole where the phone has the room for it.
  const name = await phone.locator('.editor-name').evaluate((f) => [f.value, f.scrollWidth, f.clientWidth]);
  assert.equal(name[0], 'Home renovation & receipts');
  assert.ok(name[1] <= name[2], `the name is cut: ${name}`);
  // Copy summary copies there too.
  await phone.getByRole('button', { name: 'Copy summary' }).click();
  await phone.locator('.editor-banner').getByText('Summary copied.').waitFor();
  assert.match(await phone.evaluate(() => window.copied), /^# Home renovation & receipts\n/);
  await saveScreenshot(phone, 'shared-tool-phone');
  noPageErrors(phone);

  const wide = await chromium.newPage();
  await wide.goto(`${bridge.origin}/index.html?toolwindow=${appId}&port=${bridge.port}&title=Kitchen`);
  await wide.locator('.tool-window-body .editor').waitFor();
  assert.equal(await wide.locator('.editor.viewport-desktop').count(), 1, 'a wide window keeps the Computer layout');
  const inWindow = await buttonsOfBar(wide);
  for (const name of ELSEWHERE) assert.ok(!inWindow.includes(name), `${name} is not shown in the tool's own window: ${inWindow}`);
  assert.deepEqual(inWindow.filter((b) => ['Undo', 'Copy summary', 'Print'].includes(b)), ['Undo', 'Copy summary', 'Print']);
  noPageErrors(wide);

  // In Quorvel itself they are all there.
  const main = await chromium.newPage();
  await openToolInUse(main, bridge, appId);
  const inQuorvel = await buttonsOfBar(main);
  for (const name of ['Own window', 'Make it an app…', 'Shared', 'Edit']) assert.ok(inQuorvel.includes(name), `${name}: ${inQuorvel}`);
  await bridge.invoke('set_tool_shared', { appId, on: false });
});

test('Settings\' Advanced group left open stays open when a download is refused', async () => {
  const page = await chromium.newPage();
  // The one file this copy can download is refused here, as a transfer cut
  // off would be: nothing is fetched from the internet.
  await answerCalls(page, 'download_model_artifact', { error: 'Inference error: the transfer was cut off.' });
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  const advanced = page.locator('details.settings-advanced');
  await advanced.locator('summary').click();
  assert.equal(await advanced.evaluate((d) => d.open), true);
  await page.evaluate(() => { document.querySelector('details.settings-advanced').dataset.drawnBefore = '1'; });
  const answered = page.waitForResponse((r) => r.url().endsWith('/invoke/download_model_artifact'));
  await page.locator('.model-card [data-model="whisper_audio"]').getByRole('button', { name: 'Download' }).click();
  await answered;
  await page.locator('.model-card [role="alert"]').waitFor();
  // The page was drawn again, and the group is as it was left.
  await eventually(() => page.locator('details.settings-advanced:not([data-drawn-before])').count(), (n) => n === 1);
  assert.equal(await advanced.evaluate((d) => d.open), true);
  // Closed by the person, it stays closed.
  await advanced.locator('summary').click();
  await page.locator('.model-card [data-model="whisper_audio"]').getByRole('button', { name: 'Download' }).click();
  await page.locator('.model-card [role="alert"]').waitFor();
  assert.equal(await advanced.evaluate((d) => d.open), false);
  noPageErrors(page);
});

// Every call of `command` from the page answered with `answer` (an
// { error } refuses it), alone or in a batch of calls.
async function answerCalls(page, command, answer) {
  const refused = answer && typeof answer === 'object' && 'error' in answer;
  await page.route(`**/invoke/${command}`, (route) => route.fulfill({
    status: refused ? 500 : 200, contentType: 'application/json', body: JSON.stringify(answer),
  }));
  await page.route(/\/invoke$/, async (route) => {
    const calls = route.request().postDataJSON();
    if (!calls.some((call) => call.command === command)) return route.fallback();
    const answers = await (await route.fetch()).json();
    const body = answers.map((one, i) => (calls[i].command !== command ? one : refused ? answer : { value: answer }));
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  });
}

test('"Make it an app…" that cannot open its dialog says why, in the tool and on its tile', async () => {
  const page = await chromium.newPage();
  const appId = await costsTool('No app here');
  // The tool's app state cannot be read, alone or in a batch of reads.
  const refused = 'The list of apps could not be read.';
  await answerCalls(page, 'tool_app_state', { error: refused });
  const said = `The tool's app could not be shown: ${refused}`;
  await openToolInUse(page, bridge, appId);
  await page.locator('.editor-use').getByRole('button', { name: 'Make it an app…' }).click();
  await page.locator('.editor-banner').getByText(said, { exact: true }).waitFor();

  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  await tile.getByRole('button', { name: 'More for No app here' }).click();
  await tile.getByRole('menuitem', { name: 'Make it an app…' }).click();
  await page.locator('.tools-status').getByText(said, { exact: true }).waitFor();
  noPageErrors(page);
});

// A press whose call is refused says why on the page, and the page is left
// as it was: each case sets up what fails, presses, and reads where the
// page says it.
const REFUSED = 'The data folder cannot be written.';
const PRESSES = [
  {
    name: 'New tool',
    press: async (page) => {
      await page.goto(bridge.pageUrl());
      await page.locator('.tool-tile-new').waitFor();
      await started(page);
      await answerCalls(page, 'create_mini_app', { error: REFUSED });
      await page.locator('.tool-tile-new').click();
      return page.locator('.shell-problem[role="alert"] > span');
    },
    said: `A new tool could not be made: ${REFUSED}`,
    after: async (page) => assert.equal(await page.locator('.tool-tile-new').count(), 1, 'the Tools page stays'),
  },
  {
    name: 'the palette',
    press: async (page) => {
      await page.goto(bridge.pageUrl());
      await page.locator('.tool-tile-new').waitFor();
      await started(page);
      await answerCalls(page, 'list_mini_apps', { error: REFUSED });
      await page.keyboard.press('Control+k');
      return page.locator('.shell-problem[role="alert"] > span');
    },
    said: `The tools could not be listed: ${REFUSED}`,
    after: async (page) => assert.equal(await page.locator('.palette').count(), 0),
  },
  {
    name: 'Open on a tool whose rows cannot be read',
    press: async (page) => {
      const appId = await costsTool('Unreadable rows');
      writeFileSync(path.join(bridge.data, 'root', 'data', 'project_apps', appId, 'data.json'), '{ not json');
      await page.goto(bridge.pageUrl());
      const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
      await tile.getByRole('button', { name: 'Open Unreadable rows' }).click();
      return page.locator('.tools-status');
    },
    said: /^Unreadable rows could not be opened: The tool's data file \(data\.json\) cannot be read: key must be a string at line 1 column 3\. It is left as it is; a save in its place keeps it aside first\.$/,
    after: async (page) => assert.equal(await page.locator('.editor').count(), 0),
  },
  // The Tools page's Undo, pressed or from the keyboard.
  ...[['Undo', (page) => page.locator('.tools-undo-slot').getByRole('button', { name: 'Undo' }).click()],
    ['Ctrl+Z', (page) => page.keyboard.press('Control+z')]].map(([how, undo]) => ({
    name: `${how} after removing a tool`,
    press: async (page) => {
      const appId = await costsTool('Put back');
      await page.goto(bridge.pageUrl());
      const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
      await tile.getByRole('button', { name: 'More for Put back' }).click();
      await tile.getByRole('menuitem', { name: 'Remove' }).click();
      await tile.waitFor({ state: 'detached' });
      await page.locator('.tools-undo-slot').getByRole('button', { name: 'Undo' }).waitFor();
      await answerCalls(page, 'create_mini_app', { error: REFUSED });
      await undo(page);
      return page.locator('.tools-status');
    },
    said: `Put back could not be put back: ${REFUSED}`,
  })),
  {
    name: 'a tick of Settings\' Advanced group',
    press: async (page) => {
      await answerCalls(page, 'update_engine_settings', { error: REFUSED });
      await page.goto(bridge.pageUrl({ view: 'settings' }));
      const advanced = page.locator('details.settings-advanced');
      await advanced.locator('summary').click();
      await advanced.locator('input[type=checkbox]').first().click();
      return advanced.locator('.problem[role="alert"]');
    },
    said: `The setting was not changed: ${REFUSED}`,
    after: async (page) => assert.equal(await page.locator('details.settings-advanced input[type=checkbox]').first().isChecked(), false),
  },
  {
    name: 'a choice of updates',
    press: async (page) => {
      // Updates are offered in the desktop window only: a stand-in for its
      // IPC hands every call to the bridge, and answers the two of updates.
      await page.exposeFunction('__desktopCall', async (command, args) => {
        if (command === 'updates_state') return { offered: true, choices: ['auto', 'tell', 'off'], choice: 'tell', line: 'Quorvel is up to date.' };
        if (command === 'updates_choose') throw new Error(REFUSED);
        return bridge.invoke(command, args);
      });
      await page.addInitScript(() => {
        window.__QUORVEL_IPC__ = { invoke: (command, args) => window.__desktopCall(command, args), windowOp: async () => null };
      });
      await page.goto(bridge.pageUrl({ view: 'settings' }));
      await page.getByLabel('Don\'t check').click();
      return page.locator('.settings-radios + .settings-status + .problem[role="alert"]');
    },
    said: `The choice was not kept: ${REFUSED}`,
    after: async (page) => assert.equal(await page.getByLabel('Tell me when there\'s an update').isChecked(), true),
  },
  {
    name: 'a colour of the app\'s icon',
    press: async (page) => {
      const appId = await costsTool('Icon colour');
      await openToolInUse(page, bridge, appId);
      await page.locator('.editor-use').getByRole('button', { name: 'Make it an app…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Make it an app' });
      await dialog.locator('button.ql-colour:not([data-colour=""])').first().waitFor();
      await answerCalls(page, 'save_app_blueprint', { error: REFUSED });
      await dialog.locator('button.ql-colour:not([data-colour=""])').first().click();
      return dialog.locator('[data-problem]');
    },
    said: `The icon was not kept: ${REFUSED}`,
  },
];

// The page has done what it does as it starts (its first tiles filled and
// the rest of the page taken), so that a press meets the page a person sees.
const started = (page) => page.waitForFunction(laterStyleTaken);

test('a press whose call is refused says why on the page', async () => {
  for (const { name, press, said, after } of PRESSES) {
    const page = await chromium.newPage();
    // What the page asked for, told when its words do not show.
    const asked = [];
    page.on('request', (r) => { if (r.url().includes('/invoke')) asked.push(r.url().replace(/^.*\/invoke/, 'invoke')); });
    const where = await press(page);
    const read = async () => ((await where.count()) ? where.first().textContent() : null);
    const fits = (now) => (typeof said === 'string' ? now === said : said.test(now ?? ''));
    const text = await eventually(read, fits, 20000).catch(read);
    const shown = await page.locator('[role="alert"], [role="status"]').allTextContents();
    const why = `${name}: the page says ${JSON.stringify(shown.filter(Boolean))}; it asked ${asked.join(', ')}`;
    if (typeof said === 'string') assert.equal(text, said, why);
    else assert.match(text ?? '', said, why);
    if (after) await after(page);
    await page.close();
  }
});
