import test from 'node:test';
import assert from 'node:assert/strict';
import {
  backgroundDownloads, contextForView, detectPlatform, documentTitle, formatSize, moveSelection, paletteEntries,
  modelDownloadFailure, SETTINGS_NO_DOWNLOAD_TEXT, sheetFigures, stripErrorPrefix,
} from '../src/shell/logic.js';

const TOOLS = [
  { app_id: 'app-a', title: 'Kitchen renovation', description: 'Costs of the new kitchen' },
  { app_id: 'app-b', title: 'Weekend away', description: 'Stops and times' },
];
const labels = (entries) => entries.map((e) => e.label);

test('the palette entries for a typed text', () => {
  const fixed = ['New tool', 'Run a task', 'Tools', 'Phone capture', 'Settings', 'Help'];
  assert.deepEqual(labels(paletteEntries('', TOOLS)), [...fixed, 'Kitchen renovation', 'Weekend away']);
  assert.deepEqual(labels(paletteEntries('  ', TOOLS)), [...fixed, 'Kitchen renovation', 'Weekend away']);
  // Pages first, then tools by title or description, ignoring case.
  assert.deepEqual(labels(paletteEntries('TOOL', TOOLS)), ['New tool', 'Tools']);
  assert.deepEqual(labels(paletteEntries('stops', TOOLS)), ['Weekend away']);
  assert.deepEqual(labels(paletteEntries('e', TOOLS)), ['New tool', 'Phone capture', 'Settings', 'Help', 'Kitchen renovation', 'Weekend away']);
  // Nothing matches: only the entry that makes a tool of that name.
  const none = paletteEntries('  Bike log ', TOOLS);
  assert.deepEqual(none, [{ label: 'New tool called “Bike log”', hint: 'Make one', run: { kind: 'new-tool', title: 'Bike log' } }]);
  assert.deepEqual(paletteEntries('away', TOOLS)[0].run, { kind: 'open-tool', appId: 'app-b' });
  assert.deepEqual(paletteEntries('tools', [])[0].run, { kind: 'view', view: 'home', closeTool: true });
});

test('palette selection wraps at both ends', () => {
  assert.equal(moveSelection(0, -1, 8), 7);
  assert.equal(moveSelection(7, 1, 8), 0);
  assert.equal(moveSelection(3, 1, 8), 4);
  assert.equal(moveSelection(0, 1, 0), -1);
});

test('platform marks, context and document titles', () => {
  const platforms = [
    ['MacIntel', 'Mozilla/5.0 (Macintosh)', 'macos'],
    ['iPad', '', 'macos'],
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['', 'Mozilla/5.0 (X11; CrOS)', 'linux'],
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0)', 'windows'],
  ];
  for (const [p, ua, want] of platforms) assert.equal(detectPlatform(p, ua), want, `${p} ${ua}`);
  assert.equal(documentTitle(contextForView('home')), 'Quorvel');
  assert.equal(documentTitle(contextForView('settings')), 'Settings · Quorvel');
  assert.equal(documentTitle(contextForView('help')), 'Help · Quorvel');
  assert.equal(documentTitle(''), 'Quorvel');
  assert.equal(documentTitle('Kitchen <b>'), 'Kitchen <b> · Quorvel');
});

test('the model sheet figures', () => {
  const MB = 1048576;
  const setup = {
    applies: true,
    files: [
      { key: 'writer', needed: true, wanted: false, here: false, bytes: 4.5 * 1024 * MB, from: 'the model hub', progress: { downloaded_bytes: 1024 * MB, status: 'downloading' } },
      { key: 'adapter', needed: false, wanted: true, here: false, bytes: 80 * MB, from: 'Quorvel' },
      { key: 'old', needed: true, wanted: false, here: true, bytes: 10 * MB, from: 'elsewhere' },
    ],
  };
  const f = sheetFigures(setup);
  assert.deepEqual(f.missing.map((x) => x.key), ['writer', 'adapter']);
  assert.equal(formatSize(f.total), '4.6 GB');
  assert.equal(f.sources, 'the model hub and Quorvel');
  assert.equal(formatSize(f.downloaded), '1.0 GB');
  assert.equal(f.wantedMissing, true);
  assert.equal(f.share, 22);
  // Nothing missing: the sources of the needed files.
  assert.equal(sheetFigures({ files: [setup.files[2]] }).sources, 'elsewhere');
  assert.equal(sheetFigures({ files: [{ ...setup.files[0], progress: { status: 'checking' } }] }).checking, true);
  const sizes = [[0, '0 MB'], [MB * 1023.4, '1023 MB'], [MB * 1023.6, '1.0 GB'], [MB * 1536, '1.5 GB'], [MB * 0.4, '0 MB']];
  for (const [bytes, want] of sizes) assert.equal(formatSize(bytes), want, String(bytes));
});

test('downloads in the background when the sheet does not apply', () => {
  const files = [
    { key: 'a', wanted: true, here: false }, { key: 'b', wanted: true, here: true }, { key: 'c', wanted: false, here: false },
  ];
  assert.deepEqual(backgroundDownloads({ applies: false, fetches: true, files }), ['a']);
  assert.deepEqual(backgroundDownloads({ applies: false, fetches: false, files }), []);
  assert.deepEqual(backgroundDownloads({ applies: true, fetches: true, files }), []);
  assert.deepEqual(backgroundDownloads(null), []);
});

test('failure texts lose their error prefix', () => {
  const cases = [
    ['Storage error: the disk is full', 'the disk is full'],
    ['Inference error: no model', 'no model'],
    ['Media pipeline error: gone', 'gone'],
    ['Sync error: x', 'x'],
    ['Model download error: the hub did not answer', 'the hub did not answer'],
    ['That file is already being downloaded.', 'That file is already being downloaded.'],
    ['storage error: lower-case stays', 'storage error: lower-case stays'],
    ['Two Words error: stays', 'Two Words error: stays'],
  ];
  for (const [text, want] of cases) assert.equal(stripErrorPrefix(text), want, text);
});

test('a refused model download says why and what the person can do', () => {
  const refusal = new Error('Validation error: Quorvel has no checked digest for model.gguf, so it does not download it: the model catalogue must give its SHA-256.');
  const text = modelDownloadFailure(refusal, { path: '/home/ann/.local/share/Quorvel/models/model.gguf', where: 'below' });
  assert.ok(text.startsWith('Quorvel has no checked digest for model.gguf, so it does not download it'), text);
  assert.match(text, /Put it at \/home\/ann\/\.local\/share\/Quorvel\/models\/model\.gguf and Quorvel uses it\./);
  assert.match(modelDownloadFailure(refusal, { folder: '/m' }), /Put it in the models folder, \/m, and Quorvel uses it\./);
  assert.match(text, /Give its address below\.$/);
  assert.doesNotMatch(text, /internet/);
  assert.match(modelDownloadFailure(new Error('')), /^The download didn't finish\. Check the internet connection/);
  // The Settings card's own words.
  assert.match(modelDownloadFailure(new Error(''), { where: 'below', fallback: SETTINGS_NO_DOWNLOAD_TEXT }), /^The download didn't finish\. Check your internet connection, then press Download again\. /);
  assert.match(modelDownloadFailure(null), /Give its address in Settings, under Model\.$/);
});
