// Who owes whom, the wheel to spin, steps one at a time and cards, drawn
// from the working out of src/logic/people.js over the part's view of its
// list.

import {
  SPIN, cardView, checkAnswer, keepStepsRun, markCard, settleUp, spinWheel, stepBack, stepOn, stepsAgain, stepsView,
  turnCard, wheelSlices, wheelState, wheelStopped,
} from '../logic/people.js';
import { cents } from '../core/values.js';
import { empty, html, kept, on, paint, trusted, written } from './dom.js';
import { ruleContext } from './install.js';
import { isPicture } from './photos.js';
import { listKeyOf } from './readers.js';
import { objectRows } from '../logic/rows.js';

function listOf(part, context) {
  const data = context.state || {};
  const list = listKeyOf(part, data) || part.binding_key;
  return { data, list, rows: objectRows(data, list), parts: context.parts || [] };
}

// ---- who owes whom ------------------------------------------------------------

function renderSettle(container, part, context) {
  const { data, rows } = listOf(part, context);
  const s = settleUp(part, rows, data);
  if (s.empty) return paint(container, empty(s.empty));
  return paint(container, html`<div class="qp-settle"><p>${s.head}</p>
    ${s.payments.length ? html`<ul class="qp-payments">${s.payments.map((pay) => html`<li><strong>${pay.text}</strong></li>`)}</ul>` : html`<p><strong>${s.square}</strong></p>`}
    <table class="qp-compare"><thead><tr><th>Who</th><th class="qp-num">Paid</th><th class="qp-num">Share</th><th>Comes to</th></tr></thead>
    <tbody>${s.people.map((pp) => html`<tr><td>${pp.name}</td><td class="qp-num">${pp.paid}</td><td class="qp-num">${pp.share}</td>
      <td class="${pp.cents < 0 ? 'qp-bad' : pp.cents > 0 ? 'qp-good' : ''}">${pp.comes}</td></tr>`)}</tbody></table>
    ${s.leftOut ? html`<p class="qp-muted">${s.leftOut}</p>` : ''}</div>`);
}

// ---- the wheel --------------------------------------------------------------------

function point(deg, r) {
  const a = ((deg - 90) * Math.PI) / 180;
  return `${cents(50 + r * Math.cos(a))} ${cents(50 + r * Math.sin(a))}`;
}

function slicePath(s) {
  if (s.end - s.start >= 359.999) return 'M50 2 A48 48 0 1 1 49.99 2 Z';
  return `M50 50 L${point(s.start, 48)} A48 48 0 ${s.end - s.start > 180 ? 1 : 0} 1 ${point(s.end, 48)} Z`;
}

function sliceLabel(s) {
  const mid = (s.start + s.end) / 2;
  const [x, y] = point(mid, 30).split(' ');
  return html`<text x="${x}" y="${y}" transform="rotate(${cents(mid - 90)} ${x} ${y})" text-anchor="middle" dominant-baseline="central"
    font-size="4.2" fill="${s.text === 'white' ? '#ffffff' : '#1f2933'}">${s.shown}</text>`;
}

function reducedMotion() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function renderWheel(container, part, context) {
  const { data, list, rows, parts } = listOf(part, context);
  const w = wheelSlices(part, rows, data, parts, list);
  if (w.empty) return paint(container, empty(w.empty));
  const state = wheelState(data, part);
  const mem = kept(part.id);
  // The spin lands on the data as it is when the wheel stops.
  mem.context = context;
  const last = w.slices.find((s) => String(s.id) === String(state.id));
  paint(container, html`<div class="qp-wheel">
    <div class="qp-wheel-box"><span class="qp-wheel-pointer" aria-hidden="true"></span>
      <svg viewBox="0 0 100 100" class="qp-wheel-disc" data-disc role="img" aria-label="${part.title || 'Wheel'}" style="transform:rotate(${cents(state.angle)}deg)">
        ${w.slices.map((s) => html`<path d="${slicePath(s)}" fill="${s.colour}" stroke="#ffffff" stroke-width="0.4"><title>${s.label}</title></path>`)}
        ${w.slices.map(sliceLabel)}</svg></div>
    <p class="qp-status" data-line role="status">${mem.spinning ? 'Spinning…' : last ? last.label : ''}</p>
    <button type="button" class="qp-btn qp-primary" data-act="spin"${trusted(mem.spinning ? ' disabled' : '')}>Spin</button></div>`);
  on(container, '[data-act="spin"]', 'click', (e, el) => {
    const { winner, to } = spinWheel(w.slices, state.angle);
    const disc = container.querySelector('[data-disc]');
    el.disabled = true;
    mem.spinning = true;
    container.querySelector('[data-line]').textContent = 'Spinning…';
    let done = false;
    const stop = () => {
      if (done) return;
      done = true;
      mem.spinning = false;
      const latest = mem.context || context;
      written(latest, wheelStopped(part, latest.state || data, list, winner, to));
    };
    if (reducedMotion()) {
      disc.style.transform = `rotate(${cents(to)}deg)`;
      stop();
      return;
    }
    disc.style.transition = `transform ${SPIN.ms}ms ${SPIN.easing}`;
    // The next frame, so the transition starts from the stored angle.
    requestAnimationFrame(() => {
      disc.style.transform = `rotate(${cents(to)}deg)`;
    });
    disc.addEventListener('transitionend', stop, { once: true });
    setTimeout(stop, SPIN.fallbackMs);
  });
  return undefined;
}

// ---- steps one at a time -----------------------------------------------------------

function renderSteps(container, part, context) {
  const { data, list, rows, parts } = listOf(part, context);
  const v = stepsView(part, rows, data, parts, list);
  if (v.empty) return paint(container, empty(v.empty));
  if (v.finished) {
    paint(container, html`<div class="qp-steps">${v.lines.map((line) => html`<p>${line}</p>`)}
      ${v.fields.who ? html`<label class="qp-inline">Who did it <input type="text" data-who></label>` : ''}
      ${v.fields.note ? html`<label class="qp-inline">A note <input type="text" data-note></label>` : ''}
      <p class="qp-inline"><button type="button" class="qp-btn qp-primary" data-act="keep">${v.keepButton}</button>
      <button type="button" class="qp-btn" data-act="back">Back</button></p></div>`);
    on(container, '[data-act="keep"]', 'click', () => written(context, keepStepsRun(part, data, rows, {
      who: container.querySelector('[data-who]')?.value ?? '', note: container.querySelector('[data-note]')?.value ?? '',
    }, parts, list)));
    on(container, '[data-act="back"]', 'click', () => written(context, stepBack(part, data)));
    return undefined;
  }
  paint(container, html`<div class="qp-steps"><p class="qp-eyebrow">${v.heading}</p>
    <div class="qp-bar"><span style="width:${Math.round(v.share * 100)}%"></span></div>
    <div class="qp-figure-mid qp-step-label">${v.label || '(no name)'}</div>
    ${v.columns.map((c) => (c.picture && isPicture(c.value)
    ? html`<img class="qp-step-photo" alt="${c.name}" src="${c.value}">`
    : html`<p><span class="qp-muted">${c.name}</span> ${String(c.value)}</p>`))}
    <p class="qp-inline"><button type="button" class="qp-btn qp-primary" data-act="done">${v.buttons.done}</button>
    <button type="button" class="qp-btn" data-act="skip">${v.buttons.skip}</button>
    <button type="button" class="qp-btn" data-act="back"${trusted(v.buttons.back ? '' : ' disabled')}>Back</button>
    <button type="button" class="qp-btn" data-act="again"${trusted(v.buttons.again ? '' : ' disabled')}>Start again</button></p></div>`);
  on(container, '[data-act="done"]', 'click', () => written(context, stepOn(part, data, rows, 'done', parts, list)));
  on(container, '[data-act="skip"]', 'click', () => written(context, stepOn(part, data, rows, 'skip', parts, list)));
  on(container, '[data-act="back"]', 'click', () => written(context, stepBack(part, data)));
  on(container, '[data-act="again"]', 'click', () => written(context, stepsAgain(part, data)));
  return undefined;
}

// ---- cards -----------------------------------------------------------------------------

function renderCard(container, part, context) {
  const { data, list, parts } = listOf(part, context);
  const v = cardView(part, data, parts, list);
  if (v.empty) return paint(container, empty(v.empty));
  const mem = kept(part.id);
  const [first, ...rest] = v.front;
  paint(container, html`<div class="qp-flash">
    ${first ? html`<div class="qp-figure-mid">${first.text}</div>` : ''}
    ${rest.map((f) => html`<p>${f.text}</p>`)}
    ${v.pictures.map((src) => html`<img class="qp-card-photo" alt="" src="${src}">`)}
    ${v.back.map((b) => (b.lines
    ? html`<ol class="qp-card-lines">${b.lines.map((l) => html`<li>${l}</li>`)}</ol><p class="qp-muted">${b.count}</p>`
    : html`<p><span class="qp-muted">${b.name}</span> <strong>${String(b.text)}</strong></p>`))}
    ${v.verdict ? html`<p class="${v.verdict === 'Right.' ? 'qp-good' : 'qp-bad'}">${v.verdict}</p>` : ''}
    ${v.check ? html`<p class="qp-inline"><input type="text" data-answer placeholder="${v.check.field}" aria-label="${v.check.field}">
      <button type="button" class="qp-btn" data-act="check">${v.check.button}</button></p>` : ''}
    ${v.turnButton ? html`<button type="button" class="qp-btn" data-act="turn">${v.turnButton}</button>` : ''}
    ${v.mark ? html`<p class="qp-inline"><button type="button" class="qp-btn qp-primary" data-mark="got">${v.mark[0]}</button>
      <button type="button" class="qp-btn" data-mark="missed">${v.mark[1]}</button></p>` : ''}
    <p class="qp-status" data-line>${mem.message || ''}</p></div>`);
  mem.message = '';
  const check = () => written(context, checkAnswer(part, data, container.querySelector('[data-answer]')?.value ?? '', parts, list));
  on(container, '[data-act="check"]', 'click', check);
  on(container, '[data-answer]', 'keydown', (e) => {
    if (e.key === 'Enter') check();
  });
  on(container, '[data-act="turn"]', 'click', () => written(context, turnCard(part, data, list)));
  on(container, '[data-mark]', 'click', async (e, el) => {
    for (const b of container.querySelectorAll('[data-mark]')) b.disabled = true;
    const result = await markCard(part, data, el.dataset.mark === 'got', parts, list, ruleContext(parts));
    mem.message = result.message || '';
    written(context, result);
  });
  return undefined;
}

export const PEOPLE_KINDS = {
  'data.settle': renderSettle,
  'data.wheel': renderWheel,
  'data.steps': renderSteps,
  'data.card': renderCard,
};
