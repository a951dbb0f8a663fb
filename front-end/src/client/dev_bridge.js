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

// The request that sends a command to the bridge: [address, init].
export function devBridgeRequest(bridge, command, args) {
  return [`${bridge}/invoke/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  }];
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
