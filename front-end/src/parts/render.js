// Drawing one part into its card: the part's view of the data, the kind's
// drawing, and the one way back (a whole new data object and a reason).
// Writes a part makes while it is being drawn wait until the drawing is
// done, so a drawing never changes the data it is drawing.

import { html } from '../core/escape.js';
import { paint } from './dom.js';
import { findKind } from './registry.js';
import { partView } from './view.js';

function deferred() {
  const queue = [];
  let open = true;
  return {
    later(fn) {
      if (open) queue.push(fn);
      else fn();
    },
    close() {
      open = false;
      if (queue.length) queueMicrotask(() => queue.splice(0).forEach((fn) => fn()));
    },
  };
}

// Whether a part's card carries its title as a bar above the part: a banner,
// a heading and a sketched box show their title inside.
export function partShowsTitle(part) {
  return !['sketch.box', 'text.banner', 'text.heading'].includes(part && part.widget_type);
}

// Where a part's card sits on the tool's twelve-column grid, as the CSS
// grid-column and grid-row values: from its grid cell, inside the twelve
// columns, six columns wide and one row high when it names none.
export function partPlacement(part) {
  const g = (part && part.grid) || {};
  const col = Math.min(12, Math.max(1, Number(g.col) || 1));
  return {
    column: `${col} / span ${Math.min(13 - col, Math.max(1, Number(g.col_span) || 6))}`,
    row: `${Math.max(1, Number(g.row) || 1)} / span ${Math.max(1, Number(g.row_span) || 1)}`,
  };
}

// Draws `part` into `container` with the editor's context:
// {appId, appTitle, state, onMutateState, onDropFilesIntoApp, parts,
// onTriggerConnectorPipe}. `state` is already the part's view.
export function renderPart(container, part, context) {
  const kind = findKind(part && part.widget_type);
  container.dataset.partKind = kind.type;
  const gate = deferred();
  const wrapped = {
    ...context,
    later: gate.later,
    onMutateState(next, reason) {
      gate.later(() => {
        if (typeof context.onMutateState === 'function') context.onMutateState(next, reason);
      });
    },
  };
  try {
    kind.render(container, part, wrapped);
  } catch (err) {
    console.error(`The part ${part && part.id} (${kind.type}) could not be drawn`, err);
    paint(container, html`<p class="qp-empty qp-bad">This part could not be drawn.</p>`);
  } finally {
    gate.close();
  }
  return kind;
}

// The editor's call: makes the part's view of the whole tool data and
// draws it, turning what the part writes back into whole tool data.
// `options`: {appId, appTitle, data, parts, onMutateState(data, reason),
// onDropFilesIntoApp(files), onTriggerConnectorPipe(part), today}.
// Answers {waiting} when the part waits for a picked row (its card shows
// that text), else {kind}.
export function drawPart(container, part, options) {
  const data = options.data && typeof options.data === 'object' ? options.data : {};
  const view = partView(part, data, options.parts || [], { today: options.today });
  if (view.waiting) {
    paint(container, html`<p class="qp-empty qp-waiting">${view.waiting}</p>`);
    return { waiting: view.waiting };
  }
  const kind = renderPart(container, part, {
    appId: options.appId,
    appTitle: options.appTitle,
    state: view.state,
    parts: options.parts || [],
    today: options.today,
    onDropFilesIntoApp: options.onDropFilesIntoApp,
    onTriggerConnectorPipe: options.onTriggerConnectorPipe,
    onMutateState(next, reason) {
      if (typeof options.onMutateState === 'function') options.onMutateState(view.write(next), reason);
    },
  });
  return { kind };
}
