// Tool-window mode: the page of a tool viewer window (a port is given) or of
// a tool shared on the network and opened in a browser (no port). It shows
// one tool in use, with a small bar of its own; no heartbeat, crash notice,
// model sheet, palette or keys.

import { client } from '../client/index.js';
import { h, svgFromText } from '../core/dom.js';
import { openEditor } from '../pages/tools/editor.js';
import { drawToolIcon, inkOn, toolIconRgba64 } from '../pages/tools/parts_bridge.js';
import { dragRegion, windowButtons } from './window_buttons.js';

export async function runToolWindow(app, { appId, port, title, token = '', platform }) {
  const root = document.documentElement;
  root.classList.add('tool-window');
  document.title = title;
  if (port) client.setToolWindowBase(`http://127.0.0.1:${port}`, token);
  else {
    // A shared tool's page sends its link's code with every call and its
    // event stream, as a tool window sends its token.
    client.setToolWindowBase(window.location.origin, token);
    root.classList.add('shared-tool');
  }
  const icon = h('span', { class: 'toolbar-icon' });
  const name = h('span', { class: 'toolbar-name', text: title });
  const bar = h('header', { class: 'tool-window-bar', attrs: { 'data-drag-region': '' } }, icon, name,
    root.dataset.ownBar === '1' ? windowButtons('tool', platform) : null);
  dragRegion(bar);
  // Until the tool is drawn, a sign that it is on its way.
  const waiting = h('p', { class: 'boot-wait', attrs: { role: 'status' } }, h('span', { class: 'spin' }), `Opening ${title}…`);
  const body = h('main', { class: 'tool-window-body' }, waiting);
  app.replaceChildren(h('div', { class: 'tool-window-frame' }, bar, body));

  const failed = () => {
    if (body.childElementCount && !body.contains(waiting)) return;
    body.replaceChildren(h('p', {
      class: 'tool-window-problem',
      text: port
        ? 'Quorvel is not running, so this tool cannot be shown. Close this window and open the tool again.'
        : 'This tool cannot be shown. It may no longer be shared, or Quorvel may not be running on the computer that keeps it.',
    }));
  };

  try {
    let meta;
    if (port) {
      const tools = await client.listMiniApps();
      meta = Array.isArray(tools) ? tools.find((t) => t.app_id === appId) : null;
      if (!meta) {
        body.replaceChildren(h('p', { class: 'tool-window-problem', text: 'This tool is no longer in Quorvel.' }));
        return;
      }
    } else {
      meta = { app_id: appId, title, description: '', lifespan: 'Project' };
    }
    const blueprint = await client.loadAppBlueprint(appId);
    let shownTitle = meta.title || title;
    if (!port && blueprint?.title) shownTitle = blueprint.title;
    document.title = shownTitle;
    name.textContent = shownTitle;
    const theme = blueprint?.theme;
    if (theme) {
      // The bar's name and its window buttons in one ink that reads on the
      // look's page colour (light on a dark tool).
      bar.style.background = theme.canvas_bg;
      bar.style.color = inkOn(theme.canvas_bg, theme.text_color);
      document.body.style.background = theme.canvas_bg;
      body.style.background = theme.canvas_bg;
    }
    await openEditor(body, meta, {
      client,
      toolWindow: true,
      back: null,
      setWorking: () => {},
      titleChanged: (t) => {
        if (!t) return;
        document.title = t;
        name.textContent = t;
      },
    });
    const drawn = { icon: blueprint?.icon ?? null, title: shownTitle, accent: theme?.accent_color ?? '' };
    icon.replaceChildren(svgFromText(drawToolIcon({ ...drawn, size: 18 })));
    if (client.hasIpc) {
      const rgba = await toolIconRgba64(drawn);
      if (rgba) client.setToolWindowIcon(appId, rgba).catch((err) => console.error('The window icon was not set', err));
    }
  } catch (err) {
    console.error('The tool could not be shown', err);
    failed();
  }
}
