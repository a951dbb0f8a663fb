// A tool made by New tool and left without a change is not kept: New tool
// makes the tool at once, so pressing it and going back, reloading the page
// or going to another address would otherwise leave an "Untitled tool"
// behind each time.
//
// The program decides whether the tool still holds only what it was made
// with (discard_unchanged_mini_app); the page asks once the person has left
// the tool and every write its editor sent has been answered, so a change
// on its way is always seen, and never for a tool that is open in its own
// window.

const WRITES = new Set([
  'saveAppBlueprint', 'saveMiniAppData', 'setAppBlueprintMode', 'compileAppBlueprintPatch', 'ingestIntoMiniApp',
]);

// The new tools are kept for the tab (session storage), so that a reload,
// or another address and back, still knows them: the tool left there is
// looked at when the Tools page next shows.
const KEY = 'quorvel.newTools';

function store() {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

function keptTools() {
  try {
    const kept = JSON.parse(store()?.getItem(KEY) ?? '[]');
    return Array.isArray(kept) ? kept.filter((e) => Array.isArray(e) && typeof e[0] === 'string' && e[0]) : [];
  } catch {
    return [];
  }
}

const made = new Map(keptTools().map(([appId, title]) => [appId, String(title ?? '')])); // appId -> its title
const ownWindow = new Set();
const writing = new Set();

function keep() {
  try {
    if (made.size) store()?.setItem(KEY, JSON.stringify([...made]));
    else store()?.removeItem(KEY);
  } catch {
    // A full or closed store keeps nothing: the tool is then kept, as any.
  }
}

export function noteNewTool(appId, title) {
  if (!appId) return;
  made.set(appId, String(title ?? ''));
  keep();
}

// Whether the tool was just made by New tool (and not yet left).
export function isNewTool(appId) {
  return made.has(appId);
}

// The client an editor uses: its writes are waited for before a tool it
// left is looked at, and a tool it opens in its own window is kept.
export function editorClient(client) {
  return new Proxy(client, {
    get(target, name, receiver) {
      const value = Reflect.get(target, name, receiver);
      if (typeof value !== 'function') return value;
      if (WRITES.has(name)) {
        return (...args) => {
          const sent = value.apply(target, args);
          const settled = Promise.resolve(sent).catch(() => {}).finally(() => writing.delete(settled));
          writing.add(settled);
          return sent;
        };
      }
      if (name === 'spawnMiniAppWindow') {
        return (appId, ...rest) => {
          ownWindow.add(appId);
          // Kept, also once this page is loaded again.
          made.delete(appId);
          keep();
          return value.call(target, appId, ...rest);
        };
      }
      return value.bind(target);
    },
  });
}

// Asks the program to drop each new tool that is not the one open now.
// Answers the ids it dropped.
export async function dropUnchangedTools(client, openId) {
  const left = [...made].filter(([appId]) => appId !== openId);
  if (!left.length) return [];
  for (const [appId] of left) made.delete(appId);
  keep();
  await Promise.allSettled([...writing]);
  const dropped = [];
  for (const [appId, title] of left) {
    if (ownWindow.has(appId)) continue;
    try {
      const answer = await client.discardUnchangedMiniApp(appId, title);
      if (answer?.removed === true) dropped.push(appId);
    } catch (err) {
      // The tool stays, as any other; nothing of it is lost.
      console.warn('A new tool left as it was could not be dropped', err);
    }
  }
  return dropped;
}
