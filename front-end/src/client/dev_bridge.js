// The development bridge: the one the page address names, and a command
// sent to it (POST <bridge>/invoke/<command>), as the command client and
// the start-up script send it.

export const DEV_BRIDGE_KEY = 'quorvel_dev_bridge';

// The development bridge named by the page address (once, when the script
// loads): digits are a loopback port, anything else a base address that must
// be http on 127.0.0.1 or localhost. Without the key the value stored earlier
// in this browser session stays; storage failures leave none.
//
// The session's storage is read only when the address has no key: a tab's
// first use of its storage waits for the browser's own process to answer,
// which at the start of the page holds its first screen back (and an idle
// moment of a page that is starting is one where it waits for its data).
// What the key says is stored for the session by `later`, by default as the
// page is left: the page that follows in this tab, which may have no key,
// finds the same bridge.
export function chooseDevBridge(search, session, later = asThePageIsLeft) {
  const params = new URLSearchParams(search || '');
  if (params.has('bridge')) {
    let value = params.get('bridge') || '';
    value = /^\d+$/.test(value) ? `http://127.0.0.1:${value}` : value.replace(/\/+$/, '');
    const named = /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(value) ? value : '';
    later(() => {
      try {
        if (named) session.setItem(DEV_BRIDGE_KEY, named);
        else session.removeItem(DEV_BRIDGE_KEY);
      } catch {
        // not kept: this page still uses what its address names
      }
    });
    return named;
  }
  try {
    return session.getItem(DEV_BRIDGE_KEY) || '';
  } catch {
    return '';
  }
}

function asThePageIsLeft(run) {
  if (typeof addEventListener === 'function') addEventListener('pagehide', () => run(), { once: true });
  else run();
}

// The window's session storage, reached only when one of its methods is
// called (see chooseDevBridge); a storage the page may not use throws there.
export function sessionOf(win) {
  return {
    getItem: (key) => win.sessionStorage.getItem(key),
    setItem: (key, value) => win.sessionStorage.setItem(key, value),
    removeItem: (key) => win.sessionStorage.removeItem(key),
  };
}

// A request made as the page is hidden or left (what is typed, saved as the
// page closes) must outlive the page: it is sent to be kept alive, which the
// browser allows for bodies up to 64 KiB in all.
const KEEP_ALIVE_BYTES = 60 * 1024;
let pageLeft = false;
if (typeof addEventListener === 'function') {
  addEventListener('pagehide', () => { pageLeft = true; }, { capture: true });
  addEventListener('pageshow', () => { pageLeft = false; }, { capture: true });
}
export function pageGoing(doc = typeof document === 'undefined' ? null : document) {
  return pageLeft || doc?.visibilityState === 'hidden';
}
// Whether a request with this body, made now, is to be kept alive.
export function keepAliveFor(body, going = pageGoing()) {
  return going && typeof body === 'string' && new TextEncoder().encode(body).length <= KEEP_ALIVE_BYTES;
}

// The request that sends a command to the bridge: [address, init].
export function devBridgeRequest(bridge, command, args, going = pageGoing()) {
  const body = JSON.stringify(args);
  const init = {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
  };
  if (keepAliveFor(body, going)) init.keepalive = true;
  return [`${bridge}/invoke/${command}`, init];
}

// The words of a refusal the bridge answered (its JSON, or null).
export function bridgeRefusal(json, command) {
  return (json && typeof json.error === 'string' && json.error) || `Command failed: ${command}`;
}

// The command's answer; a refusal throws the bridge's words.
export async function askDevBridge(fetchFn, bridge, command, args) {
  const res = await fetchFn(...devBridgeRequest(bridge, command, args));
  let json = null;
  try {
    json = await res.json();
  } catch {
    json = null;
  }
  if (!res.ok) throw new Error(bridgeRefusal(json, command));
  return json;
}
