// The task runner's decisions: examples, cleaned errors, what a plan leads
// to, the allow boxes and sample note, progress events, and the summary of a
// run.

import test from 'node:test';
import assert from 'node:assert/strict';
import { ipcUnavailableText } from '../src/client/commands.js';
import {
  allowGroups, cleanRunnerError, exampleAnswer, examplesFor, examplesForTools, exampleName, planOutcome, runSummary, sampleNote, sendsPhrase,
  stepFromEvent,
} from '../src/pages/tasks/runner_logic.js';
import { setPageLocale } from '../src/core/values.js';

setPageLocale('en-AU');

test('the examples name the first tool by its whole title', () => {
  const cases = [
    ['Home renovation & receipts', 'Home renovation & receipts'],
    ['Bills AND receipts', 'Bills AND receipts'],
    ['Sand and gravel', 'Sand and gravel'],
    ['& more', '& more'],
    ['  Weekend away  ', 'Weekend away'],
  ];
  for (const [title, name] of cases) assert.equal(exampleName(title), name, title);
  assert.deepEqual(examplesFor('Home renovation & receipts'), [
    'Add every invoice in my Downloads folder to Home renovation & receipts',
    'Add the newest quote in Documents to Home renovation & receipts',
    'Add a $120 call-out fee from Sparky & Co to Home renovation & receipts',
  ]);
});

test('the examples name a tool they fit: invoices for one that keeps costs, files for any other', () => {
  const grid = (binding_key, props) => ({ widgets: [{ widget_type: 'data.grid', binding_key, props }] });
  const reading = { title: 'Reading log', blueprint: grid('books', { columns: ['title', 'author', 'pages'], number_columns: ['pages'] }) };
  const trip = { title: 'Weekend away', blueprint: grid('activities', { columns: ['day', 'place'] }) };
  const cases = [
    [[reading, { title: 'Home renovation', blueprint: grid('expenses', {}) }], 'Add every invoice in my Downloads folder to Home renovation'],
    [[reading, { title: 'Jobs', blueprint: grid('jobs', { columns: ['job', 'hours', 'cost'] }) }], 'Add every invoice in my Downloads folder to Jobs'],
    [[reading, { title: 'Club', blueprint: grid('members', { columns: ['name', 'dues'], money_columns: ['dues'] }) }], 'Add every invoice in my Downloads folder to Club'],
    [[reading, trip], 'Add a row to Reading log for every file in my Documents folder'],
    [[{ title: 'Odd', blueprint: null }], 'Add a row to Odd for every file in my Documents folder'],
  ];
  for (const [tools, first] of cases) assert.equal(examplesForTools(tools)[0], first, tools.map((t) => t.title).join());
  assert.deepEqual(examplesForTools([reading]), [
    'Add a row to Reading log for every file in my Documents folder', 'Add the newest file in my Downloads folder to Reading log']);
  assert.deepEqual(examplesForTools([]), []);
});

test('cleaning an error text', () => {
  const cases = [
    ['Error: Connector error (fs.scan_directory): The folder is gone.', 'The folder is gone.'],
    ['validation error:   The goal is empty. ', 'The goal is empty.'],
    ['Media pipeline error: no whisper', 'no whisper'],
    ['Process error: cannot start the reader', 'cannot start the reader'],
    ['Manifest approval error: not approved', 'not approved'],
    ['Not found: program p1', 'program p1'],
    ['Storage error: Not found: x', 'x'],
    ['Not found: Storage error: x', 'Storage error: x'],
    ['', 'The task stopped and gave no reason.'],
    ['Error:  ', 'The task stopped and gave no reason.'],
  ];
  for (const [text, want] of cases) assert.equal(cleanRunnerError(new Error(text)), want, text);
  assert.equal(cleanRunnerError('Sync error: offline'), 'offline');
  assert.equal(cleanRunnerError(new Error(ipcUnavailableText('create_program_blueprint'))),
    'Tasks run in the Quorvel app. This page is a preview of how it looks.');
});

test('what a plan leads to', () => {
  assert.deepEqual(planOutcome({ steps: [{ step_index: 1 }], status: 'AwaitingManifestApproval', superintendent: { warnings_or_errors: ['Worth a look.'] } }),
    { state: 'review', faults: [] });
  // Steps the check refused are shown with what is wrong, never to be run.
  assert.deepEqual(planOutcome({ steps: [{ step_index: 1 }], status: { Failed: { reason: 'Step 1 uses what step 2 finds, but step 2 runs after it.; Odd.' } },
    superintendent: { warnings_or_errors: ['Step 1 uses what step 2 finds, but step 2 runs after it.', ' Odd. '] } }),
  { state: 'review', faults: ['Step 1 uses what step 2 finds, but step 2 runs after it.', 'Odd.'] });
  assert.deepEqual(planOutcome({ steps: [{ step_index: 1 }], status: { Failed: { reason: 'Refused.' } } }), { state: 'review', faults: ['Refused.'] });
  assert.deepEqual(planOutcome({ steps: [], status: { Failed: { reason: 'No connector reads mail.' } }, superintendent: { warnings_or_errors: ['w'] } }),
    { state: 'cannot', reason: 'No connector reads mail.' });
  assert.deepEqual(planOutcome({ steps: [], status: 'Draft', superintendent: { warnings_or_errors: ['One.', 'Two.'] } }), { state: 'cannot', reason: 'One. Two.' });
  assert.deepEqual(planOutcome({ steps: [] }), { state: 'cannot', reason: 'Nothing connected can do this.' });
  assert.deepEqual(planOutcome(null), { state: 'cannot', reason: 'Nothing connected can do this.' });
});

const summary = (id, over = {}) => ({ summary: { connector_id: id, display_name: id.toUpperCase(), description: `${id} does things`, sample_only: false, outside: null, ...over } });
const byId = (...connectors) => new Map(connectors.map((c) => [c.summary.connector_id, c]));

test('the phrase of what a connector sends', () => {
  const cases = [['your search words', 'your search words'], ['query, page', 'the query and the page'], ['query', 'the query'],
    ['', 'what each step needs'], [' , ', 'what each step needs'], [undefined, 'what each step needs'], ['a, b, c', 'the a, the b and the c']];
  for (const [sends, want] of cases) assert.equal(sendsPhrase(sends), want, String(sends));
});

test('allow boxes: one per connection not yet allowed, in order of first use', () => {
  const weather = summary('web.weather', { outside: { connection_id: 'weather', connection_name: 'Weather service', host: 'api.weather.example', access: 'read', does: 'Reads the forecast.', sends: 'place, date', allowed: false, allowed_level: 'none' } });
  const post = summary('web.post', { outside: { connection_id: 'board', connection_name: '', host: 'board.example', access: 'change', does: 'Posts a note.', sends: 'your note', allowed: false, allowed_level: 'read', sign_in: { label: 'board key', have: false } } });
  const read = summary('web.read', { outside: { connection_id: 'board', host: 'board.example', access: 'read', description: 'x', sends: '', allowed: false } });
  const allowed = summary('web.ok', { outside: { connection_id: 'ok', host: 'ok.example', access: 'read', allowed: true } });
  const plan = { steps: [{ connector_id: 'web.read' }, { connector_id: 'web.weather' }, { connector_id: 'web.post' }, { connector_id: 'web.ok' }, { connector_id: 'fs.scan_directory' }] };
  const groups = allowGroups(plan, byId(weather, post, read, allowed, summary('fs.scan_directory')));
  assert.deepEqual(groups.map((g) => [g.connectionId, g.name, g.level]), [['board', 'WEB.READ', 'change'], ['weather', 'Weather service', 'read']]);
  assert.deepEqual(groups[0].lines, [
    'Allow WEB.READ to read and make changes at board.example.',
    'This task uses it for the first time.',
    'In this task it does this: web.read does things Posts a note.',
    'It sends your note.',
    'You can change how far it may go in Settings.',
  ]);
  assert.equal(groups[0].needsSignIn, '');
  assert.deepEqual(groups[1].lines.slice(0, 4), ['Allow Weather service to read at api.weather.example.', 'This task uses it for the first time.',
    'In this task it does this: Reads the forecast.', 'It sends the place and the date.']);
  // A connection that may only read, used now to change things, with a sign-in not entered.
  const only = allowGroups({ steps: [{ connector_id: 'web.post' }] }, byId(post))[0];
  assert.equal(only.lines[1], 'So far it may only read there.');
  assert.equal(only.needsSignIn, 'It also needs your board key. Enter it in Settings, under Connections, then run the task.');
  assert.equal(only.name, 'WEB.POST');
  assert.deepEqual(allowGroups({ steps: [{ connector_id: 'web.unknown' }] }, byId()), []);
});

test('the sample note names connectors that answer with example data', () => {
  const a = summary('fs.scan_directory', { display_name: 'Local Folder', sample_only: true });
  const b = summary('doc.extract_invoice', { display_name: 'Invoice Reader', sample_only: true });
  const c = summary('mail.search_messages', { display_name: 'Inbox', sample_only: true });
  const plain = summary('app.mutate_state');
  const steps = (...ids) => ({ steps: ids.map((id) => ({ connector_id: id })) });
  assert.equal(sampleNote(steps('app.mutate_state'), byId(plain)), '');
  assert.equal(sampleNote(steps('fs.scan_directory', 'fs.scan_directory', 'app.mutate_state'), byId(a, plain)),
    'Local Folder is not connected to an account yet, so it returns example data.');
  assert.equal(sampleNote(steps('fs.scan_directory', 'doc.extract_invoice', 'mail.search_messages'), byId(a, b, c)),
    'Local Folder, Invoice Reader and Inbox are not connected to an account yet, so they return example data.');
});

test('step progress follows this program\'s StepExecuting events only', () => {
  const ev = (payload, type = 'StepExecuting') => ({ event_type: type, payload });
  assert.deepEqual(stepFromEvent(ev({ program_id: 'p1', step_index: 3, summary: 'Reading invoices' }), 'p1', 1), { step: 3, note: 'Reading invoices' });
  assert.deepEqual(stepFromEvent(ev({ program_id: 'p1', step_index: 0, summary: 'x' }), 'p1', 2), { step: 2, note: 'x' });
  assert.deepEqual(stepFromEvent(ev({ program_id: 'p1', step_index: '4' }), 'p1', 2), { step: 2, note: '' });
  assert.equal(stepFromEvent(ev({ program_id: 'p2', step_index: 3 }), 'p1', 1), null);
  assert.equal(stepFromEvent(ev({ app_id: 'p1', done: 1 }, 'BuildProgress'), 'p1', 1), null);
  assert.equal(stepFromEvent(null, 'p1', 1), null);
});

test('the summary of a run', () => {
  const trace = (connector_id, step_output, note = '') => ({ connector_id, note, step_output });
  const run = {
    traces: [
      trace('fs.scan_directory', { example_data: true, files: 3 }),
      trace('app.mutate_state', { mutated: true, tool: 'Renovation', app_id: 'app-r', appended_record: { id: 'r1', vendor: 'Tile Depot', amount: 1234.5, date: '2026-03-02' } }),
      trace('app.mutate_state', { mutated: true, tool: 'Renovation', app_id: 'app-r', appended_record: { id: 'r2', date: '2026-03-02', item: 'Grout', qty: 2, paid_by: 'Ann', note: null, meta: { a: 1 } } }),
      trace('app.mutate_state', { mutated: true, app_id: '', appended_record: { date: '12/3/26', amount: 0 } }),
      trace('calendar.schedule_event', { status: 'confirmed', title: 'Tiler visit', slot: 'Tuesday 9:00' }),
      trace('calendar.schedule_event', { status: 'tentative', title: 'No' }),
      trace('audio.denoise_local', { clean_file_path: '/home/ann/notes/clean-1.wav' }),
      trace('mail.search_messages', { subject: 'Quote', sender_name: 'Sparky & Co' }),
      trace('core.conditional_branch', { condition_passed: false, left: '5', operator: 'greater_than', right: '10' }, 'Item 2 of 4: skipped'),
      trace('web.weather', { from: 'Weather service', data: { temp_max: 21, rain: true, where: { a: 1 } } }),
      trace('web.words', { from: 'Dictionary', data: ['a', 'b'] }),
      trace('doc.extract_invoice', { error: 'Connector error (doc.extract_invoice): The file is not a PDF.' }),
    ],
    final_output: { items: 4, not_processed: 3 },
  };
  const s = runSummary(run);
  assert.equal(s.headline, 'Done: added 3 rows and added 1 calendar event. Some steps gave example answers only.');
  assert.deepEqual(s.lines, [
    'Added Tile Depot, $1,234.50 to Renovation.',
    'Added Grout to Renovation: date 2026-03-02, qty 2, paid by Ann.',
    'Added a row to your tool.',
    'Added “Tiler visit” to the calendar for Tuesday 9:00.',
    'Cleaned the recording: clean-1.wav.',
    'Found an email from Sparky & Co: “Quote”.',
    'Item 2 of 4: left out, because 5 is not greater than 10.',
    'From Weather service: temp max 21, rain true.',
    'From Dictionary: ["a","b"].',
  ]);
  assert.deepEqual(s.problems, ['The file is not a PDF.', '3 more files were not looked at. A task handles 25 at a time.']);
  assert.equal(s.usedExample, true);
  assert.deepEqual(s.changed, [{ appId: 'app-r', title: 'Renovation' }]);

  const headline = (final_output, traces = []) => runSummary({ traces, final_output }).headline;
  assert.equal(headline({ stopped_at_step: 2 }), 'Nothing was changed: the condition was not met.');
  assert.equal(headline({ items: 0 }), 'Nothing was added.');
  // A run stopped with Stop says what it added before and what it left.
  const reason = 'Stopped when you pressed Stop: what was done before stays, and the rest did not run.';
  const added = trace('app.mutate_state', { mutated: true, tool: 'Jobs', appended_record: { vendor: 'Dana', amount: 5 } });
  const stopped = runSummary({ traces: [added, added], final_output: { items: 3, completed: 2, not_done: 1, stopped: true, reason },
    blueprint: { status: { Failed: { reason: 'Stopped before it finished.' } } } });
  assert.deepEqual([stopped.headline, stopped.lines.slice(2)], ['Stopped after it added 2 rows.', [reason, '1 item was not done.']]);
  assert.equal(headline({ stopped: true, not_run_from_step: 1, reason }), 'Stopped before anything was added.');
  // A run whose every item failed is stored as failed, and says so.
  assert.equal(runSummary({ blueprint: { status: { Failed: { reason: 'None of the 2 items could be done.' } } }, traces: [],
    final_output: { items: 2, failed: 2 } }).headline, 'Nothing was added. None of the 2 items could be done.');
  const empty = runSummary({ traces: [], final_output: { items: 0, reason: 'Step 2 had nothing to go through, so nothing was done.' } });
  assert.deepEqual([empty.headline, empty.lines], ['Nothing was added.', ['Step 2 had nothing to go through, so nothing was done.']]);
  assert.equal(headline({}), 'Done.');
  assert.equal(headline({}, [trace('app.mutate_state', { mutated: true, appended_record: {} })]), 'Done: added 1 row.');
  assert.deepEqual(runSummary({ traces: [], final_output: { not_processed: 1 } }).problems, ['1 more file was not looked at. A task handles 25 at a time.']);
  assert.deepEqual(runSummary(null), { headline: 'Done.', lines: [], problems: [], usedExample: false, changed: [] });
});

test('a run over a folder of invoices names what it left out and says each row in its own currency', () => {
  const trace = (connector_id, step_output, note = '') => ({ connector_id, note, step_output });
  const added = (record) => trace('app.mutate_state', { mutated: true, tool: 'Renovation', app_id: 'reno', appended_record: { id: 'r', ...record } });
  const same = 'Item 2 of 5: harbour-timber-2041.txt is the same as harbour-timber-2041 (1).txt, which was added before, so it was not added again.';
  const s = runSummary({
    traces: [
      trace('fs.scan_directory', { files: ['a'], left_out_files: ['shopping-list.txt'], left_out_without_amounts: 1 }),
      added({ vendor: 'Harbour Timber Pty Ltd', amount: 1250 }),
      trace('app.mutate_state', { mutated: false, already_added: true }, same),
      added({ vendor: 'Atelier Lumière', amount: 480, currency: 'EUR' }),
      added({ vendor: 'Camden Paint Co', amount: 312.4, currency: 'GBP' }),
      added({ vendor: 'Harbour Timber Pty Ltd', amount: -150 }),
      trace('doc.extract_invoice', { error: 'Connector error (doc.extract_invoice): notes.pdf has no amount of money in it, so it was left out.' }),
    ],
    final_output: { items: 6 },
  });
  assert.equal(s.headline, 'Done: added 4 rows.');
  assert.deepEqual(s.lines, [
    'Added Harbour Timber Pty Ltd, $1,250.00 to Renovation.',
    same,
    'Added Atelier Lumière, €480.00 to Renovation.',
    'Added Camden Paint Co, £312.40 to Renovation.',
    'Added Harbour Timber Pty Ltd, -$150.00 to Renovation.',
  ]);
  assert.deepEqual(s.problems, [
    'shopping-list.txt was left out: Quorvel found no amount of money in it.',
    'notes.pdf has no amount of money in it, so it was left out.',
  ]);
  const many = ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt', 'f.txt', 'g.txt'];
  assert.deepEqual(runSummary({ traces: [trace('fs.scan_directory', { left_out_files: many.slice(0, 2) })] }).problems,
    ['2 files were left out, as Quorvel found no amount of money in them: a.txt and b.txt.']);
  assert.deepEqual(runSummary({ traces: [trace('fs.scan_directory', { left_out_files: many })] }).problems,
    ['7 files were left out, as Quorvel found no amount of money in them: a.txt, b.txt, c.txt, d.txt, e.txt and 2 more.']);
});

test('example answers are marked in the plan and say what was not done in the summary', () => {
  const plan = {
    steps: [{ connector_id: 'calendar.schedule_event' }, { connector_id: 'app.mutate_state' }],
    required_manifest: [
      { connector_id: 'calendar.schedule_event', example_answer: 'Example answer: nothing will be booked.' },
      { connector_id: 'app.mutate_state' },
    ],
  };
  assert.equal(exampleAnswer(plan, 'calendar.schedule_event'), 'Example answer: nothing will be booked.');
  assert.equal(exampleAnswer(plan, 'app.mutate_state'), '');
  assert.equal(exampleAnswer(null, 'calendar.schedule_event'), '');

  const booked = { example_data: true, status: 'example', title: 'Call', slot: 'Tuesday 10:00', remark: 'Example answer: nothing was booked.' };
  const cleaned = { example_data: true, status: 'example', clean_file_path: 'memo_cleaned.wav', remark: 'Example answer: nothing was cleaned.' };
  const found = { example_data: true, subject: 'Quote', sender_name: 'Dana', remark: 'Example answer: no mailbox was searched, and nothing was sent.' };
  const only = runSummary({
    traces: [
      { connector_id: 'mail.search_messages', step_output: found, note: found.remark },
      { connector_id: 'calendar.schedule_event', step_output: booked, note: booked.remark },
      { connector_id: 'audio.denoise_local', step_output: cleaned, note: `Item 1 of 2: ${cleaned.remark}` },
    ],
    final_output: cleaned,
  });
  assert.equal(only.headline, 'Finished with example answers only: nothing was done.');
  assert.deepEqual(only.lines, [found.remark, booked.remark, 'Item 1 of 2: Example answer: nothing was cleaned.']);
  assert.equal(only.usedExample, true);
  assert.deepEqual(only.changed, []);

  const mixed = runSummary({
    traces: [
      { connector_id: 'mail.search_messages', step_output: found },
      { connector_id: 'app.mutate_state', step_output: { mutated: true, tool: 'Jobs', app_id: 'jobs', appended_record: { vendor: 'Dana', amount: 50 } } },
    ],
  });
  assert.equal(mixed.headline, 'Done: added 1 row. Some steps gave example answers only.');
  assert.deepEqual(mixed.lines, [found.remark, 'Added Dana, $50.00 to Jobs.']);
});

test('a row added before is named, not counted as added', () => {
  const note = 'Already added from bill.pdf, so it was not added again.';
  const before = { mutated: false, already_added: true, tool: 'Jobs', app_id: 'jobs', appended_record: { vendor: 'Dana' }, remark: note };
  const added = { mutated: true, tool: 'Jobs', app_id: 'jobs', appended_record: { vendor: 'Sparky', amount: 12 } };
  const again = runSummary({ traces: [{ connector_id: 'app.mutate_state', step_output: before, note }] });
  assert.equal(again.headline, 'Nothing new was added: those rows were added before.');
  assert.deepEqual(again.lines, [note]);
  assert.deepEqual(again.changed, []);
  const some = runSummary({ traces: [
    { connector_id: 'app.mutate_state', step_output: before, note: `Item 1 of 2: ${note}` },
    { connector_id: 'app.mutate_state', step_output: added, note: 'Item 2 of 2' },
  ], final_output: { items: 2 } });
  assert.equal(some.headline, 'Done: added 1 row.');
  assert.deepEqual(some.lines, [`Item 1 of 2: ${note}`, 'Added Sparky, $12.00 to Jobs.']);
});

test('the Tasks page says before planning that planning needs the model, when no model can plan', async () => {
  const { needsModelFirst } = await import('../src/pages/tasks/tasks_page.js');
  const settings = (reachable, here) => ({ llama_reachable: reachable, models: [{ key: 'primary_llm', exists_on_disk: here }, { key: 'whisper_audio', exists_on_disk: false }] });
  assert.equal(needsModelFirst(settings(false, false)), true, 'no model file and none answering');
  assert.equal(needsModelFirst(settings(false, true)), false, 'the model is here and starts when asked');
  assert.equal(needsModelFirst(settings(true, false)), false, 'a model answers at its address');
  assert.equal(needsModelFirst({}), false);
  assert.equal(needsModelFirst(null), false);
  // It says what can be done in this copy: download it where that can be
  // done, else put the file where Quorvel looks.
  const { modelFirstText } = await import('../src/pages/tasks/tasks_page.js');
  const primary = { key: 'primary_llm', exists_on_disk: false, local_path: '/m/q.gguf', download_url: 'https://hub/q.gguf' };
  assert.equal(modelFirstText({ models: [{ ...primary, sha256: '' }] }), 'Planning a task needs the on-device model, which is not on '
    + 'this computer yet. This copy of Quorvel cannot download it: put the model file at /m/q.gguf, or give the address of a model '
    + 'server of your own in Settings, under Model, and the steps can be worked out.');
  assert.equal(modelFirstText({ models: [{ ...primary, sha256: 'a'.repeat(64) }] }), 'Planning a task needs the on-device model, '
    + 'which is not on this computer yet. Download it in Settings, under Model, and the steps can be worked out.');
});
