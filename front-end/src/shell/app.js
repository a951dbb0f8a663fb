// The application shell: start-up, the title bar and side bar, the five
// views, the command palette, the keys, the page heartbeat and crash notice,
// and the model download sheet before the first view. Every navigation
// rebuilds the content pane from scratch.

import { client } from '../client/index.js';
import { h, fill, fromMarkup } from '../core/dom.js';
import { refusalText } from '../core/values.js';
import logoUrl from '../assets/quorvel.svg';
import { frameMarkup, SIDEBAR_VIEWS } from './frame.js';
import { contextForView, detectPlatform, documentTitle, paletteKeysText } from './logic.js';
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

// The frame in the entry page's markup, with its Tools page (the head
// alone in its view), when it is the one this shell would build.
function markupFrame(app, { platform, ownBar }) {
  const frame = app.firstElementChild;
  if (!frame?.matches('.frame') || frame.nextElementSibling) return null;
  if (frame.querySelector('.titlebar-palette kbd')?.textContent !== paletteKeysText(platform)) return null;
  if (Boolean(frame.querySelector('.titlebar-right > .winbtns')) !== ownBar) return null;
  const toolsPage = frame.querySelector('.content > .view:only-child > .tools-page:only-child');
  return { frame, toolsPage };
}

function buildShell(app, { platform, params }) {
  const root = document.documentElement;
  const state = { view: 'home', toolToOpen: null };

  // The entry page that opens on the Tools page holds the frame and the
  // page's head in its markup, made by the same build from frameMarkup():
  // the shell takes them over as they stand, so nothing on the screen is
  // made again. Only what that page cannot know may differ (the keys of the
  // platform the browser runs on, the window's own buttons): then the
  // frame is built anew, the same, and put in the markup's place.
  const ownBar = root.dataset.ownBar === '1';
  const shown = markupFrame(app, { platform, ownBar });
  const frame = shown?.frame ?? fromMarkup(frameMarkup({ logo: logoUrl, platform, ownBar })).firstElementChild;
  // The markup's Tools page, kept on the screen until the page drawn from
  // it takes its place.
  let shownToolsPage = shown?.toolsPage ?? null;
  const bar = frame.querySelector('.titlebar');
  const contextText = bar.querySelector('.titlebar-context');
  const working = bar.querySelector('.titlebar-working');
  const workingText = working.lastElementChild;
  bar.querySelector('.titlebar-home').addEventListener('click', () => {
    state.toolToOpen = null;
    goTo('home');
  });
  bar.querySelector('.titlebar-palette').addEventListener('click', () => togglePalette());
  if (ownBar) windowButtons('main', platform, bar.querySelector('.winbtns'));
  dragRegion(bar);
  const navButtons = {};
  const pageButtons = frame.querySelectorAll('.sidebar > .sidebar-item:not(.sidebar-help)');
  SIDEBAR_VIEWS.forEach((view, i) => {
    navButtons[view] = pageButtons[i];
    navButtons[view].addEventListener('click', () => {
      if (view === 'home') state.toolToOpen = null;
      goTo(view);
    });
  });
  // Its press goes to Help through the page's help links.
  navButtons.help = frame.querySelector('.sidebar-help');
  const content = frame.querySelector('.content');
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
    const shownPage = shownToolsPage;
    shownToolsPage = null;
    if (state.view === 'home' && shownPage?.isConnected) {
      return renderToolsPage(shownPage.parentElement, { client, shell, shown: shownPage });
    }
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
      // No view stands behind the sheet: not the Tools page's head of the
      // markup either, had the sheet's need come after the page was asked.
      await runModelSheet(client, {
        showing: () => {
          showFrame();
          shownToolsPage = null;
          content.replaceChildren();
        },
      });
      try {
        await firstView(view);
      } finally {
        showFrame();
      }
    },
  };
}
