// Every part kind of the catalogue drawn in Chromium with sample data full
// of hostile texts: each must draw without an exception, and none of the
// texts may turn into markup. A screenshot of the whole gallery is kept.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { FRONT_END_ORIGIN, artifactPath, serveFrontEnd, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

// Markup that would run or add elements if it were ever put into the page
// unescaped, in element text and in attribute values.
const HOSTILE = `<img src=x onerror="window.__pwned=1">"'\`<script>window.__pwned=2</script><b onmouseover="window.__pwned=3">`;

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>Parts</title>
<link rel="stylesheet" href="/src/parts/parts.css">
<style>body{font:14px system-ui;margin:16px;background:#F8FAFC}
#gallery{display:grid;grid-template-columns:repeat(3,1fr);gap:12px}
.card{background:#fff;border:1px solid #E2E8F0;border-radius:10px;padding:10px;overflow:hidden;min-height:60px}
.card h5{margin:0 0 6px;font-size:11px;color:#64748B}</style></head>
<body><div id="gallery"></div><script type="module" src="/gallery.js"></script></body></html>`;

const SCRIPT = `
import { KINDS, drawPart, resetPeriodicColumns } from '/src/parts/index.js';
const H = ${JSON.stringify(HOSTILE)};
const rows = (n) => Array.from({ length: n }, (_, i) => ({
  id: 'r' + i, date: '2026-01-0' + (i + 1), vendor: H + i, category: i % 2 ? H : 'Tiles', amount: (i + 1) * 110,
  status: i % 2 ? 'Done' : 'To do', notes: H, paid: i % 2 === 0, photo: '', title: H, day: 'Day ' + (i + 1),
  location: H, cost: i * 10, done: i === 0, who: H, width: 2, depth: 1,
}));
const data = {
  expenses: rows(4), activities: rows(3), summary: H, budget_total: 5000, subtitle: H, custom_note: H,
  callout_message: H, notes_summary: H, scratchpad_md: H, drawer_notes: H, selected_category: H, tax_mode: H,
  last_extracted_record: { text: H }, last_scanned_code: H, last_checkin: H, section_subtitle: H,
  tap_counts: [{ name: H, count: 2 }, { name: 'Bikes', count: 1 }], __picked_expenses: 'r1',
};
const parts = [];
KINDS.forEach((kind, i) => {
  parts.push({
    id: 'w_' + i, widget_type: kind.type, title: H + ' ' + kind.label, title_locked: false,
    binding_key: kind.defaultBindingKey, grid: { col: 1, row: i + 1, col_span: kind.defaultColSpan, row_span: kind.defaultRowSpan },
    props: JSON.parse(JSON.stringify(kind.defaultProps)), note: H, connector_pipes: [], formula: null,
  });
});
const table = parts.find((p) => p.widget_type === 'data.grid');
Object.assign(table.props, {
  columns: ['date', 'vendor', 'category', 'amount', 'status', 'paid', 'photo'], money_columns: ['amount'], date_columns: ['date'],
  tick_columns: ['paid'], photo_columns: ['photo'], choice_columns: { status: ['To do', 'Done', H] },
  worked_out: [{ key: 'gst', op: 'divide', of: ['amount', 11] }], row_rules: [{ column: 'paid', when: 'not_ticked', tone: 'bad', label: H }],
  row_buttons: [{ label: H, actions: [{ do: 'set', list: 'expenses', column: 'paid', to: 'tick' }] }], pickable: true,
  only: { column: 'category', when: 'not_equals', value: 'nothing' }, row_targets: { amount: 300 },
});
const metric = parts.find((p) => p.widget_type === 'viz.metric');
metric.formula = 'SUM(expenses.amount)';
metric.props.where = { column: 'paid', when: 'ticked', column_name: H };
parts.find((p) => p.widget_type === 'viz.progress').props.target = 2000;
parts.find((p) => p.widget_type === 'data.kanban').props.columns = ['To do', 'Done', H];
parts.push({ id: 'w_unknown', widget_type: 'chart.unknown', title: H, binding_key: 'notes', grid: {}, props: null, note: null });
parts.push({ id: 'w_ext', widget_type: 'ext.habit_rings', title: H, binding_key: 'expenses', grid: {}, props: {}, note: null });
parts.push({ id: 'w_perrow', widget_type: 'input.text', title: H, binding_key: 'row_note', grid: {}, props: { link: { kind: 'per_row', list: 'activities' } }, note: null });

window.__data = resetPeriodicColumns(data, parts).data;
window.__reasons = [];
const gallery = document.getElementById('gallery');
function drawAll() {
  gallery.replaceChildren();
  for (const part of parts) {
    const card = document.createElement('div');
    card.className = 'card';
    card.dataset.part = part.id;
    const head = document.createElement('h5');
    head.textContent = part.widget_type;
    const body = document.createElement('div');
    card.append(head, body);
    gallery.append(card);
    drawPart(body, part, {
      appId: 'gallery', data: window.__data, parts,
      onMutateState(next, reason) { window.__data = next; window.__reasons.push(reason); drawAll(); },
      onDropFilesIntoApp() {}, onTriggerConnectorPipe() {},
    });
  }
  window.__drawn = (window.__drawn || 0) + 1;
}
drawAll();
`;

async function openGallery() {
  const page = await chromium.newPage({ viewport: { width: 1400, height: 1000 } });
  await serveFrontEnd(page, { '/gallery.html': PAGE, '/gallery.js': SCRIPT });
  await page.goto(`${FRONT_END_ORIGIN}/gallery.html`);
  await page.waitForFunction(() => window.__drawn >= 1);
  return page;
}

// Anything the hostile texts would have made: handlers, scripts, images.
async function injected(page) {
  return page.evaluate(() => {
    const found = [];
    for (const el of document.querySelectorAll('*')) {
      for (const attr of el.getAttributeNames()) if (/^on/i.test(attr)) found.push(`${el.tagName} ${attr}`);
    }
    const scripts = document.querySelectorAll('script').length;
    if (scripts !== 1) found.push(`${scripts} scripts`);
    for (const img of document.querySelectorAll('img')) if (/\/x$/.test(img.src)) found.push(`img ${img.src}`);
    if (window.__pwned !== undefined) found.push(`ran ${window.__pwned}`);
    return found;
  });
}

test('every kind draws, and no hostile text becomes markup', async () => {
  const page = await openGallery();
  const cards = await page.evaluate(() => [...document.querySelectorAll('.card')].map((c) => ({
    part: c.dataset.part, kind: c.querySelector('h5').textContent, body: c.lastElementChild.innerHTML, text: c.lastElementChild.textContent,
  })));
  assert.equal(cards.length, 98 + 3);
  for (const card of cards) {
    assert.ok(card.body.trim().length > 0, `${card.kind} drew nothing`);
    assert.ok(!card.text.includes('could not be drawn'), `${card.kind} failed to draw`);
  }
  const unknown = cards.find((c) => c.part === 'w_unknown');
  assert.ok(unknown.body.includes('qp-notes'), 'an unknown kind draws as the notes card');
  // An extension part is a frame sandboxed with scripts only; without the
  // app's bridge here it stays without a page.
  const frame = await page.locator('[data-part="w_ext"] iframe').evaluate((f) => ({
    sandbox: f.getAttribute('sandbox'), src: f.getAttribute('src'), title: f.title, referrer: f.getAttribute('referrerpolicy'),
  }));
  assert.deepEqual(frame, { sandbox: 'allow-scripts', src: null, title: HOSTILE, referrer: 'no-referrer' });
  assert.equal(cards.find((c) => c.part === 'w_perrow').text, 'Pick a row in the table to see what belongs to it here.');
  assert.ok(cards.some((c) => c.text.includes(HOSTILE)), 'the hostile text is shown as text');
  assert.deepEqual(await injected(page), []);
  assert.deepEqual(page.pageErrors.map(String), []);
  assert.deepEqual(page.consoleMessages.filter((m) => m.type === 'error'), []);
  await page.screenshot({ path: artifactPath('parts-gallery.png'), fullPage: true });
});

test('parts change the data through their callback and draw again', async () => {
  const page = await openGallery();
  const table = page.locator('[data-part-kind="data.grid"]');
  const before = await table.locator('tbody tr').count();
  await table.getByRole('button', { name: 'Add row' }).click();
  await page.waitForFunction(() => window.__reasons.includes('Added row'));
  assert.equal(await page.locator('[data-part-kind="data.grid"] tbody tr').count(), before + 1);
  const focused = await page.evaluate(() => document.activeElement && document.activeElement.dataset.col);
  assert.equal(focused, 'date', 'the new row’s first editable cell has the focus');

  const cell = page.locator('[data-part-kind="data.grid"] input[data-col="amount"]').first();
  await cell.fill('$1,320');
  await cell.press('Tab');
  await page.waitForFunction(() => window.__reasons.includes('Edited amount'));
  const edited = await page.evaluate(() => window.__data.expenses[0]);
  assert.equal(edited.amount, 1320);
  assert.equal(edited.gst, 120);

  const counter = page.locator('[data-part-kind="input.tap_counter"]');
  await counter.getByRole('button', { name: /Bikes/ }).click();
  await page.waitForFunction(() => window.__reasons.includes('Counted one more Bikes'));
  assert.equal(await page.evaluate(() => window.__data.tap_counts[1].count), 2);
  assert.deepEqual(await injected(page), []);
  assert.deepEqual(page.pageErrors.map(String), []);
});
