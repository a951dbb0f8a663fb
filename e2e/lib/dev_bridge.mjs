// The development bridge for browser tests of the front end: a real
// application state on temporary folders behind POST /invoke/<command>, its
// event stream on /ws, and the built front end, on a free loopback port
// (testing/dev-bridge). ctest names the program and the built front end in
// QUORVEL_DEV_BRIDGE and QUORVEL_DIST.
//
//   const bridge = await startDevBridge();          // the two example tools
//   await page.goto(bridge.pageUrl());               // the page, talking to it
//   await bridge.invoke('list_mini_apps');           // any command
//   await bridge.publishProgress({ app_id, done, total, label });
//   await bridge.holdBuilds(true);                   // builds wait for Stop
//   await bridge.close();
//
//   const bridge = useDevBridge({ examples: false }); // the same, started before
//                                                     // a file's tests, closed after
//   await openToolInUse(page, bridge, appId);          // a tool open in use
//   await rowsOf(bridge, appId, 'expenses');           // a list of its data
//
// saveScreenshot(page, name) keeps a PNG in QUORVEL_E2E_ARTIFACTS (the build
// folder's e2e-artifacts/) when that is set.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';

export function devBridgeProgram() {
  const program = process.env.QUORVEL_DEV_BRIDGE;
  if (!program || !existsSync(program)) {
    throw new Error('QUORVEL_DEV_BRIDGE does not name the built quorvel_dev_bridge: run the test through ctest');
  }
  return program;
}

export function distFolder() {
  const dist = process.env.QUORVEL_DIST;
  if (!dist || !existsSync(path.join(dist, 'index.html'))) {
    throw new Error('QUORVEL_DIST does not name the built front end (build quorvel_front_end_dist first)');
  }
  return dist;
}

// Starts a bridge; `examples` (default true) installs the two example tools,
// `tools` makes that many more tools, each with a table's rows; `data` names
// the data folder to use (made and filled by the test, e.g. with a parts
// library under <data>/library), `env` adds variables for the application
// (such as QUORVEL_LLAMA_URL), `revisionsKept` how many revisions of a
// tool's data the store keeps as bases to merge saves with (so that a page's
// copy is older than what it keeps after that many saves elsewhere).
export async function startDevBridge({ examples = true, tools = 0, data: dataFolder = null, env = {}, revisionsKept = 0 } = {}) {
  const args = ['--dist', distFolder(), '--examples', examples ? 'on' : 'off'];
  if (tools) args.push('--tools', String(tools));
  if (revisionsKept) args.push('--revisions-kept', String(revisionsKept));
  if (dataFolder) args.push('--data', dataFolder);
  const child = spawn(devBridgeProgram(), args, { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const first = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(line));
    child.once('exit', (code) => reject(new Error(`the development bridge ended (${code}) before it served`)));
  });
  const { port, data } = JSON.parse(first);
  const origin = `http://127.0.0.1:${port}`;
  const post = async (where, body) => {
    const res = await fetch(`${origin}${where}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body ?? {}),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(json?.error || `${where} answered ${res.status}`);
    return json;
  };
  return {
    port,
    origin,
    data,
    // The page with `?bridge=<port>` and any other start parameters.
    pageUrl(query = {}) {
      const params = new URLSearchParams({ bridge: String(port), ...query });
      return `${origin}/?${params}`;
    },
    invoke: (command, args = {}) => post(`/invoke/${command}`, args),
    publishProgress: (progress) => post('/dev/build-progress', progress),
    holdBuilds: (hold) => post('/dev/hold-builds', { hold }),
    // Task steps after the next `after` wait until released (null) or their run is stopped.
    holdSteps: (after) => post('/dev/hold-steps', { after }),
    async close() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// A development bridge for the tests of one file: started before them with
// `options` (those of startDevBridge), closed after them. What it answers
// reads through to the bridge once it has started.
export function useDevBridge(options = {}) {
  let started = null;
  before(async () => {
    started = await startDevBridge(options);
  });
  after(async () => {
    await started?.close();
  });
  return new Proxy({}, { get: (_, key) => started?.[key] });
}

// The tool open in use ("Use tool"), once its editor shows.
export async function openToolInUse(page, bridge, appId) {
  await page.goto(bridge.pageUrl({ view: 'open-tool', tool: appId, mode: 'committed' }));
  await page.locator('.editor-use').waitFor();
}

// The rows of one of the tool's lists, as the application keeps them.
export async function rowsOf(bridge, appId, key) {
  return (await bridge.invoke('load_mini_app_data', { appId }))[key] ?? [];
}

export async function saveScreenshot(page, name) {
  const folder = process.env.QUORVEL_E2E_ARTIFACTS;
  if (!folder) return null;
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// Polls `read` until `ok(value)` holds; answers the value (fails after `ms`).
// In the page: whether the later style sheet is in, which the Tools page
// takes once its first tiles are filled (shell/rest_of_page.js).
export function laterStyleTaken() {
  const link = document.querySelector('link[data-later-style]');
  return Boolean(link?.sheet) && !link.disabled;
}

export async function eventually(read, ok, ms = 10000) {
  const until = Date.now() + ms;
  let last;
  while (Date.now() < until) {
    last = await read();
    if (ok(last)) return last;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`still not there after ${ms} ms: ${JSON.stringify(last)?.slice(0, 400)}`);
}

// A tool made through the bridge's commands, holding `widgets` and `data`.
export async function makeToolThrough(bridge, title, widgets, data) {
  const made = await bridge.invoke('create_mini_app', { title, prompt: '', lifespan: 'Project' });
  const blueprint = await bridge.invoke('load_app_blueprint', { appId: made.app_id });
  await bridge.invoke('save_app_blueprint', { appId: made.app_id, blueprint: { ...blueprint, widgets } });
  if (data) await bridge.invoke('save_mini_app_data', { appId: made.app_id, data });
  return made.app_id;
}

// One part of a blueprint, with the fields a saved part carries.
export function part(id, widgetType, title, bindingKey, grid, props = {}) {
  return {
    id, widget_type: widgetType, title, title_locked: false, binding_key: bindingKey, grid, props,
    note: null, connector_pipes: [], formula: null,
  };
}

export function noPageErrors(page) {
  assert.deepEqual(page.pageErrors.map((e) => e.message), []);
}
