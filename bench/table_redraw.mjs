#!/usr/bin/env node
// Browser benchmark, run by hand: how long the table part takes to draw a
// list of 5,000 rows in headless Chromium (Debian's chromium, driven by the
// e2e folder's playwright-core), up to the browser having laid it out.
//
//   node bench/table_redraw.mjs [--rows 5000] [--runs 25]
//
// It draws a table of 5,000 rows (8 columns, one worked out, a row rule)
// into a card, then redraws it again and again as the editor does after a
// change (the same data, a new sort, a filter, an edited cell) and prints
// the median and the slowest run of each. The target is a redraw under
// 100 ms.

import { existsSync, readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(pathToFileURL(path.join(root, 'e2e', 'node_modules', 'playwright-core', 'index.mjs')).href);

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const ROWS = option('rows', 5000);
const RUNS = option('runs', 25);
const ORIGIN = 'http://front-end.quorvel.test';

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/src/parts/parts.css"></head>
<body><div id="card" style="width:1200px"></div><script type="module">
import { drawPart } from '/src/parts/index.js';
const rows = Array.from({ length: ${ROWS} }, (_, i) => ({
  id: 'row-' + i, date: '2026-0' + (1 + (i % 9)) + '-1' + (i % 9), vendor: 'Supplier ' + (i % 97), category: ['Tiles', 'Paint', 'Labour'][i % 3],
  amount: (i * 37) % 1000, qty: i % 7, paid: i % 2 === 0, notes: 'Note ' + i,
}));
const part = { id: 'g', widget_type: 'data.grid', title: 'Records', binding_key: 'expenses', props: {
  columns: ['date', 'vendor', 'category', 'amount', 'qty', 'paid', 'notes'], money_columns: ['amount'], number_columns: ['qty'],
  date_columns: ['date'], tick_columns: ['paid'], worked_out: [{ key: 'total', op: 'multiply', of: ['amount', 'qty'] }],
  row_rules: [{ column: 'paid', when: 'not_ticked', tone: 'warn', label: 'Not paid' }],
} };
const card = document.getElementById('card');
let data = { expenses: rows };
const draw = () => drawPart(card, part, { appId: 'bench', data, parts: [part], onMutateState(next) { data = next; } });
draw();
await new Promise((r) => setTimeout(r, 0));
window.time = (change) => {
  if (change === 'sort') data = { ...data, __sort_g: data.__sort_g === 'amount' ? 'vendor' : 'amount' };
  if (change === 'filter') data = { ...data, __filter_g: data.__filter_g ? '' : 'Supplier 1' };
  if (change === 'edit') data = { ...data, expenses: data.expenses.map((r, i) => (i === 7 ? { ...r, amount: r.amount + 1 } : r)) };
  const start = performance.now();
  draw();
  void card.offsetHeight;
  return performance.now() - start;
};
window.ready = true;
</script></body></html>`;

const executablePath = process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium';
if (!existsSync(executablePath)) throw new Error(`Chromium not found at ${executablePath}`);
const browser = await chromium.launch({ executablePath, headless: true });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.route(`${ORIGIN}/**`, (route) => {
    const name = new URL(route.request().url()).pathname;
    if (name === '/bench.html') return route.fulfill({ contentType: 'text/html', body: PAGE });
    const file = path.join(root, 'front-end', path.normalize(name));
    if (!existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const type = name.endsWith('.css') ? 'text/css' : name.endsWith('.json') ? 'application/json' : 'text/javascript';
    return route.fulfill({ contentType: type, body: readFileSync(file) });
  });
  page.on('pageerror', (err) => console.error(err));
  await page.goto(`${ORIGIN}/bench.html`);
  await page.waitForFunction(() => window.ready, null, { timeout: 60000 });
  const version = browser.version();
  console.log(`table part, ${ROWS} rows, Chromium ${version}, ${RUNS} runs each (after 3 warm-up runs); `
    + `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
  for (const change of ['same', 'sort', 'filter', 'edit']) {
    for (let i = 0; i < 3; i += 1) await page.evaluate((c) => window.time(c), change);
    const times = [];
    for (let i = 0; i < RUNS; i += 1) times.push(await page.evaluate((c) => window.time(c), change));
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    console.log(`  redraw after ${change.padEnd(6)} median ${median.toFixed(1)} ms, slowest ${times.at(-1).toFixed(1)} ms`);
  }
} finally {
  await browser.close();
}
