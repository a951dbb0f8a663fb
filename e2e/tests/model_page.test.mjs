// A page the model wrote, as a new mini app keeps it: its data is in the
// page for its own scripts, and the page renders in standards mode whether
// or not the model gave it a head.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fixtureUrl, readFixtureJson, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

for (const file of ['headless.html', 'cut-short.html', 'headed.html']) {
  test(`${file}: the data reaches the page's script and the page is in standards mode`, async () => {
    const page = await chromium.newPage();
    await page.context().route(/^https?:/, (route) => route.abort());
    await page.goto(fixtureUrl(file));
    assert.equal(await page.evaluate(() => document.compatMode), 'CSS1Compat');
    assert.deepEqual(await page.evaluate(() => window.__APP_DATA__), readFixtureJson('model-data.json'));
    assert.equal(await page.textContent('#shown'), '1');
    assert.deepEqual(page.pageErrors, []);
  });
}
