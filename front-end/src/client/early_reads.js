// What the first screen waits for (whether the model sheet comes first,
// the tool list, the folders that are no tool) is asked for by the start-up
// script while the interface's script loads, the way the command client
// would ask (over the desktop IPC, or to the development bridge), so that it
// is in when the Tools page is drawn; the client answers the page's first
// ask for each with that answer, while the page is still starting.

import { askDevBridge, chooseDevBridge, sessionOf } from './dev_bridge.js';
import { LIST_COMMAND, listInSteps } from './early_list.js';
import { tilesInAScreen } from '../pages/tools/tiles.js';

export const EARLY_READS_KEY = '__quorvelEarlyReads';
// The Tools page's reads, and the model sheet's (before any first view;
// without the IPC the client answers it itself).
const TOOLS_PAGE_READS = ['list_mini_apps', 'list_damaged_tools'];
const IPC_READS = ['model_setup_state'];
// An answer older than this is asked for again: the page did not go
// straight to its first screen (the model sheet stood before it, say).
const FRESH_MS = 3000;

// Asks (in the main window; the Tools page's reads when it opens on that
// page) and keeps the answers' promises on the window:
// {command: {via, at, answer}}, `via` "ipc" or the bridge's address; the
// tool list through a bridge is read in steps (client/early_list.js):
// {via, at, steps}.
export function askEarly(win, now = () => Date.now()) {
  const params = new URLSearchParams(win.location.search);
  if (params.has('toolwindow')) return;
  const view = params.get('view');
  const ipc = win.__QUORVEL_IPC__;
  const commands = [...(ipc ? IPC_READS : []), ...(!view || view === 'open-tool' ? TOOLS_PAGE_READS : [])];
  if (!commands.length) return;
  let via = '';
  let ask = null;
  if (ipc) {
    via = 'ipc';
    ask = (command) => ipc.invoke(command, {});
  } else {
    // The page's command client keeps what the address says.
    via = chooseDevBridge(win.location.search, sessionOf(win), () => {});
    if (!via) return;
    ask = (command) => askDevBridge((...a) => win.fetch(...a), via, command, {});
  }
  const reads = {};
  for (const command of commands) {
    if (command === LIST_COMMAND && !ipc) {
      // The Tools page's first two steps of tiles.
      const steps = listInSteps(win, via, 2 * tilesInAScreen(win));
      reads[command] = { via, at: now(), steps };
      continue;
    }
    let answer;
    try {
      answer = Promise.resolve(ask(command));
    } catch (err) {
      answer = Promise.reject(err);
    }
    // Unhandled until taken; a failure is the taker's to see.
    answer.catch(() => {});
    reads[command] = { via, at: now(), answer };
  }
  win[EARLY_READS_KEY] = reads;
}

// The early read of `command` for a client that sends it `via` the same
// way, once and while fresh; else null.
function takeRead(reads, command, via, now) {
  const read = reads?.[command];
  if (!read) return null;
  delete reads[command];
  if (!via || read.via !== via || now - read.at > FRESH_MS) return null;
  return read;
}

// The early answer's promise (the whole answer, for a list read in steps),
// as takeRead gives it; else null.
export function takeEarly(reads, command, via, now) {
  const read = takeRead(reads, command, via, now);
  if (!read) return null;
  return read.steps ? read.steps.whole() : read.answer;
}

// The steps of a list read early in steps (early_list.js), as takeRead gives
// it; null for any other read, which is left for takeEarly.
export function takeEarlySteps(reads, command, via, now) {
  if (!reads?.[command]?.steps) return null;
  return takeRead(reads, command, via, now)?.steps ?? null;
}
