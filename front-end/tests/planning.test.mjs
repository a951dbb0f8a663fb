import test from 'node:test';
import assert from 'node:assert/strict';
import { fillLetter, unknownGaps, printAllLabel, printLayout, letterEmail, letterWording, changeWording, printPicture } from '../src/logic/letters.js';
import { planItems, gridStep, snapOf, moveItem, turnItem, nudgeItem } from '../src/logic/plan.js';
import { bookingChart, addBooking, readTime, bookingFile, moveChart } from '../src/logic/booking.js';
import { buildIcs, foldLine, icsFileName, monthView, calendarFile, dateColumn, icsEscape } from '../src/logic/calendar.js';

const NOW = new Date(2026, 5, 15, 10, 0); // Monday 15 June 2026, local
const bytes = (s) => new TextEncoder().encode(s).length;

test('letters: gaps filled from the row', () => {
  const parts = [{ id: 'g', widget_type: 'data.grid', binding_key: 'guests', title: 'Guests', props: { columns: ['name', 'owed', 'due', 'paid'], money_columns: ['owed'] } }];
  const row = { id: 1, name: 'Ann', owed: -12.5, due: '2026-07-01', paid: false, note: 'x' };
  const text = fillLetter('Dear {Name}, {owed} by {due} (paid: {paid}). {today}. {Nick name} {first name}', row, { parts, list: 'guests', now: NOW });
  assert.equal(text, 'Dear Ann, -$12.50 by 1 July 2026 (paid: no). 15 June 2026. {Nick name} {first name}');
  assert.equal(fillLetter('{owed}', { owed: 'TBA' }, { parts, list: 'guests' }), 'TBA');
  assert.deepEqual(unknownGaps('{name} {nick} {today} {nick} {note}', parts, 'guests'), {
    gaps: ['{nick}', '{note}'], line: 'No column is called {nick}, {note}: those gaps stay as written.',
  });
  assert.equal(unknownGaps('{nick}', parts, 'guests').line, 'No column is called {nick}: that gap stays as written.');
  const part = { id: 'l', props: { template: 'Hi {name}', subject: 'For {name}', to: 'mail' } };
  assert.equal(letterWording(part, { __letter_l: 'Yo {name}' }), 'Yo {name}');
  assert.equal(changeWording(part, {}, 'Hi {name}').data, null);
  assert.equal(changeWording(part, {}, 'Hello').reason, 'Changed the wording of the letter');
  assert.deepEqual(letterEmail(part, {}, { name: 'Ann & Co', mail: 'ann@example.com' }), {
    link: 'mailto:ann@example.com?subject=For%20Ann%20%26%20Co&body=Hi%20Ann%20%26%20Co', message: 'Started an email to ann@example.com in your mail program.',
  });
  assert.equal(letterEmail(part, {}, { mail: 'not an address' }).link, null);
  assert.equal(printPicture({ props: { photo_column: 'p' } }, { p: 'data:image/svg+xml;base64,PHN2Zz4=' }), null);
  assert.ok(printPicture({ props: { photo_column: 'p' } }, { p: 'data:image/png;base64,iVBORw0=' }));
});

test('letters: print-all buttons and the grid closest to the count', () => {
  const rows = [{ id: 1, go: true }, { id: 2, go: 'no' }, { id: 3, go: 'yes' }];
  const labels = [
    [{ per_page: 4 }, 'Print all 3, 4 to a page'], [{ labels: true }, 'Print 3 as a sheet of labels'],
    [{ only_ticked: 'go' }, 'Print the 2 ticked'], [{}, 'Print all 3'],
  ];
  for (const [props, want] of labels) assert.equal(printAllLabel({ props }, rows), want);
  const grids = [[5, 2, 2], [4, 2, 2], [7, 2, 3], [9, 3, 3], [20, 3, 7], [100, 3, 8], [2, 1, 2]];
  for (const [k, across, down] of grids) {
    const l = printLayout({ props: { per_page: k } });
    assert.deepEqual([l.across, l.down], [across, down], `per_page ${k}`);
  }
  assert.equal(printLayout({ props: { per_page: 21 } }).pieceHeightMm, 39.5);
  assert.equal(printLayout({ props: { per_page: 9 } }).fontPt, 9.5);
});

test('the plan: grid step, snapping, layout and notes', () => {
  const steps = [[30, 20, 2, 0.2], [6, 4, 0.25, 0.05], [2, 1, 0.1, 0.01], [500, 100, 25, 5], [2e6, 1, 10000, 1000]];
  for (const [w, d, step, snap] of steps) {
    assert.equal(gridStep({ width: w, depth: d }), step, `${w} by ${d}`);
    assert.equal(snapOf(step), snap);
  }
  const part = { id: 'p', binding_key: 'furniture', props: { room: { width: 4, depth: 3 } } };
  const rows = [
    { id: 'a', name: 'Bed', width: 2, depth: 1.5 },
    { id: 'b', name: 'Desk', width: '1.5', depth: 0.8 },
    { id: 'c', name: 'Wardrobe', width: 1, depth: 0.6 },
    { id: 'd', name: 'Lamp' },
    { id: 'e', name: 'Rug', width: 2, depth: 2, plan_x: 3, plan_y: 0 },
  ];
  const view = planItems(part, rows, {}, [], 'furniture');
  assert.deepEqual(view.items.map((i) => [i.label, i.x, i.y]), [['Bed', 0, 0], ['Desk', 2, 0], ['Wardrobe', 0, 1.5], ['Rug', 3, 0]]);
  assert.deepEqual(view.notes, ['Desk and Rug overlap.', 'Rug reaches outside the space.']);
  assert.equal(view.unsized, 'No size yet, so not on the plan: Lamp. Give it a width and a depth in the table.');
  assert.equal(view.stepLine, 'One square is 0.25 m. Drag a shape, or move it with the arrow keys.');
  const moved = moveItem(part, { furniture: rows }, rows, 'a', 3.33, -1, [], 'furniture');
  assert.deepEqual([moved.data.furniture[0].plan_x, moved.data.furniture[0].plan_y, moved.reason], [2, 0, 'Moved Bed']);
  const nudged = nudgeItem(part, moved.data, moved.data.furniture, 'a', -1, 1, true, [], 'furniture');
  assert.deepEqual([nudged.data.furniture[0].plan_x, nudged.data.furniture[0].plan_y], [1.5, 0.5]);
  const turned = turnItem(part, { furniture: rows }, rows, 'c', [], 'furniture');
  assert.equal(turned.data.furniture[2].plan_turned, true);
  assert.equal(planItems(part, [], {}).notes[0], 'Nothing to place yet. Add rows to the table, each with a width and a depth.');
});

test('reading times of day', () => {
  const cases = [
    ['9', 540], ['9:30', 570], ['930', 570], ['9.30am', 570], ['7h15', 435], ['12am', 0], ['12 pm', 720],
    ['12:30 a.m.', 30], ['Noon', 720], ['midnight', 0], ['24', 1440], ['13pm', null], ['9:60', null], ['25', null], ['soon', null],
  ];
  for (const [text, want] of cases) assert.equal(readTime(text), want, text);
});

test('the booking chart by day marks clashes', () => {
  const part = { id: 'bc', binding_key: 'stays', props: { unit_column: 'room', from_column: 'from', to_column: 'to', nights: true, days: 7, label_column: 'guest' } };
  const rows = [
    { id: 1, room: 'Blue', guest: 'Ann', from: '2026-06-15', to: '2026-06-18' },
    { id: 2, room: 'blue', guest: 'Bob', from: '2026-06-17', to: '2026-06-19' },
    { id: 3, room: 'Red', guest: 'Cy', from: '2026-06-18', to: '2026-06-18' },
  ];
  const chart = bookingChart(part, rows, { __picked_stays: 3 }, [], 'stays', NOW);
  assert.deepEqual(chart.columns[0].head, ['Mon', '15 Jun']);
  assert.deepEqual(chart.grid.map((g) => g.unit), ['Blue', 'Red']);
  assert.deepEqual(chart.grid[0].cells.map((c) => c.kind), ['booked', 'booked', 'clash', 'booked', 'free', 'free', 'free']);
  assert.equal(chart.grid[0].cells[2].title, 'Ann and Bob both have Blue on this day');
  assert.equal(chart.grid[1].cells[3].picked, true);
  assert.deepEqual(chart.clashes, ['Blue: Ann (15/06/2026 to 17/06/2026) and Bob (17/06/2026 to 18/06/2026) overlap.']);
  const added = addBooking(part, { stays: rows }, 'stays', { unit: 'Red', day: '2026-06-20' }, [], NOW);
  assert.deepEqual({ ...added.data.stays[3], id: 0 }, { id: 0, room: 'Red', from: '2026-06-20', to: '2026-06-21', guest: 'New booking' });
  assert.equal(added.data.__picked_stays, added.data.stays[3].id);
  assert.equal(moveChart(part, {}, 1, NOW).data.__shown_from_bc, '2026-06-22');
  assert.match(bookingChart({ id: 'x', props: {} }, rows).empty, /^This chart needs a list of bookings that says what is booked/);
});

test('the booking chart by time blocks', () => {
  const part = { id: 'tb', binding_key: 'slots', props: { by: 'blocks', unit_column: 'court', date_column: 'day', start_column: 'at', end_column: 'until', block_minutes: 30, day_start: '9am', day_end: '12:00' } };
  const rows = [
    { id: 1, court: 'A', day: '2026-06-15', at: '9:00', until: '10:00', name: 'Ann' },
    { id: 2, court: 'A', day: '2026-06-15', at: '9.30', name: 'Bob' },
    { id: 3, court: 'B', day: '2026-06-15', at: '6pm', name: 'Late' },
    { id: 4, court: 'B', day: '2026-06-16', at: '9', name: 'Tomorrow' },
  ];
  const chart = bookingChart(part, rows, {}, [], 'slots', NOW);
  assert.deepEqual(chart.columns.map((c) => c.head), ['09:00', '09:30', '10:00', '10:30', '11:00', '11:30']);
  assert.deepEqual(chart.grid[0].cells.map((c) => c.kind), ['booked', 'clash', 'free', 'free', 'free', 'free']);
  assert.equal(chart.grid[0].cells[1].title, 'Ann and Bob are both booked at 09:30');
  assert.equal(chart.grid[0].cells[0].title, 'Ann, 09:00 to 10:00: press to pick this booking in the table');
  assert.equal(chart.outside, 1);
  assert.deepEqual(chart.clashes, ['A: Ann (09:00 to 10:00) and Bob (09:30 to 10:00) overlap.']);
  const small = { ...part, props: { ...part.props, block_minutes: 15, end_column: null, minutes_column: 'mins' } };
  const added = addBooking(small, { slots: [] }, 'slots', { unit: 'B', day: '2026-06-15', minute: 600 }, [], NOW).data.slots[0];
  assert.deepEqual([added.at, added.mins, added.court], ['10:00', 30, 'B']);
});

test('calendar files fold long lines at 75 bytes', () => {
  const long = `SUMMARY:${'Ünïcödé '.repeat(20)}`;
  const folded = foldLine(long);
  assert.ok(folded.length > 1);
  folded.forEach((l, i) => {
    assert.ok(bytes(l) <= 75, `line ${i} has ${bytes(l)} bytes`);
    if (i > 0) assert.equal(l[0], ' ');
  });
  assert.equal(folded.map((l, i) => (i ? l.slice(1) : l)).join(''), long, 'unfolding gives the line back whole');
  assert.deepEqual(foldLine('x'.repeat(75)), ['x'.repeat(75)]);
  assert.deepEqual(foldLine('x'.repeat(76)), ['x'.repeat(75), ' x']);
  assert.equal(icsEscape('a\\b;c,d\ne'), 'a\\\\b\\;c\\,d\\ne');

  const stamp = new Date(Date.UTC(2026, 5, 15, 8, 5, 9));
  const text = buildIcs('Trip, 2026', [
    { id: 'r 1', title: 'Flight; early', day: new Date(2026, 5, 20), startMinute: 23 * 60 + 45 },
    { id: 'r2', title: 'Hotel', day: new Date(2026, 5, 20), lastDay: new Date(2026, 5, 22), location: 'Main St, 1' },
    { id: 'r3', title: '', day: new Date(2026, 5, 20) },
    { id: 'r4', title: 'No day', day: null },
  ], 'part/1', stamp);
  assert.equal(text, [
    'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Quorvel//Tool calendar file//EN', 'CALSCALE:GREGORIAN', 'X-WR-CALNAME:Trip\\, 2026',
    'BEGIN:VEVENT', 'UID:r-1@part-1.quorvel', 'DTSTAMP:20260615T080509Z', 'DTSTART:20260620T234500', 'DTEND:20260621T001500', 'SUMMARY:Flight\\; early', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:r2@part-1.quorvel', 'DTSTAMP:20260615T080509Z', 'DTSTART;VALUE=DATE:20260620', 'DTEND;VALUE=DATE:20260623', 'SUMMARY:Hotel', 'LOCATION:Main St\\, 1', 'END:VEVENT',
    'END:VCALENDAR', '',
  ].join('\r\n'));
  assert.equal(icsFileName(' Trip: Japan 2026! '), 'trip-japan-2026.ics');
  assert.equal(icsFileName('???'), 'calendar.ics');
});

test('the month calendar', () => {
  const part = { id: 'cal', title: 'Birthdays', binding_key: 'people', props: {} };
  const rows = [
    { id: 1, name: 'Ann', birthday_date: '2026-06-01' }, { id: 2, name: 'Bob', birthday_date: '2026-06-15' },
    { id: 3, name: 'Cy', birthday_date: '15/6/2026' }, { id: 4, name: 'Di', birthday_date: '2026-06-15' },
    { id: 5, name: 'Ed', birthday_date: '2026-06-15' }, { id: 6, name: 'Flo', birthday_date: '' }, { id: 7, name: 'Gus', birthday_date: '1990-06-15' },
  ];
  assert.equal(dateColumn(part, rows), 'birthday_date');
  const view = monthView(part, rows, { __picked_people: 2 }, [], 'people', null, NOW);
  assert.equal(view.title, 'June 2026');
  assert.equal(view.count, '5 this month, 1 with no date');
  assert.equal(view.weeks[0][0].date.getDate(), 1, 'June 2026 begins on a Monday');
  const day15 = view.weeks[2][0];
  assert.deepEqual([day15.today, day15.rows.map((r) => r.label), day15.more, day15.rows[0].picked], [true, ['Bob', 'Cy', 'Di'], 'and 1 more', true]);
  // Another month shown is named, not called this month.
  assert.equal(monthView(part, rows, {}, [], 'people', new Date(2026, 0, 10), NOW).count, '0 in January, 1 with no date');
  assert.equal(monthView(part, rows, {}, [], 'people', new Date(2027, 5, 1), NOW).count, '0 in June 2027, 1 with no date');
  const yearly = monthView({ ...part, props: { yearly: true } }, rows, {}, [], 'people', null, NOW);
  assert.equal(yearly.count, '6 this month, 1 with no date');
  assert.equal(yearly.canSave, false);
  const file = calendarFile(part, rows, [], 'people', NOW);
  assert.equal(file.name, 'birthdays.ics');
  assert.equal((file.text.match(/BEGIN:VEVENT/g) ?? []).length, 6);
  assert.match(monthView(part, [{ id: 1, name: 'x' }], {}, [{ id: 'g', widget_type: 'data.grid', binding_key: 'people', title: 'Crew', props: {} }], 'people').empty,
    /Add a date column to Crew\.$/);
});

test('the month calendar finds the date its table shows and reads yearly dates by their return', () => {
  // A new tool's Records table declares no columns and shows date, vendor,
  // category, amount and notes: its calendar has a date to go by.
  const records = { id: 'g', widget_type: 'data.grid', binding_key: 'expenses', title: 'Records', props: {} };
  const schedule = { id: 'cal', title: 'Schedule', binding_key: 'expenses', props: {} };
  assert.equal(dateColumn(schedule, [], [records]), 'date');
  const empty = monthView(schedule, [], {}, [records], 'expenses', null, NOW);
  assert.deepEqual([empty.empty, empty.count], [null, '0 this month']);
  assert.equal(monthView(schedule, [{ id: 1, vendor: 'Dentist', date: '2026-06-20' }], {}, [records], 'expenses', null, NOW).count, '1 this month');
  // A table's yearly dates put each row on its day of this year.
  const people = { id: 't', widget_type: 'data.grid', binding_key: 'people', title: 'People', props: { columns: ['name', 'birthday'], date_columns: ['birthday'], yearly_dates: ['birthday'] } };
  const calendar = { id: 'cal', title: 'Birthdays', binding_key: 'people', props: { fields: { date: 'birthday', label: 'name' } } };
  const rows = [{ id: 1, name: 'Ann', birthday: '1990-06-20' }, { id: 2, name: 'Bob', birthday: '1985-07-02' }];
  const view = monthView(calendar, rows, {}, [people, calendar], 'people', null, NOW);
  assert.equal(view.count, '1 this month');
  assert.deepEqual(view.weeks.flat().find((d) => d.inMonth && d.date.getDate() === 20).rows.map((r) => r.label), ['Ann']);
  assert.equal(monthView(calendar, rows, {}, [{ ...people, props: { ...people.props, yearly_dates: [] } }, calendar], 'people', null, NOW).count, '0 this month');
});

test('the month calendar opens on the month of the next dated row when this month has none', () => {
  const stops = { id: 'cal', title: 'Schedule', binding_key: 'stops', props: { fields: { date: 'date', label: 'place' } } };
  const trip = [{ id: 1, place: 'Hotel', date: '2026-09-19' }, { id: 2, place: 'Beach', date: '2026-09-20' },
    { id: 3, place: 'Ferry', date: '2026-10-02' }, { id: 4, place: 'Booked', date: '2026-01-10' }];
  const opened = monthView(stops, trip, {}, [], 'stops', null, NOW);
  assert.deepEqual([opened.title, opened.count], ['September 2026', '2 in September'], 'another month is named, not called this month');
  // A month the person moved to stays; a row this month keeps this month.
  assert.equal(monthView(stops, trip, {}, [], 'stops', new Date(2026, 9, 1), NOW).title, 'October 2026');
  assert.equal(monthView(stops, [...trip, { id: 5, place: 'Tickets', date: '2026-06-30' }], {}, [], 'stops', null, NOW).title, 'June 2026');
  // Yearly days by their next return.
  const yearly = monthView({ ...stops, props: { ...stops.props, yearly: true } }, [{ id: 1, place: 'Ann', date: '1990-08-03' }], {}, [], 'stops', null, NOW);
  assert.equal(yearly.title, 'August 2026');
});
