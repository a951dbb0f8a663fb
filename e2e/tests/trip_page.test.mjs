// The trip-plan page's script: stages from the data rows, the selected
// stage, stepping, the schedule and its filter, adding a stop, and hostile
// texts, against a stand-in for window.AppAPI. The map library (the copy the
// program carries, served beside mini-app pages) is not reached from a file,
// so these also show the page working without it.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fixtureUrl, installAppApiStub, readFixtureJson, useBrowser } from '../lib/harness.mjs';

const chromium = useBrowser();

async function open(answers = {}, file = 'trip.html', { api = true } = {}) {
  const page = await chromium.newPage();
  const outside = [];
  await page.context().route(/^https?:/, (route) => {
    outside.push(route.request().url());
    return route.abort();
  });
  const stub = api ? await installAppApiStub(page, answers) : null;
  await page.goto(fixtureUrl(file));
  return { page, stub, outside };
}

const example = () => readFixtureJson('trip-example.json');
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const saves = (stub) => stub.calls.filter((c) => c.method === 'saveData').map((c) => c.args[0]);

async function until(check, what) {
  const deadline = Date.now() + 5000;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function shown(page, count) {
  await page.waitForFunction((n) => document.getElementById('total-days-count').textContent === String(n), count);
}

// normalizeStages on hand-made data, inside the page.
const stagesOf = (page, data) => page.evaluate((d) => normalizeStages(d), data);

test('the example trip shows its first stage, links and schedule', async () => {
  const { page, stub, outside } = await open({ loadData: () => example() });
  await shown(page, 2);
  assert.equal(await text(page, 'live-indicator'), 'Day 1 of 2');
  assert.equal(await text(page, 'm-day'), 'Day 1 (Stage 1)');
  assert.equal(await text(page, 'm-loc'), 'Melbourne CBD');
  assert.equal(await text(page, 'm-temp'), '15–22°C');
  assert.equal(await text(page, 'm-mode'), 'Land / Stay');
  assert.equal(await text(page, 'focus-phase'), 'Day 1 · Stage 1');
  assert.equal(await text(page, 'hdr-title'), 'Weekend Melbourne trip');
  const slots = await page.locator('#timeline-box .timeline-slot').evaluateAll((list) =>
    list.map((s) => [s.classList.contains('highlight'), s.querySelector('.timeline-time').textContent]));
  assert.deepEqual(slots, [[true, 'Schedule & Transit'], [false, 'Sights & To See'], [false, 'Hotel & Notes']]);
  const links = await page.locator('#action-links a').evaluateAll((list) =>
    list.map((a) => [a.className, a.textContent, a.getAttribute('href'), a.target]));
  assert.deepEqual(links.map((l) => l.slice(0, 2)), [
    ['action-btn btn-maps', 'Map: Melbourne CBD'],
    ['action-btn btn-hotel', 'Bookings & Info'],
    ['action-btn btn-weather', 'Local Sights Guide'],
  ]);
  assert.ok(links.every((l) => l[3] === '_blank'));
  const maps = new URL(links[0][2]);
  assert.equal(maps.pathname, '/maps/search/');
  assert.equal(maps.searchParams.get('api'), '1');
  assert.equal(maps.searchParams.get('query'), 'Melbourne CBD');
  assert.equal(new URL(links[2][2]).searchParams.get('q'), 'Melbourne CBD top sights guide');
  const rows = await page.locator('#schedule-table .schedule-row').evaluateAll((list) =>
    list.map((r) => [r.classList.contains('active'), r.querySelector('.col-day').textContent, r.querySelector('.col-loc').textContent]));
  assert.deepEqual(rows, [[true, 'Day 1', 'Melbourne CBD'], [false, 'Day 2', 'Fitzroy, Melbourne']]);
  // With no map library there is no map, and nothing failed.
  assert.equal(await page.evaluate(() => typeof window.L), 'undefined');
  assert.equal(await page.evaluate(() => map), null);
  assert.deepEqual(page.pageErrors, []);
  // Nothing is asked of the web: the map library is the program's own copy,
  // which a page opened from a file does not reach.
  assert.deepEqual(outside, []);
  assert.deepEqual(stub.calls.map((c) => c.method), ['loadData']);
});

test('stepping wraps from the last stage to the first and back', async () => {
  const { page } = await open({ loadData: () => example() });
  await shown(page, 2);
  await page.click('#next-day');
  assert.equal(await text(page, 'live-indicator'), 'Day 2 of 2');
  assert.equal(await page.locator('#schedule-table .schedule-row.active .col-day').textContent(), 'Day 2');
  await page.click('#next-day');
  assert.equal(await text(page, 'live-indicator'), 'Day 1 of 2');
  await page.click('#prev-day');
  assert.equal(await text(page, 'live-indicator'), 'Day 2 of 2');
  // A click on a schedule row selects it.
  await page.locator('#schedule-table .schedule-row').first().click();
  assert.equal(await text(page, 'm-loc'), 'Melbourne CBD');
});

test('the source list is the longer of expenses and activities', async () => {
  const { page } = await open({ loadData: () => null });
  const rows = (tag, n) => Array.from({ length: n }, (_, i) => ({ title: `${tag} ${i}`, lat: 1 }));
  const five = await stagesOf(page, { activities: rows('act', 5), expenses: rows('exp', 5) });
  assert.equal(five[0].loc, 'act 0');
  const six = await stagesOf(page, { activities: rows('act', 5), expenses: rows('exp', 6) });
  assert.deepEqual([six.length, six[0].loc], [6, 'exp 0']);
  // A table's header row is left out, whatever its case.
  const header = await stagesOf(page, { activities: [{ title: 'DAY', category: 'date' }, { title: 'Rome' }] });
  assert.deepEqual(header.map((s) => s.loc), ['Rome']);
  // More than ten expenses: only day rows and rows with a place.
  const many = Array.from({ length: 11 }, (_, i) => ({ vendor: `Shop ${i}`, amount: 5 }));
  many[3] = { vendor: 'Day 4', category: 'Thu', notes: 'Paris · walk' };
  many[7] = { vendor: 'Museum', lat: 48.86, lng: 2.35 };
  many[9] = { vendor: 'Tour', day_num: 2 };
  many[10] = { vendor: 'Cafe', lat: 0, lng: 2 };
  assert.deepEqual((await stagesOf(page, { expenses: many })).map((s) => s.loc), ['Paris', 'Museum', 'Tour']);
});

test('a row is read into a stage by its pieces', async () => {
  const { page } = await open({ loadData: () => null });
  const [kotor] = await stagesOf(page, { activities: [{
    vendor: 'Day 3', category: 'Tue 22 Sep', notes: 'Kotor · Old town walk · Cathedral · Harbour hotel · late check-in',
  }] });
  assert.deepEqual(
    [kotor.day, kotor.date, kotor.loc, kotor.details, kotor.sights, kotor.accommodation, kotor.lat, kotor.lng, kotor.tz],
    ['Day 3', 'Tue 22 Sep', 'Kotor', 'Old town walk', 'Cathedral', 'Harbour hotel · late check-in', 42.4247, 18.7712, 'Europe/Podgorica']);

  const cases = await stagesOf(page, { activities: [
    { title: 'Rome temp 18-25' },
    { title: 'Somewhere' },
    { title: 'Flying', notes: 'flight QF 093 to Singapore' },
    { title: 'Port', date: '2026-11-03', category: 'Wed 4 Nov' },
    { title: 'Paris left bank', lat: 0, lng: 5 },
    { title: 'Nowhere in particular' },
    { title: 'Pinned', lat: '10.5', lng: 20, tz: '' },
  ] });
  assert.deepEqual([cases[0].loc, cases[0].temp], ['Rome', '18-25°C']);
  assert.equal(cases[1].temp, '16–24°C');
  assert.equal(cases[2].flight, 'QF93');
  assert.equal(cases[3].date, 'Wed 4 Nov');
  assert.deepEqual([cases[4].lat, cases[4].lng, cases[4].tz], [48.8584, 2.2945, 'Europe/Paris']);
  assert.deepEqual([cases[5].lat, cases[5].lng, cases[5].tz], [45.4342, 12.3388, 'Europe/Rome']);
  assert.deepEqual([cases[6].lat, cases[6].lng, cases[6].tz], [10.5, 20, 'Europe/Rome']);
  assert.deepEqual([cases[1].id, cases[1].dayNum, cases[1].day], ['stage-1', 2, 'Day 2']);
});

test('a flight shows in the mode, the badge and a tracking link', async () => {
  const data = { activities: [{ title: 'Sydney', notes: 'flight QF 093 to Singapore' }, { title: 'Cruise day', notes: 'dock at noon' }] };
  const { page } = await open({ loadData: () => data });
  await shown(page, 2);
  assert.equal(await text(page, 'm-mode'), 'Flight QF93');
  assert.equal(await page.locator('#schedule-table .badge-tag.blue').first().textContent(), 'QF93');
  const track = page.locator('#action-links a.btn-flight');
  assert.equal(await track.textContent(), 'Track QF93');
  assert.equal(new URL(await track.getAttribute('href')).pathname, '/data/flights/qf93');
  await page.click('#next-day');
  assert.equal(await text(page, 'm-mode'), 'Cruise / Port');
});

test('the schedule filter matches place, day, date and notes', async () => {
  const { page } = await open({ loadData: () => example() });
  await shown(page, 2);
  const days = () => page.locator('#schedule-table .col-day').allTextContents();
  await page.fill('#sched-search', '  FITZROY ');
  assert.deepEqual(await days(), ['Day 2']);
  await page.fill('#sched-search', 'supernormal');
  assert.deepEqual(await days(), ['Day 1']);
  await page.fill('#sched-search', 'nothing like it');
  assert.deepEqual(await days(), []);
  assert.equal(await text(page, 'total-days-count'), '2');
});

test('saving a stop needs a place; a place alone gets the next day and "Scheduled"', async () => {
  const { page, stub } = await open({ loadData: () => example() });
  await shown(page, 2);
  await page.click('#add-toggle');
  assert.equal(await page.evaluate(() => document.getElementById('add-drawer').style.display), 'grid');
  await page.fill('#inp-sights', 'Gardens');
  await page.click('#save-stage');
  await page.locator('#add-problem', { hasText: 'Type the city or place of the stop first.' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'inp-loc');
  assert.equal(saves(stub).length, 0);

  await page.fill('#inp-sights', '');
  await page.fill('#inp-loc', '  Singapore ');
  await page.click('#save-stage');
  await until(() => saves(stub).length === 1, 'the save');
  const saved = saves(stub)[0];
  assert.equal(saved.activities.length, 3);
  // The stops are kept once.
  assert.equal(saved.expenses, undefined);
  const row = saved.activities[2];
  assert.match(row.id, /^stage-\d{13}$/);
  assert.deepEqual({ ...row, id: 'x' }, {
    id: 'x', day: 'Day 3', date: 'Scheduled', title: 'Singapore', vendor: 'Day 3', category: 'Scheduled',
    location: 'Singapore', details: '', sights: '', accommodation: '', notes: 'Singapore',
    lat: 1.3644, lng: 103.9915, tz: 'Asia/Singapore', cost: 0, amount: 0,
  });
  await shown(page, 3);
  assert.equal(await text(page, 'live-indicator'), 'Day 3 of 3');
  assert.equal(await text(page, 'm-loc'), 'Singapore');
  assert.equal(await page.evaluate(() => document.getElementById('add-drawer').style.display), 'none');
});

test('a failing save says so, keeps what was typed and leaves the trip as it was', async () => {
  let tries = 0;
  const { page, stub } = await open({
    loadData: () => example(),
    saveData: (state) => {
      tries += 1;
      if (tries === 1) throw new Error('disk full');
      return state;
    },
  });
  await shown(page, 2);
  await page.click('#add-toggle');
  await page.fill('#inp-loc', 'Paris');
  await page.fill('#inp-day', 'Day 9');
  await page.click('#save-stage');
  // The save was asked for, and its failure is on the page.
  await page.locator('#add-problem', { hasText: 'The stop could not be saved: disk full. What you typed is still here; try again.' }).waitFor();
  assert.equal(saves(stub).length, 1);
  assert.equal(await text(page, 'total-days-count'), '2');
  assert.equal(await text(page, 'live-indicator'), 'Day 1 of 2');
  assert.equal(await page.evaluate(() => document.getElementById('add-drawer').style.display), 'grid');
  assert.deepEqual([await page.inputValue('#inp-loc'), await page.inputValue('#inp-day')], ['Paris', 'Day 9']);

  // Tried again, the stop is kept once: the failed try left nothing behind.
  await page.click('#save-stage');
  await until(() => saves(stub).length === 2, 'the second save');
  const kept = saves(stub)[1];
  assert.deepEqual(kept.activities.map((a) => a.location ?? a.title).slice(2), ['Paris']);
  assert.equal(kept.activities.length, 3);
  await shown(page, 3);
  assert.equal(await text(page, 'add-problem'), '');
});

// A save the store refused, made from a copy older than the trip it keeps
// now: the page is handed the trip as it is now, puts the stop onto it and
// saves again, so the stop added elsewhere and this one are both kept.
test('a refused save puts the stop onto the trip as it is now and saves again', async () => {
  const now = example();
  now.activities.push({ id: 'elsewhere', title: 'Sydney', day: 'Day 3' });
  let tries = 0;
  const { page, stub } = await open({
    loadData: () => example(),
    saveData: (state) => {
      tries += 1;
      if (tries === 1) return { refused: 'Not saved: this tool\'s data was changed elsewhere.', current: now };
      return state;
    },
  });
  await shown(page, 2);
  await page.click('#add-toggle');
  await page.fill('#inp-loc', 'Paris');
  await page.click('#save-stage');
  await until(() => saves(stub).length === 2, 'the save made again');
  const kept = saves(stub)[1];
  assert.deepEqual(kept.activities.map((a) => a.location ?? a.title).slice(2), ['Sydney', 'Paris']);
  await shown(page, 4);
  assert.equal(await text(page, 'm-loc'), 'Paris');
  assert.equal(await text(page, 'add-problem'), '');
  assert.equal(await page.evaluate(() => document.getElementById('add-drawer').style.display), 'none');
});

test('a state from elsewhere is shown while the selected stage stays', async () => {
  const { page, stub } = await open({ loadData: () => example() });
  await shown(page, 2);
  await page.click('#next-day');
  const next = example();
  next.trip_title = 'Renamed trip';
  next.activities.push({ title: 'Sydney', day: 'Day 3' });
  await stub.emitState(next);
  await shown(page, 3);
  assert.equal(await text(page, 'live-indicator'), 'Day 2 of 3');
  assert.equal(await text(page, 'hdr-title'), 'Renamed trip');
});

test('a failing load shows the page\'s own data; without AppAPI too', async () => {
  const { page, stub } = await open({ loadData: () => { throw new Error('gone'); } });
  await until(() => stub.calls.some((c) => c.method === 'loadData'), 'the load');
  await stub.settled();
  assert.equal(await text(page, 'total-days-count'), '0');
  assert.deepEqual(page.pageErrors, []);

  const bare = await open({}, 'trip.html', { api: false });
  assert.equal(await text(bare.page, 'total-days-count'), '0');
  assert.equal(await bare.page.evaluate(() => appState.trip_title), 'Weekend Melbourne trip');
  assert.deepEqual(bare.page.pageErrors, []);
});

// The page's own data stands in for a trip that could not be loaded; a stop
// added then is saved onto the trip as it is kept, never over it with the
// page's empty lists.
test('after a failing load a stop goes onto the trip as it is kept, or is not saved', async () => {
  let loads = 0;
  const { page, stub } = await open({
    loadData: () => {
      loads += 1;
      if (loads === 1) throw new Error('gone');
      return example();
    },
  });
  await until(() => loads === 1, 'the first load');
  await stub.settled();
  await page.click('#add-toggle');
  await page.fill('#inp-loc', 'Paris');
  await page.click('#save-stage');
  await until(() => saves(stub).length === 1, 'the save');
  assert.deepEqual(saves(stub)[0].activities.map((a) => a.location ?? a.title),
    ['Melbourne CBD', 'Fitzroy, Melbourne', 'Paris']);
  await shown(page, 3);
  assert.equal(await text(page, 'm-loc'), 'Paris');

  const away = await open({ loadData: () => { throw new Error('gone'); } });
  await until(() => away.stub.calls.some((c) => c.method === 'loadData'), 'the load');
  await away.stub.settled();
  await away.page.click('#add-toggle');
  await away.page.fill('#inp-loc', 'Paris');
  await away.page.click('#save-stage');
  await away.page.locator('#add-problem', { hasText: 'The trip could not be loaded, so the stop was not saved' }).waitFor();
  assert.equal(saves(away.stub).length, 0);
  assert.equal(await away.page.inputValue('#inp-loc'), 'Paris');
  assert.equal(await away.page.evaluate(() => document.getElementById('add-drawer').style.display), 'grid');
  assert.deepEqual(away.page.pageErrors, []);
});

test('markup in the rows shows as text and runs nothing', async () => {
  const evil = '<img src=x onerror="window.pwned=1"><b>bold</b>';
  const data = { activities: [{ title: evil, notes: `${evil} · ${evil} · ${evil} · ${evil}`, day: evil, date: evil, temp: evil, flight: evil }] };
  const { page } = await open({ loadData: () => data });
  await shown(page, 1);
  assert.equal(await page.locator('img, b').count(), 0);
  assert.equal(await page.locator('#schedule-table .col-loc').textContent(), evil);
  assert.equal(await page.locator('#timeline-box .timeline-slot div').first().textContent(), evil);
  assert.ok((await page.locator('#action-links a.btn-maps').textContent()).startsWith('Map: <img src=x'));
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(page.pageErrors, []);
});

test('a title that holds a script end tag shows as typed and breaks nothing', async () => {
  const title = readFixtureJson('hostile-title.json');
  const { page } = await open({ loadData: () => example() }, 'trip-hostile.html');
  await shown(page, 2);
  assert.equal(await page.title(), title);
  assert.equal(await text(page, 'hdr-title'), 'Weekend Melbourne trip');
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  const bare = await open({}, 'trip-hostile.html', { api: false });
  assert.equal(await text(bare.page, 'hdr-title'), title);
  assert.equal(await bare.page.evaluate(() => appState.trip_title), title);
  assert.equal(await bare.page.locator('#hdr-title b').count(), 0);
  assert.deepEqual(bare.page.pageErrors, []);
});

test('the clocks show the home and the stage\'s time', async () => {
  const data = { activities: [{ title: 'Rome → Singapore', lat: 1.36, lng: 103.99, tz: 'Asia/Singapore' }, { title: 'Bad zone', lat: 1, lng: 1, tz: 'Not/AZone' }] };
  const { page } = await open({ loadData: () => data });
  await shown(page, 2);
  assert.match(await text(page, 'melb-clock'), /^\d{2}:\d{2}:\d{2}\s?[ap]m$/i);
  assert.match(await text(page, 'melb-date'), / · Melbourne$/);
  assert.equal(await text(page, 'loc-label'), 'Singapore Time');
  const clock = await text(page, 'their-clock');
  // An unknown zone leaves the clocks as they were.
  await page.click('#next-day');
  assert.equal(await text(page, 'loc-label'), 'Singapore Time');
  assert.match(clock, /^\d{2}:\d{2}:\d{2}\s?[ap]m$/i);
});
