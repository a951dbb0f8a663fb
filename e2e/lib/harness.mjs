// Shared helpers of the browser tests. One Chromium per test file
// (useBrowser), a fresh context per test, the fixture pages that
// quorvel_e2e_pages wrote, a loopback HTTP server, and stand-ins for the
// desktop window's IPC and for window.AppAPI that record every call.

import { after, afterEach, before } from 'node:test';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

// Debian's chromium; never a browser that Playwright would download.
export function chromiumPath() {
  return process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium';
}

export async function launchBrowser() {
  const executablePath = chromiumPath();
  if (!existsSync(executablePath)) {
    throw new Error(`Chromium not found at ${executablePath}: install Debian's chromium package or set QUORVEL_CHROMIUM`);
  }
  return chromium.launch({ executablePath, headless: true });
}

// Launches Chromium once for the calling test file and closes it at the end.
// newPage() opens a page in a context of its own (English locale, UTC, a
// 1280x900 viewport unless `options` say otherwise); contexts close after
// each test. page.consoleMessages and page.pageErrors collect what the page
// logged and threw.
export function useBrowser() {
  let browser = null;
  const open = [];
  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
    while (open.length) await open.pop().close();
  });
  after(async () => {
    if (browser) await browser.close();
  });
  return {
    get browser() {
      return browser;
    },
    async newPage(options = {}) {
      const context = await browser.newContext({
        locale: 'en-US',
        timezoneId: 'UTC',
        viewport: { width: 1280, height: 900 },
        ...options,
      });
      open.push(context);
      // A page that never shows what a test waits for fails in 15 s, not 30.
      context.setDefaultTimeout(15000);
      const page = await context.newPage();
      page.consoleMessages = [];
      page.pageErrors = [];
      page.on('console', (msg) => page.consoleMessages.push({ type: msg.type(), text: msg.text() }));
      page.on('pageerror', (err) => page.pageErrors.push(err));
      return page;
    },
  };
}

// ---- artifacts ----------------------------------------------------------

// Where a test keeps what it leaves behind (screenshots): the folder named
// by QUORVEL_E2E_ARTIFACTS (ctest sets <build>/e2e-artifacts), else one
// under the system's temporary folder.
export function artifactPath(name) {
  const dir = process.env.QUORVEL_E2E_ARTIFACTS || path.join(tmpdir(), 'quorvel-e2e-artifacts');
  mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

// ---- the front end's own modules ------------------------------------------

const FRONT_END = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'front-end');
export const FRONT_END_ORIGIN = 'http://front-end.quorvel.test';

// Serves front-end/src (and any extra files by name, such as a page or a
// generated module) to `page` at FRONT_END_ORIGIN without a server:
// requests there are answered from disk; nothing reaches the network.
export async function serveFrontEnd(page, extra = {}) {
  await page.route(`${FRONT_END_ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const name = decodeURIComponent(url.pathname);
    if (Object.prototype.hasOwnProperty.call(extra, name)) {
      const body = extra[name];
      await route.fulfill({ status: 200, contentType: contentType(name), body });
      return;
    }
    const file = path.join(FRONT_END, path.normalize(name));
    if (!file.startsWith(path.join(FRONT_END, 'src') + path.sep) || !existsSync(file)) {
      await route.fulfill({ status: 404, body: 'not found' });
      return;
    }
    await route.fulfill({ status: 200, contentType: contentType(file), body: readFileSync(file) });
  });
}

// ---- fixture pages ------------------------------------------------------

export function fixtureDir() {
  const dir = process.env.QUORVEL_E2E_PAGES;
  if (!dir) throw new Error('QUORVEL_E2E_PAGES is not set: run browser tests through ctest (e2e/run-test.sh)');
  return dir;
}

export function fixturePath(name) {
  const file = path.join(fixtureDir(), name);
  if (!existsSync(file)) {
    const written = readdirSync(fixtureDir()).join(', ') || 'none';
    throw new Error(`fixture page ${name} was not written (written: ${written}); register it in e2e/pages/`);
  }
  return file;
}

export function fixtureUrl(name) {
  return pathToFileURL(fixturePath(name)).href;
}

export function readFixture(name) {
  return readFileSync(fixturePath(name), 'utf8');
}

export function readFixtureJson(name) {
  return JSON.parse(readFixture(name));
}

// ---- loopback HTTP server -----------------------------------------------

// Serves the fixture pages at /<name> and answers `routes`, keyed
// "METHOD /path" (the path as sent, still URL-encoded), with a handler
// (request record) => {status, json} | {status, body, headers}. A handler
// may be an array: its answers are used in turn, the last one repeatedly.
// Every request is recorded in server.requests as
// {method, path, headers, body, json}.
export async function startServer(routes = {}) {
  const requests = [];
  const turns = new Map();
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks).toString('utf8');
      let parsed;
      try {
        parsed = body ? JSON.parse(body) : undefined;
      } catch {
        parsed = undefined;
      }
      const record = { method: req.method, path: req.url, headers: req.headers, body, json: parsed };
      requests.push(record);
      const key = `${req.method} ${req.url}`;
      let handler = routes[key];
      if (Array.isArray(handler)) {
        const n = turns.get(key) || 0;
        turns.set(key, n + 1);
        handler = handler[Math.min(n, handler.length - 1)];
      }
      try {
        if (handler) {
          const answer = (typeof handler === 'function' ? await handler(record) : handler) || {};
          send(res, answer);
          return;
        }
        if (req.method === 'GET') {
          const name = decodeURIComponent(req.url.split('?')[0].slice(1));
          const dir = process.env.QUORVEL_E2E_PAGES;
          if (dir && name && !name.includes('/') && existsSync(path.join(dir, name))) {
            send(res, { status: 200, body: readFileSync(path.join(dir, name)), headers: { 'Content-Type': contentType(name) } });
            return;
          }
        }
        send(res, { status: 404, body: 'not found' });
      } catch (err) {
        send(res, { status: 500, body: String(err) });
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;
  return {
    port,
    origin,
    requests,
    url: (name) => `${origin}/${encodeURIComponent(name)}`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

function send(res, answer) {
  const headers = { ...(answer.headers || {}) };
  let body = answer.body ?? '';
  if ('json' in answer) {
    body = JSON.stringify(answer.json);
    headers['Content-Type'] = 'application/json';
  }
  res.writeHead(answer.status || 200, headers);
  res.end(body);
}

function contentType(name) {
  if (name.endsWith('.html')) return 'text/html; charset=utf-8';
  if (name.endsWith('.json')) return 'application/json';
  if (name.endsWith('.js') || name.endsWith('.mjs')) return 'text/javascript';
  if (name.endsWith('.css')) return 'text/css';
  return 'application/octet-stream';
}

// ---- stand-ins for the application --------------------------------------

// A stand-in for the desktop window's IPC, window.__QUORVEL__.invoke, as the
// app script finds it. `handlers` maps a command name to
// (args) => answer; a handler that throws (or a command without a handler)
// makes invoke reject. Call before page.goto. Answers {calls}: every call as
// {command, args}, in order.
export async function installInvokeStub(page, handlers = {}) {
  const calls = [];
  await page.exposeFunction('__quorvelE2eInvoke', async (command, args) => {
    calls.push({ command, args });
    const handler = handlers[command];
    if (!handler) throw new Error(`no stub answer for ${command}`);
    const answer = await handler(args);
    return answer === undefined ? null : answer;
  });
  await page.addInitScript(() => {
    window.__QUORVEL__ = { invoke: (command, args) => window.__quorvelE2eInvoke(command, args) };
  });
  return { calls };
}

// A stand-in for window.AppAPI itself, for pages tested without the app
// script (a page script that calls window.AppAPI). `answers` holds
// loadData() => data, saveData(state) => answer, ingestDrop(fileName,
// content) => answer; missing ones answer null, and saveData then hands the
// listeners the given state (as the real AppAPI does). A saveData answer
// {refused: sentence, current: data} is a save the store refused, as the
// real AppAPI passes it on: the listeners get `current` and the save
// rejects with the sentence, marked `refused`. Call before
// page.goto. Answers {calls, emitState, settled}: calls records {method,
// args} in order; emitState(state) calls every onStateUpdated listener in
// the page with `state`, as a change made elsewhere would; settled() makes a
// call of its own through the same way once the page has run what it was
// doing, so that when it returns every call the page made before is in
// `calls` (a check that the page called nothing waits for it).
const SETTLED = '__settled';
export async function installAppApiStub(page, answers = {}) {
  const calls = [];
  await page.exposeFunction('__quorvelE2eAppApi', async (method, args) => {
    if (method === SETTLED) return null;
    calls.push({ method, args });
    const answer = answers[method] ? await answers[method](...args) : null;
    return answer === undefined ? null : answer;
  });
  await page.addInitScript((appId) => {
    const listeners = [];
    const notify = (state) => {
      for (const callback of listeners.slice()) {
        try {
          callback(state);
        } catch (err) {
          console.error('AppAPI listener failed', err);
        }
      }
    };
    const call = (method, args) => window.__quorvelE2eAppApi(method, args);
    window.__quorvelE2eNotify = notify;
    window.AppAPI = {
      appId,
      loadData: () => call('loadData', []),
      saveData: async (state) => {
        const answer = await call('saveData', [state]);
        if (answer !== null && typeof answer.refused === 'string') {
          notify(answer.current);
          throw Object.assign(new Error(answer.refused), { refused: true, current: answer.current });
        }
        notify(answer === null ? state : answer);
        return answer;
      },
      ingestDrop: async (fileName, content) => {
        const answer = await call('ingestDrop', [fileName, content]);
        if (answer !== null) notify(answer);
        return answer;
      },
      onStateUpdated: (callback) => {
        if (typeof callback === 'function') listeners.push(callback);
      },
    };
  }, answers.appId || 'e2e-app');
  return {
    calls,
    emitState: (state) => page.evaluate((s) => window.__quorvelE2eNotify(s), state),
    settled: () => page.evaluate((method) => window.__quorvelE2eAppApi(method, []), SETTLED),
  };
}

// Drops one file on `target` (a locator) as a person's drag from the desktop
// would: a dragover, then the drop, both carrying the file. Its content is
// a text, or `bytes` (a Buffer) for a file that is no text.
export async function dropFile(page, target, { name, type, content, bytes }) {
  const base64 = bytes ? Buffer.from(bytes).toString('base64') : null;
  const files = await page.evaluateHandle(({ name, type, content, base64 }) => {
    const transfer = new DataTransfer();
    const body = base64 === null ? content : Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    transfer.items.add(new File([body], name, { type }));
    return transfer;
  }, { name, type, content: content ?? '', base64 });
  await target.dispatchEvent('dragover', { dataTransfer: files });
  await target.dispatchEvent('drop', { dataTransfer: files });
}

// A tool's page as a browser opens it at `address`: inside the bridge's page
// around it. Answers the frame that holds the tool's page, once it is in.
export async function openToolPage(page, address) {
  await page.goto(address);
  const holder = page.locator('iframe');
  await holder.waitFor({ state: 'attached' });
  const frame = await (await holder.elementHandle()).contentFrame();
  await frame.waitForLoadState('load');
  return frame;
}

// Marks, in every frame of `page` from its start, when a WebSocket of the
// frame opens (window.streamOpened): the frame tells, wherever it runs.
export async function recordStreamsOpening(page) {
  await page.addInitScript(() => {
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener('open', () => { window.streamOpened = true; });
      }
    };
  });
}

// A one-page PDF whose text layer holds these lines.
export function tinyPdf(lines) {
  const quoted = (text) => `(${text.replace(/[()\\]/g, (c) => `\\${c}`)})`;
  const content = `BT /F1 14 Tf 72 720 Td 18 TL ${lines.map((l) => `${quoted(l)} Tj T*`).join(' ')} ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, '0')} 00000 n \n`;
  return `${out}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}
