// The Settings page's decisions, the catalogue's, the names the page refuses
// to pass on, the Phone capture page's status and address, the licence texts
// and the command client's answers for commands the application lacks.

import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { outboxStatus } from '../src/pages/companion/companion_page.js';
import { isPlainFileName } from '../src/pages/common/names.js';
import { checkLibraryFile } from '../src/pages/settings/library_check.js';
import {
  detailProblems, fromChosenFile, hostsFromText, idFromNames, longDate, missingPages, packFileName, packMatches, packText,
  pictureAccepted, plainCatalogueId, plainCataloguePath, savedPackName, sendBlocked, sha256Hex, withPages,
} from '../src/pages/settings/catalogue_logic.js';
import * as LICENCES from '../src/pages/settings/licence_texts.js';
import {
  afterFirstColon, canDownload, chosenLevel, currentLevel, modelLead, modelNow, modelPlace, modelSize, modelText, offeredLevels,
  outsideServerText, ownServerProblem, scopeEntries, shortcutsGoneText,
  splitConnectors, updateChoiceLabel,
} from '../src/pages/settings/settings_logic.js';

test('model names and sizes', () => {
  assert.deepEqual(modelText({ key: 'primary_llm', role: 'writer' }), { name: 'Planning and building', purpose: 'Builds tools from your words and works out the steps of a task.' });
  assert.deepEqual(modelText({ key: 'other', role: 'adapter' }), { name: 'adapter', purpose: '' });
  assert.equal(modelText({ key: 'writer_adapter', role: "Quorvel's own adapter (the working-out sheet's questions)" }).name, "Quorvel's own adapter");
  const sizes = [[2912157696, '2.7 GiB'], [672456704, '641 MiB'], [1073741824, '1.0 GiB'], [1073741823, '1024 MiB'], [0, ''], [-5, ''], ['x', '']];
  for (const [bytes, want] of sizes) assert.equal(modelSize(bytes), want, String(bytes));
});

// The catalogue as this copy ships it: one file with a checked digest.
const SHIPPED = [
  { key: 'primary_llm', exists_on_disk: false, sha256: '', download_url: 'https://hub/q.gguf', local_path: '/m/Qwen3.5-4B-UD-Q4_K_XL.gguf' },
  { key: 'writer_adapter', exists_on_disk: false, sha256: '', download_url: 'https://site/w.gguf', local_path: '/m/quorvel-writer-2-f16.gguf' },
  { key: 'mmproj_vision', exists_on_disk: false, sha256: '', download_url: 'https://hub/mmproj-F16.gguf', local_path: '/m/mmproj-F16.gguf' },
  { key: 'whisper_audio', exists_on_disk: false, sha256: 'ab'.repeat(32), download_url: 'https://hub/w.bin', local_path: '/m/ggml.bin' },
];

test('the Model card says up front what this copy can download, where to put the rest, and what works now', () => {
  assert.deepEqual(SHIPPED.map(canDownload), [false, false, false, true]);
  assert.equal(canDownload({ ...SHIPPED[3], download_url: '' }), false, 'no address, no download');
  assert.equal(modelLead(SHIPPED), 'What Quorvel uses to build tools from your words, plan tasks, and read photos and voice notes. '
    + 'This copy of Quorvel can download Speech to text: press Download. It cannot download Planning and building, '
    + "Quorvel's own adapter and Photos of receipts: it has no checked digest of those files. Put each where its line below says, "
    + 'and Quorvel uses them.');
  assert.equal(modelLead(SHIPPED.map((m) => ({ ...m, exists_on_disk: true }))),
    'What Quorvel uses to build tools from your words, plan tasks, and read photos and voice notes.');
  assert.equal(modelPlace(SHIPPED[0]), 'This copy cannot download it. Put the file at /m/Qwen3.5-4B-UD-Q4_K_XL.gguf and Quorvel uses it.');
  assert.equal(modelPlace(SHIPPED[3]), null);
  assert.equal(modelPlace({ ...SHIPPED[0], exists_on_disk: true }), null);

  // Each line says what works now, with the programs that are here.
  const readers = { picture_program_here: true, speech_program_here: false, document_reader_here: true };
  const now = (entry, setup = readers, settings = {}) => modelNow(entry, setup, settings);
  assert.equal(now(SHIPPED[0]), 'Without it, tools are built by rule and tasks cannot be planned. Documents dropped on a tool are read all the same.');
  assert.equal(now(SHIPPED[0], readers, { llama_reachable: true }), 'A model server of your own answers, so this file is not needed.');
  assert.equal(now(SHIPPED[2]), 'Without it, photos are read by the picture reader on this computer, tesseract.');
  assert.equal(now(SHIPPED[2], { ...readers, picture_program_here: false }), 'Without it, and without the picture reader tesseract, photos cannot be read.');
  assert.equal(now(SHIPPED[3]), 'Without it, voice notes cannot be turned into text. They need the speech program whisper-cli, which is not on this computer, too.');
  assert.equal(now({ ...SHIPPED[3], exists_on_disk: true }), 'Voice notes also need the speech program whisper-cli, which is not on this computer.');
  assert.equal(now({ ...SHIPPED[3], exists_on_disk: true }, { ...readers, speech_program_here: true }), '');
  assert.equal(now(SHIPPED[2], null), '', 'nothing is claimed of programs that could not be asked about');
  assert.equal(now(SHIPPED[2], { applies: false, files: [] }), '', 'nor of those an answer does not name');
});

test('Quorvel\'s own server: why it does not run, without the server\'s own lines', () => {
  const incomplete = 'The model file /m/q.gguf is incomplete: it holds 4 bytes of the 2912109728 it should have, and llama-server '
    + 'could not load it. The server\'s log is at /l/llama-server.log.';
  assert.equal(ownServerProblem({ llama_reachable: false, llama_problem: `${incomplete} Its last lines:\nmodel is corrupted or incomplete` }),
    incomplete);
  assert.equal(ownServerProblem({ llama_reachable: false, llama_problem: incomplete }), incomplete);
  for (const settings of [{ llama_reachable: true, llama_problem: incomplete }, { force_fallback: true, llama_problem: incomplete },
    { llama_reachable: false, llama_problem: '' }, {}]) assert.equal(ownServerProblem(settings), '', JSON.stringify(settings));
});

test('a server of ones own: whether it answered, and why not', () => {
  const url = 'http://127.0.0.1:9';
  assert.equal(outsideServerText({ llama_server_url: url, llama_reachable: true, llama_problem: '' }),
    'Quorvel uses the model server at http://127.0.0.1:9: it answered its health check.');
  // Nothing there: the address is kept and the problem named, never "uses".
  const nothing = outsideServerText({
    llama_server_url: url, llama_reachable: false,
    llama_problem: 'Nothing answered at http://127.0.0.1:9: no server is listening there, or this computer cannot reach it.',
  });
  assert.equal(nothing, 'Nothing answered at http://127.0.0.1:9: no server is listening there, or this computer cannot reach it. '
    + 'Quorvel keeps the address and uses the server once it answers; until then, tools are built by rule.');
  assert.match(outsideServerText({ llama_server_url: url, llama_reachable: false }), /^No model server answered at http:\/\/127\.0\.0\.1:9\. /);
  assert.match(outsideServerText({ llama_server_url: url, llama_reachable: false, force_fallback: true }),
    /^Quorvel keeps the address http:\/\/127\.0\.0\.1:9, but does not ask that server/);
});

test('connection levels and what a connection offers', () => {
  assert.equal(currentLevel({ allowed: true }), 'read');
  assert.equal(currentLevel({ allowed: true, allowed_level: 'change' }), 'change');
  assert.equal(currentLevel({ allowed: false }), 'none');
  assert.deepEqual(offeredLevels({ scope: [{ does: 'Reads', access: 'read' }, { does: 'Reads more' }] }), ['none', 'read']);
  assert.deepEqual(offeredLevels({ scope: [{ does: 'Reads', access: 'read' }, { does: 'Posts', access: 'change' }] }), ['none', 'read', 'change']);
  assert.deepEqual(offeredLevels({ does: 'Posts', access: 'change' }), ['none', 'read', 'change']);
  assert.deepEqual(scopeEntries({}), [{ does: '', access: 'read' }]);
  assert.deepEqual(['change', 'read', 'none', 'all', ''].map(chosenLevel), ['change', 'read', 'none', 'none', 'none']);
  assert.deepEqual(['auto', 'tell', 'off', 'weekly'].map(updateChoiceLabel),
    ['Install updates automatically', 'Tell me when there\'s an update', 'Don\'t check', 'weekly']);
  assert.deepEqual([0, 1, 4].map(shortcutsGoneText), ['No tool had a shortcut.', 'One tool\'s shortcuts are gone.', '4 tools\' shortcuts are gone.']);
  assert.equal(afterFirstColon(new Error('Connector error (web.x): The key was refused: 401')), 'The key was refused: 401');
  assert.equal(afterFirstColon(new Error('No colon here')), 'No colon here');
});

test('connectors split into this computer\'s and connections grouped by connection', () => {
  const c = (id, outside = null, name = id) => ({ summary: { connector_id: id, display_name: name, outside } });
  const { local, connections } = splitConnectors([
    c('fs.scan_directory'), c('core.loop_items'), c('web.a', { connection_id: 'svc', connection_name: '' }, 'Service A'),
    c('web.solo', { host: 'solo.example' }, 'Solo'), c('web.b', { connection_id: 'svc', connection_name: 'Ignored' }), { nothing: true },
  ]);
  assert.deepEqual(local.map((s) => s.connector_id), ['fs.scan_directory']);
  assert.deepEqual(connections.map((g) => [g.id, g.name, g.connectors.length]), [['svc', 'Service A', 2], ['web.solo', 'Solo', 1]]);
});

test('names that could leave their folder are refused', () => {
  const cases = [['tides.json', true], ['harbour.tides.json', true], ['a/b.json', false], ['a\\b.json', false], ['..', false],
    ['..json', false], ['x..json', false], ['', false], ['  ', false], ['a\u0000.json', false]];
  for (const [name, ok] of cases) assert.equal(isPlainFileName(name), ok, JSON.stringify(name));
  assert.equal(packFileName('harbour.tides'), 'harbour.tides.json');
  assert.equal(packFileName('../evil'), null);
  assert.equal(packFileName('a/b'), null);
  assert.equal(packFileName(''), null);
  assert.equal(plainCatalogueId('sub-123'), true);
  for (const id of ['../x', 'a/b', 'a?b', '%2e%2e', '']) assert.equal(plainCatalogueId(id), false, id);
  const paths = [['/v1/files/tides', true], ['/v1/files/t.json?v=2', true], ['/v1/../admin', false], ['/v1/%2E%2E/admin', false],
    ['v1/files', false], ['//elsewhere.example/x', false], ['/a\\b', false], ['/a b', false], ['/a#b', false], [null, false]];
  for (const [p, ok] of paths) assert.equal(plainCataloguePath(p), ok, String(p));
});

test('the catalogue: finding packs, pictures, digests and dates', async () => {
  const pack = { name: 'Tide tables', by: 'Ann Lee', about: 'Tides for the harbour', brings: '1 connection (Tides)', kinds: ['data.grid', 'viz.line'] };
  assert.equal(packMatches(pack, ''), true);
  assert.equal(packMatches(pack, 'ANN  harbour'), true);
  assert.equal(packMatches(pack, 'ann boats'), false);
  assert.equal(packMatches(pack, 'viz.line'), true);
  const pictures = [['data:image/png;base64,iVBO', true], ['data:image/webp;base64,AA', true], ['data:image/jpeg;base64,/9j', true],
    ['data:image/svg+xml;base64,PHN2Zz4=', false], ['data:image/png,raw', false], ['https://x.example/p.png', false], [null, false]];
  for (const [answer, ok] of pictures) assert.equal(pictureAccepted(answer), ok, String(answer));
  assert.equal(await sha256Hex('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  assert.equal(await sha256Hex('€'), 'c4cc90ed3d26f12d4b08a75140970a7904035c31cbb4515a83f19b9003c00d1d');
  assert.notEqual(await sha256Hex('abc '), await sha256Hex('abc'));
  assert.equal(longDate('2026-03-02', 'en-GB'), '2 March 2026');
  assert.equal(longDate('2026-03-02T23:30:00Z', 'en-GB') !== '', true);
  assert.equal(longDate('soon', 'en-GB'), '');
  assert.equal(longDate(undefined, 'en-GB'), '');
});

test('sending a pack: id, file as sent, missing pages and why Send waits', () => {
  assert.equal(idFromNames('Ann Lee', 'Tide tables'), 'ann_lee.tide_tables');
  assert.equal(idFromNames('', '¡Tides!'), 'tides');
  assert.equal(idFromNames('A very long maker name that goes on', 'x'), 'a_very_long_maker_name_that_.x');
  assert.equal(savedPackName('Harbour/Tides', '1.2'), 'harbourtides-1.0.0.json');
  assert.equal(savedPackName('', '2.0.1'), 'pack-2.0.1.json');
  assert.equal(savedPackName('../../x', '1.0.0'), '.x-1.0.0.json');
  assert.deepEqual(hostsFromText('https://API.tides.example/v1, api.tides.example\n moon.example'), ['api.tides.example', 'moon.example']);

  const file = JSON.stringify({ parts: [{ id: 'ext.a', level: 'visual', name: 'A', about: 'a', frame: 'b.html' }, { id: 'ext.c', level: 'visual', name: 'C', about: 'c', frame: 'a.html' }, { id: 'ext.d', frame: 'a.html' }],
    pages: { 'c.html': '<p>c</p>' }, pack: { id: 'x.y', license: 'MIT', says: { reaches: ['HTTPS://Moon.example/x'] } }, format: 2 });
  assert.deepEqual(missingPages(file), ['a.html', 'b.html']);
  const chosen = fromChosenFile(file);
  assert.deepEqual(chosen.details, { id: 'x.y', name: '', version: '1.0.0', by: '', about: '', licence: 'MIT', homepage: '' });
  assert.equal(chosen.idEdited, true);
  assert.deepEqual(chosen.says.reaches, ['moon.example']);
  assert.equal(fromChosenFile('[1]').idEdited, false);

  const filled = withPages(file, { 'a.html': '<p>a</p>' });
  assert.deepEqual(missingPages(filled), ['b.html']);
  assert.ok(filled.endsWith('}\n'));
  const sent = packText(filled, { ...chosen.details, name: ' Moon ', homepage: '' }, chosen.says);
  const parsed = JSON.parse(sent);
  assert.deepEqual(Object.keys(parsed), ['format', 'pack', 'parts', 'pages']);
  assert.equal(parsed.format, 2);
  assert.deepEqual(Object.keys(parsed.pack), ['id', 'name', 'version', 'by', 'about', 'licence', 'says']);
  assert.equal(parsed.pack.name, 'Moon');
  assert.ok(sent.startsWith('{\n  "format": 2,\n  "pack": {'));
  assert.equal(packText('not json', {}, {}), 'not json');
  assert.equal(JSON.parse(packText('{}', { homepage: 'https://moon.example' }, {})).pack.homepage, 'https://moon.example');

  // The details step shows only the pack's own problems, not "does not say what it does".
  const unready = checkLibraryFile(packText('{"themes": []}', { id: 'Bad Id', name: 'Moon', version: '1.0.0', by: 'Ann', about: 'About the moon.', licence: 'MIT' }, {}));
  assert.deepEqual(detailProblems(unready), ['The pack\'s id is lower-case letters and digits, with . or _ between words, such as harbour.tides.']);
  const ticks = { mine_to_share: true, no_keys: true, tried_it: true, will_keep_it_true: true };
  assert.equal(sendBlocked({ readable: false }, ticks), 'The file cannot be used as it is.');
  assert.equal(sendBlocked({ readable: true, header: null }, ticks), 'Fill in the pack\'s details and what it does first.');
  assert.equal(sendBlocked({ readable: true, header: {}, verdict: 'does not do as it says' }, ticks),
    'What the pack says and what it holds differ. Change one or the other, and it can be sent.');
  assert.equal(sendBlocked({ readable: true, header: {}, verdict: 'needs a person to look' }, { ...ticks, tried_it: false }), 'Tick each line to send it.');
  assert.equal(sendBlocked({ readable: true, header: {}, verdict: 'does as it says' }, ticks), '');
});

test('the Phone capture page\'s statuses', () => {
  assert.deepEqual(['completed', 'failed', 'processing', 'queued', 'saved', 'odd', undefined].map((s) => outboxStatus(s)[0]),
    ['Added', 'Not added', 'Reading', 'Waiting', 'Saved for later', 'Waiting', 'Waiting']);
});

test('the licence texts are the installed packages\' own', () => {
  const own = [['FIGTREE', '@fontsource/figtree/LICENSE'], ['POPPINS', '@fontsource/poppins/LICENSE'], ['LUCIDE', 'lucide-static/LICENSE'],
    ['CHART_JS', 'chart.js/LICENSE.md']];
  for (const [name, file] of own) {
    assert.equal(LICENCES[name], readFileSync(new URL(`../node_modules/${file}`, import.meta.url), 'utf8'), name);
  }
  assert.match(LICENCES.LEAFLET, /^BSD 2-Clause License/);
  assert.match(LICENCES.BOOST, /^Boost Software License - Version 1\.0/);
  assert.match(LICENCES.NLOHMANN_JSON, /^MIT License\n\nCopyright \(c\) 2013-2022 Niels Lohmann\n\nPermission is hereby granted/);
});

// The dialog names what the program carries and what it only runs: no
// program it does not carry is said to be carried, and every package the
// front end and the document reader ship is named.
test('the Licences dialog names what is carried and what is only run', () => {
  const carried = [LICENCES.LICENCES_CARRIED, LICENCES.LICENCES_BUILT_IN, LICENCES.LICENCES_LINKED, LICENCES.LICENCES_READER].join(' ');
  for (const name of ['llama', 'whisper', 'OpenMP', 'Microsoft', 'Tesseract', 'Node.js']) assert.ok(!carried.includes(name), name);
  for (const name of ['llama-server', 'whisper-cli', 'Tesseract', 'Node.js']) assert.ok(LICENCES.LICENCES_OUTSIDE.includes(name), name);
  const shipped = (file) => Object.keys(JSON.parse(readFileSync(new URL(file, import.meta.url), 'utf8')).dependencies);
  for (const name of shipped('../package.json').filter((n) => n !== 'esbuild')) {
    const said = { '@fontsource/figtree': 'Figtree', '@fontsource/poppins': 'Poppins', 'lucide-static': 'Lucide', 'chart.js': 'Chart.js', leaflet: 'Leaflet' }[name];
    assert.ok(said && LICENCES.LICENCES_CARRIED.includes(said), name);
  }
  for (const name of shipped('../../nolk-ingest/worker/package.json')) assert.ok(LICENCES.LICENCES_READER.includes(name), name);
});

test('no text a person reads names another desktop system', () => {
  // Every string of the page's sources and the phone page, comments left out.
  const root = new URL('../src/', import.meta.url);
  const files = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = new URL(entry.name + (entry.isDirectory() ? '/' : ''), dir);
      if (entry.isDirectory()) walk(path);
      else if (/\.(js|html)$/.test(entry.name)) files.push(path);
    }
  };
  walk(root);
  files.push(new URL('../../sync-bridge/assets/companion.html', import.meta.url));
  const found = [];
  for (const file of files) {
    const text = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[\s;{}(),])\/\/.*$/gm, '$1');
    for (const match of text.matchAll(/[^\n]*\b(Windows|Start menu|File Explorer|taskbar)\b[^\n]*/g)) found.push(`${file.pathname.split('/').slice(-2).join('/')}: ${match[0].trim()}`);
  }
  // The place a tool app's shortcut goes has that name in the records the
  // program keeps; the page shows it under this system's own name.
  const allowed = (line) => /^looks\/(tool-app|app-dialog)\.js: .*'Start menu'/.test(line);
  assert.deepEqual(found.filter((line) => !allowed(line)), []);
});
