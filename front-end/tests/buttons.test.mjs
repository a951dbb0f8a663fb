import test from 'node:test';
import assert from 'node:assert/strict';
import { runActions, pressButton, buttonStatus, linkFor, needsAmount } from '../src/logic/buttons.js';
import { useOffer, putBack, answerQuestion, settingCode } from '../src/logic/button-jobs.js';

const NOW = new Date(2026, 2, 10, 9, 30); // Tuesday 10 March 2026, local
const fixedRandom = (...values) => {
  let i = 0;
  return () => values[i++ % values.length];
};
const ctx = (extra = {}) => ({ now: () => NOW, random: fixedRandom(0), ...extra });
const people = () => ({
  people: [{ id: 'p1', name: 'Ann' }, { id: 'p2', name: 'Bob' }, { id: 'p3', name: 'Cy' }],
  __picked_people: 'p1',
});

test('set changes the picked row as its `to` says', async () => {
  const cases = [
    [{ to: 'tick' }, '', true],
    [{ to: 'untick' }, true, false],
    [{ to: 'toggle' }, 'yes', false],
    [{ to: '+1' }, '4', 5],
    [{ to: '-1' }, 0, 0],
    [{ to: 'empty' }, 'x', ''],
    [{ to: 'zero' }, 9, 0],
    [{ to: 'today' }, '', '2026-03-10'],
    [{ to: 'now' }, '', '09:30'],
    [{ to: 'picked:rooms.name' }, '', 'Kitchen'],
    [{ to: 'Booked' }, '', 'Booked'],
  ];
  for (const [action, old, want] of cases) {
    const data = { ...people(), rooms: [{ id: 'r1', name: 'Kitchen' }], __picked_rooms: 'r1' };
    data.people[0].v = old;
    const before = structuredClone(data);
    const r = await runActions([{ do: 'set', list: 'people', column: 'v', ...action }], data, ctx());
    assert.deepEqual(r.data.people[0].v, want, JSON.stringify(action));
    assert.deepEqual(data, before, 'the data given is never changed');
  }
  const none = await runActions([{ do: 'set', list: 'people', column: 'v', to: 'tick' }], { people: [{ id: 1 }] }, ctx());
  assert.equal(none.message, 'Pick a row first.');
});

test('set by an amount and along another list', async () => {
  const data = { ...people(), shifts: [{ id: 's1', day: '2026-03-09' }, { id: 's2', day: '2026-03-10' }, { id: 's3', day: '2026-03-11' }] };
  data.people[0].owed = 10;
  let r = await runActions([{ do: 'set', list: 'people', column: 'owed', to: '-amount' }], data, ctx({ amount: '2.555' }));
  assert.equal(r.data.people[0].owed, 7.45);
  assert.equal(r.message, 'Ann: owed is now 7.45.');
  r = await runActions([{ do: 'set', list: 'people', column: 'owed', to: '+amount' }], data, ctx());
  assert.equal(r.message, 'Type the amount in the box first.');
  assert.equal(r.data.people[0].owed, 10);

  const along = { do: 'set', list: 'people', column: 'day', to: 'next_in', through: { list: 'shifts', column: 'day' } };
  data.people[0].day = '11/3/2026'; // the last day, written the other way: compared as a date
  r = await runActions([along], data, ctx());
  assert.equal(r.data.people[0].day, '2026-03-09', 'wraps to the first');
  data.people[1].day = '2026-03-09';
  data.people[2].day = '2026-03-10';
  r = await runActions([{ ...along, to: 'next_unused' }], data, ctx());
  assert.equal(r.data.people[0].day, '2026-03-11');
  data.people[0].day = '2026-03-11';
  r = await runActions([{ ...along, to: 'next_unused' }], data, ctx());
  assert.equal(r.message, 'Every one in the other list has been used.');
  r = await runActions([{ ...along, through: { list: 'none', column: 'day' } }], data, ctx());
  assert.equal(r.message, 'The other list has nothing in it yet.');
});

test('pick_next wraps both ways, skips ticked rows and gives due rows first', async () => {
  const data = people();
  data.__picked_people = 'p3';
  let r = await runActions([{ do: 'pick_next', list: 'people' }], data, ctx());
  assert.equal(r.data.__picked_people, 'p1');
  data.__picked_people = 'p1';
  r = await runActions([{ do: 'pick_next', list: 'people', back: true }], data, ctx());
  assert.equal(r.data.__picked_people, 'p3');
  data.people[1].away = true;
  r = await runActions([{ do: 'pick_next', list: 'people', unless_ticked: 'away' }], data, ctx());
  assert.equal(r.data.__picked_people, 'p3');

  // A card marked Cy to ask again after one pick: the next press gives Cy,
  // the one after goes on from Ann as if Cy had not come between.
  const due = { ...people(), __again_people: [{ id: 'p3', in: 1 }, { id: 'gone', in: 0 }] };
  r = await runActions([{ do: 'pick_next', list: 'people' }], due, ctx());
  assert.equal(r.data.__picked_people, 'p3');
  assert.deepEqual(r.data.__again_people, []);
  r = await runActions([{ do: 'pick_next', list: 'people' }], r.data, ctx());
  assert.equal(r.data.__picked_people, 'p2');

  r = await runActions([{ do: 'pick_next', list: 'people', unless_ticked: 'x' }], { people: [{ id: 1, x: true }] }, ctx());
  assert.equal(r.message, 'There is no row left to move to.');
  r = await runActions([{ do: 'pick_next', list: 'people' }], { people: [] }, ctx());
  assert.equal(r.message, 'There are no rows yet.');
});

test('pick_random leaves out the picked row, ticked rows and recent ones', async () => {
  const data = people();
  data.people[1].last = '2026-03-08'; // two days ago
  const r = await runActions([{ do: 'pick_random', list: 'people', unless_recent: { column: 'last', days: 3 } }], data, ctx({ random: () => 0.99 }));
  assert.equal(r.data.__picked_people, 'p3');
  const all = await runActions([{ do: 'pick_random', list: 'people', unless_ticked: 'done' }],
    { people: [{ id: 1, done: 'yes' }] }, ctx());
  assert.equal(all.message, 'Every row has had its turn.');
  const seen = new Set();
  for (const x of [0, 0.5, 0.99]) seen.add((await runActions([{ do: 'pick_random', list: 'people' }], people(), ctx({ random: () => x }))).data.__picked_people);
  assert.deepEqual([...seen].sort(), ['p2', 'p3']);
});

test('draw starts a new round when too few are left', async () => {
  const data = people();
  data.people[0].had = true;
  data.people[1].had = true;
  const r = await runActions([{ do: 'draw', list: 'people', marks: 'had', count: 3, also_count: 'turns' }], data, ctx());
  assert.match(r.message, /^Drawn: Cy, .+ and .+\. Everyone had had a turn, so the round started again\.$/);
  assert.equal(r.data.__picked_people, 'p3');
  assert.deepEqual(r.data.people.map((p) => p.had), [true, true, true]);
  assert.deepEqual(r.data.people.map((p) => p.turns), [1, 1, 1]);
  const fewest = await runActions([{ do: 'draw', list: 'people', marks: 'n', counts: true }],
    { people: [{ id: 'a', name: 'A', n: 2 }, { id: 'b', name: 'B', n: 0 }, { id: 'c', name: 'C', n: 1 }] }, ctx());
  assert.equal(fewest.message, 'Drawn: B.');
  assert.equal(fewest.data.people[1].n, 1);
  const empty = await runActions([{ do: 'draw', list: 'people', among_ticked: 'in' }], people(), ctx());
  assert.equal(empty.message, 'There is no one to draw from yet.');
});

test('group_up into pairs, groups and teams', async () => {
  const seven = { people: 'ABCDEFG'.split('').map((n, i) => ({ id: `p${i}`, name: n, grp: 'old' })) };
  let r = await runActions([{ do: 'group_up', list: 'people', into: 'grp', size: 3 }], seven, ctx({ random: Math.random }));
  assert.match(r.message, /^2 groups drawn\. Spare: [A-G]\.$/);
  const counts = {};
  for (const p of r.data.people) counts[p.grp] = (counts[p.grp] ?? 0) + 1;
  assert.deepEqual(counts, { 'Group 1': 3, 'Group 2': 3, Spare: 1 });
  r = await runActions([{ do: 'group_up', list: 'people', into: 'grp', groups: 2, spread: 'lead' }],
    { people: [...seven.people.slice(0, 5), { id: 'x', name: 'X', lead: true }, { id: 'y', name: 'Y', lead: true }] }, ctx({ random: Math.random }));
  assert.equal(r.message, '2 teams drawn, of 4 and 3.');
  const leads = r.data.people.filter((p) => p.lead).map((p) => p.grp).sort();
  assert.deepEqual(leads, ['Team 1', 'Team 2'], 'the marked rows are spread over the teams');
  r = await runActions([{ do: 'group_up', list: 'people', into: 'grp', size: 2 }], { people: [{ id: 1, grp: 'keep' }] }, ctx());
  assert.equal(r.message, 'There need to be at least 2 rows.');
  assert.equal(r.data.people[0].grp, 'keep');
  r = await runActions([{ do: 'group_up', list: 'people', into: 'grp', groups: 3, among_ticked: 'playing' }], people(), ctx());
  assert.equal(r.message, 'Tick at least 3 rows in playing first.');
});

test('roll, tally and set_all', async () => {
  let r = await runActions([{ do: 'roll', list: 'people', count: 2, low: 1, high: 6, column: 'score', add: true }],
    { ...people(), __picked_people: 'p2' }, ctx({ random: fixedRandom(0.5, 0.99) }));
  assert.equal(r.message, '4 and 6: 10 in all. Added for Bob.');
  assert.equal(r.data.people[1].score, 10);
  r = await runActions([{ do: 'roll', list: 'people', options: ['heads', 'tails'], column: 'call' }], { people: [] }, ctx());
  assert.equal(r.message, 'heads. Pick a row to keep it for.');
  r = await runActions([{ do: 'tally', list: 'counts', column: 'times', where: { who: 'picked:people.name' } }], people(), ctx());
  assert.equal(r.message, 'Times: 1.');
  r = await runActions([{ do: 'tally', list: 'counts', column: 'times', where: { who: 'picked:people.name' }, by: -5 }], r.data, ctx());
  assert.equal(r.data.counts.length, 1);
  assert.equal(r.data.counts[0].times, 0, 'never below 0');
  r = await runActions([{ do: 'set_all', list: 'people', column: 'in', to: 'tick' }], people(), ctx());
  assert.equal(r.message, 'Done for all 3.');
  assert.ok(r.data.people.every((p) => p.in === true));
});

test('deal gives nobody their own name, keeps barred names apart, and says when it cannot', async () => {
  const data = { people: [
    { id: 'a', name: 'Ann', not: 'Bob' }, { id: 'b', name: 'Bob' }, { id: 'c', name: 'Cy' },
  ] };
  for (let k = 0; k < 20; k += 1) {
    const r = await runActions([{ do: 'deal', list: 'people', column: 'gives_to', barred: 'not' }], data, ctx({ random: Math.random }));
    assert.equal(r.message, 'Given out to 3.');
    for (const p of r.data.people) assert.notEqual(p.gives_to, p.name);
    assert.equal(r.data.people[0].gives_to, 'Cy');
  }
  const stuck = await runActions([{ do: 'deal', list: 'people', column: 'g', barred: 'not' }],
    { people: [{ id: 'a', name: 'Ann', not: 'Bob' }, { id: 'b', name: 'Bob' }] }, ctx({ random: Math.random }));
  assert.equal(stuck.message, 'There is no way to give everyone somebody else with those rules.');
  const jobs = { ...data, jobs: [{ id: 'j1', job: 'Dishes' }] };
  const r = await runActions([{ do: 'deal', list: 'people', column: 'chore', source: { list: 'jobs', column: 'job' } }], jobs, ctx());
  assert.equal(r.message, 'Given out to 3. There were fewer to give out than rows, so some were given more than once.');
  assert.ok(r.data.people.every((p) => p.chore === 'Dishes'));
  const more = { people: [{ id: 'a', name: 'Ann' }], jobs: [{ id: 1, job: 'Mop' }, { id: 2, job: 'Dust' }] };
  const r2 = await runActions([{ do: 'deal', list: 'people', column: 'chore', source: { list: 'jobs', column: 'job' } }], more, ctx());
  assert.match(r2.message, /^Given out to 1\. Not given out: (Mop|Dust)\.$/);
});

test('every_row runs once per row and puts the pick back', async () => {
  const part = { id: 'b1', title: 'Tick all', props: { every_row: 'people', actions: [{ do: 'set', list: 'people', column: 'ok', to: 'tick' }] } };
  const progress = [];
  const r = await pressButton(part, people(), ctx({ onMessage: (m) => progress.push(m) }));
  assert.equal(r.reason, 'Pressed Tick all');
  assert.equal(r.message, 'Done for all 3.');
  assert.equal(r.data.__picked_people, 'p1');
  assert.ok(r.data.people.every((p) => p.ok === true));
  assert.deepEqual(progress, ['Working on 1 of 3.', 'Working on 2 of 3.', 'Working on 3 of 3.']);
  const unpicked = people();
  delete unpicked.__picked_people;
  const r2 = await pressButton(part, unpicked, ctx());
  assert.ok(!('__picked_people' in r2.data));
});

test('the action button part: status, amount field, once a day', async () => {
  const part = { id: 'b2', title: 'Add', props: { once_a_day: true, actions: [{ do: 'add_row', list: 'log', set: { day: 'today' } }] } };
  assert.equal(buttonStatus({ props: {} }, {}), 'This button has nothing to do yet. Describe what it should do and build again.');
  const r = await pressButton(part, { log: [{ id: 'row-12345' }] }, ctx());
  assert.equal(r.data.__pressed_b2, '2026-03-10');
  assert.equal(r.data.log[1].day, '2026-03-10');
  assert.notEqual(r.data.log[1].id, r.data.log[0].id, 'new ids never repeat one in the list');
  assert.equal(r.data.__picked_log, r.data.log[1].id);
  assert.equal(buttonStatus(part, r.data, 'Saved.', NOW), 'Saved. Done for today: it can be pressed again tomorrow.');
  const amount = { id: 'b3', title: 'Pay', props: { actions: [{ do: 'set', list: 'people', column: 'paid', to: '+amount' }] } };
  assert.ok(needsAmount(amount.props.actions));
  assert.equal((await pressButton(amount, people(), ctx({ amount: 'ten' }))).message, 'Type the amount in the box first.');
  const nothing = await pressButton({ id: 'b4', title: 'Say', props: { actions: [{ do: 'speak', list: 'people', column: 'name' }] } }, people(), ctx({ effects: { speak: () => true } }));
  assert.equal(nothing.data, null);
  assert.equal(nothing.message, 'Said aloud.');
});

test('links opened from rows', async () => {
  const opened = [];
  const client = { openOutside: async (address) => { opened.push(address); return null; } };
  const data = { ...people(), __picked_people: 'p2' };
  data.people[1].site = 'javascript:alert(1)';
  let r = await runActions([{ do: 'open_link', list: 'people', column: 'site' }], data, ctx({ client }));
  assert.deepEqual([r.message, opened], ['That could not be opened.', []]);
  data.people[1].site = 'https://example.com/x';
  r = await runActions([{ do: 'open_link', list: 'people', column: 'site' }], data, ctx({ client }));
  assert.deepEqual([r.message, opened], ['', ['https://example.com/x']]);
  r = await runActions([{ do: 'open_link', list: 'people', column: 'nothing' }], data, ctx({ client }));
  assert.equal(r.message, 'This row has nothing to open.');

  const cases = [
    [{ as: 'map' }, '12 Main St, Hobart', 'https://www.openstreetmap.org/search?query=12%20Main%20St%2C%20Hobart'],
    [{ as: 'mail', with: 'note' }, 'ann@example.com', 'mailto:ann@example.com?body=Hi%20%26%20welcome%3F%0Abye'],
    [{ as: 'mail' }, 'ann@example.com?bcc=x@evil.test', null],
    [{ as: 'phone' }, '+61 (3) 6200 1234', 'tel:+61362001234'],
    [{ as: 'phone' }, '12 34', null],
    [{}, 'https://example.com/a b', 'https://example.com/a%20b'],
    [{}, 'javascript:alert(1)', null],
    [{}, 'file:///etc/passwd', null],
    [{}, 'example.com', null],
  ];
  for (const [a, cell, want] of cases) {
    assert.equal(linkFor({ column: 'c', ...a }, { c: cell, note: 'Hi & welcome?\nbye' }), want, cell);
  }
});

function stubClient(answers) {
  const calls = [];
  return {
    calls,
    toolSmallJob: async (task) => {
      calls.push(task);
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next;
    },
  };
}

test('model jobs: rows from pasted text, drafts with put back, several to choose from', async () => {
  const client = stubClient([{ rows: [{ item: ' Milk ', qty: '2' }, { item: 'Eggs', qty: '12' }, { item: 'Milk', qty: '2' }, { item: '' }], cut_short: true }]);
  const parts = [{ id: 'g', widget_type: 'data.grid', binding_key: 'shop', props: { columns: ['item', 'qty'], number_columns: ['qty'] } }];
  const data = { pasted: 'milk 2, eggs 12', shop: [{ id: 'x', item: 'Eggs', qty: 12 }] };
  let r = await runActions([{ do: 'ask_model', job: 'rows', list: 'shop', from_box: 'pasted', fields: ['item', 'qty'] }], data, ctx({ client, parts }));
  assert.equal(r.message, '1 row added from what was pasted, by the model on this computer. Read them over. The text was too long to read in one go: only the first part was read.');
  assert.deepEqual(r.data.shop[1], { id: `row-${NOW.getTime().toString(36)}0`, item: 'Milk', qty: 2 });
  r = await runActions([{ do: 'ask_model', job: 'rows', list: 'shop', from_box: 'nothing', fields: ['item'] }], data, ctx({ client }));
  assert.equal(r.message, 'Paste the text into the box first.');

  const draft = stubClient([{ text: 'New words' }, new Error('The model is not running on this computer, so this cannot be done yet.')]);
  const rows = { notes: [{ id: 'n1', topic: 'Trip', text: 'Old words', photo: 'data:image/png;base64,AAA' }], __picked_notes: 'n1' };
  const action = { do: 'ask_model', job: 'draft', list: 'notes', into: 'text', with: 'friendly' };
  r = await runActions([action], rows, ctx({ client: draft }));
  assert.equal(r.message, 'Written by the model on this computer. Read it over before you rely on it.');
  assert.deepEqual(draft.calls[0], { job: 'draft', text: 'Topic: Trip\nText: Old words', with: 'friendly', options: [], fields: [], unlike: 'Old words' });
  assert.equal(r.data.notes[0].text, 'New words');
  const back = putBack(r.data, r.replaced);
  assert.equal(back.data.notes[0].text, 'Old words');
  assert.equal(back.message, 'The earlier one is back.');
  r = await runActions([action], rows, ctx({ client: draft }));
  assert.equal(r.message, 'The model is not running on this computer, so this cannot be done yet.');
  assert.equal(r.data.notes[0].text, 'Old words');

  const several = stubClient([{ text: 'A' }, { text: 'A' }, { text: 'B' }]);
  const part = { id: 'b', title: 'Ideas', props: { actions: [{ ...action, choices: 3 }] } };
  const pressed = await pressButton(part, rows, ctx({ client: several }));
  assert.deepEqual(pressed.offers.texts, ['A', 'B']);
  assert.equal(several.calls[2].unlike, 'A');
  assert.equal(pressed.message, '2 written by the model on this computer. Choose one; read it over before you rely on it.');
  const chosen = useOffer(rows, pressed.offers, 'B', 'Ideas');
  assert.equal(chosen.data.notes[0].text, 'B');
  assert.equal(chosen.reason, 'Chose one for Ideas');
});

test('source calls ask first, once per row and settings for changes', async () => {
  const outside = { host: 'https://api.example.com', access: 'change', allowed: false, does: 'It adds an event.', connection_id: 'c1', connection_name: 'Work calendar', settings: [['country', 'The two-letter code of the country, such as NZ.'], ['kind', 'What it is.'], ['title', 'Its name.']] };
  const sent = [];
  const allowed = [];
  const client = {
    listConnectors: async () => [{ summary: { connector_id: 'calendar.add', outside } }],
    toolUseService: async (id, settings) => { sent.push([id, settings]); return { gives: { ref: 'E-1', empty: '' } }; },
    setConnectionAccess: async (id, level) => { allowed.push([id, level]); outside.allowed = true; },
  };
  const data = { jobs: [{ id: 'j1', what: 'Visit', where: 'New Zealand' }], __picked_jobs: 'j1' };
  const action = { do: 'use_service', list: 'jobs', service: 'calendar.add', settings: { title: 'what', country: 'where', kind: '=visit' }, outputs: { ref: 'ref', empty: 'note' }, stamp: 'sent_at' };
  const c = ctx({ client, confirmed: new Set() });
  let r = await runActions([action], data, c);
  assert.equal(r.question.text, 'This button changes something at api.example.com. It adds an event. What is sent: title: Visit; country: NZ; kind: visit. Nothing else in the tool is sent. Work calendar is not allowed to make changes yet.');
  assert.deepEqual(r.question.choices[0], { label: 'Allow Work calendar to make changes', kind: 'allow', connectionId: 'c1', level: 'change' });
  assert.deepEqual(await answerQuestion(r.question.choices[0], c), { again: true, message: '' });
  assert.deepEqual(allowed, [['c1', 'change']]);
  r = await runActions([action], data, c);
  assert.equal(r.question.text, 'This will change something at api.example.com. It adds an event. What is sent: title: Visit; country: NZ; kind: visit.');
  assert.equal(sent.length, 0);
  await answerQuestion(r.question.choices[0], c);
  r = await runActions([action], data, c);
  assert.equal(r.message, 'Done at api.example.com. It adds an event.');
  assert.deepEqual(sent, [['calendar.add', { title: 'Visit', country: 'NZ', kind: 'visit' }]]);
  assert.equal(r.data.jobs[0].ref, 'E-1');
  assert.ok(!('note' in r.data.jobs[0]));
  assert.equal(r.data.jobs[0].sent_at, '2026-03-10 09:30');
  const other = { ...data, jobs: [{ ...data.jobs[0], id: 'j2' }], __picked_jobs: 'j2' };
  assert.ok((await runActions([action], other, c)).question, 'another row asks again');

  const failing = { ...client, toolUseService: async () => { throw new Error('Connector error (calendar.add): The calendar said no.'); } };
  outside.access = 'read';
  r = await runActions([action], data, ctx({ client: failing }));
  assert.equal(r.message, 'The calendar said no.');
  r = await runActions([{ ...action, settings: { title: 'missing_col' } }], data, c);
  assert.equal(r.message, 'Fill in missing col first.');
  r = await runActions([{ ...action, service: 'nope' }], data, c);
  assert.equal(r.message, 'This button uses an outside source that this copy of Quorvel does not have.');
});

test('a button that sends for every row asks first, naming what and to how many rows', async () => {
  const outside = { host: 'https://api.example.com', access: 'change', allowed: true, does: 'It adds an event.' };
  const sent = [];
  const client = {
    listConnectors: async () => [{ summary: { connector_id: 'calendar.add', outside } }],
    toolUseService: async (id, settings) => { sent.push(settings.title); return { gives: {} }; },
  };
  const send = { do: 'use_service', list: 'jobs', service: 'calendar.add', settings: { title: 'what', kind: '=visit' }, confirm: true };
  const part = { id: 'all', title: 'Send them all', props: { every_row: 'jobs', actions: [send] } };
  const data = { jobs: [{ id: 'j1', what: 'Visit' }, { id: 'j2', what: 'Call' }, { id: 'j3', what: 'Mow' }] };
  const c = ctx({ client, confirmed: new Set() });

  let r = await pressButton(part, data, c);
  assert.equal(r.question.text, 'This will send to api.example.com for each of the 3 rows, one after another. It adds an event. What is sent for each row: title from its what; kind: visit.');
  assert.deepEqual(r.question.choices.map((choice) => choice.label), ['Send for all 3', 'Not now']);
  assert.equal(r.data, null);
  assert.deepEqual(await answerQuestion(r.question.choices[1], c), { again: false, message: 'Nothing was sent.' });
  assert.equal(sent.length, 0, 'nothing is sent before the yes, nor on a no');

  // Yes: every row is sent once, with no question per row.
  assert.deepEqual(await answerQuestion(r.question.choices[0], c), { again: true, message: '' });
  r = await pressButton(part, data, c);
  assert.equal(r.question, null);
  assert.deepEqual(sent, ['Visit', 'Call', 'Mow']);
  assert.equal(r.message, 'Done for all 3. Done at api.example.com. It adds an event.');

  // The yes was for that press and those rows only.
  r = await pressButton(part, data, c);
  assert.ok(r.question, 'the next press asks again');
  await answerQuestion(r.question.choices[0], c);
  const more = { jobs: [...data.jobs, { id: 'j4', what: 'Paint' }] };
  r = await pressButton(part, more, c);
  assert.match(r.question.text, /for each of the 4 rows/);
  assert.equal(sent.length, 3);

  // One row, and a source this copy does not have: the question still names it.
  const lone = { ...part, props: { ...part.props, actions: [{ ...send, service: 'gone.away', settings: {} }] } };
  r = await pressButton(lone, { jobs: [data.jobs[0]] }, c);
  assert.equal(r.question.text, 'This will send to gone.away for the one row.');
  assert.equal(r.question.choices[0].label, 'Send it');
  // Unmarked every-row buttons run at once, as before.
  const plain = { ...part, props: { every_row: 'jobs', actions: [{ do: 'set', list: 'jobs', column: 'done', to: 'tick' }] } };
  assert.equal((await pressButton(plain, data, c)).question, null);
});

test('a press that has to ask first writes nothing until it is answered', async () => {
  const client = { listConnectors: async () => [{ summary: { connector_id: 'w', outside: { host: 'x.test', access: 'read', allowed: false } } }] };
  const part = { id: 'q', title: 'Look up', props: { actions: [
    { do: 'add_row', list: 'people', set: { name: 'Dee' } },
    { do: 'use_service', list: 'people', service: 'w', settings: { q: 'name' } },
  ] } };
  const r = await pressButton(part, people(), ctx({ client }));
  assert.equal(r.question.text, 'This button asks x.test for something. What is sent: Dee. Nothing else in the tool is sent.');
  assert.equal(r.data, null, 'the row is not added now, nor twice once the button is pressed again');
});

test('country and currency names become codes where the service needs them', () => {
  const currency = 'The three-letter code of the currency to convert from, such as AUD.';
  const country = 'The two-letter code of the country, such as AU, NZ, GB or US.';
  const cases = [
    ['country', 'Great Britain', country, 'GB'], ['country_code', 'usa', country, 'US'], ['country', 'nz', country, 'NZ'],
    ['country', 'Atlantis', country, 'Atlantis'], ['from', 'Euros', currency, 'EUR'], ['to', 'us dollars', currency, 'USD'],
    ['from', 'jpy', currency, 'JPY'], ['to', 'won', currency, 'KRW'], ['city', 'paris', country, 'paris'],
    ['from', 'Rand', 'Currency to convert from (e.g. AUD)', 'ZAR'],
    // A service that needs a person, a place or a country's name gets what was typed.
    ['from', 'Bob', 'Who the message is from.', 'Bob'], ['to', 'Ann', 'The person to send it to.', 'Ann'],
    ['from', 'Rand', 'The name of the sender.', 'Rand'], ['to', 'Real', 'The team to play, such as Real.', 'Real'],
    ['to', 'Rio', 'The town to travel to.', 'Rio'], ['country', 'New Zealand', 'The country, such as New Zealand.', 'New Zealand'],
    ['from', 'Bob', '', 'Bob'], ['to', 'Real', undefined, 'Real'], ['country', 'usa', undefined, 'usa'],
  ];
  for (const [name, value, help, want] of cases) assert.equal(settingCode(name, value, help), want, `${name} ${value} ${help}`);
});

test('a source call sends codes only to a service whose settings ask for them', async () => {
  const sent = [];
  const service = (id, settings) => ({
    summary: { connector_id: id, outside: { host: `https://${id}.test`, access: 'read', allowed: true, settings } },
  });
  const client = {
    listConnectors: async () => [
      service('rates', [['from', 'The three-letter code of the currency to convert from, such as AUD.'],
        ['to', 'The three-letter code of the currency to convert to, such as USD.']]),
      service('notes', [['from', 'Who the note is from.'], ['to', 'Who the note is for.']]),
    ],
    toolUseService: async (id, settings) => { sent.push([id, settings]); return { gives: { rate: 1.5 } }; },
  };
  const data = { trips: [{ id: 't1', sender: 'Bob', friend: 'Real', home: 'rand', away: 'Euros' }], __picked_trips: 't1' };
  const rates = { do: 'use_service', list: 'trips', service: 'rates', settings: { from: 'home', to: 'away' }, outputs: { rate: 'rate' } };
  const notes = { do: 'use_service', list: 'trips', service: 'notes', settings: { from: 'sender', to: 'friend' } };
  await runActions([rates, notes], data, ctx({ client }));
  assert.deepEqual(sent, [['rates', { from: 'ZAR', to: 'EUR' }], ['notes', { from: 'Bob', to: 'Real' }]]);
  // The question before every row says what each row sends, as it is sent.
  const part = { id: 'all', title: 'Send all', props: { every_row: 'trips', actions: [{ ...notes, settings: { from: '=Bob', to: 'friend' }, confirm: true }] } };
  const asked = await pressButton(part, data, ctx({ client }));
  assert.match(asked.question.text, /What is sent for each row: from: Bob; to from its friend\./);
});
