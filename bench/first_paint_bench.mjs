#!/usr/bin/env node
// How soon the front end paints, beside a minimal page from the same server:
// headless Chromium (Debian's) opens the built front end through the
// development bridge (the two example tools), then a minimal page (a title
// and a paragraph) that the same bridge serves from the same folder, in
// turn, each in a fresh browser context. Run by hand after a build, the
// browser pinned to a few processors and the bridges to others:
//
//   taskset -c 8-11 node bench/first_paint_bench.mjs --bridge-cpus 12-13 [--build build] [--runs 15]
//                                                     [--against <other build folder>] [--static-copy]
//
// It prints, from the start of the navigation, the median, best and worst:
//   first paint   - the minimal page's first contentful paint, and the front
//                   end's Tools page painted (Element Timing of its heading,
//                   "Your tools"): what a person first sees of the app
//   first tile    - the title of the Tools page's first tile painted, the
//                   first of what the person's tools show
//   first content - the front end's own first contentful paint, of what the
//                   entry page holds in its markup
// the ratio of the Tools page's paint to the minimal page's (no target: the
// faces and sizes the screen is set in put its own static copy, below, at
// about twice the minimal page), and the bytes of the entry page, script and
// style the front end fetched, as sent (compressed when the bridge
// compressed them), up to its first screen and with the tiles' icons too
// (the target: at most 150 KB).
// With --against, another build's bridge and front end (an earlier commit's
// build folder, say) take their turns beside these, and the two are
// compared.
//
// With --static-copy, the Tools page as the front end has drawn it when its
// list of tools goes in (its markup, the entry page's head with the same
// style and the same faces preloaded, no script) is saved as a page of its
// own, served by the same bridge, and takes its turns too: the front end's
// heading painted against the copy's says what the script, the data's reads
// and the frames before the heading's cost beyond what drawing that screen
// costs the browser (the target: at most 1.1), and its first tile against
// the copy's what the tools' own part of the screen costs.

import { cpSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildOf, chromium, median, option, ratio, root, startBridge, stats } from './lib/front_end_bench.mjs';

const runs = Number(option('runs', '15'));
const staticCopy = process.argv.includes('--static-copy');
const builds = [buildOf(option('build', path.join(root, 'build')))];
if (option('against', '')) builds.push(buildOf(option('against', '')));

const MINIMAL = '<!doctype html>\n<html lang="en"><head><meta charset="UTF-8" /><title>Minimal</title></head>'
  + '<body><p>A minimal page from the same server.</p></body></html>\n';

const VIEWPORT = { viewport: { width: 1360, height: 880 } };

const folders = [];
const bridges = [];
const browser = await chromium();
try {
  for (const build of builds) {
    // The built front end as it is, with the minimal page beside it.
    const folder = mkdtempSync(path.join(tmpdir(), 'quorvel-first-paint-'));
    folders.push(folder);
    cpSync(build.dist, path.join(folder, 'dist'), { recursive: true });
    writeFileSync(path.join(folder, 'dist', 'minimal.html'), MINIMAL);
    const bridge = await startBridge(build.bridge, ['--dist', path.join(folder, 'dist'), '--data', path.join(folder, 'data')]);
    bridges.push(bridge);
    if (staticCopy) writeFileSync(path.join(folder, 'dist', 'static-copy.html'), await drawnPage(browser, bridge.port));
  }
  const figures = builds.map(() => ({
    front: [], screen: [], tile: [], minimal: [], copy: [], copyTile: [], firstScreenBytes: [], withIconsBytes: [],
  }));
  for (let run = 0; run < runs + 1; run += 1) {
    for (const [i, bridge] of bridges.entries()) {
      // The pages take turns going first: the front end before the others
      // in one round, after them in the next.
      const pages = staticCopy ? ['front', 'copy', 'minimal'] : ['front', 'minimal'];
      const order = run % 2 === 0 ? pages : pages.reverse();
      for (const which of order) {
        const times = which === 'front' ? await frontEnd(browser, bridge.port)
          : which === 'copy' ? await copied(browser, bridge.port) : await minimal(browser, bridge.port);
        // The first round warms the bridges and the browser.
        if (run === 0) continue;
        const f = figures[i];
        if (which === 'minimal') {
          f.minimal.push(times.paint);
          continue;
        }
        if (which === 'copy') {
          f.copy.push(times.screen);
          f.copyTile.push(times.tile);
          continue;
        }
        f.front.push(times.paint);
        f.screen.push(times.screen);
        f.tile.push(times.tile);
        f.firstScreenBytes.push(times.firstScreenBytes);
        f.withIconsBytes.push(times.withIconsBytes);
      }
    }
  }
  console.log(`First paint, ${runs} runs each (headless Chromium, development bridge, from the start of the navigation):`);
  for (const [i, build] of builds.entries()) {
    const f = figures[i];
    console.log(`${build.build}:`);
    console.log(`  minimal page, first paint: ${stats(f.minimal)}`);
    console.log(`  front end, first paint of the Tools page (its heading): ${stats(f.screen)}`);
    console.log(`  front end, its first tile painted (the first tool's title): ${stats(f.tile)}`);
    console.log(`  front end, its first contentful paint (the entry page's own markup): ${stats(f.front)}`);
    console.log(`  the Tools page against the minimal page, first paint: ${ratio(f.screen, f.minimal)}`);
    console.log(`  the first contentful paint against the minimal page: ${ratio(f.front, f.minimal)}`);
    if (staticCopy) {
      console.log(`  static copy of the Tools page, first paint of its heading: ${stats(f.copy)}`);
      console.log(`  static copy, its first tile painted: ${stats(f.copyTile)}`);
      console.log(`  the static copy against the minimal page, first paint: ${ratio(f.copy, f.minimal)}`);
      console.log(`  the Tools page against its static copy, first paint: ${ratio(f.screen, f.copy)}  (target: at most 1.1x)`);
      console.log(`  the first tile against its static copy's: ${ratio(f.tile, f.copyTile)}`);
    }
    const kb = (bytes) => `${(median(bytes) / 1024).toFixed(1)} KB`;
    console.log(`  the page, script and style fetched for the first screen: ${kb(f.firstScreenBytes)}, with the tiles' icons: `
      + `${kb(f.withIconsBytes)}  (target: at most 150 KB)`);
  }
  if (builds.length > 1) {
    const [a, b] = figures;
    console.log(`${builds[0].build} against ${builds[1].build}:`);
    console.log(`  front end, first paint of the Tools page: ${ratio(a.screen, b.screen)}`);
    console.log(`  front end, its first tile: ${ratio(a.tile, b.tile)}`);
    console.log(`  front end, its first contentful paint: ${ratio(a.front, b.front)}`);
    console.log(`  minimal page, first paint: ${ratio(a.minimal, b.minimal)}`);
    if (staticCopy) console.log(`  static copy, first paint: ${ratio(a.copy, b.copy)}`);
  }
} finally {
  await browser.close();
  for (const bridge of bridges) await bridge.stop();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
}

// The first contentful paint of a page, as the browser reports it.
function watchPaint() {
  window.__bench = {};
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.name === 'first-contentful-paint') window.__bench.paint = entry.startTime;
    }
    window.__benchCheck?.();
  }).observe({ type: 'paint', buffered: true });
}

// Opens the page and waits until `done` (run in the page) says that its
// figures are in, then reads them. The page says so on its console: waiting
// with page.waitForFunction() would have Playwright put its own script of a
// third of a megabyte into the page as soon as the load event fires, and
// evaluating it (40 ms and more on these processors) came between the front
// end's load event and its heading's paint, which the minimal page, painted
// before its load, never paid.
async function openAndWait(page, url, done) {
  const ready = new Promise((resolve) => {
    page.on('console', (message) => {
      if (message.text() === 'quorvel-bench-ready') resolve();
    });
  });
  await page.addInitScript(`(() => {
    const done = ${done};
    let said = false;
    window.__benchCheck = () => {
      if (said || !done()) return;
      said = true;
      console.log('quorvel-bench-ready');
    };
  })()`);
  await page.goto(url, { waitUntil: 'commit' });
  let timer = null;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${url}: the figures did not come within 30 s`)), 30000);
  });
  try {
    await Promise.race([ready, late]);
  } finally {
    clearTimeout(timer);
  }
}

// A page in a fresh context, with the given scripts run first in it.
async function freshPage(browserNow, ...scripts) {
  const context = await browserNow.newContext(VIEWPORT);
  const page = await context.newPage();
  for (const script of scripts) await page.addInitScript(script);
  return { context, page };
}

async function minimal(browserNow, port) {
  const { context, page } = await freshPage(browserNow, watchPaint);
  await openAndWait(page, `http://127.0.0.1:${port}/minimal.html`, () => window.__bench.paint !== undefined);
  const times = await page.evaluate(() => window.__bench);
  await context.close();
  return times;
}

// The Tools page's heading and its first tile's title painted: their
// Element Timing, which the front end's are given as they go in and the
// static copy's have in its markup.
function watchHeading() {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      const at = entry.renderTime || entry.loadTime;
      if (entry.identifier === 'qv-screen' && !window.__bench.screen) window.__bench.screen = at;
      if (entry.identifier === 'qv-tile' && !window.__bench.tile) window.__bench.tile = at;
    }
    window.__benchCheck?.();
  }).observe({ type: 'element', buffered: true });
}

// Gives the heading and the first tile's title their Element Timing names.
function markScreen() {
  const heading = document.querySelector('.tools-page h1');
  if (heading && !heading.hasAttribute('elementtiming')) heading.setAttribute('elementtiming', 'qv-screen');
  const tile = document.querySelector('.tools-page .tool-tile[data-app-id] .tile-title');
  if (tile && !tile.hasAttribute('elementtiming')) tile.setAttribute('elementtiming', 'qv-tile');
}

// The front end's page as it is when the Tools page's list goes in, as the
// text of a page without script: the scripts and the modules' preloads left
// out, all else (the entry page's head with its style and the faces'
// preloads, the marks the shell set on the root, the frame and the tiles as
// first made) as it stands.
async function drawnPage(browserNow, port) {
  const { context, page } = await freshPage(browserNow, watchPaint, `(() => {
    const markScreen = ${markScreen};
    new MutationObserver((changes, observer) => {
      if (!document.querySelector('.tools-page .tool-tile[data-app-id]')) return;
      observer.disconnect();
      markScreen();
      const copy = document.documentElement.cloneNode(true);
      for (const el of copy.querySelectorAll('script, link[rel="modulepreload"]')) el.remove();
      window.__bench.copy = '<!doctype html>\\n' + copy.outerHTML + '\\n';
      window.__benchCheck?.();
    }).observe(document, { childList: true, subtree: true });
  })()`);
  await openAndWait(page, `http://127.0.0.1:${port}/?bridge=${port}`, () => window.__bench.copy !== undefined);
  const text = await page.evaluate(() => window.__bench.copy);
  await context.close();
  return text;
}

async function copied(browserNow, port) {
  const { context, page } = await freshPage(browserNow, watchPaint, watchHeading);
  await openAndWait(page, `http://127.0.0.1:${port}/static-copy.html`,
    () => window.__bench.screen !== undefined && window.__bench.tile !== undefined);
  const times = await page.evaluate(() => window.__bench);
  await context.close();
  return times;
}

async function frontEnd(browserNow, port) {
  const { context, page } = await freshPage(browserNow, watchPaint, watchHeading, `(() => {
    const markScreen = ${markScreen};
    new MutationObserver(() => {
      markScreen();
      if (!window.__bench.icons && document.querySelector('.tool-tile .tile-icon svg')) window.__bench.icons = performance.now();
      window.__benchCheck?.();
    }).observe(document, { childList: true, subtree: true });
  })()`);
  await openAndWait(page, `http://127.0.0.1:${port}/?bridge=${port}`,
    () => window.__bench.paint !== undefined && window.__bench.screen && window.__bench.tile && window.__bench.icons);
  const times = await page.evaluate(() => {
    // The entry page (with what it holds inline), scripts and style sheets
    // as sent: what the bridge compressed counts compressed.
    const page = performance.getEntriesByType('navigation')[0]?.encodedBodySize ?? 0;
    const sent = (until) => page + performance.getEntriesByType('resource')
      .filter((r) => /\.(js|css)$/.test(new URL(r.name).pathname) && r.startTime <= until)
      .reduce((sum, r) => sum + r.encodedBodySize, 0);
    return { ...window.__bench, firstScreenBytes: sent(window.__bench.screen), withIconsBytes: sent(window.__bench.icons) };
  });
  await context.close();
  return times;
}
