// The typed cell of the table part against the one table of what people
// write (testing/data/written-values.json), which the program's reader of
// notes, pasted rows and files is tested against too: each case typed into
// its column stores what the table says.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { columnFacts, editedRow } from '../src/parts/table-logic.js';
import { readNumber, rowCurrency } from '../src/logic/readers.js';

const table = JSON.parse(readFileSync(new URL('../../testing/data/written-values.json', import.meta.url), 'utf8'));
const [y, m, d] = table.today.split('-').map(Number);
const today = new Date(y, m - 1, d, 9, 0);

function gridOf(tool) {
  const list = table.tools[tool].lists[0];
  return {
    id: 'g', widget_type: 'data.grid', binding_key: list.list,
    props: { columns: list.columns, money_columns: list.money_columns ?? [], number_columns: list.number_columns ?? [],
      date_columns: list.date_columns ?? [], currency: table.tools[tool].currency },
  };
}

test('each cell of the table is stored as the table says', () => {
  const cells = table.cases.filter((c) => c.cell);
  assert.ok(cells.length > 10);
  for (const c of cells) {
    const tool = c.tool ?? 'costs';
    const facts = columnFacts(gridOf(tool), []);
    const row = editedRow({ id: 1 }, c.cell.column, c.text, facts, today);
    assert.equal(row[c.cell.column], c.cell.value, `${c.text} in ${c.cell.column}`);
    assert.equal(rowCurrency(row, facts.currency), c.cell.currency ?? null, `${c.text}: its currency`);
  }
});

// A cell read as a number (a row's rule, a worked-out figure) is its amount
// when it names no currency but the dollar, as the program reads it.
test('each amount cell of the table reads as a number unless it names another currency', () => {
  const cells = table.cases.filter((c) => c.cell?.column === 'amount');
  assert.ok(cells.length > 5);
  for (const c of cells) assert.equal(readNumber(c.text), c.cell.currency ? null : c.cell.value, c.text);
});
