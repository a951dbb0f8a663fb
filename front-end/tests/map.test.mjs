import test from 'node:test';
import assert from 'node:assert/strict';
import {
  placeColumn, placeRows, orderRows, pinColours, mapView, statusLine, consentText, distanceText, distanceKm,
  nearestLines, PlaceSearch, addPlace, mapHeight, rowPoint, searchAddress, allowMap,
} from '../src/logic/map.js';

test('which column holds the places, and where rows go', () => {
  const cases = [
    [{ place_column: 'spot' }, [{ id: 1, spot: 'x' }], 'spot'],
    [{ place_column: 'spot' }, [], 'spot'],
    [{ place_column: 'spot' }, [{ id: 1, name: 'a', Home_Address: 'x' }], 'Home_Address'],
    [{}, [{ id: 1, name: 'a', town: 'x' }], 'town'],
    [{}, [{ id: 1, name: 'a', note: 'x' }], 'name'],
    [{}, [], null],
    [{}, [{ id: 1, cost: 15, currency: 'EUR', date: '2026-03-04', title: 'Museum' }], 'title'],
    [{}, [{ id: 1, amount: 3 }], 'amount'],
  ];
  for (const [props, rows, want] of cases) assert.equal(placeColumn({ props }, rows), want);
  assert.equal(rowPoint({ lat: 100, lng: 1 }), null);
  assert.deepEqual(rowPoint({ latitude: '-42.9', long: '147.3' }), { lat: -42.9, lng: 147.3 });
  const rows = [
    { id: 1, where: 'Hobart' }, { id: 2, where: ' hobart ' }, { id: 3, where: 'Nowhere' },
    { id: 4, where: 'Perth', lat: 1, lng: 2 }, { id: 5, where: '' }, { id: 6, where: 'Darwin' },
  ];
  const r = placeRows(rows, { hobart: { lat: -42.9, lng: 147.3 }, nowhere: { none: true } }, 'where');
  assert.deepEqual(r.placed.map((p) => p.row.id), [1, 2, 4]);
  assert.deepEqual([r.notFound, r.toFind], [['Nowhere'], ['Darwin']]);
  assert.equal(statusLine({ rows, toFind: ['Darwin'], notFound: ['A', 'B', 'C', 'D', 'E'] }),
    'Finding 1 place at OpenStreetMap. Not found: A; B; C; D and 1 more. Try a fuller address.');
  assert.equal(statusLine({ rows: [], toFind: [], notFound: [] }), 'No rows yet. Add a row with a place and it will appear here.');
  assert.equal(consentText('home_address'), 'The map comes from OpenStreetMap. To put your rows on it, what is in the \u201chome address\u201d column is sent there to be found. Nothing else in the tool is sent.');
  assert.equal(consentText(null, 'Maps'), 'The map comes from Maps. To put your rows on it, each place is sent there to be found. Nothing else in the tool is sent.');
  assert.deepEqual([mapHeight(undefined), mapHeight(1), mapHeight(3), mapHeight(6)], [240, 220, 360, 520]);
});

test('numbered pins follow dates, times, numbers, then texts', () => {
  const rows = [
    { id: 'a', when: '2:30pm' }, { id: 'b', when: '9.15' }, { id: 'c', when: '12:00 am' }, { id: 'd', when: 'later' }, { id: 'e', when: '14:00' },
  ];
  assert.deepEqual(orderRows({ props: { number_by: 'when' } }, rows).map((r) => r.id), ['c', 'b', 'e', 'a', 'd']);
  const days = [{ id: 1, day: '2026-01-03', n: 2 }, { id: 2, day: '2026-01-02', n: 9 }, { id: 3, day: '2026-01-02', n: '$1,000' }];
  assert.deepEqual(orderRows({ props: { number_by: ['day', 'n'] } }, days).map((r) => r.id), [2, 3, 1]);
  assert.deepEqual(orderRows({ props: { number_by: true } }, days).map((r) => r.id), [1, 2, 3]);
});

test('pin colours and the legend', () => {
  const parts = [{ id: 'g', widget_type: 'data.grid', binding_key: 'stops', props: { tick_columns: ['visited'] } }];
  const ticked = pinColours({ binding_key: 'stops', props: { colour_by: 'visited' } }, [], parts, 'stops');
  assert.deepEqual(ticked.legend.map((l) => l.text), ['Not visited', 'Visited']);
  assert.equal(ticked.colourOf({ visited: 'yes' }), '#9aa3ad');
  const rows = ['Food', 'food', 'Sleep', '', 'Walk'].map((kind, i) => ({ id: i, kind }));
  const byKind = pinColours({ props: { colour_by: 'kind' } }, rows);
  assert.deepEqual(byKind.legend.map((l) => l.text), ['Food', 'Sleep', 'Walk', 'No kind']);
  assert.equal(byKind.colourOf(rows[1]), '#0072B2');
  const seven = Array.from({ length: 7 }, (_, i) => ({ kind: `k${i}` }));
  const many = pinColours({ props: { colour_by: 'kind' } }, seven);
  assert.equal(many.legend[6].text, 'Others');
  assert.equal(many.colourOf(seven[6]), '#9aa3ad');
});

test('views, distances and the nearest row', () => {
  assert.deepEqual(mapView([]), { center: [-25, 134], zoom: 3 });
  assert.deepEqual(mapView([{ lat: 1, lng: 2 }]), { center: [1, 2], zoom: 13 });
  assert.deepEqual(mapView([{ lat: 1, lng: 2 }, { lat: -3, lng: 5 }]), { bounds: [[-3, 2], [1, 5]], padding: 28, maxZoom: 15 });
  const cases = [[0.1234, '120 m'], [0.999, '1000 m'], [1, '1.0 km'], [19.94, '19.9 km'], [20.4, '20 km'], [123.6, '124 km']];
  for (const [km, want] of cases) assert.equal(distanceText(km), want);
  assert.ok(Math.abs(distanceKm({ lat: -33.8688, lng: 151.2093 }, { lat: -37.8136, lng: 144.9631 }) - 713.4) < 1);
  const placed = [
    { row: { id: 1, name: 'Far' }, lat: -37.8, lng: 144.9 }, { row: { id: 2, name: 'Near' }, lat: -33.87, lng: 151.21 },
    { row: { id: 3, name: 'Mid' }, lat: -34.4, lng: 150.9 },
  ];
  const n = nearestLines({ asked: 'Sydney', lat: -33.8688, lng: 151.2093 }, placed);
  assert.match(n.text, /^Nearest: Near, \d+ m away in a straight line\. Then Mid 66 km, Far 71\d km\.$/);
  assert.equal(n.nearest.row.id, 2);
  assert.equal(nearestLines({ asked: 'Xyz', none: true }, placed).text, 'OpenStreetMap could not find \u201cXyz\u201d. Try a fuller address.');
  assert.equal(nearestLines({ asked: 'a', lat: 0, lng: 0 }, []).text, 'There are no places on the map to measure to yet.');
  const added = addPlace({ stops: [] }, 'stops', -42.123456789, 147.5, [{ widget_type: 'data.grid', binding_key: 'stops', props: { columns: ['stop'] } }], { now: 1, random: () => 0 });
  assert.deepEqual(added.data.stops[0], { id: 'row-10', lat: -42.123457, lng: 147.5, stop: 'New place' });
  assert.equal(added.data.__picked_stops, 'row-10');
});

const ALLOWED = { __map_allowed: true };

// A fake clock and a stub search service on the page's fetch.
function fakeWorld(answers) {
  let t = 0;
  const sent = [];
  const search = new PlaceSearch({
    now: () => t,
    sleep: async (ms) => { t += ms; },
    fetch: async (address, init) => {
      sent.push({ address, at: t, accept: init.headers.Accept });
      const q = new URL(address).searchParams.get('q');
      const a = typeof answers === 'function' ? answers(q) : answers[q];
      if (a instanceof Error) throw a;
      if (typeof a === 'number') return { ok: false, status: a, json: async () => ({}) };
      return { ok: true, status: 200, json: async () => a ?? [] };
    },
  });
  return { search, sent, advance: (ms) => { t += ms; } };
}

test('nothing is looked up before the person agrees', async () => {
  const { search, sent } = fakeWorld(() => []);
  assert.equal(await search.lookUp({}, 'stops', ['Hobart']), null);
  assert.equal(await search.lookUp({ __map_allowed: 'yes' }, 'stops', ['Hobart']), null);
  assert.equal(await search.findNearest({}, 'm', 'Hobart'), null);
  assert.equal(sent.length, 0);
  assert.deepEqual(allowMap({ a: 1 }), { data: { a: 1, __map_allowed: true }, reason: 'Allowed the map' });
});

test('place lookups are spaced, capped at 40 a pass, and failures are never kept as "none"', async () => {
  const { search, sent } = fakeWorld((q) => (q.startsWith('p') ? [{ lat: '1.5', lon: '2.5' }] : []));
  const texts = Array.from({ length: 60 }, (_, i) => `p${i}`);
  const first = await search.lookUp(ALLOWED, 'stops', texts);
  assert.equal(Object.keys(first.places).length, 40);
  assert.deepEqual(first.places.p0, { lat: 1.5, lng: 2.5 });
  assert.ok(sent.every((s, i) => i === 0 || s.at - sent[i - 1].at >= 1100), 'at most one search every 1,100 ms');
  assert.equal(sent[0].address, 'https://nominatim.openstreetmap.org/search?format=json&limit=1&q=p0');
  assert.equal(sent[0].accept, 'application/json');
  const applied = PlaceSearch.applyLookup({ __places: { old: { none: true } } }, first);
  assert.equal(applied.reason, 'Found places for the map');
  const remaining = placeRows(texts.map((w, i) => ({ id: i, w })), applied.data.__places, 'w').toFind;
  assert.equal(remaining.length, 20, 'the other 20 are looked up on the next drawing');
  assert.deepEqual(applied.data.__places.old, { none: true });

  const failures = [new TypeError('Failed to fetch'), 429, 503, { error: 'x' }, [{ lat: 'x', lon: 'y' }]];
  for (const f of failures) {
    const world = fakeWorld({ good: [], bad: f, after: [{ lat: '1', lon: '1' }] });
    const r = await world.search.lookUp(ALLOWED, 'l', ['good', 'bad', 'after']);
    assert.deepEqual(r.places, { good: { none: true } }, `a failure (${JSON.stringify(f)}) ends the pass and is not kept`);
    assert.equal(world.sent.length, 2);
  }
  const none = await fakeWorld({ a: 500 }).search.lookUp(ALLOWED, 'l', ['a']);
  assert.deepEqual(PlaceSearch.applyLookup({}, none), { status: 'The places could not be looked up. Check that this computer is online.' });
});

test('two maps share one search clock; the same lookup runs once', async () => {
  const { search, sent } = fakeWorld(() => []);
  const [a, b, c] = await Promise.all([search.lookUp(ALLOWED, 'x', ['a', 'b']), search.lookUp(ALLOWED, 'x', ['b', 'a']), search.lookUp(ALLOWED, 'y', ['c'])]);
  assert.equal(b, null, 'the same list and to-find set is already being looked up');
  assert.ok(a && c);
  assert.equal(sent.length, 3);
  assert.ok(sent.every((s, i) => i === 0 || s.at - sent[i - 1].at >= 1100));
  const near = await search.findNearest(ALLOWED, 'm1', ' Sydney ');
  assert.deepEqual(near.answer, { asked: 'Sydney', none: true });
  assert.equal(search.nearest.get('m1').asked, 'Sydney');
  const broken = fakeWorld({ z: new Error('offline') });
  assert.deepEqual(await broken.search.findNearest(ALLOWED, 'm', 'z'), { error: 'That could not be looked up. Check that this computer is online.' });
  assert.equal(searchAddress('x', { search: 'javascript:alert(1)//' }), null);
  assert.equal(searchAddress('a&b', { search: 'http://127.0.0.1:9/' }), 'http://127.0.0.1:9/search?format=json&limit=1&q=a%26b');
});
