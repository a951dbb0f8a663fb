#!/usr/bin/env node
// How soon the Tools page is painted with many tools: headless Chromium
// (Debian's) opens the built front end against the development bridge,
// which holds `--tools` tools, each with a few rows. Run by hand after a
// build:
//
//   node bench/tools_page_bench.mjs [--build build] [--tools 200] [--runs 10]
//
// Each run opens the page in a fresh browser context and measures, from the
// start of the navigation (performance.now() in the page):
//   painted  - the tiles are painted (the browser's Element Timing entry of
//              the first tile; all of them enter the page together)
//   filled   - every tile also shows its figures (its blueprint and data read)
// and prints the median, the best and the worst run; both also from the
// page's load (DOMContentLoaded, once the script and style sheet are in),
// and "filled" also from the paint. The targets: the Tools page painted
// within 300 ms of the page load, and every tile filled within 300 ms of
// the paint.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}

const build = path.resolve(option('build', path.join(root, 'build')));
const toolCount = Number(option('tools', '200'));
const runs = Number(option('runs', '10'));
const bridgeProgram = path.join(build, 'testing', 'dev-bridge', 'quorvel_dev_bridge');
const dist = path.join(build, 'dist');
for (const [what, file] of [['development bridge', bridgeProgram], ['built front end', path.join(dist, 'index.html')]]) {
  if (!existsSync(file)) {
    console.error(`The ${what} is missing (${file}): build quorvel_dev_bridge and quorvel_front_end_dist first.`);
    process.exit(1);
  }
}
const { chromium } = await import(pathToFileURL(path.join(root, 'e2e', 'node_modules', 'playwright-core', 'index.mjs')).href);

const child = spawn(bridgeProgram, ['--dist', dist, '--examples', 'off', '--tools', String(toolCount)], { stdio: ['pipe', 'pipe', 'inherit'] });
const first = await new Promise((resolve, reject) => {
  createInterface({ input: child.stdout }).once('line', resolve);
  child.once('exit', (code) => reject(new Error(`the development bridge ended (${code})`)));
});
const { port } = JSON.parse(first);
const url = `http://127.0.0.1:${port}/?bridge=${port}`;

const browser = await chromium.launch({ executablePath: process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium', headless: true });
const painted = [];
const afterLoad = [];
const filled = [];
const filledAfterLoad = [];
const filledAfterPaint = [];
try {
  for (let run = 0; run < runs + 1; run += 1) {
    const context = await browser.newContext({ viewport: { width: 1360, height: 880 } });
    const page = await context.newPage();
    await page.addInitScript((count) => {
      window.__bench = {};
      // The paint of the tiles, as the browser itself reports it (Element
      // Timing on the first tile: all 200 go into the page at once, and the
      // ones below the window are not painted until scrolled to).
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          if (entry.identifier === 'qv-tiles' && !window.__bench.painted) window.__bench.painted = entry.renderTime || entry.loadTime;
        }
      }).observe({ type: 'element', buffered: true });
      const watch = () => {
        const tiles = document.querySelectorAll('.tool-tile[data-app-id]');
        if (!window.__bench.tiles && tiles.length >= count) {
          window.__bench.tiles = performance.now();
          tiles[0].querySelector('.tile-description')?.setAttribute('elementtiming', 'qv-tiles');
        }
        if (window.__bench.tiles && !window.__bench.filled) {
          const done = [...tiles].filter((t) => t.querySelector('.tile-fact-label')?.textContent === 'Rows').length;
          if (done >= count) window.__bench.filled = performance.now();
        }
      };
      new MutationObserver(watch).observe(document, { childList: true, subtree: true, characterData: true });
    }, toolCount);
    await page.goto(url);
    await page.waitForFunction(() => window.__bench.painted && window.__bench.filled, null, { timeout: 60000 });
    const times = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      return { ...window.__bench, loaded: nav.domContentLoadedEventStart };
    });
    // The first run warms the bridge's file cache and the browser; it is not counted.
    if (run > 0) {
      painted.push(times.painted);
      afterLoad.push(times.painted - times.loaded);
      filled.push(times.filled);
      filledAfterLoad.push(times.filled - times.loaded);
      filledAfterPaint.push(times.filled - times.painted);
    }
    await context.close();
  }
} finally {
  await browser.close();
  child.kill('SIGTERM');
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(0)} ms, best ${sorted[0].toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms`;
};
console.log(`Tools page with ${toolCount} tools, ${runs} runs (headless Chromium, development bridge):`);
console.log(`  painted, from the start of the navigation: ${stats(painted)}`);
console.log(`  painted, from the page's load (DOMContentLoaded): ${stats(afterLoad)}  (target: within 300 ms)`);
console.log(`  filled, from the start of the navigation: ${stats(filled)}`);
console.log(`  filled, from the page's load: ${stats(filledAfterLoad)}`);
console.log(`  filled, from the paint: ${stats(filledAfterPaint)}  (target: within 300 ms)`);
