// Headings, notes and layout kinds, and the sketched box.

import { empty, html, mutate, on, paint, plural, withKey } from './dom.js';
import { simpleFormula } from './formula.js';
import { bannerBadge } from '../logic/kinds.js';
import { formatAmount, listKeyOf, mainListKey, props, readNumber, rowLabel, rowsOf, showDate } from './readers.js';

// A row's amount as the layout kinds show it, or the empty text.
function amountText(row) {
  const n = readNumber(row && row.amount);
  return n === null ? '' : formatAmount(n);
}

function textAt(data, key) {
  const v = data ? data[key] : undefined;
  return typeof v === 'string' || typeof v === 'number' ? String(v) : '';
}

function renderBanner(container, part, context) {
  const p = props(part);
  const data = context.state || {};
  const subtitle = textAt(data, part.binding_key) || p.subtitle || '';
  paint(container, html`<div class="qp-banner"><p class="qp-eyebrow">${p.eyebrow ?? 'Overview'}</p>
    <h2 class="qp-banner-title" data-title>${part.title}</h2>${subtitle ? html`<p class="qp-muted">${subtitle}</p>` : ''}
    <span class="qp-pill">${bannerBadge(data, context.parts)}</span></div>`);
}

function renderCard(container, part, context) {
  const data = context.state || {};
  const text = textAt(data, part.binding_key) || props(part).description || '';
  paint(container, html`<textarea class="qp-notes" data-notes rows="4" placeholder="Write notes for this part of the page">${text}</textarea>`);
  on(container, '[data-notes]', 'change', (e, el) => mutate(context, withKey(data, part.binding_key, el.value), `Updated ${part.title}`));
}

function renderSplit(container, part, context) {
  const p = props(part);
  const rows = rowsOf(part, context.state);
  const listKey = listKeyOf(part, context.state);
  const ratio = /^(\d+)\/(\d+)$/.exec(String(p.ratio || '50/50'));
  const cols = ratio ? `${ratio[1]}fr ${ratio[2]}fr` : '1fr 1fr';
  paint(container, html`<div class="qp-split" style="grid-template-columns:${cols}">
    <section><h4>${p.leftTitle || 'Rows'} <span class="qp-muted">${rows.length}</span></h4><ul>${rows.slice(0, 5).map((r) => html`<li>${rowLabel(r, listKey, context.parts) || '(no name)'}
      <span class="qp-muted">${amountText(r)}</span></li>`)}</ul></section>
    <section><h4>${p.rightTitle || 'Details'}</h4><pre class="qp-json">${rows.length ? JSON.stringify(rows[0], null, 2) : ''}</pre></section></div>`);
}

function renderTabs(container, part, context) {
  const data = context.state || {};
  const tabs = Array.isArray(props(part).tabs) ? props(part).tabs.filter((t) => typeof t === 'string') : [];
  if (!tabs.length) return paint(container, empty('Name the tabs in this part’s settings.'));
  const current = textAt(data, part.binding_key) || tabs[0];
  paint(container, html`<div class="qp-tabs" role="tablist">${tabs.map((t) => html`<button type="button" role="tab" class="qp-tab${t === current ? ' qp-on' : ''}"
    aria-selected="${t === current ? 'true' : 'false'}" data-tab="${t}">${t}</button>`)}</div>`);
  on(container, '[data-tab]', 'click', (e, el) => mutate(context, withKey(data, part.binding_key, el.dataset.tab), `Switched tab to ${el.dataset.tab}`));
}

function renderDrawer(container, part, context) {
  const text = textAt(context.state, part.binding_key);
  paint(container, html`<details class="qp-drawer"><summary>${props(part).summary || part.title || 'Details'}</summary>
    <p>${text || 'No details yet.'}</p></details>`);
}

function renderRepeater(container, part, context) {
  const rows = rowsOf(part, context.state).slice(0, 9);
  const listKey = listKeyOf(part, context.state);
  const columns = Math.min(6, Math.max(1, Number(props(part).columns) || 3));
  if (!rows.length) return paint(container, empty('No rows to show yet.'));
  return paint(container, html`<div class="qp-repeater" style="grid-template-columns:repeat(${columns},1fr)">${rows.map((r) => html`<div class="qp-mini-card">
    <strong>${rowLabel(r, listKey, context.parts) || '(no name)'}</strong><span class="qp-muted">${r.category ?? r.location ?? showDate(r.date) ?? ''}</span>
    <span>${amountText(r)}</span></div>`)}</div>`);
}

function renderHeading(container, part, context) {
  const p = props(part);
  const data = context.state || {};
  const subtitle = textAt(data, part.binding_key) || p.subtitle || '';
  let badge = p.badge || '';
  if (typeof part.formula === 'string' && part.formula.trim()) badge = formatAmount(simpleFormula(part, data));
  else if (!badge) {
    const own = part.binding_key && Array.isArray(data[part.binding_key]) ? part.binding_key : null;
    const key = own ?? mainListKey(data, context.parts);
    if (key) badge = plural(data[key].length, 'item');
  }
  paint(container, html`<div class="qp-heading"><h3 data-title>${part.title}</h3>${subtitle ? html`<p class="qp-muted">${subtitle}</p>` : ''}
    ${badge ? html`<span class="qp-pill">${badge}</span>` : ''}</div>`);
}

function renderCallout(container, part, context) {
  const p = props(part);
  const tone = ['info', 'warn', 'bad', 'good'].includes(p.tone) ? p.tone : 'info';
  const message = textAt(context.state, part.binding_key) || p.message || part.note || '';
  paint(container, html`<div class="qp-callout-box qp-tone-${tone}" role="note">${message || 'Write the message in this part’s settings.'}</div>`);
}

function renderDivider(container, part) {
  paint(container, html`<div class="qp-divider"><span>${part.title}</span></div>`);
}

function renderAccordion(container, part) {
  paint(container, html`<details class="qp-drawer" open><summary>Guidelines</summary><p>${part.note || 'Add notes in the panel on the right.'}</p></details>
    <details class="qp-drawer"><summary>Checks before sign-off</summary><p class="qp-muted">Nothing listed yet.</p></details>`);
}

function renderSketch(container, part) {
  const note = typeof part.note === 'string' ? part.note.trim() : '';
  paint(container, html`<div class="qp-sketch">${note || 'An empty box. Write what goes here, then press Build tool.'}</div>`);
}

export const LAYOUT_KINDS = {
  'text.banner': renderBanner,
  'layout.card': renderCard,
  'layout.split': renderSplit,
  'layout.tabs': renderTabs,
  'layout.drawer': renderDrawer,
  'layout.repeater': renderRepeater,
  'text.heading': renderHeading,
  'text.callout': renderCallout,
  'layout.divider': renderDivider,
  'text.accordion': renderAccordion,
  'sketch.box': renderSketch,
};

