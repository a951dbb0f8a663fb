// The Catalogue card of the Settings page: browse the published packs and add
// one to the library after checking it again here, send a pack of one's own
// in five steps, follow one's submissions and, for reviewers, decide on packs
// that wait for a person. The page reaches the catalogue only through the
// application's catalogue commands and parses their answers itself.

import { append, fill, h } from '../../core/dom.js';
import { renderSignInSteps } from './account.js';
import { showCheckResult } from './check_view.js';
import { bringsSummary, checkLibraryFile, cleanSays, saysLines } from './library_check.js';
import {
  DEFAULT_DETAILS, NOT_A_CATALOGUE_PATH, TICKS, detailProblems, fromChosenFile, hostsFromText, idFromNames, idsFromText, libraryNames, longDate,
  missingPages, packFileName, packMatches, packText, pictureAccepted, plainCatalogueId, plainCataloguePath, saysDifferences, savedPackName,
  sendBlocked, sha256Hex, withPages,
} from './catalogue_logic.js';

const list = (v) => (Array.isArray(v) ? v : []);
const messageOf = (err) => (err?.message ? String(err.message) : '');
const button = (text, onClick, cls = 'btn') => h('button', { class: cls, type: 'button', text, on: { click: onClick } });
const parse = (answer) => (typeof answer === 'string' ? JSON.parse(answer) : answer);
const ID_REFUSED = 'That pack\'s id cannot be used as a file name.';

function download(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const a = h('a', { href: url, download: name, hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Builds (or builds again, after an account change) the card into `host`.
export function renderCatalogueCard(host, { client } = {}) {
  const area = h('div', { class: 'catalogue-area' });
  const tabs = {};
  const tabRow = h('div', { class: 'catalogue-tabs', hidden: true, attrs: { role: 'tablist', 'aria-label': 'Catalogue' } });
  for (const [key, label] of [['packs', 'Packs'], ['send', 'Send a pack'], ['mine', 'Your submissions'], ['review', 'Waiting for a person']]) {
    tabs[key] = h('button', { class: 'btn quiet', type: 'button', text: label, attrs: { role: 'tab' }, on: { click: () => select(key) } });
    tabRow.append(tabs[key]);
  }
  tabs.review.hidden = true;
  let generation = 0;
  function select(key) {
    generation += 1;
    for (const [k, tab] of Object.entries(tabs)) {
      tab.className = k === key ? 'btn' : 'btn quiet';
      tab.setAttribute('aria-selected', k === key ? 'true' : 'false');
    }
    const mine = generation;
    const still = () => mine === generation && area.isConnected;
    // A catalogue that is not open has nothing behind its tabs: they show
    // once it answers that it is open.
    const opened = (open) => { if (still()) tabRow.hidden = !open; };
    ({ packs: drawPacks, send: drawSend, mine: drawMine, review: drawReview })[key](area, { client, still, opened });
  }
  host.replaceChildren(h('section', { class: 'card settings-card catalogue-card' },
    h('h2', { text: 'Catalogue' }),
    h('p', { text: 'Packs other people have made and sent in: parts, groups of parts, ready-made tools, looks and connections. Each says what it does, and each was checked to do what it says. That check is not a view on whether to use one: read what a pack says, and add it if you want what it does.' }),
    tabRow, area));
  select('packs');
  (async () => {
    try {
      const account = await client.accountState();
      if (account?.signed_in !== true || (await client.catalogueOpen()) !== true) return;
      const mine = parse(await client.catalogueReadMine('/v1/submissions'));
      if (mine?.reviewer === true) tabs.review.hidden = false;
    } catch {
      // the tab stays hidden
    }
  })();
  return { select };
}

// ---- Packs

async function drawPacks(area, { client, still, opened = () => {} }) {
  area.replaceChildren(h('p', { class: 'muted', text: 'Reading the catalogue.' }));
  let open = false;
  try {
    open = (await client.catalogueOpen()) === true;
  } catch {
    open = false;
  }
  if (!still()) return;
  opened(open);
  if (!open) {
    area.replaceChildren(h('p', { text: 'The catalogue is not open yet.' }));
    return;
  }
  let packs;
  let inLibrary = new Set();
  try {
    const [index, report] = await Promise.all([client.catalogueRead('/v1/index'), client.libraryReport().catch(() => null)]);
    packs = list(parse(index)?.packs);
    inLibrary = libraryNames(report);
  } catch (err) {
    if (still()) area.replaceChildren(h('p', { class: 'problem', text: messageOf(err) || 'The catalogue did not answer.' }));
    return;
  }
  if (!still()) return;
  if (!packs.length) {
    area.replaceChildren(h('p', { text: 'Nothing is in the catalogue yet.' }));
    return;
  }
  const search = h('input', { class: 'field', type: 'search', placeholder: 'Find a pack', attrs: { 'aria-label': 'Find a pack' } });
  const shown = h('div', { class: 'catalogue-packs' });
  const draw = () => {
    const matching = packs.filter((p) => packMatches(p, search.value));
    shown.replaceChildren(...(matching.length ? matching.map((p) => packCard(p, { client, inLibrary })) : [h('p', { text: 'No pack matches those words.' })]));
  };
  search.addEventListener('input', draw);
  area.replaceChildren(search, shown);
  draw();
}

function packCard(pack, { client, inLibrary }) {
  const name = String(pack?.name ?? '');
  const fileName = packFileName(pack?.id);
  const already = fileName !== null && inLibrary.has(fileName);
  const checkArea = h('div', { class: 'catalogue-check' });
  const picture = pack?.picture ? h('img', { class: 'catalogue-picture', width: 1600, height: 1000, alt: '' }) : null;
  if (picture && !plainCataloguePath(pack.picture)) picture.remove();
  else if (picture) {
    client.catalogueRead(pack.picture).then((answer) => {
      if (pictureAccepted(answer)) picture.src = answer;
      else picture.remove();
    }, () => picture.remove());
  }
  const published = longDate(pack?.published);
  const homepage = typeof pack?.homepage === 'string' && pack.homepage.startsWith('https://')
    ? button('The maker\'s page', () => client.openOutside(pack.homepage).catch(() => {}), 'link') : null;
  const add = button(already ? 'Look at it again…' : 'Add…', () => fetchAndCheck(pack, checkArea, client));
  return h('article', { class: 'catalogue-pack', dataset: { pack: String(pack?.id ?? '') } },
    picture,
    h('h3', { text: name }),
    h('p', { class: 'muted', text: `version ${String(pack?.version ?? '')}, by ${String(pack?.by ?? '')}` }),
    h('p', { text: String(pack?.about ?? '') }),
    h('p', {}, h('strong', { text: 'Brings: ' }), String(pack?.brings ?? '')),
    h('h4', { text: 'What it does' }),
    h('ul', {}, [...saysLines(pack?.says), ...list(pack?.facts).map(String)].map((t) => h('li', { text: t }))),
    h('p', { class: 'small', text: `${pack?.checked_by === 'person' ? 'A person checked that it does what it says' : 'The automatic check found it does what it says'}${published ? `, on ${published}` : ''}. Licence: ${String(pack?.licence ?? '')}.` }),
    homepage,
    h('div', { class: 'page-buttons' }, add, already ? h('span', { class: 'muted', text: 'In your library folder.' }) : null),
    checkArea);
}

async function fetchAndCheck(pack, checkArea, client) {
  const close = () => button('Close', () => checkArea.replaceChildren());
  checkArea.replaceChildren(h('p', { class: 'muted', text: 'Fetching the pack and checking it on this computer.' }));
  let text;
  try {
    if (!plainCataloguePath(pack?.file)) throw new Error(NOT_A_CATALOGUE_PATH);
    text = await client.catalogueRead(pack.file);
    if (typeof text !== 'string') text = JSON.stringify(text);
  } catch (err) {
    checkArea.replaceChildren(h('p', { class: 'problem', text: messageOf(err) || 'The pack could not be fetched.' }), close());
    return;
  }
  if ((await sha256Hex(text)) !== String(pack?.sha256 ?? '').toLowerCase()) {
    checkArea.replaceChildren(h('p', { class: 'problem', text: 'The file that came is not the file that was checked, so it was not added.' }), close());
    return;
  }
  const result = checkLibraryFile(text);
  const agrees = result.readable && result.verdict !== 'does not do as it says' && result.verdict !== 'cannot be used';
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
  const parts = [h('h4', { text: 'Checked on this computer' }), showCheckResult(result)];
  if (agrees) {
    const add = button('Add to my library', async () => {
      add.disabled = true;
      const fileName = packFileName(pack?.id);
      let answer;
      try {
        if (!fileName) throw new Error(ID_REFUSED);
        answer = await client.addLibraryFile(fileName, text);
        window.dispatchEvent(new CustomEvent('quorvel:library-changed'));
      } catch (err) {
        add.disabled = false;
        status.textContent = messageOf(err) || 'It could not be added.';
        return;
      }
      // A file of that name that was in the folder is kept beside it: said.
      const kept = answer?.kept_aside?.note ? ` ${String(answer.kept_aside.note)}` : '';
      status.textContent = `${String(pack?.name ?? '')} is in your library folder. Start Quorvel again to use it.${result.brings.connections.length
        ? ' Its connections reach nothing until you allow them in Settings, under Connections.' : ''}${kept}`;
    }, 'btn primary');
    parts.push(h('p', { text: 'Adding it puts one file in your library folder. You can remove it there at any time.' }), add);
  } else {
    parts.push(h('p', { class: 'problem', text: 'This computer\'s check does not agree with the catalogue\'s, so it was not added.' }));
  }
  checkArea.replaceChildren(...parts, status, close());
}

// ---- Send a pack

const STEPS = ['Sign in', 'The pack', 'Its details', 'What it does', 'Check and send'];

function freshSend() {
  return {
    step: 0, email: '', fileName: '', fileText: '', details: { ...DEFAULT_DETAILS }, idEdited: false, says: cleanSays({}),
    ticks: {}, note: '', picture: '', problem: '', result: null,
  };
}

function drawSend(area, { client, still }) {
  const st = freshSend();
  const sent = () => packText(st.fileText, st.details, st.says);
  const check = () => checkLibraryFile(sent());
  const go = (step) => {
    st.step = step;
    st.problem = '';
    draw();
  };
  function frame(body, buttons) {
    area.replaceChildren(
      h('ol', { class: 'send-steps' }, STEPS.map((name, i) => h('li', {
        class: i === st.step ? 'current' : i < st.step ? 'done' : '',
        attrs: { 'aria-current': i === st.step ? 'step' : null },
        text: `${i + 1}. ${name}`,
      }))),
      h('div', { class: 'send-body' }, body),
      h('div', { class: 'page-buttons' }, buttons));
  }
  function draw() {
    if (!still()) return;
    [stepSignIn, stepPack, stepDetails, stepSays, stepSend][st.step]();
  }

  async function stepSignIn() {
    let account;
    try {
      account = await client.accountState();
    } catch {
      account = null;
    }
    if (!still() || st.step !== 0) return;
    const lead = [h('h3', { text: 'Sign in to your Wexlan account' }),
      h('p', { text: 'A pack is sent from a Wexlan account, so that the catalogue knows whose it is and only you can change or withdraw it. Your address is not shown in the catalogue.' })];
    if (account?.signed_in === true) {
      st.email = String(account.email ?? '');
      frame([...lead, h('p', {}, h('strong', { text: 'Signed in: ' }), st.email)], [button('Next', () => go(1), 'btn primary')]);
      return;
    }
    const steps = h('div');
    frame([...lead, steps], []);
    renderSignInSteps(steps, { client, onSignedIn: () => draw() });
  }

  function stepPack() {
    const chooser = h('input', { type: 'file', accept: '.json,application/json', attrs: { id: 'qv-send-file' } });
    chooser.addEventListener('change', async () => {
      const file = chooser.files?.[0];
      if (!file) return;
      st.fileName = file.name;
      st.fileText = await file.text();
      const taken = fromChosenFile(st.fileText);
      st.details = taken.details;
      st.says = taken.says;
      st.idEdited = taken.idEdited;
      st.result = null;
      draw();
    });
    const body = [h('h3', { text: 'Choose the pack' }),
      h('p', { text: 'A pack is one library file: the .json file you made, with the parts, looks or connections it brings. If its controls bring pages of their own, you are asked for those next and they are written into the file.' }),
      h('label', { class: 'field-label', text: 'The library file', attrs: { for: 'qv-send-file' } }), chooser];
    let ready = false;
    if (st.fileName) {
      const result = check();
      const missing = missingPages(st.fileText);
      body.push(h('p', {}, h('strong', { text: `${st.fileName}: ` }),
        result.readable ? `brings ${bringsSummary(result.brings).replace(/\.$/, '')}.` : 'this file cannot be used.'));
      if (!result.readable) body.push(h('ul', {}, result.left_out.map((t) => h('li', { text: t }))));
      if (missing.length) {
        const pages = h('input', { type: 'file', accept: '.html,text/html', multiple: true, attrs: { id: 'qv-send-pages' } });
        pages.addEventListener('change', async () => {
          const chosen = {};
          for (const f of [...(pages.files || [])]) if (missing.includes(f.name)) chosen[f.name] = await f.text();
          if (Object.keys(chosen).length) st.fileText = withPages(st.fileText, chosen);
          draw();
        });
        const one = missing.length === 1;
        body.push(h('label', { class: 'field-label', attrs: { for: 'qv-send-pages' },
          text: `Its controls bring ${one ? 'a page that is' : 'pages that are'} not in the file: ${missing.join(', ')}. Choose ${one ? 'it.' : 'them.'}` }), pages);
      } else if (result.left_out.length && result.readable) {
        body.push(h('h4', { text: 'What Quorvel would leave out' }), h('ul', {}, result.left_out.map((t) => h('li', { text: t }))),
          h('p', { text: 'Fix these in the file and choose it again. A pack is sent only when all of it can be used.' }));
      }
      const brings = result.brings.parts.length + result.brings.looks.length + result.brings.connections.length;
      ready = result.readable && !missing.length && !result.left_out.length && brings > 0;
    }
    const next = button('Next', () => go(2), 'btn primary');
    next.disabled = !ready;
    frame(body, [button('Back', () => go(0)), next]);
  }

  function stepDetails() {
    const d = st.details;
    const field = (key, label, help, { max, rows, placeholder, list: options } = {}) => {
      const id = `qv-pack-${key}`;
      const input = rows
        ? h('textarea', { class: 'field', rows, maxLength: max, value: d[key], attrs: { id } })
        : h('input', { class: 'field', type: key === 'homepage' ? 'url' : 'text', maxLength: max, value: d[key], placeholder, attrs: { id, list: options ? `${id}-list` : null } });
      input.addEventListener('input', () => {
        d[key] = input.value;
        if (key === 'id') st.idEdited = true;
        if ((key === 'name' || key === 'by') && !st.idEdited) {
          d.id = idFromNames(d.by, d.name);
          const idField = area.querySelector('#qv-pack-id');
          if (idField) idField.value = d.id;
        }
      });
      return h('div', { class: 'send-field' }, h('label', { class: 'field-label', text: label, attrs: { for: id } }), input,
        options ? h('datalist', { attrs: { id: `${id}-list` } }, options.map((o) => h('option', { value: o }))) : null,
        h('p', { class: 'small muted', text: help }));
    };
    const pictureHelp = h('p', { class: 'small muted', text: 'A screenshot of it in use, or a picture that shows what it is. PNG, JPEG or WebP, at most 600 KB. 16:10 fits the card best.' });
    const preview = h('img', { class: 'send-picture', alt: '', hidden: !st.picture, src: st.picture || undefined });
    const picture = h('input', { type: 'file', accept: 'image/png,image/jpeg,image/webp', attrs: { id: 'qv-pack-picture' } });
    picture.addEventListener('change', () => {
      const file = picture.files?.[0];
      if (!file) return;
      if (file.size > 600000) {
        pictureHelp.textContent = 'That picture is more than 600 KB. Save it smaller and choose it again.';
        return;
      }
      const reader = new FileReader();
      reader.onload = () => {
        if (!pictureAccepted(reader.result)) return;
        st.picture = reader.result;
        preview.src = st.picture;
        preview.hidden = false;
      };
      reader.readAsDataURL(file);
    });
    const problem = h('p', { class: 'problem', attrs: { role: 'alert' }, hidden: !st.problem, text: st.problem });
    frame([
      h('h3', { text: 'The pack\'s details' }),
      h('p', { text: 'These are shown in the catalogue and written into the file.' }),
      field('name', 'Name', 'What the pack is called, such as Tide tables.', { max: 60 }),
      field('by', 'Made by', 'Your name, or the name you make packs under. It is shown in the catalogue.', { max: 80 }),
      field('about', 'What it is for', 'One or two lines, in plain words.', { max: 300, rows: 3 }),
      field('id', 'Id', 'Lower-case letters and digits, with . or _ between words, such as harbour.tides. It stays the same from version to version.'),
      field('version', 'Version', 'Three numbers, such as 1.0.0. A later version of a pack needs a later number.', { max: 14 }),
      field('licence', 'Licence', 'The licence others may use it under, such as MIT or CC0-1.0.', { max: 60, list: ['MIT', 'Apache-2.0', 'CC0-1.0', 'CC-BY-4.0', 'GPL-3.0-or-later'] }),
      field('homepage', 'Your page for it (optional)', '', { max: 200, placeholder: 'https://' }),
      h('div', { class: 'send-field' }, h('label', { class: 'field-label', text: 'A picture for the catalogue (optional)', attrs: { for: 'qv-pack-picture' } }), picture, preview, pictureHelp),
      problem,
    ], [button('Back', () => go(1)), button('Next', () => {
      const problems = detailProblems(check());
      if (problems.length) {
        st.problem = problems.join(' ');
        problem.textContent = st.problem;
        problem.hidden = false;
        return;
      }
      go(3);
    }, 'btn primary')]);
  }

  function stepSays() {
    const found = check().found;
    const result = h('div', { class: 'send-compare' });
    const s = st.says;
    const compare = () => {
      const differences = saysDifferences(check());
      result.replaceChildren(...(differences.length ? [
        h('h4', { text: 'Where what you have said differs from what is in the file' }),
        h('ul', {}, differences.map((t) => h('li', { class: 'tone-bad', text: t }))),
        h('p', { text: 'Change what you have said, or change the file and choose it again.' }),
      ] : [h('p', { class: 'tone-good', text: 'What you have said matches what is in the file.' })]));
    };
    const hosts = h('textarea', { class: 'field', rows: 3, value: s.reaches.join('\n'), attrs: { id: 'qv-says-hosts' } });
    hosts.addEventListener('input', () => { s.reaches = hostsFromText(hosts.value); compare(); });
    const tick = (key, label) => {
      const input = h('input', { type: 'checkbox', checked: s[key] === true });
      input.addEventListener('change', () => { s[key] = input.checked; compare(); });
      return h('label', { class: 'tick' }, input, label);
    };
    const signIn = h('select', { class: 'field', attrs: { id: 'qv-says-sign-in' } }, [
      ['none', 'It asks for no sign-in'], ['key', 'It asks the person for a key, which they type'],
      ['page', 'The person signs in on the service\'s own page'], ['key and page', 'Both: a key for one connection, a page for another'],
    ].map(([value, label]) => h('option', { value, text: label, selected: s.sign_in === value })));
    signIn.addEventListener('change', () => { s.sign_in = signIn.value; compare(); });
    const replaces = h('input', { class: 'field', type: 'text', value: s.replaces.join(' '), placeholder: 'data.grid', attrs: { id: 'qv-says-replaces' } });
    replaces.addEventListener('input', () => { s.replaces = idsFromText(replaces.value); compare(); });
    frame([
      h('h3', { text: 'What it does' }),
      h('p', { text: 'Say what the pack does outside the tool it is used in. People read this before they add it, and the check compares it with what is in the file. A pack may do any of these things; it has to say so.' }),
      h('label', { class: 'field-label', text: 'The outside services it asks, one to a line. Leave empty if it asks none.', attrs: { for: 'qv-says-hosts' } }), hosts,
      h('p', { class: 'small muted', text: `In the file: ${found.reaches.length ? found.reaches.join(', ') : 'none'}.` }),
      tick('changes_outside', 'It can change things on an outside service (send, post, add, alter or remove something there).'),
      h('label', { class: 'field-label', text: 'Signing in', attrs: { for: 'qv-says-sign-in' } }), signIn,
      tick('brings_pages', 'It brings a page of its own, which runs its script inside a frame.'),
      tick('pages_change_rows', 'That page can add, change or remove rows in the tool it is used in.'),
      h('label', { class: 'field-label', text: 'Parts Quorvel ships with that it puts its own in place of, by id. Leave empty if none.', attrs: { for: 'qv-says-replaces' } }), replaces,
      result,
    ], [button('Back', () => go(2)), button('Next', () => go(4), 'btn primary')]);
    compare();
  }

  function stepSend() {
    const text = sent();
    const result = checkLibraryFile(text);
    const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
    const sendButton = button('Send', () => send(), 'btn primary');
    const refresh = () => {
      const why = sendBlocked(result, st.ticks);
      sendButton.disabled = why !== '';
      status.textContent = why;
    };
    const ticks = TICKS.map(([key, label]) => {
      const input = h('input', { type: 'checkbox', checked: st.ticks[key] === true });
      input.addEventListener('change', () => { st.ticks[key] = input.checked; refresh(); });
      return h('label', { class: 'tick' }, input, label);
    });
    const note = h('textarea', { class: 'field', rows: 2, maxLength: 1000, value: st.note, attrs: { id: 'qv-send-note' } });
    note.addEventListener('input', () => { st.note = note.value; });
    async function send() {
      sendButton.disabled = true;
      status.textContent = 'Sending. The checks take a minute or two.';
      const body = { pack: text, ticks: { ...st.ticks }, note: st.note };
      if (st.picture) body.picture = st.picture;
      try {
        st.result = parse(await client.catalogueSend('/v1/submissions', body));
      } catch (err) {
        sendButton.disabled = false;
        status.textContent = messageOf(err) || 'It could not be sent.';
        return;
      }
      drawResult();
    }
    frame([
      h('h3', { text: `${st.details.name.trim()} ${st.details.version.trim()}` }),
      showCheckResult(result),
      h('h4', { text: 'What happens when you send it' }),
      h('ul', {}, [
        'The same check runs again at the catalogue, and its actions that only read, on connections that need no sign-in, are tried.',
        'Then an automatic check by Claude reads the pack to see that each thing in it does what it says.',
        'If that passes, the pack is in the catalogue at once. If it does not, or is unsure, a person looks at it.',
        'The check is about whether a pack does what it says. It is not a judgement of whether to use it: people decide that from what it says.',
      ].map((t) => h('li', { text: t }))),
      h('h4', { text: 'Before you send' }), ticks,
      h('label', { class: 'field-label', text: 'A note for whoever looks at it (optional)', attrs: { for: 'qv-send-note' } }), note,
    ], [button('Back', () => go(3)), button('Save the pack as a file', () => download(savedPackName(st.details.id, st.details.version), text)), sendButton, status]);
    refresh();
  }

  function drawResult() {
    const r = st.result || {};
    const state = r.state;
    const heading = state === 'published' ? 'It is in the catalogue' : state === 'with a person' ? 'A person will look at it' : 'It was sent back';
    area.replaceChildren(h('div', { class: 'send-result' },
      h('h3', { text: heading }),
      h('ul', {}, list(r.why).map((t) => h('li', { text: String(t) }))),
      state === 'published' ? null : h('p', { text: state === 'with a person' ? 'Your submissions show what was decided.' : 'Change the pack and send it again from step 2.' }),
      button('Send another', () => {
        const email = st.email;
        Object.assign(st, freshSend(), { email });
        go(1);
      })));
  }

  draw();
}

// ---- Your submissions

async function drawMine(area, { client, still }) {
  area.replaceChildren(h('p', { class: 'muted', text: 'Reading your submissions.' }));
  let answer;
  try {
    answer = parse(await client.catalogueReadMine('/v1/submissions'));
  } catch (err) {
    if (still()) area.replaceChildren(h('p', { class: 'problem', text: messageOf(err) || 'Your submissions could not be read.' }));
    return;
  }
  if (!still()) return;
  const submissions = list(answer?.submissions);
  if (!submissions.length) {
    area.replaceChildren(h('p', { text: 'You have sent no packs.' }));
    return;
  }
  area.replaceChildren(...submissions.map((s) => h('article', { class: 'catalogue-pack' },
    h('h3', { text: `${String(s?.name || 'A file with no details')}${s?.version ? ` ${s.version}` : ''}` }),
    h('p', { class: 'muted', text: `${longDate(s?.at)}: ${String(s?.state ?? '')}` }),
    h('ul', {}, list(s?.why).map((t) => h('li', { text: String(t) }))))));
}

// ---- Waiting for a person

async function drawReview(area, { client, still }) {
  area.replaceChildren(h('p', { class: 'muted', text: 'Reading what is waiting.' }));
  let answer;
  try {
    answer = parse(await client.catalogueReadMine('/v1/review'));
  } catch (err) {
    if (still()) area.replaceChildren(h('p', { class: 'problem', text: messageOf(err) || 'The queue could not be read.' }));
    return;
  }
  if (!still()) return;
  const waiting = list(answer?.waiting);
  if (!waiting.length) {
    area.replaceChildren(h('p', { text: 'Nothing is waiting for a person.' }));
    return;
  }
  area.replaceChildren(...waiting.map((w) => {
    const slot = h('div');
    const ai = w?.ai && typeof w.ai === 'object' ? w.ai : null;
    const lookAt = list(w?.to_look_at).map(String);
    append(slot,
      h('h3', { text: `${String(w?.name ?? '')} ${String(w?.version ?? '')}`.trim() }),
      h('p', { class: 'muted', text: `sent ${longDate(w?.at)}` }),
      h('p', {}, h('strong', { text: `The automatic check: ${ai?.verdict ? String(ai.verdict) : 'not made'}.` })),
      ai ? h('ul', {}, list(ai.reasons).map((t) => h('li', { text: String(t) }))) : null,
      lookAt.length ? [h('h4', { text: 'From the program\'s check' }), h('ul', {}, lookAt.map((t) => h('li', { text: t })))] : null,
      button('Look at it', () => lookAtSubmission(w, slot, { client, reload: () => drawReview(area, { client, still }) })));
    return h('article', { class: 'catalogue-pack' }, slot);
  }));
}

async function lookAtSubmission(waiting, slot, { client, reload }) {
  const id = String(waiting?.id ?? '');
  slot.replaceChildren(h('p', { class: 'muted', text: 'Fetching the pack.' }));
  let details;
  try {
    if (!plainCatalogueId(id)) throw new Error('That submission\'s id cannot be used in an address.');
    details = parse(await client.catalogueReadMine(`/v1/submissions/${encodeURIComponent(id)}`));
  } catch (err) {
    slot.replaceChildren(h('p', { class: 'problem', text: messageOf(err) || 'The pack could not be fetched.' }));
    return;
  }
  const note = h('textarea', { class: 'field', rows: 2, maxLength: 1000, placeholder: 'For the maker. Needed when sending it back.', attrs: { id: `qv-review-note-${id}` } });
  const status = h('p', { class: 'settings-status', attrs: { role: 'status' } });
  const decide = (decision) => async () => {
    try {
      await client.catalogueSend(`/v1/review/${encodeURIComponent(id)}`, { decision, note: note.value.trim() });
    } catch (err) {
      status.textContent = messageOf(err) || 'The decision could not be recorded.';
      return;
    }
    reload();
  };
  fill(slot,
    details?.check && typeof details.check === 'object' ? showCheckResult(details.check) : null,
    details?.note ? h('p', {}, h('strong', { text: 'The maker\'s note: ' }), String(details.note)) : null,
    h('h4', { text: 'The pack as it was sent' }),
    h('pre', { class: 'catalogue-pack-text', text: String(details?.pack ?? '') }),
    h('p', { text: 'The question is whether each thing in it does what it says. Whether it is a good idea is for the people who add it.' }),
    h('label', { class: 'field-label', text: 'A note', attrs: { for: `qv-review-note-${id}` } }), note,
    h('div', { class: 'page-buttons' }, button('Publish', decide('publish'), 'btn primary'), button('Send back', decide('send back'))),
    status);
}
