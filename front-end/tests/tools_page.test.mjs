import test from 'node:test';
import assert from 'node:assert/strict';
import { countLabel, figureFact, flaggedFact, shortDate, tilesInAScreen, tileStatus } from '../src/pages/tools/tiles.js';
import {
  copyFileName, copyRecord, copyRowCount, copyTitle, DAMAGED_COPY, NEWER_COPY, NOT_A_COPY, readCopy, savedCopyText, summaryText,
} from '../src/pages/tools/tool_copy.js';

test('tile counts, totals and flagged rows in words', () => {
  assert.equal(countLabel([]), 'Ready');
  assert.equal(countLabel(null), 'Ready');
  assert.equal(countLabel([{}]), '1 item');
  assert.equal(countLabel([{}, {}]), '2 items');

  const groups = [
    { tone: 'bad', label: 'Overdue', count: 1 },
    { tone: 'warn', label: 'Running low', count: 2 },
  ];
  assert.deepEqual(flaggedFact(groups), { text: '1 overdue +2', tone: 'bad', tooltip: '1 overdue, 2 running low' });
  assert.deepEqual(flaggedFact(groups.slice(1)), { text: '2 running low', tone: 'warn', tooltip: '2 running low' });
  assert.equal(flaggedFact([]), null);

  // The figure the tool shows, under its own title and in its own unit.
  const figures = [
    [{ total: 3655.5, total_label: 'Unpaid total', total_unit: 'AUD' }, { label: 'Unpaid total', text: '$3,655.50' }],
    [{ total: 3, total_label: 'Unpaid', total_unit: 'plain' }, { label: 'Unpaid', text: '3' }],
    [{ total: 81.65, total_label: 'Average weight', total_unit: 'kg' }, { label: 'Average weight', text: '81.65 kg' }],
    [{ total: 12.5 }, { label: 'Total', text: '$12.50' }],
    [{ total: null, total_label: 'Total', total_unit: 'AUD' }, null],
    // A total that counts rows in other currencies says which.
    [{ total: 1378.9, total_label: 'Total spent (AUD)', total_unit: 'AUD', total_others: { rows: 2, currencies: ['GBP', 'EUR'] } },
      { label: 'Total spent (AUD)', text: '$1,378.90 incl. GBP, EUR', title: '2 rows in GBP and EUR are counted as AUD here.' }],
    [{ total: 12.5, total_others: null }, { label: 'Total', text: '$12.50' }],
  ];
  for (const [tile, fact] of figures) assert.deepEqual(figureFact(tile), fact, JSON.stringify(tile));
});

test('the tiles of a screen are counted from the window\'s media queries, never from a layout', () => {
  // A window whose size only its media queries tell: asking its innerWidth
  // would lay out the page as it stands first.
  const windowOf = (width, height) => ({
    matchMedia: (query) => {
      const [, side, px] = /^\(min-(width|height): (\d+)px\)$/.exec(query);
      return { matches: (side === 'width' ? width : height) >= Number(px) };
    },
    get innerWidth() { throw new Error('innerWidth lays the page out'); },
    get innerHeight() { throw new Error('innerHeight lays the page out'); },
  });
  const cases = [
    // [width, height, tiles]: a tile's least width is 274 with its gap, its usual height 192
    [1360, 880, 4 * 5],
    [1370, 960, 5 * 5],
    [1369, 961, 4 * 6],
    [200, 100, 1],
    [3840, 2160, 14 * 12],
  ];
  for (const [width, height, tiles] of cases) assert.equal(tilesInAScreen(windowOf(width, height)), tiles, `${width}x${height}`);
  // Without media queries the window's own size is taken, or a usual one.
  assert.equal(tilesInAScreen({ innerWidth: 800, innerHeight: 600 }), 2 * 4);
  assert.equal(tilesInAScreen({}), 4 * 5);
});

test('tile status lines', () => {
  const cases = [
    [{ appId: 'app-renovation-tracker', description: 'x', partCount: 0, rowCount: 0 }, 'Example', true],
    [{ appId: 'app-a', description: 'Nothing built yet. Sketch it.', partCount: 3, rowCount: 2 }, 'Not built', true],
    [{ appId: 'app-a', description: 'Blank canvas', partCount: 0, rowCount: 0 }, 'Not built', false],
    [{ appId: 'app-a', description: 'Costs', partCount: 2, rowCount: 0 }, 'No rows yet', false],
    [{ appId: 'app-a', description: 'Costs', partCount: 2, rowCount: 4 }, 'In use', true],
    [{ appId: 'app-a', description: 'Costs', partCount: 0, rowCount: 0 }, 'Ready', true],
    // Rows in a file that cannot be read are not "no rows".
    [{ appId: 'app-a', description: 'Costs', partCount: 2, rowCount: 0, dataUnreadable: true }, 'Its data cannot be read', false],
    [{ appId: 'app-renovation-tracker', description: 'x', partCount: 2, rowCount: 0, dataUnreadable: true },
      'Its data cannot be read', false],
  ];
  for (const [input, status, good] of cases) assert.deepEqual(tileStatus(input), { status, good }, JSON.stringify(input));
  assert.equal(shortDate('2026-03-05T10:00:00Z', 'en-US'), 'Mar 5, 2026');
  assert.equal(shortDate('yesterday', 'en-US'), 'yesterday');
});

test('a saved copy leaves out sharing, view keys and the data\'s revision', () => {
  const blueprint = { app_id: 'app-x', title: 'Trip', widgets: [], shared_on_network: true, share_code: 'secret' };
  const data = {
    expenses: [{ id: 'a' }, { id: 'b' }], __picked_expenses: 'a', __sort_w1: 'amount', __day_expenses: '2026-01-01', budget_total: 5,
    __revision: '0123456789abcdef', __merged: { note: 'x' },
  };
  const copy = copyRecord('Trip', blueprint, data, new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)));
  assert.deepEqual(Object.keys(copy), ['kind', 'version', 'title', 'saved_at', 'blueprint', 'data']);
  assert.equal(copy.saved_at, '2026-01-02T03:04:05.006Z');
  assert.deepEqual(copy.blueprint, { app_id: 'app-x', title: 'Trip', widgets: [] });
  assert.deepEqual(Object.keys(copy.data), ['expenses', '__day_expenses', 'budget_total']);
  assert.equal(copyRowCount(copy.data), 2);
  // The rows the tile counts: not the names of a list kept beside them, nor
  // the copies of the same rows a mini app keeps; without the tile's
  // figures, the rows of each list.
  const kept = { expenses: [{ id: 'a' }, { id: 'b' }], connected_sources: ['Downloads folder', 'Receipts'] };
  assert.equal(copyRowCount(kept), 2);
  const tile = { row_count: 2, data_problem: null };
  assert.equal(copyRowCount({ items: [{ id: 'a' }, { id: 'b' }], expenses: [{ id: 'a' }, { id: 'b' }] }, tile), 2);
  assert.equal(copyRowCount(kept, { row_count: 0, data_problem: "A tool's figures are worked out in the Quorvel app." }), 2);
  assert.match(savedCopyText('Trip', 1), /with its 1 row and/);
  assert.match(savedCopyText('Trip', 2), /with its 2 rows and/);

  const day = new Date(2026, 4, 9, 23, 30);
  const names = [
    ['Renovation  tracker!', 'renovation-tracker-2026-05-09.quorvel.json'],
    ['  ***  ', 'tool-2026-05-09.quorvel.json'],
    ['Café_plan-B 2', 'café_plan-b-2-2026-05-09.quorvel.json'],
    ['../../etc/passwd', 'etcpasswd-2026-05-09.quorvel.json'],
  ];
  for (const [title, name] of names) assert.equal(copyFileName(title, day), name, title);
});

test('reading a saved copy', () => {
  const good = { kind: 'quorvel-tool-copy', version: 1, title: '', blueprint: { title: 'From blueprint', widgets: [] }, data: { a: [] } };
  const cases = [
    ['not JSON', '{', { error: NOT_A_COPY }],
    ['another kind', JSON.stringify({ ...good, kind: 'other' }), { error: NOT_A_COPY }],
    ['a newer version', JSON.stringify({ ...good, version: 2 }), { error: NEWER_COPY }],
    ['no list of parts', JSON.stringify({ ...good, blueprint: { widgets: {} } }), { error: DAMAGED_COPY }],
    ['data that is a list', JSON.stringify({ ...good, data: [] }), { error: DAMAGED_COPY }],
    ['the title falls back to the blueprint', JSON.stringify(good), { title: 'From blueprint', blueprint: good.blueprint, data: good.data }],
    ['then to "A tool"', JSON.stringify({ ...good, blueprint: { widgets: [] } }), { title: 'A tool', blueprint: { widgets: [] }, data: good.data }],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(readCopy(text), want, name);
  assert.equal(readCopy(JSON.stringify({ ...good, title: 'x'.repeat(200) })).title.length, 120);
});

test('the copied summary of a tool', () => {
  const late = new Date(2026, 5, 30, 23, 50); // late in the evening: the local day, not the UTC one
  const data = { expenses: [{ vendor: 'Tile Depot', category: 'Materials', amount: 120 }, { title: 'Skip', cost: '45.5' }, {}] };
  assert.equal(summaryText('Kitchen', data, late), [
    '# Kitchen', 'Generated 2026-06-30 · 3 records', '',
    '1. **Tile Depot** (Materials) — $120.00', '2. **Skip** (General) — $45.50', '3. **Item** (General) — $0.00',
  ].join('\n'));
  assert.equal(summaryText('Trip', { activities: [{ title: 'Museum', location: 'Town', cost: 38 }] }, late).split('\n')[3],
    '1. **Museum** (Town) — $38.00');
  assert.equal(summaryText('Empty', { other: [] }, late), '# Empty\nGenerated 2026-06-30 · 0 records\n');
});

test('a saved copy opened beside a tool of its name is named a copy', () => {
  assert.equal(copyTitle('Band gigs', ['Plants', 'Trip']), 'Band gigs');
  assert.equal(copyTitle('Band gigs', ['band gigs']), 'Band gigs (copy)');
  assert.equal(copyTitle('Band gigs', ['Band gigs', 'Band gigs (copy)']), 'Band gigs (copy 2)');
  assert.equal(copyTitle('Band gigs', []), 'Band gigs');
});
