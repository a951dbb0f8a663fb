// The button rules behind the parts' one door (parts/actions-engine.js, as
// table row buttons, action buttons and cards call it), and the print
// layout of letters.
import test from 'node:test';
import assert from 'node:assert/strict';
import { runActions } from '../src/parts/actions-engine.js';
import '../src/parts/install.js';
import { installPartServices } from '../src/parts/install.js';
import { printMarkup } from '../src/parts/letters.js';
import { localDate } from '../src/core/dates.js';

const table = {
  id: 'w_grid', widget_type: 'data.grid', binding_key: 'chores', title: 'Chores',
  props: { columns: ['chore', 'done_today'], tick_columns: ['done_today'], daily_columns: ['done_today'] },
};

test('a list run through the door first starts daily columns again on a new day, then acts', async () => {
  const data = {
    chores: [{ id: 'c1', chore: 'Feed the cat', done_today: true }, { id: 'c2', chore: 'Water', done_today: true }],
    __day_chores: '2000-01-01',
    __picked_chores: 'c2',
  };
  const said = [];
  const r = await runActions([{ do: 'set', list: 'chores', column: 'done_today', to: 'tick' }], data, [table], (t) => said.push(t));
  assert.deepEqual(r.data.chores.map((c) => c.done_today), [false, true], 'yesterday\'s ticks went, the picked row is ticked');
  assert.equal(r.data.__day_chores, localDate());
  assert.equal(data.chores[0].done_today, true, 'the data given is not changed');
  assert.equal(r.earlier, null);
});

test('without the app a model job says so in a sentence; with a client the job goes to it', async () => {
  const data = { notes: [{ id: 'n1', text: 'Call Jo about the gutters' }], __picked_notes: 'n1' };
  const job = [{ do: 'ask_model', list: 'notes', job: 'summarise', from: 'text', into: 'short' }];
  installPartServices({});
  const without = await runActions(job, data, []);
  assert.equal(without.message, 'That needs the Quorvel app, which this page cannot reach.');
  assert.equal(without.data.notes[0].short, undefined);

  const sent = [];
  installPartServices({ client: { toolSmallJob: async (task) => { sent.push(task); return { text: 'Ring Jo: gutters.' }; } } });
  const said = [];
  const withClient = await runActions(job, { ...data, notes: [{ ...data.notes[0], short: 'Old words' }] }, [], (t) => said.push(t));
  assert.equal(withClient.data.notes[0].short, 'Ring Jo: gutters.');
  assert.deepEqual(withClient.earlier, { list: 'notes', id: 'n1', into: 'short', text: 'Old words' }, 'the replaced text is handed back as `earlier`');
  assert.equal(sent[0].text, 'Call Jo about the gutters');
  assert.deepEqual(said, ['The model on this computer is working on it.']);
  installPartServices({});
});

test('letters print one to a page, as labels, or several to a page on the closest grid', () => {
  const rows = Array.from({ length: 5 }, (_, i) => ({ id: `r${i}`, name: i === 0 ? '<b>Ann</b>' : `P${i}` }));
  const part = (props) => ({ id: 'w_letter', props: { template: 'Dear {name},', ...props } });
  const letters = printMarkup(part({}), {}, rows, {});
  assert.equal((letters.markup.markup.match(/class="qp-print-letter"/g) || []).length, 5);
  assert.match(letters.css, /margin: 22mm/);
  assert.match(letters.markup.markup, /Dear &lt;b&gt;Ann&lt;\/b&gt;,/, 'row texts are escaped');

  const labels = printMarkup(part({ labels: true }), {}, rows, {});
  assert.match(labels.css, /grid-auto-rows: 38\.1mm/);
  assert.equal((labels.markup.markup.match(/class="qp-print-label"/g) || []).length, 5);

  // 5 to a page: 2 across by 2 down (4 is closer than 6), so two sheets.
  const sheets = printMarkup(part({ per_page: 5 }), {}, rows, {});
  assert.match(sheets.css, /repeat\(2, 1fr\)/);
  assert.match(sheets.css, /grid-auto-rows: 138\.5mm/);
  assert.equal((sheets.markup.markup.match(/class="qp-print-sheet"/g) || []).length, 2);
});
