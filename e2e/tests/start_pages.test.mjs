// A start on the Tools page is given an entry page that holds the page's
// frame and head in its markup, painted before any script has come; the
// interface takes them over (or, where the page could not know what it
// shows, puts its own in their place), and nothing on the screen may change
// as it does but what the page could not know. A start that opens anything else is given the entry
// page that holds no frame, and must never show the Tools page's for a
// moment.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useBrowser } from '../lib/harness.mjs';
import { eventually, noPageErrors, useDevBridge } from '../lib/dev_bridge.mjs';

const chromium = useBrowser();
const bridge = useDevBridge();

// Holds back every script of the page until release() is called, so that
// what shows meanwhile is the entry page's markup alone.
async function holdScripts(page) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route(/\/assets\/[^/]+\.js$/, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

// The desktop window's IPC object: the shell's own commands answered here
// (no model sheet), the app's handed to the bridge.
function installIpc(page, { modelSetup = { applies: false, fetches: false, files: [] } } = {}) {
  return page.addInitScript((setup) => {
    const own = { model_setup_state: setup, crash_notice: null, page_alive: null };
    window.__QUORVEL_IPC__ = {
      invoke: async (command, args) => {
        if (command in own) return own[command];
        const res = await fetch(`/invoke/${command}`, {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args ?? {}),
        });
        const answer = await res.json();
        if (!res.ok) throw String(answer?.error ?? res.status);
        return answer;
      },
      windowOp: async () => false,
    };
  }, modelSetup);
}

// What of the first screen the person sees, element by element: each
// element of the frame (the tools themselves aside) by its place, with its
// attributes, its own text, its box and its computed style, and the root's
// and the body's style (the root's marks are the script's to read, and a
// browser's page cannot know the platform the interface marks).
const firstScreen = (page) => page.evaluate(() => {
  const elements = [...document.querySelectorAll('.frame, .frame *')]
    .filter((el) => !el.closest('.tools-page') || el.closest('.eyebrow, .tools-head, .tools-intro'));
  const styleOf = (el) => {
    const style = getComputedStyle(el);
    return Object.fromEntries([...style].map((name) => [name, style.getPropertyValue(name)]));
  };
  const seen = {};
  for (const el of [document.documentElement, document.body]) seen[el.tagName.toLowerCase()] = { style: styleOf(el) };
  // The boxes that hold the tools grow with them, in a narrow window.
  const heightOf = ['height', 'block-size', 'perspective-origin', 'transform-origin'];
  elements.forEach((el, i) => {
    const grows = el.matches('.content, .view, .tools-page');
    const box = el.getBoundingClientRect();
    const style = styleOf(el);
    if (grows) for (const name of heightOf) delete style[name];
    seen[`${i} ${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`] = {
      attributes: [...el.attributes].map((a) => `${a.name}=${a.value}`).sort(),
      text: [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join(''),
      box: [box.x, box.y, box.width, ...(grows ? [] : [box.height])].map((v) => Math.round(v * 10) / 10),
      style,
    };
  });
  return seen;
});

const differences = (before, after) => {
  const out = [];
  for (const place of new Set([...Object.keys(before), ...Object.keys(after)])) {
    const a = before[place];
    const b = after[place];
    if (!a || !b) {
      out.push(`${place}: ${a ? 'gone' : 'new'}`);
      continue;
    }
    for (const key of ['attributes', 'text', 'box'].filter((k) => k in a)) {
      if (JSON.stringify(a[key]) !== JSON.stringify(b[key])) out.push(`${place} ${key}: ${JSON.stringify(a[key])} -> ${JSON.stringify(b[key])}`);
    }
    for (const [name, value] of Object.entries(a.style)) {
      if (b.style[name] !== value) out.push(`${place} ${name}: ${value} -> ${b.style[name]}`);
    }
  }
  return out;
};

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';

test('a start on the Tools page shows its frame from the markup, and the drawn page takes it over unchanged', async () => {
  const cases = [
    { name: 'a browser', address: () => bridge.pageUrl() },
    { name: 'a dark system theme', address: () => bridge.pageUrl(), options: { colorScheme: 'dark' } },
    { name: 'a narrow window', address: () => bridge.pageUrl(), options: { viewport: { width: 390, height: 800 } } },
    { name: 'the app window', address: () => `${bridge.origin}/tools-window.html`, ipc: true },
    // The page is written with another platform's keys: the frame is
    // built anew, and only the keys change.
    {
      name: 'a browser on another platform',
      address: () => bridge.pageUrl(),
      options: { userAgent: MAC },
      builtAnew: true,
      differs: [
        /^\d+ button\.titlebar-palette attributes: .*Ctrl\+K.* -> .*⌘K/,
        /^\d+ kbd\. /,
        /^\d+ (span|button)\.[\w.-]* (box|inline-size|width|perspective-origin|transform-origin)\b/,
        /^\d+ div\.titlebar-centre (box|inline-size|width|perspective-origin|transform-origin)\b/,
      ],
    },
  ];
  for (const c of cases) {
    const page = await chromium.newPage(c.options);
    if (c.ipc) await installIpc(page);
    const release = await holdScripts(page);
    await page.goto(c.address(), { waitUntil: 'commit' });
    await page.locator('.tools-intro').waitFor();
    // The faces the first screen is set in are preloaded, so they are in
    // before its first paint.
    await page.evaluate(() => document.fonts.ready);
    assert.equal(await page.locator('.tools-page h1').textContent(), 'Your tools', c.name);
    const fromMarkup = await firstScreen(page);
    await page.evaluate(() => {
      window.markup = { frame: document.querySelector('.frame'), heading: document.querySelector('.tools-page h1') };
    });
    release();
    // The interface's frame, with the tools listed.
    await page.locator('.tool-tile[data-app-id] .tile-title').first().waitFor();
    const kept = await page.evaluate(() => ({
      frame: window.markup.frame === document.querySelector('.frame'),
      heading: window.markup.heading === document.querySelector('.tools-page h1'),
    }));
    assert.deepEqual(kept, { frame: !c.builtAnew, heading: !c.builtAnew }, c.name);
    const drawn = await firstScreen(page);
    const changed = differences(fromMarkup, drawn).filter((line) => !(c.differs ?? []).some((re) => re.test(line)));
    assert.deepEqual(changed, [], c.name);
    // What its buttons do is the interface's.
    await page.locator('.sidebar-item', { hasText: 'Settings' }).click();
    await eventually(() => page.evaluate(() => new URL(location.href).searchParams.get('view')), (view) => view === 'settings');
    assert.equal(await page.locator('.tools-page').count(), 0, c.name);
    noPageErrors(page);
    await page.context().close();
  }
});

test('a start that opens anything else never shows the Tools page for a moment', async () => {
  const cases = [
    { query: { view: 'settings' }, shows: '.sidebar-item.active[title="Settings"]' },
    { query: { view: 'tasks' }, shows: '.sidebar-item.active[title="Tasks"]' },
    { query: { view: 'help' }, shows: '.frame' },
    { query: { view: 'open-tool', tool: 'app-renovation-tracker' }, shows: '.editor' },
    { query: { toolwindow: 'app-renovation-tracker', title: 'Renovation' }, shows: '.tool-window-bar', noFrame: true },
    // The theme the address names is set before the frame shows.
    { query: { theme: 'dark' }, shows: '.tools-page h1', theme: 'dark' },
    { query: { theme: 'light' }, shows: '.tools-page h1', theme: 'light' },
  ];
  for (const c of cases) {
    const page = await chromium.newPage();
    // Every state of the page that could be painted: the observer's calls
    // come before the browser's next frame.
    await page.addInitScript(() => {
      window.seen = [];
      new MutationObserver(() => {
        const frame = document.querySelector('.frame');
        window.seen.push({
          frame: Boolean(frame),
          toolsPage: Boolean(document.querySelector('.tools-page')),
          theme: document.documentElement.dataset.theme ?? '',
        });
      }).observe(document, { childList: true, subtree: true });
    });
    const address = c.query.toolwindow ? `${bridge.origin}/?${new URLSearchParams({ ...c.query, port: String(bridge.port) })}`
      : bridge.pageUrl(c.query);
    await page.goto(address);
    await page.locator(c.shows).first().waitFor();
    const seen = await page.evaluate(() => window.seen);
    const what = JSON.stringify(c.query);
    assert.ok(seen.length > 0, what);
    if (c.theme) {
      assert.deepEqual(seen.filter((s) => s.frame && s.theme !== c.theme), [], what);
    } else {
      assert.deepEqual(seen.filter((s) => s.toolsPage), [], what);
      if (c.noFrame) assert.deepEqual(seen.filter((s) => s.frame), [], what);
    }
    noPageErrors(page);
    await page.context().close();
  }
});

test('a model sheet that comes after the page with the frame was given stands before no view', async () => {
  const page = await chromium.newPage();
  await installIpc(page, {
    modelSetup: {
      applies: true,
      fetches: true,
      program_here: true,
      packaged: false,
      folder: '',
      files: [{ key: 'writer', wanted: false, needed: true, here: false, bytes: 1048576, from: 'the model hub' }],
    },
  });
  await page.goto(`${bridge.origin}/tools-window.html`);
  const sheet = page.getByRole('dialog', { name: 'Quorvel needs its model' });
  await sheet.waitFor();
  assert.equal(await page.locator('.frame .tools-page').count(), 0);
  await sheet.getByRole('button', { name: 'Not now' }).click();
  await page.locator('.tool-tile[data-app-id] .tile-title').first().waitFor();
  assert.equal(await page.locator('.tools-page h1').count(), 1);
  noPageErrors(page);
});
