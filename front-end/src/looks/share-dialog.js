// The sharing dialog: lets other devices on the same network open a tool
// in their browser, and shows its address and QR code.

import { html, trusted } from '../core/escape.js';
import { openModal } from './dialog.js';
import { bytesToBase64 } from './icon-png.js';

const NOT_SHARED = { shared: false, url: '', qr_svg: '', on_network: false };

function infoOf(answer) {
  const a = answer && typeof answer === 'object' ? answer : {};
  return {
    shared: a.shared === true,
    url: typeof a.url === 'string' ? a.url : '',
    qr_svg: typeof a.qr_svg === 'string' ? a.qr_svg : '',
    on_network: a.on_network === true,
  };
}

// The QR code is SVG text from the application; it is shown as a picture,
// never put into the page as markup, so nothing in it can run.
export function qrImageSource(svg) {
  if (typeof svg !== 'string' || !svg.trim().startsWith('<')) return '';
  return `data:image/svg+xml;base64,${bytesToBase64(new TextEncoder().encode(svg))}`;
}

export async function openShareDialog({ client, appId, title, onChange = () => {} }) {
  let info;
  try {
    info = infoOf(await client.toolShareInfo(appId));
  } catch {
    info = { ...NOT_SHARED };
  }
  const modal = openModal('tool-share', 'Share on this network');
  let status = '';
  let copyStatus = '';

  function draw() {
    const showAddress = info.shared && info.url;
    const qr = showAddress ? qrImageSource(info.qr_svg) : '';
    modal.box.innerHTML = html`<h2>Share on this network</h2>
      <p>Another device on the same network as this computer, such as a phone or a tablet, can open “${title}” in its browser while Quorvel is running here.</p>
      <label class="ql-check"><input type="checkbox" role="switch" data-switch${trusted(info.shared ? ' checked' : '')}> Let other devices open this tool</label>
      <p class="ql-problem" data-status role="status">${status}</p>
      ${showAddress ? html`${qr ? html`<img class="ql-qr" alt="The address as a QR code" width="180" src="${qr}">` : ''}
        <p>Scan this with the device's camera, or type the address into its browser.</p>
        <p class="ql-row"><input type="text" readonly data-address value="${info.url}" aria-label="The address">
        <button type="button" class="ql-btn" data-act="copy">Copy the address</button> <span data-copy-status>${copyStatus}</span></p>
        ${info.on_network ? '' : html`<p class="ql-warn">This computer does not seem to be on a network just now, so the address will only open on this computer.</p>`}
        <ul class="ql-points"><li>A device with this address can see this tool's rows and change them.</li>
        <li>It cannot change how the tool is built, open your other tools, use the model or use your connections.</li>
        <li>Switching sharing off makes the address stop working. Switching it on again gives a new one.</li>
        <li>If this computer is given a different address on the network, open this again for the new one.</li></ul>`
        : html`<p>${info.shared ? '' : 'With this off, the tool can be opened on this computer only.'}</p>`}
      <p class="ql-row"><button type="button" class="ql-btn" data-act="close">Close</button></p>`.markup;
    wire();
  }

  function wire() {
    const q = (sel) => modal.box.querySelector(sel);
    q('[data-switch]').addEventListener('change', async (e) => {
      const on = e.target.checked;
      try {
        info = infoOf(await client.setToolShared(appId, on));
        status = '';
      } catch (err) {
        status = (err && err.message) || 'That could not be changed.';
      }
      copyStatus = '';
      onChange();
      draw();
    });
    const copy = q('[data-act="copy"]');
    if (copy) {
      copy.addEventListener('click', async () => {
        const field = q('[data-address]');
        try {
          await navigator.clipboard.writeText(info.url);
          copyStatus = 'Copied.';
        } catch {
          field.focus();
          field.select();
          copyStatus = 'Select the address and copy it.';
        }
        q('[data-copy-status]').textContent = copyStatus;
      });
    }
  }

  draw();
  return modal;
}
