// The model download sheet, shown at start-up before the first view when
// the model files are needed and not on this computer.

import { fill, h } from '../core/dom.js';
import { backgroundDownloads, formatSize, modelDownloadFailure, sheetFigures } from './logic.js';

const POLL_MS = 1000;

// Resolves when the sheet is closed, or at once when none is needed;
// `showing` is called before the sheet is shown.
export async function runModelSheet(client, { doc = document, showing = () => {} } = {}) {
  let setup;
  try {
    setup = await client.modelSetupState();
  } catch {
    return;
  }
  if (!setup || !setup.applies) {
    for (const key of backgroundDownloads(setup)) client.downloadModelArtifact(key).catch(() => {});
    return;
  }
  await new Promise((resolve) => {
    let downloading = false;
    let failure = '';
    let poll = null;
    const sheet = h('div', { class: 'dialog model-sheet', attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Quorvel needs its model' } });
    const backdrop = h('div', { class: 'model-sheet-backdrop' }, sheet);

    function close() {
      clearInterval(poll);
      poll = null;
      backdrop.remove();
      resolve();
    }

    async function refresh() {
      try {
        setup = await client.modelSetupState();
      } catch {
        // keeps the state it had
      }
      draw();
    }

    function draw() {
      const f = sheetFigures(setup);
      const items = [
        `Size: ${formatSize(f.total)}.`,
        `From: ${f.sources}.`,
        "Kept in Quorvel's models folder on this computer. Settings shows it under Model.",
        'A graphics card with 6 GB of memory or more builds a tool in minutes. Without one the processor does the work, and a build takes much longer.',
      ];
      if (!setup.program_here) {
        items.push("The program that runs the model is not on this computer. The installed Quorvel carries it; a copy run from its build folder looks for llama-server in Quorvel's folder, under bin and then llama.");
      }
      let status = '';
      if (downloading) status = f.checking ? 'Checking the download.' : `${f.downloaded > 0 ? formatSize(f.downloaded) : '0 MB'} of ${formatSize(f.total)}`;
      else if (failure) status = failure;
      fill(sheet,
        h('h2', { text: 'Quorvel needs its model' }),
        h('p', {
          text: f.wantedMissing
            ? "Quorvel builds a tool with a model that runs on this computer. The model is one file, and a small file of Quorvel's own goes with it. Both are downloaded once."
            : 'Quorvel builds a tool with a model that runs on this computer. The model is one file, downloaded once.',
        }),
        h('ul', {}, items.map((text) => h('li', { text }))),
        downloading || f.downloaded > 0
          ? h('progress', { max: 100, value: f.share, attrs: { 'aria-label': 'Download' } })
          : null,
        h('p', { class: 'model-sheet-status', text: status, attrs: { role: 'status' } }),
        h('div', { class: 'model-sheet-buttons' },
          h('button', {
            class: 'btn primary',
            disabled: downloading,
            text: f.downloaded > 0 && !downloading ? 'Carry on downloading' : 'Download',
            on: { click: () => download() },
          }),
          h('button', { class: 'btn', text: downloading ? 'Carry on in the background' : 'Not now', on: { click: close } }),
          h('button', { class: 'btn quiet', text: 'Report a problem', on: { click: () => client.openSupportPage().catch(() => {}) } })),
      );
    }

    async function download() {
      if (downloading) return;
      downloading = true;
      failure = '';
      poll = setInterval(refresh, POLL_MS);
      draw();
      const files = sheetFigures(setup).missing;
      try {
        for (const file of files.filter((x) => x.needed)) await client.downloadModelArtifact(file.key);
      } catch (err) {
        downloading = false;
        clearInterval(poll);
        poll = null;
        failure = modelDownloadFailure(err, { folder: setup?.folder || '' });
        await refresh();
        return;
      }
      for (const file of files.filter((x) => !x.needed)) {
        try {
          await client.downloadModelArtifact(file.key);
        } catch {
          // a wanted file that is not needed may fail
        }
      }
      close();
    }

    showing();
    doc.body.append(backdrop);
    draw();
  });
}
