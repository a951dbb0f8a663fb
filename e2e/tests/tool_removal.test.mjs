// Removing a tool on the Tools page, in headless Chromium against the
// development bridge: the person's own files in the tool's folder go into
// the archives with it, and the page names them and where they are.

import assert from 'node:assert/strict';
import { linkSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { makeToolThrough, noPageErrors, part, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge({ examples: false });

test('a removal keeps the person\'s own files in the tool\'s folder and says where', async () => {
  const appId = await makeToolThrough(bridge, 'Seedlings', [
    part('w_list', 'data.checklist', 'Trays', 'trays', { col: 1, row: 1, col_span: 6, row_span: 2 }, { label_field: 'title' }),
  ], { trays: [{ id: 'r1', title: 'Basil' }] });
  const folder = (await bridge.invoke('list_mini_apps')).find((t) => t.app_id === appId).storage_dir;
  writeFileSync(join(folder, 'seed-order.txt'), '6 trays of basil');
  linkSync(join(folder, 'data.json'), join(folder, 'backup.json'));
  const data = readFileSync(join(folder, 'data.json'), 'utf8');

  const page = await chromium.newPage();
  await page.goto(bridge.pageUrl());
  const tile = page.locator(`.tool-tile[data-app-id="${appId}"]`);
  await tile.getByRole('button', { name: 'More for Seedlings' }).click();
  await tile.getByRole('menuitem', { name: 'Remove' }).click();
  await tile.waitFor({ state: 'detached' });
  const banner = page.locator('.tools-undo-slot .banner span').first();
  await banner.waitFor();
  const archives = join(dirname(dirname(folder)), 'archives');
  const kept = join(archives, `${appId}_archive_files`);
  assert.equal(await banner.textContent(),
    `Removed Seedlings. A summary of it is saved below. Your own files in its folder (backup.json, seed-order.txt) are kept in ${kept}.`);
  assert.equal(readFileSync(join(kept, 'seed-order.txt'), 'utf8'), '6 trays of basil');
  assert.equal(readFileSync(join(kept, 'backup.json'), 'utf8'), data);
  await page.locator('.tools-removed summary').click();
  const preview = await page.locator('.tools-removed-preview').first().textContent();
  assert.ok(preview.includes('## Your Files') && preview.includes('- `seed-order.txt`'), preview);
  noPageErrors(page);
});
