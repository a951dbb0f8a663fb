// The head of the Tools page: what it shows before any tool is listed, and
// the same whatever tools there are. The entry page that opens on the Tools
// page carries it (the build writes it there, with the frame around it), and
// the page builds its own head from the same markup, so the one drawn in its
// place looks just the same. No page is needed to make it.

import { html } from '../../core/escape.js';

export function toolsHeadMarkup() {
  return html`<div class="eyebrow">Tools</div><div class="tools-head"><h1>Your tools</h1><button class="btn primary">New tool</button></div><p class="tools-intro"><strong>How this works:</strong> A tool is something you design for a job of your own, one page or several. Sketch what goes where or describe it, and Quorvel builds it. Open one to use or change it, or make a new one.</p>`;
}

// The content pane's view as it stands before the tools are listed.
export function toolsPageBeforeListMarkup() {
  return html`<div class="view"><section class="page tools-page">${toolsHeadMarkup()}</section></div>`;
}
