// Showing the result of a library file's check: the verdict line, what the
// file brings, what it says beside what was found in it, what it does, the
// differences, what would be left out and what is left to a person. Every
// text goes in as text.

import { h } from '../../core/dom.js';
import { bringsSummary, saysLines, verdictLine } from './library_check.js';

const lines = (items, cls = '') => h('ul', { class: `check-lines ${cls}`.trim() }, items.map((t) => h('li', { text: String(t) })));

function section(title, items, cls) {
  if (!items.length) return null;
  return h('div', { class: 'check-section' }, h('h4', { text: title }), lines(items, cls));
}

export function showCheckResult(result) {
  const verdict = verdictLine(result?.verdict);
  const block = h('div', { class: 'check-result', dataset: { verdict: String(result?.verdict ?? '') } },
    h('p', { class: `check-verdict tone-${verdict.tone}`, text: verdict.text }));
  if (!result?.readable) {
    block.append(lines(result?.left_out ?? [], 'tone-bad'));
    return block;
  }
  block.append(h('p', {}, h('strong', { text: 'Brings: ' }), bringsSummary(result.brings)));
  const found = h('div', {}, h('h4', { text: 'What was found in it' }), lines(saysLines(result.found)));
  block.append(result.header
    ? h('div', { class: 'check-columns' }, h('div', {}, h('h4', { text: 'It says' }), lines(saysLines(result.header.says))), found)
    : found);
  block.append(...[
    section('What it does', result.facts),
    section('Where it differs from what it says', result.differences, 'tone-bad'),
    section('What Quorvel would leave out', result.left_out, 'tone-bad'),
    section('Left for the review to weigh', result.to_look_at),
  ].filter((x) => x));
  return block;
}
