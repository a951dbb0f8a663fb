#!/usr/bin/env node
// The page's side of bench/formula_bench.cpp, run by hand under Node: the
// same 20-token formula read once and worked out for each of 100,000 rows,
// and the same formula over a tool's data aggregating 100,000 rows, each
// timed over several runs (median and slowest). The target is under 20 ms.
//
//   node bench/formula_bench.mjs [--rows 100000] [--runs 30]

import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { parseFormula, evaluateFormula, evaluateDataFormula } = await import(
  pathToFileURL(path.join(root, 'front-end', 'src', 'logic', 'formula.js')).href);

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const ROWS = option('rows', 100000);
const RUNS = option('runs', 30);
const ROW_FORMULA = 'ROUND((price*qty - discount) * (1 + tax/100), 2)';
const DATA_FORMULA = 'SUM(sales.amount) / 11 + AVERAGE(sales.qty) * MAX(sales.amount) - COUNT(sales)';

const rows = [];
for (let i = 0; i < ROWS; i += 1) {
  rows.push({ id: i, amount: (i % 997) * 1.25, price: 3.5 + (i % 13), qty: 1 + (i % 7), discount: (i % 5) * 0.5, tax: 10 });
}

// Wall time and the process's own processor time (the machine may be shared)
// of each run; the median and the slowest of each.
function timed(work) {
  const wall = [];
  const cpu = [];
  let sink = 0;
  for (let r = 0; r < RUNS; r += 1) {
    const c0 = process.cpuUsage();
    const start = process.hrtime.bigint();
    sink += work();
    wall.push(Number(process.hrtime.bigint() - start) / 1e6);
    const c = process.cpuUsage(c0);
    cpu.push((c.user + c.system) / 1000);
  }
  const order = (list) => [...list].sort((a, b) => a - b);
  const w = order(wall);
  const p = order(cpu);
  if (!Number.isFinite(sink)) console.log('(no value)');
  return { median: w[Math.floor(w.length / 2)], slowest: w[w.length - 1], cpu: p[Math.floor(p.length / 2)] };
}

const names = ['price', 'qty', 'discount', 'tax'];
const perRow = timed(() => {
  const { tree } = parseFormula(ROW_FORMULA, names, 'total');
  let sum = 0;
  for (const row of rows) sum += evaluateFormula(tree, (name) => row[name]) ?? 0;
  return sum;
});
const overData = timed(() => evaluateDataFormula(DATA_FORMULA, { sales: rows }));
const show = (t) => `median ${t.median.toFixed(2)} ms (processor ${t.cpu.toFixed(2)} ms), slowest ${t.slowest.toFixed(2)} ms`;
console.log(`node ${process.version}, ${ROWS} rows, ${RUNS} runs`);
console.log(`row formula over rows:  ${show(perRow)}`);
console.log(`data formula over rows: ${show(overData)}`);
