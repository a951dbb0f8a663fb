// The application shell: start-up, the title bar and side bar, the five
// views, the command palette, the keys, the page heartbeat and crash notice,
// and the model download sheet before the first view. Every navigation
// rebuilds the content pane from scratch.

import { client } from '../client/index.js';
import { h, fill, fromMarkup } from '../core/dom.js';
import { trusted } from '../core/escape.js';
import { refusalText } from '../core/values.js';
import logoUrl from '../assets/quorvel.svg';
import { contextForView, detectPlatform, documentTitle, paletteKeysText, SIDEBAR_LABELS } from './logic.js';
import { openPalette, closePalette, paletteIsOpen } from './palette.js';
import { startHeartbeat, startCrashNotice } from './heartbeat.js';
import { runModelSheet } from './model_sheet.js';
import { dragRegion, windowButtons } from './window_buttons.js';
import { installTooltips } from '../core/tooltips.js';
import { renderToolsPage } from '../pages/tools/tools_page.js';
import { noteNewTool } from '../pages/tools/leaving.js';
import { restOfPage } from './rest_of_page.js';

// The first screen is the Tools page: a tool's own window and the other
// views are loaded when first shown, with the rest of the page.
const withRest = (loading) => Promise.all([loading, restOfPage()]).then(([module]) => module);
const toolWindowModule = () => withRest(import('./tool_window.js'));
const otherPagesModule = () => withRest(import('../pages/pages.js'));

const SIDEBAR_ICONS = {
  home: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><rect x="2.5" y="2.5" width="19" height="19" rx="4" fill="none" stroke="#AD4B10" stroke-width="1.6"/><rect x="6" y="6" width="5" height="5" rx="1.2" fill="#E06D2B"/><rect x="13" y="6" width="5" height="5" rx="1.2" fill="#F2A36E"/><rect x="6" y="13" width="5" height="5" rx="1.2" fill="#F2A36E"/><rect x="13" y="13" width="5" height="5" rx="1.2" fill="#E06D2B"/></svg>',
  tasks: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><rect x="3" y="4" width="18" height="4" rx="2" fill="#D8E6F7"/><rect x="3" y="4" width="14" height="4" rx="2" fill="#2F6FBF"/><rect x="3" y="10" width="18" height="4" rx="2" fill="#D8E6F7"/><rect x="3" y="10" width="9" height="4" rx="2" fill="#2F6FBF"/><rect x="3" y="16" width="18" height="4" rx="2" fill="#D8E6F7"/><rect x="3" y="16" width="4" height="4" rx="2" fill="#2F6FBF"/></svg>',
  companion: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><rect x="6" y="2.5" width="12" height="19" rx="2.5" fill="none" stroke="#1F7A45" stroke-width="1.6"/><path d="M10 19h4" stroke="#1F7A45" stroke-width="1.6" stroke-linecap="round"/><path d="M12 6v8M9 11l3 3 3-3" fill="none" stroke="#2FA566" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  settings: '<svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true"><path d="M12 2.8l1.6 2.3 2.7-.7.7 2.7 2.3 1.6-1.2 2.5 1.2 2.5-2.3 1.6-.7 2.7-2.7-.7L12 21.2l-1.6-2.3-2.7.7-.7-2.7-2.3-1.6 1.2-2.5-1.2-2.5 2.3-1.6.7-2.7 2.7.7z" fill="#7A6AA8"/><circle cx="12" cy="12" r="3.4" fill="#FFFFFF"/></svg>',
};

const MAGNIFIER = '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true"><circle cx="11" cy="11" r="6.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M16 16l4.5 4.5" stroke="currentColor" stroke-width="2" stroke-linecap="round"/></svg>';

export function platformMarks(root, { hasIpc, platform }) {
  root.dataset.platform = platform;
  root.classList.toggle('in-app-window', hasIpc);
  root.dataset.ownBar = hasIpc && platform !== 'macos' ? '1' : '';
}

export function startPage() {
  const app = document.getElementById('app');
  if (!app) return;
  const root = document.documentElement;
  const params = new URLSearchParams(window.location.search);
  const platform = detectPlatform(navigator.platform, navigator.userAgent);
  platformMarks(root, { hasIpc: client.hasIpc, platform });
  installTooltips(document);
  if (params.has('toolwindow')) {
    toolWindowModule().then(({ runToolWindow }) => runToolWindow(app, {
      appId: params.get('toolwindow') || '',
      port: params.get('port') || '',
      title: params.get('title') || 'Tool',
      token: params.get('token') || '',
      platform,
    }), (err) => console.error('The tool window could not be loaded', err));
    return;
  }
  const shell = buildShell(app, { platform, params });
  shell.start();
}

function buildShell(app, { platform, params }) {
  const root = document.documentElement;
  const state = { view: 'home', toolToOpen: null };

  const contextText = h('span', { class: 'titlebar-context', text: 'Tools' });
  const workingText = h('span', { text: 'Working…' });
  const working = h('span', { class: 'titlebar-working', hidden: true, attrs: { role: 'status' } }, h('span', { class: 'spin' }), workingText);
  const homeButton = h('button', {
    class: 'titlebar-home',
    title: 'Go to your tools',
    on: { click: () => { state.toolToOpen = null; goTo('home'); } },
  }, h('img', { src: logoUrl, alt: '', width: 22, height: 22 }), h('span', { class: 'titlebar-name', text: 'Quorvel' }));
  const paletteButton = h('button', {
    class: 'titlebar-palette',
    title: `Find a tool or go somewhere (${paletteKeysText(platform)})`,
    on: { click: () => togglePalette() },
  }, fromMarkup(trusted(MAGNIFIER)), h('span', { text: 'Find a tool or a page' }), h('kbd', { text: paletteKeysText(platform) }));
  const bar = h('header', { class: 'titlebar', attrs: { 'data-drag-region': '' } },
    h('div', { class: 'titlebar-left' }, homeButton, contextText),
    h('div', { class: 'titlebar-centre' }, paletteButton),
    h('div', { class: 'titlebar-right' }, working, root.dataset.ownBar === '1' ? windowButtons('main', platform) : null));

  dragRegion(bar);
  const navButtons = {};
  const nav = h('nav', { class: 'sidebar', attrs: { 'aria-label': 'Pages' } });
  for (const view of ['home', 'tasks', 'companion', 'settings']) {
    navButtons[view] = h('button', {
      class: 'sidebar-item',
      // Named where the window leaves the icon alone.
      title: SIDEBAR_LABELS[view],
      on: { click: () => { if (view === 'home') state.toolToOpen = null; goTo(view); } },
    }, fromMarkup(trusted(SIDEBAR_ICONS[view])), h('span', { text: SIDEBAR_LABELS[view] }));
    nav.append(navButtons[view]);
  }
  navButtons.help = h('button', {
    class: 'sidebar-item sidebar-help',
    title: 'How Quorvel works (F1)',
    dataset: { helpLink: '1' },
  }, h('span', { class: 'sidebar-help-mark', text: '?' }), h('span', { text: 'Help' }));
  nav.append(h('div', { class: 'sidebar-spacer' }), navButtons.help);
  const content = h('main', { class: 'content' });
  const frame = h('div', { class: 'frame' }, bar, h('div', { class: 'frame-body' }, nav, content));
  // The frame takes the entry page's place with its first view: shown
  // alone first, it would be laid out and painted for nothing while the
  // Tools page's lists wait behind that work.
  const showFrame = () => {
    if (!frame.isConnected) fill(app, frame);
  };

  function setContext(text) {
    contextText.textContent = String(text ?? '');
    document.title = documentTitle(text);
  }
  function setWorking(on, text) {
    working.hidden = !on;
    workingText.textContent = on ? String(text || 'Working…') : 'Working…';
  }
  // What a press could not do, above the page it left as it was, until the
  // next page is shown or the line is dismissed.
  function sayProblem(text) {
    content.querySelector('.shell-problem')?.remove();
    const line = h('div', { class: 'banner shell-problem', attrs: { role: 'alert' } },
      h('span', { text }),
      h('button', { class: 'btn small quiet', text: 'Dismiss', on: { click: () => line.remove() } }));
    content.prepend(line);
  }

  const shell = {
    setWorking,
    setContext,
    newTool: (title, request) => newTool(title, request),
    openTool: (appId) => {
      state.toolToOpen = appId;
      goTo('home');
    },
    goTo: (view) => goTo(view),
    get toolToOpen() {
      return state.toolToOpen;
    },
    set toolToOpen(appId) {
      state.toolToOpen = appId || null;
      rememberPlace();
    },
  };

  // The page's address names the view shown and the tool open, so that a
  // reload of the page comes back to them rather than to the Tools page.
  function rememberPlace() {
    try {
      const url = new URL(window.location.href);
      const q = url.searchParams;
      if (state.view === 'home' && state.toolToOpen) {
        q.set('view', 'open-tool');
        q.set('tool', state.toolToOpen);
      } else {
        q.delete('tool');
        if (state.view === 'home') q.delete('view');
        else q.set('view', state.view);
      }
      if (url.href !== window.location.href) window.history.replaceState(window.history.state, '', url);
    } catch {
      // An address that cannot be changed (a page without history) stays.
    }
  }

  function markActive(view) {
    for (const [key, button] of Object.entries(navButtons)) {
      const active = key === view;
      button.classList.toggle('active', active);
      if (active) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
  }

  // Answers once the view is drawn.
  function goTo(view) {
    const target = ['home', 'tasks', 'companion', 'settings', 'help'].includes(view) ? view : 'home';
    state.view = target;
    rememberPlace();
    markActive(target);
    setContext(contextForView(target));
    return render();
  }

  function render() {
    content.replaceChildren();
    const pane = h('div', { class: 'view' });
    content.append(pane);
    if (state.view === 'home') return renderToolsPage(pane, { client, shell });
    const view = state.view;
    return otherPagesModule().then(({ renderOtherPage }) => {
      // Gone to another view meanwhile: that one is drawn instead.
      if (state.view !== view || !pane.isConnected) return;
      renderOtherPage(pane, view, { client, shell });
    }, (err) => console.error('The page could not be loaded', err));
  }

  async function newTool(title, request) {
    setWorking(true, 'Opening a new tool…');
    try {
      const made = await client.createMiniApp(title || 'Untitled tool', request || '', 'Project');
      if (!request) noteNewTool(made?.app_id, made?.title);
      state.toolToOpen = made?.app_id || null;
      state.view = 'home';
      rememberPlace();
      markActive('home');
      setContext('Tools');
      render();
    } catch (err) {
      console.error('A new tool could not be made', err);
      sayProblem(`A new tool could not be made: ${refusalText(err)}`);
    } finally {
      setWorking(false);
    }
  }

  function firstView(view) {
    if (['tasks', 'companion', 'settings', 'help'].includes(view)) return goTo(view);
    if (view === 'new-tool') {
      markActive('home');
      return newTool();
    }
    if (view === 'open-tool') state.toolToOpen = params.get('tool') || 'app-renovation-tracker';
    return goTo('home');
  }

  function togglePalette() {
    if (paletteIsOpen()) {
      closePalette();
      return;
    }
    openPalette({
      client,
      failed: (err) => sayProblem(`The tools could not be listed: ${refusalText(err)}`),
      run: (entry) => {
        const run = entry.run;
        if (run.kind === 'new-tool') newTool(run.title, '');
        else if (run.kind === 'open-tool') shell.openTool(run.appId);
        else {
          if (run.closeTool) state.toolToOpen = null;
          goTo(run.view);
        }
      },
    });
  }

  function onKey(event) {
    const mod = platform === 'macos' ? event.metaKey : event.ctrlKey;
    if (mod && (event.key === 'k' || event.key === 'K')) {
      event.preventDefault();
      togglePalette();
    } else if (mod && event.key === ',') {
      event.preventDefault();
      goTo('settings');
    } else if (event.key === 'F1') {
      event.preventDefault();
      goTo('help');
    }
  }

  return {
    ...shell,
    async start() {
      window.addEventListener('keydown', onKey);
      window.addEventListener('quorvel:navigate', (event) => goTo(event.detail || 'home'));
      // Any element marked as a help link goes to Help instead of its own action.
      document.addEventListener('click', (event) => {
        const link = event.target instanceof Element ? event.target.closest('[data-help-link]') : null;
        if (!link) return;
        event.preventDefault();
        goTo('help');
      }, true);
      const theme = params.get('theme');
      if (theme === 'light' || theme === 'dark') root.dataset.theme = theme;
      startHeartbeat(client);
      startCrashNotice(client);
      // Only the Tools page's list is drawn before it shows: a tool or
      // another view may measure or focus what it draws.
      const view = params.get('view');
      if (view) showFrame();
      await runModelSheet(client, { showing: showFrame });
      try {
        await firstView(view);
      } finally {
        showFrame();
      }
    },
  };
}
