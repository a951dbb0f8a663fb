// A task while it runs and after, through the Tasks page in headless
// Chromium, the development bridge and the stand-in model server answering
// as a capable model: three invoices in a sandboxed Downloads folder, each
// read and added to a tool; the page left and come back to while the run
// goes on, Stop pressed part way, the rows added before it kept and the
// result shown again on the next visit; and a plan the check refuses, shown
// with what is wrong and no way to run it.

import assert from 'node:assert/strict';
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { makeToolThrough, noPageErrors, part, rowsOf, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';
import { startFakeLlama } from '../lib/fake_llama.mjs';

const chromium = useBrowser();
const GOAL = 'every Monday, add the invoices in my Downloads folder to my Home renovation tool';
let bridge;
let appId;
const servers = [];

const step = (connector_id, depends_on, summary) => ({ connector_id, depends_on, raw_intent: summary, summary });
const review = { missing: 'nothing', missing_what: '', out_of_order_step: 'none', wrong_use_step: 'none' };
const rule = (name, when, answers) => ({ name, when, answers: answers.map((a) => ({ content: JSON.stringify(a) })) });

// The model's answers for a plan of these steps.
async function model(steps) {
  const plan = { approach: 'As planned.', can_do: true, reason: '', steps };
  const fill = (connector, answers) => rule(connector, { schema: 'tool_call', user: `Connector: ${connector}\n` }, answers);
  const row = (amount) => ({ app_id: appId, record: { vendor: '$_OUTPUT_3.vendor', amount, category: '$_OUTPUT_3.category', date: '$_OUTPUT_3.date', notes: 'Invoice' } });
  const llama = await startFakeLlama({
    rules: [
      rule('plan', { schema: 'plan_blueprint' }, [plan]),
      rule('review', { schema: 'superintendent_verdict' }, [review]),
      fill('fs.scan_directory', [{ directory: 'Downloads', only_files_with_amounts: true, pattern: '*' }]),
      fill('doc.extract_invoice', [{ currency: 'AUD', source_file: '$_OUTPUT_2.item' }]),
      fill('app.mutate_state', [row(1200), row(450.5), row(3745)]),
    ],
  });
  servers.push(llama);
  await bridge.invoke('update_engine_settings', { llamaServerUrl: llama.url, forceFallback: false });
}

before(async () => {
  bridge = await startDevBridge({ examples: false });
  // The bridge's own sandboxed home folder.
  const downloads = path.join(bridge.data, 'home', 'Downloads');
  mkdirSync(downloads, { recursive: true });
  const invoices = [
    ['rapid-flow.txt', 'Rapid Flow Plumbing Pty Ltd\nTotal $1,200.00\n'],
    ['sparky.txt', 'Sparky & Co Electrical\nTotal $450.50\n'],
    ['tiles.txt', 'Tile World\nAmount due $3,745.00\n'],
  ];
  const now = Date.now() / 1000;
  invoices.forEach(([name, text], i) => {
    writeFileSync(path.join(downloads, name), text);
    utimesSync(path.join(downloads, name), now - 60 * (i + 1), now - 60 * (i + 1));
  });
  const grid = part('w_rows', 'data.grid', 'Costs', 'expenses', { col: 1, row: 1, col_span: 12, row_span: 3 },
    { columns: ['vendor', 'amount', 'category', 'date', 'notes'] });
  appId = await makeToolThrough(bridge, 'Home renovation', [grid], { expenses: [] });
});
after(async () => {
  await bridge?.close();
  for (const llama of servers) await llama.close();
});

// The page on another loopback name than the bridge, as the desktop window is on its own
// scheme: the event stream is opened only to a server other than the page's own origin.
const tasksUrl = () => bridge.pageUrl({ view: 'tasks' }).replace('127.0.0.1', 'localhost');

async function goToTasksAgain(page) {
  await page.getByRole('navigation', { name: 'Pages' }).getByRole('button', { name: 'Tools' }).click();
  await page.getByRole('heading', { name: 'Run a task' }).waitFor({ state: 'detached' });
  await page.getByRole('navigation', { name: 'Pages' }).getByRole('button', { name: 'Tasks' }).click();
  await page.getByRole('heading', { name: 'Run a task' }).waitFor();
}

test('Stop part way keeps the rows added before it, also after leaving the page and coming back', async () => {
  await model([
    step('fs.scan_directory', [], 'Look in Downloads for invoices.'),
    step('core.loop_items', [1], 'Go through each invoice.'),
    step('doc.extract_invoice', [2], 'Read the invoice.'),
    step('app.mutate_state', [3], 'Add it to Home renovation.'),
  ]);
  const page = await chromium.newPage();
  await page.goto(tasksUrl());
  await page.getByLabel('What should Quorvel do?').fill(GOAL);
  await page.getByRole('button', { name: 'Show the steps' }).click();
  await page.getByRole('heading', { name: 'These are the steps' }).waitFor();
  const schedule = 'Quorvel does not repeat tasks: this runs once each time you press Run task, not “every Monday”, and Quorvel forgets the task when it closes.';
  await page.getByText(schedule).waitFor();

  // The fill of the third invoice's reading waits: scan, then two invoices read and added.
  await bridge.holdSteps(5);
  await page.getByRole('button', { name: 'Run task' }).click();
  await page.getByRole('status').filter({ hasText: 'Item 3 of 3: Read the invoice.' }).waitFor();
  assert.equal((await rowsOf(bridge, appId, 'expenses')).length, 2);

  // Left while it runs: coming back shows the run going on, with Stop.
  await goToTasksAgain(page);
  await page.getByRole('heading', { name: 'Running…' }).waitFor();
  await page.getByRole('status').filter({ hasText: 'Item 3 of 3: Read the invoice.' }).waitFor();
  await saveScreenshot(page, 'tasks-running-again');
  // The held step goes on once Stop is pressed; no later step runs.
  await page.getByRole('button', { name: 'Stop' }).click();

  await page.getByRole('heading', { name: 'Stopped after it added 2 rows.' }).waitFor();
  await page.getByText('Stopped when you pressed Stop: what was done before stays, and the rest did not run.').waitFor();
  await page.getByText('1 item was not done.').waitFor();
  await page.getByText(schedule).waitFor();
  await saveScreenshot(page, 'tasks-stopped');
  const rows = await rowsOf(bridge, appId, 'expenses');
  assert.deepEqual(rows.map((r) => r.vendor).sort(), ['Rapid Flow Plumbing Pty Ltd', 'Sparky & Co Electrical']);
  await bridge.holdSteps(null);

  // The result is there on the next visit, until the person moves on.
  await goToTasksAgain(page);
  await page.getByRole('heading', { name: 'Stopped after it added 2 rows.' }).waitFor();
  await page.getByRole('button', { name: 'Run another task' }).click();
  await goToTasksAgain(page);
  assert.equal(await page.getByLabel('What should Quorvel do?').inputValue(), '');
  assert.equal(await page.getByRole('heading', { name: /Stopped/ }).count(), 0);
  noPageErrors(page);
});

test('a plan whose steps use what no earlier step finds is shown with what is wrong and cannot be run', async () => {
  await model([
    step('doc.extract_invoice', [2], 'Read the newest invoice.'),
    step('fs.scan_directory', [], 'Look in Downloads.'),
    step('app.mutate_state', [1], 'Add it to Home renovation.'),
  ]);
  const page = await chromium.newPage();
  await page.goto(tasksUrl());
  // A new page opens on the last task's result, the stopped one above.
  await page.getByRole('heading', { name: 'Stopped after it added 2 rows.' }).waitFor();
  await page.getByRole('button', { name: 'Run another task' }).click();
  await page.getByLabel('What should Quorvel do?').fill('Add the newest invoice in my Downloads folder to Home renovation');
  await page.getByRole('button', { name: 'Show the steps' }).click();
  await page.getByRole('heading', { name: 'Quorvel can’t run these steps' }).waitFor();
  await page.getByRole('alert').filter({ hasText: 'Step 1 uses what step 2 finds, but step 2 runs after it.' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Run task' }).isDisabled(), true);
  await saveScreenshot(page, 'tasks-refused');
  await page.getByRole('button', { name: 'Change the task' }).click();
  await page.getByRole('button', { name: 'Show the steps' }).waitFor();
  noPageErrors(page);
});
