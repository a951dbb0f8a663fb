import test from 'node:test';
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import {
  applyOptionValue, changedBanner, currentValue, keptKey, plainAggregate, readOptionValue, shownOptions,
} from '../src/pages/tools/part_settings.js';
import { applyConnections, applyQuickAnswer, partLinks, quickAnswers, suggestionStrip } from '../src/pages/tools/suggest.js';
import {
  afterBuild, attachRefusal, builtBanner, changeBanner, changedNothing, fallbackKindLabel, leftOutNotices, rowsChanged, fromReading, hasBuildInput,
  progressLine, readFileForDrop, readingWasCut, readsAsText,
} from '../src/pages/tools/build.js';
import { withSampleData } from '../src/pages/tools/sample_data.js';
import { EVERYDAY_KINDS, galleryKinds } from '../src/pages/tools/editor_common.js';

const part = (over = {}) => ({
  id: 'w1', widget_type: 'viz.metric', title: 'Total', title_locked: false, binding_key: 'expenses',
  grid: { col: 1, row: 1, col_span: 3, row_span: 1 }, props: {}, note: null, formula: null, ...over,
});
const grid = (over = {}) => part({ id: 'g1', widget_type: 'data.grid', title: 'Costs', ...over });

test('which settings of a part show', () => {
  const options = [
    { prop: 'unit' },
    { prop: 'target', needs: 'goal.amount' },
    { prop: '@shows' },
    { prop: 'settings.colour' },
    { prop: 'legend.place' },
    { prop: '' },
  ];
  const show = (p) => shownOptions(p, options).map((o) => o.prop);
  assert.deepEqual(show(part()), ['unit', 'settings.colour']);
  assert.deepEqual(show(part({ formula: 'sum( expenses.amount )', props: { goal: { amount: 3 }, legend: {} } })),
    ['unit', 'target', '@shows', 'settings.colour', 'legend.place']);
  assert.deepEqual(show(part({ formula: 'SUM(expenses.amount) / 11', props: { goal: { amount: null } } })), ['unit', 'settings.colour']);
  assert.deepEqual(plainAggregate('count(jobs)'), { fn: 'COUNT', list: 'jobs', column: null });
  assert.equal(plainAggregate('SUM(a.b) + 1'), null);
});

test('reading a typed setting', () => {
  const says = 'Pick 1, 2 or 5.';
  const cases = [
    // [option, raw, result]
    [{ takes: 'number', name: 'Step', says, steps: [1, 2, 5] }, '3', { error: `Step: that is not something it takes. ${says}` }],
    [{ takes: 'number', name: 'Step', says, steps: [1, 2, 5] }, '5', { value: 5 }],
    [{ takes: 'number', name: 'Limit', min: 0, max: 10000 }, '1,250', { value: 1250 }],
    [{ takes: 'number', name: 'Limit', min: 0, max: 10000 }, '1,5', { value: 1.5 }],
    [{ takes: 'number', name: 'Limit', min: 0, max: 10000 }, '$1.250,50', { value: 1250.5 }],
    [{ takes: 'number', name: 'Limit' }, '1,2,3', { error: 'Limit: that is not something it takes.' }],
    [{ takes: 'number', name: 'Limit', min: 0, says: 'x' }, '-1', { error: 'Limit: that is not something it takes. x' }],
    [{ takes: 'number', name: 'Limit' }, 'Infinity', { error: 'Limit: that is not something it takes.' }],
    [{ takes: 'number', name: 'Limit' }, '  ', { value: undefined }],
    [{ takes: 'yes_no', name: 'Daily' }, 'Yes', { value: true }],
    [{ takes: 'yes_no', name: 'Daily' }, false, { value: false }],
    [{ takes: 'choice', name: 'Tone', choices: ['Bad', 'Warn'] }, 'warn', { value: 'Warn' }],
    [{ takes: 'choice', name: 'Tone', choices: ['Bad'] }, 'good', { error: 'Tone: that is not something it takes.' }],
    [{ takes: 'date', name: 'From' }, '2026-03-01', { value: '2026-03-01' }],
    [{ takes: 'date', name: 'From' }, '1/3/2026', { error: 'From: that is not something it takes.' }],
    [{ takes: 'time', name: 'At' }, '23:59', { value: '23:59' }],
    [{ takes: 'time', name: 'At' }, '24:00', { error: 'At: that is not something it takes.' }],
    [{ takes: 'words', name: 'Tags' }, ' red, , blue ,', { value: ['red', 'blue'] }],
    [{ takes: 'words', name: 'Tags', max_items: 2 }, 'a,b,c', { error: 'Tags: that is not something it takes.' }],
    [{ takes: 'words', name: 'Tags' }, 'x'.repeat(61), { error: 'Tags: that is not something it takes.' }],
    [{ takes: 'text', name: 'Label', max: 3 }, 'abcd', { error: 'Label: that is not something it takes.' }],
    [{ takes: 'text', name: 'Label' }, 'y'.repeat(200), { value: 'y'.repeat(200) }],
  ];
  for (const [option, raw, want] of cases) assert.deepEqual(readOptionValue(option, raw), want, `${option.name} ${raw}`);
  const parts = [grid({ props: { columns: ['when', 'cost', 'done'], date_columns: ['when'], number_columns: ['cost'], tick_columns: ['done'] } })];
  const column = { takes: 'column', name: 'Figure', holds: 'number' };
  assert.deepEqual(readOptionValue(column, 'cost', { part: part(), parts }), { value: 'cost' });
  assert.ok(readOptionValue(column, 'when', { part: part(), parts }).error);
  assert.deepEqual(readOptionValue({ ...column, holds: 'any' }, 'when', { part: part(), parts }), { value: 'when' });
});

test('applying a setting to a part', () => {
  const shows = { prop: '@shows', name: 'Shows' };
  const of = { prop: '@of', name: 'Of' };
  const withSum = part({ formula: 'SUM(expenses.amount)' });
  assert.equal(currentValue(withSum, shows), 'total');
  assert.equal(currentValue(withSum, of), 'amount');
  assert.equal(applyOptionValue(withSum, shows, 'average').part.formula, 'AVG(expenses.amount)');
  assert.equal(applyOptionValue(withSum, shows, 'count').part.formula, 'COUNT(expenses)');
  assert.equal(applyOptionValue(withSum, of, 'cost').part.formula, 'SUM(expenses.cost)');
  const counted = part({ formula: 'COUNT(expenses)' });
  assert.ok(applyOptionValue(counted, of, 'cost').error, 'COUNT has no column to change');
  assert.ok(applyOptionValue(counted, shows, 'highest').error, 'no column to take the highest of');

  const p = part({ props: { unit: 'AUD', legend: { place: 'top' } } });
  assert.deepEqual(applyOptionValue(p, { prop: 'unit' }, undefined).part.props, { legend: { place: 'top' } });
  assert.deepEqual(applyOptionValue(p, { prop: 'settings.size' }, 3).part.props.settings, { size: 3 });
  assert.deepEqual(applyOptionValue(p, { prop: 'legend.place' }, undefined).part.props.legend, {});
  assert.ok(applyOptionValue(p, { prop: 'other.thing', name: 'X' }, 1).error, 'an object that is not there');
  assert.deepEqual(p.props, { unit: 'AUD', legend: { place: 'top' } }, 'the part given is not changed');
  assert.equal(changedBanner(p, { name: 'Daily reset' }), '"Total": daily reset was changed.');
  assert.equal(keptKey({ kept: '__timer_{id}' }, p), '__timer_w1');
  assert.equal(keptKey({}, p), null);
});

test('quick answers of a big number', () => {
  const metric = part({ props: { page: 'p2' } });
  const cases = [
    ['no table', [], null],
    ['the table of the same page, its worked-out column',
      [grid({ id: 'g0', binding_key: 'other' }), grid({ props: { page: 'p2', worked_out: { total_cost: {} }, number_columns: ['x'] } })],
      { list: 'expenses', column: 'total_cost', chips: ['Count', 'Total', 'Average', 'Highest', 'Lowest', 'GST'] }],
    ['the last number column', [grid({ binding_key: 'jobs', props: { number_columns: ['hours', 'rate'] } })],
      { list: 'jobs', column: 'rate', chips: ['Count', 'Total', 'Average', 'Highest', 'Lowest'] }],
    ['declared columns without numbers: count only', [grid({ props: { columns: ['who'] } })], { list: 'expenses', column: '', chips: ['Count'] }],
    ['nothing declared: amount', [grid()], { list: 'expenses', column: 'amount', chips: ['Count', 'Total', 'Average', 'Highest', 'Lowest', 'GST'] }],
  ];
  for (const [name, parts, want] of cases) {
    const got = quickAnswers(metric, parts);
    if (want === null) assert.equal(got, null, name);
    else assert.deepEqual({ list: got.list, column: got.column, chips: got.chips.map((c) => c.label) }, want, name);
  }
  // A number column the person added to the rows counts among the table's
  // number columns; the usual columns and columns of words do not.
  const feeds = { expenses: [{ id: 1, amount: 4, vendor: 'x', ml: 120 }, { id: 2, ml: '90', side: 'left' }, { id: 3, ml: '' }] };
  const added = [
    ['a number column added', [grid()], feeds, 'ml'],
    ['after those declared', [grid({ props: { number_columns: ['hours'] } })], feeds, 'ml'],
    ['a phone number is no figure', [grid()], { expenses: [{ id: 1, phone: '0412345678' }] }, 'amount'],
    ['nothing added', [grid()], { expenses: [{ id: 1, amount: 4, cost: 4 }] }, 'amount'],
  ];
  for (const [name, parts, data, column] of added) assert.equal(quickAnswers(metric, parts, data).column, column, name);
  const chips = quickAnswers(metric, [grid({ binding_key: 'jobs', props: { number_columns: ['unit_price'] } })]).chips;
  const said = (c) => ({ label: c.label, formula: c.formula, note: c.note });
  assert.deepEqual(said(chips.find((c) => c.label === 'Total')), { label: 'Total', formula: 'SUM(jobs.unit_price)', note: 'Show the total of unit price' });
  assert.deepEqual(said(chips.find((c) => c.label === 'GST')), { label: 'GST', formula: 'SUM(jobs.unit_price) / 11', note: 'Show the GST included in the total (one eleventh)' });
});

test('a quick answer names the big number for what it makes and keeps money for money', () => {
  const spent = part({
    title: 'Total spent (AUD)', formula: 'SUM(expenses.amount)', props: { unit: 'AUD', prefix: '$', where: { column: 'status', when: 'not_equals', value: 'Quote' } },
  });
  const costs = [grid({ props: { columns: ['date', 'vendor', 'amount'], number_columns: ['amount'], money_columns: ['amount'] } })];
  const hours = [grid({ props: { columns: ['date', 'client', 'hours'], number_columns: ['hours'] } })];
  const answer = (parts, label, metric = spent) => applyQuickAnswer(metric, quickAnswers(metric, parts).chips.find((c) => c.label === label));
  const cases = [
    // [parts, chip, title, unit, banner]
    [costs, 'Average', 'Average amount', 'AUD', '"Average amount" updated: it now shows the average amount.'],
    [costs, 'Highest', 'Highest amount', 'AUD', '"Highest amount" updated: it now shows the highest amount.'],
    [costs, 'Count', 'Number of rows', 'plain', '"Number of rows" updated: it now shows the number of rows.'],
    [hours, 'Average', 'Average hours', 'plain', '"Average hours" updated: it now shows the average hours.'],
    [hours, 'Total', 'Total hours', 'plain', '"Total hours" updated: it now shows the total of hours.'],
  ];
  for (const [parts, label, title, unit, banner] of cases) {
    const got = answer(parts, label);
    assert.equal(got.part.title, title, `${label} ${title}`);
    assert.equal(got.part.props.unit, unit, title);
    assert.equal('prefix' in got.part.props, unit !== 'plain', title);
    assert.deepEqual(got.part.props.where, spent.props.where, 'the rows it takes stay');
    assert.equal(got.banner, banner);
  }
  assert.equal(answer(costs, 'GST').part.title, 'GST included');
  assert.equal(answer(costs, 'GST').part.props.unit, 'AUD');
  // A name the person kept stays, and the banner says what it shows now.
  const kept = answer(costs, 'Average', { ...spent, title_locked: true });
  assert.equal(kept.part.title, 'Total spent (AUD)');
  assert.equal(kept.part.formula, 'AVG(expenses.amount)');
  assert.match(kept.banner, /^"Total spent \(AUD\)" now shows the average amount\. Its name was kept/);
  assert.equal(spent.title, 'Total spent (AUD)', 'the part given is not changed');
});

const labelOf = (kind) => ({ 'viz.metric': 'Big number', 'data.grid': 'Table', 'viz.donut': 'Donut chart', 'data.map': 'Map', 'data.checklist': 'Checklist' }[kind] || kind);

test('the suggestion strip', () => {
  const costs = {
    global_prompt: '',
    widgets: [
      part({ id: 'm', note: 'The GST paid', title: 'GST' }),
      part({ id: 'a', note: 'average spend', title: 'Average', formula: 'SUM(expenses.amount)' }),
      part({ id: 'c', note: 'How many receipts', title: 'Receipts', title_locked: true }),
    ],
  };
  const strip = suggestionStrip(costs, { everyday: EVERYDAY_KINDS, labelOf });
  assert.equal(strip.trip, false);
  assert.equal(strip.summary, 'Quorvel can fill in the GST in "GST" and the average in "Average", and 1 more.');
  assert.deepEqual(strip.connections.map((c) => c.formula), ['SUM(expenses.amount) / 11', 'AVG(expenses.amount)', 'COUNT(expenses)']);
  // The waterfall is not an everyday kind: the donut and the table are offered.
  assert.deepEqual(strip.add.map((o) => o.kind), ['viz.donut', 'data.grid']);
  assert.ok(strip.details.includes('3 parts on the page, 1 with a kept name.'));
  assert.ok(strip.details.includes('Note on "GST": The GST paid'));
  assert.ok(strip.details.includes('You could add: donut chart, table.'));
  const { blueprint, count } = applyConnections(costs, strip.connections);
  assert.equal(count, 3);
  assert.deepEqual(blueprint.widgets.map((w) => w.formula), ['SUM(expenses.amount) / 11', 'AVG(expenses.amount)', 'COUNT(expenses)']);
  assert.equal(costs.widgets[0].formula, null, 'the blueprint given is not changed');

  // A trip: parts on the costs list are moved to the trip's stops, and the
  // trip parts are offered.
  const trip = {
    global_prompt: 'Our trip to the coast',
    widgets: [part({ id: 't', widget_type: 'data.timeline', binding_key: 'activities', note: 'when we leave' }),
      part({ id: 'b', widget_type: 'viz.bar', binding_key: 'expenses', title: 'Bars' })],
  };
  const tripStrip = suggestionStrip(trip, { everyday: EVERYDAY_KINDS, labelOf });
  assert.equal(tripStrip.trip, true);
  assert.equal(tripStrip.summary, 'Quorvel can fill in the rows in "Bars".');
  assert.equal(applyConnections(trip, tripStrip.connections).blueprint.widgets[1].binding_key, 'activities');
  assert.deepEqual(tripStrip.add.map((o) => o.kind), ['data.checklist', 'data.grid']);
  // Only a waiting note; a built note is not waiting; sketch boxes hide the strip.
  const noted = { widgets: [part({ widget_type: 'data.timeline', binding_key: 'activities', note: 'when we leave' }), grid({ binding_key: 'activities' }),
    part({ id: 'x', widget_type: 'data.map', binding_key: 'activities' }), part({ id: 'y', widget_type: 'data.checklist', binding_key: 'activities' }),
    part({ id: 'z', widget_type: 'data.itinerary_day', binding_key: 'activities' })] };
  assert.equal(suggestionStrip(noted, { everyday: EVERYDAY_KINDS, labelOf }).summary, '1 note is waiting. Press Build tool to use it.');
  const built = { widgets: [part({ note: 'when', props: { built_note: 'when' } }), grid()] };
  assert.equal(suggestionStrip(built, { everyday: EVERYDAY_KINDS, labelOf }).summary, 'A chart or total would make use of these rows.');
  assert.equal(suggestionStrip({ widgets: [part({ widget_type: 'sketch.box' })] }, { everyday: EVERYDAY_KINDS, labelOf }), null);
  // A date in a note is no GST share; the share itself still is.
  const dated = (note) => suggestionStrip({ widgets: [part({ note, formula: 'SUM(expenses.amount)' }), grid()] },
    { everyday: EVERYDAY_KINDS, labelOf }).connections.map((c) => c.formula);
  assert.deepEqual(dated('spent since 1/11/2024'), []);
  assert.deepEqual(dated('the paint from 2024-11-01'), []);
  assert.deepEqual(dated('a 1/11 share of the total'), ['SUM(expenses.amount) / 11']);
  assert.equal(suggestionStrip({ widgets: [] }, { everyday: EVERYDAY_KINDS, labelOf }), null);
});

test('links between parts', () => {
  const categoryOf = (kind) => ({
    'data.grid': 'Data Views', 'data.checklist': 'Data Views', 'media.dropzone': 'Files & Media', 'input.quick_expense_bar': 'Form Inputs',
    'viz.metric': 'Metrics & Charts', 'media.gallery': 'Files & Media',
  }[kind] || 'Layout & Containers');
  const blueprint = {
    deterministic_formulas: [{ target_state_key: 'total_spent', expression: 'SUM(Expenses.amount)' }],
    widgets: [
      part({ id: 'drop', widget_type: 'media.dropzone', binding_key: 'expenses' }),
      part({ id: 'table', widget_type: 'data.grid', binding_key: 'expenses' }),
      part({ id: 'total', widget_type: 'viz.metric', binding_key: 'total_spent' }),
      part({ id: 'gallery', widget_type: 'media.gallery', binding_key: 'expenses' }),
      part({ id: 'lonely', widget_type: 'data.checklist', binding_key: 'jobs' }),
      part({ id: 'fx', widget_type: 'viz.metric', binding_key: 'x', formula: 'COUNT(expenses_old) + COUNT(trips)' }),
      part({ id: 'adder', widget_type: 'input.quick_expense_bar', binding_key: 'trips' }),
    ],
  };
  const data = { expenses: [], jobs: [], trips: [], expenses_old: 3, total_spent: 0 };
  assert.deepEqual(partLinks(blueprint, data, categoryOf), [
    { from: 'drop', to: 'table', dashed: true },
    { from: 'table', to: 'total', dashed: false },
    { from: 'table', to: 'gallery', dashed: false },
    { from: 'adder', to: 'fx', dashed: true },
  ]);
});

test('build progress, banners and files', () => {
  const ev = (payload, type = 'BuildProgress') => ({ event_type: type, payload });
  const cases = [
    [ev({ app_id: 'a', done: 2, total: 5, label: 'Choosing parts' }), 'Step 2 of 5. Choosing parts'],
    [ev({ app_id: 'a', done: 0, total: 5, label: 'Reading' }), 'Reading'],
    [ev({ app_id: 'a', done: 6, total: 5, label: 'Past the end' }), 'Past the end'],
    [ev({ app_id: 'a', label: 'No numbers' }), 'No numbers'],
    [ev({ app_id: 'a', done: 1, total: 1 }), 'Step 1 of 1. '],
    [ev({ app_id: 'b', done: 1, total: 2, label: 'x' }), null],
    [ev({ app_id: 'a' }, 'StepExecuting'), null],
  ];
  for (const [event, want] of cases) assert.equal(progressLine(event, 'a'), want, JSON.stringify(event));

  assert.equal(hasBuildInput('  ', [], [part({ note: ' ' })]), false);
  assert.equal(hasBuildInput('', [], [part({ note: 'x' })]), true);
  assert.equal(hasBuildInput('', [{}], []), true);

  const blueprint = { widgets: [part({ title_locked: true }), part({ id: 'w2', widget_type: 'data.grid', props: null })] };
  assert.equal(builtBanner(blueprint, ['Read 3 rows from a.csv.', '']),
    'Your tool is built: 2 parts. Press Use tool to start filling it in, or select a part to change it. Names you kept were left as they are. Read 3 rows from a.csv.');
  assert.equal(builtBanner({ widgets: [part()] }, []), 'Your tool is built: 1 part. Press Use tool to start filling it in, or select a part to change it.');
  // A build that changed nothing says so, and why, instead of "built".
  const nothing = ['Nothing was changed: the model that reads your words is not on this computer or not running, and Quorvel has no rule for these words. Settings has the model under Model.',
    'You asked for messages to be sent. Quorvel does not send texts or emails yet.'];
  assert.equal(builtBanner(blueprint, ['', ...nothing]), nothing.join(' '));
  assert.equal(changedNothing(nothing), true);
  assert.equal(changedNothing(['Read 3 rows from a.csv.', 'Nothing was changed: x']), false);
  assert.equal(changedNothing(null), false);

  const kindOf = (t) => ({ defaultProps: t === 'data.grid' ? { columns: [] } : {} });
  const scoped = afterBuild({ widgets: [part({ note: ' sum it ' }), part({ id: 'w2', widget_type: 'data.grid', props: {}, note: 'rows' }),
    part({ id: 'w3', widget_type: 'sketch.box', note: 'box' })] }, { kind: 'control', widget_id: 'w1' }, kindOf);
  assert.equal(scoped.changed, true);
  assert.deepEqual(scoped.blueprint.widgets.map((w) => w.props), [{ built_note: 'sum it' }, { columns: [] }, {}]);
  const again = afterBuild(scoped.blueprint, { kind: 'control', widget_id: 'w1' }, kindOf);
  assert.equal(again.changed, false);

  const reads = [['a.CSV', '', true], ['b.bin', 'text/plain', true], ['c.pdf', 'application/pdf', false], ['d.tex', '', true], ['e.png', 'image/png', false]];
  for (const [name, type, want] of reads) assert.equal(readsAsText(name, type), want, name);
  assert.deepEqual(fromReading('a.pdf', 'data:…', { status: 'ok', text: 'Invoice 12', label: 'PDF document', parts: [{}, {}] }),
    { content: 'Invoice 12', kind_label: 'PDF document · 2 files inside' });
  assert.deepEqual(fromReading('a.zip', 'data:…', { status: 'ok', text: 'x', kind: 'archive', parts: [] }), { content: 'x', kind_label: 'archive' });
  assert.deepEqual(fromReading('a.tsv', 'a\tb', { status: 'ok', text: '  ' }), { content: 'a\tb', kind_label: 'Table' });
  assert.deepEqual(fromReading('plan.docx', 'data:…', null), { content: 'data:…', kind_label: 'DOCX' });
  assert.equal(fallbackKindLabel('README'), 'Document');
  assert.equal(fallbackKindLabel('archive.tar.gz'), 'GZ');
});

test('a file the reader read only a part of is not attached to a build, and the banner says why', () => {
  // The table the program's own reading is tested against.
  const table = JSON.parse(readFileSync(new URL('../../testing/data/reading-notices.json', import.meta.url), 'utf8'));
  for (const c of table.cases) {
    assert.equal(readingWasCut({ notices: c.notices }), c.cut, c.notices.join(' | '));
    assert.deepEqual(leftOutNotices({ notices: c.notices }), c.left_out, c.notices.join(' | '));
  }
  const reading = (notices) => ({ status: 'ok', text: 'date,amount\n2026-11-03,3', notices, parts: [] });
  assert.equal(attachRefusal('statement.csv', reading(['Only the first 250000 of 300000 characters are kept.'])),
    'statement.csv was not attached: it is longer than Quorvel reads from one file, so only a part of it could be read. '
    + 'Only the first 250000 of 300000 characters are kept. Split it into smaller files and attach each one.');
  assert.equal(attachRefusal('bundle.zip', reading(['scan.png was left out: a picture inside an archive is not read.'])),
    'bundle.zip was not attached: not all of it could be read. scan.png was left out: a picture inside an archive is not read. '
    + 'Attach those files on their own, and the rest without them.');
  assert.equal(attachRefusal('scan.pdf', { status: 'ok', text: ' ', notices: ['This PDF has no text layer: its pages are pictures.'] }),
    'scan.pdf was not attached: it could not be read. This PDF has no text layer: its pages are pictures.');
  for (const whole of [reading([]), { status: 'ok', text: '', notices: [] }, null, { status: 'unsupported', notices: ['Only the first 1 of 2 files in it are kept.'] }]) {
    assert.equal(attachRefusal('a.pdf', whole), '');
  }
});

test('the banner after a part or a group is changed says what changed, or that nothing did', () => {
  const metric = part({ id: 'm', widget_type: 'viz.metric', title: 'Total', formula: 'SUM(expenses.amount)', props: { unit: 'AUD' } });
  const locked = { ...metric, props: { ...metric.props, locked: true } };
  const grid = part({ id: 'g', widget_type: 'data.grid', title: 'Costs', props: { columns: ['a'] } });
  const tool = (...widgets) => ({ widgets, regions: [{ id: 'r', title: 'Money', widget_ids: ['m', 'g'] }] });
  const control = { kind: 'control', widget_id: 'm' };
  const cases = [
    ['nothing changed', tool(metric, grid), tool(metric, grid), control, {},
      'Nothing in “Total” changed. Say what it should show or work out in other words, and press Update this part again.'],
    ['only the note the build keeps', tool(metric), tool({ ...metric, props: { ...metric.props, built_note: 'sum' } }), control, {},
      'Nothing in “Total” changed. Say what it should show or work out in other words, and press Update this part again.'],
    ['a locked part', tool(locked), tool(locked), control, {}, '“Total” is locked, so nothing in it was changed. Unlock it to have it changed.'],
    ['its formula and its name', tool(metric), tool({ ...metric, title: 'Average', formula: 'AVG(expenses.amount)' }), control, {},
      'Updated “Average”: its name and what it works out changed.'],
    ['its settings, its kind and its place, with rows',
      tool(metric), tool({ ...metric, widget_type: 'viz.bar', props: { unit: 'USD' }, grid: { col: 2, row: 1, col_span: 6, row_span: 1 } }),
      control, { rowsChanged: true }, 'Updated “Total”: its kind, its settings and its place changed. Its rows changed too.'],
    ['taken off the page', tool(metric, grid), tool(grid), control, {}, '“Total” was taken off the page.'],
    ['a group with one part changed', tool(metric, grid), tool(metric, { ...grid, binding_key: 'jobs' }), { kind: 'region', region_id: 'r' }, {},
      'Updated the group “Money”: 1 part changed.'],
    ['a group where nothing changed', tool(metric, grid), tool(metric, grid), { kind: 'region', region_id: 'r' }, {},
      'Nothing in the group “Money” changed.'],
  ];
  for (const [name, before, after, scope, options, want] of cases) assert.equal(changeBanner(before, after, scope, options), want, name);

  // Only the lists count as the rows, whatever the order of their keys.
  const rows = [{ id: 'r1', vendor: 'A', amount: 3 }];
  assert.equal(rowsChanged({ expenses: rows, last_ingested_at: 'x' }, { last_ingested_at: 'y', expenses: [{ amount: 3, id: 'r1', vendor: 'A' }] }), false);
  assert.equal(rowsChanged({ expenses: rows }, { expenses: [...rows, { id: 'r2' }] }), true);
  assert.equal(rowsChanged({ expenses: rows }, { expenses: rows, jobs: [] }), true);
  assert.equal(rowsChanged(null, {}), false);
});

test('the gallery finds everyday kinds', () => {
  const kinds = [
    { type: 'viz.bar', label: 'Bar chart', category: 'Metrics & Charts', description: 'Bars comparing amounts', keywords: ['histogram'] },
    { type: 'viz.funnel', label: 'Funnel chart', category: 'Metrics & Charts', description: 'Stages', keywords: [] },
    { type: 'input.date', label: 'Date', category: 'Form Inputs', description: 'Pick a date.', keywords: [] },
  ];
  const types = (tab, text) => galleryKinds(kinds, tab, text).map((k) => k.type);
  assert.deepEqual(types('all', ''), ['viz.bar', 'input.date']);
  assert.deepEqual(types('all', 'HISTO'), ['viz.bar']);
  assert.deepEqual(types('all', 'things to fill'), ['input.date']);
  assert.deepEqual(types('Metrics & Charts', 'date'), []);
  assert.deepEqual(types('all', 'funnel'), []);
});

test('sample data sets in turn, with ids that are not taken', () => {
  const today = new Date(2026, 2, 15);
  const { data, title } = withSampleData({ expenses: [{ id: 'keep' }], other: 1 }, 0, today);
  assert.equal(title, 'Renovation & Trip Ledger');
  assert.equal(data.expenses.length, 5);
  assert.equal(data.records.length, 4);
  assert.equal(data.activities.length, 4);
  assert.equal(data.budget_total, 5000);
  assert.equal(data.other, 1);
  const ids = [...data.expenses, ...data.activities].map((r) => r.id);
  assert.equal(new Set(ids).size, ids.length);
  assert.equal(data.expenses[4].date, '2026-03-15');
  assert.deepEqual(Object.keys(data.activities[0]), ['id', 'day', 'date', 'title', 'location', 'cost', 'done', 'notes']);
  assert.equal(withSampleData({}, 1).title, 'Solar & Power Engineering');
  assert.equal(withSampleData({}, 5).title, 'Consulting & Billable Hours');
});

test('sample data keeps the rows and the budget the tool holds, and the next set takes the place of the last', () => {
  const today = new Date(2026, 2, 15);
  const mine = {
    expenses: [{ id: 'keep', vendor: 'Aldi', amount: 12.5 }],
    records: [{ id: 'rec', vendor: 'Bakery', amount: 4 }],
    activities: [{ id: 'walk', title: 'Beach', location: 'Bondi' }],
    budget_total: 800,
  };
  const first = withSampleData(mine, 0, today).data;
  assert.deepEqual(first.expenses.map((r) => r.vendor), ['Aldi', 'Hardware Hub', 'Sparks Electrical', 'Tile Depot', 'City Skip Hire']);
  assert.equal(first.expenses[0].id, 'keep');
  assert.deepEqual(first.records.map((r) => r.vendor), ['Bakery', 'Hardware Hub', 'Sparks Electrical', 'Tile Depot', 'City Skip Hire']);
  assert.equal(first.activities.length, 5);
  assert.equal(first.activities[0].id, 'walk');
  assert.equal(first.budget_total, 800);
  // A second press: the person's rows stay, the first set's rows go.
  const second = withSampleData(first, 1, today).data;
  assert.deepEqual(second.expenses.map((r) => r.vendor), ['Aldi', 'SunCell Supply', 'Volt Storage Co', 'Bright Inverters', 'Roofline Install']);
  assert.equal(second.activities.length, 5);
  assert.equal(second.budget_total, 800);
  // With no budget of its own the tool gets the sample one.
  assert.equal(withSampleData({ budget_total: null }, 0, today).data.budget_total, 5000);
});

// A dropped file reaches the program as the bytes it holds: a file of other
// bytes named .csv, and a text in UTF-16, are read there as what they are,
// never as a text the page made of them.
test('a dropped file goes to the program as its bytes', async () => {
  const bytes = new Uint8Array([0xff, 0xfe, 0x41, 0x00, 0x00, 0x9c, 0x07]);
  const read = await readFileForDrop(new File([bytes], 'bank.csv', { type: 'text/csv' }));
  assert.equal(read.filename, 'bank.csv');
  assert.ok(read.content.startsWith('data:text/csv;base64,'), read.content);
  const back = Buffer.from(read.content.slice(read.content.indexOf(',') + 1), 'base64');
  assert.deepEqual([...back], [...bytes]);
  const plain = await readFileForDrop(new File(['Milk 3,20'], 'note'));
  assert.equal(plain.content, `data:application/octet-stream;base64,${Buffer.from('Milk 3,20').toString('base64')}`);
});
