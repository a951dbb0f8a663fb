// The event stream: a WebSocket to the bridge's /ws through which a page
// follows long work (build progress, task steps). The page only reads; a
// socket that fails or closes is not opened again, since the work's outcome
// still arrives as the answer of the command that started it.

// The stream's address for a CompanionInfo answer, or '' when it names no
// http server.
export function eventStreamAddress(info) {
  const server = info && typeof info.server_url === 'string' ? info.server_url : '';
  if (!server.startsWith('http')) return '';
  const token = info && typeof info.pairing_token === 'string' ? info.pairing_token : '';
  return `${server.replace(/^http/, 'ws').replace(/\/+$/, '')}/ws?token=${encodeURIComponent(token)}`;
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

// Opens the stream once `stillWanted()` holds after the companion answer;
// calls onEvent(event) for each readable event. Answers a handle whose
// close() ends it (also before it opened), and whose `ready` settles once the
// socket is open (true) or will not be (false), so that work whose events
// matter can wait for it before it starts. Never throws.
export function openEventStream(client, onEvent, { stillWanted = () => true, WebSocketImpl = globalThis.WebSocket } = {}) {
  let socket = null;
  let closed = false;
  let settle;
  const ready = new Promise((resolve) => { settle = resolve; });
  (async () => {
    let info;
    try {
      info = await client.getCompanionInfo();
    } catch {
      settle(false);
      return;
    }
    const address = eventStreamAddress(info);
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
    socket.onopen = () => settle(true);
    socket.onerror = () => settle(false);
    socket.onclose = () => settle(false);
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
