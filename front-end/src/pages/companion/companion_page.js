// The Phone capture page: the QR code and address that pair a phone with
// this computer, a note added to a tool from here (at once, or kept for
// later until the person adds the waiting items), and the list of what was
// sent, which follows the event stream: an item read here or sent from a
// phone shows its new state as it changes.

import { h, svgFromText } from '../../core/dom.js';
import { openEventStream } from '../../client/events.js';

// [label, dot] of an outbox item's status.
export function outboxStatus(status) {
  if (status === 'completed') return ['Added', 'good'];
  if (status === 'failed') return ['Not added', 'bad'];
  if (status === 'processing') return ['Reading', 'warn'];
  if (status === 'saved') return ['Saved for later', 'warn'];
  return ['Waiting', 'warn'];
}

// Whether the item waits for "Add waiting items".
const waits = (item) => item?.status === 'queued' || item?.status === 'saved';

function pageHead() {
  return [
    h('div', { class: 'eyebrow', text: 'Phone capture' }),
    h('h1', { text: 'Send things from your phone' }),
    h('p', { class: 'page-intro' }, h('strong', { text: 'How this works:' }),
      ' Scan the code with your phone\'s camera while it is on the same Wi-Fi as this computer. Type a note, photograph a receipt or send a voice note from the phone, and it goes into the tool you pick.'),
  ];
}

export async function renderCompanionPage(container, { client }) {
  let info;
  let tools;
  let items;
  try {
    [info, tools, items] = await Promise.all([client.getCompanionInfo(), client.listMiniApps(), client.listOutboxItems()]);
  } catch (err) {
    console.error('The Phone capture page could not be built', err);
    return;
  }
  const ctx = { client, info: info || {}, tools: Array.isArray(tools) ? tools : [], items: Array.isArray(items) ? items : [] };
  draw(container, ctx);
  // Each item processed (sent from here or from a phone) is told on the
  // stream; the list is read again and only the list is drawn again, so a
  // note being typed stays. Only the answer to the latest read is drawn.
  let asked = 0;
  const stream = openEventStream(client, async (event) => {
    if (!ctx.section?.isConnected) {
      stream.close();
      return;
    }
    if (event?.event_type !== 'OutboxItemProcessed') return;
    const ask = ++asked;
    try {
      const fresh = await client.listOutboxItems();
      if (ask !== asked || !Array.isArray(fresh)) return;
      ctx.items = fresh;
      drawItems(ctx);
    } catch (err) {
      console.error('The outbox could not be read again', err);
    }
  }, { stillWanted: () => Boolean(ctx.section?.isConnected) });
}

// The QR picture is the program's own SVG drawing. It goes in as one SVG
// element, and anything in it that could run or load something (scripts,
// foreign objects, event attributes, outside links) is taken out first.
export function cleanSvg(node) {
  node.querySelectorAll('script, foreignObject, iframe, use').forEach((el) => el.remove());
  for (const el of [node, ...node.querySelectorAll('*')]) {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on') || ((name === 'href' || name.endsWith(':href')) && !attr.value.startsWith('#'))) el.removeAttribute(attr.name);
    }
  }
  return node;
}

function qrPicture(svgText) {
  const node = cleanSvg(svgFromText(svgText));
  return h('div', { class: 'companion-qr', attrs: { role: 'img', 'aria-label': 'QR code to scan with your phone' } }, node);
}

// The list of what was sent, drawn into its own slot, and the button that
// adds the waiting items, shown while any waits.
function drawItems(ctx) {
  const { items } = ctx;
  if (ctx.sendWaiting) ctx.sendWaiting.hidden = !items.some(waits);
  if (!ctx.listSlot) return;
  if (!items.length) {
    ctx.listSlot.replaceChildren();
    return;
  }
  ctx.listSlot.replaceChildren(h('h3', { text: `Recently sent (${items.length})` }),
    h('ul', { class: 'companion-items' }, items.map((item) => {
      const [label, tone] = outboxStatus(item?.status);
      const summary = typeof item?.extracted_summary === 'string' ? item.extracted_summary : '';
      return h('li', { class: 'companion-item', attrs: { 'data-status': String(item?.status ?? '') } },
        h('div', {}, h('strong', { text: String(item?.payload ?? '') }), summary ? h('div', { class: 'muted', text: summary }) : null),
        h('span', { class: 'status' }, h('span', { class: `dot ${tone}` }), label));
    })));
}

function draw(container, ctx) {
  const { client, info, tools } = ctx;
  // The whole address, as the QR code carries it: typed into a phone that
  // cannot scan, it connects as the code does.
  const address = String(info.companion_url ?? '');
  const connect = h('div', { class: 'card companion-connect' },
    h('h2', { text: 'Connect your phone' }),
    h('p', { text: 'Your phone connects to this computer over your Wi-Fi.' }),
    qrPicture(info.qr_svg),
    h('p', {}, 'Or open this address on your phone: ', h('span', { class: 'mono companion-address', text: address })),
    // The phone's address holds a token of the phone's own: one from an
    // address of before no longer connects.
    h('p', { class: 'muted companion-again', text: 'A phone paired before scans this new code once.' }));

  const add = h('div', { class: 'card companion-add' }, h('h2', { text: 'Add something now' }));
  if (!tools.length) {
    add.append(h('p', { text: 'Make a tool first, then send things to it from here.' }));
  } else {
    // The tool chosen last stays chosen when the page is drawn again, so the
    // next note goes where the last one went.
    const chosen = tools.some((t) => String(t.app_id ?? '') === ctx.chosen) ? ctx.chosen : String(tools[0].app_id ?? '');
    const choice = h('select', { class: 'field', attrs: { id: 'qv-capture-tool' } },
      tools.map((t) => h('option', { value: String(t.app_id ?? ''), text: String(t.title ?? ''), selected: String(t.app_id ?? '') === chosen })));
    const note = h('textarea', {
      class: 'field companion-note',
      rows: 3,
      placeholder: 'For example: Hardware store, timber and fixings, $428.50',
      attrs: { id: 'qv-capture-note' },
    });
    const status = h('p', { class: 'problem', attrs: { role: 'alert' }, hidden: true });
    const buttons = [];
    const send = async (call) => {
      buttons.forEach((b) => { b.disabled = true; });
      status.hidden = true;
      try {
        const answer = await call();
        ctx.chosen = choice.value;
        if (Array.isArray(answer)) ctx.items = answer;
        draw(container, ctx);
      } catch (err) {
        console.error('The outbox did not take the note', err);
        status.textContent = `It was not added: ${String(err?.message ?? err ?? 'the note could not be sent.')}`;
        status.hidden = false;
        buttons.forEach((b) => { b.disabled = false; });
      }
    };
    const enqueue = (autoFlush) => {
      const text = note.value.trim();
      if (!text) {
        note.focus();
        return;
      }
      const appId = choice.value;
      if (!appId) return;
      send(() => client.enqueueOutboxItem(appId, 'TextNote', text, autoFlush));
    };
    buttons.push(h('button', { class: 'btn primary', type: 'button', text: 'Add to tool', on: { click: () => enqueue(true) } }));
    buttons.push(h('button', { class: 'btn', type: 'button', text: 'Save for later', on: { click: () => enqueue(false) } }));
    // The notes kept for later are added only from here.
    const sendWaiting = () => {
      ctx.items = ctx.items.map((item) => (waits(item) ? { ...item, status: 'processing' } : item));
      drawItems(ctx);
      return client.flushOutboxQueue();
    };
    ctx.sendWaiting = h('button', { class: 'btn', type: 'button', text: 'Add waiting items', on: { click: () => send(sendWaiting) } });
    buttons.push(ctx.sendWaiting);
    add.append(
      h('p', { text: 'Type a note or an amount to add it to a tool from this computer.' }),
      h('label', { class: 'field-label', text: 'Tool', attrs: { for: 'qv-capture-tool' } }), choice,
      h('label', { class: 'field-label', text: 'A note or an amount', attrs: { for: 'qv-capture-note' } }), note,
      h('div', { class: 'page-buttons' }, buttons),
      status);
  }
  ctx.listSlot = h('div', { class: 'companion-sent' });
  add.append(ctx.listSlot);
  drawItems(ctx);
  ctx.section = h('section', { class: 'page companion-page' }, pageHead(), h('div', { class: 'page-columns' }, connect, add));
  container.replaceChildren(ctx.section);
}
