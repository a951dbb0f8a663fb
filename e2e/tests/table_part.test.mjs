// The table part in Chromium (and the parts that show its rows beside it):
// long lists, Add several, sums typed in words,
// sorting and filtering, each through the part's own controls, with the
// data written back through the editor's callback.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { FRONT_END_ORIGIN, artifactPath, serveFrontEnd, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/src/parts/parts.css">
<style>body{font:14px system-ui;margin:16px}#card{width:1100px}</style></head><body><div id="card"></div>
<script type="module">
import { drawPart } from '/src/parts/index.js';
const params = new URLSearchParams(location.search);
const count = Number(params.get('rows') || 0);
window.part = { id: 'g', widget_type: 'data.grid', title: 'Seats', binding_key: 'seats', props: {
  columns: ['seat', 'night', 'hours', 'rate', 'pay'], number_columns: ['hours', 'rate', 'pay'],
} };
window.data = { seats: Array.from({ length: count }, (_, i) => ({ id: 'r' + i, seat: 'S' + i, night: 'Fri', hours: i % 5, rate: 40, pay: '' })) };
window.reasons = [];
window.draw = () => drawPart(document.getElementById('card'), window.part, {
  appId: 'hall', data: window.data, parts: window.parts ?? [window.part],
  onMutateState(next, reason) { window.data = next; window.reasons.push(reason); window.draw(); },
});
window.draw();
window.ready = true;
</script></body></html>`;

async function openTable(rows) {
  const page = await chromium.newPage();
  await serveFrontEnd(page, { '/table.html': PAGE });
  await page.goto(`${FRONT_END_ORIGIN}/table.html?rows=${rows}`);
  await page.waitForFunction(() => window.ready);
  return page;
}

const reasons = (page) => page.evaluate(() => window.reasons);

test('a long list draws the rows in view and keeps its place after a change', async () => {
  const page = await openTable(3000);
  const drawn = await page.locator('tbody tr[data-row]').count();
  assert.ok(drawn > 10 && drawn < 200, `${drawn} rows drawn of 3000`);
  assert.equal(await page.locator('tfoot td').first().textContent(), '3000 rows');
  await page.locator('[data-scroll]').evaluate((el) => { el.scrollTop = el.scrollHeight; });
  await page.locator('tr[data-row="r2999"]').waitFor();
  const cell = page.locator('tr[data-row="r2999"] input[data-col="hours"]');
  await cell.fill('7');
  await cell.press('Enter');
  await page.waitForFunction(() => window.reasons.includes('Edited hours'));
  assert.equal(await page.evaluate(() => window.data.seats[2999].hours), 7);
  await page.locator('tr[data-row="r2999"]').waitFor({ timeout: 2000 });
  assert.ok(await page.locator('[data-scroll]').evaluate((el) => el.scrollTop > 1000), 'the table stays where it was scrolled to');
});

test('Add several makes a row for each seat and night', async () => {
  const page = await openTable(0);
  assert.equal(await page.getByText('No rows yet. Press Add row, or drop a file here.').count(), 1);
  await page.getByRole('button', { name: 'Add several…' }).click();
  const add = page.locator('[data-act="several-add"]');
  assert.equal(await add.textContent(), 'Say what there is a row for each of');
  assert.equal(await add.isDisabled(), true);
  await page.locator('input[data-several="first"]').fill('1 to 630');
  await page.locator('input[data-several="second"]').fill('Friday, Saturday');
  assert.equal(await page.locator('select[data-several="firstColumn"]').inputValue(), 'seat');
  assert.equal(await page.locator('select[data-several="secondColumn"]').inputValue(), 'night');
  assert.equal(await add.textContent(), 'Add 1260 rows');
  await add.click();
  await page.waitForFunction(() => window.reasons.includes('Added 1260 rows'));
  const rows = await page.evaluate(() => window.data.seats);
  assert.equal(rows.length, 1260);
  assert.equal(new Set(rows.map((r) => r.id)).size, 1260);
  assert.deepEqual([rows[0].seat, rows[0].night, rows[1259].seat, rows[1259].night], [1, 'Friday', 630, 'Saturday']);
  assert.deepEqual(await reasons(page), ['Opened Add several', 'Added 1260 rows']);
  assert.equal(await page.locator('.qp-several').count(), 0, 'the panel closes');
});

test('a sum typed in words works a column out, and a wrong one says why', async () => {
  const page = await openTable(3);
  await page.getByRole('button', { name: 'Work a column out' }).click();
  await page.locator('[data-sum-column]').selectOption('pay');
  await page.locator('[data-sum-text]').fill('hours x wage');
  await page.locator('[data-sum-text]').press('Enter');
  assert.equal(await page.locator('.qp-sum-field .qp-help').textContent(), 'There is no column called “wage” in this table.');
  await page.locator('[data-sum-text]').fill('hours x rate, rounded up');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForFunction(() => window.reasons.includes('Changed how a column is worked out'));
  await page.waitForFunction(() => window.data.seats[2].pay === 80);
  assert.deepEqual(await page.evaluate(() => window.data.__sums_g.pay), { key: 'pay', op: 'multiply', of: ['hours', 'rate'], steps: [{ do: 'round_up' }] });
  assert.equal(await page.locator('input[data-col="pay"]').first().getAttribute('readonly'), '');
  assert.equal(await page.locator('.qp-sums li').textContent(), 'pay = hours × rate, rounded up Change');
  await page.screenshot({ path: artifactPath('table-part.png') });
});

// The controls of the table that a screen reader would announce with no name.
async function unnamedControls(page) {
  const tree = await page.locator('.qp-table').ariaSnapshot();
  return tree.split('\n').filter((line) => /^\s*- (textbox|checkbox|combobox|button|searchbox)(?! ")/.test(line));
}

test('every control of the table has a name, and the sorted column says how it is sorted', async () => {
  const page = await openTable(3);
  await page.evaluate(() => {
    window.part.props.tick_columns = ['night'];
    window.part.props.choice_columns = { seat: ['S0', 'S1', 'S2'] };
    window.draw();
  });
  assert.deepEqual(await unnamedControls(page), []);
  await page.getByRole('textbox', { name: 'hours, row 2' }).waitFor();
  await page.getByRole('checkbox', { name: 'night, row 3' }).waitFor();
  await page.getByRole('combobox', { name: 'seat, row 1' }).waitFor();
  await page.getByRole('button', { name: 'Delete row 2' }).waitFor();

  const sortState = () => page.locator('th').evaluateAll((ths) => ths.map((th) => th.getAttribute('aria-sort')));
  assert.deepEqual(await sortState(), [null, null, null, null, null, null]);
  await page.getByRole('button', { name: /^rate/ }).click();
  await page.waitForFunction(() => window.reasons.includes('Sorted by rate'));
  assert.deepEqual(await sortState(), [null, null, null, 'ascending', null, null]);
  await page.getByRole('button', { name: /^rate/ }).click();
  await page.waitForFunction(() => window.reasons.filter((r) => r === 'Sorted by rate').length === 2);
  assert.equal(await page.getByRole('columnheader', { name: /^rate/ }).getAttribute('aria-sort'), 'descending');
  assert.deepEqual(page.pageErrors.map(String), []);
});

test('a column added to an empty table keeps the columns it showed', async () => {
  const page = await openTable(0);
  await page.evaluate(() => {
    window.part.props = {};
    window.data = { seats: [] };
    window.draw();
  });
  const headings = () => page.locator('thead th button.qp-sort').evaluateAll((bs) => bs.map((b) => b.dataset.col));
  const before = await headings();
  assert.ok(before.length >= 3, before.join());
  await page.getByRole('textbox', { name: 'New column' }).fill('Room');
  await page.getByRole('button', { name: 'Add column' }).click();
  await page.waitForFunction(() => window.reasons.includes('Added column room'));
  assert.deepEqual(await headings(), [...before, 'room']);
  assert.deepEqual(page.pageErrors.map(String), []);
});

test('sorting by a heading and filtering the rows', async () => {
  const page = await openTable(6);
  await page.getByRole('button', { name: /^hours/ }).click();
  await page.waitForFunction(() => window.reasons.includes('Sorted by hours'));
  const order = await page.locator('tbody tr[data-row]').evaluateAll((trs) => trs.map((tr) => tr.dataset.row));
  assert.deepEqual(order, ['r0', 'r5', 'r1', 'r2', 'r3', 'r4']);
  assert.equal(await page.getByRole('button', { name: /^hours/ }).getAttribute('title'), 'Click to sort by hours');
  await page.getByRole('button', { name: /^hours/ }).click();
  await page.waitForFunction(() => window.reasons.filter((r) => r === 'Sorted by hours').length === 2);
  assert.equal(await page.evaluate(() => window.data.__sort_asc_g), false);
  assert.equal((await page.locator('tbody tr[data-row]').first().getAttribute('data-row')), 'r4');
  await page.getByPlaceholder('Filter 6 rows').fill('s5');
  await page.waitForFunction(() => window.reasons.includes('Filtered grid'));
  assert.deepEqual(await page.locator('tbody tr[data-row]').evaluateAll((trs) => trs.map((tr) => tr.dataset.row)), ['r5']);
  await page.getByPlaceholder('Filter 6 rows').fill('nothing like it');
  await page.getByText('No rows match the filter.').waitFor();
  // The card element lives on across these redraws: a press still does one thing.
  await page.getByRole('button', { name: 'Add row' }).click();
  await page.waitForFunction(() => window.reasons.includes('Added row'));
  assert.equal(await page.evaluate(() => window.data.seats.length), 7);
  assert.equal((await reasons(page)).filter((r) => r === 'Added row').length, 1);
  assert.deepEqual(page.pageErrors.map(String), []);
});

test('a column worked out from another list follows that list', async () => {
  const page = await openTable(2);
  await page.evaluate(() => {
    window.part.props.columns = ['seat', 'visits'];
    window.part.props.worked_out = [{ key: 'visits', op: 'from_list', list: 'bookings', by: 'seat', name: 'seat', take: 'count' }];
    window.data = { ...window.data, bookings: [{ id: 'b1', seat: 'S1' }] };
    window.draw();
  });
  await page.waitForFunction(() => window.data.seats[1].visits === 1);
  await page.evaluate(() => {
    window.data = { ...window.data, bookings: [...window.data.bookings, { id: 'b2', seat: 's1 ' }, { id: 'b3', seat: 'S0' }] };
    window.draw();
  });
  await page.waitForFunction(() => window.data.seats[1].visits === 2 && window.data.seats[0].visits === 1);
  assert.equal(await page.locator('tr[data-row="r1"] input[data-col="visits"]').inputValue(), '2');
});

test('a file that is no picture, chosen as a row photo, is said on the table and changes nothing', async () => {
  const page = await openTable(2);
  await page.evaluate(() => {
    window.part.props = { columns: ['seat', 'photo'], photo_columns: ['photo'] };
    window.draw();
  });
  const before = await page.evaluate(() => JSON.stringify(window.data));
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Add the photo: photo, row 1' }).click();
  await (await chooser).setFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') });
  await page.getByRole('status').filter({ hasText: 'notes.txt was not added' }).waitFor();
  assert.equal(await page.getByRole('status').textContent(), 'notes.txt was not added: That file is not a picture Quorvel can use.');
  assert.equal(await page.evaluate(() => JSON.stringify(window.data)), before);
  assert.deepEqual(await reasons(page), []);
  assert.deepEqual(page.pageErrors.map(String), []);
});

test('a figure typed in an amount cell is stored as written, in its own currency, and text that is no figure is marked', async () => {
  const page = await openTable(0);
  await page.evaluate(() => {
    window.part = { id: 'g', widget_type: 'data.grid', title: 'Costs', binding_key: 'expenses', props: { columns: ['vendor', 'amount'] } };
    window.data = { expenses: ['Bakery', 'Hotel', 'Taxi', 'Market'].map((vendor, i) => ({ id: `r${i}`, vendor, amount: '' })) };
    window.draw();
  });
  const cell = (row) => page.locator(`tr[data-row="${row}"] input[data-col="amount"]`);
  const typeInto = async (row, text) => {
    const before = (await reasons(page)).length;
    await cell(row).fill(text);
    await cell(row).press('Tab');
    await page.waitForFunction((n) => window.reasons.length === n, before + 1);
  };
  await typeInto('r0', '12,50');
  await typeInto('r1', '€25');
  await typeInto('r2', 'twelve');
  await typeInto('r3', '1.250,50');
  await page.locator('[data-filter]').focus();
  const rows = await page.evaluate(() => window.data.expenses.map(({ amount, currency }) => (currency ? { amount, currency } : { amount })));
  assert.deepEqual(rows, [{ amount: 12.5 }, { amount: 25, currency: 'EUR' }, { amount: 'twelve' }, { amount: 1250.5 }]);
  assert.deepEqual(await Promise.all(['r0', 'r1', 'r2', 'r3'].map((r) => cell(r).inputValue())), ['$12.50', '€25.00', 'twelve', '$1,250.50']);
  // The cell that counts for nothing says so; the others say nothing.
  assert.equal(await cell('r2').getAttribute('aria-invalid'), 'true');
  assert.equal(await cell('r2').getAttribute('title'),
    'Quorvel cannot count “twelve” as an amount, so it is left out of the total. Type a figure, such as 12.50 or €12.50.');
  assert.equal(await cell('r0').getAttribute('aria-invalid'), null);
  // The total counts the euros apart; a row's currency is no column.
  assert.equal(await page.locator('tfoot td').nth(1).textContent(), '$1,263.00 + €25.00');
  assert.deepEqual(await page.locator('thead th button.qp-sort').allTextContents(), ['vendor ↕', 'amount ↕']);
  assert.deepEqual(page.pageErrors.map(String), []);
});

test('the parts beside a table write a row in another currency in its own', async () => {
  const page = await openTable(0);
  const said = (part) => page.evaluate((p) => {
    const grid = { id: 'g', widget_type: 'data.grid', binding_key: 'stops', props: { columns: ['title', 'cost'], money_columns: ['cost'] } };
    window.part = p;
    window.parts = [p, grid];
    window.data = { stops: [{ id: 's1', day: 1, title: 'Museum', cost: 15, currency: 'EUR' }, { id: 's2', day: 2, title: 'Dinner', cost: 64.5 }] };
    window.draw();
    return document.getElementById('card').innerText.replace(/\s+/g, ' ').trim();
  }, part);
  const timeline = await said({ id: 't', widget_type: 'data.timeline', binding_key: 'stops', props: {} });
  assert.match(timeline, /Museum €15\.00/);
  assert.match(timeline, /Dinner \$64\.50/);
  const options = await said({ id: 'c', widget_type: 'data.comparator', binding_key: 'stops', props: { columns: ['title', 'cost'], money_columns: ['cost'] } });
  assert.match(options, /cost €15\.00 \$64\.50/);
  assert.deepEqual(page.pageErrors.map(String), []);
});
