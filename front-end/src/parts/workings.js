// The working-out part (`action.workings`): figures typed in, answers worked
// out from them at once with the sheet formula language, each answer's sum
// in words with Change, warnings past a limit, and keeping a worked set as a
// row. The working out is src/logic/workings.js.

import {
  SUM_HELP, changeSum, keepWorkings, setFigure, setKeepName, sumPlaceholder, workOut,
} from '../logic/workings.js';
import { html, kept, on, paint, trusted, written } from './dom.js';

export function renderWorkings(container, part, context) {
  const data = context.state || {};
  const view = workOut(part, data);
  const mem = kept(part.id);
  if (view.empty) return paint(container, html`<p class="qp-empty">${view.empty}</p>`);
  const figures = html`<div class="qp-figures">${view.figures.map((f) => html`<label class="qp-figure-field"><span>${f.name || f.key}</span>
    <span class="qp-inline">${f.place.before}<input type="text" inputmode="decimal" data-figure="${f.key}" value="${f.value ?? ''}" size="8"
      aria-label="${f.name || f.key}">${f.place.after}</span></label>`)}</div>`;
  const answers = html`<ul class="qp-answers">${view.answers.map((a) => {
    const editing = mem.editing === a.key;
    return html`<li class="qp-answer" data-answer="${a.key}"><span class="qp-answer-name">${a.name || a.key}</span>
      <strong class="qp-answer-value" data-value="${a.key}">${a.shown}</strong>
      ${a.warning ? html`<span class="qp-pill qp-tone-bad">${a.warning}</span>` : ''}
      ${a.needs ? html`<span class="qp-muted">${a.needs}</span>` : ''}
      <span class="qp-muted qp-answer-sum">${a.words}</span>
      ${editing ? html`<span class="qp-sum-field"><input type="text" data-sum="${a.key}" value="${mem.draft ?? (a.formula || '')}"
          placeholder="${sumPlaceholder(part)}" aria-label="How ${a.name || a.key} is worked out">
        <button type="button" class="qp-btn qp-small" data-use-sum="${a.key}">Use this sum</button>
        <span class="qp-help${mem.error ? ' qp-bad' : ''}">${mem.error || SUM_HELP}</span></span>`
        : html`<button type="button" class="qp-link" data-change="${a.key}">Change</button>`}</li>`;
  })}</ul>`;
  const keep = view.keep ? html`<p class="qp-inline"><input type="text" data-keep-name placeholder="A name for this one" aria-label="A name for this one"
      value="${data[`label__${part.id}`] ?? ''}">
    <button type="button" class="qp-btn" data-act="keep"${trusted(view.canKeep ? '' : ' disabled')}>Keep this one</button></p>` : '';
  paint(container, html`<div class="qp-workings">${figures}${answers}${keep}</div>`);

  on(container, '[data-figure]', 'change', (e, el) => written(context, setFigure(part, data, el.dataset.figure, el.value)));
  on(container, '[data-change]', 'click', (e, el) => {
    mem.editing = el.dataset.change;
    mem.draft = null;
    mem.error = '';
    renderWorkings(container, part, context);
    container.querySelector('[data-sum]')?.focus();
  });
  const useSum = (key) => {
    const field = [...container.querySelectorAll('[data-sum]')].find((x) => x.dataset.sum === key);
    const result = changeSum(part, data, key, field ? field.value : '');
    if (result.error) {
      mem.draft = field ? field.value : '';
      mem.error = result.error;
      renderWorkings(container, part, context);
      return;
    }
    mem.editing = null;
    mem.draft = null;
    mem.error = '';
    written(context, result);
  };
  on(container, '[data-use-sum]', 'click', (e, el) => useSum(el.dataset.useSum));
  on(container, '[data-sum]', 'keydown', (e, el) => {
    if (e.key === 'Enter') useSum(el.dataset.sum);
    if (e.key === 'Escape') {
      mem.editing = null;
      renderWorkings(container, part, context);
    }
  });
  on(container, '[data-keep-name]', 'change', (e, el) => written(context, setKeepName(part, data, el.value)));
  on(container, '[data-act="keep"]', 'click', () => {
    const name = container.querySelector('[data-keep-name]');
    const named = name ? setKeepName(part, data, name.value).data : data;
    written(context, keepWorkings(part, named));
  });
  return undefined;
}
