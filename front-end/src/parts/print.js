// Printing through a hidden page: the markup (made with html``, every
// outside text escaped) and its own style sheet go into an invisible frame
// of this page, which is printed and then removed; the tool's page itself
// is never printed this way.

export function printPages(markup, css = '', title = '') {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  Object.assign(frame.style, { position: 'fixed', width: '0', height: '0', border: '0', left: '-10000px', top: '0' });
  document.body.append(frame);
  const doc = frame.contentDocument;
  if (!doc) {
    frame.remove();
    return false;
  }
  doc.title = String(title ?? '');
  const style = doc.createElement('style');
  style.textContent = String(css ?? '');
  doc.head.append(style);
  doc.body.innerHTML = markup && typeof markup === 'object' && 'markup' in markup ? markup.markup : '';
  const win = frame.contentWindow;
  const done = () => setTimeout(() => frame.remove(), 0);
  try {
    win.addEventListener('afterprint', done, { once: true });
    win.focus();
    win.print();
  } catch {
    frame.remove();
    return false;
  }
  // Browsers that print without an afterprint event still clear the frame.
  setTimeout(() => frame.isConnected && frame.remove(), 60000);
  return true;
}
