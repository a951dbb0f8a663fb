// The stopwatch (`action.timer`): one clock that counts up or down, with
// stages, rounds, a wait before the start, laps, kept stretches, the space
// bar and the full screen; or one clock per row of a list (independent
// timers, or clocks that hand the turn on). The clock's working out is
// src/logic/clocks.js; this file draws it, ticks it (every 250 ms, 200 while
// waiting, 500 for independent row timers) and plays its tones.

import {
  STAGE_COLOURS, cancelReady, clockButtons, clockReading, countsDown, endOfWait, handOverTick, handsOver, keepRun,
  lapClock, pauseClocks, pressHandOver, resetAllRows, resetClock, resetClocks, resetRow, rowClocks, rowsTimedOut,
  setMinutes, setStageMinute, spaceBar, stagesOf, startClock, startRow, stopClock, stopRow, timerState, tonesBetween,
} from '../logic/clocks.js';
import { html, keepTimer, kept, mutate, on, paint, stopTimer, tone, trusted } from './dom.js';
import { props } from './readers.js';
import { objectRows } from '../logic/rows.js';

function written(context, result) {
  if (!result) return false;
  for (const t of result.tone ? [result.tone] : result.tones || []) tone(t.hz, t.seconds);
  if (result.data) {
    mutate(context, result.data, result.reason);
    return true;
  }
  return false;
}

function clockStyle(reading) {
  if (reading.stage) return `background:${STAGE_COLOURS[reading.stage.tone]};color:#fff`;
  if (reading.colour === 'red') return 'color:#b91c1c';
  if (reading.colour === 'amber') return 'color:#b45309';
  return '';
}

function isTyping(target) {
  return target instanceof Element && Boolean(target.closest('input, textarea, select, [contenteditable]'));
}

export function renderTimer(container, part, context) {
  const p = props(part);
  const perRow = p.per_row && typeof p.per_row === 'object' && typeof p.per_row.list === 'string' ? p.per_row : null;
  if (perRow) return renderRowClocks(container, part, context, perRow);
  return renderClock(container, part, context);
}

function renderClock(container, part, context) {
  const data = context.state || {};
  const parts = context.parts || [];
  const p = props(part);
  const mem = kept(part.id);
  const now = Date.now();
  const reading = clockReading(part, data, now, { parts });
  const buttons = clockButtons(part, data, now);
  const state = timerState(data, part);
  const stages = stagesOf(p, state);
  const fullScreen = typeof document !== 'undefined' && document.fullscreenElement && container.contains(document.fullscreenElement);
  const minutes = state.minutes ?? (typeof p.count_down_minutes === 'number' ? p.count_down_minutes : '');
  paint(container, html`<div class="qp-clock${p.large ? ' qp-clock-large' : ''}" data-clock-face>
    <div class="qp-clock-time" data-time style="${clockStyle(reading)}">${reading.text}</div>
    ${reading.stage ? html`<p class="qp-clock-stage" data-stage-word>${reading.stage.word}</p>` : html`<p class="qp-clock-stage" data-stage-word hidden></p>`}
    <p class="qp-status" data-line role="status">${mem.blocked || reading.line}</p>
    ${countsDown(p) && !p.rounds ? html`<p class="qp-inline">from <input type="text" inputmode="decimal" size="4" data-minutes value="${minutes}"
      aria-label="Minutes to count down from"${trusted(reading.running || reading.waiting ? ' disabled' : '')}> minutes</p>` : ''}
    ${stages.length ? html`<p class="qp-inline">${stages.map((s) => html`<label class="qp-inline">${s.word} at
      <input type="text" inputmode="decimal" size="3" data-stage="${s.index}" value="${s.at / 60000}"> min</label>`)}</p>` : ''}
    <p class="qp-inline">
      <button type="button" class="qp-btn qp-primary" data-act="main">${buttons.main}</button>
      ${buttons.lap ? html`<button type="button" class="qp-btn" data-act="lap">Lap</button>` : ''}
      ${buttons.keep ? html`<button type="button" class="qp-btn" data-act="keep">Keep it</button>` : ''}
      ${buttons.reset ? html`<button type="button" class="qp-btn" data-act="reset">Reset</button>` : ''}
      ${buttons.fill ? html`<button type="button" class="qp-btn" data-act="fill">${fullScreen ? 'Leave full screen' : 'Fill the screen'}</button>` : ''}
    </p></div>`);
  mem.blocked = '';

  const start = () => {
    const result = startClock(part, data, Date.now());
    if (result.blocked) {
      container.querySelector('[data-line]').textContent = result.blocked;
      return;
    }
    written(context, result);
  };
  const stop = () => written(context, stopClock(part, data, Date.now()));
  const main = () => {
    if (buttons.main === 'Cancel') written(context, cancelReady(part, data));
    else if (buttons.main === 'Stop') stop();
    else start();
  };
  on(container, '[data-act="main"]', 'click', main);
  on(container, '[data-act="lap"]', 'click', () => written(context, lapClock(part, data, Date.now())));
  on(container, '[data-act="keep"]', 'click', () => written(context, keepRun(part, data, Date.now())));
  on(container, '[data-act="reset"]', 'click', () => written(context, resetClock(part, data)));
  on(container, '[data-act="fill"]', 'click', async (e, el) => {
    try {
      if (document.fullscreenElement) {
        await document.exitFullscreen();
        el.textContent = 'Fill the screen';
      } else {
        await container.querySelector('[data-clock-face]').requestFullscreen();
        el.textContent = 'Leave full screen';
      }
    } catch {
      // the browser keeps the page as it is
    }
  });
  on(container, '[data-minutes]', 'change', (e, el) => written(context, setMinutes(part, data, el.value)));
  on(container, '[data-stage]', 'change', (e, el) => written(context, setStageMinute(part, data, Number(el.dataset.stage), el.value)));

  // The space bar, while this card is in the page and no field is typed in.
  if (mem.keys) {
    document.removeEventListener('keydown', mem.keys);
    document.removeEventListener('keyup', mem.keys);
    mem.keys = null;
  }
  if (p.space_bar && typeof document !== 'undefined') {
    mem.spaceMemo = mem.spaceMemo || {};
    const keys = (e) => {
      if (!container.isConnected) {
        document.removeEventListener('keydown', keys);
        document.removeEventListener('keyup', keys);
        return;
      }
      if (e.code !== 'Space' && e.key !== ' ') return;
      if (isTyping(e.target)) return;
      e.preventDefault();
      const what = spaceBar(e.type === 'keydown' ? 'down' : 'up', { running: reading.running, waiting: reading.waiting, repeat: e.repeat }, mem.spaceMemo);
      if (what === 'stop') stop();
      else if (what === 'start') start();
    };
    mem.keys = keys;
    document.addEventListener('keydown', keys);
    document.addEventListener('keyup', keys);
  }

  if (!reading.running && !reading.waiting) {
    stopTimer(part.id, 'clock');
    return;
  }
  let before = Date.now();
  keepTimer(part.id, 'clock', container, reading.waiting ? 200 : 250, () => {
    const at = Date.now();
    if (reading.waiting) {
      if (written(context, endOfWait(part, data, at))) return;
    } else {
      for (const t of tonesBetween(part, data, before, at)) tone(t.hz, t.seconds);
    }
    before = at;
    const r = clockReading(part, data, at, { parts });
    const time = container.querySelector('[data-time]');
    if (!time) return;
    time.textContent = r.text;
    time.setAttribute('style', clockStyle(r));
    const word = container.querySelector('[data-stage-word]');
    word.hidden = !r.stage;
    word.textContent = r.stage ? r.stage.word : '';
    container.querySelector('[data-line]').textContent = r.line;
  });
}

function renderRowClocks(container, part, context, perRow) {
  const data = context.state || {};
  const parts = context.parts || [];
  const rows = objectRows(data, perRow.list);
  const view = rowClocks(part, data, rows, Date.now(), { parts });
  if (!view.handing) {
    paint(container, html`<div class="qp-row-clocks">${view.lines.length ? html`<ul class="qp-timers">${view.lines.map((l) => html`<li data-row="${l.id}">
      <span class="qp-timer-label">${l.label || '(no name)'}</span><strong class="qp-timer-time" data-time="${l.id}">${l.text}</strong>
      <button type="button" class="qp-btn qp-small" data-go="${l.id}">${l.button}</button>
      ${l.reset ? html`<button type="button" class="qp-btn qp-small" data-reset="${l.id}">Reset</button>` : ''}
      <span class="qp-bad" data-up="${l.id}"${trusted(l.timeUp ? '' : ' hidden')}>Time is up.</span></li>`)}</ul>
      <button type="button" class="qp-btn qp-small" data-act="reset-all">Reset them all</button>` : html`<p class="qp-empty">${view.line}</p>`}</div>`);
    const line = (id) => view.lines.find((l) => String(l.id) === String(id));
    on(container, '[data-go]', 'click', (e, el) => {
      const l = line(el.dataset.go);
      if (!l) return;
      written(context, l.running ? stopRow(part, data, l.id, Date.now()) : startRow(part, data, l.id, Date.now()));
    });
    on(container, '[data-reset]', 'click', (e, el) => written(context, resetRow(part, data, line(el.dataset.reset)?.id ?? el.dataset.reset)));
    on(container, '[data-act="reset-all"]', 'click', () => written(context, resetAllRows(part, data)));
    if (!view.lines.some((l) => l.running)) {
      stopTimer(part.id, 'clock');
      return;
    }
    let before = Date.now();
    keepTimer(part.id, 'clock', container, 500, () => {
      const at = Date.now();
      if (rowsTimedOut(part, data, rows, before, at).length) tone(880, 0.2);
      before = at;
      for (const l of rowClocks(part, data, rows, at, { parts }).lines) {
        const time = [...container.querySelectorAll('[data-time]')].find((el) => el.dataset.time === String(l.id));
        if (time) time.textContent = l.text;
        const up = [...container.querySelectorAll('[data-up]')].find((el) => el.dataset.up === String(l.id));
        if (up) up.hidden = !l.timeUp;
      }
    });
    return;
  }

  const drawHandOver = (v) => html`<div class="qp-hand-over">${v.lines.map((l) => html`<button type="button" class="qp-hand${l.running ? ' qp-on' : ''}${l.over ? ' qp-over' : ''}"
      data-hand="${l.id}"${trusted(l.disabled ? ' disabled' : '')}><span>${l.label || '(no name)'}</span><strong data-time="${l.id}">${l.text}</strong>
      <span class="qp-muted" data-word="${l.id}">${l.word}</span></button>`)}</div>
    <p class="qp-status" data-line role="status">${v.line}</p>`;
  paint(container, html`${drawHandOver(view)}<p class="qp-inline"><button type="button" class="qp-btn qp-small" data-act="pause">Pause</button>
    <button type="button" class="qp-btn qp-small" data-act="reset-clocks">Reset the clocks</button></p>`);
  on(container, '[data-hand]', 'click', (e, el) => {
    const l = view.lines.find((x) => String(x.id) === el.dataset.hand);
    if (l) written(context, pressHandOver(part, data, rows, l.id, Date.now()));
  });
  on(container, '[data-act="pause"]', 'click', () => written(context, pauseClocks(part, data, Date.now())));
  on(container, '[data-act="reset-clocks"]', 'click', () => written(context, resetClocks(part, data)));
  if (!handsOver(part, rows) || !view.lines.some((l) => l.running)) {
    stopTimer(part.id, 'clock');
    return;
  }
  let before = Date.now();
  keepTimer(part.id, 'clock', container, 250, () => {
    const at = Date.now();
    if (written(context, handOverTick(part, data, rows, before, at))) return;
    before = at;
    const v = rowClocks(part, data, rows, at, { parts });
    for (const l of v.lines) {
      const time = [...container.querySelectorAll('[data-time]')].find((el) => el.dataset.time === String(l.id));
      if (time) time.textContent = l.text;
      const word = [...container.querySelectorAll('[data-word]')].find((el) => el.dataset.word === String(l.id));
      if (word) word.textContent = l.word;
    }
    const lineEl = container.querySelector('[data-line]');
    if (lineEl) lineEl.textContent = v.line;
  });
}
