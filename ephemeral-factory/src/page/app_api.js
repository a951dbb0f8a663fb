(function () {
  const APP_ID = __APP_ID__;
  const BRIDGE_ORIGIN = 'http://127.0.0.1:__BRIDGE_PORT__';
  const BRIDGE_HOST = '127.0.0.1:__BRIDGE_PORT__';
  const pageProtocol = window.location.protocol;
  // A page the bridge serves runs sandboxed (its origin reads "null"), with
  // its own token in its address: it opens this tool's routes only.
  const DYNAMIC_ORIGIN = pageProtocol === 'http:' || pageProtocol === 'https:'
    ? pageProtocol + '//' + window.location.host : BRIDGE_ORIGIN;
  const PAGE_TOKEN = new URLSearchParams(window.location.search).get('token') || '';
  const WS_PROTO = pageProtocol === 'https:' ? 'wss:' : 'ws:';
  const WS_HOST = window.location.host ? window.location.host : BRIDGE_HOST;
  const WS_URL = WS_PROTO + '//' + WS_HOST + '/ws' +
    (PAGE_TOKEN ? '?tool=' + encodeURIComponent(APP_ID) + '&token=' + encodeURIComponent(PAGE_TOKEN) : '');

  let pageLeft = false;
  if (typeof window.addEventListener === 'function') {
    window.addEventListener('pagehide', () => { pageLeft = true; }, { capture: true });
    window.addEventListener('pageshow', () => { pageLeft = false; }, { capture: true });
  }
  const pageGoing = () => pageLeft || (typeof document !== 'undefined' && document.visibilityState === 'hidden');

  const listeners = [];
  function notifyListeners(state) {
    for (const callback of listeners.slice()) {
      try {
        callback(state);
      } catch (err) {
        console.error('AppAPI listener failed', err);
      }
    }
  }

  // The data the store hands out carries its revision ("__revision"); a
  // save of that object, changed, tells the store what the page saw, and a
  // save made from an older revision is merged with the changes since.
  function revisionOf(state) {
    return state && typeof state === 'object' && !Array.isArray(state) && typeof state.__revision === 'string'
      ? state.__revision : null;
  }
  // Events come in the order the saves were written, answers on another
  // road: events heard while a save is on its way wait for its answer, and
  // until the event of this page's own save comes, an event is of an
  // earlier save, whose rows the page already holds.
  const ECHO_WAIT_MS = 3000;
  const ownSaves = new Map();
  const seenRevisions = [];
  const held = [];
  let saving = 0;
  let shownRevision = null;
  // What was handed out last, and how many times anything was (see loadData).
  let handedOut = 0;
  let lastHandedOut;
  function handOut(state) {
    const revision = revisionOf(state);
    if (revision) shownRevision = revision;
    handedOut += 1;
    lastHandedOut = state;
    notifyListeners(state);
  }
  function noteOwnSave(answer) {
    const revision = revisionOf(answer);
    if (revision && !seenRevisions.includes(revision)) ownSaves.set(revision, Date.now());
  }
  function takeEvent(state) {
    const revision = revisionOf(state);
    if (revision) {
      seenRevisions.push(revision);
      if (seenRevisions.length > 32) seenRevisions.shift();
      if (ownSaves.delete(revision)) return;
    }
    const now = Date.now();
    for (const [own, at] of ownSaves) if (now - at > ECHO_WAIT_MS) ownSaves.delete(own);
    if (ownSaves.size || (revision && revision === shownRevision)) return;
    handOut(state);
  }
  function takeHeld() {
    if (!saving) for (const next of held.splice(0)) takeEvent(next);
  }
  function hear(state) {
    held.push(state);
    takeHeld();
  }
  // Runs a save (or a drop), holding the events heard meanwhile.
  async function whileSaving(run) {
    saving += 1;
    try {
      return await run();
    } finally {
      saving -= 1;
      takeHeld();
    }
  }

  // A save the store refused (it could not be merged with the changes made
  // since): the error carries the data as it is now.
  const REFUSED_LEAD = 'Not saved: ';
  function refusal(message, current) {
    const err = new Error(message);
    err.refused = true;
    err.current = current;
    return err;
  }

  function ipcInvoke() {
    const ipc = window.__QUORVEL__;
    return ipc && typeof ipc.invoke === 'function' ? ipc.invoke.bind(ipc) : null;
  }

  async function invokeCommandOrHttp(cmd, payload, httpPath, method) {
    const invoke = ipcInvoke();
    if (invoke) {
      try {
        return await invoke(cmd, payload);
      } catch (err) {
        const text = err && typeof err === 'object' && 'message' in err ? String(err.message) : String(err);
        if (text.startsWith(REFUSED_LEAD)) throw refusal(text, undefined);
        console.warn('AppAPI: ' + cmd + ' failed, trying HTTP', err);
      }
    }
    const verb = method || 'GET';
    const headers = { 'Content-Type': 'application/json' };
    if (PAGE_TOKEN) headers['X-Quorvel-Token'] = PAGE_TOKEN;
    const init = { method: verb, headers: headers };
    if (verb !== 'GET') init.body = JSON.stringify(payload);
    // A save made as the page is hidden or left (what was typed, saved as
    // the page closes) outlives the page, within what the browser allows.
    if (init.body && pageGoing() &&
        new TextEncoder().encode(init.body).length <= 60 * 1024) init.keepalive = true;
    const response = await fetch(DYNAMIC_ORIGIN + httpPath, init);
    if (!response.ok) {
      // The bridge says why in its answer's "error" (a save made from older
      // data, a file it could not read, a program that is missing): the page
      // shows that, not a number.
      const body = await response.json().catch(() => null);
      const said = body && typeof body === 'object' && typeof body.error === 'string' ? body.error : '';
      if (response.status === 409 && said) throw refusal(said, body.data);
      const failed = new Error(said || 'HTTP ' + response.status);
      // Only the bridge's own refusal, which says why, tells of the tool's
      // data; any other answer is no bridge reached at all.
      if (said) failed.status = response.status;
      throw failed;
    }
    return await response.json();
  }

  const appPath = '/api/apps/' + encodeURIComponent(APP_ID);

  window.AppAPI = {
    appId: APP_ID,
    // Data handed out while the load was out (a write heard, a save's
    // answer) may be newer than what the load found, and is handed out only
    // once, perhaps before the page listened: the load answers the newest
    // of it instead. A write after it is heard as well.
    loadData: async function () {
      const before = handedOut;
      const data = await invokeCommandOrHttp('load_mini_app_data', { appId: APP_ID }, appPath + '/data', 'GET');
      if (handedOut !== before) return JSON.parse(JSON.stringify(lastHandedOut));
      const revision = revisionOf(data);
      if (revision) shownRevision = revision;
      return data;
    },
    // A refused save rejects with the store's sentence (err.refused) after
    // the listeners were handed the data as it is now, so that the page can
    // make its change again on it.
    saveData: async function (nextState) {
      return whileSaving(async () => {
        let answer;
        try {
          answer = await invokeCommandOrHttp('save_mini_app_data', { appId: APP_ID, data: nextState },
            appPath + '/data', 'POST');
        } catch (err) {
          if (err && err.refused) {
            let current = err.current;
            if (current === undefined) current = await window.AppAPI.loadData().catch(() => undefined);
            if (current !== undefined && current !== null) handOut(current);
          }
          throw err;
        }
        noteOwnSave(answer);
        handOut(answer === undefined || answer === null ? nextState : answer);
        return answer;
      });
    },
    ingestDrop: function (fileName, rawTextOrBase64) {
      return whileSaving(async () => {
        const answer = await invokeCommandOrHttp('ingest_into_mini_app',
          { appId: APP_ID, filename: fileName, content: rawTextOrBase64 }, appPath + '/ingest', 'POST');
        if (answer !== undefined && answer !== null) {
          noteOwnSave(answer);
          handOut(answer);
        }
        return answer;
      });
    },
    onStateUpdated: function (callback) {
      if (typeof callback === 'function') listeners.push(callback);
    },
  };

  try {
    const socket = new WebSocket(WS_URL);
    socket.addEventListener('message', (ev) => {
      let event;
      try {
        event = JSON.parse(ev.data);
      } catch (err) {
        return;
      }
      if (!event || event.event_type !== 'MiniAppStateMutated') return;
      const payload = event.payload;
      if (!payload || payload.app_id !== APP_ID) return;
      hear(payload.updated_state);
    });
    socket.addEventListener('error', () => {});
  } catch (err) {
    // No live feed; the page still loads and saves.
  }
})();
