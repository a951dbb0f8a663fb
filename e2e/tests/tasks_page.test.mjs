// Tasks against the real program commands: the built page in headless
// Chromium, the development bridge (the real dispatcher over a real
// application state) and the stand-in model server answering the planning,
// the plan check and the step's settings by their schemas. A goal goes from
// the Tasks page to a finished run that adds a row to a tool, and a tool's
// task button runs its own task and shows the new row. Each scenario keeps a
// screenshot.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, saveScreenshot, startDevBridge } from '../lib/dev_bridge.mjs';
import { startFakeLlama } from '../lib/fake_llama.mjs';

const chromium = useBrowser();
const GOAL = 'Add a $120 call-out fee from Sparky & Co to Call-outs';
let bridge;
let llama;
let appId;

// The rules the stand-in answers the three model jobs of a task by.
function taskScript(toolId) {
  const plan = {
    approach: 'Add the fee as a row.', can_do: true, reason: '',
    steps: [{ connector_id: 'app.mutate_state', depends_on: [], raw_intent: 'Add the call-out fee to Call-outs', summary: 'Add the fee to Call-outs' }],
  };
  const review = { missing: 'nothing', missing_what: '', out_of_order_step: 'none', wrong_use_step: 'none' };
  const settings = { app_id: toolId, record: { vendor: 'Sparky & Co', amount: 120, category: 'Call-out', date: '2025-03-04', notes: 'Call-out fee' } };
  const rule = (name, answer) => ({ name, when: { schema: name }, answer: { content: JSON.stringify(answer) } });
  return { rules: [rule('plan_blueprint', plan), rule('superintendent_verdict', review), rule('tool_call', settings)] };
}

before(async () => {
  bridge = await startDevBridge({ examples: false });
  const button = { ...part('w_run', 'action.button', 'Fees', 'last_action_run', { col: 1, row: 1, col_span: 4, row_span: 1 }, { buttonLabel: 'Add the fee' }), note: GOAL };
  const grid = part('w_rows', 'data.grid', 'Call-outs', 'expenses', { col: 1, row: 2, col_span: 12, row_span: 3 },
    { columns: ['vendor', 'amount', 'category', 'date', 'notes'] });
  appId = await makeToolThrough(bridge, 'Call-outs', [button, grid], { expenses: [] });
  llama = await startFakeLlama(taskScript(appId));
});
after(async () => {
  await bridge?.close();
  await llama?.close();
});

const useModel = () => bridge.invoke('update_engine_settings', { llamaServerUrl: llama.url, forceFallback: false });
const rowsOf = async () => (await bridge.invoke('load_mini_app_data', { appId })).expenses;

test('a goal from the Tasks page is planned, checked, approved and run', async () => {
  const page = await chromium.newPage();
  // The page on another loopback name than the bridge, as the desktop window is on its own
  // scheme: the event stream is opened only to a server other than the page's own origin.
  const frames = [];
  page.on('websocket', (ws) => ws.on('framereceived', (frame) => frames.push(String(frame.payload))));
  await page.goto(bridge.pageUrl({ view: 'tasks' }).replace('127.0.0.1', 'localhost'));
  await page.getByRole('heading', { name: 'Run a task' }).waitFor();
  await page.getByRole('button', { name: 'Add every invoice in my Downloads folder to Call-outs' }).waitFor();
  await page.getByRole('button', { name: 'Show the steps' }).click();
  await page.getByText('Describe the task first.').waitFor();

  // Without a model, planning says so, and the goal stays.
  const box = page.getByLabel('What should Quorvel do?');
  await box.fill(GOAL);
  await box.press('Control+Enter');
  await page.getByRole('heading', { name: 'Quorvel can’t do this yet' }).waitFor();
  await page.getByText('Planning a task needs the on-device model. Install or start it in Settings, then try again.').waitFor();
  await page.getByRole('button', { name: 'Change the task' }).click();
  assert.equal(await box.inputValue(), GOAL);

  await useModel();
  await page.getByRole('button', { name: 'Show the steps' }).click();
  await page.getByRole('heading', { name: 'These are the steps' }).waitFor();
  await page.getByText('Add the fee to Call-outs').waitFor();
  await page.locator('.runner-step-uses', { hasText: 'Your tools' }).waitFor();
  assert.equal(await page.locator('.runner-allow').count(), 0);
  await saveScreenshot(page, 'tasks-review');

  // The page waits for its socket only so long before it runs the task; on a
  // busy machine the socket can open later than that. The run is held until
  // an event published now has reached the page, so that the run's own events
  // are sure to find the socket open.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/invoke/approve_and_execute_program', async (route) => { await held; await route.continue(); });
  const socketMade = page.waitForEvent('websocket');
  await page.getByRole('button', { name: 'Run task' }).click();
  await socketMade;
  await eventually(async () => {
    if (frames.length === 0) await bridge.invoke('save_mini_app_data', { appId, data: { expenses: [] } });
    return frames.length;
  }, (heard) => heard > 0);
  release();
  await page.getByRole('heading', { name: 'Done: added 1 row.' }).waitFor();
  await page.getByText('Added Sparky & Co, $120.00 to Call-outs.').waitFor();
  await saveScreenshot(page, 'tasks-done');

  const rows = await rowsOf();
  assert.equal(rows.length, 1);
  assert.equal(rows[0].vendor, 'Sparky & Co');
  // The page followed the run's own progress events. The browser may hand
  // over a frame a little after the page has drawn what followed it.
  const stepEvents = () => frames.map((f) => { try { return JSON.parse(f); } catch { return null; } })
    .filter((e) => e?.event_type === 'StepExecuting');
  const executing = await eventually(async () => stepEvents(), (events) => events.length > 0);
  assert.equal(executing.length, 1);
  assert.equal(executing[0].payload.summary, 'Add the fee to Call-outs');
  assert.match(executing[0].payload.program_id, /^prog-[0-9a-f]{8}$/);

  await page.getByRole('button', { name: 'Open Call-outs' }).click();
  await page.locator('.editor').first().waitFor();
  noPageErrors(page);
});

test('a task button in a tool runs its task and the tool shows the new row', async () => {
  await useModel();
  const before = (await rowsOf()).length;
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId, mode: 'committed' }));
  const grid = page.locator('.part-card[data-kind="data.grid"]');
  await grid.waitFor();
  const shown = () => grid.locator('tbody tr[data-row]').count();
  const already = await shown();
  assert.equal(already, before);

  await page.getByRole('button', { name: 'Add the fee' }).click();
  // The part's note is the goal, planned at once.
  const dialog = page.getByRole('dialog', { name: 'Run a task' });
  await dialog.getByRole('heading', { name: 'These are the steps' }).waitFor();
  await dialog.getByText(GOAL).waitFor();
  await dialog.getByRole('button', { name: 'Run task' }).click();
  await dialog.getByRole('heading', { name: 'Done: added 1 row.' }).waitFor();

  await eventually(shown, (n) => n === already + 1);
  assert.equal((await rowsOf()).length, before + 1);
  await saveScreenshot(page, 'tasks-from-button');
  // "Open Call-outs" in the dialog: the tool is open already, so the dialog closes.
  await dialog.getByRole('button', { name: 'Open Call-outs' }).click();
  assert.equal(await page.getByRole('dialog', { name: 'Run a task' }).count(), 0);
  noPageErrors(page);
});

test('steps that only give example answers are marked before the run and say what was not done after it', async () => {
  const plan = {
    approach: 'Put the call in the calendar.', can_do: true, reason: '',
    steps: [{ connector_id: 'calendar.schedule_event', depends_on: [], raw_intent: 'Book a call with the tiler', summary: 'Book a call with the tiler' }],
  };
  const review = { missing: 'nothing', missing_what: '', out_of_order_step: 'none', wrong_use_step: 'none' };
  const settings = { attendee_email: '', title: 'Call with the tiler', slot: '2025-03-04 10:00' };
  const rule = (name, answer) => ({ name, when: { schema: name }, answer: { content: JSON.stringify(answer) } });
  const calendarLlama = await startFakeLlama({ rules: [rule('plan_blueprint', plan), rule('superintendent_verdict', review), rule('tool_call', settings)] });
  try {
    await bridge.invoke('update_engine_settings', { llamaServerUrl: calendarLlama.url, forceFallback: false });
    const page = await chromium.newPage();
    await page.goto(bridge.pageUrl({ view: 'tasks' }));
    // The page opens on the last task's result (the tool button's, above).
    await page.getByRole('heading', { name: 'Done: added 1 row.' }).waitFor();
    await page.getByRole('button', { name: 'Run another task' }).click();
    const box = page.getByLabel('What should Quorvel do?');
    await box.fill('Book a call with the tiler on Tuesday at 10');
    await page.getByRole('button', { name: 'Show the steps' }).click();
    await page.getByRole('heading', { name: 'These are the steps' }).waitFor();
    const step = page.locator('.runner-step', { hasText: 'Book a call with the tiler' });
    await step.locator('.runner-step-example', { hasText: 'Example answer: nothing will be booked.' }).waitFor();
    await saveScreenshot(page, 'tasks-example-review');

    await page.getByRole('button', { name: 'Run task' }).click();
    await page.getByRole('heading', { name: 'Finished with example answers only: nothing was done.' }).waitFor();
    await page.locator('.runner-lines li', { hasText: 'Example answer: nothing was booked.' }).waitFor();
    assert.equal(await page.getByText(/Added “Call with the tiler” to the calendar/).count(), 0);
    await saveScreenshot(page, 'tasks-example-done');
    noPageErrors(page);
  } finally {
    await calendarLlama.close();
    await useModel();
  }
});
