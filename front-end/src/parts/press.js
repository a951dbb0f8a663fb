// The action button (`action.press`): the button, its Amount field, the
// status line, the question a source call asks, the texts a model offers to
// choose from, and "Put the earlier one back". What a press does is the
// button rules' business (src/logic/buttons.js, button-jobs.js); what the
// button keeps for the page's life (its last message, a replaced text, the
// offers, an open question) is kept by part id.

import {
  buttonStatus, buttonTooltip, needsAmount, pressButton, pressedToday, restOnceADay, usableActions,
} from '../logic/buttons.js';
import { answerQuestion, putBack, useOffer } from '../logic/button-jobs.js';
import { mergeData } from '../pages/tools/merge.js';
import { html, kept, mutate, on, paint, trusted } from './dom.js';
import { ruleContext } from './install.js';
import { partServices } from './services.js';

function title(part) {
  return typeof part.title === 'string' && part.title.trim() ? part.title : 'Do it';
}

function offersMarkup(mem) {
  if (!mem.offers || !Array.isArray(mem.offers.texts) || !mem.offers.texts.length) return '';
  return html`<div class="qp-offers">${mem.offers.texts.map((text, i) => html`<div class="qp-offer"><p>${text}</p>
    <button type="button" class="qp-btn qp-small" data-use="${i}">Use this one</button></div>`)}
    <button type="button" class="qp-btn qp-small" data-act="none">None of these</button></div>`;
}

function questionMarkup(mem) {
  if (!mem.question) return '';
  return html`<div class="qp-question" role="group" aria-label="Before it is sent"><p>${mem.question.text}</p>
    <p class="qp-inline">${mem.question.choices.map((c, i) => html`<button type="button" class="qp-btn qp-small${i === 0 ? ' qp-primary' : ''}" data-choice="${i}">${c.label}</button>`)}</p></div>`;
}

export function renderPress(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const p = part.props && typeof part.props === 'object' ? part.props : {};
  const actions = usableActions(p.actions);
  const mem = kept(part.id);
  // The latest drawing's context: a press that waits on the model or a
  // source lands on the data as it is when the answer comes, merged row by
  // row with what the press changed, so nothing done meanwhile is lost.
  mem.context = context;
  const withAmount = needsAmount(actions);
  const restsToday = Boolean(p.once_a_day) && pressedToday(part, data);
  const tooltip = buttonTooltip(part, partServices().mapSettings.site);
  const status = mem.question ? '' : buttonStatus(part, data, mem.message || '');
  paint(container, html`<div class="qp-press">
    ${withAmount ? html`<label class="qp-inline">Amount <input type="text" inputmode="decimal" data-amount size="8" value="${mem.amount ?? ''}"></label>` : ''}
    <button type="button" class="qp-btn qp-primary" data-act="press" title="${tooltip}"${trusted(!actions.length || restsToday ? ' disabled' : '')}>${title(part)}</button>
    <p class="qp-status" data-status role="status">${status}</p>
    ${questionMarkup(mem)}${offersMarkup(mem)}
    ${mem.replaced ? html`<button type="button" class="qp-btn qp-small" data-act="back">Put the earlier one back</button>` : ''}</div>`);
  const button = container.querySelector('[data-act="press"]');
  const line = container.querySelector('[data-status]');
  const redraw = () => {
    if (container.isConnected) renderPress(container, part, context);
  };
  mem.redraw = redraw;
  const redrawLatest = () => (mem.redraw || redraw)();
  const ctx = () => ruleContext(parts, (text) => { line.textContent = text; });

  const press = async () => {
    const amountField = container.querySelector('[data-amount]');
    if (amountField) mem.amount = amountField.value;
    button.disabled = true;
    mem.question = null;
    let answer;
    try {
      answer = await pressButton(part, data, { ...ctx(), amount: amountField ? amountField.value : undefined });
    } catch (err) {
      answer = { data: null, message: String(err && err.message ? err.message : err) };
    }
    mem.message = answer.message || '';
    if (answer.question) {
      mem.question = answer.question;
      return redrawLatest();
    }
    if (answer.replaced) mem.replaced = answer.replaced;
    mem.offers = answer.offers || null;
    const latest = mem.context || context;
    if (answer.data) {
      const now = latest.state || {};
      return mutate(latest, now === data ? answer.data : mergeData(data, answer.data, now), answer.reason);
    }
    return redrawLatest();
  };

  on(container, '[data-act="press"]', 'click', press);
  on(container, '[data-amount]', 'keydown', (e) => {
    if (e.key === 'Enter' && !button.disabled) press();
  });
  on(container, '[data-choice]', 'click', async (e, el) => {
    const choice = mem.question && mem.question.choices[Number(el.dataset.choice)];
    if (!choice) return;
    for (const b of container.querySelectorAll('[data-choice]')) b.disabled = true;
    const result = await answerQuestion(choice, ctx());
    mem.question = null;
    mem.message = result.message;
    if (result.again) press();
    else redraw();
  });
  on(container, '[data-use]', 'click', (e, el) => {
    const text = mem.offers && mem.offers.texts[Number(el.dataset.use)];
    const used = text === undefined ? null : useOffer(data, mem.offers, text, title(part));
    mem.offers = null;
    if (!used) return redraw();
    mem.message = used.message;
    if (used.replaced) mem.replaced = used.replaced;
    return mutate(context, restOnceADay(part, used.data), used.reason);
  });
  on(container, '[data-act="none"]', 'click', () => {
    mem.offers = null;
    mem.message = '';
    redraw();
  });
  on(container, '[data-act="back"]', 'click', () => {
    const back = putBack(data, mem.replaced);
    mem.replaced = null;
    if (!back) return redraw();
    mem.message = back.message;
    return mutate(context, back.data, back.reason);
  });
}
