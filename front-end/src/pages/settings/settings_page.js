// The Settings page: one scrolling page of cards where every change applies
// at once. Connections, the account, the library, the catalogue, notices
// (start at sign-in), tools made apps, updates, the model files, advanced
// choices and the About dialog. Every action that changes a connection
// rebuilds the whole page from fresh answers.

import { h } from '../../core/dom.js';
import { openAboutDialog } from './about.js';
import { modelDownloadFailure, SETTINGS_NO_DOWNLOAD_TEXT } from '../../shell/logic.js';
import { renderAccountCard } from './account.js';
import { renderCatalogueCard } from './catalogue.js';
import { renderLibraryCard } from './library_card.js';
import {
  LEVEL_LABELS, afterFirstColon, canDownload, chosenLevel, currentLevel, isWebAddress, keyStatus, modelLead, modelNow,
  modelPlace, modelSize, modelText, offeredLevels, outsideServerText, ownServerProblem, pageSignInStatus, scopeEntries, shortcutsGoneText, splitConnectors, updateChoiceLabel,
} from './settings_logic.js';

const list = (v) => (Array.isArray(v) ? v : []);
let fieldIds = 0;
const nextId = (stem) => `qv-${stem}-${(fieldIds += 1)}`;

const card = (title, ...body) => h('section', { class: 'card settings-card' }, title ? h('h2', { text: title }) : null, body);
const statusDot = (tone, text) => h('span', { class: 'status' }, tone ? h('span', { class: `dot ${tone}` }) : null, text);
const errorText = (err, fallback) => (err?.message ? String(err.message) : fallback);

// container: the content pane; problem: a text for the Model section.
export async function renderSettingsPage(container, { client, problem = '' } = {}) {
  // Each card says what it could not read; the others are still shown.
  const [settings, connectors, setup] = await Promise.allSettled([
    client.getEngineSettings(), client.listConnectors(), client.modelSetupState(),
  ]);
  const page = {
    client,
    container,
    settings: settings.status === 'fulfilled' && settings.value ? settings.value : {},
    settingsProblem: settings.status === 'rejected' ? errorText(settings.reason, 'The model settings could not be read.') : '',
    connectors: connectors.status === 'fulfilled' ? list(connectors.value) : [],
    connectorsProblem: connectors.status === 'rejected' ? errorText(connectors.reason, 'The connections could not be listed.') : '',
    // Which programs read pictures, voice notes and documents without a
    // model; null when that could not be read.
    setup: setup.status === 'fulfilled' && setup.value && typeof setup.value === 'object' ? setup.value : null,
  };
  const rebuild = (nextProblem = '') => renderSettingsPage(container, { client, problem: nextProblem });
  const catalogueHost = h('div');
  let catalogue = null;
  const startCatalogue = () => {
    catalogue = renderCatalogueCard(catalogueHost, { client });
  };
  const accountHost = h('div');
  const libraryHost = h('div');
  container.replaceChildren(h('section', { class: 'page settings-page' },
    h('div', { class: 'eyebrow', text: 'Settings' }),
    h('h1', { text: 'Settings' }),
    h('p', { class: 'page-intro' }, h('strong', { text: 'How this works:' }), ' Changes apply as soon as you make them.'),
    contents(container),
    connectionsCard(page, rebuild),
    accountHost,
    libraryHost,
    catalogueHost,
    noticesCard(client),
    toolAppsCard(client),
    updatesCard(client),
    modelCard(page, problem, rebuild),
    advancedGroup(page),
    h('div', { class: 'settings-foot' }, h('button', { class: 'btn', type: 'button', text: 'About Quorvel', on: { click: () => openAboutDialog(client) } }))));
  renderAccountCard(accountHost, { client, onAccountChanged: () => startCatalogue() });
  renderLibraryCard(libraryHost, { client });
  startCatalogue();
  return { get catalogue() { return catalogue; } };
}

// ---- On this page: the long page's sections, each a press away.

const SECTIONS = ['Connections', 'Account', 'Library', 'Catalogue', 'Notices', 'Tools made apps', 'Model', 'Advanced'];

function contents(container) {
  const go = (title) => {
    const heading = [...container.querySelectorAll('.settings-page h2, .settings-page summary')]
      .find((el) => el.textContent.trim() === title);
    if (!heading) return;
    const details = heading.closest('details');
    if (details) details.open = true;
    heading.closest('section, details')?.scrollIntoView({ block: 'start' });
    heading.closest('section, details')?.querySelector('button, input, select, summary')?.focus({ preventScroll: true });
  };
  return h('nav', { class: 'settings-contents', attrs: { 'aria-label': 'On this page' } },
    h('span', { class: 'muted', text: 'On this page:' }),
    SECTIONS.map((title) => h('button', { class: 'btn small quiet', type: 'button', text: title, on: { click: () => go(title) } })));
}

// ---- Connections

function connectionsCard(page, rebuild) {
  const { local, connections } = splitConnectors(page.connectors);
  const grid = h('div', { class: 'settings-grid' }, local.map((s) => h('div', { class: 'settings-item' },
    h('div', { class: 'settings-item-head' }, h('strong', { text: String(s.display_name ?? s.connector_id ?? '') }),
      s.sample_only ? h('span', { class: 'badge', text: 'Not available yet' }) : statusDot('good', 'Ready')),
    h('p', { class: 'muted', text: `${String(s.description ?? '')}${s.sample_only
      ? ' Until it can connect to an account, a task that uses it gets example data and says so.' : ''}` }))));
  const outside = connections.length ? [
    h('h3', { text: 'Outside this computer' }),
    h('p', { text: 'Each of these reaches one service on the internet and does only what is listed. You set how far each may go. A task says which it will use before it runs.' }),
    connections.map((c) => connectionItem(page, c, rebuild)),
  ] : null;
  return card('Connections',
    h('p', { text: 'What a task can read from or add to. A task lists the ones it will use and waits for you to press Run task.' }),
    page.connectorsProblem ? h('p', { class: 'problem', attrs: { role: 'alert' }, text: `The connections could not be listed: ${page.connectorsProblem}` }) : null,
    grid, outside);
}

function connectionItem(page, connection, rebuild) {
  const { client } = page;
  const o = connection.outside;
  const level = currentLevel(o);
  const choiceId = nextId('level');
  const choice = h('select', { class: 'field', attrs: { id: choiceId } },
    offeredLevels(o).map((l) => h('option', { value: l, text: LEVEL_LABELS[l], selected: l === level })));
  const problem = h('p', { class: 'problem', attrs: { role: 'alert' }, hidden: true });
  choice.addEventListener('change', async () => {
    choice.disabled = true;
    try {
      await client.setConnectionAccess(connection.id, chosenLevel(choice.value));
    } catch (err) {
      console.error('The access level was not stored', err);
      choice.value = level;
      choice.disabled = false;
      problem.textContent = `The access was not changed: ${errorText(err, 'it could not be stored.')}`;
      problem.hidden = false;
      return;
    }
    rebuild();
  });
  const signIn = o.sign_in && typeof o.sign_in === 'object' ? o.sign_in : null;
  return h('div', { class: 'settings-connection', dataset: { connection: connection.id } },
    h('div', { class: 'settings-item-head' }, h('strong', { text: connection.name }),
      statusDot(level === 'none' ? '' : 'good', LEVEL_LABELS[level] ?? level)),
    h('p', { text: `Contacts ${String(o.host ?? '')}. Everything it can do there:` }),
    h('ul', { class: 'settings-scope' }, scopeEntries(o).map((s) => h('li', {},
      h('span', { class: `tag ${s.access === 'change' ? 'tag-change' : ''}`, text: s.access === 'change' ? 'Changes' : 'Reads' }), ' ', s.does))),
    h('label', { class: 'field-label', text: 'How far it may go', attrs: { for: choiceId } }), choice, problem,
    signIn ? (signIn.kind === 'page' ? pageSignIn(page, connection, signIn, rebuild) : keySignIn(page, connection, signIn, rebuild)) : null);
}

function pageSignIn(page, connection, signIn, rebuild) {
  const { client } = page;
  const keep = h('input', { type: 'checkbox', checked: Boolean(signIn.kept || !signIn.have) });
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' }, text: pageSignInStatus(signIn) });
  const start = h('button', { class: 'btn', type: 'button', text: signIn.have ? 'Sign in again' : 'Sign in' });
  start.addEventListener('click', async () => {
    start.disabled = true;
    try {
      const begun = await client.beginConnectionPageSignIn(connection.id);
      status.replaceChildren(`Waiting for you to sign in on ${String(begun?.at ?? '')}, in your browser.`);
      if (isWebAddress(begun?.would_open)) {
        status.append(h('a', { href: begun.would_open, target: '_blank', rel: 'noopener noreferrer', text: ' Open the sign-in page' }));
      }
      await client.finishConnectionPageSignIn(begun?.wait_id, keep.checked);
    } catch (err) {
      start.disabled = false;
      status.textContent = afterFirstColon(err);
      return;
    }
    rebuild();
  });
  const signOut = signIn.have ? h('button', {
    class: 'btn', type: 'button', text: 'Sign out', on: { click: () => forget(client, connection.id, rebuild, status) },
  }) : null;
  return h('div', { class: 'settings-sign-in' },
    h('p', { text: `You sign in to ${String(signIn.label ?? '')} on ${String(signIn.at || connection.outside.host || '')}'s own page, in your browser. Quorvel is not given your password. Signing in lets this connection do this: ${String(signIn.grants ?? '')}` }),
    h('label', { class: 'tick' }, keep, 'Stay signed in on this computer. Without this it lasts until Quorvel closes.'),
    h('div', { class: 'page-buttons' }, start, signOut),
    status);
}

async function forget(client, connectionId, rebuild, status) {
  try {
    await client.forgetConnectionSignIn(connectionId);
  } catch (err) {
    console.error('The sign-in was not forgotten', err);
    status.textContent = `It was not forgotten: ${afterFirstColon(err)}`;
    return;
  }
  rebuild();
}

function keySignIn(page, connection, signIn, rebuild) {
  const { client } = page;
  const label = String(signIn.label ?? '');
  const fieldId = nextId('key');
  const field = h('input', {
    class: 'field',
    type: 'password',
    placeholder: signIn.have ? 'Entered. Type a new one to replace it' : 'Paste it here',
    spellcheck: false,
    attrs: { id: fieldId, autocomplete: 'off', autocapitalize: 'off', autocorrect: 'off' },
  });
  const keep = h('input', { type: 'checkbox', checked: Boolean(signIn.kept) });
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' }, text: keyStatus(signIn) });
  const save = h('button', { class: 'btn', type: 'button', text: `Save the ${label}` });
  save.addEventListener('click', async () => {
    const secret = field.value.trim();
    if (!secret) {
      field.focus();
      return;
    }
    save.disabled = true;
    try {
      await client.setConnectionSignIn(connection.id, secret, keep.checked);
    } catch (err) {
      save.disabled = false;
      status.textContent = afterFirstColon(err);
      return;
    }
    field.value = '';
    rebuild();
  });
  const forgetButton = signIn.have ? h('button', {
    class: 'btn', type: 'button', text: 'Forget it', on: { click: () => forget(client, connection.id, rebuild, status) },
  }) : null;
  return h('div', { class: 'settings-sign-in' },
    h('label', { class: 'field-label', text: label, attrs: { for: fieldId } }), field,
    signIn.help ? h('p', { class: 'muted', text: String(signIn.help) }) : null,
    h('p', { text: `Quorvel adds it to each request to ${String(connection.outside.host ?? '')}, after the model has chosen what to ask for.` }),
    h('label', { class: 'tick' }, keep, 'Keep it on this computer for next time. Without this it lasts until Quorvel closes.'),
    h('div', { class: 'page-buttons' }, save, forgetButton),
    status);
}

// ---- Notices: start at sign-in

function noticesCard(client) {
  // The tick waits for the state in force, so that a change is never undone
  // by a late first answer.
  const tick = h('input', { type: 'checkbox', disabled: true, attrs: { id: 'qv-start-at-sign-in' } });
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
  client.getStartAtSignIn().then((on) => { tick.checked = on === true; }, () => { tick.checked = false; })
    .finally(() => { tick.disabled = false; });
  tick.addEventListener('change', async () => {
    const wanted = tick.checked;
    try {
      const now = await client.setStartAtSignIn(wanted);
      tick.checked = now === true;
      status.textContent = tick.checked ? 'Quorvel will start when you sign in.' : 'Quorvel will not start when you sign in.';
    } catch (err) {
      tick.checked = !wanted;
      status.textContent = errorText(err, 'That could not be changed.');
    }
  });
  return card('Notices',
    h('p', { text: 'A tool can have Quorvel show a notice on this computer when a rule flags its rows, such as a bill that is overdue. Switch it on with the Notices button in the tool\'s header. A notice shows only while Quorvel is running; with a tool\'s notices on, Quorvel keeps running in the tray when its window is closed.' }),
    h('label', { class: 'tick', attrs: { for: 'qv-start-at-sign-in' } }, tick,
      'Start Quorvel when I sign in to this computer, with no window, so notices show without opening it. It ends by itself when no tool has notices on.'),
    status);
}

// ---- Tools made apps

function toolAppsCard(client) {
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
  const button = h('button', { class: 'btn', type: 'button', text: 'Remove every tool\'s shortcut' });
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const n = await client.removeAllToolApps();
      status.textContent = shortcutsGoneText(Number(n) || 0);
    } catch (err) {
      status.textContent = errorText(err, 'The shortcuts could not be removed.');
    } finally {
      button.disabled = false;
    }
  });
  return card('Tools made apps',
    h('p', { text: 'A tool made an app of its own has a shortcut in the app launcher, on the Desktop, or both. Uninstalling Quorvel does not take those shortcuts away: the system leaves the shortcuts a program made where they are. To take them all away, press this before you uninstall. Your tools stay.' }),
    h('div', { class: 'page-buttons' }, button), status);
}

// ---- Updates

function updatesCard(client) {
  const body = h('div');
  const section = card('Updates', body);
  section.hidden = true;
  const draw = (state, problem = '') => {
    if (!state || state.offered !== true) {
      section.hidden = true;
      return;
    }
    section.hidden = false;
    const line = h('span', { text: String(state.line ?? '') });
    const status = h('p', { class: 'settings-status', attrs: { role: 'status' } }, line);
    const radios = list(state.choices).map((choice) => {
      const input = h('input', { type: 'radio', name: 'qv-updates', value: String(choice), checked: choice === state.choice });
      input.addEventListener('change', async () => {
        let next = state;
        let refused = '';
        try {
          next = await client.updatesChoose(String(choice));
        } catch (err) {
          console.error('The update choice was not stored', err);
          refused = `The choice was not kept: ${errorText(err, 'it could not be stored.')}`;
        }
        draw(next, refused);
      });
      return h('label', { class: 'tick' }, input, updateChoiceLabel(choice));
    });
    if (state.action === 'update') {
      const now = h('button', { class: 'btn small', type: 'button', text: 'Update now', title: 'Quorvel closes, updates, and opens again.' });
      now.addEventListener('click', async () => {
        now.disabled = true;
        line.textContent = 'Updating. Quorvel closes and opens again.';
        try {
          draw(await client.updatesInstall());
        } catch (err) {
          line.textContent = errorText(err, '');
        }
      });
      status.append(' ', now);
    }
    body.replaceChildren(h('fieldset', { class: 'settings-radios' }, h('legend', { text: 'Updates' }), radios), status);
    if (problem) body.append(h('p', { class: 'problem', attrs: { role: 'alert' }, text: problem }));
  };
  client.updatesState().then(draw, () => draw(null));
  return section;
}

// ---- Model

function modelCard(page, problem, rebuild) {
  const { client } = page;
  const models = list(page.settings.models);
  const grid = h('div', { class: 'settings-grid' }, models.map((m) => {
    const { name, purpose } = modelText(m);
    const size = modelSize(m?.size_bytes);
    const now = modelNow(m, page.setup, page.settings);
    const place = modelPlace(m);
    // Only a file this copy can download is offered for download.
    const download = m?.exists_on_disk || !canDownload(m) ? null : h('button', { class: 'btn small', type: 'button', text: 'Download' });
    download?.addEventListener('click', async () => {
      download.disabled = true;
      download.replaceChildren(h('span', { class: 'spin' }), 'Downloading…');
      try {
        await client.downloadModelArtifact(m.key);
        rebuild();
      } catch (err) {
        // The program's reason (a catalogue without the file's checked
        // digest, a refused address, a transfer cut off) and the ways round.
        rebuild(modelDownloadFailure(err, {
          path: typeof m?.local_path === 'string' ? m.local_path : '', where: 'below', fallback: SETTINGS_NO_DOWNLOAD_TEXT,
        }));
      }
    });
    return h('div', { class: 'settings-item', dataset: { model: String(m?.key ?? '') } },
      h('div', { class: 'settings-item-head' }, h('strong', { text: name }),
        m?.exists_on_disk ? statusDot('good', 'Installed') : statusDot('warn', 'Not installed')),
      h('p', { class: 'muted', text: [purpose, size].filter((x) => x).join(' ') }),
      now ? h('p', { class: 'small settings-now', text: now }) : null,
      place ? h('p', { class: 'small muted settings-place', text: place }) : null,
      download);
  }));
  const downloads = models.some((m) => canDownload(m));
  const open = h('button', { class: 'link', type: 'button', text: 'Open the models folder', on: { click: () => client.openModelsFolder().catch(() => {}) } });
  const serverProblem = ownServer(page.settings) ? ownServerProblem(page.settings) : '';
  const section = card('Model',
    h('p', { text: modelLead(models) }),
    grid,
    serverProblem ? h('p', { class: 'problem', attrs: { role: 'alert' }, dataset: { server: 'own' }, text: serverProblem }) : null,
    problem || page.settingsProblem ? h('p', { class: 'problem', attrs: { role: 'alert' }, text: problem || page.settingsProblem }) : null,
    h('p', { class: 'small muted' }, downloads ? 'A file Quorvel downloads comes once from the public model hub, and is kept only when it is the file Quorvel names. ' : '', open),
    modelServer(page, rebuild));
  section.classList.add('model-card');
  return section;
}

// The managed server answers on this computer at the port Quorvel gave it.
function ownServer(settings) {
  const port = Number(settings?.ephemeral_port);
  const url = String(settings?.llama_server_url ?? '');
  return !url || (port > 0 && url.replace(/\/+$/, '') === `http://127.0.0.1:${port}`);
}

// A model server the person runs, used instead of Quorvel's own (the
// engine's llama_server_url setting).
function modelServer(page, rebuild) {
  const { client, settings } = page;
  const own = ownServer(settings);
  const fieldId = nextId('server');
  const field = h('input', {
    class: 'field', type: 'url', value: own ? '' : String(settings.llama_server_url ?? ''),
    placeholder: 'http://127.0.0.1:8080', attrs: { id: fieldId, spellcheck: 'false', autocomplete: 'off' },
  });
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
  const store = async (url) => {
    try {
      const answer = await client.updateEngineSettings(url, settings.force_fallback === true, settings.thinking_mode_enabled === true);
      if (url && (ownServer(answer) || String(answer?.llama_server_url ?? '').replace(/\/+$/, '') !== url.replace(/\/+$/, ''))) {
        status.textContent = 'Quorvel did not take that address, so nothing was changed.';
        return;
      }
      rebuild();
    } catch (err) {
      status.textContent = err?.message ? String(err.message) : 'The address could not be stored.';
    }
  };
  const use = h('button', { class: 'btn', type: 'button', text: 'Use this server', disabled: Boolean(page.settingsProblem) });
  use.addEventListener('click', () => {
    const url = field.value.trim();
    if (!isWebAddress(url) || /^https?:\/\/?$/i.test(url)) {
      status.textContent = 'Give the whole address, beginning http:// or https://, such as http://127.0.0.1:8080.';
      field.focus();
      return;
    }
    store(url);
  });
  const back = own ? null : h('button', { class: 'btn quiet', type: 'button', text: 'Go back to Quorvel\'s own', on: { click: () => store('') } });
  return h('div', { class: 'model-server' },
    h('h3', { text: 'A model server of your own' }),
    h('p', { text: own
      ? 'If you run llama-server, or a server that answers as it does, give its address and Quorvel uses it instead of a model of its own. Nothing needs to be downloaded then.'
      : outsideServerText(settings) }),
    h('label', { class: 'field-label', text: 'Model server address', attrs: { for: fieldId } }),
    h('div', { class: 'page-buttons' }, field, use, back),
    status);
}

// ---- Advanced

// Whether the person left the Advanced group open: the page is built again
// after a download or a change of a connection, and the group stays as it
// was left while the page is loaded.
let advancedOpen = false;

function advancedGroup(page) {
  const { client } = page;
  let last = page.settings;
  // Unread settings are not written back as blanks.
  const unread = Boolean(page.settingsProblem);
  const planning = h('input', { type: 'checkbox', checked: last.thinking_mode_enabled === true, disabled: unread });
  const templates = h('input', { type: 'checkbox', checked: last.force_fallback === true, disabled: unread });
  const problem = h('p', { class: 'problem', attrs: { role: 'alert' }, hidden: true });
  const changed = async () => {
    problem.hidden = true;
    try {
      const answer = await client.updateEngineSettings(String(last.llama_server_url ?? ''), templates.checked, planning.checked);
      if (answer && typeof answer === 'object') last = answer;
    } catch (err) {
      console.error('The engine settings were not stored', err);
      planning.checked = last.thinking_mode_enabled === true;
      templates.checked = last.force_fallback === true;
      problem.textContent = `The setting was not changed: ${errorText(err, 'it could not be stored.')}`;
      problem.hidden = false;
    }
  };
  planning.addEventListener('change', changed);
  templates.addEventListener('change', changed);
  const group = h('details', { class: 'card settings-advanced', open: advancedOpen },
    h('summary', { text: 'Advanced' }),
    h('label', { class: 'tick' }, planning, 'Take longer to plan tasks that use several sources'),
    h('label', { class: 'tick' }, templates, 'Build tools from templates, without the model. Faster and less tailored; tasks are unavailable while this is on.'),
    problem);
  group.addEventListener('toggle', () => { advancedOpen = group.open; });
  return group;
}
