// The development bridge: the one the page address names, and a command
// sent to it (POST <bridge>/invoke/<command>), as the command client and
// the start-up script send it.

export const DEV_BRIDGE_KEY = 'quorvel_dev_bridge';

// The development bridge named by the page address (once, when the script
// loads): digits are a loopback port, anything else a base address that must
// be http on 127.0.0.1 or localhost. Without the key the value stored earlier
// in this browser session stays; storage failures leave none.
export function chooseDevBridge(search, session) {
  try {
    const params = new URLSearchParams(search || '');
    if (params.has('bridge')) {
      let value = params.get('bridge') || '';
      value = /^\d+$/.test(value) ? `http://127.0.0.1:${value}` : value.replace(/\/+$/, '');
      if (/^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(value)) session.setItem(DEV_BRIDGE_KEY, value);
      else session.removeItem(DEV_BRIDGE_KEY);
    }
    return session.getItem(DEV_BRIDGE_KEY) || '';
  } catch {
    return '';
  }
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
