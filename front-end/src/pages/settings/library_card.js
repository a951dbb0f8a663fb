// The Library card of the Settings page: what the library folder holds, adding
// and removing files, opening the folder, and checking a file in the page
// before it is added.

import { fill, h } from '../../core/dom.js';
import { joinAnd } from '../../core/values.js';
import { checkedFileName } from '../common/names.js';
import { showCheckResult } from './check_view.js';
import { bringsSummary, checkLibraryFile } from './library_check.js';
import { EVERYDAY_KINDS } from '../tools/editor_common.js';

const list = (v) => (Array.isArray(v) ? v : []);
const messageOf = (err) => (err?.message ? String(err.message) : '');

// What a file of the report brought, in the words of the check's summary.
export function reportFileBrings(file) {
  return bringsSummary({
    parts: list(file?.parts).map((p) => ({ level: Array.isArray(p) ? p[1] : '', name: Array.isArray(p) ? p[2] : '' })),
    looks: list(file?.themes).map((name) => ({ name })),
    connections: list(file?.connections).map((c) => ({ name: Array.isArray(c) ? c[1] : '' })),
  });
}

export function reportLead(report) {
  const files = list(report?.files).length;
  const shipped = Number(report?.shipped?.parts) || 0;
  const read = files === 0 ? 'No files have been added.'
    : files === 1 ? '1 file was read from the library folder.' : `${files} files were read from the library folder.`;
  // The count is the whole library; the tool editor's "Add a part" offers
  // the everyday ones, so the lead says which is which.
  const offered = Math.min(EVERYDAY_KINDS.size, shipped);
  const builds = shipped > offered ? ` ${offered} of them are offered under Add a part in the tool editor; Quorvel builds with the others when it makes a tool.` : '';
  return `Quorvel ships with ${shipped} parts.${builds} ${read}`;
}

export function renderLibraryCard(host, { client } = {}) {
  const reportArea = h('div', { class: 'library-report' }, h('p', { class: 'muted', text: 'Reading the library folder.' }));
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
  const checkArea = h('div', { class: 'library-check' });
  const addInput = h('input', { type: 'file', accept: '.json,.html,application/json,text/html', multiple: true, hidden: true });
  const checkInput = h('input', { type: 'file', accept: '.json,application/json', hidden: true });

  function drawReport(report) {
    const gone = new Set(list(report?.gone).map(String));
    const waiting = list(report?.waiting).map(String);
    fill(reportArea,
      h('p', { text: reportLead(report) }),
      list(report?.files).map((file) => {
        const name = String(file?.file ?? '');
        const removed = gone.has(name);
        const remove = h('button', { class: 'btn small', type: 'button', text: removed ? 'Removed: gone next start' : 'Remove', disabled: removed });
        remove.addEventListener('click', async () => {
          remove.disabled = true;
          try {
            const next = await client.removeLibraryFile(checkedFileName(name));
            drawReport(next);
            status.textContent = `${name} was taken out of the library folder. What it brought goes the next time Quorvel starts.`;
          } catch (err) {
            remove.disabled = false;
            status.textContent = messageOf(err) || 'The file could not be removed.';
          }
        });
        const leftOut = list(file?.left_out).map(String);
        return h('div', { class: 'library-file', dataset: { file: name } },
          h('div', { class: 'settings-item-head' }, h('span', { class: 'mono', text: name }), remove),
          h('p', {}, 'Brought: ', reportFileBrings(file)),
          leftOut.length ? h('div', {}, h('p', { text: 'Left out:' }), h('ul', {}, leftOut.map((t) => h('li', { text: t })))) : null);
      }),
      waiting.length ? h('p', { text: `Added since Quorvel started, and read the next time it starts: ${joinAnd(waiting)}.` }) : null,
      report?.folder ? h('p', { class: 'muted' }, 'The library folder: ', h('span', { class: 'mono', text: String(report.folder) })) : null);
  }

  async function readReport(quiet) {
    try {
      drawReport(await client.libraryReport());
    } catch {
      if (!quiet) reportArea.replaceChildren(h('p', { class: 'problem', text: 'The library folder could not be read.' }));
    }
  }

  addInput.addEventListener('change', async () => {
    const files = [...(addInput.files || [])];
    addInput.value = '';
    const added = [];
    // A file of the same name that was there is kept beside it: said.
    const kept = [];
    for (const file of files) {
      try {
        const text = await file.text();
        const answer = await client.addLibraryFile(checkedFileName(file.name), text);
        drawReport(answer);
        added.push(file.name);
        if (answer?.kept_aside?.note) kept.push(String(answer.kept_aside.note));
      } catch (err) {
        status.textContent = [`${file.name}: ${messageOf(err) || 'it could not be added.'}`, ...kept].join(' ');
        return;
      }
    }
    if (!added.length) return;
    status.textContent = [added.length === 1
      ? `${added[0]} is in the library folder. Start Quorvel again to use it.`
      : `${joinAnd(added)} are in the library folder. Start Quorvel again to use them.`, ...kept].join(' ');
  });

  checkInput.addEventListener('change', async () => {
    const file = checkInput.files?.[0];
    checkInput.value = '';
    if (!file) return;
    const text = await file.text();
    checkArea.replaceChildren(h('div', { class: 'library-checked' },
      h('p', { class: 'mono', text: file.name }),
      showCheckResult(checkLibraryFile(text)),
      h('button', { class: 'btn', type: 'button', text: 'Close', on: { click: () => checkArea.replaceChildren() } })));
  });

  const openFolder = async () => {
    try {
      await client.openLibraryFolder();
    } catch (err) {
      status.textContent = messageOf(err) || 'The folder could not be opened.';
    }
  };

  const section = h('section', { class: 'card settings-card library-card' },
    h('h2', { text: 'Library' }),
    h('p', { text: 'What Quorvel builds with. It ships with its own parts, and files in the library folder add more: single parts, groups of parts for a job, whole ready-made tools, looks, and connections to outside services. Anyone can write one: Help, under Adding to Quorvel, says what goes in it, and Check a file… reads a file and says what it brings before you add it. A file is read when Quorvel starts.' }),
    reportArea,
    h('div', { class: 'page-buttons' },
      h('button', { class: 'btn', type: 'button', text: 'Add a file…', on: { click: () => addInput.click() } }),
      h('button', { class: 'btn', type: 'button', text: 'Open the folder', on: { click: openFolder } }),
      h('button', { class: 'btn', type: 'button', text: 'Check a file…', on: { click: () => checkInput.click() } }),
      addInput, checkInput),
    status,
    checkArea);
  host.replaceChildren(section);

  const onChanged = () => {
    if (!section.isConnected) {
      window.removeEventListener('quorvel:library-changed', onChanged);
      return;
    }
    readReport(true);
  };
  window.addEventListener('quorvel:library-changed', onChanged);
  readReport(false);
  return { reload: () => readReport(true) };
}
