// The pages as a person meets them, through the development bridge (the
// real dispatcher over a real application state with the two example
// tools): what the pages say is so.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { noPageErrors, startDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
let bridge;

before(async () => {
  bridge = await startDevBridge();
});
after(async () => {
  await bridge?.close();
});

test('what Settings and Help say of the library is what the pages show', async () => {
  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl({ view: 'settings' }));
  const lead = page.locator('.library-report p').first();
  await lead.getByText('Quorvel ships with', { exact: false }).waitFor();
  const offered = Number(/ (\d+) of them are offered under Add a part/.exec(await lead.textContent())?.[1]);
  const says = await page.locator('.library-card > p').first().textContent();
  const section = /Help, under (.+?), says what goes in it/.exec(says)?.[1];
  assert.ok(section, says);

  // The parts gallery of a tool lists that many under All.
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: 'app-renovation-tracker' }));
  await page.getByRole('button', { name: 'More parts…' }).click();
  await page.getByRole('tab', { name: `All (${offered})` }).waitFor();

  // Help has the section Settings names, and it says what a library file holds.
  await page.keyboard.press('Escape');
  await page.keyboard.press('F1');
  const card = page.locator('.help-card').filter({ has: page.getByRole('heading', { name: section }) });
  for (const key of ['"parts"', '"themes"', '"connectors"', '"pack"']) await card.getByText(key, { exact: false }).waitFor();
  // Nothing there speaks of examples the request box does not have.
  assert.equal(await page.getByText(/examples under the box/i).count(), 0);
  noPageErrors(page);
});
