// The three sample data sets of "Add sample data", used in turn: four cost
// rows (written to both `expenses` and `records`), four trip rows in
// `activities` and a budget of 5000.

import { localDate } from '../../core/dates.js';
import { idsOf, newRowId } from '../../core/ids.js';

export const SAMPLE_SETS = [
  {
    title: 'Renovation & Trip Ledger',
    rows: [
      ['Hardware Hub', 'Materials', 412.5, 'Paid', 'Timber, screws and brackets'],
      ['Sparks Electrical', 'Labour', 1280, 'Due', 'Kitchen rewiring'],
      ['Tile Depot', 'Materials', 655.2, 'Paid', 'Bathroom floor tiles'],
      ['City Skip Hire', 'Services', 289, 'Due', 'Skip for two weeks'],
    ],
  },
  {
    title: 'Solar & Power Engineering',
    rows: [
      ['SunCell Supply', 'Panels', 3240, 'Paid', 'Eight 410 W panels'],
      ['Volt Storage Co', 'Battery', 4890, 'Due', '10 kWh battery'],
      ['Bright Inverters', 'Inverter', 1575, 'Paid', '5 kW hybrid inverter'],
      ['Roofline Install', 'Labour', 1960, 'Due', 'Mounting and cabling'],
    ],
  },
  {
    title: 'Consulting & Billable Hours',
    rows: [
      ['Harbour Legal', 'Advice', 1800, 'Paid', '12 hours of contract review'],
      ['Northwind Foods', 'Workshop', 2400, 'Due', 'Two-day planning workshop'],
      ['Maple Design', 'Advice', 950, 'Paid', 'Brand review'],
      ['Atlas Freight', 'Reporting', 1325, 'Due', 'Quarterly cost report'],
    ],
  },
];

const TRIP = [
  ['Day 1', 'Arrive and check in', 'Harbourside Hotel', 240, true, 'Late check-in booked'],
  ['Day 1', 'Dinner by the water', 'Wharf Kitchen', 96, false, 'Table for two at 7 pm'],
  ['Day 2', 'Coastal walk', 'Cliff Track', 0, false, 'Bring water and a hat'],
  ['Day 2', 'Museum visit', 'Maritime Museum', 38, false, 'Opens at 10'],
];

function dayFrom(today, days) {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + days);
  return localDate(d);
}

// Sample rows are known by what they say: a press puts its set in the place
// of an earlier press's rows, and the rows the person keeps stay as they are.
const SAMPLE_COSTS = new Set(SAMPLE_SETS.flatMap((s) => s.rows.map(([vendor, , , , notes]) => `${vendor}\n${notes}`)));
const SAMPLE_TRIP = new Set(TRIP.map(([, title, location, , , notes]) => `${title}\n${location}\n${notes}`));
const isSampleCost = (r) => r !== null && typeof r === 'object' && SAMPLE_COSTS.has(`${r.vendor}\n${r.notes}`);
const isSampleTrip = (r) => r !== null && typeof r === 'object' && SAMPLE_TRIP.has(`${r.title}\n${r.location}\n${r.notes}`);
const ownRows = (list, isSample) => (Array.isArray(list) ? list.filter((r) => !isSample(r)) : []);

// The data with sample set `index` added after the tool's own rows (and in
// the place of sample rows added before); row ids never repeat ids already
// in the lists. A budget the tool holds stays.
export function withSampleData(data, index, today = new Date()) {
  const set = SAMPLE_SETS[((index % SAMPLE_SETS.length) + SAMPLE_SETS.length) % SAMPLE_SETS.length];
  const taken = new Set([...idsOf(data?.expenses), ...idsOf(data?.records), ...idsOf(data?.activities)]);
  const fresh = () => {
    const id = newRowId(taken);
    taken.add(id);
    return id;
  };
  const rows = set.rows.map(([vendor, category, amount, status, notes], i) => ({
    id: fresh(), date: dayFrom(today, i * 3 - 9), vendor, category, amount, status, notes,
  }));
  const activities = TRIP.map(([day, title, location, cost, done, notes], i) => ({
    id: fresh(), day, date: dayFrom(today, i < 2 ? 7 : 8), title, location, cost, done, notes,
  }));
  const held = data && typeof data === 'object' ? data : {};
  const budget = typeof held.budget_total === 'number' && Number.isFinite(held.budget_total) ? held.budget_total : 5000;
  return {
    data: {
      ...held,
      expenses: [...ownRows(held.expenses, isSampleCost), ...rows],
      records: [...ownRows(held.records, isSampleCost), ...rows.map((r) => ({ ...r }))],
      activities: [...ownRows(held.activities, isSampleTrip), ...activities],
      budget_total: budget,
    },
    title: set.title,
  };
}

export function sampleSetForPack(pack) {
  if (pack === 'pack-engineering-solar' || pack === 'pack-solar-load') return 1;
  if (pack === 'pack-freelance-time' || pack === 'pack-time-billing') return 2;
  return 0;
}
