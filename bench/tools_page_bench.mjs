#!/usr/bin/env node
// How soon the Tools page is painted and its tiles filled with many tools:
// headless Chromium (Debian's) opens the built front end against the
// development bridge, which holds `--tools` tools, each with a few rows.
// Run by hand after a build, the browser pinned to a few processors and
// the bridges to others:
//
//   taskset -c 8-11 node bench/tools_page_bench.mjs --bridge-cpus 12-13 [--build build] [--tools 2000]
//                                                    [--runs 10] [--against <other build folder>]
//                                                    [--data <folder>]
//
// Making the tools takes the bridge minutes when they are many (a quarter
// of an hour for 10,000 on a loaded machine): with --data, the tools of that
// folder are served as they are (made before by a bridge started with
// `--data <folder> --tools <n>`), none are made, and the folder is kept.
// Each run opens the page in a fresh browser context and measures, from the
// start of the navigation (performance.now() in the page):
//   painted  - the tiles are painted (the browser's Element Timing entry of
//              the first tile)
//   filled   - every tile in the window when the tiles came is filled: it
//              shows its figures and its icon
// and prints the median, the best and the worst run, "painted" also from the
// page's load (DOMContentLoaded, once the script and style sheet are in) and
// "filled" from the paint. The targets: painted within 300 ms of the page's
// load, and every tile in view filled within 300 ms of the paint.
//
// With --against, the same tools are also served by the other build's
// bridge and front end (an earlier commit's build folder, say), the two
// taking turns run by run, and the ratios of their figures are printed.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildOf, chromium, option, ratio, root, startBridge, stats } from './lib/front_end_bench.mjs';

const toolCount = Number(option('tools', '2000'));
const runs = Number(option('runs', '10'));
const builds = [buildOf(option('build', path.join(root, 'build')))];
if (option('against', '')) builds.push(buildOf(option('against', '')));

// Every build serves the same tools: the first bridge makes them, the
// others read its data folder.
const given = option('data', '');
const data = given ? path.resolve(given) : mkdtempSync(path.join(tmpdir(), 'quorvel-tools-bench-'));
const bridges = [];
const browser = await chromium();
try {
  for (const [i, build] of builds.entries()) {
    const args = ['--dist', build.dist, '--examples', 'off', '--data', data];
    if (i === 0 && !given) args.push('--tools', String(toolCount));
    bridges.push(await startBridge(build.bridge, args));
  }
  const figures = builds.map(() => ({ painted: [], afterLoad: [], filled: [], filledAfterPaint: [] }));
  for (let run = 0; run < runs + 1; run += 1) {
    for (const [i, bridge] of bridges.entries()) {
      const times = await measure(browser, bridge.port);
      // The first round warms the bridges' file caches and the browser.
      if (run === 0) continue;
      const f = figures[i];
      f.painted.push(times.painted);
      f.afterLoad.push(times.painted - times.loaded);
      f.filled.push(times.filled);
      f.filledAfterPaint.push(times.filled - times.painted);
    }
  }
  console.log(`Tools page with ${given ? `the tools of ${data}` : `${toolCount} tools`}, ${runs} runs (headless Chromium, development bridge):`);
  for (const [i, build] of builds.entries()) {
    const f = figures[i];
    console.log(`${build.build}:`);
    console.log(`  painted, from the start of the navigation: ${stats(f.painted)}`);
    console.log(`  painted, from the page's load (DOMContentLoaded): ${stats(f.afterLoad)}  (target: within 300 ms)`);
    console.log(`  tiles in view filled, from the start of the navigation: ${stats(f.filled)}`);
    console.log(`  tiles in view filled, from the paint: ${stats(f.filledAfterPaint)}  (target: within 300 ms)`);
  }
  if (builds.length > 1) {
    const [a, b] = figures;
    console.log(`${builds[0].build} against ${builds[1].build}:`);
    console.log(`  painted, from the page's load: ${ratio(a.afterLoad, b.afterLoad)}`);
    console.log(`  tiles in view filled, from the paint: ${ratio(a.filledAfterPaint, b.filledAfterPaint)}`);
  }
} finally {
  await browser.close();
  for (const bridge of bridges) await bridge.stop();
  if (!given) rmSync(data, { recursive: true, force: true });
}

async function measure(browserNow, port) {
  const context = await browserNow.newContext({ viewport: { width: 1360, height: 880 } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__bench = {};
    // Settled once both figures are in; waited for through the browser's
    // own protocol, since Playwright's waiting functions would first put a
    // script of some hundred kilobytes into the page, run on its main thread
    // in the middle of what is measured.
    let done;
    window.__benchDone = new Promise((resolve) => { done = resolve; });
    const settle = () => {
      if (window.__bench.painted && window.__bench.filled) done(true);
    };
    // The paint of the tiles, as the browser itself reports it (Element
    // Timing on the first tile: the ones below the window are not painted
    // until scrolled to).
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.identifier === 'qv-tiles' && !window.__bench.painted) window.__bench.painted = entry.renderTime || entry.loadTime;
      }
      settle();
    }).observe({ type: 'element', buffered: true });
    // The tiles in the window when they came, as an observer of the
    // benchmark's own sees them.
    let inView = null;
    const filled = (tile) => tile.querySelector('.tile-fact-label')?.textContent === 'Rows'
      && tile.querySelector('.tile-icon svg') !== null;
    const check = () => {
      if (inView && !window.__bench.filled && inView.length && inView.every(filled)) window.__bench.filled = performance.now();
      settle();
    };
    const watch = () => {
      const tiles = document.querySelectorAll('.tool-tile[data-app-id]');
      if (!window.__bench.tiles && tiles.length > 0) {
        window.__bench.tiles = performance.now();
        tiles[0].querySelector('.tile-description')?.setAttribute('elementtiming', 'qv-tiles');
        const seen = new IntersectionObserver((entries) => {
          seen.disconnect();
          inView = entries.filter((e) => e.isIntersecting).map((e) => e.target);
          window.__bench.inView = inView.length;
          check();
        });
        for (const tile of tiles) seen.observe(tile);
      }
      check();
    };
    new MutationObserver(watch).observe(document, { childList: true, subtree: true, characterData: true });
  });
  const protocol = await context.newCDPSession(page);
  await page.goto(`http://127.0.0.1:${port}/?bridge=${port}`);
  let timer;
  await Promise.race([
    protocol.send('Runtime.evaluate', { expression: 'window.__benchDone', awaitPromise: true, returnByValue: true }),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('the tiles were not painted and filled within a minute')), 60000); }),
  ]).finally(() => clearTimeout(timer));
  const times = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return { ...window.__bench, loaded: nav.domContentLoadedEventStart };
  });
  await context.close();
  return times;
}
