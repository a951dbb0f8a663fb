// The event stream: a WebSocket to the bridge's /ws through which a page
// follows long work (build progress, task steps) and hears of a tool's data
// changed elsewhere. The page only reads; a socket that fails or closes is
// not opened again (onClosed tells of it): the work's outcome still arrives
// as the answer of the command that started it, and a tool's page then
// reads its data again from time to time.

// The stream's address for a CompanionInfo answer, or '' when it names no
// http server.
export function eventStreamAddress(info) {
  const server = info && typeof info.server_url === 'string' ? info.server_url : '';
  if (!server.startsWith('http')) return '';
  const token = info && typeof info.pairing_token === 'string' ? info.pairing_token : '';
  return `${server.replace(/^http/, 'ws').replace(/\/+$/, '')}/ws?token=${encodeURIComponent(token)}`;
}

// The stream's address for one tool from a tool's own window or a shared
// tool's page (`base` is the bridge it talks to): the tool's events only,
// with the window's token or the share link's code.
export function toolStreamAddress(base, appId, token = '') {
  const server = String(base ?? '');
  if (!server.startsWith('http') || !appId) return '';
  const address = `${server.replace(/^http/, 'ws').replace(/\/+$/, '')}/ws?tool=${encodeURIComponent(appId)}`;
  return token ? `${address}&token=${encodeURIComponent(token)}` : address;
}

// The SystemEvent of one message, or null when it does not parse.
export function readEventMessage(text) {
  try {
    const event = JSON.parse(String(text));
    if (!event || typeof event !== 'object' || typeof event.event_type !== 'string') return null;
    return event;
  } catch {
    return null;
  }
}

// Opens the stream once `stillWanted()` holds after the companion answer
// (in a tool window: at once, for the tool `tool`); calls onEvent(event)
// for each readable event, and onClosed() once an open stream ends other
// than by close(). Answers a handle whose close() ends it (also before it
// opened), and whose `ready` settles once the socket is open (true) or will
// not be (false), so that work whose events matter can wait for it before
// it starts. Never throws.
export function openEventStream(client, onEvent, {
  stillWanted = () => true, WebSocketImpl = globalThis.WebSocket, tool = '', onClosed = () => {},
} = {}) {
  let socket = null;
  let closed = false;
  let settle;
  const ready = new Promise((resolve) => { settle = resolve; });
  (async () => {
    let address;
    if (client.inToolWindow) {
      address = toolStreamAddress(client.toolWindowBase, tool, client.bridgeToken);
    } else {
      try {
        address = eventStreamAddress(await client.getCompanionInfo());
      } catch {
        settle(false);
        return;
      }
    }
    if (closed || !address || !stillWanted() || !WebSocketImpl) {
      settle(false);
      return;
    }
    try {
      socket = new WebSocketImpl(address);
    } catch {
      socket = null;
      settle(false);
      return;
    }
    socket.onmessage = (message) => {
      const event = readEventMessage(message.data);
      if (event) onEvent(event);
    };
    let open = false;
    socket.onopen = () => {
      open = true;
      settle(true);
    };
    socket.onerror = () => settle(false);
    socket.onclose = () => {
      settle(false);
      if (open && !closed) onClosed();
    };
  })();
  return {
    ready,
    close() {
      settle(false);
      closed = true;
      if (socket) {
        try {
          socket.close();
        } catch {
          // already gone
        }
      }
      socket = null;
    },
  };
}
