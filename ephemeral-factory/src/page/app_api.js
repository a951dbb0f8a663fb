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
        console.warn('AppAPI: ' + cmd + ' failed, trying HTTP', err);
      }
    }
    const verb = method || 'GET';
    const headers = { 'Content-Type': 'application/json' };
    if (PAGE_TOKEN) headers['X-Quorvel-Token'] = PAGE_TOKEN;
    const init = { method: verb, headers: headers };
    if (verb !== 'GET') init.body = JSON.stringify(payload);
    const response = await fetch(DYNAMIC_ORIGIN + httpPath, init);
    if (!response.ok) throw new Error('HTTP ' + response.status);
    return await response.json();
  }

  const appPath = '/api/apps/' + encodeURIComponent(APP_ID);

  window.AppAPI = {
    appId: APP_ID,
    loadData: async function () {
      return await invokeCommandOrHttp('load_mini_app_data', { appId: APP_ID }, appPath + '/data', 'GET');
    },
    saveData: async function (nextState) {
      const answer = await invokeCommandOrHttp('save_mini_app_data', { appId: APP_ID, data: nextState },
        appPath + '/data', 'POST');
      notifyListeners(answer === undefined || answer === null ? nextState : answer);
      return answer;
    },
    ingestDrop: async function (fileName, rawTextOrBase64) {
      const answer = await invokeCommandOrHttp('ingest_into_mini_app',
        { appId: APP_ID, filename: fileName, content: rawTextOrBase64 }, appPath + '/ingest', 'POST');
      if (answer !== undefined && answer !== null) notifyListeners(answer);
      return answer;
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
      notifyListeners(payload.updated_state);
    });
    socket.addEventListener('error', () => {});
  } catch (err) {
    // No live feed; the page still loads and saves.
  }
})();
