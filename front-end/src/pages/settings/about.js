// The About dialog and the Licences dialog of the Settings page.

import { h } from '../../core/dom.js';
import logoUrl from '../../assets/quorvel.svg';
import { openModal } from '../common/modal.js';
import * as TEXTS from './licence_texts.js';

export const FRONT_END_VERSION = '0.5.0';

export function openAboutDialog(client) {
  const modal = openModal({ kind: 'about', label: 'About Quorvel', className: 'about-dialog' });
  const link = (text, onClick) => h('button', { class: 'link', type: 'button', text, on: { click: onClick } });
  const help = link('Help', () => {
    modal.close();
    window.dispatchEvent(new CustomEvent('quorvel:navigate', { detail: 'help' }));
  });
  const support = link('Support', () => {
    modal.close();
    client.openSupportPage().catch(() => {});
  });
  const privacyDot = h('span', { class: 'about-dot', text: ' · ', hidden: true });
  const privacy = link('Privacy', () => {});
  privacy.hidden = true;
  const licences = link('Licences', () => {
    modal.close();
    openLicencesDialog();
  });
  client.productLinks().then((links) => {
    const address = typeof links?.privacy === 'string' ? links.privacy.trim() : '';
    if (!address) return;
    privacy.hidden = false;
    privacyDot.hidden = false;
    privacy.addEventListener('click', () => client.openOutside(address).catch(() => {}));
  }, () => {});
  modal.box.append(
    h('button', { class: 'btn quiet dialog-close', type: 'button', title: 'Close', attrs: { 'aria-label': 'Close' }, text: '×', on: { click: () => modal.close() } }),
    h('div', { class: 'about-body' },
      h('img', { src: logoUrl, alt: '', width: 56, height: 56 }),
      h('h2', { text: 'Quorvel' }),
      h('p', { class: 'muted', text: `Version ${FRONT_END_VERSION}, a beta` }),
      h('p', { text: 'Sketch or describe a tool for a job of your own, and Quorvel builds it.' }),
      h('p', { class: 'about-links' }, help, ' · ', support, privacyDot, privacy, ' · ', licences),
      h('p', { class: 'about-foot muted' }, h('strong', { class: 'about-maker', text: 'Wexlan' }), ` © ${new Date().getFullYear()} Wexlan. All rights reserved.`)));
  help.focus();
  return modal;
}

const FIRST = [
  ['Figtree', TEXTS.FIGTREE],
  ['Poppins', TEXTS.POPPINS],
  ['Lucide symbols', TEXTS.LUCIDE],
  ['Leaflet map library', TEXTS.LEAFLET],
  ['Chart.js', TEXTS.CHART_JS],
];
const SECOND = [
  ['Boost', TEXTS.BOOST],
  ['nlohmann/json', TEXTS.NLOHMANN_JSON],
];

export function openLicencesDialog() {
  const modal = openModal({ kind: 'licences', label: 'Licences', className: 'licences-dialog' });
  const fold = ([title, text], open) => h('details', { class: 'licence', open }, h('summary', { text: title }), h('pre', { class: 'licence-text', text }));
  const close = h('button', { class: 'btn', type: 'button', text: 'Close', on: { click: () => modal.close() } });
  modal.box.append(
    h('h2', { text: 'Licences' }),
    h('div', { class: 'licences-body' },
      h('p', { text: TEXTS.LICENCES_CARRIED }),
      FIRST.map((entry, i) => fold(entry, i === 0)),
      h('p', { text: TEXTS.LICENCES_BUILT_IN }),
      SECOND.map((entry) => fold(entry, false)),
      h('p', { text: TEXTS.LICENCES_LINKED }),
      h('p', { text: TEXTS.LICENCES_READER }),
      h('p', { text: TEXTS.LICENCES_OUTSIDE })),
    h('div', { class: 'page-buttons' }, close));
  close.focus();
  return modal;
}
