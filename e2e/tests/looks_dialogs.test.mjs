// The Look tab, tool icons and the app and sharing dialogs in Chromium,
// over a stand-in command client that records every call.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { FRONT_END_ORIGIN, artifactPath, serveFrontEnd, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();
const HOSTILE = '<img src=x onerror="window.__pwned=1">';
let icons = '';
let dir = '';
before(() => {
  dir = mkdtempSync(path.join(tmpdir(), 'quorvel-looks-'));
  const frontEnd = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'front-end');
  execFileSync(process.execPath, [path.join(frontEnd, 'scripts', 'gen-glyphs.mjs'), '--json', path.join(dir, 'g.json'), '--js', path.join(dir, 'icons.js')]);
  icons = readFileSync(path.join(dir, 'icons.js'), 'utf8');
});
after(() => rmSync(dir, { recursive: true, force: true }));

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>Looks</title>
<link rel="stylesheet" href="/src/parts/parts.css"><link rel="stylesheet" href="/src/looks/looks.css">
<style>body{font:14px system-ui;margin:16px}.tool-surface{display:grid;grid-template-columns:repeat(3,1fr);gap:14px;padding:14px}
.part-card{padding:10px 12px}</style></head><body>
<div id="tab" style="width:320px;float:left"></div><div id="surface" class="tool-surface" style="margin-left:340px"></div>
<div id="icons" style="clear:both;padding-top:16px"></div>
<script type="module">
import * as looks from '/src/looks/index.js';
window.looks = looks;
window.calls = [];
const state = { made: false, name: '', places: [], shortcuts: [] };
let share = { shared: false, url: '', qr_svg: '', on_network: false };
window.blueprint = { app_id: 'trip', title: ${JSON.stringify(HOSTILE)} + ' Dog walks', theme: looks.firstLook(), icon: null };
const record = (name, answer) => async (...args) => { window.calls.push([name, ...args]); if (answer instanceof Error) throw answer; return typeof answer === 'function' ? answer(...args) : answer; };
window.client = {
  loadAppBlueprint: record('loadAppBlueprint', () => structuredClone(window.blueprint)),
  toolAppState: record('toolAppState', () => structuredClone(state)),
  saveAppBlueprint: record('saveAppBlueprint', (id, bp) => { window.blueprint = bp; return bp; }),
  chooseToolIcon: record('chooseToolIcon', 'dog'),
  makeToolApp: record('makeToolApp', (req) => ({ made: true, name: req.name, places: [req.start_menu ? 'Start menu' : null, req.desktop ? 'Desktop' : null].filter(Boolean), shortcuts: [] })),
  removeToolApp: record('removeToolApp', { made: false, name: '', places: [], shortcuts: [] }),
  spawnMiniAppWindow: record('spawnMiniAppWindow', null),
  toolShareInfo: record('toolShareInfo', () => share),
  setToolShared: record('setToolShared', (id, on) => (share = on
    ? { shared: true, url: 'http://192.168.1.5:4000/shared/trip?token=abc', qr_svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><script>window.__pwned=2<\\/script><rect width="10" height="10"/></svg>', on_network: false }
    : { shared: false, url: '', qr_svg: '', on_network: true })),
};
window.themes = [];
window.banners = [];
function drawTab() {
  looks.renderLookTab(document.getElementById('tab'), {
    blueprint: window.blueprint, libraryThemes: [{ ...looks.LOOKS[4], id: 'lib-1', name: ${JSON.stringify(HOSTILE)} }],
    setTheme: (theme, undo) => { window.themes.push([theme, undo]); window.blueprint = { ...window.blueprint, theme }; drawTab(); },
    banner: (text) => window.banners.push(text),
  });
  const surface = document.getElementById('surface');
  looks.applyLook(surface, window.blueprint.theme);
  surface.innerHTML = '<div class="part-card"><div class="part-title">Spent</div><div class="qp-figure">$1,234.50</div></div>'
    + '<div class="part-card"><div class="part-title">Jobs</div>Three to do</div><div class="part-card sketch-card">A sketch</div>';
}
drawTab();
const colours = ['', ...looks.ICON_COLOURS, '#FFFF00'];
document.getElementById('icons').innerHTML = colours.map((color, i) => looks.drawToolIcon({ icon: { glyph: i % 3 ? 'dog' : '', color }, title: i % 2 ? 'Walking the dog' : 'Budget', accent: '#2563EB', size: 48 })).join('');
window.ready = true;
</script></body></html>`;

async function openPage() {
  const page = await chromium.newPage();
  await serveFrontEnd(page, { '/looks.html': PAGE, '/src/generated/icons.js': icons });
  await page.goto(`${FRONT_END_ORIGIN}/looks.html`);
  await page.waitForFunction(() => window.ready);
  return page;
}

async function calls(page, name) {
  return page.evaluate((n) => window.calls.filter((c) => c[0] === n), name);
}

test('the Look tab gives the tool looks, style settings and saved looks', async () => {
  const page = await openPage();
  const tab = page.locator('#tab');
  assert.equal(await tab.locator('.ql-look').count(), 19);
  assert.ok((await tab.locator('.ql-look.ql-on').textContent()).includes('Clean daylight'));
  await tab.getByRole('button', { name: 'Ocean expedition' }).click();
  let [theme, undo] = await page.evaluate(() => window.themes.at(-1));
  assert.deepEqual([theme.id, undo], ['ocean-expedition', true]);
  assert.equal(await page.locator('#surface').getAttribute('data-card-style'), 'shadow');
  await tab.locator('[data-style="pattern"]').selectOption('dots');
  [theme, undo] = await page.evaluate(() => window.themes.at(-1));
  assert.deepEqual([theme.id.startsWith('custom-'), theme.style.pattern, undo], [true, 'dots', true]);
  await tab.locator('[data-corners]').selectOption('4px');
  [theme, undo] = await page.evaluate(() => window.themes.at(-1));
  assert.deepEqual([theme.id, theme.border_radius, theme.canvas_bg, undo], ['custom', '4px', '#0B1528', false]);
  await tab.locator('[data-words]').fill('dark forest and gold');
  await tab.locator('[data-words]').press('Enter');
  assert.deepEqual(await page.evaluate(() => window.banners), ['Applied the look "dark forest and gold".']);
  await tab.locator('[data-keep-name]').fill('Evening');
  await tab.getByRole('button', { name: 'Save' }).click();
  const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvel_custom_app_themes')));
  assert.deepEqual(saved.map((t) => [t.name, t.id.startsWith('user-')]), [['Evening', true]]);
  assert.equal(await tab.locator('.ql-look').count(), 20);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.screenshot({ path: artifactPath('looks-tab.png'), fullPage: true });
});

test('the app dialog makes an app with its icon, and refuses without a place', async () => {
  const page = await openPage();
  await page.evaluate(() => window.looks.openAppDialog({ client: window.client, appId: 'trip', onChange: () => window.calls.push(['changed']) }));
  const dialog = page.getByRole('dialog', { name: 'Make it an app' });
  await dialog.waitFor();
  assert.equal(await dialog.locator('[data-name]').inputValue(), `${HOSTILE} Dog walks`);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.name !== undefined), true);
  assert.equal(await dialog.locator('.ql-symbol').count(), 96);
  await dialog.locator('[data-place="start"]').uncheck();
  await dialog.getByRole('button', { name: 'Make the app' }).click();
  assert.equal(await dialog.locator('[data-problem]').textContent(), 'Tick App launcher or Desktop, so the app has somewhere to be opened from.');
  assert.deepEqual(await calls(page, 'makeToolApp'), []);

  await dialog.locator('[data-search]').fill('coin');
  await dialog.locator('[data-glyph="coins"]').click();
  const [, , bp] = (await calls(page, 'saveAppBlueprint')).at(-1);
  assert.deepEqual(bp.icon, { glyph: 'coins', color: '', image: '' });
  await dialog.getByRole('button', { name: '#047857' }).click();
  assert.equal((await calls(page, 'saveAppBlueprint')).at(-1)[2].icon.color, '#047857');
  await dialog.getByRole('button', { name: 'Let Quorvel choose' }).click();
  await dialog.getByText('Quorvel chose “Dog”.').waitFor();

  await dialog.locator('[data-place="desktop"]').check();
  await dialog.locator('[data-name]').fill('  ');
  await dialog.getByRole('button', { name: 'Make the app' }).click();
  await dialog.getByRole('button', { name: 'Update the app' }).waitFor();
  const [[, request]] = await calls(page, 'makeToolApp');
  assert.deepEqual(Object.keys(request), ['app_id', 'name', 'pngs', 'rgba_64', 'start_menu', 'desktop']);
  assert.deepEqual(request.pngs.map((p) => p.size), [16, 24, 32, 48, 64, 128, 256, 512]);
  assert.ok(request.pngs.every((p) => p.data.startsWith('iVBORw0KGgo')), 'each is a PNG in base64 without a prefix');
  assert.equal(Buffer.from(request.rgba_64, 'base64').length, 64 * 64 * 4);
  assert.deepEqual([request.name, request.start_menu, request.desktop], [`${HOSTILE} Dog walks`, false, true]);
  await dialog.getByText(`“${HOSTILE} Dog walks” is on the Desktop. Open it from there, or press Open it.`).waitFor();
  await dialog.getByRole('button', { name: 'Remove the app' }).click();
  await dialog.getByText("The app's shortcuts are gone. The tool is still in Quorvel.").waitFor();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.screenshot({ path: artifactPath('app-dialog.png') });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.ql-backdrop').count(), 0);
});

test('the sharing dialog switches sharing and shows the address as text and picture only', async () => {
  const page = await openPage();
  await page.evaluate(() => window.looks.openShareDialog({ client: window.client, appId: 'trip', title: window.blueprint.title }));
  const dialog = page.getByRole('dialog', { name: 'Share on this network' });
  await dialog.getByText('With this off, the tool can be opened on this computer only.').waitFor();
  assert.ok((await dialog.textContent()).includes(`can open “${HOSTILE} Dog walks” in its browser`));
  await dialog.getByLabel('Let other devices open this tool').check();
  await dialog.getByText('This computer does not seem to be on a network just now, so the address will only open on this computer.').waitFor();
  assert.equal(await dialog.locator('[data-address]').inputValue(), 'http://192.168.1.5:4000/shared/trip?token=abc');
  assert.equal(await dialog.locator('svg, script').count(), 0, 'the QR code never becomes markup');
  assert.match(await dialog.locator('img.ql-qr').getAttribute('src'), /^data:image\/svg\+xml;base64,/);
  assert.deepEqual((await calls(page, 'setToolShared')).map((c) => c.slice(1)), [['trip', true]]);
  await dialog.getByRole('button', { name: 'Copy the address' }).click();
  await dialog.locator('[data-copy-status]').filter({ hasText: /Copied\.|Select the address and copy it\./ }).waitFor();
  await page.mouse.click(5, 5);
  assert.equal(await page.locator('.ql-backdrop').count(), 0, 'a press outside closes it');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.pageErrors.map(String), []);
});
