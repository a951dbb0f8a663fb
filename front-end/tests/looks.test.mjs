// Looks, tool icons and the app dialog's words, with the real icon table
// generated from the pinned icon package into a temporary folder.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  LOOKS, applyLook, cornersOf, firstLook, lookFromWords, lookStyle, readSavedLooks, savedCopy, typefaceOf, withColours,
  withStyle, writeSavedLooks,
} from '../src/looks/looks.js';
import { bestGlyph, findGlyphs } from '../src/looks/glyph-search.js';
import { contrastRatio, drawToolIcon, inkFor, inkOn, readColour, superellipse } from '../src/looks/icon-svg.js';
import { placesText, startMenuName, toolAppRequest } from '../src/looks/tool-app.js';

let ICONS = [];
let dir = '';
before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'quorvel-icons-'));
  const js = path.join(dir, 'icons.js');
  execFileSync(process.execPath, ['scripts/gen-glyphs.mjs', '--json', path.join(dir, 'glyphs.json'), '--js', js]);
  ({ ICONS } = await import(pathToFileURL(js).href));
});
after(() => rmSync(dir, { recursive: true, force: true }));

const table = () => ({ byName: (n) => ICONS.find((r) => r[0] === n), best: (t) => bestGlyph(t, ICONS) });

test('the ready-made looks', () => {
  assert.equal(LOOKS.length, 18);
  assert.deepEqual(firstLook(), {
    id: 'clean-daylight', name: 'Clean daylight', canvas_bg: '#F8FAFC', card_bg: '#FFFFFF', text_color: '#0F172A', muted_color: '#64748B',
    accent_color: '#2563EB', border_color: '#E2E8F0', font_family: 'Inter, system-ui, sans-serif', border_radius: '10px',
    style: { card_style: 'outlined', density: 'regular' },
  });
  const cyber = LOOKS.find((l) => l.id === 'cyber-graphite');
  assert.deepEqual(lookStyle(cyber), {
    card_style: 'ink', density: 'compact', pattern: 'grid', heading_case: 'upper', figure_font: 'mono',
    heading_font: 'Bahnschrift, DIN Alternate, Arial Narrow, sans-serif',
  });
  assert.deepEqual(lookStyle({ font_family: 'Georgia, serif', style: { card_style: 'wild' } }), {
    card_style: 'outlined', density: 'regular', pattern: 'none', heading_case: 'normal', figure_font: 'mono', heading_font: 'Georgia, serif',
  });
  assert.equal(LOOKS.find((l) => l.id === 'amber-terminal').style.heading_font, 'Cascadia Mono, Consolas, Menlo, monospace');
  assert.equal(typefaceOf('IBM Plex Mono, monospace')[0], 'Mono');
  assert.equal(typefaceOf('Comic Sans'), null);
  assert.equal(cornersOf('12px')[0], 'Very rounded');
  assert.equal(cornersOf('3px'), null);
});

test('a look from a few words', () => {
  const look = lookFromWords('dark forest and gold #123456');
  assert.deepEqual([look.accent_color, look.canvas_bg, look.font_family, look.id, look.name], ['#123456', '#0D131A', 'Inter, system-ui, sans-serif', 'prompt-theme', 'dark forest and gold #']);
  assert.equal('style' in look, false);
  assert.deepEqual([lookFromWords('soft terminal').border_radius, lookFromWords('soft terminal').font_family], ['14px', 'IBM Plex Mono, monospace']);
  assert.deepEqual([lookFromWords('classic rose').accent_color, lookFromWords('classic rose').font_family, lookFromWords('classic rose').canvas_bg], ['#E11D48', 'Georgia, serif', '#F8FAFC']);
  assert.equal(lookFromWords('sharp').border_radius, '4px');
  assert.equal(lookFromWords('plain').accent_color, '#2563EB');
  assert.equal(lookFromWords('   '), null);
});

test('changing a look on the Look tab', () => {
  const base = LOOKS[2];
  const coloured = withColours(base, { page: '#000000', cards: '#111111', text: '#EEEEEE', accent: '#FF0000', font: 'Georgia, serif', radius: '4px' });
  assert.deepEqual([coloured.id, coloured.name, coloured.canvas_bg, coloured.muted_color, coloured.style.card_style], ['custom', 'Custom look', '#000000', base.muted_color, 'ruled']);
  const styled = withStyle(base, 'pattern', 'dots', 1700000000000);
  assert.deepEqual([styled.id, styled.style.pattern, styled.style.card_style], [`custom-${(1700000000000).toString(36)}`, 'dots', 'ruled']);
  assert.equal(withStyle(coloured, 'density', 'roomy').id, 'custom', 'a custom look keeps its id');
  assert.equal(base.style.pattern, 'lines', 'the ready-made look itself is never changed');
  const now = 1700000054321;
  const kept = savedCopy(base, '  ', 20, new Set(['user-54321']), now);
  assert.deepEqual([kept.id, kept.name], ['user-54321_2', 'Custom 21']);
  assert.equal(savedCopy(base, ' Mine ', 20, new Set(), now).name, 'Mine');
});

test('saved looks in the browser store', () => {
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, v) };
  assert.deepEqual(readSavedLooks(storage), []);
  for (const bad of ['not json', '{"id":"x"}', '[1, null, {"name": "no id"}]']) {
    store.set('quorvel_custom_app_themes', bad);
    assert.deepEqual(readSavedLooks(storage), [], bad);
  }
  writeSavedLooks(storage, [LOOKS[1]]);
  assert.deepEqual(readSavedLooks(storage).map((l) => l.id), ['ocean-expedition']);
  writeSavedLooks({ setItem() { throw new Error('full'); } }, [LOOKS[1]]);
});

test('a look on the surface: variables and attributes, nothing smuggled into styles', () => {
  const props = new Map();
  const surface = { style: { setProperty: (k, v) => props.set(k, v), removeProperty: (k) => props.delete(k) }, dataset: {} };
  applyLook(surface, LOOKS[3]);
  assert.equal(props.get('--app-bg'), '#FAF6F0');
  assert.equal(props.get('--app-heading-font'), 'Iowan Old Style, Palatino Linotype, Georgia, serif');
  assert.deepEqual({ ...surface.dataset }, { look: 'warm-paper', cardStyle: 'flat', density: 'roomy', pattern: 'lines', headingCase: 'normal', figureFont: 'serif' });
  applyLook(surface, { ...LOOKS[0], canvas_bg: 'red; background: url(http://x/)', accent_color: 'url(http://x/)' });
  assert.equal(props.has('--app-bg'), false);
  assert.equal(props.has('--app-accent'), false);
  assert.equal(props.get('--app-card'), '#FFFFFF');
});

test('icon ink and colours', () => {
  assert.equal(inkFor('#FFFF00'), '#15181C');
  assert.equal(inkFor('#1D4ED8'), '#FFFFFF');
  assert.deepEqual(readColour('#aBc'), [170, 187, 204]);
  for (const bad of ['red', '#12345', '', null, '#GGGGGG']) assert.deepEqual(readColour(bad), [224, 109, 43]);
  const points = superellipse().match(/\d+\.\d\d \d+\.\d\d/g);
  assert.equal(points.length, 96);
  assert.equal(points[0], '99.50 50.00');
  assert.match(superellipse(), /Z$/);
});

test('drawing a tool icon', () => {
  const glyphs = table();
  const named = drawToolIcon({ icon: { glyph: 'dog', color: '#1D4ED8' }, title: 'Walks', size: 64 }, glyphs);
  assert.match(named, /width="64" height="64"/);
  assert.match(named, /<g transform="translate\(22 22\) scale\(2\.3333333333333335\)" fill="none" stroke="#FFFFFF" stroke-width="1\.9"/);
  assert.match(named, /stop-color="#4a71e0"/, 'the colour mixed 20% towards white');
  assert.match(named, /stop-color="#1842b5"/, 'the colour mixed 16% towards black');
  assert.match(named, /stop-opacity="0\.22"/, 'a gloss over a glyph');
  assert.doesNotMatch(named, /<text/);
  const unknown = drawToolIcon({ icon: { glyph: 'not-a-glyph' }, title: ' weekly dog walks', accent: '#FFFF00' }, glyphs);
  assert.match(unknown, /<text[^>]*fill="#15181C"[^>]*>W<\/text>/, 'an unknown glyph gives the first letter, not the best glyph');
  const best = drawToolIcon({ icon: { glyph: '' }, title: 'Dog walks' }, glyphs);
  assert.equal(best.includes('<text'), false, 'no glyph named: the best glyph for the title');
  assert.match(best, /data-colour="#e06d2b"/);
  const letter = drawToolIcon({ icon: null, title: '<svg onload=alert(1)>' }, { byName: () => undefined, best: () => null });
  assert.match(letter, />&lt;<\/text>/);
  assert.match(drawToolIcon({ icon: null, title: '' }, glyphs), />T<\/text>/);
  const picture = drawToolIcon({ icon: { image: 'data:image/png;base64,iVBORw0KGgo=' }, title: 'x' }, glyphs);
  assert.match(picture, /<image href="data:image\/png;base64,iVBORw0KGgo="[^>]*preserveAspectRatio="xMidYMid slice" clip-path="url\(#(qicon\d+)-clip\)"/);
  assert.doesNotMatch(picture, /stop-opacity="0\.22"/, 'no gloss over a picture');
  const odd = drawToolIcon({ icon: { image: 'javascript:alert(1)', glyph: 'dog' }, title: 'x' }, glyphs);
  assert.doesNotMatch(odd, /<image/);
  const ids = [named, unknown, best].map((svg) => /id="(qicon\d+)-fill"/.exec(svg)[1]);
  assert.equal(new Set(ids).size, 3, 'each drawing has ids of its own');
});

test('finding symbols', () => {
  assert.equal(ICONS.length, 1080);
  const cal = findGlyphs('cal', ICONS);
  const namePart = cal.indexOf('calendar');
  const tagOnly = cal.findIndex((name) => !name.split('-').some((p) => p.startsWith('cal')));
  assert.ok(namePart >= 0 && tagOnly > namePart, 'a name part beginning "cal" ranks above a search word beginning "cal"');
  assert.deepEqual(findGlyphs('dog zzz', ICONS), []);
  assert.deepEqual(findGlyphs('  ', ICONS, 3), ICONS.slice(0, 3).map((r) => r[0]));
  assert.equal(findGlyphs('a', ICONS, 96).length, 96);
  const fixture = [['book-open', 'book open read'], ['notebook', 'notebook book'], ['bookmark', 'bookmark save'], ['library', 'library books']];
  assert.deepEqual(findGlyphs('book', fixture), ['book-open', 'bookmark', 'notebook', 'library']);
  assert.deepEqual(findGlyphs('Book, open!', fixture), ['book-open']);
});

test('the best glyph for a title', () => {
  const fixture = [['calendar', 'calendar weekly bookings'], ['week-booking', 'x'], ['weekly-bookings', 'x'], ['weekly', 'weekly'], ['dog', 'dog']];
  assert.equal(bestGlyph('Weekly bookings', fixture), 'weekly-bookings');
  assert.equal(bestGlyph('Weekly bookings', fixture.filter((r) => r[0] !== 'weekly-bookings')), 'week-booking',
    'bookings counts as booking, week is no form of weekly; the first of a tie wins; search words count for nothing');
  assert.equal(bestGlyph('Weekly', fixture), 'weekly-bookings', 'a tie goes to the first in table order');
  assert.equal(bestGlyph('Dogs and cats', fixture), 'dog');
  assert.equal(bestGlyph('Puppies', [['puppie', ''], ['pupp', '']]), 'puppie', 'only the endings ies, es, s and ing are taken off');
  assert.equal(bestGlyph('My to do', fixture), null, 'words of two letters or fewer count for nothing');
  assert.equal(bestGlyph('Walking the dog', ICONS), 'dog');
  // Keeping track is what a tool does, not what it shows.
  assert.equal(bestGlyph('Track my monthly expenses', ICONS), 'wallet');
  assert.equal(bestGlyph('Track my household bills', ICONS), 'wallet');
  assert.equal(bestGlyph('Reading log', ICONS), null);
  assert.equal(bestGlyph('Track my trip', ICONS), null);
});

test('the app dialog’s words and request', () => {
  assert.deepEqual(['windows', 'macos', 'linux'].map((s) => startMenuName(s)), ['Start menu', 'Applications', 'App launcher']);
  assert.equal(placesText(['Start menu', 'Desktop'], 'windows'), 'in the Start menu and on the Desktop');
  assert.equal(placesText(['Start menu'], 'linux'), 'in the app launcher');
  assert.equal(placesText(['Start menu', 'Dock'], 'macos'), 'in Applications and in Dock');
  const request = toolAppRequest('trip', '  ', 'Trip planner', { pngs: [{ size: 16, data: 'AA==' }], rgba_64: 'BB==' }, 1, 0);
  assert.deepEqual(Object.keys(request), ['app_id', 'name', 'pngs', 'rgba_64', 'start_menu', 'desktop']);
  assert.deepEqual([request.name, request.start_menu, request.desktop], ['Trip planner', true, false]);
});

test('a tool window bar\'s ink reads on its look\'s page colour, dark or light', () => {
  assert.ok(Math.abs(contrastRatio('#FFFFFF', '#000000') - 21) < 1e-9);
  assert.ok(Math.abs(contrastRatio('#777777', '#777777') - 1) < 1e-9);
  // The trip example's dark page with the dark ink the engine drew there.
  assert.equal(inkOn('#0B1528', '#222222'), '#FFFFFF');
  assert.equal(inkOn('#FFFFFF', '#1F2937'), '#1F2937', 'a preferred ink that reads is kept');
  for (const look of LOOKS) {
    const ink = inkOn(look.canvas_bg, look.text_color);
    assert.ok(contrastRatio(ink, look.canvas_bg) >= 4.5, `${look.name}: ${ink} on ${look.canvas_bg}`);
  }
  for (const bar of ['#0B1528', '#777777', '#FFD400', '#2255AA', '#000000', '#F5F5F5']) {
    assert.ok(contrastRatio(inkOn(bar, '#808080'), bar) >= 3, bar);
  }
});
