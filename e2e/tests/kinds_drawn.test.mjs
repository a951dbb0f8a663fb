// The part kinds with machines of their own, drawn in Chromium from the
// front end's own modules with props that set them going: each draws
// without an exception, and pressing its controls hands the tool new data
// with the reason the kind gives. A screenshot of them all is kept.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { FRONT_END_ORIGIN, artifactPath, serveFrontEnd, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>Kinds</title>
<link rel="stylesheet" href="/src/parts/parts.css">
<style>body{font:14px system-ui;margin:16px;background:#F8FAFC}
#kinds{display:grid;grid-template-columns:repeat(2,1fr);gap:12px}
.card{background:#fff;border:1px solid #E2E8F0;border-radius:10px;padding:10px;overflow:hidden}
.card h5{margin:0 0 6px;font-size:11px;color:#64748B}</style></head>
<body><div id="kinds"></div><script type="module" src="/kinds.js"></script></body></html>`;

// A 40 x 20 grey PNG.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACgAAAAUCAIAAABwJOjsAAAAIklEQVR4nGM4MUCAYdTiUYtHLR61eNTiUYtHLR61eORYDABe1FNqhH8OKAAAAABJRU5ErkJggg==';

const SCRIPT = `
import { drawPart } from '/src/parts/index.js';
const today = new Date();
const day = (d) => d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
const PNG = ${JSON.stringify(PNG)};
const grid = (id, list, props) => ({ id, widget_type: 'data.grid', title: list, binding_key: list, grid: {}, props });
const p = (id, widget_type, binding_key, props = {}, title = id) => ({ id, widget_type, title, binding_key, grid: { row_span: 3 }, props, note: null });
const parts = [
  grid('t_costs', 'costs', { columns: ['what', 'payer', 'amount'], money_columns: ['amount'] }),
  grid('t_names', 'names', { columns: ['name', 'won'], tick_columns: ['won'] }),
  grid('t_steps', 'steps', { columns: ['step', 'how'] }),
  grid('t_words', 'words', { columns: ['word', 'meaning'] }),
  grid('t_people', 'people', { columns: ['name', 'owed', 'email'], money_columns: ['owed'] }),
  grid('t_things', 'things', { columns: ['name', 'width', 'depth'] }),
  grid('t_bookings', 'bookings', { columns: ['guest', 'room', 'from', 'to'], date_columns: ['from', 'to'] }),
  grid('t_dates', 'dates', { columns: ['what', 'date'], date_columns: ['date'] }),
  grid('t_jobs', 'jobs', { columns: ['job', 'status'] }),
  grid('t_spots', 'spots', { columns: ['spot'] }),
  p('settle', 'data.settle', 'costs', { payer_column: 'payer', amount_column: 'amount' }),
  p('wheel', 'data.wheel', 'names', { marks: 'won' }),
  p('steps', 'data.steps', 'steps', {}),
  p('card', 'data.card', 'words', { show: ['word'], reveal: ['meaning'], check: { column: 'meaning' } }),
  p('letter', 'data.letter', 'people', { template: 'Dear {name}, you owe {owed}. {nothing}' }),
  p('plan', 'data.plan', 'things', { room: { width: 30, depth: 20 } }),
  p('booking', 'data.booking_chart', 'bookings', { unit_column: 'room', from_column: 'from', to_column: 'to', label_column: 'guest', days: 7 }),
  p('calendar', 'data.calendar_month', 'dates', {}, 'Dates'),
  p('timer', 'action.timer', 'timer_seconds', { count_down: true, count_down_minutes: 5, warn_minutes_left: 1 }),
  p('workings', 'action.workings', 'workings', {
    given: [{ key: 'length', name: 'Length', value: 3.2, unit: 'm' }, { key: 'width', name: 'Width', value: 4, unit: 'm' }],
    results: [{ key: 'tiles', name: 'Boxes of tiles', sum: '=ROUNDUP(length*width/10)' }, { key: 'area', name: 'Area', sum: '=length*width', unit: 'm²', warn: { when: 'over', limit: 20 } }],
  }),
  p('grid', 'input.tick_grid', 'rota', { cols: ['Mon', 'Tue'], levels: true }),
  p('board', 'data.kanban', 'jobs', { columns: ['To do', 'Done'] }),
  p('marked', 'media.marked_picture', 'spots', {}),
  p('work', 'media.picture_work', 'picture_work', { tools: ['length', 'stamp'], stamps: ['tick', 'Chair'] }),
];
window.__data = {
  costs: [{ id: 'c1', what: 'Lunch', payer: 'Ann', amount: 10 }, { id: 'c2', what: 'Tip', payer: 'Bo', amount: 0 }, { id: 'c3', what: 'Bus', payer: 'Cy', amount: 0 }],
  names: [{ id: 'n1', name: 'Ann' }, { id: 'n2', name: 'Bo' }, { id: 'n3', name: 'Cy' }],
  steps: [{ id: 's1', step: 'Mix', how: 'Stir well' }, { id: 's2', step: 'Bake' }, { id: 's3', step: 'Cool' }],
  words: [{ id: 'w1', word: 'Coffee shop', meaning: 'Café' }], __picked_words: 'w1',
  people: [{ id: 'p1', name: 'Ann', owed: 12.5, email: 'ann@example.com' }], __picked_people: 'p1',
  things: [{ id: 'k1', name: 'Stage', width: 8, depth: 4 }, { id: 'k2', name: 'Bar', width: 6, depth: 2, plan_x: 4, plan_y: 2 }, { id: 'k3', name: 'Tent' }],
  bookings: [{ id: 'b1', guest: 'Lee', room: 'Blue room', from: day(today), to: day(today) }],
  dates: [{ id: 'd1', what: 'Dentist', date: day(today) }, { id: 'd2', what: 'No day' }],
  jobs: [{ id: 'j1', job: 'Paint', status: 'To do' }],
  rota: { rows: ['Ann'], cols: ['Mon', 'Tue'], ticks: {}, levels: true, values: {} },
  spots: [],
  __picture_marked: PNG,
  picture_work: { image: PNG, w: 40, h: 20, scale: null, items: [] },
};
window.__reasons = [];
const host = document.getElementById('kinds');
function drawAll() {
  host.replaceChildren();
  for (const part of parts) {
    if (part.widget_type === 'data.grid') continue;
    const card = document.createElement('div');
    card.className = 'card';
    card.dataset.part = part.id;
    const head = document.createElement('h5');
    head.textContent = part.widget_type;
    const body = document.createElement('div');
    card.append(head, body);
    host.append(card);
    drawPart(body, part, {
      appId: 'kinds', data: window.__data, parts,
      onMutateState(next, reason) { window.__data = next; window.__reasons.push(reason); drawAll(); },
      onDropFilesIntoApp() {}, onTriggerConnectorPipe() {},
    });
  }
  window.__drawn = (window.__drawn || 0) + 1;
}
drawAll();
`;

async function open() {
  const page = await chromium.newPage({ viewport: { width: 1300, height: 1000 } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await serveFrontEnd(page, { '/kinds.html': PAGE, '/kinds.js': SCRIPT });
  await page.goto(`${FRONT_END_ORIGIN}/kinds.html`);
  await page.waitForFunction(() => window.__drawn >= 1);
  return page;
}

const kind = (page, id) => page.locator(`[data-part="${id}"]`);
const lastReason = (page) => page.evaluate(() => window.__reasons.at(-1));
const data = (page) => page.evaluate(() => window.__data);

test('the planning and people parts draw and act', async () => {
  const page = await open();
  // Who owes whom, in whole cents.
  await kind(page, 'settle').getByText('Bo pays Ann $3.33').waitFor();
  await kind(page, 'settle').getByText('Cy pays Ann $3.33').waitFor();
  assert.deepEqual(await kind(page, 'settle').locator('tbody tr td:nth-child(3)').allTextContents(), ['$3.34', '$3.33', '$3.33']);

  await kind(page, 'wheel').getByRole('button', { name: 'Spin' }).click();
  await page.waitForFunction(() => window.__reasons.some((r) => r.startsWith('The wheel stopped on ')));
  const spun = await data(page);
  const winner = spun.names.find((n) => n.id === spun.__picked_names);
  assert.equal(winner.won, true, 'the winner is marked and picked');

  await kind(page, 'steps').getByText('Step 1 of 3').waitFor();
  await kind(page, 'steps').getByRole('button', { name: 'Done, next' }).click();
  assert.equal(await lastReason(page), 'Did the step Mix');
  await kind(page, 'steps').getByText('Step 2 of 3').waitFor();

  await kind(page, 'card').getByLabel('Your answer').fill('cafe');
  await kind(page, 'card').getByRole('button', { name: 'Check' }).click();
  await kind(page, 'card').getByText('Right.').waitFor();
  assert.equal(await lastReason(page), 'Checked an answer: right');

  await kind(page, 'letter').getByText('Dear Ann, you owe $12.50. {nothing}').waitFor();
  await kind(page, 'letter').getByText('No column is called {nothing}: that gap stays as written.').waitFor();

  await kind(page, 'plan').getByText('One square is 2 m. Drag a shape, or move it with the arrow keys.').waitFor();
  await kind(page, 'plan').getByText('Stage and Bar overlap.').waitFor();
  await kind(page, 'plan').getByText('No size yet, so not on the plan: Tent. Give it a width and a depth in the table.').waitFor();
  await kind(page, 'plan').getByRole('button', { name: 'Stage' }).focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await lastReason(page), 'Moved Stage');
  assert.equal((await data(page)).things[0].plan_x, 0.2, 'one snap: a tenth of the 2 m step');

  await kind(page, 'booking').getByText('Lee').first().waitFor();
  await kind(page, 'booking').getByRole('button', { name: /^Book Blue room on / }).first().click();
  assert.equal(await lastReason(page), 'Added a booking on the chart');
  assert.equal((await data(page)).bookings.length, 2);

  await kind(page, 'calendar').getByText('1 this month, 1 with no date').waitFor();
  await kind(page, 'calendar').getByRole('button', { name: 'Dentist' }).click();
  assert.equal(await lastReason(page), 'Picked a row on the calendar');
  assert.deepEqual(page.pageErrors.map(String), []);
});

test('clocks, working out, the tick grid, the board and the pictures draw and act', async () => {
  const page = await open();
  await kind(page, 'timer').getByText('05:00').waitFor();
  await kind(page, 'timer').getByRole('button', { name: 'Start' }).click();
  assert.equal(await lastReason(page), 'Started the stopwatch');
  await kind(page, 'timer').getByRole('button', { name: 'Stop' }).click();
  assert.equal(await lastReason(page), 'Stopped the stopwatch');
  await kind(page, 'timer').getByRole('button', { name: 'Go on' }).waitFor();

  const workings = kind(page, 'workings');
  await workings.getByText('= roundup(length * width / 10)').waitFor();
  assert.equal(await workings.locator('[data-value="tiles"]').textContent(), '2');
  await workings.getByLabel('Length').fill('6');
  await workings.getByLabel('Length').press('Tab');
  assert.equal(await lastReason(page), 'Changed length');
  assert.equal(await kind(page, 'workings').locator('[data-value="area"]').textContent(), '24 m²');
  await kind(page, 'workings').getByText('Over 20 m²').waitFor();

  await kind(page, 'grid').getByRole('button', { name: 'Ann Mon: Not started' }).click();
  assert.equal(await lastReason(page), 'Moved a square on');
  await kind(page, 'grid').getByText('0 of 2 done, 1 under way. 1 is started, 2 is getting there, 3 is done.').waitFor();

  await kind(page, 'board').getByRole('button', { name: 'Move to Done' }).click();
  assert.equal(await lastReason(page), 'Moved Paint to Done');

  const picture = kind(page, 'marked').locator('img');
  await picture.click({ position: { x: 5, y: 5 } });
  assert.equal(await lastReason(page), 'Added a row on the picture');
  const marked = await data(page);
  assert.equal(marked.spots.length, 1);
  assert.ok(marked.__marks_marked[marked.spots[0].id], 'the new row has its mark');

  const work = kind(page, 'work');
  await work.getByRole('button', { name: 'Measure a length' }).click();
  await work.getByText('Press where the length starts.').waitFor();
  const surface = work.locator('[data-surface]');
  await surface.click({ position: { x: 2, y: 2 } });
  await work.getByText('Press where it ends.').waitFor();
  await surface.click({ position: { x: 30, y: 10 } });
  assert.equal(await lastReason(page), 'Marked the picture');
  await kind(page, 'work').getByText('Length: Set the scale to measure').waitFor();
  await kind(page, 'work').getByRole('button', { name: 'Stamp' }).click();
  await kind(page, 'work').locator('[data-surface]').click({ position: { x: 10, y: 10 } });
  await kind(page, 'work').locator('tr', { hasText: 'tick' }).getByText('1').waitFor();

  assert.deepEqual(page.pageErrors.map(String), []);
  await page.screenshot({ path: artifactPath('kinds-drawn.png'), fullPage: true });
});
