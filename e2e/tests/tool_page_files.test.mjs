// Files dropped on a part of a built tool's own page (the page the bridge
// serves at /api/apps/<id>/html, as its own window shows it) reach the tool
// as the main window's drops do: a PDF through the document reader, a
// picture through the picture reader, each as its rows and never as its
// bytes, also when sent as bare base64 as an older page sent them. A row in
// another currency than the tool's is written in its own, and the total that
// counts it says so.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { dropFile, openToolPage, tinyPdf, useBrowser } from '../lib/harness.mjs';
import { eventually, makeToolThrough, noPageErrors, part, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });
const here = path.dirname(new URL(import.meta.url).pathname);
const RECEIPT_PNG = readFileSync(path.join(here, '../../media-pipeline/tests/data/receipt.png'));

const hasTesseract = (() => {
  try {
    execFileSync('tesseract', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

const cell = (col, row, col_span, row_span) => ({ col, row, col_span, row_span });

// A tool of costs in Australian dollars: a drop zone, its table and its total.
async function receiptsTool(title) {
  const drop = part('w_drop', 'media.dropzone', 'Receipts', 'expenses', cell(1, 1, 6, 1));
  const total = { ...part('w_total', 'viz.metric', 'Total spent (AUD)', 'total_spent', cell(7, 1, 6, 1), { unit: 'AUD' }), formula: 'SUM(expenses.amount)' };
  const grid = part('w_grid', 'data.grid', 'Costs', 'expenses', cell(1, 2, 12, 3), {
    columns: ['date', 'vendor', 'amount'], money_columns: ['amount'], date_columns: ['date'], currency: 'AUD',
  });
  const appId = await makeToolThrough(bridge, title, [drop, total, grid], { expenses: [] });
  const { pairing_token: token } = await bridge.invoke('get_companion_info');
  const page = await chromium.newPage();
  const own = await openToolPage(page, `${bridge.origin}/api/apps/${encodeURIComponent(appId)}/html?token=${encodeURIComponent(token)}`);
  const zone = own.locator('#app-grid .card[data-part-id="w_drop"] [data-drop]');
  await zone.waitFor();
  return { appId, page, own, zone, status: own.locator('#app-status') };
}

const stored = (appId) => bridge.invoke('load_mini_app_data', { appId });
const noBytes = (data) => assert.doesNotMatch(JSON.stringify(data), /JVBERi|iVBORw|data:application|data:image/);

test("a PDF and a picture dropped on the tool's own page are read into their rows", async () => {
  const { appId, page, own, zone, status } = await receiptsTool('Receipts on the page');
  await dropFile(own, zone, { name: 'quote.pdf', type: 'application/pdf', content: tinyPdf(['Paint $45.00', 'Tiles $120.50']) });
  await status.getByText('Added 2 rows from quote.pdf.').waitFor();
  let data = await stored(appId);
  assert.deepEqual(data.expenses.map((r) => [r.vendor, r.amount]).sort(), [['Paint', 45], ['Tiles', 120.5]]);
  noBytes(data);

  if (hasTesseract) {
    await dropFile(own, zone, { name: 'receipt.png', type: 'image/png', bytes: RECEIPT_PNG });
    await status.getByText('Added 1 row from receipt.png.').waitFor();
    data = await eventually(() => stored(appId), (d) => d.expenses.length === 3);
    assert.deepEqual([data.expenses[0].vendor, data.expenses[0].amount], ['Corner Shop', 12.5]);
    noBytes(data);
  }
  noPageErrors(page);
});

test('a file sent as bare base64, as an older page sent it, is read as the file its name says', async () => {
  const { appId, page, own } = await receiptsTool('Receipts from an older page');
  const pdf = Buffer.from(tinyPdf(['Grout $12.95', 'Sealer $30.00'])).toString('base64');
  const answer = await own.evaluate((content) => AppAPI.ingestDrop('scan.pdf', content), pdf);
  assert.equal(answer.__added.note, 'Added 2 rows from scan.pdf.');
  if (hasTesseract) {
    const picture = await own.evaluate((content) => AppAPI.ingestDrop('photo.png', content), RECEIPT_PNG.toString('base64'));
    assert.equal(picture.__added.note, 'Added 1 row from photo.png.');
  }
  const data = await stored(appId);
  assert.deepEqual(data.expenses.map((r) => r.amount).sort((a, b) => a - b), hasTesseract ? [12.5, 12.95, 30] : [12.95, 30]);
  noBytes(data);
  noPageErrors(page);
});

test('a row in euros is written in euros, and the total that counts it says so', async () => {
  const { appId, page, own, zone, status } = await receiptsTool('Receipts in two currencies');
  const csv = 'date,vendor,amount\n2026-03-05,Bakery,"\u20ac1.234,56"\n2026-03-06,Cafe,4.50\n';
  await dropFile(own, zone, { name: 'spend.csv', type: 'text/csv', content: csv });
  await status.getByText('Added 2 rows from spend.csv.').waitFor();
  const data = await stored(appId);
  const bakery = data.expenses.find((r) => r.vendor === 'Bakery');
  assert.deepEqual([bakery.amount, bakery.currency], [1234.56, 'EUR']);
  assert.equal(data.expenses.find((r) => r.vendor === 'Cafe').currency, undefined);
  const amounts = own.locator('#app-grid .card[data-part-id="w_grid"] input[data-col="amount"]');
  await eventually(() => amounts.evaluateAll((cells) => cells.map((c) => c.value).sort()),
    (shown) => JSON.stringify(shown) === JSON.stringify(['$4.50', '\u20ac1,234.56']));
  await own.locator('#app-grid .card[data-part-id="w_total"]').getByText('1 row in EUR is counted as AUD here.').waitFor();
  noPageErrors(page);
});
