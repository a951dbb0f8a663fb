// The page's own tooltips, in place of the browser engine's: a control's
// `title` shows in a small box under it after the pointer has rested on it,
// and the box goes as soon as the pointer leaves the control, the control
// is pressed, a key is pressed, the page scrolls, or the control moves, is
// taken off the page or loses its text. (The desktop window's engine kept
// its own tooltips on screen after their control had moved away, and showed
// empty ones.)
//
// While the pointer is on a control its `title` is held aside, so that the
// engine shows no tooltip of its own; it is put back when the pointer
// leaves. A control whose title is its only name is named by the same text
// meanwhile.

const SHOW_AFTER_MS = 500;
const GAP = 6;

export function installTooltips(doc = document) {
  const win = doc.defaultView;
  if (!win || doc.documentElement.dataset.tooltips === '1') return null;
  doc.documentElement.dataset.tooltips = '1';
  const box = doc.createElement('div');
  box.className = 'tooltip';
  box.setAttribute('role', 'tooltip');
  box.hidden = true;

  // The control the pointer rests on, and it and every element around it
  // with a title (an engine shows the nearest one it finds), each with the
  // title held aside and whether its name was set from it.
  let anchor = null;
  let held = [];
  let shownAt = null; // the control's box when the tooltip was shown
  let timer = null;
  let frame = null;
  let pressed = false;
  // Where the last press was while the pointer has stayed near it: a
  // control drawn anew there (the press redrew the page) shows no tooltip
  // until the pointer has gone from the spot.
  let pressedAt = null;

  const textOf = () => held[0]?.text ?? '';
  const watcher = new win.MutationObserver(() => {
    // A title set again while held (a button that changes its own) is held
    // aside too, and is what the tooltip says.
    for (const entry of held) {
      const now = entry.el.getAttribute('title');
      if (now === null) continue;
      entry.text = now;
      entry.el.removeAttribute('title');
    }
    if (!textOf().trim()) hide();
    else if (!box.hidden) box.textContent = textOf();
  });

  function hide() {
    clearTimeout(timer);
    timer = null;
    if (frame !== null) win.cancelAnimationFrame(frame);
    frame = null;
    shownAt = null;
    box.hidden = true;
  }

  function release() {
    hide();
    watcher.disconnect();
    for (const { el, text, named } of held) {
      if (el.getAttribute('title') === null) el.setAttribute('title', text);
      if (named) el.removeAttribute('aria-label');
    }
    anchor = null;
    held = [];
    pressed = false;
  }

  function moved() {
    if (!anchor || !anchor.isConnected) return true;
    const r = anchor.getBoundingClientRect();
    return Math.abs(r.left - shownAt.left) > 1 || Math.abs(r.top - shownAt.top) > 1 || r.width === 0;
  }

  function follow() {
    frame = null;
    if (box.hidden) return;
    if (moved()) {
      hide();
      return;
    }
    frame = win.requestAnimationFrame(follow);
  }

  function show() {
    timer = null;
    const text = textOf();
    if (!anchor || pressed || !anchor.isConnected || !text.trim()) return;
    if (!box.isConnected) doc.body.append(box);
    box.textContent = text;
    box.hidden = false;
    const r = anchor.getBoundingClientRect();
    shownAt = r;
    const width = box.offsetWidth;
    const height = box.offsetHeight;
    const left = Math.max(GAP, Math.min(r.left + r.width / 2 - width / 2, win.innerWidth - width - GAP));
    const below = r.bottom + GAP;
    const top = below + height > win.innerHeight - GAP ? Math.max(GAP, r.top - GAP - height) : below;
    box.style.left = `${Math.round(left)}px`;
    box.style.top = `${Math.round(top)}px`;
    frame = win.requestAnimationFrame(follow);
  }

  function underPress(el) {
    if (!pressedAt) return false;
    const r = el.getBoundingClientRect();
    return pressedAt.x >= r.left && pressedAt.x <= r.right && pressedAt.y >= r.top && pressedAt.y <= r.bottom;
  }

  function hold(el) {
    release();
    anchor = el;
    pressed = underPress(el);
    for (let at = el; at; at = at.parentElement ? at.parentElement.closest('[title]') : null) {
      const text = at.getAttribute('title') ?? '';
      const named = !at.hasAttribute('aria-label') && !at.hasAttribute('aria-labelledby') && !at.textContent.trim() && text.trim() !== '';
      at.removeAttribute('title');
      if (named) at.setAttribute('aria-label', text);
      held.push({ el: at, text, named });
      watcher.observe(at, { attributes: true, attributeFilter: ['title'] });
    }
    if (textOf().trim()) timer = setTimeout(show, SHOW_AFTER_MS);
  }

  doc.addEventListener('pointerover', (event) => {
    const target = event.target instanceof win.Element ? event.target : null;
    const el = target ? target.closest('[title]') : null;
    // Inside the control held: a part of it, unless that part has a title
    // of its own.
    if (anchor && target && anchor.contains(target) && (!el || !anchor.contains(el))) return;
    if (!el) {
      release();
      return;
    }
    if (el !== anchor) hold(el);
  }, true);
  doc.addEventListener('pointerout', (event) => {
    if (!anchor) return;
    const to = event.relatedTarget;
    if (to instanceof win.Node && anchor.contains(to)) return;
    release();
  }, true);
  const pressedNow = (event) => {
    pressed = true;
    if (event && typeof event.clientX === 'number') pressedAt = { x: event.clientX, y: event.clientY };
    hide();
  };
  doc.addEventListener('pointerdown', pressedNow, true);
  doc.addEventListener('pointermove', (event) => {
    if (pressedAt && Math.hypot(event.clientX - pressedAt.x, event.clientY - pressedAt.y) > 24) pressedAt = null;
  }, true);
  doc.addEventListener('keydown', pressedNow, true);
  doc.addEventListener('wheel', hide, { capture: true, passive: true });
  doc.addEventListener('scroll', hide, true);
  win.addEventListener('resize', hide);
  win.addEventListener('blur', release);
  return { hide, release, box };
}
