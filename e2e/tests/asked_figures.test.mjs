// Tools whose figures ask for what their columns cannot give, built from
// words by the program against the stand-in model server playing a capable
// model, with rows saved, read as a person reads them: a checklist that
// ticks the list's own tick, a figure titled for what it works out on the
// page and on its tile, footers that add up what adds up, and tables of
// totals whose shares are shares.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, noPageErrors, rowsOf, useDevBridge } from '../lib/dev_bridge.mjs';
import { bothPages, buildAndSave, day, outline, partFor, partText, rule, tileFacts, usual } from '../lib/model_builds.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

const card = (page, title) => page.locator('.part-card', {
  has: page.locator('.part-title-text', { hasText: new RegExp(`^\\s*${title}\\s*$`) }),
});

test('a checklist of tablets ticks the list\'s own tick, which the table and the count of today read', async () => {
  const id = await buildAndSave(bridge, [
    outline("Mum's tablets with the time each is due, ticked when taken, and the doses taken today.", "Mum's tablets",
      [['date', 'date'], ['tablet', 'text'], ['time_due', 'text'], ['taken', 'tick']],
      ['a checklist of tablets to tick when she takes each', 'how many doses she has taken today']),
    rule('lists_kept', { lists: ['Tablets'] }),
    ...partFor('a checklist of tablets to tick when she takes each', 'data.checklist', 'Tablets to take', 'none', 'rows',
      ['checklist', 'tablets', 'tick', 'taken']),
    ...partFor('how many doses she has taken today', 'viz.metric', 'Doses taken today', 'count', 'rows',
      ['doses', 'taken', 'today', 'count']),
    rule('which_rows', { all_rows: false, column: 'taken', value: '', when: 'ticked' }),
    rule('row_rules', { rules: [] }),
    rule('part_settings', { set: [] }),
    ...usual("my mum's tablets", 'pill'),
  ], "my mum's tablets with the time each one is due and a tick when she takes it, and how many doses she has taken today", [
    { id: 't1', date: day(-1), tablet: 'Metformin', time_due: '08:00', taken: true },
    { id: 't2', date: day(-1), tablet: 'Ramipril', time_due: '08:00', taken: true },
    { id: 't3', date: day(-1), tablet: 'Metformin', time_due: '18:00', taken: true },
    { id: 't4', date: day(-1), tablet: 'Atorvastatin', time_due: '21:00', taken: true },
    { id: 't5', date: day(0), tablet: 'Metformin', time_due: '08:00', taken: true },
    { id: 't6', date: day(0), tablet: 'Ramipril', time_due: '08:00', taken: true },
    { id: 't7', date: day(0), tablet: 'Metformin', time_due: '18:00', taken: false },
    { id: 't8', date: day(0), tablet: 'Atorvastatin', time_due: '21:00', taken: false },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) {
    assert.match(partText(parts, 'Doses taken today'), /^2\b/);
    assert.ok(!Object.keys(parts).some((title) => /Stopwatch|Countdown/.test(title)), Object.keys(parts).join(', '));
  }
  assert.equal((await tileFacts(chromium, bridge, id))['Doses taken today'], '2');

  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: id, mode: 'committed' }));
  const checklist = card(page, 'Tablets to take');
  await checklist.locator('input[data-check="t7"]').waitFor();
  assert.equal(await checklist.locator('input[type="checkbox"]:checked').count(), 6, 'the table\'s ticks show in the checklist');
  assert.deepEqual((await checklist.locator('li').allInnerTexts()).slice(0, 2).map((t) => t.trim()), ['Metformin', 'Ramipril']);
  await checklist.locator('input[data-check="t7"]').check();
  await eventually(() => card(page, 'Doses taken today').locator('.part-body').innerText(), (text) => /^3\b/.test(text.trim()));
  const rows = await eventually(() => rowsOf(bridge, id, 'expenses'), (r) => r.find((row) => row.id === 't7')?.taken === true);
  assert.ok(rows.every((row) => !('done' in row)), 'no tick of the checklist\'s own');
  assert.ok(await card(page, 'Tablets').getByRole('checkbox', { name: 'taken, row 7' }).isChecked());
  noPageErrors(page);
});

test('a cost per month of prices billed monthly and yearly is shown as the total it is, on the page and the tile', async () => {
  const id = await buildAndSave(bridge, [
    outline('Subscriptions billed monthly or yearly, with what they cost per month.', 'Subscriptions',
      [['name', 'text'], ['price', 'money'], ['billing', 'text'], ['cost_per_month', 'worked out']],
      ['a table of subscriptions', 'what they all cost per month']),
    rule('lists_kept', { lists: ['Subscriptions'] }),
    rule('worked_out_column', { a: 'price', b: 'a fixed number', op: 'divide', then: [], with_number: 12, steps: [] }),
    ...partFor('what they all cost per month', 'viz.metric', 'Cost per month', 'total', 'price',
      ['cost', 'monthly', 'total', 'subscriptions']),
    rule('which_rows', { all_rows: true, column: 'none', value: '', when: 'empty' }),
    rule('part_settings', { set: [] }),
    ...usual('my subscriptions', 'repeat'),
  ], 'my subscriptions, some billed monthly and some yearly, with what they all cost me per month', [
    { id: 's1', name: 'Films', price: 15.99, billing: 'monthly' },
    { id: 's2', name: 'Music', price: 11.99, billing: 'monthly' },
    { id: 's3', name: 'Cloud', price: 2.99, billing: 'monthly' },
    { id: 's4', name: 'Gym', price: 54.5, billing: 'monthly' },
    { id: 's5', name: 'News', price: 9.99, billing: 'monthly' },
    { id: 's6', name: 'Antivirus', price: 39.99, billing: 'yearly' },
    { id: 's7', name: 'Domain', price: 14.99, billing: 'yearly' },
    { id: 's8', name: 'Photo app', price: 119, billing: 'yearly' },
    { id: 's9', name: 'Magazine', price: 59, billing: 'yearly' },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) {
    assert.match(partText(parts, 'Total price'), /^\$328\.44/);
    assert.ok(!Object.keys(parts).some((title) => /per month/i.test(title)), Object.keys(parts).join(', '));
  }
  const facts = await tileFacts(chromium, bridge, id);
  assert.equal(facts['Total price'], '$328.44');
  assert.equal(facts['Cost per month'], undefined);
});

test('a harvest\'s weights add up, and crops of the same weight have the same share', async () => {
  const id = await buildAndSave(bridge, [
    outline('Crops harvested from the garden with their weight.', 'Harvest',
      [['crop', 'text'], ['date', 'date'], ['weight_kg', 'number']], ['a table of harvests', 'the total weight per crop']),
    rule('lists_kept', { lists: ['Harvest'] }),
    ...partFor('the total weight per crop', 'viz.metric', 'Total per crop', 'total', 'weight_kg', ['total', 'weight', 'crop', 'kg']),
    rule('part_settings', { set: [] }),
    ...usual('what I harvest', 'sprout'),
  ], 'what I harvest from the garden: the crop, the date and the weight in kg, with the total per crop', [
    { id: 'h1', crop: 'Beans', date: '2026-01-10', weight_kg: 1.8 },
    { id: 'h2', crop: 'Peas', date: '2026-01-11', weight_kg: 2.1 },
    { id: 'h3', crop: 'Potatoes', date: '2026-01-12', weight_kg: 3.4 },
    { id: 'h4', crop: 'Beans', date: '2026-01-17', weight_kg: 2.5 },
    { id: 'h5', crop: 'Peas', date: '2026-01-18', weight_kg: 2.2 },
    { id: 'h6', crop: 'Kale', date: '2026-01-19', weight_kg: 0.9 },
    { id: 'h7', crop: 'Potatoes', date: '2026-01-24', weight_kg: 2.2 },
    { id: 'h8', crop: 'Kale', date: '2026-01-25', weight_kg: 1 },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) {
    assert.match(partText(parts, 'Harvests'), /8 rows 16\.1\b/);
    assert.equal(partText(parts, 'Total per crop'),
      'Crop Weight kg Share Potatoes 5.6 35% Beans 4.3 26% Peas 4.3 26% Kale 1.9 12% Total 16.1');
  }
});

test('marks out of 100 are averaged per student and never added up; the averages have no share and no total', async () => {
  const id = await buildAndSave(bridge, [
    outline("Students' test marks out of 100, with each student's average.", 'Marks',
      [['student', 'text'], ['test', 'text'], ['date', 'date'], ['marks', 'number']],
      ['a table of marks', 'the average mark for each student']),
    rule('lists_kept', { lists: ['Marks'] }),
    ...partFor('the average mark for each student', 'viz.metric', 'Average mark', 'average', 'marks',
      ['average', 'marks', 'student', 'mean']),
    rule('group_column', { column: 'student' }),
    rule('part_settings', { set: [] }),
    ...usual("my students' marks", 'graduation-cap'),
  ], "my students' marks in each test, out of 100, with the average mark for each student", [
    { id: 'm1', student: 'Aisha', test: 'Spelling', date: '2026-02-02', marks: 92 },
    { id: 'm2', student: 'Ben', test: 'Spelling', date: '2026-02-02', marks: 74 },
    { id: 'm3', student: 'Chloe', test: 'Spelling', date: '2026-02-02', marks: 81 },
    { id: 'm4', student: 'Aisha', test: 'Maths', date: '2026-02-09', marks: 88 },
    { id: 'm5', student: 'Ben', test: 'Maths', date: '2026-02-09', marks: 69 },
    { id: 'm6', student: 'Chloe', test: 'Maths', date: '2026-02-09', marks: 95 },
    { id: 'm7', student: 'Aisha', test: 'Science', date: '2026-02-16', marks: 90 },
    { id: 'm8', student: 'Ben', test: 'Science', date: '2026-02-16', marks: 83 },
    { id: 'm9', student: 'Chloe', test: 'Science', date: '2026-02-16', marks: 77 },
  ]);
  const { main, own } = await bothPages(chromium, bridge, id);
  for (const parts of [main, own]) {
    assert.equal(partText(parts, 'Average mark for each student'),
      'Student Marks Aisha 90 Chloe 84.33 Ben 75.33 Average of all rows 83.22');
    assert.doesNotMatch(partText(parts, 'Marks'), /749/, 'no sum of the marks');
  }
});
