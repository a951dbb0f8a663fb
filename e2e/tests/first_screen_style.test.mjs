// The first screen is drawn with the style written into the entry page; the
// style sheet of everything else is turned on after it. Turning it on
// changes nothing on the first screen, and nothing else is drawn before it
// is in.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, laterStyleTaken, noPageErrors, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge();

// Holds back the later style sheet until release() is called.
async function holdLaterStyle(page) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route(/\/assets\/index-[A-Z0-9]{8}\.css$/, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

const laterStyleIn = (page) => page.evaluate(laterStyleTaken);

// Every element's computed style on the page, by its place in the tree.
const computedStyles = (page) => page.evaluate(() => {
  const styles = {};
  const all = [document.documentElement, document.body, ...document.querySelectorAll('#app *')];
  all.forEach((el, i) => {
    const style = getComputedStyle(el);
    const place = `${i} ${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
    styles[place] = Object.fromEntries([...style].map((name) => [name, style.getPropertyValue(name)]));
  });
  return styles;
});

test('the first screen looks the same before and after the later style sheet is in', async () => {
  const page = await chromium.newPage();
  const release = await holdLaterStyle(page);
  // The page's load waits for the sheet held back.
  await page.goto(bridge.pageUrl(), { waitUntil: 'domcontentloaded' });
  await page.locator('.tools-page h1', { hasText: 'Your tools' }).waitFor();
  // The tiles' dates show once they are filled.
  await eventually(() => page.locator('.tool-tile[data-app-id] .tile-fact-value').allTextContents(),
    (texts) => texts.length > 0 && texts.every((t) => t.trim() !== ''));
  assert.equal(await laterStyleIn(page), false);
  const first = await computedStyles(page);
  release();
  await eventually(() => laterStyleIn(page), (inNow) => inNow);
  const then = await computedStyles(page);
  assert.deepEqual(Object.keys(then), Object.keys(first));
  const changed = [];
  for (const [place, style] of Object.entries(first)) {
    for (const [name, value] of Object.entries(style)) {
      if (then[place][name] !== value) changed.push(`${place} ${name}: ${value} -> ${then[place][name]}`);
    }
  }
  assert.deepEqual(changed, []);
  noPageErrors(page);
});

test('a tool opened before the later style sheet is in waits for it', async () => {
  const page = await chromium.newPage();
  const release = await holdLaterStyle(page);
  await page.addInitScript(() => {
    // Whether the later sheet was in when the editor first showed.
    new MutationObserver((changes, observer) => {
      if (!document.querySelector('.editor')) return;
      const link = document.querySelector('link[data-later-style]');
      window.styledWhenShown = Boolean(link?.sheet) && !link.disabled;
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
  // The page's load waits for the sheet held back.
  await page.goto(bridge.pageUrl(), { waitUntil: 'domcontentloaded' });
  const chunks = () => page.evaluate(() => performance.getEntriesByType('resource')
    .filter((r) => /\/chunk-[A-Z0-9]{8}\.js$/.test(r.name) && r.responseEnd > 0).length);
  await page.locator('.tool-tile[data-app-id="app-renovation-tracker"] .tile-open').waitFor();
  const before = await chunks();
  await page.locator('.tool-tile[data-app-id="app-renovation-tracker"] .tile-open').click();
  // The editor's script is in; only the style sheet is missing.
  await eventually(chunks, (n) => n > before);
  assert.equal(await page.locator('.editor').count(), 0);
  release();
  await page.locator('.editor').first().waitFor();
  assert.equal(await page.evaluate(() => window.styledWhenShown), true);
  noPageErrors(page);
});
