// Runs as the entry page is read, before the interface's bundle has loaded
// (which takes a tool's own window a few seconds): a tool's window shows at
// once what it is opening, the tool's title in its bar and a sign that it is
// on its way, in place of the entry page's own "Opening Quorvel…". The
// interface replaces all of it. A classic script of its own, so it runs
// before the module does.

(() => {
  const app = document.getElementById('app');
  const params = new URLSearchParams(window.location.search);
  if (!app || !params.has('toolwindow')) return;
  const make = (tag, className, text) => {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text) el.textContent = text;
    return el;
  };
  const title = params.get('title') || 'Tool';
  document.title = title;
  document.documentElement.classList.add('tool-window');
  const bar = make('header', 'tool-window-bar');
  bar.append(make('span', 'toolbar-icon'), make('span', 'toolbar-name', title));
  const line = make('p', 'boot-wait');
  line.setAttribute('role', 'status');
  line.append(make('span', 'spin'), `Opening ${title}…`);
  const body = make('main', 'tool-window-body');
  body.append(line);
  const frame = make('div', 'tool-window-frame');
  frame.append(bar, body);
  app.replaceChildren(frame);
})();
