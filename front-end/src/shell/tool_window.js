// Tool-window mode: the page of a tool viewer window (a port is given) or of
// a tool shared on the network and opened in a browser (no port). It shows
// one tool in use, with a small bar of its own; no heartbeat, crash notice,
// model sheet, palette or keys.

import { client } from '../client/index.js';
import { h, svgFromText } from '../core/dom.js';
import { openEditor } from '../pages/tools/editor.js';
import { drawToolIcon, inkOn, toolIconRgba64 } from '../pages/tools/parts_bridge.js';
import { refusalText } from '../core/values.js';
import { dragRegion, windowButtons } from './window_buttons.js';

const NOT_RUNNING = 'Quorvel is not running, so this tool cannot be shown. Close this window and open the tool again.';
const TOOL_GONE = 'This tool is no longer in Quorvel.';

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

  const problem = (text) => body.replaceChildren(h('p', { class: 'tool-window-problem', text }));
  const failed = async (err) => {
    if (body.childElementCount && !body.contains(waiting)) return;
    if (!port) {
      problem('This tool cannot be shown. It may no longer be shared, or Quorvel may not be running on the computer that keeps it.');
      return;
    }
    problem(await toolWindowProblem(err, async () => {
      const tools = await client.listMiniApps();
      return Array.isArray(tools) && tools.some((t) => t.app_id === appId);
    }));
  };

  try {
    let meta;
    if (port) {
      const tools = await client.listMiniApps();
      meta = Array.isArray(tools) ? tools.find((t) => t.app_id === appId) : null;
      if (!meta) {
        problem(TOOL_GONE);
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
    await failed(err);
  }
}

// What a tool's own window says when its tool could not be shown, from what
// the call answered: Quorvel not answering at all, the tool gone (a
// "missing" answer, when the tool is no longer listed either: a tool whose
// files cannot be read is answered as missing too), or the refusal in the
// app's own words. `stillListed()` asks the app whether it lists the tool.
async function toolWindowProblem(err, stillListed) {
  if (err?.unreachable) return NOT_RUNNING;
  if (err?.status === 404) {
    try {
      if (!(await stillListed())) return TOOL_GONE;
    } catch (listing) {
      if (listing?.unreachable) return NOT_RUNNING;
    }
  }
  const why = refusalText(err);
  return `This tool cannot be shown. ${why}${/[.!?]$/.test(why) ? '' : '.'}`;
}
