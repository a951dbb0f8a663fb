// The command client: the one way every page reaches the application.
//
// createCommandClient(env) gives an object with one async method per
// command, named in camelCase after the command (`loadAppBlueprint` for
// load_app_blueprint) and taking the command's arguments in the order of
// ARGUMENTS below, e.g. client.saveAppBlueprint(appId, blueprint). A failing
// command throws an Error whose message is the text to show.
//
// Where a command goes depends on where the page runs:
//   - in the desktop window (env.ipc present): over the window's IPC;
//   - in a tool's own window or a shared tool (setToolWindowBase was called):
//     the companion bridge's HTTP API, or a fixed failure text;
//   - with a development bridge (?bridge=<port>): POST <bridge>/invoke/<name>
//     (reads asked for together: one POST <bridge>/invoke of them all);
//   - in a plain browser: the bridge's HTTP routes of the page's own origin,
//     then built-in preview answers.
// Preview answers belong to the plain-browser preview alone: in the desktop
// window, a tool window or through a development bridge a command that
// fails (one the program lacks included) fails, so that nothing invented
// is shown and nothing is reported kept that was not.

import { askDevBridge, chooseDevBridge, keepAliveFor } from './dev_bridge.js';
import { takeEarly, takeEarlySteps } from './early_reads.js';
import { previewAnswers } from './preview.js';

export { chooseDevBridge, DEV_BRIDGE_KEY } from './dev_bridge.js';

export const TOOL_WINDOW_FAILURE = "That is done in Quorvel itself, not in the tool's own window.";
const IPC_UNAVAILABLE_LEAD = 'The desktop IPC is unavailable for the command ';
const TILES_IN_APP = "A tool's figures are worked out in the Quorvel app.";

// The failure of a command that only the desktop program can run; the Tasks
// page tells it apart from other failures.
export function ipcUnavailableText(command) {
  return `${IPC_UNAVAILABLE_LEAD}${command}.`;
}
export function isIpcUnavailable(error) {
  return String(error?.message ?? error ?? '').startsWith(IPC_UNAVAILABLE_LEAD);
}

// The argument keys each command sends, in order (camelCase, as the
// application decodes them).
export const ARGUMENTS = {
  create_program_blueprint: ['goal'],
  approve_and_execute_program: ['programId', 'approvedConnectorIds'],
  stop_program: ['programId'],
  last_program_run: ['wait'],
  list_connectors: [],
  compile_schema_to_gbnf: ['schema'],
  get_engine_settings: [],
  update_engine_settings: ['llamaServerUrl', 'forceFallback', 'thinkingModeEnabled'],
  download_model_artifact: ['artifactKey'],
  list_mini_apps: [],
  list_damaged_tools: [],
  create_mini_app: ['title', 'prompt', 'lifespan', 'appId'],
  discard_unchanged_mini_app: ['appId', 'title'],
  load_mini_app_data: ['appId'],
  save_mini_app_data: ['appId', 'data'],
  ingest_into_mini_app: ['appId', 'filename', 'content'],
  extract_file_via_nolk: ['filename', 'content'],
  archive_and_destroy_mini_app: ['appId'],
  spawn_mini_app_window: ['appId'],
  make_tool_app: ['request'],
  remove_all_tool_apps: [],
  remove_tool_app: ['appId'],
  tool_app_state: ['appId'],
  load_tool_tiles: ['appIds'],
  tool_small_job: ['task'],
  tool_use_service: ['connectorId', 'settings'],
  tool_open_outside: ['address'],
  choose_tool_icon: ['appId'],
  get_companion_info: [],
  list_outbox_items: [],
  enqueue_outbox_item: ['targetAppId', 'mediaType', 'payload', 'autoFlush'],
  flush_outbox_queue: [],
  load_app_blueprint: ['appId'],
  save_app_blueprint: ['appId', 'blueprint'],
  set_app_blueprint_mode: ['appId', 'mode'],
  set_connection_access: ['connectionId', 'level'],
  set_connection_sign_in: ['connectionId', 'secret', 'keep'],
  begin_connection_page_sign_in: ['connectionId'],
  finish_connection_page_sign_in: ['waitId', 'keep'],
  forget_connection_sign_in: ['connectionId'],
  set_connection_allowed: ['connectorId', 'allowed'],
  part_options: [],
  library_report: [],
  add_library_file: ['name', 'content'],
  remove_library_file: ['name'],
  account_state: [],
  account_send_code: ['email'],
  account_sign_in: ['email', 'code'],
  account_sign_in_password: ['email', 'password'],
  account_sign_in_with: ['provider'],
  account_cancel_sign_in: [],
  account_sign_out: [],
  account_emails: [],
  account_set_emails: ['level', 'wording'],
  account_delete: [],
  catalogue_open: [],
  catalogue_read: ['path'],
  catalogue_read_mine: ['path'],
  catalogue_send: ['path', 'body'],
  open_library_folder: [],
  list_library_themes: [],
  tool_share_info: ['appId'],
  set_tool_shared: ['appId', 'on'],
  check_notices_now: [],
  stop_tool_build: [],
  compile_app_blueprint_patch: ['request'],
  // Sent over the desktop IPC only (see IPC_ONLY).
  model_setup_state: [],
  product_links: [],
  open_models_folder: [],
  updates_state: [],
  updates_choose: ['choice'],
  updates_install: [],
  crash_notice: [],
  crash_folder: [],
  page_alive: ['hidden'],
  get_start_at_sign_in: [],
  set_start_at_sign_in: ['on'],
  snap_layouts: [],
  set_tool_window_icon: ['appId', 'rgba'],
};

// The reads that a development bridge takes together (see the client).
export const DEV_BRIDGE_BATCHED = new Set(['load_app_blueprint', 'load_mini_app_data', 'tool_app_state']);

export function methodName(command) {
  return command.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
}

function toError(reason, fallbackText) {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string' && reason) return new Error(reason);
  if (reason && typeof reason.message === 'string' && reason.message) return new Error(reason.message);
  return new Error(fallbackText);
}

// env: { ipc, origin, search, session, fetch, openTab(url), replaceLocation(url),
//        supportPage, now(), earlyReads (what the start-up script asked for) }
export function createCommandClient(env = {}) {
  const ipc = env.ipc || null;
  const fetchFn = env.fetch || ((...a) => globalThis.fetch(...a));
  const now = env.now || (() => Date.now());
  const state = {
    base: env.origin || '',
    toolWindowBase: '',
    // The bridge token of a tool window (from its address), or empty.
    bridgeToken: '',
    devBridge: env.session ? chooseDevBridge(env.search, env.session) : '',
    // The blueprint of each tool as last read or kept through the HTTP routes.
    current: new Map(),
  };
  const preview = previewAnswers({ now, origin: () => state.base });

  const inToolWindow = () => state.toolWindowBase !== '';

  // A tool window's calls carry the token its window was opened with; the
  // page's address (which holds it) is never sent along as the referrer.
  function withToken(init) {
    if (!state.bridgeToken) return init;
    return {
      ...init,
      headers: { ...(init.headers || {}), 'x-quorvel-token': state.bridgeToken },
      referrerPolicy: 'no-referrer',
    };
  }

  // ---- HTTP helpers of the fall-backs
  // A GET's JSON answer; undefined when it failed, except in a tool window,
  // where there is no preview to fall back on: the failure is thrown. The
  // error tells a bridge that did not answer (`unreachable`) from one that
  // answered with a refusal (its `status`, and its words as the message).
  async function httpGet(path) {
    let failure = 'Quorvel could not be reached.';
    let status = 0;
    try {
      const res = await fetchFn(`${state.base}${path}`, withToken({ cache: 'no-store' }));
      status = res.status;
      failure = res.ok ? 'Quorvel gave an answer that could not be read.' : `Quorvel answered with an error (${res.status}).`;
      const type = res.headers.get('content-type') || '';
      if (res.ok && type.includes('application/json')) return await res.json();
      if (type.includes('application/json')) {
        const answer = await res.json().catch(() => null);
        if (answer && typeof answer.error === 'string' && answer.error) failure = answer.error;
      }
    } catch {
      // the failure below
    }
    if (!inToolWindow()) return undefined;
    const error = new Error(failure);
    if (status) error.status = status;
    else error.unreachable = true;
    throw error;
  }
  // {ok, status, json} of a POST; json is undefined when the answer is not
  // JSON.
  async function httpPost(path, body) {
    const text = JSON.stringify(body === undefined ? {} : body);
    const init = { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text };
    // A save made as the page closes outlives it.
    if (keepAliveFor(text)) init.keepalive = true;
    const res = await fetchFn(`${state.base}${path}`, withToken(init));
    let json;
    try {
      json = await res.json();
    } catch {
      json = undefined;
    }
    return { ok: res.ok, status: res.status, json };
  }
  // A POST whose answer is taken whatever its status.
  async function postAnyway(path, body) {
    const { json } = await httpPost(path, body);
    return json === undefined ? null : json;
  }
  // A POST whose OK JSON answer is taken; otherwise what was sent, in the
  // preview. A tool window's save that fails is a failure: its changes
  // are not kept anywhere else. A save the bridge refused (409: it could
  // not be merged with the changes made meanwhile) fails everywhere, with
  // the data as it is now in `current`.
  async function postOrEcho(path, body, echo) {
    let failure = 'The change could not be saved.';
    let answer;
    try {
      answer = await httpPost(path, body);
    } catch {
      answer = null;
    }
    const json = answer?.json;
    if (answer?.ok && json !== undefined) return json;
    if (json && typeof json.error === 'string' && json.error) failure = json.error;
    if (answer?.status === 409 && json && 'data' in json) {
      const refused = new Error(failure);
      refused.refused = true;
      refused.current = json.data;
      throw refused;
    }
    if (inToolWindow()) throw new Error(failure);
    return echo;
  }

  const enc = encodeURIComponent;

  // ---- what a command does outside the desktop window
  const fallbacks = {
    list_connectors: () => preview.connectors(),
    // The preview runs no task, so it has none to show.
    last_program_run: () => null,
    get_engine_settings: () => preview.engineSettings(),
    list_mini_apps: async () => {
      const listed = await httpGet('/api/apps');
      if (listed !== undefined) return listed;
      return preview.listTools();
    },
    // The folders that are no tool that can be opened are told of in the app.
    list_damaged_tools: () => [],
    create_mini_app: ({ title, prompt }) => preview.createTool(title, prompt),
    discard_unchanged_mini_app: () => ({ removed: false }),
    load_mini_app_data: async ({ appId }) => {
      if (!inToolWindow() && preview.data.has(appId)) return preview.data.get(appId);
      const loaded = await httpGet(`/api/apps/${enc(appId)}/data`);
      if (loaded !== undefined) return loaded;
      return preview.sampleData();
    },
    save_mini_app_data: ({ appId, data }) => {
      if (!inToolWindow()) preview.data.set(appId, data);
      return postOrEcho(`/api/apps/${enc(appId)}/data`, { data }, data);
    },
    ingest_into_mini_app: ({ appId, filename, content }) =>
      postAnyway(`/api/apps/${enc(appId)}/ingest`, { filename, content }),
    extract_file_via_nolk: async ({ filename, content }) => {
      try {
        const { ok, json } = await httpPost('/api/nolk/extract', { filename, content });
        if (ok && json !== undefined) return json;
      } catch {
        // a plain-text reading below
      }
      return plainTextReading(filename, content);
    },
    spawn_mini_app_window: ({ appId }) => {
      env.openTab?.(`${state.base}/api/apps/${enc(appId)}/html`);
      return `browser-${appId}`;
    },
    remove_all_tool_apps: () => 0,
    tool_app_state: () => ({ made: false, name: '', places: [], shortcuts: [] }),
    // The tiles' figures are worked out by the program: here each tile keeps
    // its title, status and date.
    load_tool_tiles: ({ appIds }) => (Array.isArray(appIds) ? appIds : []).map((appId) => ({
      app_id: appId, icon: null, accent_color: '', part_count: 0, made: false, row_count: 0, total: null, flagged: [],
      blueprint_problem: TILES_IN_APP, data_problem: TILES_IN_APP,
    })),
    tool_small_job: async ({ task }) => {
      const { ok, json } = await httpPost('/api/model/small-job', { task });
      if (!ok) throw new Error((json && typeof json.error === 'string' && json.error) || 'The model could not do that.');
      return json === undefined ? null : json;
    },
    tool_use_service: ({ connectorId, settings }) => serviceCall('use', { connectorId, settings }),
    choose_tool_icon: () => null,
    get_companion_info: () => preview.companionInfo(),
    list_outbox_items: async () => {
      const listed = await httpGet('/api/outbox');
      return listed !== undefined ? listed : [];
    },
    enqueue_outbox_item: ({ targetAppId, mediaType, payload, autoFlush }) =>
      postAnyway('/api/outbox', { target_app_id: targetAppId, media_type: mediaType, payload, auto_flush: autoFlush }),
    flush_outbox_queue: () => postAnyway('/api/outbox/flush', {}),
    load_app_blueprint: async ({ appId }) => {
      if (preview.blueprints.has(appId)) return preview.blueprints.get(appId);
      const loaded = await httpGet(`/api/apps/${enc(appId)}/blueprint`);
      if (loaded !== undefined) {
        state.current.set(appId, loaded);
        return loaded;
      }
      return preview.sampleBlueprint(appId);
    },
    save_app_blueprint: ({ appId, blueprint }) => {
      // A tool's own window keeps its blueprint in the page only.
      if (inToolWindow()) {
        state.current.set(appId, blueprint);
        return blueprint;
      }
      preview.blueprints.set(appId, blueprint);
      return postOrEcho(`/api/apps/${enc(appId)}/blueprint`, { blueprint }, blueprint);
    },
    set_app_blueprint_mode: async ({ appId, mode }) => {
      if (inToolWindow()) {
        if (!state.current.has(appId)) throw new Error(TOOL_WINDOW_FAILURE);
        return state.current.get(appId);
      }
      const current = state.current.get(appId) || preview.blueprints.get(appId) || preview.sampleBlueprint(appId);
      const changed = { ...current, mode };
      try {
        const { ok, json } = await httpPost(`/api/apps/${enc(appId)}/mode`, { mode });
        if (ok && json !== undefined) return json;
      } catch {
        // the preview's blueprint below
      }
      preview.blueprints.set(appId, changed);
      return changed;
    },
    set_connection_access: () => null,
    set_connection_sign_in: () => null,
    begin_connection_page_sign_in: () => {
      throw new Error('Signing in needs the desktop program.');
    },
    finish_connection_page_sign_in: () => null,
    forget_connection_sign_in: () => null,
    set_connection_allowed: () => null,
    part_options: () => ({}),
    library_report: () => ({ folder: '', files: [], waiting: [], gone: [], shipped: { parts: 0 } }),
    add_library_file: () => {
      throw new Error('Files are added to the library in the Quorvel app.');
    },
    remove_library_file: () => {
      throw new Error('Files are removed from the library in the Quorvel app.');
    },
    account_state: () => ({ signed_in: false, email: '', provider: '' }),
    account_send_code: signInInApp,
    account_sign_in: signInInApp,
    account_sign_in_password: signInInApp,
    account_sign_in_with: signInInApp,
    account_cancel_sign_in: () => null,
    account_sign_out: () => ({ signed_in: false, email: '', provider: '' }),
    account_emails: doneInApp,
    account_set_emails: doneInApp,
    account_delete: doneInApp,
    catalogue_open: () => false,
    catalogue_read: () => {
      throw new Error('The catalogue is read in the Quorvel app.');
    },
    catalogue_read_mine: () => {
      throw new Error('The catalogue is read in the Quorvel app.');
    },
    catalogue_send: () => {
      throw new Error('Packs are sent from the Quorvel app.');
    },
    open_library_folder: () => null,
    list_library_themes: () => [],
    tool_share_info: () => ({ shared: false, url: '', qr_svg: '', on_network: false, note: '' }),
    set_tool_shared: () => {
      throw new Error('Sharing needs the desktop program.');
    },
    check_notices_now: () => [],
    stop_tool_build: () => null,
    compile_app_blueprint_patch: ({ request }) =>
      postAnyway(`/api/apps/${enc(request?.app_id ?? '')}/patch`, { request }),
  };

  // The fall-backs a tool's own window uses: the bridge's HTTP routes (or,
  // for the blueprint, the page itself) and the page's own reading of a
  // file; the others are answers of the preview alone.
  const TOOL_WINDOW_ROUTES = new Set([
    'list_mini_apps', 'load_mini_app_data', 'save_mini_app_data', 'ingest_into_mini_app', 'extract_file_via_nolk',
    'spawn_mini_app_window', 'tool_small_job', 'tool_use_service', 'list_outbox_items', 'enqueue_outbox_item',
    'flush_outbox_queue', 'load_app_blueprint', 'save_app_blueprint', 'set_app_blueprint_mode',
    'compile_app_blueprint_patch',
  ]);

  // Commands sent over the desktop IPC only, with what they answer without it.
  const IPC_ONLY = {
    model_setup_state: () => ({ applies: false, fetches: false, files: [], program_here: true, packaged: false, folder: '' }),
    product_links: () => ({ site: '', privacy: '', help: '', support: '' }),
    open_models_folder: () => null,
    updates_state: () => ({ offered: false }),
    updates_choose: (command) => {
      throw new Error(ipcUnavailableText(command));
    },
    updates_install: (command) => {
      throw new Error(ipcUnavailableText(command));
    },
    crash_notice: () => null,
    crash_folder: () => false,
    page_alive: () => null,
    snap_layouts: () => null,
  };

  async function viaIpc(command, args) {
    try {
      return await ipc.invoke(command, args);
    } catch (reason) {
      throw toError(reason, `Command failed: ${command}`);
    }
  }
  // The answer to the same command asked by the start-up script.
  async function earlyViaIpc(command, answer) {
    try {
      return await answer;
    } catch (reason) {
      throw toError(reason, `Command failed: ${command}`);
    }
  }

  function viaDevBridge(command, args) {
    return askDevBridge(fetchFn, state.devBridge, command, args);
  }

  // Reads of tools asked for in one turn of the page (an editor's blueprint
  // and data) reach a development bridge together: one POST <bridge>/invoke
  // of [{command, args}], answered in order by [{value}] or [{error}]. A
  // browser keeps a handful of connections to a server, so many single
  // requests would each wait their turn; one read alone still goes as
  // POST <bridge>/invoke/<command>.
  let pendingReads = null;
  function viaDevBridgeRead(command, args) {
    if (!DEV_BRIDGE_BATCHED.has(command)) return viaDevBridge(command, args);
    return new Promise((resolve, reject) => {
      if (!pendingReads) {
        pendingReads = [];
        queueMicrotask(sendPendingReads);
      }
      pendingReads.push({ command, args, resolve, reject });
    });
  }
  async function sendPendingReads() {
    const calls = pendingReads;
    pendingReads = null;
    if (calls.length === 1) {
      viaDevBridge(calls[0].command, calls[0].args).then(calls[0].resolve, calls[0].reject);
      return;
    }
    let answers = null;
    try {
      const res = await fetchFn(`${state.devBridge}/invoke`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(calls.map(({ command, args }) => ({ command, args }))),
      });
      answers = res.ok ? await res.json() : null;
    } catch {
      answers = null;
    }
    calls.forEach((call, i) => {
      const answer = Array.isArray(answers) && answers.length === calls.length ? answers[i] : null;
      if (answer && typeof answer === 'object' && 'value' in answer) call.resolve(answer.value);
      else call.reject(new Error((answer && typeof answer.error === 'string' && answer.error) || `Command failed: ${call.command}`));
    });
  }

  // Sending a command: tool window (its HTTP route, or the tool-window
  // failure), desktop IPC, development bridge, the preview's fall-back,
  // else the IPC-unavailable failure. What the desktop program or the
  // development bridge answers is the answer, its failures included.
  async function send(command, args) {
    if (inToolWindow()) {
      if (TOOL_WINDOW_ROUTES.has(command)) return fallbacks[command](args);
      throw new Error(TOOL_WINDOW_FAILURE);
    }
    const early = takeEarly(env.earlyReads, command, ipc ? 'ipc' : state.devBridge, now());
    if (early) return ipc ? earlyViaIpc(command, early) : early;
    if (ipc) return viaIpc(command, args);
    if (state.devBridge) return viaDevBridgeRead(command, args);
    const fallback = fallbacks[command];
    if (fallback) return fallback(args);
    throw new Error(ipcUnavailableText(command));
  }

  async function sendIpcOnly(command, args) {
    if (command === 'get_start_at_sign_in') return ipc ? viaIpc(command, args) : false;
    if (command === 'set_start_at_sign_in') {
      if (ipc) return viaIpc(command, args);
      throw new Error('This can only be switched in the desktop program.');
    }
    if (command === 'set_tool_window_icon') return ipc && inToolWindow() ? viaIpc(command, args) : null;
    // The viewer's window answers it too.
    if (command === 'snap_layouts') return ipc ? viaIpc(command, args) : null;
    if (ipc && !inToolWindow()) {
      const early = takeEarly(env.earlyReads, command, 'ipc', now());
      return early ? earlyViaIpc(command, early) : viaIpc(command, args);
    }
    if (command === 'model_setup_state' && state.devBridge && !inToolWindow()) {
      // Through the development bridge the files and programs are the
      // program's own; the set-up sheet and its downloads at start belong
      // to the desktop window alone.
      const answer = await viaDevBridgeRead(command, args);
      return answer && typeof answer === 'object' ? { ...answer, applies: false, fetches: false } : answer;
    }
    return IPC_ONLY[command](command);
  }

  // Tool service calls of a tool's own window: POST <base>/api/service/<what>.
  async function serviceCall(what, body) {
    let answer;
    try {
      answer = await httpPost(`/api/service/${what}`, body);
    } catch {
      throw new Error('The source could not be reached.');
    }
    if (!answer.ok) {
      throw new Error((answer.json && typeof answer.json.error === 'string' && answer.json.error) || 'The source could not be reached.');
    }
    return answer.json === undefined ? null : answer.json;
  }

  const client = {
    // Where HTTP calls go; a tool window's bridge, or the page's origin.
    get baseAddress() {
      return state.base;
    },
    get toolWindowBase() {
      return state.toolWindowBase;
    },
    // The token a tool window was opened with (its event stream's too).
    get bridgeToken() {
      return state.bridgeToken;
    },
    get devBridge() {
      return state.devBridge;
    },
    get hasIpc() {
      return Boolean(ipc);
    },
    get inToolWindow() {
      return inToolWindow();
    },
    // Tool-window mode: commands go to that bridge origin, with the token
    // the window was given (none for a tool shared on the network, whose
    // page reaches its bridge by its share cookie).
    setToolWindowBase(origin, token = '') {
      state.toolWindowBase = origin || '';
      state.bridgeToken = origin && typeof token === 'string' ? token : '';
      if (origin) state.base = origin;
    },
    // Any command by name with its argument object.
    async invoke(command, args = {}) {
      if (command in IPC_ONLY || command === 'get_start_at_sign_in' || command === 'set_start_at_sign_in'
        || command === 'set_tool_window_icon') {
        return sendIpcOnly(command, args);
      }
      if (command === 'spawn_mini_app_window' && !ipc && !inToolWindow() && state.devBridge) {
        const answer = await viaDevBridge(command, args);
        if (typeof answer === 'string' && answer) env.openTab?.(answer);
        return answer;
      }
      const answer = await send(command, args);
      if (command === 'get_companion_info' && answer && typeof answer.server_url === 'string' && answer.server_url) {
        state.base = answer.server_url;
      }
      return answer;
    },
    serviceCall,
    // Opens an address outside the application.
    async openOutside(address) {
      if (inToolWindow()) return serviceCall('open', { address });
      if (ipc) return viaIpc('tool_open_outside', { address });
      const text = String(address ?? '');
      if (/^https?:/i.test(text)) env.openTab?.(text);
      else env.replaceLocation?.(text);
      return null;
    },
    // The maker's support page ("Report a problem", "Contact support").
    openSupportPage() {
      return client.openOutside(env.supportPage || '');
    },
    // The preview stores (for tests and the preview answers).
    preview,
  };
  for (const command of Object.keys(ARGUMENTS)) {
    const keys = ARGUMENTS[command];
    client[methodName(command)] = (...values) => {
      const args = {};
      keys.forEach((key, i) => {
        if (values[i] !== undefined) args[key] = values[i];
      });
      return client.invoke(command, args);
    };
  }
  // The tool list in two steps where the start-up script had it read so
  // (client/early_list.js): {first, rest()}, the records of the first screen
  // and then the others; else {first: the whole list, rest: null}.
  client.listMiniAppsInSteps = () => {
    const steps = ipc || inToolWindow() ? null : takeEarlySteps(env.earlyReads, 'list_mini_apps', state.devBridge, now());
    if (steps) return { first: steps.first, rest: steps.rest };
    return { first: client.listMiniApps(), rest: null };
  };
  // "allow" in a tool's own window defaults to read access.
  client.allowService = (connectionId, level) => serviceCall('allow', { connectionId, level: level || 'read' });
  client.listServices = () => serviceCall('list', {});
  return client;

  function signInInApp() {
    throw new Error('Signing in is done in the Quorvel app.');
  }
  function doneInApp() {
    throw new Error('That is done in the Quorvel app.');
  }
}

// The reading made in the page when the document reader cannot be reached.
export function plainTextReading(filename, content) {
  const name = String(filename ?? '');
  return {
    status: 'ok',
    text: String(content ?? ''),
    kind: 'text',
    family: 'document',
    label: /\.(csv|tsv)$/i.test(name) ? 'Table' : 'Document',
    mime: 'text/plain',
    meta: {},
    notices: [],
    stats: {},
    parts: [],
  };
}
