// The renovation tracker page's script: figures, filter, remove, undo, add,
// import and the CSV export, against a stand-in for window.AppAPI.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fixtureUrl, installAppApiStub, readFixtureJson, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

// Opens a page with the stand-in answering `answers`; nothing leaves the
// machine (the page asks for nothing outside, and anything it did ask for
// would be refused).
async function open(answers = {}, file = 'renovation.html', { api = true } = {}) {
  const page = await chromium.newPage();
  await page.context().route(/^https?:/, (route) => route.abort());
  const stub = api ? await installAppApiStub(page, answers) : null;
  await page.goto(fixtureUrl(file));
  return { page, stub };
}

const sample = () => readFixtureJson('renovation-sample.json');

async function cards(page) {
  return page.evaluate(() => ({
    budgetLabel: document.getElementById('card-budget-label').textContent,
    budget: document.getElementById('card-budget').textContent,
    spent: document.getElementById('card-spent').textContent,
    thirdLabel: document.getElementById('card-third-label').textContent,
    third: document.getElementById('card-third').textContent,
    gst: document.getElementById('card-gst').textContent,
    count: document.getElementById('item-count').textContent,
  }));
}

async function tableRows(page) {
  return page.locator('#item-rows tr').evaluateAll((rows) =>
    rows.map((tr) => Array.from(tr.querySelectorAll('td')).slice(0, 5).map((td) => td.textContent)));
}

async function bars(page) {
  return page.locator('#category-bars .bar').evaluateAll((list) =>
    list.map((bar) => ({
      head: bar.querySelector('.bar-head').textContent,
      width: bar.querySelector('.fill').style.width,
    })));
}

const saves = (stub) => stub.calls.filter((c) => c.method === 'saveData').map((c) => c.args[0]);

// The stand-in records a call when it reaches node, a moment after the page
// made it: wait until `count` saves have arrived.
async function saved(stub, count) {
  const deadline = Date.now() + 5000;
  while (saves(stub).length < count) {
    if (Date.now() > deadline) throw new Error(`expected ${count} saves, saw ${saves(stub).length}`);
    await new Promise((r) => setTimeout(r, 10));
  }
  return saves(stub).at(-1);
}

// Waits until the page has called `method` (its answer then goes back to
// the page before anything the test asks of the page after).
async function waitForCall(stub, method) {
  const deadline = Date.now() + 5000;
  while (!stub.calls.some((c) => c.method === method)) {
    if (Date.now() > deadline) throw new Error(`the page never called ${method}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function loaded(page) {
  await page.locator('#item-rows tr').first().waitFor();
}

test('the sample state shows its figures, rows and category bars', async () => {
  const { page, stub } = await open({ loadData: () => sample() });
  await loaded(page);
  assert.deepEqual(await cards(page), {
    budgetLabel: 'Total budget', budget: '$45,000.00', spent: '$5,395.50', thirdLabel: 'Remaining budget',
    third: '$39,604.50',
    gst: '$490.50', count: '4',
  });
  assert.deepEqual((await tableRows(page))[3], [
    '2026-11-02', 'Bunnings Trade', 'Materials & Timber',
    'Framing pine, VillaBoard sheets & waterproofing membrane', '$645.50',
  ]);
  assert.deepEqual(await bars(page), [
    { head: 'Plumbing$1,450.00 (27%)', width: '27%' },
    { head: 'Electrical$980.00 (18%)', width: '18%' },
    { head: 'Tiling & Flooring$2,320.00 (43%)', width: '43%' },
    { head: 'Materials & Timber$645.50 (12%)', width: '12%' },
  ]);
  assert.equal(await page.textContent('#project-title'), 'Home renovation & receipts');
  assert.equal(await page.textContent('#status-pill'), 'Saved');
  assert.deepEqual(stub.calls.map((c) => c.method), ['loadData']);
  assert.deepEqual(page.pageErrors, []);
});

test('without a budget the cards show the spending and the average per item', async () => {
  const state = {
    project_name: '', budget_total: 0,
    expenses: [{ vendor: 'A', amount: 100 }, { vendor: 'B', amount: 200 }, { title: 'C', cost: 300 }],
  };
  const { page } = await open({ loadData: () => state });
  await loaded(page);
  const shown = await cards(page);
  // The first card shows what was spent and is titled so: there is no budget.
  assert.equal(shown.budgetLabel, 'Total spent (no budget set)');
  assert.equal(shown.budget, '$600.00');
  assert.equal(shown.thirdLabel, 'Average per item');
  assert.equal(shown.third, '$200.00');
  // A blank project name shows the page's own title; missing fields their
  // defaults, and a missing date no day at all.
  assert.equal(await page.textContent('#project-title'), 'Home renovation & receipts');
  assert.deepEqual((await tableRows(page))[2], ['', 'C', 'General', '', '$300.00']);
});

test('the filter narrows the table but not the figures or bars', async () => {
  const { page } = await open({ loadData: () => sample() });
  await loaded(page);
  await page.fill('#filter', 'PLUMB'.toLowerCase());
  assert.deepEqual((await tableRows(page)).map((r) => r[1]), ['Apex Flow Plumbing']);
  const shown = await cards(page);
  assert.equal(shown.count, '1');
  assert.equal(shown.spent, '$5,395.50');
  assert.equal((await bars(page)).length, 4);
  // Upper case in the box matches too: the box's text is lower-cased.
  await page.fill('#filter', 'VOLTEDGE');
  assert.deepEqual((await tableRows(page)).map((r) => r[1]), ['VoltEdge Electrical']);
});

test('a row with only a cost counts that cost everywhere, the CSV included', async () => {
  const state = { project_name: 'Costs', budget_total: 1000, expenses: [{ id: 'r1', vendor: 'Hire', category: 'Tools', cost: 80 }] };
  const { page } = await open({ loadData: () => state });
  await loaded(page);
  assert.equal((await cards(page)).spent, '$80.00');
  assert.deepEqual(await bars(page), [{ head: 'Tools$80.00 (100%)', width: '100%' }]);
  const csv = await page.evaluate(() => buildCsv());
  assert.equal(csv, 'Date,Item / Supplier,Category,Amount,Notes\n"","Hire","Tools",80,""');
});

// A text a spreadsheet would run as a formula opens as text, also when it
// starts with tabs, line ends or spaces before the formula.
test('the CSV keeps formulas from running, after white space too', async () => {
  const texts = ['=1+1', '\t=1+1', '\r@SUM(A1)', '\n=HYPERLINK("http://x")', '  +cmd', ' plain', 'Hire'];
  const state = { project_name: 'Costs', expenses: texts.map((vendor, i) => ({ id: `r${i}`, vendor, category: 'Tools', amount: 1 })) };
  const { page } = await open({ loadData: () => state });
  await loaded(page);
  const csv = await page.evaluate(() => buildCsv());
  const vendors = texts.map((t) => csv.includes(`,"'${t.replace(/"/g, '""')}",`));
  assert.deepEqual(vendors, [true, true, true, true, true, false, false], csv);
  assert.ok(csv.includes(',"Hire",') && csv.includes('," plain",'), csv);
});

test('amounts of zero give bars of 0%', async () => {
  const state = { budget_total: 10, expenses: [{ vendor: 'A', category: 'X', amount: 0 }, { vendor: 'B', category: 'Y' }] };
  const { page } = await open({ loadData: () => state });
  await loaded(page);
  assert.deepEqual(await bars(page), [
    { head: 'X$0.00 (0%)', width: '0%' },
    { head: 'Y$0.00 (0%)', width: '0%' },
  ]);
});

test('removing a row without an id under a filter removes that row only', async () => {
  const state = {
    project_name: 'P', budget_total: 0,
    expenses: [
      { vendor: 'Keep one', category: 'Paint', amount: 1 },
      { vendor: 'Drop me', category: 'Paint', amount: 2 },
      { vendor: 'Keep two', category: 'Paint', amount: 3 },
      { id: 'x-1', vendor: 'Drop too', category: 'Tiles', amount: 4 },
    ],
  };
  const { page, stub } = await open({ loadData: () => state });
  await loaded(page);
  await page.fill('#filter', 'drop');
  assert.deepEqual((await tableRows(page)).map((r) => r[1]), ['Drop me', 'Drop too']);
  await page.locator('#item-rows tr').first().locator('button[title="Remove item"]').click();
  assert.deepEqual((await saved(stub, 1)).expenses.map((r) => r.vendor), ['Keep one', 'Keep two', 'Drop too']);
  await page.locator('#item-rows tr').first().locator('button').click();
  assert.deepEqual((await saved(stub, 2)).expenses.map((r) => r.vendor), ['Keep one', 'Keep two']);
  assert.equal(await page.textContent('#undo-text'), 'Item removed.');
});

test('undo restores the state before the last change only, once', async () => {
  const { page, stub } = await open({ loadData: () => sample() });
  await loaded(page);
  const vendors = async () => (await tableRows(page)).map((r) => r[1]);
  await page.locator('#item-rows tr').nth(0).locator('button').click();
  await page.locator('#item-rows tr').nth(0).locator('button').click();
  assert.deepEqual(await vendors(), ['Melbourne Designer Tiles', 'Bunnings Trade']);
  assert.ok(await page.locator('#undo-bar').isVisible());
  await page.click('#undo-button');
  assert.deepEqual(await vendors(), ['VoltEdge Electrical', 'Melbourne Designer Tiles', 'Bunnings Trade']);
  assert.ok(!(await page.locator('#undo-bar').isVisible()));
  await saved(stub, 3);
  await page.evaluate(() => undoLastChange());
  await stub.settled();
  assert.equal(saves(stub).length, 3);
  assert.deepEqual(await vendors(), ['VoltEdge Electrical', 'Melbourne Designer Tiles', 'Bunnings Trade']);
  assert.deepEqual(saves(stub).at(-1).expenses.map((r) => r.id), ['exp-102', 'exp-103', 'exp-104']);
});

// The store refuses a save made from a copy older than the changes it keeps
// (it wrote nothing, and the page is handed the data as it is now): the
// page makes its step again on that data and saves it, and says so when
// that is refused too.
test('a refused save is made again on the data as it is now, else the pill says it was not saved', async () => {
  const refusal = {
    refused: 'Not saved: this tool\'s data was changed elsewhere after this copy of it was read. Nothing was written.',
    current: { ...sample(), expenses: [{ id: 'e1', vendor: 'Added elsewhere', amount: 5 }, ...sample().expenses.slice(1)] },
  };
  let refusals = 1;
  const { page, stub } = await open({ loadData: () => sample(), saveData: () => (refusals-- > 0 ? refusal : null) });
  await loaded(page);
  const vendors = async () => (await tableRows(page)).map((r) => r[1]);
  await page.fill('#new-vendor', 'Tiler');
  await page.fill('#new-amount', '80');
  await page.click('#add-button');
  const again = await saved(stub, 2);
  assert.deepEqual(again.expenses.map((r) => r.vendor),
    ['Tiler', 'Added elsewhere', 'VoltEdge Electrical', 'Melbourne Designer Tiles', 'Bunnings Trade']);
  await page.waitForFunction(() => document.querySelectorAll('#item-rows tr').length === 5);
  assert.equal((await vendors())[0], 'Tiler');

  // Refused again and again: the pill says so, and the page shows the data
  // as it is now.
  refusals = 10;
  await page.locator('#item-rows tr', { hasText: 'Added elsewhere' }).locator('button').click();
  await saved(stub, 4);
  await page.waitForFunction(() => document.getElementById('status-pill').textContent.startsWith('Not saved: '));
  assert.equal(await page.textContent('#status-pill'), refusal.refused);
  assert.equal(saves(stub).length, 4);
  assert.deepEqual(await vendors(), ['Added elsewhere', 'VoltEdge Electrical', 'Melbourne Designer Tiles', 'Bunnings Trade']);
  assert.deepEqual(page.pageErrors, []);
});

test('adding needs a supplier; an empty amount adds a row of 0 at the top', async () => {
  const { page, stub } = await open({ loadData: () => sample() });
  await loaded(page);
  await page.fill('#new-amount', '12');
  await page.click('#add-button');
  await stub.settled();
  assert.equal(saves(stub).length, 0);
  assert.equal((await cards(page)).count, '4');

  await page.fill('#new-vendor', '  Tiler ');
  await page.fill('#new-amount', '');
  await page.fill('#new-category', '   ');
  await page.click('#add-button');
  const first = await saved(stub, 1);
  const row = first.expenses[0];
  assert.equal(first.expenses.length, 5);
  assert.match(row.id, /^exp-\d{13}$/);
  assert.deepEqual({ ...row, id: 'x', date: 'x' }, {
    id: 'x', vendor: 'Tiler', category: 'General', amount: 0, date: 'x', notes: 'Added manually', status: 'Logged',
  });
  // Dated by the computer's own day, not the UTC one.
  const now = new Date();
  assert.equal(row.date, [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((n) => String(n).padStart(2, '0')).join('-'));
  assert.equal(await page.textContent('#undo-text'), 'Added Tiler.');
  // The supplier, amount and notes boxes empty; the category keeps its text.
  assert.deepEqual(await page.evaluate(() => ['new-vendor', 'new-amount', 'new-notes', 'new-category']
    .map((id) => document.getElementById(id).value)), ['', '', '', '   ']);

  await page.fill('#new-vendor', 'Painter');
  await page.fill('#new-amount', '99.95');
  await page.fill('#new-category', 'Painting');
  await page.fill('#new-notes', 'Inv 7');
  await page.click('#add-button');
  const painter = (await saved(stub, 2)).expenses[0];
  assert.deepEqual([painter.vendor, painter.category, painter.amount, painter.notes], ['Painter', 'Painting', 99.95, 'Inv 7']);
});

// The page's own empty list stands in for rows that could not be loaded; an
// expense added then is saved onto the rows as they are kept, never over
// them with the empty list.
test('after a failing load an expense goes onto the rows as they are kept, or is not saved', async () => {
  let loads = 0;
  const { page, stub } = await open({
    loadData: () => {
      loads += 1;
      if (loads === 1) throw new Error('gone');
      return sample();
    },
  });
  await waitForCall(stub, 'loadData');
  await stub.settled();
  await page.fill('#new-vendor', 'Tiler');
  await page.fill('#new-amount', '40');
  await page.click('#add-button');
  const first = await saved(stub, 1);
  assert.equal(loads, 2);
  assert.deepEqual(first.expenses.map((row) => row.vendor).slice(0, 2), ['Tiler', sample().expenses[0].vendor]);
  assert.equal(first.expenses.length, sample().expenses.length + 1);

  const away = await open({ loadData: () => { throw new Error('gone'); } });
  await waitForCall(away.stub, 'loadData');
  await away.stub.settled();
  await away.page.fill('#new-vendor', 'Tiler');
  await away.page.fill('#new-amount', '40');
  await away.page.click('#add-button');
  await away.page.locator('#status-pill', { hasText: "Not saved: the tool's rows could not be loaded" }).waitFor();
  await away.stub.settled();
  assert.equal(saves(away.stub).length, 0);
  assert.equal(await away.page.inputValue('#new-vendor'), 'Tiler');
  assert.equal(await away.page.inputValue('#new-amount'), '40');
});

test('a chosen text file goes to ingestDrop as text and its answer is shown', async () => {
  const answer = { project_name: 'After import', budget_total: 0, expenses: [{ id: 'i1', vendor: 'Imported Co', amount: 10 }] };
  const { page, stub } = await open({ loadData: () => sample(), ingestDrop: () => answer });
  await loaded(page);
  await page.setInputFiles('#file-input', { name: 'receipts.CSV', mimeType: 'application/octet-stream', buffer: Buffer.from('a,b\n1,2\n') });
  await page.locator('#item-rows tr', { hasText: 'Imported Co' }).waitFor();
  const ingest = stub.calls.find((c) => c.method === 'ingestDrop');
  assert.deepEqual(ingest.args, ['receipts.CSV', 'a,b\n1,2\n']);
  assert.equal(await page.textContent('#project-title'), 'After import');
  // The listener saw the answer as well; the pill settles on "Saved".
  await page.waitForFunction(() => document.getElementById('status-pill').textContent === 'Saved');
  assert.equal(await page.textContent('#undo-text'), 'Imported receipts.CSV.');
});

test('an import says what it added; a file added before leaves nothing to undo', async () => {
  const rows = [{ id: 'i1', vendor: 'Imported Co', amount: 10 }];
  const answers = [
    { expenses: rows, __added: { already: false, ids: ['i1'], note: 'Added 1 row from costs.csv.', rows: 1 } },
    { expenses: rows, __added: { already: true, ids: ['i1'], note: 'Nothing was added: costs.csv was added before, and its 1 row is in the tool still.', rows: 0 } },
  ];
  const { page } = await open({ loadData: () => sample(), ingestDrop: () => answers.shift() });
  await loaded(page);
  const choose = () => page.setInputFiles('#file-input', { name: 'costs.csv', mimeType: 'text/csv', buffer: Buffer.from('a,b\n1,2\n') });
  await choose();
  await page.waitForFunction(() => document.getElementById('undo-text').textContent === 'Added 1 row from costs.csv.');
  await page.click('#undo-button');
  await page.locator('#undo-bar.visible').waitFor({ state: 'hidden' });
  await choose();
  await page.waitForFunction(() => document.getElementById('status-pill').textContent.startsWith('Nothing was added: costs.csv'));
  assert.equal(await page.locator('#undo-bar.visible').count(), 0, 'nothing to undo');
  assert.equal(await page.evaluate(() => '__added' in state), false);
});

test('a binary file goes as a data URL; an empty answer leaves the state', async () => {
  const { page, stub } = await open({ loadData: () => sample(), ingestDrop: () => null });
  await loaded(page);
  await page.setInputFiles('#file-input', { name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.from([0x25, 0x50, 0x44, 0x46]) });
  await page.waitForFunction(() => document.getElementById('undo-text').textContent === 'Imported scan.pdf.');
  await page.waitForFunction(() => document.getElementById('status-pill').textContent === 'Saved');
  const ingest = stub.calls.find((c) => c.method === 'ingestDrop');
  assert.deepEqual(ingest.args, ['scan.pdf', 'data:application/pdf;base64,JVBERg==']);
  assert.equal((await cards(page)).count, '4');
});

test('a file that could not be read is not imported, and the pill says why', async () => {
  const { page, stub } = await open({
    loadData: () => sample(),
    ingestDrop: () => { throw new Error('Pictures need the picture reader tesseract, which is not set up on this computer.'); },
  });
  await loaded(page);
  const before = await tableRows(page);
  await page.setInputFiles('#file-input', { name: 'receipt.png', mimeType: 'image/png', buffer: Buffer.from([0x89, 0x50, 0x4e, 0x47]) });
  await page.waitForFunction(() => document.getElementById('status-pill').textContent.startsWith('Not imported: '));
  assert.match(await page.textContent('#status-pill'), /Pictures need the picture reader tesseract/);
  assert.ok(stub.calls.some((c) => c.method === 'ingestDrop'));
  assert.deepEqual(await tableRows(page), before);
  assert.equal(await page.locator('#undo-bar.visible').count(), 0, 'nothing to undo');
});

test('a state from elsewhere replaces the page state and marks the pill', async () => {
  const { page, stub } = await open({ loadData: () => sample() });
  await loaded(page);
  await stub.emitState({ project_name: 'Elsewhere', subtitle: 'New line', budget_total: 5, expenses: [] });
  assert.equal(await page.textContent('#status-pill'), 'Updated just now');
  assert.equal(await page.textContent('#project-title'), 'Elsewhere');
  assert.equal(await page.textContent('#project-subtitle'), 'New line');
  assert.equal((await cards(page)).count, '0');
});

test('a load that is not an object leaves the static page as it was', async () => {
  const { page, stub } = await open({ loadData: () => [1, 2] });
  await waitForCall(stub, 'loadData');
  await stub.settled();
  assert.deepEqual(stub.calls.map((c) => c.method), ['loadData']);
  assert.equal(await page.textContent('#card-budget'), '$45,000.00');
  assert.equal(await page.locator('#item-rows tr').count(), 0);
});

test('the CSV quotes every text, doubles quotes and defuses formulas', async () => {
  const state = {
    project_name: 'Home renovation & receipts', budget_total: 0,
    expenses: [
      { date: '2026-01-02', vendor: 'Say "hi", ok', category: 'A,B', amount: 12.5, notes: 'line\nbreak' },
      { date: '=1+1', vendor: '=HYPERLINK("http://x")', category: '+cmd', amount: -5, notes: '@SUM(A1)' },
      { vendor: '-2', category: '\tTab', notes: '\rCR', cost: 3 },
    ],
  };
  const { page } = await open({ loadData: () => state });
  await loaded(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-button')]);
  assert.equal(download.suggestedFilename(), 'home_renovation_receipts.csv');
  const text = readFileSync(await download.path(), 'utf8');
  assert.equal(text, [
    'Date,Item / Supplier,Category,Amount,Notes',
    '"2026-01-02","Say ""hi"", ok","A,B",12.5,"line\nbreak"',
    '"\'=1+1","\'=HYPERLINK(""http://x"")","\'+cmd",-5,"\'@SUM(A1)"',
    '"","\'-2","\'\tTab",3,"\'\rCR"',
  ].join('\n'));
  assert.equal(await page.evaluate(() => { state.project_name = ''; return csvFileName(); }), 'tracker.csv');
});

test('a title that holds a script end tag shows as typed and breaks nothing', async () => {
  const title = readFixtureJson('hostile-title.json');
  const { page } = await open({ loadData: () => null }, 'renovation-hostile.html');
  assert.equal(await page.title(), title);
  assert.equal(await page.textContent('#project-title'), title);
  assert.equal(await page.evaluate(() => state.project_name), title);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await page.locator('#project-title b').count(), 0);
  // The script still runs: rendering with an empty name falls back to the title.
  await page.evaluate(() => { state.project_name = ''; render(); });
  assert.equal(await page.textContent('#project-title'), title);
  assert.deepEqual(page.pageErrors, []);
});

test('markup in a row shows as text', async () => {
  const state = { budget_total: 0, expenses: [{ id: '"><img src=x onerror=window.pwned=1>', vendor: '<img src=x onerror=window.pwned=1>', category: '<i>c</i>', notes: '<b>n</b>', amount: 1 }] };
  const { page, stub } = await open({ loadData: () => state });
  await loaded(page);
  assert.deepEqual((await tableRows(page))[0].slice(1, 4), ['<img src=x onerror=window.pwned=1>', '<i>c</i>', '<b>n</b>']);
  assert.equal(await page.locator('#item-rows img, #item-rows b, #item-rows i, #category-bars i').count(), 0);
  await page.locator('#item-rows button').click();
  assert.deepEqual((await saved(stub, 1)).expenses, []);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
});

test('without AppAPI the page works on its own state in memory', async () => {
  const { page } = await open({}, 'renovation.html', { api: false });
  assert.equal(await page.textContent('#card-budget'), '$45,000.00');
  await page.fill('#new-vendor', 'Offline');
  await page.fill('#new-amount', '20');
  await page.click('#add-button');
  assert.deepEqual((await tableRows(page)).map((r) => r[1]), ['Offline']);
  assert.equal((await cards(page)).third, '$44,980.00');
  assert.deepEqual(page.pageErrors, []);
});
