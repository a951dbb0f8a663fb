import test from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml, html, trusted } from '../src/core/escape.js';
import { uniqueId, newRowId, idsOf } from '../src/core/ids.js';
import { localDate, parseLocalDate } from '../src/core/dates.js';

test('escaping hostile texts', () => {
  const cases = [
    ['<script>alert(1)</script>', '&lt;script&gt;alert(1)&lt;/script&gt;'],
    ['" onmouseover="x', '&quot; onmouseover=&quot;x'],
    ["' autofocus onfocus='x", '&#39; autofocus onfocus=&#39;x'],
    ['a & b', 'a &amp; b'],
    [null, ''],
    [undefined, ''],
    [42, '42'],
  ];
  for (const [input, want] of cases) assert.equal(escapeHtml(input), want);
  const name = '<img src=x onerror=alert(1)>';
  assert.equal(html`<b title="${name}">${name}</b>${trusted('<i>ok</i>')}`.markup,
    '<b title="&lt;img src=x onerror=alert(1)&gt;">&lt;img src=x onerror=alert(1)&gt;</b><i>ok</i>');
  assert.equal(html`<ul>${['<a>', trusted('<li>x</li>')]}</ul>`.markup, '<ul>&lt;a&gt;<li>x</li></ul>');
});

test('ids from clock digits never repeat', () => {
  const now = 1700000012345;
  assert.equal(uniqueId('row-', new Set(), 5, now), 'row-12345');
  const taken = new Set(['row-12345', 'row-12345_2']);
  assert.equal(uniqueId('row-', taken, 5, now), 'row-12345_3');
  assert.equal(uniqueId('w_grid_', (id) => id === 'w_grid_2345', 4, now), 'w_grid_2345_2');
  const ids = idsOf([{ id: 'a' }, { id: 7 }, {}, null]);
  assert.deepEqual([...ids], ['a', '7']);
  const made = new Set();
  for (let i = 0; i < 50; i += 1) made.add(uniqueId('row-', made, 5, now));
  assert.equal(made.size, 50);
});

test('rows added in two windows in the same millisecond get two ids', () => {
  const now = 1700000012345;
  // Each window knows only its own rows.
  const ids = new Set();
  for (let window = 0; window < 200; window += 1) ids.add(newRowId(new Set(['r1']), now));
  assert.ok(ids.size > 190, `${ids.size} ids of 200`);
  for (const id of ids) assert.match(id, /^row-12345[0-9a-z]{4}$/);
  const rigged = () => 0.5;
  const first = newRowId(new Set(), now, rigged);
  assert.equal(newRowId(new Set([first]), now, rigged), `${first}_2`);
});

test('local dates', () => {
  assert.equal(localDate(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
  assert.equal(localDate(new Date(2026, 11, 31, 0, 1)), '2026-12-31');
  const d = parseLocalDate('2026-03-01');
  assert.equal(localDate(d), '2026-03-01');
  for (const bad of ['2026-02-30', '2026-3-1', '', null, 'x']) assert.equal(parseLocalDate(bad), null);
});
