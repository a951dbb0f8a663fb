// Building page elements without markup: texts always go in as text nodes,
// so nothing a tool, an answer or a file holds can become markup here.
//
//   h('button', { class: 'btn', title: 'Go', on: { click } }, 'Open')
//
// Props: `class`, `text`, `title`, `style` (an object or text), `dataset`,
// `attrs` (attribute name to value; null or false leaves it out), `on`
// (event name to handler), and any element property such as `value`,
// `type`, `disabled`, `hidden`, `placeholder`, `checked`.

export function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = String(value);
    else if (key === 'style') {
      if (typeof value === 'string') node.setAttribute('style', value);
      else Object.assign(node.style, value);
    } else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'attrs') {
      for (const [name, v] of Object.entries(value)) {
        if (v !== null && v !== undefined && v !== false) node.setAttribute(name, v === true ? '' : String(v));
      }
    } else if (key === 'on') {
      for (const [event, handler] of Object.entries(value)) if (handler) node.addEventListener(event, handler);
    } else node[key] = value;
  }
  append(node, children);
  return node;
}

// Appends children (nodes, texts, arrays of them); null, undefined and false
// are left out.
export function append(node, ...children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Replaces what an element holds.
export function fill(node, ...children) {
  node.replaceChildren();
  return append(node, children);
}

// An element built from markup that the page made itself with the html``
// template of escape.js (every outside value in it escaped).
export function fromMarkup(trustedMarkup) {
  const template = document.createElement('template');
  template.innerHTML = trustedMarkup.markup;
  return template.content;
}

// An SVG element from the SVG text of the page's own drawing code (tool
// icons); an empty span when the text is not one SVG element. (A template
// parses it several times faster than an XML parser; its scripts never run.)
export function svgFromText(text) {
  const template = document.createElement('template');
  template.innerHTML = String(text ?? '');
  const nodes = [...template.content.childNodes].filter((n) => n.nodeType === 1);
  if (nodes.length !== 1 || nodes[0].nodeName.toLowerCase() !== 'svg') return document.createElement('span');
  return nodes[0];
}

// Puts text on the clipboard; answers whether it is there. A page on a
// plain http address (a phone opening a shared tool) has no clipboard API:
// there the text is selected in a field of its own, out of sight, and
// copied as a person's Ctrl+C would copy it.
export async function copyText(text) {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      // refused: the field below may still copy it
    }
  }
  const had = document.activeElement;
  const field = h('textarea', { value: text, readOnly: true, style: 'position: fixed; top: 0; left: -9999px; opacity: 0' });
  document.body.append(field);
  field.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    // not copied
  }
  field.remove();
  if (had instanceof HTMLElement && had.isConnected) had.focus({ preventScroll: true });
  return copied;
}

// For what takes the focus for a while (a dialog): remembers what has it
// now, and gives back a function that returns the focus there once that
// has closed, as dialogs of the desktop do, when it is still on the page
// and the focus was left nowhere (the page body) by the closing.
export function focusToReturn(doc = document) {
  const had = doc.activeElement;
  return () => {
    const now = doc.activeElement;
    if (now && now !== doc.body && now.isConnected) return;
    if (had && had !== doc.body && had.isConnected && typeof had.focus === 'function') had.focus();
  };
}
